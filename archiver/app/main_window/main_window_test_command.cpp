// The Test command and the tester's events in the window.
#include <QAction>
#include <QPlainTextEdit>

#include "archiver/app/automation_seams.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/prompts/running_operation.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/tester/zip_check.h"

namespace vornix {

namespace {

// Test lines pad the entry name with dots to this many characters.
constexpr int kTestNameWidth = 30;

size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Puts a value back when the scope ends, also on an exception.
template <typename T>
class TRestore {
public:
    TRestore(T& target, T during) : target_(target), previous_(target) { target_ = during; }
    ~TRestore() { target_ = previous_; }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& target_;
    T previous_;
};

}  // namespace

void TFormPrincipal::ConnectTestCommand() {
    if (QAction* test = Action("mnuTestarArquivo1"))
        connect(test, &QAction::triggered, this, [this] { estarArquivo1Click(); });
    // The writers' temporary-file hand-over splits through ArchiveSplitter1
    // (Zip1TmpFileMoveBegin) and the vendor library's split hook is set
    // with its other settings (ApplyConfigDefaultsXceed): part sizes are
    // carried out from here on.
    SplitterConnected = ArchiveSplitter1 != nullptr;
}

void TFormPrincipal::estarArquivo1Click() {
    if (!ZipCheck1 || OperationRunning()) return;
    const std::string archive = ArchiveFileName;
    {
        TRestore<bool> busy(OperationActive, true);
        // Back to the window's own context at the end, also when the test
        // ends with an exception.
        struct TagBack {
            TQuarvo* lister;
            ~TagBack() { lister->Tag = ocInteractive; }
        } tagBack{Quarvo1};
        Quarvo1->Tag = ocTest;
        if (FrmUltimasAcoes) FrmUltimasAcoes->UltimasAcoesMemo->clear();
        Quarvo1->ExcludeSpec.Clear();
        ZipCheck1->FileSpec.Clear();
        ZipCheck1->FileSpec.Add("*.*");
        ZipCheck1->SetArchiveFile(archive);
        ErrorsLogged = false;
        // The progress window's cancel reaches the test through CurrentTester.
        TRestore<TCustomDClass*> tester(CurrentTester, ZipCheck1);
        // Nothing of this test's passwords reaches the next operation.
        struct Forget {
            TZipCheck* check;
            ~Forget() {
                check->Password.clear();
                check->Passwords.Clear();
            }
        } forget{ZipCheck1};
        ZipCheck1->TestArchive();
    }
    if (!FrmUltimasAcoes) return;
    QPlainTextEdit* log = FrmUltimasAcoes->UltimasAcoesMemo;
    const std::string verdict =
        ErrorsLogged ? LanguageText(txtTestFailed) + " " + archive : LanguageText(txtNoErrorsIn) + archive;
    const QString lines = log->toPlainText();
    QString summary = QString::fromStdString(verdict) + "\n\n" + QString::fromStdString(LanguageText(txtTestSummary));
    if (!lines.isEmpty()) summary += "\n" + lines;
    log->setPlainText(summary);
    FrmUltimasAcoes->Execute();
}

void TFormPrincipal::ZipCheck1Status(rtl::TObject*, const rtl::String& FileName, bool PassFail) {
    const auto tag = ZipCheck1 ? int(ZipCheck1->Tag) : 0;
    const size_t len = CodePoints(FileName);
    const std::string dots = len < size_t(kTestNameWidth) ? std::string(size_t(kTestNameWidth) - len, '.') : "";
    const std::string failed = LanguageText(txtTestingLog) + " " + FileName + dots + "   " + LanguageText(txtFailedWord);
    if (tag == 0) {
        if (PassFail) {
            AddLogLine(LanguageText(txtTestingLog) + " " + FileName + dots + "   Ok");
        } else {
            ErrorsLogged = true;
            AddLogLine(failed);
        }
    } else if (tag == ocScriptRun && !PassFail && FrmExecuta) {
        FrmExecuta->AddWarning(failed);
        FrmExecuta->ResultCode = 1000;
    }
}

void TFormPrincipal::UnGZIP1NestedTarFile(rtl::TObject*, const rtl::String&, bool& DoUnTar) {
    // The inner tar is kept as a file; the end of the entry names it ".TAR"
    // when it came without an extension.
    NestedTarPending = true;
    DoUnTar = false;
}

}  // namespace vornix
