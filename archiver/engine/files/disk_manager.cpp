/*
 * Gets the volume behind a path ready and gathers its facts. PrepareDrive stores the handlers and
 * calls PrepareDriveInner, which loops until the folder is there (and writable when asked) and
 * then until ReadVolumeInfo succeeds. The static helpers reduce a path to its folder with FolderOf
 * and query the volume service afresh, so a disk swapped between two calls is noticed.
 * ReadVolumeInfo has to run before the file-system flags are built, because they depend on the
 * name and the read-only state it stores.
 */
#include "archiver/engine/files/disk_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include <fmt/format.h>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/pack_messages.h"
#include "archiver/engine/files/pack_paths.h"
#include "platform/hooks.h"
#include "platform/os_error.h"
#include "platform/volumes.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

constexpr Integer kNotAccessibleText = 5170;  // + the language base
// The trailing space is part of the mark: SpanLabelNumber reads digits right behind it, so
// "PKBACK#3" does not match.
constexpr const char* kSpanLabel = "PKBACK# ";
constexpr const char* kAppTitle = "Vornix";

// Windows file-system flags the engine looks at.
constexpr uint32_t kCaseSensitiveSearch = 0x00000001;
constexpr uint32_t kCasePreservedNames = 0x00000002;
constexpr uint32_t kUnicodeOnDisk = 0x00000004;
constexpr uint32_t kReadOnlyVolume = 0x00080000;

// Follows links, so a link to a folder counts as one. A path that cannot be examined counts as no
// folder.
bool IsDir(const String& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder a path names or lies in, absolute but with links kept as they
// are (a drive may be a link to whatever disk is in it).
String FolderOf(const String& path) {
    // An empty path means the current folder. "/mnt/a/set.zip" gives "/mnt/a", whether or not the
    // file exists; if no absolute path can be formed, the input comes back unchanged.
    std::error_code ec;
    fs::path p = path.empty() ? fs::current_path(ec) : fs::absolute(fs::path(path), ec);
    if (ec) return path;
    if (IsDir(p.string())) return p.string();
    return p.parent_path().string();
}

String OsErrorText(uint32_t code) {
    switch (code) {
        case platform::kErrorSuccess: return "The operation completed successfully.";
        case platform::kErrorFileNotFound: return "The system cannot find the file specified.";
        case platform::kErrorPathNotFound: return "The system cannot find the path specified.";
        case platform::kErrorAccessDenied: return "Access is denied.";
        case platform::kErrorInvalidDrive: return "The system cannot find the drive specified.";
        case platform::kErrorWriteProtect: return "The media is write protected.";
        case 21: return "The device is not ready.";
        case platform::kErrorDiskFull: return "There is not enough space on the disk.";
        default: return fmt::format("System error {}.", code);
    }
}

}  // namespace

// The two "0" arguments fill the extended message and volume slots. Without a ReportProc the error
// is dropped silently and only the caller's false result remains.
void TDiskCommon::Report(const String& fileName, Integer code) const {
    if (ReportProc) ReportProc(fileName, "0", "0", code);
}

// The caller owns the manager; the manager merely points at the sender, which must outlive its use
// in the handlers.
std::unique_ptr<TDiskManager> NewDiskManager(rtl::TObject* sender) {
    auto m = std::make_unique<TDiskManager>();
    m->Sender = sender;
    return m;
}

String TDiskManager::DriveTypeNameOf(Byte type) {
    static const char* const kNames[] = {"Unknown", "None", "Removable", "Fixed", "Network", "CD-ROM", "RAM"};
    // The table covers types 0 to 6; a value such as 7 falls back to "Unknown" instead of reading
    // past the end.
    return type < std::size(kNames) ? kNames[type] : kNames[0];
}

Byte TDiskManager::DriveTypeOf(const String& path) {
    // Has to be tested before FolderOf, which would turn the empty path into the current folder
    // and return that volume's type.
    if (path.empty()) return drive_type::kNoRootDir;
    platform::VolumeInfo info;
    if (!platform::CurrentVolumeService().Query(FolderOf(path), info)) return drive_type::kNoRootDir;
    return Byte(info.type);
}

bool TDiskManager::DriveReady(const String& path) {
    const String folder = FolderOf(path);
    if (!IsDir(folder)) {
        // The folder test leaves no platform error behind, so one is set here for DriveErrorText
        // to show in the retry prompt.
        platform::SetLastOsError(platform::kErrorPathNotFound);
        return false;
    }
    platform::VolumeInfo info;
    return platform::CurrentVolumeService().Query(folder, info);
}

bool TDiskManager::IsWriteProtected(const String& path) {
    const String folder = FolderOf(path);
    platform::VolumeInfo info;
    if (platform::CurrentVolumeService().Query(folder, info) && info.readOnly) return true;
    // Asked of the folder itself, without creating anything in it. Only a
    // read-only file system counts: no permission or no space is a
    // different failure that the write itself reports.
    return access(folder.c_str(), W_OK) != 0 && errno == EROFS;
}

bool TDiskManager::ReadVolumeInfo(const String& path) {
    // As in DriveTypeOf, an empty path must not reach FolderOf. On either failure the fields keep
    // the values of the volume read before.
    if (path.empty()) return false;
    platform::VolumeInfo info;
    if (!platform::CurrentVolumeService().Query(FolderOf(path), info)) return false;
    VolumeLabel = info.label;
    DiskNumber = SpanLabelNumber(info.label);
    SerialNumber = info.serial;
    // Eight digits with leading zeros: serial 0x1A2B becomes "00001A2B".
    SerialText = fmt::format("{:08X}", info.serial);
    MaxNameLength = info.maxNameLength;
    FileSystemName = info.fileSystem;
    DriveType = Byte(info.type);
    DriveName = info.mountPoint;
    freeBytes_ = info.freeBytes;
    totalBytes_ = info.totalBytes;
    readOnly_ = info.readOnly;
    return true;
}

// Queries the service itself, so it needs no earlier ReadVolumeInfo. On failure both sizes keep
// their old values.
bool TDiskManager::ReadDiskSpace(const String& path) {
    platform::VolumeInfo info;
    if (!platform::CurrentVolumeService().Query(FolderOf(path), info)) return false;
    // The service counts in unsigned 64 bits; without the cap a value above INT64_MAX would turn
    // negative.
    FreeSpace = Int64(std::min<uint64_t>(info.freeBytes, uint64_t(INT64_MAX)));
    TotalSpace = Int64(std::min<uint64_t>(info.totalBytes, uint64_t(INT64_MAX)));
    return true;
}

Integer TDiskManager::SpanLabelNumber(const String& label) {
    const size_t at = label.rfind(kSpanLabel);
    if (at == String::npos) return 0;
    const String rest = label.substr(at + std::char_traits<char>::length(kSpanLabel));
    // Nine digits reach at most 999999999, which fits 32 bits; ten could overflow the sum below.
    // For "012" the sum runs 0, 1, 12.
    if (rest.empty() || rest.size() > 9) return 0;
    Integer n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

String TDiskManager::DriveErrorText(const String& path) {
    // Taken first, so that nothing called below can change the code that is shown.
    const uint32_t code = platform::GetLastOsError();
    // A folder is shown with its separator, as a drive root was.
    const String shown = IsDir(path) ? AddTrailingBackslash(path) : path;
    return fmt::format("{} {}\n\n{}", shown, LoadPackMessage(kNotAccessibleText),
                       OsErrorText(code));
}

bool TDiskManager::AskRetry(String& path) {
    String answer = path;
    if (!platform::CurrentPrompter().InputText(kAppTitle, DriveErrorText(path), answer)) return false;
    // An empty or unchanged answer still means retry, for a disk that comes back at the same
    // place. Otherwise, with path "/media/D1/set.zip", the folder answer "/media/D2" gives
    // "/media/D2/set.zip", while a non-folder answer replaces the whole path.
    if (answer.empty() || answer == path) return true;
    // The disk under a new mount point: a folder answer keeps the file name.
    if (IsDir(answer) && !IsDir(path)) path = JoinPath(answer, GetFileNamePart(path));
    else path = answer;
    return true;
}

bool TDiskManager::PrepareDrive(String& path, TOnDiskError notReadyHandler, TOnDiskError writeProtectHandler,
                                TDiskReportProc reportProc, TDiskReportProc raiseProc, bool forWriting) {
    // The handlers of an earlier call are replaced, also by empty ones.
    NotReadyHandler = std::move(notReadyHandler);
    WriteProtectHandler = std::move(writeProtectHandler);
    ReportProc = std::move(reportProc);
    RaiseProc = std::move(raiseProc);
    try {
        return PrepareDriveInner(path, forWriting);
    } catch (...) {
        // Exceptions, including those thrown by a handler, end here as a plain false without a
        // report. The path may already hold an answer from a retry prompt.
        return false;
    }
}

bool TDiskManager::PrepareDriveInner(String& path, bool forWriting) {
    // A provisional name, so that reports have a location before the mount point is known.
    DriveName = FolderOf(path);
    // The disk must be there (and writable when asked).
    for (;;) {
        if (DriveReady(path)) {
            platform::VolumeInfo info;
            if (platform::CurrentVolumeService().Query(FolderOf(path), info)) DriveName = info.mountPoint;
            if (forWriting) {
                // Tested again after each handler call, so the loop goes on only once the disk
                // really is writable.
                while (IsWriteProtected(path)) {
                    if (!WriteProtectHandler) {
                        Report(DriveName, errors::kDiskWriteProtected);
                        return false;
                    }
                    // Preset to true, so a handler that leaves it alone cancels rather than
                    // looping forever.
                    bool abort = true;
                    WriteProtectHandler(Sender, abort);
                    if (abort) {
                        Report(DriveName, errors::kUserCanceled);
                        return false;
                    }
                }
            }
            break;
        }
        // An assigned handler takes the place of the prompt. It receives no path, so the disk is
        // looked for again at the same location.
        if (NotReadyHandler) {
            bool abort = true;
            NotReadyHandler(Sender, abort);
            if (abort) {
                Report(DriveName, errors::kUserCanceled);
                return false;
            }
            continue;
        }
        if (AskRetry(path)) {
            DriveName = FolderOf(path);
            continue;
        }
        Report(DriveName, errors::kNotAccessible);
        return false;
    }
    // What the volume is.
    for (;;) {
        // The volume may have gone since the first loop. Here the prompt is used even when a
        // NotReadyHandler is assigned.
        if (ReadVolumeInfo(path)) {
            if (DriveType == drive_type::kNoRootDir) {
                Report(DriveName, errors::kNotAccessible);
                return false;
            }
            // The result is not needed: a failed query leaves the sizes as they were and does not
            // fail the preparation.
            ReadDiskSpace(path);
            DriveTypeName = DriveTypeNameOf(DriveType);
            const bool fat = FileSystemName == "vfat" || FileSystemName == "msdos" || FileSystemName == "exfat";
            // A read-only vfat volume gets 0x2 + 0x4 + 0x80000 = 0x80006, a writable volume
            // outside the FAT family 0x1 + 0x2 + 0x4 = 0x7.
            FileSystemFlags = (fat ? 0 : kCaseSensitiveSearch) | kCasePreservedNames | kUnicodeOnDisk |
                              (readOnly_ ? kReadOnlyVolume : 0);
            return true;
        }
        if (!AskRetry(path)) {
            Report(DriveName, errors::kNotAccessible);
            return false;
        }
    }
}

}  // namespace vornix
