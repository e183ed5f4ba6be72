#pragma once
// What the engine asks about the volume a path lives on (spanning to
// removable media, free-space checks, labels). Behind an interface so tests
// can fake a set of disks.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Ordinals are the Windows drive type codes, which settings and scripts store.
enum class DriveType : uint32_t {
    Unknown = 0,
    Removable = 2,
    Fixed = 3,
    Network = 4,
    CdRom = 5,
    RamDisk = 6,
};
static_assert(static_cast<uint32_t>(DriveType::Removable) == 2 && static_cast<uint32_t>(DriveType::RamDisk) == 6);

struct VolumeInfo {
    std::string mountPoint;
    std::string device;       // block device or mount source ("" for fakes)
    DriveType type = DriveType::Unknown;
    std::string label;
    uint32_t serial = 0;      // 0 when the volume has no identifier
    std::string fileSystem;   // the kernel's name: "ext4", "vfat", "tmpfs"...
    uint64_t freeBytes = 0;   // available to this user
    uint64_t totalBytes = 0;
    bool readOnly = false;
    uint32_t maxNameLength = 0;
};

class VolumeService {
public:
    virtual ~VolumeService() = default;
    // Describes the volume holding `path` (which need not exist yet: its
    // nearest existing folder is used). False and the last OS error on failure.
    virtual bool Query(const std::string& path, VolumeInfo& out) = 0;
    // Gives the volume holding `path` the label `label`. False (last OS
    // error set) where this volume cannot be labelled.
    virtual bool WriteLabel(const std::string& path, const std::string& label);
};

// The running system: /proc/self/mountinfo, statvfs, sysfs and libblkid.
// A volume is only called removable when its block device says so.
class LinuxVolumeService : public VolumeService {
public:
    bool Query(const std::string& path, VolumeInfo& out) override;
    // FAT volumes only, through dosfstools' fatlabel (which needs write
    // access to the block device).
    bool WriteLabel(const std::string& path, const std::string& label) override;
};

// Disks as folders: each disk is a folder with its own label, serial, size
// and write-protect flag, and a drive path is a symbolic link that points at
// whichever disk is "in the drive". Files are written through the drive path
// as usual; free space is the quota less what the disk's folder holds. The
// quota and write protection are what Query reports; writes are not policed.
class FakeVolumeService : public VolumeService {
public:
    struct Disk {
        std::string folder;
        std::string label;
        uint32_t serial = 0;
        uint64_t quota = 1440 * 1024;
        bool writeProtected = false;
        DriveType type = DriveType::Removable;
        std::string fileSystem = "vfat";
        uint32_t maxNameLength = 255;
    };

    // Adds a disk; returns its index. Its folder is created when missing.
    int AddDisk(const Disk& disk);
    Disk& DiskAt(int index) { return disks_.at(size_t(index)); }
    // Puts disk `index` in the drive at `drivePath` (the link is created or
    // swapped atomically).
    bool Mount(const std::string& drivePath, int index);
    // Swaps the disk in `drivePath` for the next one added; false when the
    // last disk is already in.
    bool InsertNextDisk(const std::string& drivePath);
    // The disk in the drive, -1 for none.
    int MountedDisk(const std::string& drivePath) const;

    bool Query(const std::string& path, VolumeInfo& out) override;
    // Labels the disk in the drive holding `path`; false for a
    // write-protected disk or no disk.
    bool WriteLabel(const std::string& path, const std::string& label) override;

private:
    struct Drive {
        std::string path;
        int disk = -1;
    };
    std::vector<Disk> disks_;
    std::vector<Drive> drives_;
};

// The process-wide service (the Linux one unless replaced); nullptr restores
// it. Returns the previous one.
VolumeService& CurrentVolumeService();
VolumeService* SetVolumeService(VolumeService* service);

// Parsed /proc/self/mountinfo line (exposed for tests).
struct MountEntry {
    unsigned major = 0, minor = 0;
    std::string mountPoint;
    std::string fileSystem;
    std::string source;
};
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Label and UUID of the file system on `device` (a block device or an image
// file): probed directly when readable, else from blkid's cache, which is
// what an unprivileged user can see. Empty when unknown.
void ProbeVolumeLabel(const std::string& device, std::string& label, std::string& uuid);

// The volume serial taken from a file-system identifier as blkid reports it:
// the FAT "XXXX-XXXX" serial, or 32 bits of a UUID (the low half of NTFS's
// 64-bit serial, the first 32 bits of anything else). 0 when not hex.
uint32_t SerialFromUuid(const std::string& uuid, const std::string& fileSystem);

}  // namespace platform
