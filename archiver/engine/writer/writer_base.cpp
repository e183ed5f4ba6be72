// Construction, settings, the protocol's base behaviour, listing and the
// public entry point Compress.
#include "archiver/engine/writer/writer_base.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/scan/name_selection.h"
#include "platform/file_attributes.h"
#include "platform/os_error.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// True for whatever stat finds that is not a directory, links followed; an empty name gives false
// without a call.
bool RegularFileExists(const String& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool HasExtension(const String& name) { return !rtl::ExtractFileExt(name).empty(); }

}  // namespace

// ---- TCustomCClass -------------------------------------------------------------------------

TCustomCClass::TCustomCClass(rtl::TComponent* owner) : TZipCommon(owner) {
    RecurseDirs = true;
    for (const char* ext : StoredExtensions) storeFilesOfType_.Add(ext);
}

TCustomCClass::~TCustomCClass() = default;

// Sets the extension in use and also the one SetDefaultExt falls back to when it is given an empty
// value.
void TCustomCClass::SetClassDefaultExt(const String& ext) {
    classDefaultExt_ = ext;
    defaultExt_ = ext;
}

// Splits a gzipped tar's name into the tar to build and the final name. With cmTarGzip, "b.tar.gz"
// gives archiveFile_ "b.tar" and tarGzipName_ "b.tar.gz"; "b.tgz" gives "b.tar" and "b.tgz". The
// method is read here, so it has to be set before the name.
void TCustomCClass::SetArchiveFile(const String& value) {
    String name = value;
    String gzipped;
    if (compressMethod_ == TCompressMethod::cmTarGzip) {
        // The tar is built in the temporary folder and gzipped onto the
        // ".gz" (or ".tgz") name at the end of the run; nothing of the same
        // name is touched before that.
        auto endsWith = [&name](const char* ending) {
            const size_t n = std::strlen(ending);
            // Strictly longer, so a name that is nothing but ".gz" is not cut down to an empty
            // one.
            return name.size() > n && rtl::SameText(name.substr(name.size() - n), ending);
        };
        if (endsWith(".gz")) {
            gzipped = name;
            name.resize(name.size() - 3);
        } else if (endsWith(".tgz")) {
            gzipped = name;
            name = name.substr(0, name.size() - 4) + ".tar";
        }
        arcType_ = TArcType::atTarGZip;
    } else if (arcType_ == TArcType::atTarGZip) {
        // A plain tar after a gzipped one: nothing of that run's type stays.
        arcType_ = TArcType::atTar;
    }
    // The extension comes before the ".gz" below: with default ".tar", "b" becomes "b.tar" and
    // then "b.tar.gz".
    if (!name.empty() && !HasExtension(name)) name += defaultExt_;
    tarGzipName_ = gzipped.empty() && !name.empty() ? name + ".gz" : gzipped;
    archiveFile_ = name;
    IsNewArchive = !RegularFileExists(name);
    // Negative means no start offset is known; the header walks then begin at 0.
    ArchiveStart = -1;
    if (CancelTarget) *CancelTarget = false;
}

String TCustomCClass::ArchiveName(const String& storedName) const {
    return AnsiToArchiveName(storedName, TranslateOemChar, OemCodePage());
}

// Puts the deflate level into bits 1 and 2 of the zip flags. The bits are only set, never cleared,
// so the caller must pass them as 0: flags 8 with dtDeflateF gives 12, with dtDeflateN it stays 8.
Word TCustomCClass::DeflateTypeFlags(Word flags) const {
    switch (EntryDeflateType) {
        case TDeflateType::dtDeflateS: return Word(flags | 6);
        case TDeflateType::dtDeflateF: return Word(flags | 4);
        case TDeflateType::dtDeflateX: return Word(flags | 2);
        case TDeflateType::dtDeflateN: break;
    }
    return flags;
}

bool TCustomCClass::CheckArchiveWriteable() {
    if (GetCancel() || OverwriteMode == TOverwriteMode::omSkip) return false;
    const String archive = GetArchiveFile();
    if (IsWriteableFile(archive)) return true;
    if (!OnNonWriteableArchive) {
        ReportRequiredEvent("OnNonWriteableArchive");
        return false;
    }
    // Starts as false, so a handler that does nothing refuses the write.
    bool writeToFile = false;
    OnNonWriteableArchive(this, archive, writeToFile);
    if (!writeToFile) return false;
    // Normal attributes: read-only and system off (hidden follows the name).
    return SetFileAttr(archive, 0);
}

// Walks the headers of the archive on disk and calls OnRead once for each. It opens its own stream
// and uses a local list, so nothing of an update run is touched. Cancel is looked at before each
// entry, which lets a handler stop the listing.
void TCustomCClass::ListArchive() {
    if (!OnRead) {
        ReportRequiredEvent("OnRead");
        return;
    }
    const String archive = GetArchiveFile();
    TFileStream32 stream(archive, file_mode::kOpenRead | file_mode::kShareDenyNone);
    if (stream.Handle() < 0) {
        ReportArchiveError(archive, "", VolumeName, errors::kOpenError);
        return;
    }
    TCompressHeaderObj list;
    list.Init();
    String name;
    Integer kind = 0;
    bool more = ReadFirstHeader(name, stream, list, kind);
    while (more && !GetCancel()) {
        EntryListed(name);
        ++FileCount;
        OnRead(this, Integer(stream.Position()), FileCount);
        more = ReadNextHeader(name, stream, kind);
    }
}

// ---- Protocol: base behaviour ----------------------------------------------------------------

void TCustomCClass::EntryListed(const String&) {}
// The base hooks do nothing or report an unsupported type, so a format overrides just the steps it
// has.
void TCustomCClass::RenameEntry(TStream32&, TStream32&, TCompressHeaderObj&, Integer) {}
void TCustomCClass::StoreEntryHeader(Integer, Integer, TCompressHeaderObj&) {}
void TCustomCClass::InitEntryHeader(const TCompressEntryInfo&) {}
void TCustomCClass::CompleteEntryHeader(Int64, Int64) {}
void TCustomCClass::FileInfoToHeader(std::vector<uint8_t>&, const TCompressEntryInfo&) {}
void TCustomCClass::WriteEmptyArchive(TStream32&) {}
void TCustomCClass::EndEntry() {}

bool TCustomCClass::ReadFirstHeader(String& name, TStream32& oldStream, TCompressHeaderObj&, Integer& kind) {
    // Set before ReadHeader, which takes no offset argument; ReadNextHeader relies on the same
    // field to carry the walk on.
    NextHeaderOffset = ArchiveStart < 0 ? 0 : ArchiveStart;
    return ReadHeader(name, oldStream, kind);
}

Integer TCustomCClass::GetLocalHeadSize() { return 0; }

bool TCustomCClass::ReadNextHeader(String& name, TStream32& oldStream, Integer& kind) {
    // Zero ends the walk. An override of ReadHeader therefore has to leave the offset of the
    // following header here, or 0 after the last one; an archive whose first header is at 0 is
    // still read, because ReadFirstHeader does not make this test.
    if (NextHeaderOffset == 0) return false;
    return ReadHeader(name, oldStream, kind);
}

void TCustomCClass::WriteExtraField(TStream32&, TCompressFileInfo&, Integer) {}
void TCustomCClass::ReadArchiveEntries(TStream32&, TCompressHeaderObj&) {}

void TCustomCClass::EndCommentEdit() {
    ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kUnsupportedType);
}

bool TCustomCClass::CommentsModified() { return false; }
void TCustomCClass::ReportEntries(TCompressHeaderObj&) {}

void TCustomCClass::GetEntryComment(Integer, String& name, String& comment) {
    name.clear();
    comment.clear();
}

void TCustomCClass::SetEntryComment(Integer, const String&) {
    ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kUnsupportedType);
}

Integer TCustomCClass::BeginCommentEdit() {
    ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kUnsupportedType);
    return 0;
}

// Having no trailer to write counts as success.
bool TCustomCClass::WriteArchiveTrailer(TStream32&, TCompressHeaderObj&) { return true; }

void TCustomCClass::HeaderToFileInfo(const std::vector<uint8_t>&, const TCompressFileInfo&, TCompressEntryInfo&) {}

Int64 TCustomCClass::GetEntryLength(const std::vector<uint8_t>&, const TCompressFileInfo&) { return 0; }

// With no override the archive reads as having no entries, since both header walks stop at the
// first false.
bool TCustomCClass::ReadHeader(String&, TStream32&, Integer&) { return false; }

// ---- Compress ----------------------------------------------------------------------------

void TCustomCClass::ResetRunState() {
    FileCount = 0;
    FilesAdded = 0;
    FilesDeleted = 0;
    MaxFileDate = 0;
    PackedTotal = 0;
    BytesTotal = 0;
    BytesLeft = 0;
    UnpackedSize = 0;
    SelectedFileCount = 0;
    SomethingToDo = false;
    ArchiveReplaced = false;
    VolumeName = GetArchiveFile();
    // A cancel left from an earlier run is forgotten here, so only one made after this point stops
    // the new run.
    if (CancelTarget) *CancelTarget = false;
    HeadSize = GetHeadSize();
    Building = TCompressFileInfo{};
    runFailed_ = false;
    committed_ = false;
    outputFinished_ = false;
    moveRefused_ = false;
    refreshed_.clear();
    sourcesToDelete_.clear();
    ownFiles_.clear();
    // A stored run stores every file of this run only.
    runStore_ = DeflateType == TDeflateType::dtDeflateS || compressMethod_ == TCompressMethod::cmStore;
}

// Runs one update: settles the folders and the archive path, checks the target, lets UpdateArchive
// do the work, then deletes moved sources. Returns FilesDeleted for swDelete and FilesAdded
// otherwise. A refusal, a cancel and a failure all give 0, as does a run with nothing to count, so
// the reason has to come from the events.
Integer TCustomCClass::Compress() {
    const bool explorer = StoredDirNames == TStoredDirNames::sdExplorer_Auto ||
                          StoredDirNames == TStoredDirNames::sdExplorer_UserDefineDefaultDir;
    // Has to come before SpecDir is set, which without the scanner is taken from RootDir.
    if (!UseScanner) {
        const String spec = SpecFolderOf(FileSpec);
        if (!spec.empty()) RootDir = spec;
    }
    if (explorer) SpecDir = UseScanner ? SpecFolderOf(FileSpec) : RootDir;

    ResetRunState();
    String path = GetArchiveFile();
    // A bare name ("a.zip") is in the current folder, as every command-line
    // archiver takes it; made whole here, so the folder checks, the temporary
    // file beside the archive and the events all see one path.
    if (!path.empty() && rtl::ExtractFileDir(path).empty()) {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        // If the current folder cannot be read the path stays bare, and the folder check below
        // refuses it with kInvalidDir.
        if (!ec) path = AddTrailingBackslash(cwd.string()) + path;
    }
    if (!CheckLimitedUser(path)) return 0;
    if (path != archiveFile_) {
        archiveFile_ = path;
        VolumeName = path;
    }
    // A gzipped tar counts as new even when a ".tar" of that name exists, because the tar is built
    // afresh and that file is not its old content.
    IsNewArchive = !RegularFileExists(path) || ArcType() == TArcType::atTarGZip;
    auto report = [this](const String& fileName, const String& ext, const String& volume, Integer code) {
        ReportArchiveError(fileName, ext, volume, code);
    };
    // The folder is checked before the drive, which would only call it
    // inaccessible.
    const String folder = rtl::ExtractFileDir(path);
    if (folder.empty() || !DirExists(folder)) {
        ReportArchiveError(path, "", VolumeName, errors::kInvalidDir);
        return 0;
    }
    if (!DiskManager->PrepareDrive(path, OnDiskInDrvErr, OnDiskWriteProtectErr, report, report, true)) return 0;
    // Both were equal before PrepareDrive, so a difference here is a path changed during that step
    // and the run goes on with it.
    if (path != archiveFile_) archiveFile_ = path;

    // DefaultDir depends on the job: a delete works without one, the automatic mode derives it
    // from the specs, and the user-defined mode refuses to start until one is set.
    if (!FileSpec.Empty()) {
        if (Switch == TSwitch::swDelete) {
            DefaultDir.clear();
        } else if (StoredDirNames == TStoredDirNames::sdExplorer_Auto) {
            DefaultDir = CommonFolderOf(FileSpec);
        } else if (StoredDirNames == TStoredDirNames::sdExplorer_UserDefineDefaultDir && DefaultDir.empty()) {
            ReportArchiveError(GetArchiveFile(), "DefaultDir", VolumeName, errors::kDefaultDirNotSet);
            return 0;
        }
    }

    if (GetArchiveFile().empty() || GetCancel()) return 0;

    TCompressHeaderObj list;
    list.Init();
    try {
        // The inner try sees that an error is reported once, the outer one cleans up. Each inner
        // handler rethrows, so every failure passes through the same cleanup and none leaves
        // Compress as an exception.
        try {
            UpdateArchive(list);
        } catch (const E_RAISE&) {
            throw;  // reported where it was raised
        } catch (const rtl::EReadError&) {
            ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kReadError);
            throw;
        } catch (...) {
            // A write of the temporary output that failed on its way (a full
            // disk, an I/O error): an error of the run like any other.
            const uint32_t code = platform::GetLastOsError();
            // The system error is fetched before this call, which could itself change it. Only a
            // full disk is told apart; the rest becomes a write error.
            ReportArchiveError(GetArchiveFile(), "", VolumeName,
                               code == platform::kErrorDiskFull ? errors::kDiskFull : errors::kWriteError);
            throw;
        }
    } catch (...) {
        // The old archive stays as it was.
        runFailed_ = true;
        DiscardOutput();
        oldStream_.reset();
        // Sources of a failed run must stay on disk, so the list of them goes together with the
        // output.
        sourcesToDelete_.clear();
        committed_ = false;
        ArchiveReplaced = false;
        // The run has already failed and is answered with 0, so an exception from the handler is
        // swallowed here.
        try {
            if (OnDeactivate) OnDeactivate(this);
        } catch (...) {
        }
        return 0;
    }
    // Must follow the commit and precede list.Done(), as the check of stored names still needs the
    // list.
    if (committed_ && Switch == TSwitch::swMove) DeleteMovedSources(list);
    sourcesToDelete_.clear();
    refreshed_.clear();
    list.Done();
    // The cancel flag is read again, so a cancel during the deletion of moved sources also gives
    // 0, though the archive is committed by then.
    if (GetCancel() || runFailed_ || !outputFinished_) return 0;
    return Switch == TSwitch::swDelete ? FilesDeleted : FilesAdded;
}

// Looks past the index, which may have been filled under a different indexName: the position must
// also not be dropped and must still carry exactly this name.
bool TCustomCClass::StoredNameInArchive(const String& storedName, TCompressHeaderObj& list) const {
    const Integer pos = list.IndexOf(storedName);
    if (pos < 0) return false;
    const TCompressFileInfo* item = list.GetItem(pos);
    return item && item->Action != compress_action::kDrop && list.Names(pos) == storedName;
}

void TCustomCClass::DeleteMovedSources(TCompressHeaderObj& list) {
    // Only sources whose content is in the committed archive are here.
    BytesTotal = 0;
    BytesLeft = 0;
    FilePercent = 0;
    ArchivePercent = 0;
    const Integer total = Integer(sourcesToDelete_.size());
    Integer done = 0;
    for (const SourceToDelete& s : sourcesToDelete_) {
        if (GetCancel()) break;
        if (VerifyBeforeDelete && !StoredNameInArchive(s.storedName, list)) continue;
        // Counts attempts, not successes, and leaves out sources skipped by the check. Of three
        // sources where the second cannot be deleted, the handler sees 1 of 3 and then 3 of 3.
        ++done;
        if (DeleteFileOrRecycle(s.fullName, DeleteOptions) && OnDeleteFile) OnDeleteFile(this, s.fullName, total, done);
    }
}

// ---- TCompBase -------------------------------------------------------------------------------

TCompBase::TCompBase(rtl::TComponent* owner) : TCustomCClass(owner) {}

// A method outside AllowedMethods is ignored and the old one stays. An archive name already set is
// not worked out again for the new method.
void TCompBase::SetCompressMethod(TCompressMethod value) {
    if (AllowedMethods.Contains(value)) compressMethod_ = value;
}

void TCompBase::SetStoreFilesOfType(const rtl::TStrings& value) { storeFilesOfType_.Assign(value); }

// Normalises the extension and carries the change into an archive name that still has the old
// default. Going from ".zip" to "jar", "a.ZIP" becomes "a.jar" while "a.exe" is left alone.
void TCompBase::SetDefaultExt(const String& value) {
    const String old = defaultExt_;
    if (value.empty() || value == ".") {
        defaultExt_ = classDefaultExt_;
    } else {
        String ext = value.find('.') == String::npos ? "." + value : value;
        // The dot and three characters at most: "html" becomes ".html" and then ".htm".
        if (ext.size() > 4) ext.resize(4);
        defaultExt_ = rtl::LowerCase(ext);
    }
    if (archiveFile_.empty()) return;
    const String ext = rtl::ExtractFileExt(archiveFile_);
    if (ext.empty())
        archiveFile_ += defaultExt_;
    else if (!old.empty() && rtl::SameText(ext, old))
        archiveFile_ = archiveFile_.substr(0, archiveFile_.size() - ext.size()) + defaultExt_;
}

void TCompBase::ApplyDefaultExt() {
    if (!archiveFile_.empty() && !HasExtension(archiveFile_)) archiveFile_ += defaultExt_;
}

// Fills the list with the old archive's entries by following its headers from the first to the
// last. Each is kept unless this is a delete run and the specs select its name; FilesDeleted is
// counted here, when the entry is marked, not when it is left out of the new archive.
void TCompBase::ReadSequentialEntries(TStream32& oldStream, TCompressHeaderObj& list) {
    OldWalkDamaged = false;
    String name;
    Integer kind = 0;
    Int64 at = ArchiveStart < 0 ? 0 : ArchiveStart;
    bool more = ReadFirstHeader(name, oldStream, list, kind);
    while (more) {
        TCompressFileInfo rec;
        rec.Action = compress_action::kKeep;
        // Once the archive has been replaced only the names are listed; offset and header stay
        // empty.
        if (ArchiveReplaced) {
            list.AddItem(rec, name, 0, nullptr, 0);
        } else {
            rec.Offset = at;
            if (Switch == TSwitch::swDelete && IsNameSelected(*this, name, FileSpec, ExcludeSpec)) {
                rec.Action = compress_action::kDrop;
                ++FilesDeleted;
            }
            // AddItem copies the header bytes, so the record does not depend on what GetHeadPtr()
            // gives after the next read.
            list.AddItem(rec, name, 0, GetHeadPtr(), Integer(GetHeadSize()));
        }
        // Taken before the next read moves NextHeaderOffset on. With headers at 0 and 120, the
        // first record gets Offset 0 and the second 120.
        at = NextHeaderOffset;
        more = ReadNextHeader(name, oldStream, kind);
    }
    // A damaged walk may have missed entries, and rewriting from such a list would lose them.
    // Raising here makes Compress fail and keep the old archive.
    if (OldWalkDamaged) RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kFileListUnreadable);
}

}  // namespace vornix
