// The engine events of every component the window owns, routed by who runs
// the operation (the lister's tag): progress, the last-actions log, the
// questions (disks, parts, passwords, replacing files) and, in a backup-script
// run, the runner's totals and warnings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <cstdio>

#include "archiver/app/automation_seams.h"
#include "archiver/app/command_line/command_line_sink.h"
#include "archiver/app/file_routines.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/main_window/main_window_events_values.h"
#include "ui/message_box.h"
#include "archiver/app/operations/operation_log.h"
#include "archiver/app/operations/operation_prompts.h"
#include "archiver/app/operations/operation_runner.h"
#include "archiver/app/prompts/disk_prompt.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "archiver/app/prompts/part_prompt.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "archiver/app/prompts/progress_window.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "archiver/app/text_routines.h"
#include "archiver/app/watcher/espiao.h"
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/zip_common.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/scan/file_masks.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/zip/archive_splitter.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "platform/places.h"
#include "platform/volumes.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// text + " " + name + dots + result, as every operation's log writes it.
std::string LogLine(const std::string& text, const std::string& rawName, const std::string& result,
                    int width = kLogNameWidth) {
    return OperationLogLine(text, rawName, result, width);
}

// The value is already in kilobytes: nothing is divided here, and the callers add " Kb" where the
// label wants a unit.
std::string FormatKB(int64_t value) { return FormatFloatPattern("#,###,##0", double(value), UserSeparators()); }

// Shortened to the box's width less 5 pixels, as the progress labels show
// paths.
void ShowPath(QLineEdit* box, const std::string& path) {
    if (!box) return;
    // Control characters are escaped before the text is measured, because the escaped form is
    // longer and is the one the box has to fit.
    box->setText(
        QString::fromStdString(ShortenPathToWidth(EscapeControlChars(path), box->fontMetrics(), box->width() - 5)));
}

void SetLabel(QLabel* label, const std::string& text) {
    // A null label is skipped, so handlers can pass a window's labels without testing each one.
    if (label) label->setText(QString::fromStdString(text));
}

// Gives null for a null sender as well as for one that is no TZipCommon, so the result has to be
// tested before it is used.
TZipCommon* ComponentOf(rtl::TObject* Sender) { return dynamic_cast<TZipCommon*>(Sender); }

std::string ArchiveOf(rtl::TObject* Sender) {
    TZipCommon* c = ComponentOf(Sender);
    return c ? c->GetArchiveFile() : std::string();
}

// Only asks the component to cancel; the handler that calls this still returns normally. UnZip1End
// and LogEntriesNotReached later read the reader's GetCancel to tell a cancelled entry from a
// damaged one.
void CancelSender(rtl::TObject* Sender) {
    if (TZipCommon* c = ComponentOf(Sender)) c->SetCancel(true);
}

// The modification time is kept twice: mtime in whole seconds for conversion to dates, mtimeNs to
// tell whether a file is still the same one. When exists is false the other fields are zero.
struct FileFacts {
    bool exists = false;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    time_t mtime = 0;
};

FileFacts FactsOf(const std::string& path) {
    FileFacts f;
    struct stat st {};
    // An empty path and any failure of stat both come back as "does not exist"; the cause is not
    // kept. Since stat follows symbolic links, the size and times are those of the link's target.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return f;
    f.exists = true;
    f.size = int64_t(st.st_size);
    f.mtime = st.st_mtim.tv_sec;
    // Seconds are widened to 64 bits before the multiplication, so it cannot overflow a narrower
    // time_t. 2 seconds and 5 nanoseconds give 2000000005.
    f.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return f;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The smallest part size a split is made with; smaller sizes leave the
// archive whole.
constexpr int64_t kMinimumPartSize = 65536;

// Whether the file at `path` is a tar archive, by what it holds.
bool IsTarFile(const std::string& path) {
    // A lister of its own does the probing, so the archive open in Quarvo1 and the tag the
    // handlers route by are left alone.
    TQuarvo probe;
    probe.SetArchiveFile(path);
    return probe.ArcType() == TArcType::atTar;
}

// A volume that cannot be queried counts as not removable, and Quarvo1NextVolume then cancels
// instead of asking for a disk.
bool IsRemovable(const std::string& path) {
    platform::VolumeInfo info;
    return platform::CurrentVolumeService().Query(path, info) && info.type == platform::DriveType::Removable;
}

// A whole disk may be emptied only when it is a removable one that holds
// neither the system nor the user's home.
bool MayCleanDisk(const std::string& target) {
    // Answers for the volume that holds `target`, not for the path itself. The only caller empties
    // the target's folder on a true result, so a new condition here should refuse when in doubt.
    platform::VolumeService& volumes = platform::CurrentVolumeService();
    platform::VolumeInfo info;
    if (!volumes.Query(target, info) || info.type != platform::DriveType::Removable) return false;
    // A volume without a known mount point is refused like the root, since there is then nothing
    // to compare the home folder with.
    if (info.mountPoint.empty() || info.mountPoint == "/") return false;
    platform::VolumeInfo home;
    const std::string homeDir = platform::HomeDir();
    // Mount points are compared, not paths: with the home at /mnt/d/ana and the target at
    // /mnt/d/x.zip both lie on /mnt/d, and the disk is refused although neither path contains the
    // other.
    if (!homeDir.empty() && volumes.Query(homeDir, home) && home.mountPoint == info.mountPoint) return false;
    return true;
}

// The disk prompt with `message` over the folder of `archive`: true for
// Continue.
bool AskForDisk(QWidget* parent, const std::string& message, const std::string& archive) {
    TFrmNovoDisco dialog(parent);
    dialog.MensagemLb->setText(QString::fromStdString(message));
    dialog.DiskFolder = rtl::ExtractFilePath(archive);
    // Only the modal result 1 is Continue; any other way of leaving the dialog gives false, which
    // the callers turn into Cancel.
    const bool go = RunModal(dialog) == 1;
    platform::ProcessMessages();
    return go;
}

// A stored name prefixed with a folder the user typed: trimmed, "\" read as
// a separator, a trailing separator added; an empty folder adds nothing.
std::string WithInsertedFolder(const std::string& folder, const std::string& name) {
    // Traced: " \docs\2024 " is trimmed and becomes "/docs/2024", loses its leading separator,
    // gains a trailing one, and "a.txt" is stored as "docs/2024/a.txt".
    std::string prefix = rtl::StringReplaceAll(rtl::Trim(folder), "\\", "/");
    while (!prefix.empty() && prefix.front() == '/') prefix.erase(0, 1);
    // Tested after the leading separators are gone, so a folder typed as "/" or "\\" also adds
    // nothing.
    if (prefix.empty()) return name;
    if (prefix.back() != '/') prefix += '/';
    return prefix + name;
}

}  // namespace

// Each line goes to the last-actions memo and to the LogEcho callback, and either may be absent.
// The memo gets the text alone; Error reaches only LogEcho.
void TFormPrincipal::AddLogLine(const std::string& Line, bool Error) {
    // A log line is one line: whatever a name or a message brought in that
    // could move a terminal's cursor is shown escaped.
    const std::string line = EscapeControlChars(Line);
    if (FrmUltimasAcoes) FrmUltimasAcoes->UltimasAcoesMemo->appendPlainText(QString::fromStdString(line));
    if (LogEcho) LogEcho(line, Error);
}

// Records the failure before showing the text. Callers such as Zip1LimitedUser rely on this and do
// not call NoteRunFailure themselves on that path.
void TFormPrincipal::ReportRunFailure(const std::string& Text) {
    NoteRunFailure();
    ShowRunFailure(Text);
}

// ---- Errors ---------------------------------------------------------------------------------

void TFormPrincipal::Quarvo1Error(rtl::TObject*, const rtl::String& FileName, const rtl::String& ExtendedMsg,
                                  const rtl::String&, rtl::Integer ECode) {
    // The error may come from any of the window's engine components, but the context is read from
    // Quarvo1. Its tag therefore has to be set before whichever component is started, and the
    // handlers below depend on it in the same way.
    const int context = int(Quarvo1->Tag);
    if (ECode == 25192) {
        // Said where it is found out (a path that does not exist); the run
        // failed all the same.
        NoteRunFailure();
        return;
    }
    // A run that found nothing to add says so itself.
    if (ECode == 25268 && context != ocScriptRun) return;
    // The failure is noted before the returns below, so an error that gets no line in the log
    // still makes the run a failed one.
    NoteRunFailure();
    ErrorsLogged = true;
    // One line per extracted entry: what went wrong first is its outcome;
    // what follows from it (the cancel after a refused password, say) adds
    // nothing.
    const bool entryLogged = CurrentExtractor && entryErrorCode_ != 0 && entryErrorFile_ == FileName;
    // The first error of an entry is remembered by output name and code. UnZip1Begin clears the
    // pair, and UnZip1End reads it to avoid reporting a failed decryption twice.
    if (CurrentExtractor && !entryLogged) {
        entryErrorFile_ = FileName;
        entryErrorCode_ = ECode;
    }
    std::string message = EngineErrorText(ExtendedMsg, ECode);
    if (message.empty()) return;
    // This one code is not logged when it concerns the listed archive itself; for another file
    // name it is logged as usual.
    if (FileName == ArchiveFileName && ECode == 25235) return;
    if (context == ocInteractive || context == ocCommandLine) {
        // Only the log line is dropped for a repeated error of an entry. The failure and
        // ErrorsLogged have already been set above.
        if (entryLogged) return;
        AddLogLine(LogLine(LanguageText(CurrentExtractor ? txtExtractingLog : txtAddingLog), FileName, "   " + message), true);
    } else if (context == ocScriptRun && FrmExecuta && !FrmExecuta->Cancelled) {
        if (ECode == 25268) {
            // Runs that update existing files or use incremental mode 2 may well find nothing to
            // add, so they get neither a warning nor a result code for it.
            if (FrmExecuta->UpdateExisting || FrmExecuta->IncrementalMode == 2) return;
            message += LanguageText(txtScriptFoundNoFile) + "  ";
        }
        // In a script run messages go to the runner's warnings instead of the log, with the file
        // name in lower case joined directly to the text.
        FrmExecuta->AddWarning(message + rtl::LowerCase(FileName));
        FrmExecuta->ResultCode = 1055;
    }
}

// ---- Readers ----------------------------------------------------------------------------------

void TFormPrincipal::UnZip1Activate(rtl::TObject* Sender) {
    const int context = int(Quarvo1->Tag);
    // The contexts let through here must stay the same as those in UnZip1Deactivate: BusyCursor
    // and ShowProgressWindow are undone there, and a context let through by one alone would leave
    // the cursor or the window in the wrong state.
    if (context != ocInteractive && context != ocCommandLine) return;
    if (context != ocCommandLine) ShowProgressWindow(true, false);
    BusyCursor();
    // State of the previous run is dropped here: ErrorsLogged decides whether UnZip1Deactivate
    // offers the log, and entriesBegun_ tells LogEntriesNotReached which entries already had their
    // turn.
    ErrorsLogged = false;
    entriesBegun_.clear();
    if (FrmUltimasAcoes) FrmUltimasAcoes->UltimasAcoesMemo->clear();
    TZipCommon* c = ComponentOf(Sender);
    AddLogLine(LanguageText(txtExtractingFrom) + ArchiveOf(Sender) + LanguageText(txtToWord) + (c ? c->ExtractDir() : std::string()));
    AddLogLine("");
}

void TFormPrincipal::UnZip1Begin(rtl::TObject* Sender, const rtl::String& FileName, rtl::Integer, bool&) {
    // The per-entry state is reset before the context is looked at, because UnZip1End and
    // Quarvo1Error use it in runs that show no progress window too. A NestedTarPending left from
    // the entry before would make UnZip1End try to rename the wrong file.
    NestedTarPending = false;
    NoteEntryFound();
    entryErrorFile_.clear();
    entryErrorCode_ = 0;
    // The set holds output paths as the reader reports them. LogEntriesNotReached builds its paths
    // the same way to find out which entries are absent from it.
    entriesBegun_.insert(FileName);
    const int context = int(Quarvo1->Tag);
    if (context == ocInteractive || context == ocCommandLine || context == ocTest) {
        if (!FrmProgress) return;
        const std::string archiveName = rtl::ExtractFileName(ArchiveOf(Sender));
        if (context == ocTest) {
            FrmProgress->setWindowTitle(QString::fromStdString(LanguageText(txtTestingLog) + " " + archiveName));
            SetLabel(FrmProgress->MensagemLb, LanguageText(txtTestingFiles));
        } else {
            FrmProgress->setWindowTitle(QString::fromStdString(LanguageText(txtExtractingFrom) + archiveName));
            SetLabel(FrmProgress->MensagemLb, LanguageText(txtExtractingFiles));
        }
        ShowPath(FrmProgress->PastaLb, rtl::ExtractFilePath(FileName));
        // The opening parenthesis matters beyond display: UnZip1Progress finds it in the box's
        // text and rewrites what follows.
        ShowPath(FrmProgress->ArquivoLb, rtl::ExtractFileName(FileName) + " (  0%)");
        platform::ProcessMessages();
    } else if (context == ocScriptRun && FrmExecuta && FrmExecuta->Testing) {
        ShowPath(FrmExecuta->ArquivoEdit, FileName);
    }
}

// Settles an entry as one of four outcomes: failed decryption, done, failed check, or cancelled.
// Decryption is tested first, so an entry that could not be decrypted is never logged as OK,
// whatever CRC_PASS says.
void TFormPrincipal::UnZip1End(rtl::TObject* Sender, const rtl::String& FileName, bool CRC_PASS) {
    auto* reader = dynamic_cast<TCustomDClass*>(Sender);
    if (reader && reader->EntryEncrypted && reader->DecryptFailed) {
        // The reader may have said so itself already.
        if (!(entryErrorCode_ != 0 && entryErrorFile_ == FileName)) Quarvo1Error(Sender, FileName, "", "0", 26517);
    } else if (CRC_PASS) {
        const int context = int(Quarvo1->Tag);
        if (context == ocInteractive || context == ocCommandLine)
            AddLogLine(LogLine(LanguageText(txtExtractingLog), FileName, "   OK"));
    } else if (!(reader && reader->GetCancel())) {
        // An entry that failed its check is never logged as done.
        const int context = int(Quarvo1->Tag);
        // Setting this makes UnZip1Deactivate offer the log at the end of an interactive or
        // command-line run.
        ErrorsLogged = true;
        NoteRunFailure();
        if (context == ocInteractive || context == ocCommandLine)
            AddLogLine(LogLine(LanguageText(txtExtractingLog), FileName, "   " + LanguageText(txtCrcCheckFailed)), true);
    } else {
        // Cancelled: the entry was not done.
        NoteRunFailure();
    }
    // A tar the gzip reader left as a file: without an extension of its own
    // it is named ".TAR", so that it opens as what it is.
    if (NestedTarPending) {
        // The flag stays true only if the entry passed its check, had no extension, holds a tar
        // and was really renamed. "backup" becomes "backup.TAR" and keeps it; "backup.old" clears
        // it and keeps its name. Whoever reads the flag afterwards can thus count on the file
        // being under the ".TAR" name. The content is probed before the rename, so a file that is
        // no tar is not touched.
        if (!rtl::ExtractFileExt(FileName).empty() || !CRC_PASS) NestedTarPending = false;
        else if (!(IsTarFile(FileName) && RenameWithoutReplacing(FileName, FileName + ".TAR")))
            NestedTarPending = false;
    }
}

void TFormPrincipal::UnZip1Deactivate(rtl::TObject* Sender) {
    const int context = int(Quarvo1->Tag);
    if (context != ocInteractive && context != ocCommandLine) return;
    // Has to come before the test of ErrorsLogged below: the lines it writes go through
    // Quarvo1Error, which sets that flag.
    LogEntriesNotReached(Sender);
    IdleCursor();
    if (cxGrid1 && cxGrid1->isVisible()) cxGrid1->setFocus();
    // The question comes up only when something was logged as an error, and the log opens only on
    // Yes.
    if (ErrorsLogged &&
        ShowMessageBox(LanguageText(txtViewLogQuestion), TMessageBoxKind::mbkError, kYesNoButtons) == mrYes && FrmUltimasAcoes)
        FrmUltimasAcoes->Execute();
    platform::ProcessMessages();
    // The window is taken down last, after the question and the log have been answered.
    if (context != ocCommandLine) ShowProgressWindow(false, false);
}

void TFormPrincipal::LogEntriesNotReached(rtl::TObject* Sender) {
    // A cancelled extraction of the listed archive: each selected entry it
    // never began gets its line too, as cancelled.
    auto* reader = dynamic_cast<TCustomDClass*>(Sender);
    // The rows describe the listed archive only, so nothing can be said about a reader that was
    // working on another one or that was not cancelled.
    if (!reader || !reader->GetCancel() || !ListingTable || ArchiveOf(Sender) != ArchiveFileName) return;
    const std::string folder = rtl::IncludeTrailingPathDelimiter(reader->ExtractDir());
    for (const TListingRow& row : ListingTable->Rows) {
        std::string file = row.Arquivo;
        // The trailing "*" of a listed name is not part of the stored name. Left on, neither the
        // masks nor the output paths would match.
        if (!file.empty() && file.back() == '*') file.pop_back();
        // The two are joined without a separator, so Caminho has to bring its own trailing one.
        const std::string stored = row.Caminho + file;
        bool selected = false;
        // One matching mask is enough, and the loop stops at it. With an empty FileSpec no row
        // counts as selected.
        for (int i = 0; i < reader->FileSpec.Count() && !selected; ++i)
            selected = MatchesMask(stored, reader->FileSpec[i]);
        // The same path the reader would have reported: with stored folders "docs/a.txt" goes to
        // "/out/docs/a.txt", without them to "/out/a.txt".
        const std::string output = folder + (reader->UseStoredDirs ? stored : file);
        if (!selected || file.empty() || entriesBegun_.count(output)) continue;
        // Without stored folders two rows can lead to the same output path; entering it here gives
        // them one line instead of two.
        entriesBegun_.insert(output);
        // An error still held for this same path would make Quarvo1Error treat the entry as
        // already logged and drop the line.
        entryErrorFile_.clear();
        entryErrorCode_ = 0;
        Quarvo1Error(Sender, output, "", "0", errors::kUserCanceled);
    }
}

void TFormPrincipal::UnZip1FileExists(rtl::TObject* Sender, const rtl::String& FileName, rtl::String& NewFileName,
                                      TOverwriteMode& Mode) {
    // The name is proposed unchanged, so an answer that does not rename leaves the output where it
    // was.
    NewFileName = FileName;
    TZipCommon* reader = ComponentOf(Sender);
    // OverwriteMode holds the last answer given. 0, 6 and 7 ask again for this file, while 2, 3
    // and 5 are carried out without asking. Answering 3 therefore skips this file and the later
    // ones, whereas 7 skips this one and the question returns for the next.
    switch (OverwriteMode) {
    case 0:
    case 6:
    case 7: {
        const QIcon icon = FileTypes.Icon(FileTypes.IconIndex(rtl::LowerCase(rtl::ExtractFileExt(FileName))));
        const int result = AskExtractedFileExists(this, reader, FileName, NewFileName, icon);
        OverwriteMode = result;
        Mode = (result == 7 || result == 3 || result == 2) ? TOverwriteMode::omSkip : TOverwriteMode::omOverwrite;
        // When an extraction is under way its own component is the one to stop, since the sender
        // may be another reader working for it.
        if (result == 2) CancelSender(CurrentExtractor ? static_cast<rtl::TObject*>(CurrentExtractor) : Sender);
        break;
    }
    case 2: CancelSender(CurrentExtractor ? static_cast<rtl::TObject*>(CurrentExtractor) : Sender); break;
    case 3: Mode = TOverwriteMode::omSkip; break;
    case 5: Mode = TOverwriteMode::omOverwrite; break;
    default: break;
    }
}

void TFormPrincipal::UnZip1GetPassword(rtl::TObject* Sender, const rtl::String& FileName, rtl::String& Password,
                                       TSeedKeyRecord&, TSeedKeyRecord& DataKeys, bool& TryAgain) {
    const int context = int(Quarvo1->Tag);
    // A script run gets no dialog: the password, the keys and TryAgain go back as they came.
    if (context != ocInteractive && context != ocCommandLine && context != ocTest) return;
    TFrmSenha dialog(this);
    dialog.ArquivoSenhaLbl->setText(QString::fromStdString(
        ShortenPathToWidth(FileName, dialog.ArquivoSenhaLbl->fontMetrics(), dialog.ArquivoSenhaLbl->width() - 5)));
    TZipCommon* c = ComponentOf(Sender);
    // The three key boxes apply to ZipCrypt archives only; for other types they are greyed out and
    // their stored values are not shown.
    const bool keys = c && IsZipCryptArcType(c->ArcType());
    QLineEdit* boxes[3] = {dialog.SeedKey1Edit, dialog.SeedKey2Edit, dialog.SeedKey3Edit};
    QLabel* labels[3] = {dialog.SeedKey1Lbl, dialog.SeedKey2Lbl, dialog.SeedKey3Lbl};
    for (int k = 0; k < 3; ++k) {
        boxes[k]->setEnabled(keys);
        labels[k]->setEnabled(keys);
        if (!keys) continue;
        boxes[k]->clear();
        // A key still at its initial value is shown as an empty box, so a number in a box means
        // that the user entered it earlier.
        if (DefaultSeedKeys[size_t(k)] != kInitialSeedKeys[k])
            boxes[k]->setText(QString::number(DefaultSeedKeys[size_t(k)]));
    }
    dialog.SenhaEdit->setText(QString::fromStdString(LastEnginePassword));
    const int result = RunModal(dialog);
    // Three ways out: 1 tries again with what was typed, 5 goes on without another try, and
    // anything else, closing the dialog included, cancels the component.
    if (result == 1) {
        TryAgain = true;
        Password = dialog.SenhaEdit->text().toStdString();
        if (Espiao1) Espiao1->Password = Password;
        // Kept so that the next dialog opens with this password already filled in.
        LastEnginePassword = Password;
        // Each key starts from its default, so a box left blank changes nothing for that key.
        uint32_t data[3] = {DefaultDataKeys.Key0, DefaultDataKeys.Key1, DefaultDataKeys.Key2};
        for (int k = 0; k < 3; ++k) {
            const std::string text = rtl::Trim(boxes[k]->text().toStdString());
            int64_t value = 0;
            // Only a whole number that fits 32 unsigned bits is taken: 4294967295 is read, while
            // 4294967296, -1, text and an empty box are not.
            const bool read = !text.empty() && rtl::TryStrToInt(text, value) && value >= 0 && value <= 0xFFFFFFFFll;
            if (read) data[k] = uint32_t(value);
            // What was read is remembered for the next dialog. An unreadable box goes back to the
            // initial value, which that dialog shows as empty again.
            DefaultSeedKeys[size_t(k)] = read ? uint32_t(value) : kInitialSeedKeys[k];
        }
        DataKeys.Key0 = data[0];
        DataKeys.Key1 = data[1];
        DataKeys.Key2 = data[2];
    } else if (result == 5) {
        TryAgain = false;
    } else {
        CancelSender(Sender);
    }
    platform::ProcessMessages();
}

// Serves readers and writers alike. ByFile is the percentage of the current file and goes into the
// text, ByArchive that of the whole operation and goes to the bar; a script run has a bar for
// each.
void TFormPrincipal::UnZip1Progress(rtl::TObject*, rtl::Byte ByFile, rtl::Byte ByArchive) {
    const int context = int(Quarvo1->Tag);
    const bool copying = TmpFileCopying;
    if (context == ocInteractive || context == ocCommandLine || context == ocTest) {
        if (!FrmProgress) return;
        QLineEdit* file = FrmProgress->ArquivoLb;
        // The text put there by UnZip1Begin or Zip1Begin is read back and only its tail replaced,
        // so those formats and the cuts below have to be changed together.
        const QString text = file->text();
        if (CurrentCompressor) {
            // While the finished archive is copied to its target there is no current file, and the
            // boxes are emptied. An empty box also stops later calls from writing a percentage
            // without a name.
            if (text.isEmpty() || copying) {
                if (copying) {
                    FrmProgress->PastaLb->clear();
                    file->clear();
                    SetLabel(FrmProgress->MensagemLb, LanguageText(txtCopyingToTarget));
                    platform::ProcessMessages();
                }
            } else {
                // Writers show the size before the percentage, so the cut comes after the comma:
                // "a.txt (12 Kb,   0%)" at 40 becomes "a.txt (12 Kb, 40%)".
                const int comma = text.indexOf(',');
                const QString head = comma >= 0 ? text.left(comma + 1) : text;
                file->setText(head + " " + QString::number(ByFile) + "%)");
            }
        } else {
            // Readers show no size, so the cut comes after the parenthesis: "a.txt (  0%)" at 37
            // becomes "a.txt (37%)".
            const int paren = text.indexOf('(');
            const QString head = paren >= 0 ? text.left(paren + 1) : text;
            file->setText(head + QString::number(ByFile) + "%)");
        }
        FrmProgress->ProgressBar1->setValue(ByArchive);
        platform::ProcessMessages();
    } else if (context == ocSfxBuild) {
        if (FormSFX && FormSFX->ProgressBar1) FormSFX->ProgressBar1->setValue(ByArchive);
    } else if (context == ocScriptRun && FrmExecuta) {
        if (!FrmExecuta->Testing && copying) {
            if (FrmExecuta->ArquivoEdit) FrmExecuta->ArquivoEdit->clear();
            SetLabel(FrmExecuta->StatusLabel, LanguageText(txtCopyingToTarget));
        }
        if (FrmExecuta->ProgressScriptIndividual) FrmExecuta->ProgressScriptIndividual->setValue(ByFile);
        if (FrmExecuta->ProgressScript) FrmExecuta->ProgressScript->setValue(ByArchive);
    }
}

void TFormPrincipal::UnZip1NextVolume(rtl::TObject*, rtl::String& VolumeName, rtl::Integer, bool FExists,
                                      bool& Cancel) {
    // Cancelling is the starting point. Only a volume that is already there, or a dialog left with
    // result 1, lets the reader go on.
    Cancel = true;
    if (FExists) {
        Cancel = false;
        return;
    }
    TFrmNovoVolume dialog(this);
    dialog.ParteArquivoEdit->setText(QString::fromStdString(VolumeName));
    dialog.PartExtension = rtl::ExtractFileExt(VolumeName);
    if (RunModal(dialog) == 1) {
        // The path the user settled on goes back through VolumeName, which is where the reader
        // takes the next volume from.
        VolumeName = dialog.ParteArquivoEdit->text().toStdString();
        Cancel = false;
    }
}

// A damaged header does not stop the reader, and the user is not asked, whichever context is
// running.
void TFormPrincipal::UnZip1CorruptZipHeader(rtl::TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; }

// ---- Writers ----------------------------------------------------------------------------------

void TFormPrincipal::Zip1Activate(rtl::TObject* Sender) {
    // The table is renewed before the context is looked at, because Zip1End adds rows to it in
    // script runs as well. The old one is released first, as the assignment below replaces it.
    FreeTempTable(AddedFilesTable, true);
    AddedFilesTable = std::make_unique<TAddedFilesTable>();
    const int context = int(Quarvo1->Tag);
    if (context != ocInteractive && context != ocCommandLine) return;
    if (context != ocCommandLine) ShowProgressWindow(true, true);
    if (FrmProgress) SetLabel(FrmProgress->MensagemLb, LanguageText(txtAnalysingArchives));
    BusyCursor();
    ErrorsLogged = false;
    entriesBegun_.clear();
    if (FrmUltimasAcoes) FrmUltimasAcoes->UltimasAcoesMemo->clear();
    auto* writer = dynamic_cast<TCustomCClass*>(Sender);
    // Only adding and deleting have a heading; with another switch the log starts with the empty
    // line alone.
    if (writer && writer->Switch == TSwitch::swAdd) AddLogLine(LanguageText(txtAddingFilesTo) + ArchiveOf(Sender));
    else if (writer && writer->Switch == TSwitch::swDelete) AddLogLine(LanguageText(txtDeletingFrom) + ArchiveOf(Sender));
    AddLogLine("");
}

void TFormPrincipal::Zip1Begin(rtl::TObject* Sender, const rtl::String& FileName, rtl::Integer Count, bool&) {
    // Zip1End reads the date, the attributes and the size on disk through this path, because the
    // name it is given may be the one stored in the archive.
    currentSourceFile_ = FileName;
    NoteEntryFound();
    const int context = int(Quarvo1->Tag);
    auto* writer = dynamic_cast<TCustomCClass*>(Sender);
    // Gives the position and the total, such as "3 of 12"; the total is 0 when the sender is not a
    // writer.
    const std::string countText = std::to_string(Count) + " " + LanguageText(txtOfWord) + " " +
                                  std::to_string(writer ? writer->SelectedFileCount : 0);
    if (context == ocInteractive || context == ocCommandLine) {
        if (!FrmProgress) return;
        ShowPath(FrmProgress->PastaLb, rtl::ExtractFilePath(FileName));
        const FileFacts facts = FactsOf(FileName);
        // Rounded to the nearest kilobyte: 1536 bytes show as 2 Kb, 500 bytes as 0 Kb. A name that
        // is not on disk has size 0 and shows 0 Kb as well.
        const std::string kb = std::to_string(std::llround(double(facts.size) / 1024.0));
        // The comma before the percentage is where UnZip1Progress cuts the text, so it has to
        // stay.
        ShowPath(FrmProgress->ArquivoLb, rtl::ExtractFileName(FileName) + " (" + kb + " Kb,   0%)");
        SetLabel(FrmProgress->TTotalLbl, countText);
        const std::string archive = ArchiveOf(Sender);
        if (writer && writer->Switch == TSwitch::swDelete) {
            FrmProgress->setWindowTitle(QString::fromStdString(LanguageText(txtDeletingFrom) + rtl::ExtractFileName(archive)));
            SetLabel(FrmProgress->MensagemLb, LanguageText(txtDeletingFiles));
        } else {
            FrmProgress->setWindowTitle(QString::fromStdString(LanguageText(txtAddingTo) + archive));
            SetLabel(FrmProgress->MensagemLb, LanguageText(txtAddingFiles));
        }
    } else if (context == ocScriptRun && FrmExecuta && !FrmExecuta->Cancelled) {
        SetLabel(FrmExecuta->StatusLabel, LanguageText(txtAddingLog));
        ShowPath(FrmExecuta->ArquivoEdit, FileName);
        SetLabel(FrmExecuta->TTotalLbl, countText);
    }
}

// Does three things in turn: records the added file in AddedFilesTable for any context, asks
// WriterEntryValues for the entry's sizes, and then updates the log and totals of whoever runs the
// operation.
void TFormPrincipal::Zip1End(rtl::TObject* Sender, const rtl::String& FileName, bool CRC_PASS) {
    if (!CRC_PASS) NoteRunFailure();
    const std::string source = currentSourceFile_;
    const FileFacts facts = FactsOf(source);
    if (CRC_PASS && AddedFilesTable) {
        // An exception here costs this one row of the table; it does not leave the handler and
        // break off the writer.
        try {
            TAddedFilesTable::TRow row;
            row.Arquivo = source;
            row.Data = facts.exists ? int32_t(rtl::DateTimeToDos(rtl::UnixToLocalDateTime(facts.mtime))) : 0;
            row.Atrib = int32_t(platform::GetFileAttributes(source));
            AddedFilesTable->Rows.push_back(std::move(row));
        } catch (...) {
        }
    }
    TZipCommon* writer = ComponentOf(Sender);
    TEntryValues entry;
    // The rule says what the entry does to the running totals: Grow adds its sizes, Zero starts
    // them over, Leave changes nothing. A sender that is no TZipCommon leaves them alone.
    const TTotalsRule rule =
        writer ? WriterEntryValues(writer->ArcType(), *writer, entry) : TTotalsRule::Leave;
    const int context = int(Quarvo1->Tag);
    if (context == ocInteractive || context == ocCommandLine) {
        if (CRC_PASS) {
            AddLogLine(LogLine(LanguageText(txtAddingLog), FileName, "   OK"));
        } else {
            ErrorsLogged = true;
            AddLogLine(LogLine(LanguageText(txtAddingLog), FileName, "   " + LanguageText(txtCrcCheckFailed)), true);
        }
        if (rule == TTotalsRule::Grow) {
            // Each entry is cut to whole kilobytes before it is added, so the totals run slightly
            // low: three entries of 1500 bytes add 1 + 1 + 1 = 3, although together they hold more
            // than 4 Kb.
            AddPackedKB += int32_t(entry.Packed / 1024);
            AddUnpackedKB += int32_t(entry.Size / 1024);
        } else if (rule == TTotalsRule::Zero) {
            AddPackedKB = 0;
            AddUnpackedKB = 0;
        }
        if (FrmProgress) {
            // An estimate from the free space known to the window, not a new look at the disk.
            // With 100 Kb free and 30 packed it gives 75; with 200 packed it is held at 0, and the
            // label is left empty.
            const int64_t free = std::max<int64_t>(0, int64_t(FreeSpaceKB) - AddPackedKB + 5);
            SetLabel(FrmProgress->TUnidadeLbl, free ? FormatKB(free) + " Kb" : std::string());
            SetLabel(FrmProgress->TBackupLbl,
                     AddPackedKB ? FormatKB(AddPackedKB) + " Kb,  " +
                                       std::to_string(int(CompressRatio(AddPackedKB, AddUnpackedKB))) + "%"
                                 : std::string());
            SetLabel(FrmProgress->TArqLbl, AddUnpackedKB ? FormatKB(AddUnpackedKB) + " Kb" : std::string());
        }
        platform::ProcessMessages();
    } else if (context == ocScriptRun && FrmExecuta) {
        try {
            TFrmExecuta& run = *FrmExecuta;
            // Tested before this entry is added, so the flag speaks of the entries up to the one
            // before. With a capacity of 1440 it goes up once PackedSize has reached 1435.
            if (run.PackedSize + 5 >= run.DiskCapacityKB) DiskFullDuringScript = true;
            if (rule == TTotalsRule::Grow) {
                run.PackedSize += entry.Packed / 1024;
                run.TotalSize += entry.Size / 1024;
            }
            SetLabel(run.TUnidadeLbl, FormatKB(std::max<int64_t>(0, run.DiskCapacityKB - run.PackedSize + 5)));
            SetLabel(run.TBackupLbl, FormatKB(run.PackedSize) + " Kb,  " +
                                         std::to_string(int(CompressRatio64(run.TotalSize, run.PackedSize))) + "%");
            SetLabel(run.TArqLbl, FormatKB(run.TotalSize));
            // A source that can no longer be found on disk has no date to show and is left out of
            // the list.
            if (facts.exists)
                run.ProcessedFiles.Add(FormatListingDate(LanguageText(txtShortDateTimeFormat), rtl::UnixToLocalDateTime(facts.mtime).Value) +
                                       source);
            platform::ProcessMessages();
        } catch (...) {
        }
    }
}

void TFormPrincipal::Zip1Deactivate(rtl::TObject*) {
    const int context = int(Quarvo1->Tag);
    if (context != ocInteractive && context != ocCommandLine) return;
    IdleCursor();
    // The window put up by Zip1Activate is not taken down here, unlike in UnZip1Deactivate, which
    // closes the one for reading.
    UpdateStatusBar(false);
    if (ErrorsLogged &&
        ShowMessageBox(LanguageText(txtViewLogQuestion), TMessageBoxKind::mbkError, kYesNoButtons) == mrYes && FrmUltimasAcoes)
        FrmUltimasAcoes->Execute();
}

void TFormPrincipal::Zip1NonWriteableArchive(rtl::TObject*, const rtl::String& ArchiveFile, bool& WriteToFile) {
    const int context = int(Quarvo1->Tag);
    // In the other contexts WriteToFile goes back as the writer set it, and no question is asked.
    // A No leaves it untouched too.
    if (context != ocInteractive && context != ocCommandLine) return;
    if (ShowMessageBox(EscapeControlChars(ArchiveFile) + " " + LanguageText(txtIsProtectedFile) + "\r\r" + LanguageText(txtWriteToThisFile),
                       TMessageBoxKind::mbkQuestion, kYesNoButtons) == mrYes)
        WriteToFile = true;
    else
        NoteRunFailure();  // the archive was not written
}

void TFormPrincipal::Zip1LimitedUser(rtl::TObject*, const rtl::String& ProtectedDir, rtl::String&, bool& Cancel) {
    // Set before anything else, so the writer stops on every path below; what differs is only how
    // the user gets to know.
    Cancel = true;
    std::string reason = FolderWriteProblem(ProtectedDir);
    // A precise reason is preferred, and the general text stands in when FolderWriteProblem finds
    // none.
    if (reason.empty()) reason = LanguageText(txtFolderWriteProtected);
    const std::string text = LanguageText(txtFolderNotWritable) + " " + ProtectedDir + ": " + reason;
    const int context = int(Quarvo1->Tag);
    if (context == ocScriptRun) {
        NoteRunFailure();
        // Once the run is cancelled no more warnings are added, but the failure has already been
        // noted.
        if (FrmExecuta && !FrmExecuta->Cancelled) {
            FrmExecuta->AddWarning(text);
            FrmExecuta->ResultCode = 1055;
        }
        return;
    }
    ReportRunFailure(text);
}

void TFormPrincipal::Zip1RecurseDir(rtl::TObject*, const rtl::String& Directory) {
    const int context = int(Quarvo1->Tag);
    if (context != ocInteractive && context != ocCommandLine) return;
    if (FrmProgress) {
        SetLabel(FrmProgress->MensagemLb, LanguageText(txtScanningFolder));
        ShowPath(FrmProgress->PastaLb, rtl::ExtractFilePath(Directory));
    }
    // Gives the window a turn between folders, so that it repaints and takes input during a long
    // scan.
    platform::ProcessMessages();
}

void TFormPrincipal::Zip1RenameFile(rtl::TObject*, const rtl::String& FileName, rtl::String& NewFileName) {
    const int context = int(Quarvo1->Tag);
    if (context == ocInteractive || context == ocCommandLine) {
        // The order of the cases matters: an entry going back from the watcher must keep its old
        // name even if the add dialog's folder box exists.
        if (UpdatingFromWatcher) {
            // The entry goes back under the name it had: its path below the
            // folder it was opened into. The stored name the writer made
            // has lost the folder's leading separator.
            const std::string folder = rtl::IncludeTrailingPathDelimiter(OpenedEntryFolder);
            // The folder is tried in both forms. With "/tmp/x/" both "/tmp/x/docs/a.txt" and
            // "tmp/x/docs/a.txt" come out as "docs/a.txt". The trailing separator keeps a
            // neighbour such as "/tmp/xy/a.txt" from matching.
            const std::string relative = PathWithoutDrive(folder);
            if (!folder.empty() && FileName.compare(0, folder.size(), folder) == 0)
                NewFileName = FileName.substr(folder.size());
            else if (!relative.empty() && FileName.compare(0, relative.size(), relative) == 0)
                NewFileName = FileName.substr(relative.size());
            else
                NewFileName = PathWithoutDrive(FileName);
        } else if (AddDialogInsertPath) {
            NewFileName = WithInsertedFolder(AddDialogInsertPath->currentText().toStdString(), FileName);
        } else {
            NewFileName = PathWithoutDrive(FileName);
        }
    } else if (context == ocScriptRun && FrmScripts && FrmScripts->CaminhoEdit) {
        NewFileName = WithInsertedFolder(FrmScripts->CaminhoEdit->text().toStdString(), FileName);
    }
}

void TFormPrincipal::Zip1ReplaceFile(rtl::TObject* Sender, rtl::String& FileName, const rtl::String& NewFileName,
                                     rtl::TDateTime Date, rtl::TDateTime NewDate, rtl::Int64 FileSize,
                                     rtl::Int64 NewFileSize, rtl::Integer, rtl::Integer, bool& Replace) {
    const int context = int(Quarvo1->Tag);
    // A script run has nobody to answer, so an existing entry is replaced without a question.
    if (context == ocScriptRun) {
        Replace = true;
        return;
    }
    if (context != ocInteractive && context != ocCommandLine) return;
    // The answers have the same meaning as in UnZip1FileExists and are kept in the same field, so
    // one given there also governs this handler until OverwriteMode is set anew.
    switch (OverwriteMode) {
    case 0:
    case 6:
    case 7: {
        TfrmOverwrite dialog(this);
        dialog.TituloLbl->setText(
            QString::fromStdString(LanguageText(txtArchiveHoldsFile) + Quoted(rtl::ExtractFileName(NewFileName))));
        const NumberSeparators seps = UserSeparators();
        SetLabel(dialog.TamanhoOriginalLbl, FormatFloatPattern("#,###,###", double(FileSize), seps) + " bytes.");
        SetLabel(dialog.DataOriginalLbl, ModifiedText(Date));
        SetLabel(dialog.TamanhoDestinoLbl, FormatFloatPattern("#,###,###", double(NewFileSize), seps) + " bytes.");
        SetLabel(dialog.DataDestinoLbl, ModifiedText(NewDate));
        const QIcon icon = FileTypes.Icon(FileTypes.IconIndex(rtl::LowerCase(rtl::ExtractFileExt(NewFileName))));
        dialog.Image2->setPixmap(icon.pixmap(32, 32));
        dialog.Image3->setPixmap(icon.pixmap(32, 32));
        dialog.ShowNewName(true);
        dialog.NovoArquivoEdit->setEnabled(true);
        dialog.NovoArquivoEdit->setText(QString::fromStdString(FileName));
        const int result = RunModal(dialog);
        OverwriteMode = result;
        const std::string typed = NormalizeNewName(dialog.NovoArquivoEdit->text().toStdString());
        // A name left empty after normalising keeps the old one, so an entry cannot end up without
        // a name.
        if (!typed.empty()) FileName = typed;
        Replace = !(result == 7 || result == 3 || result == 2);
        if (result == 2) CancelSender(Sender);
        break;
    }
    case 2: CancelSender(Sender); break;
    case 3: Replace = false; break;
    case 5: Replace = true; break;
    default: break;
    }
}

void TFormPrincipal::Zip1RenameDupeFile(rtl::TObject*, const rtl::String&, rtl::String&, bool& Rename) {
    // Duplicates are never renamed, and the user is not asked.
    Rename = false;
}

void TFormPrincipal::Zip1DiskInDrvErr(rtl::TObject*, bool& Abort) { Abort = false; }

void TFormPrincipal::Zip1DiskWriteProtectErr(rtl::TObject*, bool&) {}

void TFormPrincipal::Zip1DiskSpanFileExists(rtl::TObject*, const rtl::String&, rtl::TDateTime, TOverwriteMode&) {}

void TFormPrincipal::Zip1InsertDisk(rtl::TObject*, const rtl::String& VolumeName, bool& Cancel) {
    // Has three stages: find the file the set is written to, ask for the disk, and, in a script
    // run only, prepare the new disk and count its space.
    Cancel = false;
    const int context = int(Quarvo1->Tag);
    std::string target;
    bool cancelled = false, testing = false, clean = false;
    if (context == ocInteractive || context == ocCommandLine) {
        target = ArchiveFileName;
    } else if (context == ocSfxBuild) {
        if (FormSFX && FormSFX->DestinoEdit) target = FormSFX->DestinoEdit->text().toStdString();
    } else if (context == ocScriptRun) {
        if (FrmExecuta) {
            if (FrmExecuta->ArquivoZipEdit) target = FrmExecuta->ArquivoZipEdit->text().toStdString();
            cancelled = FrmExecuta->Cancelled;
            testing = FrmExecuta->Testing;
        }
        clean = FrmScripts && FrmScripts->LimpaDiscosChk && FrmScripts->LimpaDiscosChk->isChecked();
    }
    // Taken before the prompt, while the old disk is still in place; the same facts are read
    // afterwards to see whether the disk was changed.
    const FileFacts before = FactsOf(target);
    Cancel = !AskForDisk(this, LanguageText(txtInsertDiskNumber) + VolumeName + LanguageText(txtDiskOfSpannedSet), ArchiveFileName);
    // Interactive, command-line and self-extractor runs need only the answer. Emptying the disk
    // and counting capacity belong to the script runner.
    if (context != ocScriptRun || !FrmExecuta) return;
    if (Cancel) {
        FrmExecuta->Cancelled = true;
        return;
    }
    // If the target is found with the same size and time as before, the disk was not changed and
    // nothing on it is deleted. If it is absent, or differs in either, the disk counts as new.
    // Size and nanosecond time are both compared, since two disks of a set can hold files of equal
    // length.
    const FileFacts after = FactsOf(target);
    // The same disk still in the drive: its target is there, unchanged.
    const bool newDisk = !(after.exists && !testing && after.mtimeNs == before.mtimeNs && after.size == before.size);
    if (newDisk && !testing && !target.empty()) {
        QLabel* status = FrmExecuta->StatusLabel;
        const QString previous = status ? status->text() : QString();
        // Both the script's option and MayCleanDisk have to agree before the folder is emptied.
        // Otherwise only an old file under the target's own name is removed.
        if (clean && MayCleanDisk(target)) {
            SetLabel(status, LanguageText(txtCleaningRemovableDisk));
            DeleteFolder(rtl::ExtractFileDir(target), false);
        } else if (after.exists) {
            SetLabel(status, LanguageText(txtDeletingOriginalOnDisk));
            std::remove(target.c_str());
        }
        // The label goes back to what it said before, as the cleaning is only a step within the
        // run.
        if (status) status->setText(previous);
    }
    if (newDisk && !testing && !cancelled && !target.empty()) {
        // Added to, not replaced, because PackedSize also runs on over the whole set: after disks
        // with 1000 and 700 Kb free the capacity is 1700. The free space is read after the
        // deletions above, so the room they made is counted.
        FrmExecuta->DiskCapacityKB += int32_t(DiskFreeKB(target));
        const std::string folder = rtl::ExtractFileDir(target);
        // A new or emptied disk may lack the target's folder, so it is made before the writer goes
        // on.
        if (!folder.empty() && !DirExists(folder) && !ForceDirPath(folder))
            ShowMessageBox(LanguageText(txtCannotCreateFolder) + "\r" + LanguageText(txtCheckDiskInserted), TMessageBoxKind::mbkError, kOkButton);
    }
}

void TFormPrincipal::Zip1FileScanStatus(rtl::TObject*, const rtl::String&, rtl::Integer FilesCount, rtl::Int64,
                                        rtl::Int64 FilesSize, rtl::Int64) {
    if (int(Quarvo1->Tag) != ocScriptRun || !FrmExecuta) return;
    SetLabel(FrmExecuta->TTotalLbl, std::to_string(FilesCount));
    platform::ProcessMessages();
    // Tested again because the messages processed just above may have closed the run's window.
    if (FrmExecuta) SetLabel(FrmExecuta->TArqLbl, FormatKB(FilesSize / 1024) + " Kb");
}

// The finished archive of a zip add with a part size: a split set when it is
// at least one part long. Otherwise, and when the split could not be made,
// the writer's own move puts it under its name: one move, which replaces
// the archive in one step and keeps the old one when it fails.
void TFormPrincipal::Zip1TmpFileMoveBegin(rtl::TObject*, const rtl::String& Archive, const rtl::String& TempFileName,
                                          bool& Cancel) {
    const int64_t part = CompressorSplitSize;
    // Also the way out when no part size is set, as 0 lies below the minimum. Cancel and the
    // temporary file are left alone, and the writer's own move goes ahead.
    if (Cancel || part < kMinimumPartSize) return;
    const FileFacts finished = FactsOf(TempFileName);
    // With a part size of 1000000, an archive of 999999 bytes stays whole and one of 1000000 or
    // more is split.
    if (!finished.exists || finished.size < part) return;
    if (SplitFinishedArchive(TempFileName, Archive, part)) {
        LastAddSplit = true;
        // Cancel stops only the writer's move, which is no longer needed now that the set stands
        // under the archive's name. LastAddSplit is what tells this apart from an add the user
        // cancelled.
        Cancel = true;
    }
}

// Returns true only when the whole set was written. On false, whether the splitter is absent, busy
// or fails, the caller falls back to the ordinary move.
bool TFormPrincipal::SplitFinishedArchive(const std::string& Source, const std::string& Target, int64_t PartSize) {
    TArchiveSplitter* splitter = ArchiveSplitter1;
    if (!splitter || splitter->Busy()) return false;
    // The archive the set replaces stands at Target: the set takes its name.
    splitter->OnFileExists = [](rtl::TObject*, const rtl::String&, bool& overwrite) { overwrite = true; };
    // These settings go together: the custom size type makes the splitter read PartSize as a
    // number of bytes.
    splitter->PartType = TPartType::ptOtherSize;
    splitter->CustomSizeType = TCustomSizeType::stBytes;
    splitter->SetPartSize(PartSize);
    splitter->SplitArchiveFile = Target;
    bool done = false;
    // An exception counts as a failed split. Letting it out would skip both the clean-up below and
    // the fallback move.
    try {
        splitter->SetArchiveFile(Source);
        done = splitter->SplitArchive();
    } catch (...) {
        done = false;
    }
    // Nothing of this split stays with the component.
    splitter->SetArchiveFile("");
    splitter->SplitArchiveFile.clear();
    return done;
}

void TFormPrincipal::GZip1FileExists(rtl::TObject*, const rtl::String&, rtl::TDateTime, TOverwriteMode& Mode) {
    // No question is asked here, unlike in UnZip1FileExists: an existing output is overwritten
    // whatever OverwriteMode holds.
    Mode = TOverwriteMode::omOverwrite;
}

// ---- The lister's volumes and disks -----------------------------------------------------------

void TFormPrincipal::Quarvo1NextVolume(rtl::TObject*, rtl::String& VolumeName, rtl::Integer VolumeID, bool FExists,
                                       bool& Cancel) {
    Cancel = false;
    if (FExists) return;
    // Only a removable disk can be changed for the one with the next volume. On a fixed one asking
    // would not help, so the volume's absence cancels at once. When the lister gives no name, the
    // open archive tells which disk is meant.
    if (IsRemovable(VolumeName.empty() ? ArchiveFileName : VolumeName)) {
        if (!AskForDisk(this,
                        LanguageText(txtInsertArchive) + VolumeName + "   " + LanguageText(txtDiskLabel) + std::to_string(VolumeID),
                        ArchiveFileName))
            Cancel = true;
    } else {
        Cancel = true;
    }
}

void TFormPrincipal::Quarvo1GetZipFirstDisk(rtl::TObject*, bool& Cancel) {
    // Anything but Continue cancels, as with the next and last disk below. All three open the
    // prompt on the folder of the listed archive.
    Cancel = !AskForDisk(this, LanguageText(txtInsertFirstDisk), ArchiveFileName);
}

void TFormPrincipal::Quarvo1GetZipNextDisk(rtl::TObject*, const rtl::String&, bool& Cancel) {
    Cancel = !AskForDisk(this, LanguageText(txtInsertNextDisk), ArchiveFileName);
}

void TFormPrincipal::Quarvo1GetZipLastDisk(rtl::TObject*, bool& Cancel) {
    Cancel = !AskForDisk(this, LanguageText(txtInsertLastDiskOfSet), ArchiveFileName);
}

void TFormPrincipal::kqvScanner2ScanFile(rtl::TObject*, const rtl::String& FileName, rtl::Integer, rtl::Int64,
                                         rtl::Int64, rtl::Int64) {
    // Each scanned file is added to the lister's FileSpec. Nothing is cleared here, so names from
    // an earlier scan stay unless the list is emptied before the next one starts.
    Quarvo1->FileSpec.Add(FileName);
}

}  // namespace vornix
