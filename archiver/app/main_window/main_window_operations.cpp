// Archive operations of the main window: choosing the component, extracting,
// adding, deleting, and the small routines they share.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "archiver/app/dialogs/extract_dialog.h"
#include "archiver/app/dialogs/form_config.h"
#include "archiver/app/file_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/text_ids.h"
#include "archiver/app/message_box.h"
#include "archiver/app/prompts/progress_window.h"
#include "archiver/app/prompts/running_operation.h"
#include "archiver/app/run_modal.h"
#include "archiver/app/shell_routines.h"
#include "archiver/app/sounds.h"
#include "archiver/app/system_routines.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/hooks.h"
#include "platform/process.h"
#include "platform/volumes.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// Marks the window busy for the length of one operation, also when it ends
// with an exception.
class TOperationScope {
public:
    // The scope remembers the flag's earlier value instead of writing false at the end, so a scope
    // opened inside another leaves the outer one still marked busy. Copying is forbidden because a
    // copy would restore the flag a second time, at the wrong moment.
    explicit TOperationScope(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~TOperationScope() { flag_ = previous_; }
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

private:
    // A reference to the caller's own flag, which must outlive the scope; the operations below
    // pass the window member OperationActive.
    bool& flag_;
    bool previous_;
};

// Saturates instead of wrapping: 3 TB free is 3221225472 KB, which does not fit and becomes
// 2147483647, while a negative figure becomes 0.
int32_t ClampKB(int64_t kb) { return kb > INT32_MAX ? INT32_MAX : kb < 0 ? 0 : int32_t(kb); }

// The folder a path lives in, or the path itself when it is a folder.
std::string FolderOfPath(const std::string& path) {
    // The error_code overload answers false for a path that does not exist, so an archive still to
    // be created yields its parent: "/x/new.zip" gives "/x", and a bare "new.zip" gives ".".
    std::error_code ec;
    if (fs::is_directory(path, ec)) return path;
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The device of the nearest existing folder on the way up from `path`.
bool DeviceOf(const std::string& path, dev_t& device) {
    fs::path p = fs::path(path);
    // With "/mnt/a/b/c" where only "/mnt/a" exists, two steps up find the device. The root is its
    // own parent and a relative path runs out to an empty one; both end the walk, and the guard
    // bounds it in any case. On false, `device` is left as it was.
    for (int guard = 0; guard < 256; ++guard) {
        struct stat st {};
        if (!p.empty() && ::stat(p.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        if (p.empty() || p == p.parent_path()) break;
        p = p.parent_path();
    }
    return false;
}

// A failed query or an exception counts as not removable, so callers go on with their ordinary
// handling and need no error path of their own.
bool IsRemovable(const std::string& path) {
    platform::VolumeInfo info;
    try {
        return platform::CurrentVolumeService().Query(path, info) && info.type == platform::DriveType::Removable;
    } catch (...) {
        return false;
    }
}

// After every write: nothing of this run's secret or cipher reaches the next.
void ClearWriterSecrets(TCustomCClass* writer) {
    if (!writer) return;
    writer->Password.clear();
    // The method has to go back to none as well as the password: AddToArchive picks a method only
    // when it finds emNone, so a leftover one would be taken for a deliberate choice.
    writer->SetEncryptionMethod(TEncryptionMethod::emNone);
    if (IsZipCryptArcType(writer->ArcType()) && writer->SeedDataKeys) SetDefaultSeedKeys(*writer->SeedDataKeys);
}

}  // namespace

// ---- Shared routines ------------------------------------------------------------------------

bool TFormPrincipal::OperationRunning() const {
    // A component pointer that is still set counts as a running operation. Every path that sets
    // CurrentCompressor or CurrentExtractor must therefore clear it again, on errors and on a "no"
    // from the user too, or later operations are refused without a word.
    if (OperationActive || CurrentCompressor || CurrentExtractor || CurrentTester) return true;
    if (Quarvo1 && Quarvo1->Busy()) return true;
    // The vendor library is asked for its state only when a handle exists; a handle of 0 means it
    // cannot be busy.
    return XceedHandle != 0 && vendorzip::XzGetCurrentOperation(XceedHandle) != vendorzip::xz_op::kNone;
}

// The result is never empty and ends in a slash, so callers append a file name directly. A blank
// setting falls back to the system's folder and then to "/tmp/", and that happens before back() is
// called, which needs a non-empty string. The folder itself is not created here.
std::string TFormPrincipal::TempFolderPath() const {
    std::string folder = rtl::Trim(TempFolder);
    if (folder.empty()) folder = GetSystemTempDir();
    if (folder.empty()) folder = "/tmp/";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// The figure belongs to the volume of the current archive, so it has to be taken again whenever
// ArchiveFileName changes; the add routines do so at the start of each run.
void TFormPrincipal::MeasureFreeSpace() { FreeSpaceKB = ClampKB(DiskFreeKB(FolderOfPath(ArchiveFileName))); }

std::string TFormPrincipal::WriterTempDir() const {
    const std::string temp = TempFolderPath();
    if (ArchiveFileName.empty()) return temp;
    const std::string folder = FolderOfPath(ArchiveFileName);
    dev_t archiveDevice = 0, tempDevice = 0;
    // Without both devices the two places cannot be compared, and the ordinary temporary folder is
    // used.
    if (!DeviceOf(folder, archiveDevice) || !DeviceOf(temp, tempDevice)) return temp;
    // The archive's own folder is chosen only when it lies on another, fixed volume, since a file
    // can be renamed into place only within one file system. A removable volume is spared the
    // temporary file, which needs room next to the archive.
    if (archiveDevice == tempDevice || IsRemovable(folder)) return temp;
    return folder.back() == '/' ? folder : folder + "/";
}

// Turns a string of six '0' or '1' characters into an attribute filter: every attribute is
// admitted, then each '1' excludes the one at its position. "000000" excludes nothing, "010000"
// excludes hidden files, and a shorter string is read as if filled up with zeros. A component of
// neither type below is left untouched.
void ApplyAttributeFlags(rtl::TComponent* Component, const std::string& Flags) {
    TkqvFileAttributes all;
    // The loop relies on the enumerators being numbered without gaps from 0 to fsEncrypted; one
    // numbered higher would not be admitted.
    for (int k = 0; k <= int(TkqvFileAttribute::fsEncrypted); ++k) all.Include(TkqvFileAttribute(k));
    TkqvFileAttributes excluded;
    auto flag = [&Flags](size_t i) { return i < Flags.size() && Flags[i] == '1'; };
    static constexpr TkqvFileAttribute kOrder[] = {TkqvFileAttribute::fsReadOnly,   TkqvFileAttribute::fsHidden,
                                                   TkqvFileAttribute::fsSysFile,    TkqvFileAttribute::fsCompressed,
                                                   TkqvFileAttribute::fsEncrypted,  TkqvFileAttribute::fsZeroAttr};
    // The bound must equal the length of kOrder, whose order fixes the meaning of each position in
    // Flags.
    for (size_t i = 0; i < 6; ++i)
        if (flag(i)) excluded.Include(kOrder[i]);
    if (auto* c = dynamic_cast<TZipCommon*>(Component)) {
        c->Attributes = all;
        c->AttributesEx = excluded;
    } else if (auto* s = dynamic_cast<TkqvFileScan*>(Component)) {
        s->Attributes = all;
        s->AttributesEx = excluded;
    }
}

// ---- Choosing the component -------------------------------------------------------------------

bool TFormPrincipal::SelectCompressor() {
    if (!ArchiveFileName.empty()) Quarvo1->SetArchiveFile(ArchiveFileName);
    CurrentCompressor = nullptr;
    const TArcType t = CurrentArchiveType();
    // A zip self-extractor passes this test although it has no writer here. It leaves through the
    // silent false further down, while other types that cannot be written get a message.
    if (!CanCompressArcType(t) && t != TArcType::atZipExe) {
        NoteRunFailure();
        ShowMessageBox(LanguageText(48), TMessageBoxKind::mbkInformation, kOkButton);
        return false;
    }
    TZipCommon* writer = nullptr;
    switch (t) {
    case TArcType::atBh: writer = BlakHole1; break;
    case TArcType::atCab: writer = MakeCAB1; break;
    case TArcType::atGZip: writer = GZip1; break;
    case TArcType::atJar: writer = Jar1; break;
    case TArcType::atLha:
    case TArcType::atLzh: writer = Lha1; break;
    case TArcType::atTar: writer = Tar1; break;
    case TArcType::atZip: writer = Zip1; break;
    default: break;  // self-extractors go to the vendor library; split sets and bzip2 have no writer
    }
    CurrentCompressor = dynamic_cast<TCustomCClass*>(writer);
    // False without a message means that this type has no writer; DeleteFromArchive relies on it
    // to go on with the vendor library for atZipExe.
    if (!CurrentCompressor) return false;
    CurrentCompressor->SetArchiveFile(ArchiveFileName);
    // Removes the filter a previous run may have left on the writer. AddToArchive sets its own
    // flags afterwards, and a deletion keeps this open filter.
    ApplyAttributeFlags(CurrentCompressor, "000000");
    return true;
}

// True does not promise a reader: for a zip self-extractor CurrentExtractor stays null, and
// ExtractArchive takes that null as the sign to use the vendor library. On false the user has
// already been told why.
bool TFormPrincipal::SelectDecompressor() {
    CurrentExtractor = nullptr;
    // What is not there, or is a folder, is said as such rather than as a
    // type we cannot read.
    if (!ArchiveFileName.empty()) {
        std::error_code ec;
        // One status call serves both tests below and does not throw. A file that may not be
        // examined for lack of permission still counts as existing and goes on to the type check.
        const fs::file_status st = fs::status(ArchiveFileName, ec);
        if (fs::is_directory(st)) {
            ReportRunFailure(LanguageText(txtFolderIsNotArchive) + " " + ArchiveFileName);
            return false;
        }
        if (!fs::exists(st)) {
            ReportRunFailure(LanguageText(txtFileNotFound) + " " + ArchiveFileName);
            return false;
        }
    }
    if (!ArchiveFileName.empty()) Quarvo1->SetArchiveFile(ArchiveFileName);
    const TArcType t = CurrentArchiveType();
    if (t == TArcType::atZipExe) return true;  // the vendor library extracts it
    TZipCommon* reader = nullptr;
    switch (t) {
    case TArcType::atAce:
    case TArcType::atArc:
    case TArcType::atArcExe:
    case TArcType::atArj:
    case TArcType::atArjExe:
    case TArcType::atBh:
    case TArcType::atBhExe:
    case TArcType::atCab:
    case TArcType::atGZip:
    case TArcType::atJar:
    case TArcType::atLha:
    case TArcType::atLhaExe:
    case TArcType::atLzh:
    case TArcType::atLzhExe:
    case TArcType::atRar:
    case TArcType::atRarExe:
    case TArcType::atTar:
    case TArcType::atZip:
    case TArcType::atZipDS:
    case TArcType::atZipMV:
    case TArcType::atZoo: reader = ReaderOfType(t); break;
    default: break;
    }
    // A null reader stays null through the cast, so an unsupported type and a component that is no
    // extractor end in the same message.
    CurrentExtractor = dynamic_cast<TCustomDClass*>(reader);
    if (!CurrentExtractor) {
        NoteRunFailure();
        ShowMessageBox(LanguageText(423), TMessageBoxKind::mbkWarning, kOkButton);
        return false;
    }
    if (CurrentExtractor == UnJar1 || CurrentExtractor == UnZip1)
        CurrentExtractor->SetZipCmntBufSize(Quarvo1->ZipCmntBufSize());
    return true;
}

// ---- Extracting ------------------------------------------------------------------------------------

void TFormPrincipal::ExtractArchive(const rtl::TStringList& FileSpecs, const std::string& Destination,
                                    bool UseStoredDirs, std::string& UsedFolder, int32_t OverwriteMode) {
    // UsedFolder is not touched on this path. A caller that wants to recognise the refusal must
    // pass it in empty, as ExtractSelectedEntry does.
    if (OperationRunning()) return;
    // The scope must come after the test above, which would otherwise see this operation's own
    // flag and refuse it.
    TOperationScope busy(OperationActive);
    // The caller may pass one variable as both Destination and UsedFolder.
    const std::string destination = Destination;
    // A copy, so that a change to the caller's list during the extraction does not reach it.
    const rtl::TStringList specs = FileSpecs;
    UsedFolder.clear();
    if (!SelectDecompressor()) {
        // The parameter hides the member of the same name, hence `this->`. The member goes back to
        // 7 on the way out, so that this run's mode does not carry over to the next.
        this->OverwriteMode = 7;
        return;
    }
    std::string folder = destination;
    if (folder.empty()) {
        // A folder of its own for every extraction: the name carries the
        // minutes and seconds, and mkdtemp makes it unique, so a second
        // extraction within the same second never writes into the folder of
        // an entry that is still open.
        const std::time_t now = std::time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        char stamp[8];
        // Four digits and the terminator fit the eight bytes: at 14:07:05 the stamp is "0705", and
        // the pattern becomes "/tmp/SZ0705XXXXXX" with "/tmp/" as the temporary folder.
        std::snprintf(stamp, sizeof stamp, "%02d%02d", local.tm_min, local.tm_sec);
        std::string pattern = TempFolderPath() + "SZ" + stamp + "XXXXXX";
        std::error_code ec;
        fs::create_directories(TempFolderPath(), ec);
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and `pattern` afterwards holds the real name. It also fails when the parent
        // folder could not be created, which is why the error code above goes unread.
        if (!::mkdtemp(pattern.data())) {
            NoteRunFailure();
            ShowMessageBox(LanguageText(335) + "\r" + pattern.substr(0, pattern.size() - 6),
                           TMessageBoxKind::mbkError, kOkButton);
            CurrentExtractor = nullptr;
            this->OverwriteMode = 7;
            return;
        }
        folder = pattern + "/";
        // UsedFolder is filled only for a folder made here; with a given destination it stays
        // empty. The folder enters TempItems before anything is extracted, so a failed extraction
        // leaves it listed as well.
        UsedFolder = folder;
        TempItems.Add(folder);
    }
    this->OverwriteMode = OverwriteMode;
    const int context = int(Quarvo1->Tag);

    if (TCustomDClass* reader = CurrentExtractor) {
        try {
            reader->SetArchiveFile(ArchiveFileName);
            reader->UseStoredDirs = UseStoredDirs;
            reader->RecurseDirs = true;
            reader->VolumeName.clear();
            reader->FileSpec.Clear();
            reader->ExcludeSpec.Clear();
            rtl::TStringList wanted = specs;
            // A lone "*" is rewritten to "*.*", the form in which ExtractSelectedEntry asks for
            // all entries. Inside a longer list it is left alone.
            if (wanted.Count() == 1 && wanted[0] == "*") wanted.SetString(0, "*.*");
            reader->FileSpec.Assign(wanted);
            reader->SetExtractDir(folder);
            reader->Extract();
        } catch (...) {
            // The failure path repeats the clean-up of the normal one before passing the exception
            // on: the password must not stay in the reader, and a pointer left set would block
            // every later operation.
            reader->Password.clear();
            CurrentExtractor = nullptr;
            this->OverwriteMode = 7;
            throw;
        }
        reader->Password.clear();
        CurrentExtractor = nullptr;
    } else {
        // A zip self-extractor: the vendor library reads it.
        try {
            // The defaults go on before this run's folder, paths and file list, because applied
            // later they could overwrite them.
            ApplyConfigDefaultsXceed(XceedHandle, ArchiveFileName);
            vendorzip::XzSetUnzipToFolderA(XceedHandle, folder);
            vendorzip::XzSetPreservePaths(XceedHandle, XceedBool(UseStoredDirs));
            SetXceedFileList(XceedHandle, &specs, true);
            if (context == ocInteractive) ShowProgressWindow(true, false);
            const int32_t code = vendorzip::XzUnzip(XceedHandle);
            if (FrmProgress) FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(62)));
            if (code != 0) {
                // The failure is noted even when the code yields no text; only the message box
                // depends on there being one.
                NoteRunFailure();
                const std::string text = XceedResultText(code, LanguageText(42));
                if (!text.empty()) ShowMessageBox(text, TMessageBoxKind::mbkError, kOkButton);
                UpdateStatusBar(true);
            }
        } catch (...) {
            if (context != ocCommandLine) ShowProgressWindow(false, true);
            this->OverwriteMode = 7;
            throw;
        }
        if (context != ocCommandLine) ShowProgressWindow(false, true);
    }
    this->OverwriteMode = 7;
}

// ---- Adding ----------------------------------------------------------------------------------------

void TFormPrincipal::AddToArchive(const rtl::TStringList& Files, bool Recurse, bool UseVendorLibrary,
                                  const std::string& AttrFlags, int32_t OverwriteMode, int64_t SplitSize,
                                  const std::string& Password, TSwitch Switch, TStoredDirNames StoredDirNames,
                                  bool SpanDisks) {
    if (OperationRunning()) return;
    TOperationScope busy(OperationActive);
    this->OverwriteMode = OverwriteMode;
    // With UseVendorLibrary no writer is selected, and this null is what leads past the engine
    // branch to the vendor library below.
    CurrentCompressor = nullptr;
    if (!UseVendorLibrary && !SelectCompressor()) return;
    // Parts were asked for, and nothing here could cut them: refuse before
    // anything is written rather than leave one unsplit archive.
    if (SplitSize != 0 && !SplitterConnected) {
        // SelectCompressor may already have set the writer, and leaving it set would make
        // OperationRunning report a run that never began.
        CurrentCompressor = nullptr;
        NoteRunFailure();
        ShowMessageBox(LanguageText(kTxtSplitUnavailable), TMessageBoxKind::mbkError, kOkButton);
        return;
    }
    const bool removable = IsRemovable(FolderOfPath(ArchiveFileName));
    MeasureFreeSpace();

    if (TCustomCClass* writer = CurrentCompressor) {
        try {
            writer->Switch = Switch;
            // Replaces the open filter that SelectCompressor has just put on the writer.
            ApplyAttributeFlags(writer, AttrFlags);
            writer->RecurseDirs = Recurse;
            writer->StoredDirNames = StoredDirNames;
            writer->FileSpec.Assign(Files);
            writer->ExcludeSpec.Clear();
            writer->OnReplaceFile = [this](rtl::TObject* s, rtl::String& name, const rtl::String& newName,
                                           rtl::TDateTime date, rtl::TDateTime newDate, rtl::Int64 size,
                                           rtl::Int64 newSize, rtl::Integer attr, rtl::Integer newAttr,
                                           bool& replace) {
                Zip1ReplaceFile(s, name, newName, date, newDate, size, newSize, attr, newAttr, replace);
            };
            writer->SetTempDir(WriterTempDir());
            writer->Password = Password;
            // A method is supplied only when there is a password, none has been chosen yet and the
            // type uses ZipCrypt. A method already set is kept, and for other types the password
            // is handed over alone.
            if (!Password.empty() && writer->EncryptionMethod() == TEncryptionMethod::emNone &&
                IsZipCryptArcType(writer->ArcType())) {
                writer->SetEncryptionMethod(TEncryptionMethod::emZip_V2);
                // The standard keys: the writer's design-time seed is not
                // them, and other programs could not read the entries.
                if (writer->SeedDataKeys) SetDefaultSeedKeys(*writer->SeedDataKeys);
            }
            // The split size holds for this Compress call only and returns to 0 on both ways out,
            // or the next ordinary add would still carry it. LastAddSplit is lowered first so that
            // it speaks of this run alone.
            CompressorSplitSize = SplitSize;
            LastAddSplit = false;
            writer->Compress();
        } catch (...) {
            ClearWriterSecrets(writer);
            CompressorSplitSize = 0;
            CurrentCompressor = nullptr;
            throw;
        }
        ClearWriterSecrets(writer);
        CompressorSplitSize = 0;
        CurrentCompressor = nullptr;
        return;
    }

    // The vendor library: self-extractors, and whoever asks for it.
    const int32_t h = XceedHandle;
    try {
        // Measuring is worth its time only for an add to a removable disk where spanning has not
        // been asked for already.
        if (!SpanDisks && removable && UseVendorLibrary && Switch == TSwitch::swAdd) {
            // Will it fit on this disk? A folder given as "dir/*.*" is
            // measured as "dir/*".
            rtl::TStringList measured;
            for (int i = 0; i < Files.Count(); ++i) {
                std::string f = Files[i];
                const size_t at = f.find("*.*");
                if (at != std::string::npos) f = f.substr(0, at + 1);
                measured.Add(f);
            }
            // Zeroed so that an earlier total is not compared. If no size is reported during the
            // preview it stays 0, and spanning is not switched on.
            PreviewSizeKB = 0;
            ApplyConfigDefaultsXceed(h, ArchiveFileName);
            SetXceedFileList(h, &measured, true);
            vendorzip::XzSetProcessSubfolders(h, XceedBool(Recurse));
            if (FrmProgress) {
                FrmProgress->setWindowTitle(QString::fromStdString(ArchiveFileName));
                FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(617)));
            }
            vendorzip::XzPreviewFiles(h, 1);
            // With 1400 KB free and 2000 KB measured the archive is spanned; an exact fit is not.
            if (FreeSpaceKB < PreviewSizeKB) SpanDisks = true;
        }
        // Clears away what the preview set up; XceedZipOrRemove then sets the file list and the
        // recursion anew.
        ApplyConfigDefaultsXceed(h, ArchiveFileName);
        if (SplitSize != 0) {
            vendorzip::XzSetSplitSize(h, SplitSize);
            // A split size wins over spanning, including spanning that the measurement has just
            // switched on.
            SpanDisks = false;
        }
        const rtl::TStringList none;
        const int32_t code = XceedZipOrRemove(h, Files, none, Recurse, StoredDirNames != TStoredDirNames::sdNone,
                                              SpanDisks, Switch != TSwitch::swAdd, 1, Password);
        // The handle is shared by all vendor operations, so it gets its defaults back after a
        // result of either kind and, in the handler below, after an exception.
        ApplyConfigDefaultsXceed(h, ArchiveFileName);
        if (code != 0) {
            NoteRunFailure();
            const std::string text = XceedResultText(code, LanguageText(79));
            if (!text.empty()) ShowMessageBox(text, TMessageBoxKind::mbkError, kOkButton);
        }
    } catch (...) {
        ApplyConfigDefaultsXceed(h, ArchiveFileName);
        throw;
    }
}

// Returns the number of files added. A refusal, because something else runs or because splitting
// is unavailable, also gives 0, so 0 alone does not tell a caller why nothing was added. Unlike
// AddToArchive it always uses Zip1 and does not look at the archive's type.
int32_t TFormPrincipal::AddToZipArchive(const rtl::TStringList* FileSpecs, const rtl::TStringList* ExcludeSpecs,
                                        bool Recurse, const std::string& AttrFlags, int32_t OverwriteMode,
                                        int64_t SplitSize, const std::string& Password, int Level, TSwitch Switch,
                                        TStoredDirNames StoredDirNames) {
    if (OperationRunning()) return 0;
    TOperationScope busy(OperationActive);
    if (SplitSize != 0 && !SplitterConnected) {
        NoteRunFailure();
        ShowMessageBox(LanguageText(kTxtSplitUnavailable), TMessageBoxKind::mbkError, kOkButton);
        return 0;
    }
    MeasureFreeSpace();
    this->OverwriteMode = OverwriteMode;
    TZip* writer = Zip1;
    CurrentCompressor = writer;
    int32_t result = 0;
    try {
        writer->SetArchiveFile(ArchiveFileName);
        writer->Switch = Switch;
        ApplyAttributeFlags(writer, AttrFlags);
        writer->RecurseDirs = Recurse;
        // The level is set for every run: a stored add must not leave the
        // next adds storing.
        if (Level <= 0) {
            // Level 0 or below stores, 1 selects dtDeflateF, 2 dtDeflateN, and 3 or more
            // dtDeflateX.
            writer->SetCompressMethod(TCompressMethod::cmStore);
        } else {
            writer->SetCompressMethod(TCompressMethod::cmDeflate);
            writer->DeflateType = Level == 1 ? TDeflateType::dtDeflateF
                                  : Level == 2 ? TDeflateType::dtDeflateN
                                               : TDeflateType::dtDeflateX;
        }
        if (SplitSize != 0) writer->SetPartSize(SplitSize);
        writer->StoredDirNames = StoredDirNames;
        writer->FileSpec.Clear();
        writer->ExcludeSpec.Clear();
        // Either list may be null and then counts as empty; both were cleared above, so no names
        // of an earlier run remain.
        if (FileSpecs) writer->FileSpec.Assign(*FileSpecs);
        if (ExcludeSpecs) writer->ExcludeSpec.Assign(*ExcludeSpecs);
        writer->OnReplaceFile = [this](rtl::TObject* s, rtl::String& name, const rtl::String& newName,
                                       rtl::TDateTime date, rtl::TDateTime newDate, rtl::Int64 size,
                                       rtl::Int64 newSize, rtl::Integer attr, rtl::Integer newAttr, bool& replace) {
            Zip1ReplaceFile(s, name, newName, date, newDate, size, newSize, attr, newAttr, replace);
        };
        writer->OnRenameFile = [this](rtl::TObject* s, const rtl::String& name, rtl::String& newName) {
            Zip1RenameFile(s, name, newName);
        };
        writer->SetTempDir(WriterTempDir());
        writer->Password = Password;
        if (!Password.empty() && writer->EncryptionMethod() == TEncryptionMethod::emNone)
            writer->SetEncryptionMethod(TEncryptionMethod::emZip_V2);
        CompressorSplitSize = SplitSize;
        LastAddSplit = false;
        result = writer->Compress();
        // A split set took the archive's place: the writer counts its own
        // hand-over as refused, the files were added all the same.
        if (result == 0 && LastAddSplit) result = writer->FilesAdded;
    } catch (...) {
        ClearWriterSecrets(writer);
        // AddToArchive uses the same Zip1 and never sets a part size, so one left here would
        // affect its next archive.
        writer->SetPartSize(0);
        CompressorSplitSize = 0;
        CurrentCompressor = nullptr;
        throw;
    }
    ClearWriterSecrets(writer);
    writer->SetPartSize(0);
    CompressorSplitSize = 0;
    CurrentCompressor = nullptr;
    return result;
}

// Sets the file lists, options and password afresh on each call, so nothing depends on what the
// handle held before. It returns the library's code, with 0 for success, and shows no message;
// that is left to the callers.
int32_t TFormPrincipal::XceedZipOrRemove(int32_t Handle, const rtl::TStringList& Files,
                                         const rtl::TStringList& Excluded, bool Recurse, bool PreservePaths,
                                         bool SpanDisks, bool Remove, int Level, const std::string& Password) {
    MeasureFreeSpace();
    vendorzip::XzSetZipFilenameA(Handle, ArchiveFileName);
    SetXceedFileList(Handle, &Files, true);
    SetXceedFileList(Handle, &Excluded, false);
    vendorzip::XzSetProcessSubfolders(Handle, XceedBool(Recurse));
    vendorzip::XzSetPreservePaths(Handle, XceedBool(PreservePaths));
    vendorzip::XzSetSpanMultipleDisks(Handle, XceedBool(SpanDisks));
    vendorzip::XzSetZipOpenedFiles(Handle, XceedBool(true));
    // Maps the window's levels to the library's: 0 or below gives 0, 1 gives 1, 2 gives 6, and 3
    // or more gives 9.
    vendorzip::XzSetCompressionLevel(Handle, Level <= 0 ? 0 : Level == 1 ? 1 : Level == 2 ? 6 : 9);
    vendorzip::XzSetEncryptionPasswordA(Handle, Password);
    return Remove ? vendorzip::XzRemoveFiles(Handle) : vendorzip::XzZip(Handle);
}

// ---- Deleting -------------------------------------------------------------------------------------

void TFormPrincipal::DeleteFromArchive(const rtl::TStringList& Names) {
    if (OperationRunning()) return;
    TOperationScope busy(OperationActive);
    // The selection in the window is tested here, not `Names`. As on every return below the busy
    // test, Quarvo1Deactivate runs before leaving.
    if (CollectSelectedRecords().empty()) {
        ShowMessageBox(LanguageText(41), TMessageBoxKind::mbkInformation, kOkButton);
        CurrentCompressor = nullptr;
        Quarvo1Deactivate(Quarvo1);
        return;
    }
    const bool engine = SelectCompressor();
    // Without a writer only a zip self-extractor goes on; for other types SelectCompressor has
    // already shown its message.
    if (!engine && CurrentArchiveType() != TArcType::atZipExe) {
        Quarvo1Deactivate(Quarvo1);
        return;
    }
    // Asked only once a way to delete is known, so nobody confirms a deletion that cannot start.
    // On "no" the selected writer must be dropped again.
    if (ShowMessageBox(LanguageText(40), TMessageBoxKind::mbkQuestion, kYesNoButtons) != mrYes) {
        CurrentCompressor = nullptr;
        Quarvo1Deactivate(Quarvo1);
        return;
    }
    const rtl::TStringList names = Names;
    TCustomCClass* writer = CurrentCompressor;
    rtl::TNotifyEvent ownDeactivate;
    bool detached = false;
    // May run twice, once after Compress and again if something later throws. `detached` keeps the
    // second run, or one before the handler was saved, from overwriting the writer's handler with
    // an empty one.
    auto cleanUp = [&] {
        if (writer) {
            ClearWriterSecrets(writer);
            // The writer gets its own deactivation handler back.
            if (detached) writer->OnDeactivate = ownDeactivate;
            detached = false;
        }
    };
    try {
        if (writer) {
            writer->FileSpec.Assign(names);
            writer->ExcludeSpec.Clear();
            writer->Switch = TSwitch::swDelete;
            if (writer->FileSpec.Count() > 0) {
                ownDeactivate = writer->OnDeactivate;
                writer->OnDeactivate = nullptr;
                detached = true;
                writer->SetTempDir(TempFolderPath());
                // Lowered just before the run, so that the test after it sees only errors logged
                // by this deletion.
                ErrorsLogged = false;
                writer->Compress();
                // Runs before the outcome is reported, so the writer has its handler back and its
                // secrets are gone by the time Zip1Deactivate or the sound follows.
                cleanUp();
                // The writer's deactivation was detached for the run, and
                // with it the offer of the log: a deletion the writer
                // refused or failed is told as such, never sounded as done.
                if (ErrorsLogged)
                    Zip1Deactivate(writer);
                else
                    PlaySoundResource("LIXO");
            }
            // The writer is shared with the add operations and must not stay in delete mode; the
            // exception path resets it too.
            writer->Switch = TSwitch::swAdd;
        } else {
            ShowProgressWindow(true, true);
            if (FrmProgress)
                FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(54) + ArchiveFileName));
            ApplyConfigDefaultsXceed(XceedHandle, ArchiveFileName);
            const rtl::TStringList none;
            const int32_t code = XceedZipOrRemove(XceedHandle, names, none, false, true, false, true, 1, "");
            ApplyConfigDefaultsXceed(XceedHandle, "");
            if (FrmProgress) FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(62)));
            // A removal that failed is said so, never passed over as done.
            const std::string text = XceedResultText(code, "");
            if (!text.empty()) ShowMessageBox(text, TMessageBoxKind::mbkError, kOkButton);
        }
    } catch (...) {
        cleanUp();
        if (writer) writer->Switch = TSwitch::swAdd;
        CurrentCompressor = nullptr;
        Quarvo1Deactivate(Quarvo1);
        throw;
    }
    CurrentCompressor = nullptr;
    // The archive's contents may have changed, so the listing is read again. This also happens
    // when the vendor library returned an error code, but not after an exception.
    ReopenListerFile();
    OpenArchive();
    Quarvo1Deactivate(Quarvo1);
}

// ---- The extract dialog ----------------------------------------------------------------------------

bool TFormPrincipal::AskExtractOptions(std::string& Folder, std::string& Mask, bool& SelectedOnly,
                                       bool& OpenExplorer, bool& UseStoredDirs) {
    // Set at once, so a cancelled dialog reports false. The other arguments keep their values on
    // cancel, except Folder, which is emptied below if it cannot be accessed.
    OpenExplorer = false;
    if (rtl::Trim(ArchiveFileName).empty()) return false;
    TfrmExtract form(this);
    if (!FolderAccessible(Folder)) Folder.clear();
    form.StartFolder = Folder;
    form.UsaPastaChk->setChecked(UseStoredDirs);
    form.ConfirmarSobrescreverChk->setChecked(true);
    form.SelecionadosRb->setChecked(SelectedOnly);
    // "Selected" can be chosen only if the caller came with a selection; otherwise the button is
    // greyed and "all" is checked further down.
    form.SelecionadosRb->setEnabled(SelectedOnly);
    form.AbrirExplorerChk->setChecked(OpenExplorerAfterExtract);

    rtl::TStringList selected;
    GetSelectedEntryNames(selected);
    // Only a count of exactly 1 takes the first text; 0 takes the same one as larger numbers.
    auto files = [](int n) { return std::to_string(n) + " " + LanguageText(n == 1 ? 735 : 193); };
    form.SelecionadosRb->setText(form.SelecionadosRb->text() +
                                 QString::fromStdString("  (" + files(selected.Count()) + ")"));
    // Without a listing the count is 0, and the label is then left without a number.
    const int rows = ListingTable ? ListingTable->RecordCount() : 0;
    if (rows > 0) form.TodosRb->setText(form.TodosRb->text() + QString::fromStdString("  (" + files(rows) + ")"));
    if (!SelectedOnly) form.TodosRb->setChecked(true);

    if (RunModal(form) != mrOk) return false;
    Folder = form.DestinoCb->currentText().trimmed().toStdString();
    UseStoredDirs = form.UsaPastaChk->isChecked();
    // The choice goes into the member, not into an argument. It has to be read before
    // ExtractArchive runs, which sets the member back to 7.
    OverwriteMode = form.SobrescreverChk->isChecked() ? 5 : 7;
    // With "selected" chosen neither branch applies, and Mask keeps what the caller passed in.
    if (form.MascaraRb->isChecked()) Mask = form.MascaraEdit->text().toStdString();
    else if (form.TodosRb->isChecked()) Mask = ListingMask;
    SelectedOnly = form.SelecionadosRb->isChecked();
    OpenExplorer = form.AbrirExplorerChk->isChecked();
    return true;
}

// ---- E-mail ----------------------------------------------------------------------------------------

void TFormPrincipal::SendArchiveByEmail(const std::string& Path) {
    // Override cursors form a stack, so this call needs exactly one restore. The handler below
    // swallows every exception to make sure it is reached, and the error box comes only after it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool started = false;
    try {
        const std::string program = rtl::Trim(EmailProgram);
        std::vector<std::string> argv;
        std::string directory;
        if (program.empty()) {
            // The desktop's mail client, through the freedesktop helper.
            argv = {"xdg-email", "--attach", Path};
        } else {
            // The path is an argument of its own, so spaces in it need no quoting.
            argv = {program, Path};
            // "/opt/m/mail" is started in "/opt/m"; a bare "mail" has no parent and leaves the
            // directory empty, as does a folder that does not exist.
            directory = fs::path(program).parent_path().string();
            std::error_code ec;
            if (!directory.empty() && !fs::is_directory(directory, ec)) directory.clear();
        }
        pid_t pid = 0;
        if (platform::SpawnProcess(argv, directory, pid) == 0 && pid > 0) {
            // The child must be waited for by someone, or it would remain as a zombie after it
            // ends. `started` says only that the program was launched, not that a message was
            // sent.
            platform::ReapInBackground(pid);
            started = true;
        }
    } catch (...) {
        started = false;
    }
    QApplication::restoreOverrideCursor();
    if (!started) {
        ShowMessageBox(LanguageText(626), TMessageBoxKind::mbkError, kOkButton);
        ExecuteFormConfig(true);
    }
}

}  // namespace vornix
