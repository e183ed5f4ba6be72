/*
 * Tells which mount a path lives on, with its drive type, space, label and serial, from the
 * running Linux system or from folders that play the part of disks. The Linux query resolves the
 * path to something that exists, finds its line in the parsed mount table and measures it with
 * statvfs; only a block-device source goes on to sysfs and libblkid. The fake keeps disks in one
 * list and drives in another that refers to disks by index. Callers reach the installed service
 * through one atomic pointer, which starts at the static Linux instance.
 */
#include "platform/volumes.h"

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os_error.h"
#include "platform/places.h"
#include "platform/process.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unoctal(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The first digit may only be 0 to 3, so the value fits a byte: \040 gives 0*64 + 4*8 + 0
        // = 32, a space. A backslash without three such digits after it is kept as it stands.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The character after the prefix must be a slash, or /mnt/usb2 would count as lying under
// /mnt/usb. The root needs its own test because it already ends in that slash.
bool IsUnder(const std::string& path, const std::string& top) {
    if (top == "/") return !path.empty() && path[0] == '/';
    return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
                           path[top.size()] == '/');
}

// The nearest existing ancestor of `path`, resolved.
bool ResolveExisting(const std::string& path, std::string& out) {
    // Drops one trailing component at a time until realpath succeeds: with only /mnt present,
    // /mnt/a/b is tried, then /mnt/a, then /mnt. A relative name with no slash left falls back to
    // the current folder.
    std::string p = path.empty() ? "." : path;
    for (;;) {
        char buf[PATH_MAX];
        if (realpath(p.c_str(), buf) != nullptr) {
            out = buf;
            return true;
        }
        // Only a missing entry sends the search upwards. Errors such as EACCES or ENOTDIR end it,
        // since the parent could lie on another volume than the one asked about.
        if (errno != ENOENT) {
            SetLastOsErrorFromErrno(errno);
            return false;
        }
        size_t slash = p.find_last_of('/');
        if (slash == std::string::npos) {
            p = ".";
        } else if (slash == 0) {
            p = "/";
        } else {
            p = p.substr(0, slash);
        }
    }
}

bool IsNetworkFs(const std::string& t) {
    static const char* const kinds[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
                                        "ceph", "glusterfs", "9p", "fuse.sshfs", "fuse.davfs2",
                                        "fuse.glusterfs", "fuse.rclone", "davfs", "lustre"};
    for (const char* k : kinds)
        if (t == k) return true;
    return false;
}

bool IsPseudoFs(const std::string& t) {
    static const char* const kinds[] = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2",
                                        "securityfs", "debugfs", "tracefs", "pstore", "bpf",
                                        "configfs", "fusectl", "mqueue", "hugetlbfs", "binfmt_misc",
                                        "autofs", "efivarfs", "nsfs", "rpc_pipefs"};
    for (const char* k : kinds)
        if (t == k) return true;
    return false;
}

// Returns the first line without its newline, so a sysfs flag can be compared with "1" directly. A
// file that cannot be opened gives an empty string, which the caller takes as not removable.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

}  // namespace

void ProbeVolumeLabel(const std::string& device, std::string& label, std::string& uuid) {
    label.clear();
    uuid.clear();
    // Once the device can be opened for probing, the cache is not consulted, even when the probe
    // finds neither label nor UUID.
    if (blkid_probe pr = blkid_new_probe_from_filename(device.c_str())) {
        blkid_probe_enable_superblocks(pr, 1);
        blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
        // Zero means that the probe settled on one file system; with no result or conflicting
        // signatures both strings stay empty.
        if (blkid_do_safeprobe(pr) == 0) {
            const char* v = nullptr;
            // The looked-up text belongs to the probe, so it is copied into the strings before the
            // probe is freed.
            if (blkid_probe_lookup_value(pr, "LABEL", &v, nullptr) == 0 && v) label = v;
            if (blkid_probe_lookup_value(pr, "UUID", &v, nullptr) == 0 && v) uuid = v;
        }
        blkid_free_probe(pr);
        return;
    }
    blkid_cache cache = nullptr;
    if (blkid_get_cache(&cache, nullptr) != 0) return;
    // Unlike the probe's values, this string is allocated for the caller and has to be freed here.
    if (char* v = blkid_get_tag_value(cache, "LABEL", device.c_str())) {
        label = v;
        free(v);
    }
    if (char* v = blkid_get_tag_value(cache, "UUID", device.c_str())) {
        uuid = v;
        free(v);
    }
    blkid_put_cache(cache);
}

namespace {

// Resolves the device number to its sysfs folder: 8:1 may lead to .../sda/sda1, whose "partition"
// entry sends the lookup up to sda, where the removable flag is. A device that sysfs does not know
// is reported as fixed.
DriveType BlockDriveType(dev_t dev) {
    const std::string sys = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::error_code ec;
    fs::path real = fs::canonical(sys, ec);
    if (ec) return DriveType::Fixed;
    // Partitions keep the flag on their parent disk.
    fs::path disk = fs::exists(real / "partition", ec) ? real.parent_path() : real;
    const std::string name = disk.filename().string();
    const bool removable = ReadSmallFile((disk / "removable").string()) == "1";
    if (name.rfind("sr", 0) == 0) return DriveType::CdRom;
    return removable ? DriveType::Removable : DriveType::Fixed;
}

LinuxVolumeService gLinux;
// Holds no null: SetVolumeService puts gLinux in its place, so CurrentVolumeService can
// dereference it unchecked.
std::atomic<VolumeService*> gCurrent{&gLinux};

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string id, parent, majmin, root, point, options;
        if (!(f >> id >> parent >> majmin >> root >> point >> options)) continue;
        std::string tok;
        bool sep = false;
        // A varying number of optional fields precedes the lone "-", so the file system cannot be
        // found by counting. In "25 1 8:1 / /data rw shared:1 - ext4 /dev/sda1 rw" the loop skips
        // shared:1 and the next token is ext4.
        while (f >> tok) {
            if (tok == "-") {
                sep = true;
                break;
            }
        }
        MountEntry e;
        if (!sep || !(f >> e.fileSystem)) continue;
        f >> e.source;
        size_t colon = majmin.find(':');
        if (colon == std::string::npos) continue;
        // strtoul stops at the colon, so 8:1 gives 8 here and 1 from the text after it.
        e.major = unsigned(std::strtoul(majmin.c_str(), nullptr, 10));
        e.minor = unsigned(std::strtoul(majmin.c_str() + colon + 1, nullptr, 10));
        // Decoded only after the line has been split; an unescaped space in a mount point would
        // otherwise break it into two fields.
        e.mountPoint = Unoctal(point);
        e.source = Unoctal(e.source);
        out.push_back(std::move(e));
    }
    return out;
}

// Drops the dashes and takes eight hex digits. 1A2B-3C4D becomes 0x1A2B3C4D; for NTFS,
// 0123456789ABCDEF gives its last eight digits, 0x89ABCDEF. A single non-hex character or fewer
// than eight digits gives 0.
uint32_t SerialFromUuid(const std::string& uuid, const std::string& fileSystem) {
    std::string hex;
    for (char c : uuid) {
        if (c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
        hex += c;
    }
    if (hex.size() < 8) return 0;
    std::string part = fileSystem == "ntfs" || fileSystem == "ntfs3" ? hex.substr(hex.size() - 8) : hex.substr(0, 8);
    return uint32_t(std::strtoul(part.c_str(), nullptr, 16));
}

// The default for services without labelling, and the answer LinuxVolumeService falls back on for
// volumes it does not handle.
bool VolumeService::WriteLabel(const std::string&, const std::string&) {
    SetLastOsErrorFromErrno(ENOTSUP, IoDirection::Writing);
    return false;
}

bool LinuxVolumeService::WriteLabel(const std::string& path, const std::string& label) {
    VolumeInfo info;
    if (!Query(path, info)) return false;
    // The mount source must be an absolute path, because it is handed to fatlabel as the device to
    // change.
    if (info.fileSystem != "vfat" || info.device.empty() || info.device[0] != '/')
        return VolumeService::WriteLabel(path, label);
    pid_t pid = 0;
    if (const int err = SpawnProcess({"fatlabel", info.device, label}, "", pid); err != 0) {
        SetLastOsErrorFromErrno(err, IoDirection::Writing);
        return false;
    }
    // A failed wait and a non-zero exit code are both reported as EACCES; fatlabel's own reason is
    // not passed on.
    int code = -1;
    if (!WaitProcess(pid, code) || code != 0) {
        SetLastOsErrorFromErrno(EACCES, IoDirection::Writing);
        return false;
    }
    return true;
}

bool LinuxVolumeService::Query(const std::string& path, VolumeInfo& out) {
    out = VolumeInfo{};
    std::string real;
    if (!ResolveExisting(path, real)) return false;
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<MountEntry> mounts = ParseMountInfo(text.str());
    const MountEntry* best = nullptr;
    // The longest mount point containing the path wins: for /home/u/f, a mount at /home beats the
    // one at /.
    for (const MountEntry& m : mounts) {
        // Later lines shadow earlier ones mounted at the same place.
        if (IsUnder(real, m.mountPoint) && (best == nullptr || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    }
    if (best == nullptr) {
        SetLastOsError(kErrorPathNotFound);
        return false;
    }
    struct statvfs vf;
    if (statvfs(real.c_str(), &vf) != 0) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    out.mountPoint = best->mountPoint;
    out.device = best->source;
    out.fileSystem = best->fileSystem;
    // Widened to 64 bits before multiplying, so large volumes do not overflow. The block counts
    // are in units of f_frsize, not f_bsize.
    out.freeBytes = uint64_t(vf.f_bavail) * vf.f_frsize;
    out.totalBytes = uint64_t(vf.f_blocks) * vf.f_frsize;
    out.readOnly = (vf.f_flag & ST_RDONLY) != 0;
    out.maxNameLength = uint32_t(vf.f_namemax);

    // File systems such as btrfs report an anonymous device number, so the
    // block device is found from the mount source rather than from st_dev.
    struct stat dev;
    // The tests run in this order so that dev is filled before its mode is read; dev.st_rdev below
    // is used only when block is true.
    const bool block = best->source.rfind("/dev/", 0) == 0 && stat(best->source.c_str(), &dev) == 0 &&
                       S_ISBLK(dev.st_mode);
    // The order of these cases decides the type. A block device is classified through sysfs first,
    // then iso9660 overrides that, so a disc image mounted through a loop device still counts as a
    // CD-ROM. Whatever no case recognises ends up as Fixed.
    if (IsNetworkFs(out.fileSystem)) {
        out.type = DriveType::Network;
    } else if (out.fileSystem == "tmpfs" || out.fileSystem == "ramfs") {
        out.type = DriveType::RamDisk;
    } else if (block) {
        out.type = BlockDriveType(dev.st_rdev);
        if (out.fileSystem == "iso9660") out.type = DriveType::CdRom;
    } else if (out.fileSystem == "iso9660") {
        out.type = DriveType::CdRom;
    } else if (IsPseudoFs(out.fileSystem)) {
        out.type = DriveType::Unknown;
    } else {
        out.type = DriveType::Fixed;
    }
    if (block) {
        std::string uuid;
        ProbeVolumeLabel(best->source, out.label, uuid);
        out.serial = SerialFromUuid(uuid, out.fileSystem);
    }
    return true;
}

int FakeVolumeService::AddDisk(const Disk& disk) {
    MakeDirs(disk.folder, 0755);
    // Disks are only ever appended, so an index stays valid. A reference from DiskAt may not
    // survive this call, as the vector can move its elements.
    disks_.push_back(disk);
    return int(disks_.size()) - 1;
}

bool FakeVolumeService::Mount(const std::string& drivePath, int index) {
    if (index < 0 || size_t(index) >= disks_.size()) {
        SetLastOsError(kErrorInvalidParameter);
        return false;
    }
    std::error_code ec;
    // A relative link target would be looked up from the folder holding the link, not from the
    // current folder, so the target is made absolute.
    const std::string target = fs::absolute(disks_[size_t(index)].folder, ec).string();
    // A link under a temporary name renamed over the drive path swaps the
    // disk in one step.
    const std::string temp = drivePath + ".kqv-swap";
    // Clears a link left by an interrupted swap, which would make symlink fail with EEXIST.
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), drivePath.c_str()) != 0) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        unlink(temp.c_str());
        return false;
    }
    // The list is updated only after the rename has succeeded, so a failed swap leaves the
    // previous disk recorded.
    for (Drive& d : drives_) {
        if (d.path == drivePath) {
            d.disk = index;
            return true;
        }
    }
    drives_.push_back({drivePath, index});
    return true;
}

// An empty drive counts as -1, so the first call inserts disk 0. With three disks and disk 2
// inserted, 2 + 1 >= 3 and the call fails with the drive unchanged.
bool FakeVolumeService::InsertNextDisk(const std::string& drivePath) {
    const int cur = MountedDisk(drivePath);
    if (cur + 1 >= int(disks_.size())) {
        SetLastOsError(kErrorInvalidDrive);
        return false;
    }
    return Mount(drivePath, cur + 1);
}

int FakeVolumeService::MountedDisk(const std::string& drivePath) const {
    for (const Drive& d : drives_)
        if (d.path == drivePath) return d.disk;
    return -1;
}

bool FakeVolumeService::WriteLabel(const std::string& path, const std::string& label) {
    for (const Drive& d : drives_) {
        // Paths are compared as text with the drive path and links are not resolved, so callers
        // must use the same spelling they passed to Mount.
        if (d.disk < 0 || !IsUnder(path, d.path)) continue;
        Disk& disk = disks_[size_t(d.disk)];
        // Leaves the loop for the shared EACCES exit, the same result as having no disk in the
        // drive.
        if (disk.writeProtected) break;
        disk.label = label;
        return true;
    }
    SetLastOsErrorFromErrno(EACCES, IoDirection::Writing);
    return false;
}

bool FakeVolumeService::Query(const std::string& path, VolumeInfo& out) {
    out = VolumeInfo{};
    for (const Drive& d : drives_) {
        if (d.disk < 0 || !IsUnder(path, d.path)) continue;
        const Disk& disk = disks_[size_t(d.disk)];
        uint64_t used = 0;
        std::error_code ec;
        // Adds up the regular files in the disk's folder and its subfolders. A missing folder sets
        // ec and counts as an empty disk.
        for (fs::recursive_directory_iterator it(disk.folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec)) used += it->file_size(ec);
        }
        out.mountPoint = d.path;
        out.type = disk.type;
        out.label = disk.label;
        out.serial = disk.serial;
        out.fileSystem = disk.fileSystem;
        out.totalBytes = disk.quota;
        // The sizes are unsigned, so an overfull disk is held at 0 instead of wrapping round. With
        // the default quota of 1474560 bytes and 1000000 used, 474560 are free.
        out.freeBytes = used >= disk.quota ? 0 : disk.quota - used;
        out.readOnly = disk.writeProtected;
        out.maxNameLength = disk.maxNameLength;
        return true;
    }
    SetLastOsError(kErrorInvalidDrive);
    return false;
}

VolumeService& CurrentVolumeService() { return *gCurrent.load(); }

// The service is not owned: the caller keeps it alive while it is installed, and can pass the
// returned pointer back to restore the earlier one.
VolumeService* SetVolumeService(VolumeService* service) {
    return gCurrent.exchange(service != nullptr ? service : &gLinux);
}

}  // namespace platform
