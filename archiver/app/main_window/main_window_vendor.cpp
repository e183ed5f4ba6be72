// The main window's side of the vendor zip library: its settings before
// every action, its result texts, and the receiver of its events.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <cmath>
#include <filesystem>

#include "archiver/app/automation_seams.h"
#include "archiver/app/file_routines.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/message_box.h"
#include "archiver/app/prompts/disk_prompt.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "archiver/app/prompts/progress_window.h"
#include "ui/run_modal.h"
#include "archiver/app/text_routines.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "platform/hooks.h"
#include "platform/places.h"
#include "platform/volumes.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;
using namespace vendorzip;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The folder part and the file part of a name as the library reports it.
std::string FolderPart(const std::string& name) {
    // Either kind of slash ends the folder part, whichever comes last. The separator stays with
    // the folder, so "docs\a.txt" splits into "docs\" here and "a.txt" in FilePart, and the two
    // joined give the name back.
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}
std::string FilePart(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The name of an event record: its text up to the first NUL, as the fields
// of the library's records are read.
std::string EventName(const std::string& field) { return CutAtNul(field + std::string(1, '\0')); }

// A path shortened to the width of the box showing it, less 5 pixels.
void ShowShortened(QLineEdit* box, const std::string& path) {
    if (!box) return;
    box->setText(Q(ShortenPathToWidth(path, box->fontMetrics(), box->width() - 5)));
}

std::string KbText(int64_t kb) { return FormatFloatPattern("#,###,###", double(kb), UserSeparators()) + " Kb"; }

// Gives the extension in lower case without its dot: "a.tar.GZ" gives "gz". The dot is looked for
// in the file part only, so "v1.2/readme" has no extension, and neither has a name that ends in a
// dot.
std::string ExtensionOf(const std::string& name) {
    const std::string file = FilePart(name);
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot + 1 == file.size()) return {};
    std::string ext = file.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Equal as the library's times are kept: to the millisecond.
bool SameTime(double a, double b) { return std::llround(a * 86400000.0) == std::llround(b * 86400000.0); }

// Returns false and leaves the time untouched when the file cannot be read, which XceedInsertDisk
// takes as the file not being on the disk.
bool ModificationTime(const std::string& path, struct timespec& time) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    time = st.st_mtim;
    return true;
}

// A disk the script run may wipe before writing: a removable volume that
// is neither the root file system nor the one holding the home folder.
bool CleanableDisk(const std::string& target) {
    platform::VolumeInfo info;
    platform::VolumeService& volumes = platform::CurrentVolumeService();
    // A volume that cannot be queried counts as not cleanable, so a failed query never leads to a
    // wipe.
    if (!volumes.Query(target, info) || info.type != platform::DriveType::Removable) return false;
    if (info.mountPoint.empty() || info.mountPoint == "/") return false;
    platform::VolumeInfo home;
    // Mount points are compared, not paths, so a target anywhere on the home folder's volume is
    // refused.
    if (volumes.Query(platform::HomeDir(), home) && home.mountPoint == info.mountPoint) return false;
    return true;
}

// Shows `text` in a label for the length of a step, then the old text.
class TStatusText {
public:
    TStatusText(QLabel* label, const std::string& text) : label_(label) {
        if (!label_) return;
        old_ = label_->text();
        label_->setText(Q(text));
        // Painted at once, because the step that follows keeps the thread busy and the label would
        // otherwise change only after it.
        label_->repaint();
    }
    ~TStatusText() {
        if (label_) label_->setText(old_);
    }
    // A copy would put the old text back a second time, at the end of its own scope.
    TStatusText(const TStatusText&) = delete;
    TStatusText& operator=(const TStatusText&) = delete;

private:
    QLabel* label_;
    QString old_;
};

}  // namespace

// ---- Settings and small conversions ---------------------------------------------------------

void TFormPrincipal::ApplyConfigDefaultsXceed(int32_t Handle, const std::string& ArchivePath) {
    // Each call puts the handle back to the same starting point, so that no password, file list or
    // split size of an earlier action carries over. Whatever an action needs differently has to be
    // set after this call, or it is overwritten here.
    XzSetCompressionLevel(Handle, 6);
    XzSetCompressionMethod(Handle, 8);
    XzSetExtraHeaders(Handle, 0);
    XzSetEncryptionPasswordA(Handle, "");
    XzSetFilesToProcessA(Handle, "");
    XzSetFilesToExcludeA(Handle, "");
    XzSetPreservePaths(Handle, XceedBool(true));
    XzSetProcessSubfolders(Handle, XceedBool(true));
    XzSetUnzipToFolderA(Handle, "");
    XzSetZipFilenameA(Handle, ArchivePath);
    XzSetSpanMultipleDisks(Handle, XceedBool(true));
    XzSetSfxInstallMode(Handle, 0);
    XzSetSfxDefaultPasswordA(Handle, "");
    XzSetSfxProgramGroupA(Handle, "");
    XzSetSfxProgramGroupItemsA(Handle, "");
    XzSetSfxExtensionsToAssociateA(Handle, "");
    XzSetSfxBinaryModuleA(Handle, "");
    XzSetSplitSize(Handle, 0);
    XzSetExcludedFileAttributes(Handle, 24);
    XzSetUseTempFile(Handle, 1);
    XzSetTempFolderA(Handle, TempFolderPath());
    // The event handlers below raise this flag when the user cancels; it is lowered here so that
    // the next action does not start out aborted.
    XzSetAbort(Handle, XceedBool(false));
    // A part size given to the library is carried out by the window's
    // splitter once the library has finished the zip.
    XzSetSplitter(Handle, [this](const std::string& zip, Int64 partSize) { return XceedSplitZip(zip, partSize); });
}

int32_t TFormPrincipal::XceedSplitZip(const std::string& ZipFile, int64_t PartSize) {
    // As with the engine's writer: below the smallest part size, and for a
    // zip shorter than one part, the zip stays whole under its name.
    if (PartSize < 65536) return xz::kSuccess;
    struct stat st {};
    // The size is read from the finished file, so this must run after the library has written and
    // closed the zip.
    if (::stat(ZipFile.c_str(), &st) != 0) return xz::kReadError;
    // The test is strict: with parts of 100000 bytes a zip of 99999 bytes stays whole, while one
    // of exactly 100000 bytes goes on to the splitter.
    if (int64_t(st.st_size) < PartSize) return xz::kSuccess;
    // The set takes the zip's own name, so the zip steps aside first: a
    // private name in its folder, made without replacing anything.
    std::string aside = ZipFile + ".split-XXXXXX";
    // mkstemp fills in the X characters in place and creates an empty file, which reserves the
    // name. Being in the zip's own folder, it can be swapped in by a plain rename without copying
    // data.
    const int fd = ::mkstemp(aside.data());
    if (fd < 0) return xz::kTempFile;
    ::close(fd);
    // This replaces the empty placeholder with the zip and frees the zip's name for the set. If it
    // fails, the zip is still under its own name and just the placeholder has to go.
    if (::rename(ZipFile.c_str(), aside.c_str()) != 0) {
        ::unlink(aside.c_str());
        return xz::kTempFile;
    }
    // The whole zip is removed only after the splitter reports success; until then it is the one
    // complete copy.
    if (SplitFinishedArchive(aside, ZipFile, PartSize)) {
        ::unlink(aside.c_str());
        return xz::kSuccess;
    }
    // No set was made (the splitter reported why): the zip goes back whole.
    ::rename(aside.c_str(), ZipFile.c_str());
    return xz::kWriteError;
}

std::string XceedResultText(int32_t Code, const std::string& Context) {
    // Zero and negative codes have no text, so callers can pass a result on without testing for
    // success first.
    if (Code <= 0) return {};
    // Three cases are told apart below: -1 for a code with no text of its own, 0 for a code that
    // is passed over in silence, and a positive number for an entry of the language texts.
    int32_t id = -1;
    if (Code <= 12) id = 97;
    else {
        switch (Code) {
        case 13: id = 308; break;
        case 14: id = 96; break;
        case 102:
        case 113:
        case 114: id = 317; break;
        case 103: id = 92; break;
        case 104: id = 316; break;
        case 106: id = 94; break;
        case 107: id = 90; break;
        case 109:
        case 110:
        case 111:
        case 119: id = 95; break;
        case 112: id = 335; break;
        case 118:
        case 323:
        case 509:
        case 526:
        // These codes give an empty result on purpose; a caller must not take the empty text as
        // proof of success.
        case 1055: id = 0; break;
        case 320: id = 606; break;
        case 500: id = 294; break;
        case 502: id = 297; break;
        case 503:
        case 505:
        case 507:
        case 508: id = 307; break;
        case 504:
        case 506: id = 303; break;
        case 510:
        case 515: id = 311; break;
        case 511: id = 298; break;
        case 512:
        case 513: id = 601; break;
        case 514: id = 312; break;
        case 516: id = 305; break;
        case 517:
        case 518:
        case 528: id = 295; break;
        case 519: id = 296; break;
        case 527: id = 293; break;
        case 999: id = 320; break;
        default: break;
        }
    }
    std::string text;
    // A code missing from the table still shows its number: 600 gives the general error text
    // followed by "  #600".
    if (id < 0) text = LanguageText(txtUnexpectedError) + "  #" + std::to_string(Code);
    else if (id > 0) text = LanguageText(id);
    // The context is added only to a text that exists, so a silent code stays empty even when a
    // file name is passed. Code 103 with the context "a.zip" gives text 92 followed by " (a.zip)".
    if (!text.empty() && !Context.empty()) text += " (" + Context + ")";
    return text;
}

int16_t XceedBool(bool Value) { return Value ? 1 : 0; }

// Joins the names into one text with a line break after each, the last one included. A null or
// empty list still makes the call, with an empty text. Process chooses between the files to take
// and the files to leave out.
void SetXceedFileList(int32_t Handle, const rtl::TStringList* List, bool Process) {
    std::string text;
    if (List)
        for (int i = 0; i < List->Count(); ++i) text += (*List)[i] + "\r\n";
    if (Process) XzSetFilesToProcessA(Handle, text);
    else XzSetFilesToExcludeA(Handle, text);
}

std::string CutAtNul(const std::string& Text) {
    // Text without a NUL gives an empty result, not the whole text. EventName therefore appends
    // one before calling, so that a field filled to its end keeps its full name.
    const size_t nul = Text.find('\0');
    return nul == std::string::npos ? std::string() : Text.substr(0, nul);
}

// ---- The receiver -------------------------------------------------------------------------------

void TFormPrincipal::XceedNotify(int32_t Event, TXzEventRecord& Record) {
    // The lister's tag tells which part of the program started the action, and most handlers below
    // choose their window by it. The casts rely on the event number alone, so a number must keep
    // its pairing with its record type.
    const int context = int(Quarvo1->Tag);
    switch (Event) {
    case xz_event::kListingEntry: XceedListingEntry(static_cast<TXzListingEntry&>(Record)); break;
    case xz_event::kCurrentFile: XceedCurrentFile(static_cast<TXzNameEvent&>(Record)); break;
    case xz_event::kInsertDisk: XceedInsertDisk(static_cast<TXzInsertDisk&>(Record)); break;
    case xz_event::kStoredName:
        // Stored names are changed only while a self-extractor is being built; other actions keep
        // the names as the library gives them.
        if (SfxBuildActive) XceedSfxStoredName(static_cast<TXzNameEvent&>(Record));
        break;
    case xz_event::kFileWarning: XceedFileWarning(static_cast<TXzFileWarning&>(Record)); break;
    case xz_event::kDeletingFile: XceedDeletingFile(static_cast<TXzNameEvent&>(Record)); break;
    case xz_event::kFileStatus: XceedFileStatus(static_cast<TXzNameEvent&>(Record)); break;
    case xz_event::kGlobalStatus: XceedGlobalStatus(static_cast<TXzGlobalStatus&>(Record)); break;
    case xz_event::kPreviewTotals: XceedPreviewTotals(static_cast<TXzPreviewTotals&>(Record)); break;
    case xz_event::kWarning: XceedWarning(static_cast<TXzFileWarning&>(Record)); break;
    case xz_event::kPassword: XceedPassword(static_cast<TXzPassword&>(Record)); break;
    case xz_event::kReplaceFile:
        // In a script run nobody is asked, and the record's reply stays as the library filled it
        // in.
        if (context != ocScriptRun) XceedReplaceFile(static_cast<TXzReplaceFile&>(Record));
        break;
    default: break;
    }
}

void TFormPrincipal::XceedListingEntry(TXzListingEntry& Record) {
    if (Record.Ignore) return;
    // Only a script run collects its totals and file names from the listing; in other contexts the
    // entry is ignored.
    if (int(Quarvo1->Tag) != ocScriptRun || !FrmExecuta) return;
    FrmExecuta->PackedSize += Record.CompressedSize / 1024;
    FrmExecuta->TotalSize += Record.Size / 1024;
    FrmExecuta->FileCount += 1;
    FrmExecuta->ProcessedFiles.Add(EventName(Record.Name));
}

void TFormPrincipal::XceedCurrentFile(TXzNameEvent& Record) {
    const int context = int(Quarvo1->Tag);
    if (context != ocInteractive && context != ocCommandLine) return;
    if (!FrmProgress) return;
    const std::string name = EventName(Record.Name);
    FrmProgress->PastaLb->setText(Q(FolderPart(name)));
    FrmProgress->ArquivoLb->setText(Q(FilePart(name)));
    // No messages are processed in this handler, so both boxes are painted directly to keep up
    // with the library.
    FrmProgress->PastaLb->repaint();
    FrmProgress->ArquivoLb->repaint();
}

void TFormPrincipal::XceedInsertDisk(TXzInsertDisk& Record) {
    const int context = int(Quarvo1->Tag);
    // The context decides which file is expected on the disk. That file's folder is where the
    // prompt looks, and its modification time is how a changed disk is recognised below.
    std::string target;
    bool testing = false, clean = false;
    switch (context) {
    case ocInteractive:
    case ocCommandLine: target = ArchiveFileName; break;
    case ocSfxBuild:
        if (!FormSFX || !FormSFX->DestinoEdit) return;
        target = FormSFX->DestinoEdit->text().toStdString();
        break;
    case ocScriptRun:
        if (!FrmExecuta || !FrmExecuta->ArquivoZipEdit) return;
        target = FrmExecuta->ArquivoZipEdit->text().toStdString();
        testing = FrmExecuta->Testing;
        clean = FrmScripts && FrmScripts->LimpaDiscosChk && FrmScripts->LimpaDiscosChk->isChecked();
        break;
    // In any other context the request is left unanswered: no prompt appears and the record's
    // reply stays as it came.
    default: return;
    }
    // Asked again on every turn of the loop and after it, since a script run can be cancelled
    // while a prompt or a cleaning step is under way.
    auto cancelled = [&] { return context == ocScriptRun && FrmExecuta && FrmExecuta->Cancelled; };
    // Number 0 stands for the last disk of a set and gets its own text. Any other number is put
    // between two texts, so 3 asks for disk 3 of the set.
    const std::string message =
        Record.DiskNumber != 0
            ? LanguageText(txtInsertDiskNumber) + std::to_string(Record.DiskNumber) + LanguageText(txtDiskOfSpannedSet)
            : LanguageText(txtDiskNotWholeZip) + "\r" + LanguageText(txtInsertLastDisk);
    const std::string folder = FolderPart(target);
    QLabel* status = context == ocScriptRun && FrmExecuta ? FrmExecuta->StatusLabel : nullptr;

    // Yes is the answer unless the prompt is refused; the returns further down rely on this value.
    Record.Reply = 1;
    bool accepted = false;
    while (!accepted && !cancelled()) {
        struct timespec before {};
        // Taken anew before each prompt, so the comparison is with the disk that was in the drive
        // just then and not with the first one.
        const bool existedBefore = ModificationTime(target, before);
        TFrmNovoDisco prompt(this);
        prompt.MensagemLb->setText(Q(message));
        prompt.DiskFolder = folder;
        // A refusal is recorded in three places: the script window stops its remaining work, the
        // library gets its abort flag, and the record answers this one request.
        if (RunModal(prompt) != 1) {
            if (context == ocScriptRun && FrmExecuta) FrmExecuta->Cancelled = true;
            XzSetAbort(Record.Handle, XceedBool(true));
            Record.Reply = 0;
            return;
        }
        accepted = true;
        struct timespec after {};
        // When the target is there before and after the prompt with the same time to the
        // nanosecond, the disk was not changed and the question is repeated. If the file was
        // missing either time, the disk is accepted. A test only reads, so it takes the disk as it
        // is.
        if (!testing && existedBefore && ModificationTime(target, after) && after.tv_sec == before.tv_sec &&
            after.tv_nsec == before.tv_nsec)
            accepted = false;  // the same disk is still in the drive
        // Only a script run that writes clears the way on the new disk, and only after the check
        // above has ruled out the disk just filled.
        if (accepted && !testing && context == ocScriptRun) {
            std::error_code ec;
            // Wiping needs both the user's setting and a disk that passes CleanableDisk. Failing
            // either, just the old file with the target's name is deleted.
            if (clean && CleanableDisk(target)) {
                TStatusText shown(status, LanguageText(txtCleaningRemovableDisk));
                DeleteFolder(folder.empty() ? std::string(".") : folder, false);
            } else if (fs::exists(target, ec)) {
                TStatusText shown(status, LanguageText(txtDeletingOriginalOnDisk));
                fs::remove(target, ec);
            }
        }
    }
    // The loop can end without a disk when the script run is cancelled. A test writes nothing, so
    // it needs neither the free space nor the folder.
    if (!accepted || testing || cancelled()) return;
    // Capped because the result is a 32-bit number: a disk with 3 TB free has 3221225472 Kb, above
    // the limit of 2147483647.
    const int32_t freeKB = int32_t(std::min<int64_t>(DiskFreeKB(folder.empty() ? target : folder), INT32_MAX));
    // Added and not assigned, so the figure covers all disks of the set so far. XceedGlobalStatus
    // subtracts what is written over the whole action from FreeSpaceKB, which works only with this
    // running sum. FrmExecuta was checked when the target was chosen.
    if (context == ocScriptRun) FrmExecuta->DiskCapacityKB += freeKB;
    else FreeSpaceKB += freeKB;
    std::error_code ec;
    // create_directories also returns false when it had nothing to create, so the folder itself is
    // checked again before an error is shown. The message does not change the reply, which stays
    // yes.
    if (!folder.empty() && !fs::is_directory(folder, ec) &&
        (!fs::create_directories(folder, ec) || !fs::is_directory(folder, ec)))
        ShowMessageBox(LanguageText(txtCannotCreateFolder) + "\r" + LanguageText(txtCheckDiskInserted), TMessageBoxKind::mbkError, kOkButton);
}

void TFormPrincipal::XceedSfxStoredName(TXzNameEvent& Record) {
    if (int(Quarvo1->Tag) != ocSfxBuild || !FormSFX) return;
    // The wizard extracted the archive into ExtractFolder; the names it adds
    // back are stored relative to that folder. A name carries the folder
    // either as a whole path (without its leading separator) or, when the
    // folder itself was the one scanned, as its own name in front.
    std::string base = FormSFX->ExtractFolder;
    while (!base.empty() && base.front() == '/') base.erase(0, 1);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Without a folder name there is no prefix to take off, and a bare "/" would be left as one.
    if (base.empty()) return;
    const std::string whole = base + "/";
    // With the extract folder "/tmp/sfx1/", base is "tmp/sfx1", whole is "tmp/sfx1/" and own is
    // "sfx1/". Both "tmp/sfx1/docs/a.txt" and "sfx1/docs/a.txt" are then stored as "docs/a.txt".
    const std::string own = base.substr(base.find_last_of('/') == std::string::npos ? 0 : base.rfind('/') + 1) + "/";
    std::string name = EventName(Record.Name);
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    for (const std::string& prefix : {whole, own}) {
        // The name must be longer than the prefix, or the folder's own entry would end up with an
        // empty name. Since both prefixes end in a slash, a folder such as "sfx10" does not match
        // "sfx1".
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            Record.Name = name.substr(prefix.size());
            // One prefix at most is removed, so a subfolder that happens to have the same name as
            // the extract folder is kept.
            return;
        }
    }
}

void TFormPrincipal::XceedFileWarning(TXzFileWarning& Record) {
    if (int(Quarvo1->Tag) != ocScriptRun || !FrmExecuta) return;
    // Code 13 and the codes above 14 are recorded; the rest leave no warning in the script's
    // result.
    if (Record.Status == 14 || Record.Status < 13) return;
    FrmExecuta->AddWarning(EventName(Record.Name) + "  -  " + XceedResultText(Record.Status, ""));
}

void TFormPrincipal::XceedDeletingFile(TXzNameEvent& Record) {
    const int context = int(Quarvo1->Tag);
    if (context != ocInteractive && context != ocCommandLine) return;
    if (!FrmProgress) return;
    const std::string name = EventName(Record.Name);
    FrmProgress->setWindowTitle(Q(LanguageText(txtDeletingFilesFrom) + ArchiveFileName));
    ShowShortened(FrmProgress->PastaLb, FolderPart(name));
    ShowShortened(FrmProgress->ArquivoLb, FilePart(name));
    FrmProgress->MensagemLb->setText(Q(LanguageText(txtDeletingEllipsis)));
    // The library holds the thread during the action, so the window gets its turn to redraw here.
    platform::ProcessMessages();
}

void TFormPrincipal::XceedFileStatus(TXzNameEvent& Record) {
    const int context = int(Quarvo1->Tag);
    const std::string name = EventName(Record.Name);
    // The event carries only a name; whether the file is being added, extracted, deleted or tested
    // has to be asked from the handle.
    const Integer operation = XzGetCurrentOperation(Record.Handle);
    if (context == ocInteractive || context == ocCommandLine) {
        if (FrmProgress) {
            ShowShortened(FrmProgress->PastaLb, FolderPart(name));
            ShowShortened(FrmProgress->ArquivoLb, FilePart(name));
            const TArcType t = CurrentArchiveType();
            switch (operation) {
            case xz_op::kAdding:
                FrmProgress->setWindowTitle(Q(LanguageText(txtAddingTo) + ArchiveFileName));
                FrmProgress->MensagemLb->setText(Q(LanguageText(txtAddingFiles)));
                break;
            case xz_op::kExtracting:
                FrmProgress->setWindowTitle(Q(LanguageText(txtExtractingFrom) + ArchiveFileName));
                FrmProgress->MensagemLb->setText(
                    Q(LanguageText(t == TArcType::atZipDS || t == TArcType::atZipMV ? txtExtractingMultiDisk : txtExtractingFiles)));
                break;
            case xz_op::kDeleting:
                FrmProgress->setWindowTitle(Q(LanguageText(txtDeletingFrom) + ArchiveFileName));
                FrmProgress->MensagemLb->setText(Q(LanguageText(txtDeletingFiles)));
                break;
            // Other operations, testing among them, leave the title and message as they were; only
            // the folder and file boxes change.
            default: break;
            }
        }
        platform::ProcessMessages();
    } else if (context == ocScriptRun && FrmExecuta) {
        // After a cancel the script window keeps what it shows, even if the library still reports
        // a few files. Silent records are not shown either.
        if (FrmExecuta->Cancelled || Record.Silent != 0) return;
        if (operation == xz_op::kAdding && FrmExecuta->StatusLabel)
            FrmExecuta->StatusLabel->setText(Q(LanguageText(txtAddingFiles)));
        if (operation == xz_op::kTesting && FrmExecuta->StatusLabel)
            FrmExecuta->StatusLabel->setText(Q(LanguageText(txtTestingFiles)));
        ShowShortened(FrmExecuta->ArquivoEdit, name);
    }
}

void TFormPrincipal::XceedGlobalStatus(TXzGlobalStatus& Record) {
    const int context = int(Quarvo1->Tag);
    // Values above 100 are cut, since Qt ignores a value outside the bar's range and the bar would
    // stay where it was.
    const int percent = std::min<int>(Record.Percent, 100);
    if (context == ocInteractive || context == ocCommandLine) {
        if (!FrmProgress) return;
        const int64_t writtenKB = Record.BytesWritten / 1024;
        const int64_t readKB = Record.BytesRead / 1024;
        FrmProgress->ProgressBar1->setMaximum(100);
        FrmProgress->ProgressBar1->setValue(percent);
        // The index counts from zero, so index 0 of 5 files is shown as the first of 5.
        FrmProgress->TTotalLbl->setText(Q(std::to_string(Record.FileIndex + 1) + " " + LanguageText(txtOfWord) + " " +
                                          std::to_string(Record.FileCount)));
        // FreeSpaceKB is the space before writing, raised by XceedInsertDisk for each new disk.
        // With 1000 Kb free and 300 Kb written, 700 Kb is shown.
        FrmProgress->TUnidadeLbl->setText(Q(KbText(int64_t(FreeSpaceKB) - writtenKB)));
        FrmProgress->TBackupLbl->setText(Q(FormatFloatPattern("#,###,###", double(writtenKB), UserSeparators()) +
                                           " Kb,  " + std::to_string(Record.Ratio) + "%"));
        FrmProgress->TArqLbl->setText(Q(KbText(readKB)));
        // A full bar does not end the action: the message changes to the copying step, replacing
        // the one set by XceedFileStatus.
        if (FrmProgress->ProgressBar1->value() >= FrmProgress->ProgressBar1->maximum())
            FrmProgress->MensagemLb->setText(Q(LanguageText(txtCopyingToTarget)));
    } else if (context == ocSfxBuild) {
        if (!FormSFX || !FormSFX->ProgressBar1) return;
        FormSFX->ProgressBar1->setValue(percent);
        FormSFX->ProgressBar1->repaint();
    } else if (context == ocScriptRun) {
        if (!FrmExecuta || !FrmExecuta->ProgressScript) return;
        FrmExecuta->ProgressScript->setMaximum(100);
        FrmExecuta->ProgressScript->setValue(percent);
        platform::ProcessMessages();
    }
}

void TFormPrincipal::XceedPreviewTotals(TXzPreviewTotals& Record) {
    const int context = int(Quarvo1->Tag);
    if (context == ocInteractive || context == ocCommandLine) {
        // Cut to the largest 32-bit number before the conversion, so a huge total cannot turn
        // negative.
        PreviewSizeKB = int32_t(std::min<int64_t>(Record.TotalCompressed / 1024, INT32_MAX));
    } else if (context == ocScriptRun && FrmExecuta) {
        // Only adding takes its totals from the preview. For other operations the sums built up by
        // XceedListingEntry must not be overwritten.
        if (XzGetCurrentOperation(Record.Handle) != xz_op::kAdding) return;
        // Assigned, unlike the additions in XceedListingEntry, because this event already carries
        // the totals of all files.
        FrmExecuta->PackedSize = Record.TotalCompressed / 1024;
        FrmExecuta->TotalSize = Record.TotalSize / 1024;
        platform::ProcessMessages();
    }
}

void TFormPrincipal::XceedWarning(TXzFileWarning& Record) {
    if (int(Quarvo1->Tag) != ocScriptRun || !FrmExecuta) return;
    const Integer code = Record.Status;
    // Stricter than XceedFileWarning: codes 315 and 323 are passed over here as well.
    if (code == 14 || code < 13 || code == 315 || code == 323) return;
    FrmExecuta->AddWarning(EventName(Record.Name) + "  -  " + XceedResultText(code, ""));
}

void TFormPrincipal::XceedPassword(TXzPassword& Record) {
    const std::string name = EventName(Record.Name);
    // A second request for the same name means the password given before did not open the file,
    // and only then is the user asked. The name is remembered before returning; without that, the
    // same password would be tried again without end.
    if (name != LastPasswordFile) {
        // The first time a file asks, the last password typed is tried
        // without a question.
        Record.Password = LastPassword;
        Record.Reply = 1;
        LastPasswordFile = name;
        return;
    }
    TFrmSenha prompt(this);
    prompt.setWindowTitle(Q(name));
    prompt.ArquivoSenhaLbl->setText(Q(name));
    prompt.SenhaEdit->clear();
    // The record takes back a password and nothing else, so the seed keys of the shared prompt are
    // hidden.
    prompt.SeedKeysGrp->setEnabled(false);
    prompt.SeedKeysGrp->hide();
    const int result = RunModal(prompt);
    if (result == mrOk) {
        Record.Reply = 1;
        Record.Password = prompt.SenhaEdit->text().toStdString();
        // Kept for the files that follow, which try it first without a question. If it is wrong
        // for this file, the next request asks again, because LastPasswordFile still holds the
        // name.
        LastPassword = Record.Password;
    } else if (result == mrIgnore) {
        // Ignore answers no for this file alone and lets the action go on, while closing the
        // prompt in another way aborts the whole action.
        Record.Reply = 0;
    } else {
        XzSetAbort(Record.Handle, XceedBool(true));
    }
    platform::ProcessMessages();
}

void TFormPrincipal::XceedReplaceFile(TXzReplaceFile& Record) {
    // Keeping the existing file is the starting answer; replacing it needs an explicit choice.
    Record.Reply = 0;
    // Files with equal size and time are taken as the same and kept without a question. This comes
    // before the mode is looked at, so it holds even when everything is to be replaced.
    if (Record.ExistingSize == Record.OfferedSize && SameTime(Record.ExistingTime, Record.OfferedTime)) return;
    const std::string name = EventName(Record.Name);
    // OverwriteMode holds the last answer given. With 0, 6 or 7 the user is asked for each file; 5
    // replaces and 3 keeps without asking.
    switch (OverwriteMode) {
    case 0:
    case 6:
    case 7: {
        TfrmOverwrite prompt(this);
        prompt.TituloLbl->setText(Q(LanguageText(txtArchiveHoldsFileOverwrite) + "\"" + FilePart(name) + "\""));
        std::string format = LanguageText(txtListingDateTimeFormat);
        // Keeps the dates readable when the language texts hold no format of their own.
        if (format.empty()) format = "dd/mm/yyyy hh:nn:ss";
        const NumberSeparators seps = UserSeparators();
        prompt.TamanhoOriginalLbl->setText(
            Q(FormatFloatPattern("#,###,###", double(Record.ExistingSize), seps) + " bytes."));
        prompt.DataOriginalLbl->setText(Q(LanguageText(txtModifiedLabel) + FormatListingDate(format, Record.ExistingTime)));
        prompt.TamanhoDestinoLbl->setText(
            Q(FormatFloatPattern("#,###,###", double(Record.OfferedSize), seps) + " bytes."));
        prompt.DataDestinoLbl->setText(Q(LanguageText(txtModifiedLabel) + FormatListingDate(format, Record.OfferedTime)));
        const QIcon icon = FileTypes.Icon(FileTypes.IconIndex(ExtensionOf(name)));
        if (!icon.isNull()) {
            prompt.Image2->setPixmap(icon.pixmap(32, 32));
            prompt.Image3->setPixmap(icon.pixmap(32, 32));
        }
        prompt.NovoArquivoEdit->clear();
        // The record has no use for a new name here, so the shared prompt's field for one is
        // switched off and hidden.
        prompt.NovoArquivoEdit->setEnabled(false);
        prompt.ShowNewName(false);
        const int result = RunModal(prompt);
        // Storing the answer is what makes it last: 6 and 7 lead back to the prompt for the next
        // file, while 3 and 5 settle the remaining ones.
        OverwriteMode = result;
        // 7 No and 3 No to all keep the file; 2 Cancel also stops the action.
        Record.Reply = result == 7 || result == 3 ? 0 : 1;
        // The line above gives Cancel a reply of 1, so it is set back to 0 here; otherwise the
        // file in question would still be replaced before the abort.
        if (result == 2) {
            Record.Reply = 0;
            XzSetAbort(Record.Handle, XceedBool(true));
        }
        break;
    }
    // An earlier Cancel still stands while the mode is 2, so further requests abort again without
    // a prompt and keep the file.
    case 2: XzSetAbort(Record.Handle, XceedBool(true)); break;
    case 5: Record.Reply = 1; break;
    default: break;  // 3 and anything else keep the existing file
    }
}

}  // namespace vornix
