// Volume names, output paths and temporary files of TZipCommon: naming and
// opening the volumes of multi-volume sets, turning stored names into output
// paths, the folder of temporary files, the writable-folder check, and
// replacing an archive by its finished temporary file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/component/pack_messages.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/files/safe_paths.h"
#include "archiver/engine/streams/temp_streams.h"
#include "archiver/engine/detect/volume_names.h"
#include "archiver/engine/component/zip_common.h"
#include "platform/hooks.h"
#include "platform/os_error.h"
#include "platform/replace_file.h"
#include "platform/temp_files.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Works out which files an operation reads and writes, and opens them. Volume names are computed,
// offered to the OnNextVolume handler until a regular file exists or the user cancels, and then
// opened in place of the previous stream. For extraction, SetEntryName must run before
// CreateEntryOutput, which creates the file from the relative name stored there. Temporary files
// fall back to the default folder, and a finished one replaces the archive through
// MoveTempToArchive. Most failures are reported and returned as false or null; a failed
// replacement throws.
constexpr Integer kTextDirCreate = 6899;        // "Directory does not exist... Create?"
constexpr Integer kTextOpenError = 5235;        // "Error opening file"
constexpr Integer kMaxVolume = 999;
// A handler that keeps offering folders that cannot be written is not asked
// for ever.
constexpr int kLimitedUserRounds = 5;

// The system temporary folder, made when missing. Temporary outputs are
// nameless there (or named by our pattern where the file system cannot do
// that), so they need no private folder of their own, which a killed
// process would leave behind.
String DefaultTempDir() {
    const String parent = platform::DefaultTempFolder();
    if (!DirExists(parent)) ForceDirPath(parent);
    if (!DirExists(parent)) return GetSystemTempDir();
    return AddTrailingBackslash(parent);
}

// Follows symbolic links, so a link to a regular file counts; folders and devices do not.
bool RegularFileExists(const String& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

String CurrentDir() {
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
    return String(buf.data());
}

// A bare name such as "a.zip" gives ".", so callers never have to handle an empty folder.
String FolderOf(const String& path) {
    const String dir = rtl::ExtractFileDir(path);
    return dir.empty() ? String(".") : dir;
}

// Writable: a temporary file can be made in the folder (and is removed
// again); a missing folder counts as writable when its nearest existing
// parent is, since it could be made there.
bool FolderWritable(const String& folder) {
    String probe = folder.empty() ? String(".") : folder;
    while (!DirExists(probe)) {
        struct stat st {};
        // lstat also finds a dangling link, which would block creating the folder just as a file
        // would.
        if (::lstat(probe.c_str(), &st) == 0) return false;  // a file where a folder should be
        const String parent = rtl::ExtractFileDir(RemoveTrailingBackslash(probe));
        // The root is its own parent; without this test the loop would not end when even that
        // cannot be opened as a folder.
        if (parent == probe) return false;
        // A relative name without a folder part ("out") lives in the
        // current folder.
        probe = parent.empty() ? String(".") : parent;
    }
    String name;
    const int fd = platform::CreateTempOutput(probe, name);
    if (fd < 0) return false;
    ::close(fd);
    // The name is empty when the file was created nameless; such a file disappears on close.
    if (!name.empty()) ::unlink(name.c_str());
    return true;
}

// A relative HOME is ignored in favour of the user database, since it would depend on the current
// folder. Empty means no home is known.
String UserHomeDir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    if (getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

}  // namespace

// ---- Settings --------------------------------------------------------------------------

void TZipCommon::SetCompressionMethod(TCompressionMethod value) {
    if (value == TCompressionMethod::cmInMemory) {
        // An archive built in memory has no file to move onto the old one;
        // every writer works through a temporary file.
        ReportArchiveError(GetArchiveFile(), "cmInMemory", "0", errors::kUnsupportedType);
        compressionMethod_ = TCompressionMethod::cmTempFile;
        return;
    }
    compressionMethod_ = value;
}

// An empty value means the archive's own folder. With no archive set either, it stays empty and
// SetEntryName fills it in later.
void TZipCommon::SetExtractDir(const String& value) {
    if (value.empty()) {
        const String archive = GetArchiveFile();
        extractDir_ = archive.empty() ? String() : AddTrailingBackslash(FolderOf(archive));
        return;
    }
    extractDir_ = AddTrailingBackslash(value);
}

String TZipCommon::TempDir() {
    // Checked on every call, so a temporary folder deleted in the meantime is replaced by the
    // default.
    if (TempDirName.empty() || !DirExists(TempDirName)) TempDirName = DefaultTempDir();
    return TempDirName;
}

void TZipCommon::SetTempDir(const String& value) {
    String dir = value.empty() ? String() : AddTrailingBackslash(value);
    if (!dir.empty() && !DirExists(dir)) {
        const bool create = platform::CurrentPrompter().YesNo(
            "Vornix", RemoveTrailingBackslash(dir) + "\n\n" + LoadPackMessage(kTextDirCreate));
        if (create) ForceDirPath(RemoveTrailingBackslash(dir));
        else dir.clear();
    }
    // Covers three cases at once: no folder given, the user declining to create it, and a creation
    // that failed.
    if (dir.empty() || !DirExists(dir)) dir = DefaultTempDir();
    TempDirName = dir;
}

// Returns an open descriptor, negative on failure. The name may come back empty for a nameless
// file, so callers that need a path use MakeTempFileName instead.
int TZipCommon::CreateTempOutput(const String& folder, String& name) {
    const String dir = !folder.empty() && DirExists(folder) ? folder : DefaultTempDir();
    return platform::CreateTempOutput(RemoveTrailingBackslash(dir), name);
}

// The file is closed but left on disk, which keeps the name reserved; the caller has to remove or
// move it. An empty result means it could not be created.
String TZipCommon::MakeTempFileName(const String& folder) {
    const String dir = !folder.empty() && DirExists(folder) ? folder : DefaultTempDir();
    String name;
    const int fd = platform::CreateTempFile(RemoveTrailingBackslash(dir), name);
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

// ---- Volume names ------------------------------------------------------------------------

String TZipCommon::GetVolumeName(const String& archiveName, Integer number) {
    return GetVolumeNameFor(ArcType(), VolumeLetter, archiveName, number);
}

String TZipCommon::ZipVolumeName(Integer number, const String& name) { return vornix::ZipVolumeName(number, name); }

String TZipCommon::NextVolumeName(const String& name, Integer& counter, bool lastIsArchive, Integer count) {
    return vornix::NextVolumeName(name, counter, lastIsArchive, count);
}

String TZipCommon::MakeNumberedFileName(const String& name, Integer number, Integer style, bool shortName) {
    return vornix::MakeNumberedFileName(name, number, style, shortName);
}

// On success volumeName is an existing regular file and VolumeCounter has moved on by one; on
// failure the counter is unchanged. Number 999 is still accepted, 1000 is refused.
bool TZipCommon::AskNextVolume(String& volumeName, Integer number) {
    if (number > kMaxVolume) {
        ReportArchiveError(volumeName, "", GetArchiveFile(), errors::kMaxVolumes);
        return false;
    }
    if (volumeName.empty()) {
        ReportArchiveError(volumeName, "", GetArchiveFile(), errors::kInvalidFileName);
        return false;
    }
    if (volumeName.find('/') == String::npos) volumeName = JoinPath(CurrentDir(), volumeName);
    for (;;) {
        if (OnNextVolume) {
            bool cancel = false;
            OnNextVolume(this, volumeName, number, RegularFileExists(volumeName), cancel);
            if (cancel) {
                SetCancel(true);
                return false;
            }
            // Tested again after each answer, so a handler that returns without supplying the file
            // is asked again until it cancels.
            if (RegularFileExists(volumeName)) break;
        } else {
            if (RegularFileExists(volumeName)) break;
            ReportRequiredEvent("OnNextVolume");
            return false;
        }
    }
    ++*VolumeCounter;
    return true;
}

// Until the user has supplied a volume the old stream stays open. After that it is closed first,
// so a failed open leaves stream null and ArchiveSize 0.
bool TZipCommon::OpenNextListVolume(std::unique_ptr<TStream32>& stream, String& name) {
    if (!OnNextVolume) return false;
    name = GetVolumeName(name, *VolumeCounter);
    if (!AskNextVolume(name, *VolumeCounter)) return false;
    stream.reset();
    auto file = std::make_unique<TFileStream32>(name, file_mode::kOpenRead | file_mode::kShareDenyNone);
    if (file->Handle() < 0) {
        ReportArchiveError(name, "", GetArchiveFile(), errors::kOpenError);
        ArchiveSize = 0;
        return false;
    }
    ArchiveSize = file->Size();
    stream = std::move(file);
    return true;
}

bool TZipCommon::OpenNextExtractVolume(std::unique_ptr<TStream32>& stream, Integer number, Integer count) {
    return OpenZipSetVolume(stream, number, count, false);
}

bool TZipCommon::OpenNextVolume(std::unique_ptr<TStream32>& stream, Integer& number, Integer count) {
    return OpenZipSetVolume(stream, number, count, true);
}

// Shared by extraction and update. Extraction opens the volume directly and sets VolumeNumber; an
// update opens it through a TTempFileStream and sets VolumeCounter and ArchiveSize.
bool TZipCommon::OpenZipSetVolume(std::unique_ptr<TStream32>& stream, Integer number, Integer count,
                                  bool forUpdate) {
    const String archive = GetArchiveFile();
    if (forUpdate) ArchiveSize = 0;
    // NextVolumeName takes the counter by reference and may change number, which is a local copy
    // here; that value is what gets stored once the volume is open.
    VolumeName = NextVolumeName(archive, number, true, count);
    if (!OnNextVolume) {
        // Reported before the flag goes up, so the missing handler is what
        // the user reads, not a bare "canceled".
        ReportRequiredEvent("OnNextVolume");
        if (CancelTarget) *CancelTarget = true;
        return false;
    }
    stream.reset();
    // When only local headers have been met and the computed name is the archive itself, a second
    // step is taken to get past it.
    if (ZipDirFlags == THeaderTypeState{THeaderType::htLocal} && VolumeName == archive)
        VolumeName = NextVolumeName(archive, number, true, count);
    // Bound to the shared flag when there is one, so the handler's answer takes effect beyond this
    // call.
    bool& cancel = CancelTarget ? *CancelTarget : CancelFlag;
    // An update counts its volumes from 1 for the handler, as it asks the
    // user for them.
    const Integer shown = forUpdate ? number + 1 : number;
    // The handler is asked at least once, even when the volume is already there.
    do {
        OnNextVolume(this, VolumeName, shown, RegularFileExists(VolumeName), cancel);
    } while (!cancel && !RegularFileExists(VolumeName));
    if (!cancel) {
        constexpr Integer kMode = file_mode::kOpenRead | file_mode::kShareDenyNone;
        std::unique_ptr<TStream32> file;
        bool opened = false;
        if (forUpdate) {
            auto temp = std::make_unique<TTempFileStream>(this, kMode, VolumeName, String());
            opened = temp->Handle() >= 0;
            file = std::move(temp);
        } else {
            auto plain = std::make_unique<TFileStream32>(VolumeName, kMode);
            opened = plain->Handle() >= 0;
            file = std::move(plain);
        }
        if (opened) {
            if (forUpdate) {
                *VolumeCounter = number;
                ArchiveSize = file->Size();
            } else {
                VolumeNumber = number;
            }
            stream = std::move(file);
            return true;
        }
    }
    // The previous stream is gone by now, so the archive is reopened to leave the caller with a
    // stream despite the false result.
    stream = std::make_unique<TFileStream32>(archive, file_mode::kOpenRead | file_mode::kShareDenyNone);
    ReportArchiveError(VolumeName, "", archive, cancel ? errors::kUserCanceled : errors::kOpenError);
    return false;
}

// ---- Output paths ------------------------------------------------------------------------

bool TZipCommon::SetEntryName(const String& name) {
    EntryFileName.clear();
    entryRelativeName_.clear();
    ResetEntryOutput();
    if (name.empty()) return true;
    if (extractDir_.empty()) {
        const String archive = GetArchiveFile();
        extractDir_ = AddTrailingBackslash(archive.empty() ? CurrentDir() : FolderOf(archive));
    }
    String relative;
    switch (SafeRelativeName(name, UseStoredDirs, relative)) {
        case TSafeNameResult::Refused:
            ReportArchiveError(name, "", GetArchiveFile(), errors::kInvalidFileName);
            return false;
        // Only the full path is set. The relative name stays empty, so this entry cannot be
        // created as a file.
        case TSafeNameResult::Empty:
            // "." or "./" as tar stores it: the output folder itself.
            EntryFileName = AddTrailingBackslash(extractDir_);
            return true;
        case TSafeNameResult::Ok:
            break;
    }
    // Kept apart from the full path because CreateEntryOutput creates the file relative to the
    // base folder; EntryFileName serves its reports.
    entryRelativeName_ = relative;
    EntryFileName = AddTrailingBackslash(extractDir_) + relative;
    return true;
}

std::unique_ptr<TStream32> TZipCommon::CreateEntryOutput(TSafeOutputFolder* folder) {
    // A trailing slash marks a folder entry, which has no file to create.
    if (entryRelativeName_.empty() || entryRelativeName_.back() == '/') {
        ReportArchiveError(EntryFileName, "", GetArchiveFile(), errors::kInvalidFileName);
        return nullptr;
    }
    const String base = RemoveTrailingBackslash(extractDir_);
    // The caller's folder object is used only if it was opened for the current output folder;
    // otherwise the path is resolved for this one file.
    const int fd = folder && folder->BaseDir() == base ? folder->CreateFile(entryRelativeName_)
                                                       : SafeCreateFile(base, entryRelativeName_);
    // Tested before the general failure so that a refused path is reported as a bad name, not as
    // an open error.
    if (fd == kSafePathRefused) {
        ReportArchiveError(EntryFileName, "", GetArchiveFile(), errors::kInvalidFileName);
        return nullptr;
    }
    if (fd < 0) {
        // Read first, before the calls that build the report can overwrite it.
        const uint32_t code = platform::GetLastOsError();
        ReportArchiveError(EntryFileName, "", GetArchiveFile(),
                           code == platform::kErrorDiskFull ? errors::kDiskFull : errors::kOpenError);
        return nullptr;
    }
    return std::make_unique<THandleStream32>(fd);
}

// ---- Limited user --------------------------------------------------------------------------

bool TZipCommon::CheckLimitedUser(String& path) {
    if (OutputKind != output_kind::kFile) return true;
    for (int round = 0;; ++round) {
        const String folder = FolderOf(path);
        if (FolderWritable(folder)) return true;
        const String home = UserHomeDir();
        // Rounds 0 to 4 ask the handler; if the folder is still not writable in round 5, the error
        // is reported.
        if (home.empty() || round >= kLimitedUserRounds) {
            ReportArchiveError(folder, "", GetArchiveFile(), errors::kDirWriteProtected);
            return false;
        }
        if (!OnLimitedUser) {
            ReportRequiredEvent("OnLimitedUser");
            return false;
        }
        String userDir = home;
        bool& cancel = CancelTarget ? *CancelTarget : CancelFlag;
        OnLimitedUser(this, folder, userDir, cancel);
        if (cancel) return false;
        if (!DirExists(userDir)) {
            ReportArchiveError("UserDir", "", GetArchiveFile(), errors::kInvalidDir);
            return false;
        }
        // If the handler keeps the same folder, path stays as it was and is tested again, in case
        // access has changed.
        if (RemoveTrailingBackslash(userDir) != RemoveTrailingBackslash(folder))
            path = JoinPath(RemoveTrailingBackslash(userDir), rtl::ExtractFileName(path));
    }
}

// ---- Replacing the archive -----------------------------------------------------------------

void TZipCommon::MoveTempToArchive(TZipCommon* writer, const String& archive, bool /*sameVolume*/,
                                   const String& tempFileName) {
    TZipCommon* w = writer ? writer : this;
    struct stat st {};
    // Measured before the replacement, because afterwards the temporary name no longer exists. A
    // failed stat gives 0 and affects only the progress figures.
    const Int64 size = ::stat(tempFileName.c_str(), &st) == 0 ? Int64(st.st_size) : 0;
    w->UnpackedSize = size;
    w->BytesTotal = size;
    w->BytesLeft = size;
    if (!platform::ReplaceFile(tempFileName, archive)) {
        // Reported by the temporary output, which knows what it was doing:
        // a full disk as such, anything else as a write error.
        const uint32_t code = platform::GetLastOsError();
        String text = LoadPackMessage(kTextOpenError);
        if (text.empty()) text = rtl::LoadStr(errors::kOpenError);
        // Restored because loading the message text may have changed the code, and whoever catches
        // the exception reads it to tell a full disk from other errors.
        platform::SetLastOsError(code);
        throw rtl::EFOpenError(text + ": " + archive);
    }
    w->BytesLeft = 0;
    if (w->OnTmpFileProgress) w->ReportProgress(size, size, size);
}

}  // namespace vornix
