/*
 * Turns the callbacks of a running operation into progress window updates, log lines and modal
 * questions. EntryBegin writes the file name with a percentage in parentheses, and Progress later
 * rewrites that text, so the two must agree on its format. Answers go back through reference
 * parameters, and FileExists also stores the choice in the run, which decides whether the next
 * conflict is asked about. Window updates are skipped while FrmProgress is null.
 */
#include "archiver/app/command_line/command_line_sink.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "archiver/app/operations/operation_prompts.h"
#include "archiver/app/prompts/disk_prompt.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "archiver/app/prompts/progress_window.h"
#include "ui/run_modal.h"
#include "archiver/app/text_routines.h"
#include "archiver/app/form_routines.h"
#include "archiver/engine/component/zip_common.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Escapes before shortening, so the width is measured on the text that is really shown. The 5
// pixels taken off leave a margin inside the box.
void ShowPath(QLineEdit* box, const std::string& path) {
    if (!box) return;
    box->setText(
        QString::fromStdString(ShortenPathToWidth(EscapeControlChars(path), box->fontMetrics(), box->width() - 5)));
}

}  // namespace

void ShowRunFailure(const std::string& Text) {
    // The box's own line breaks stay; whatever a name brought in is escaped.
    std::string shown;
    size_t start = 0;
    // Each pass escapes the piece up to the next carriage return and puts the return back
    // unescaped, so "A\rB" is handled as "A" and "B". The last piece has no return after it and
    // ends the loop.
    for (;;) {
        const size_t cr = Text.find('\r', start);
        shown += EscapeControlChars(Text.substr(start, cr == std::string::npos ? std::string::npos : cr - start));
        if (cr == std::string::npos) break;
        shown += '\r';
        start = cr + 1;
    }
    ShowMessageBox(shown, TMessageBoxKind::mbkError, kOkButton);
}

TCommandLineSink::TCommandLineSink(std::function<void(const std::string&, bool)> Log, std::function<void()> ShowLog,
                                   QWidget* Parent)
    : log_(std::move(Log)), showLog_(std::move(ShowLog)), parent_(Parent) {}

void TCommandLineSink::RunEnd(TOperationRun& Run) {
    // The question appears only after reported errors. The test of showLog_ has to come before the
    // call, because calling an empty std::function throws.
    if (Run.ErrorsReported &&
        ShowMessageBox(LanguageText(txtViewLogQuestion), TMessageBoxKind::mbkError, kYesNoButtons) == mrYes && showLog_)
        showLog_();
    platform::ProcessMessages();
}

void TCommandLineSink::Refused(TOperationRun&, const std::string& Text) { ShowRunFailure(Text); }

void TCommandLineSink::EntryBegin(TOperationRun& Run, const std::string& Name, int32_t) {
    if (!FrmProgress) return;
    const std::string archiveName = rtl::ExtractFileName(Run.Archive);
    if (Run.Kind == TOperationKind::okTest) {
        FrmProgress->setWindowTitle(QString::fromStdString(LanguageText(txtTestingLog) + " " + archiveName));
        FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(txtTestingFiles)));
    } else {
        FrmProgress->setWindowTitle(QString::fromStdString(LanguageText(txtExtractingFrom) + archiveName));
        FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(txtExtractingFiles)));
    }
    ShowPath(FrmProgress->PastaLb, rtl::ExtractFilePath(Name));
    ShowPath(FrmProgress->ArquivoLb, rtl::ExtractFileName(Name) + " (  0%)");
    platform::ProcessMessages();
}

void TCommandLineSink::Progress(TOperationRun&, uint8_t ByFile, uint8_t ByArchive, bool) {
    if (!FrmProgress) return;
    QLineEdit* file = FrmProgress->ArquivoLb;
    const QString text = file->text();
    // Keeps the text up to and including the parenthesis and replaces the rest: at 42 percent
    // "a.txt (  0%)" becomes "a.txt (42%)".
    const int paren = text.indexOf('(');
    const QString head = paren >= 0 ? text.left(paren + 1) : text;
    file->setText(head + QString::number(ByFile) + "%)");
    FrmProgress->ProgressBar1->setValue(ByArchive);
    platform::ProcessMessages();
}

void TCommandLineSink::LogLine(TOperationRun&, const std::string& Line, bool Error) {
    if (log_) log_(EscapeControlChars(Line), Error);
}

void TCommandLineSink::FileExists(TOperationRun& Run, const std::string& FileName, std::string& NewName,
                                  TOverwriteMode& Mode) {
    // Modes 0, 6 and 7 ask; the others settle the conflict without a dialog. As the answer becomes
    // the run's new mode, answer 7 skips this file and asks again at the next one, while answer 3
    // skips this file and later ones silently. Answer 2 skips and cancels, and a further call in
    // that mode cancels again. A mode with no case leaves Mode as the caller set it.
    switch (Run.OverwriteMode) {
    case 0:
    case 6:
    case 7: {
        const int result = AskExtractedFileExists(parent_, Run.Component, FileName, NewName, QIcon());
        Run.OverwriteMode = result;
        Mode = (result == 7 || result == 3 || result == 2) ? TOverwriteMode::omSkip : TOverwriteMode::omOverwrite;
        if (result == 2 && Run.Component) Run.Component->SetCancel(true);
        break;
    }
    case 2:
        if (Run.Component) Run.Component->SetCancel(true);
        break;
    case 3: Mode = TOverwriteMode::omSkip; break;
    case 5: Mode = TOverwriteMode::omOverwrite; break;
    default: break;
    }
}

bool TCommandLineSink::Password(TOperationRun&, const std::string& FileName, std::string& Password, TSeedKeyRecord&,
                                bool& Cancel) {
    TFrmSenha dialog(parent_);
    dialog.ArquivoSenhaLbl->setText(QString::fromStdString(
        ShortenPathToWidth(FileName, dialog.ArquivoSenhaLbl->fontMetrics(), dialog.ArquivoSenhaLbl->width() - 5)));
    // A verb has no seed keys of its own to offer.
    for (QLineEdit* box : {dialog.SeedKey1Edit, dialog.SeedKey2Edit, dialog.SeedKey3Edit}) box->setEnabled(false);
    for (QLabel* label : {dialog.SeedKey1Lbl, dialog.SeedKey2Lbl, dialog.SeedKey3Lbl}) label->setEnabled(false);
    const int result = RunModal(dialog);
    platform::ProcessMessages();
    // Result 1 is the one that delivers a password. Result 5 returns false with Cancel false, so
    // the caller can tell going on without a password from giving up; any other result, such as a
    // dismissed dialog, sets Cancel. The seed key record is left untouched.
    if (result == 1) {
        Password = dialog.SenhaEdit->text().toStdString();
        return true;
    }
    Cancel = result != 5;
    return false;
}

void TCommandLineSink::InsertDisk(TOperationRun& Run, TDisk Disk, const std::string& Volume, bool& Cancel) {
    std::string message;
    switch (Disk) {
    case TDisk::dkFirst: message = LanguageText(txtInsertFirstDisk); break;
    case TDisk::dkLast: message = LanguageText(txtInsertLastDiskOfSet); break;
    case TDisk::dkNext: message = LanguageText(txtInsertNextDisk); break;
    // The one message that uses Volume; the requests for the first, last and next disk have fixed
    // texts.
    case TDisk::dkWrite: message = LanguageText(txtInsertDiskNumber) + Volume + LanguageText(txtDiskOfSpannedSet); break;
    }
    TFrmNovoDisco dialog(parent_);
    dialog.MensagemLb->setText(QString::fromStdString(message));
    dialog.DiskFolder = rtl::ExtractFilePath(Run.Archive);
    // Anything but result 1 counts as a cancel, so Cancel is written on every call, whatever it
    // held before.
    Cancel = RunModal(dialog) != 1;
    platform::ProcessMessages();
}

void TCommandLineSink::FolderNotWritable(TOperationRun&, const std::string& Text) { ShowRunFailure(Text); }

}  // namespace vornix
