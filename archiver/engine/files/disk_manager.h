#pragma once
// Removable disks: making sure the right disk is mounted and readable (and,
// for writing, not write-protected) before a part of a spanned set is read
// or written, and learning the volume's type, label, serial, file system and
// free space. Everything comes from platform::CurrentVolumeService(), so a
// "removable drive" is exactly what the volume service says is one, and
// tests drive the whole flow with a fake set of disks.
//
// On Linux a new disk appears under a new mount point (named after its
// label), so the prompt that asks to retry lets the user answer with the
// path where the disk now is.
#include <cstdint>
#include <functional>
#include <memory>

#include "archiver/engine/component/zip_events.h"
#include "rtl/types.h"

namespace vornix {

using rtl::Byte;
using rtl::Int64;
using rtl::Integer;
using rtl::String;

// The owner's ReportArchiveError / RaiseArchiveError.
using TDiskReportProc = std::function<void(const String& fileName, const String& extendedMsg,
                                           const String& volumeID, Integer eCode)>;

// System drive types as the engine keeps them.
namespace drive_type {
inline constexpr Byte kUnknown = 0;
inline constexpr Byte kNoRootDir = 1;
inline constexpr Byte kRemovable = 2;
inline constexpr Byte kFixed = 3;
inline constexpr Byte kRemote = 4;
inline constexpr Byte kCdRom = 5;
inline constexpr Byte kRamDisk = 6;
}  // namespace drive_type

class TDiskCommon {
public:
    TDiskReportProc RaiseProc;
    TDiskReportProc ReportProc;
    TOnDiskError WriteProtectHandler;
    TOnDiskError NotReadyHandler;
    // Passed as the sender of the two handlers.
    rtl::TObject* Sender = nullptr;

protected:
    void Report(const String& fileName, Integer code) const;
};

class TDiskManager : public TDiskCommon {
public:
    uint32_t FileSystemFlags = 0;
    String DriveTypeName;
    String SerialText;
    uint32_t SerialNumber = 0;
    String FileSystemName;
    // The number behind "PKBACK# " in the label, else 0.
    Integer DiskNumber = 0;
    String VolumeLabel;
    // The mount point of the path's volume.
    String DriveName;
    Byte DriveType = drive_type::kUnknown;
    Int64 FreeSpace = 0;
    Int64 TotalSpace = 0;
    uint32_t MaxNameLength = 0;

    // Makes sure the volume of `path` is there and readable, and with
    // `forWriting` that the folder can be written (not a read-only mount).
    // Fills the fields above. A retry prompt may answer with a new location:
    // `path` then names the same file there. Reports go through ReportProc
    // with the drive as file name; nothing raises.
    bool PrepareDrive(String& path, TOnDiskError notReadyHandler, TOnDiskError writeProtectHandler,
                      TDiskReportProc reportProc, TDiskReportProc raiseProc, bool forWriting = false);

    // The drive type of the volume holding `path`; 1 for an empty path or
    // one whose volume cannot be found.
    static Byte DriveTypeOf(const String& path);
    // The volume of `path` is present: its folder exists and the volume
    // service knows it.
    static bool DriveReady(const String& path);
    // The folder of `path` lies on a read-only mount (EROFS). Access denied
    // and a full disk are not write protection. Nothing is created.
    static bool IsWriteProtected(const String& path);
    // Label, serial, file system, name length and type of the volume of
    // `path`; false when it cannot be read or `path` is empty.
    bool ReadVolumeInfo(const String& path);
    // Free and total bytes of the volume of `path`.
    bool ReadDiskSpace(const String& path);
    // 0 unless `label` contains "PKBACK# "; else the digits after its last
    // occurrence (0 when that rest is empty or not all digits).
    static Integer SpanLabelNumber(const String& label);
    // "<path> is not accessible." (in the chosen language; a folder with its
    // trailing separator), two line breaks and the system's text for the
    // last error.
    static String DriveErrorText(const String& path);
    // Asks through the prompter whether to try again, with the path as the
    // editable answer; true for retry, `path` updated from the answer. The
    // headless answer is no.
    static bool AskRetry(String& path);

    static String DriveTypeNameOf(Byte type);

private:
    bool PrepareDriveInner(String& path, bool forWriting);
    // The volume facts read by ReadVolumeInfo, kept for ReadDiskSpace.
    uint64_t freeBytes_ = 0;
    uint64_t totalBytes_ = 0;
    bool readOnly_ = false;
};

// The disk manager a component owns, with the component as the sender of
// the disk handlers.
std::unique_ptr<TDiskManager> NewDiskManager(rtl::TObject* sender);

}  // namespace vornix
