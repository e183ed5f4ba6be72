/*
 * Compares LinuxVolumeService::Query with what df and blkid report on the running machine, and
 * feeds fixed text to the helpers ParseMountInfo and SerialFromUuid. FakeVolumeService is then
 * taken through a disk change, with plain folders standing in for the disks. The last test swaps
 * the service that CurrentVolumeService hands out and puts the old one back.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/os_error.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// Peer tools end their output with a newline. Only the tail is cut, and empty output stays empty,
// so a volume without a label compares equal to "".
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// df's view of a path: mount point and file-system type.
std::pair<std::string, std::string> DfOf(const std::string& path) {
    auto r = testsupport::Run({"df", "--output=target,fstype", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    std::string header, target, type;
    // Drops df's column titles; the next line then splits at white space, for example into
    // "/dev/shm" and "tmpfs".
    std::getline(in, header);
    in >> target >> type;
    return {target, type};
}

TEST(LinuxVolumeService, AnswersForRootTmpAndShmLikeDf) {
    REQUIRE_PEER("df");
    LinuxVolumeService svc;
    for (const char* path : {"/", "/tmp", "/dev/shm"}) {
        VolumeInfo v;
        ASSERT_TRUE(svc.Query(path, v)) << path;
        auto [target, type] = DfOf(path);
        EXPECT_EQ(v.mountPoint, target) << path;
        EXPECT_EQ(v.fileSystem, type) << path;
        EXPECT_GT(v.totalBytes, 0u) << path;
        EXPECT_LE(v.freeBytes, v.totalBytes) << path;
        EXPECT_EQ(v.maxNameLength, 255u) << path;
        EXPECT_FALSE(v.readOnly) << path;
        // Nothing here is a removable medium, and nothing may be guessed to be.
        EXPECT_NE(v.type, DriveType::Removable) << path;
    }
    // Drive types are checked for these two alone, because /tmp may be a folder on disk or a
    // tmpfs, depending on the machine.
    VolumeInfo root, shm;
    ASSERT_TRUE(svc.Query("/", root));
    ASSERT_TRUE(svc.Query("/dev/shm", shm));
    EXPECT_EQ(root.type, DriveType::Fixed);
    EXPECT_EQ(shm.type, DriveType::RamDisk);
    // A tmpfs has no block device from which a label could be read.
    EXPECT_EQ(shm.label, "");
}

TEST(LinuxVolumeService, LabelAndSerialMatchBlkid) {
    REQUIRE_PEER("blkid");
    LinuxVolumeService svc;
    VolumeInfo v;
    ASSERT_TRUE(svc.Query("/", v));
    // blkid needs a device node to read, so the test stops here if the root file system is not
    // backed by one.
    ASSERT_EQ(v.device.rfind("/dev/", 0), 0u) << v.device;
    const std::string label = Trimmed(testsupport::Run({"blkid", "-o", "value", "-s", "LABEL", v.device}).output);
    const std::string uuid = Trimmed(testsupport::Run({"blkid", "-o", "value", "-s", "UUID", v.device}).output);
    EXPECT_EQ(v.label, label);
    // This shows that the right UUID was read. The conversion itself is checked by the table in
    // the SerialFromUuid test.
    EXPECT_EQ(v.serial, SerialFromUuid(uuid, v.fileSystem));
}

TEST(LinuxVolumeService, ProbesLabelAndUuidOfAFileSystemImage) {
    REQUIRE_PEER("mke2fs");
    REQUIRE_PEER("blkid");
    TempDir dir;
    const std::string image = (dir / "disk.img").string();
    // 4 << 20 is 4 MiB of zero bytes. The image is an ordinary file, so nothing has to be mounted,
    // and -F makes mke2fs accept a target that is not a block device.
    WriteFile(image, std::string(4 << 20, '\0'));
    auto made = testsupport::Run({"mke2fs", "-q", "-t", "ext4", "-L", "VORNIX D1", "-U",
                                  "0f2e6c1a-9b3d-4e5f-8a7b-6c5d4e3f2a1b", "-F", image});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string label, uuid;
    ProbeVolumeLabel(image, label, uuid);
    EXPECT_EQ(label, "VORNIX D1");
    // With -p blkid probes the image directly instead of answering from its cache.
    EXPECT_EQ(uuid, Trimmed(testsupport::Run({"blkid", "-p", "-o", "value", "-s", "UUID", image}).output));
    EXPECT_EQ(SerialFromUuid(uuid, "ext4"), 0x0f2e6c1au);
}

TEST(LinuxVolumeService, PathsNotYetCreatedUseTheirFolder) {
    TempDir dir;
    LinuxVolumeService svc;
    VolumeInfo a, b;
    ASSERT_TRUE(svc.Query(dir.path().string(), a));
    // Three levels are missing here, so the query has to climb from there.zip past yet and not to
    // the folder that exists.
    ASSERT_TRUE(svc.Query((dir / "not" / "yet" / "there.zip").string(), b));
    EXPECT_EQ(a.mountPoint, b.mountPoint);
    EXPECT_EQ(a.fileSystem, b.fileSystem);
}

TEST(MountInfo, ParsesEscapedMountPointsAndOptionalFields) {
    const std::string text =
        "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "90 27 8:17 / /media/u/MY\\040STICK rw,nosuid master:3 shared:9 - vfat /dev/sdb1 rw\n"
        "garbage\n";
    // The first line has one optional field before the lone dash and the second has two, so the
    // parser has to look for the dash and cannot count columns. \040 is a space in octal, and the
    // garbage line is skipped, which leaves two entries.
    auto m = ParseMountInfo(text);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[0].major, 254u);
    EXPECT_EQ(m[1].mountPoint, "/media/u/MY STICK");
    EXPECT_EQ(m[1].fileSystem, "vfat");
    EXPECT_EQ(m[1].source, "/dev/sdb1");
    EXPECT_EQ(m[1].major, 8u);
    EXPECT_EQ(m[1].minor, 17u);
}

TEST(MountInfo, SerialFromUuid) {
    struct Case {
        const char* uuid;
        const char* fs;
        uint32_t serial;
    };
    // The file system decides which digits count: vfat drops the dash, ext4 takes the first eight
    // hex digits, ntfs the last eight of its sixteen. An empty UUID or one that is not hex gives
    // 0.
    const Case cases[] = {
        {"ABCD-1234", "vfat", 0xABCD1234u},
        {"0f2e6c1a-9b3d-4e5f-8a7b-6c5d4e3f2a1b", "ext4", 0x0f2e6c1au},
        {"0123456789ABCDEF", "ntfs", 0x89ABCDEFu},
        {"", "ext4", 0u},
        {"zz-top", "vfat", 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(SerialFromUuid(c.uuid, c.fs), c.serial) << c.uuid;
}

TEST(FakeVolumeService, DisksHaveLabelsSerialsAndSpaceAndSwapOnInsert) {
    TempDir dir;
    FakeVolumeService fake;
    FakeVolumeService::Disk d1;
    d1.folder = (dir / "disk1").string();
    d1.label = "BACKUP 1";
    d1.serial = 0x11112222u;
    d1.quota = 1000;
    // A copy, so the second disk keeps the quota of 1000 bytes.
    FakeVolumeService::Disk d2 = d1;
    d2.folder = (dir / "disk2").string();
    d2.label = "BACKUP 2";
    d2.serial = 0x33334444u;
    d2.writeProtected = true;
    // AddDisk returns the index that Mount takes and MountedDisk reports, counting from 0.
    ASSERT_EQ(fake.AddDisk(d1), 0);
    ASSERT_EQ(fake.AddDisk(d2), 1);
    const std::string drive = (dir / "A").string();
    ASSERT_TRUE(fake.Mount(drive, 0));

    WriteFile(drive + "/part1.zip", std::string(300, 'x'));
    // Writing through the drive path must reach the folder of the mounted disk.
    EXPECT_TRUE(fs::exists(dir / "disk1" / "part1.zip"));
    VolumeInfo v;
    ASSERT_TRUE(fake.Query(drive + "/part1.zip", v));
    EXPECT_EQ(v.mountPoint, drive);
    EXPECT_EQ(v.label, "BACKUP 1");
    EXPECT_EQ(v.serial, 0x11112222u);
    EXPECT_EQ(v.type, DriveType::Removable);
    EXPECT_EQ(v.totalBytes, 1000u);
    // The quota of 1000 less the 300 bytes just written.
    EXPECT_EQ(v.freeBytes, 700u);
    EXPECT_FALSE(v.readOnly);

    ASSERT_TRUE(fake.InsertNextDisk(drive));
    EXPECT_EQ(fake.MountedDisk(drive), 1);
    // The drive path now shows the second disk's folder, which is empty, so all 1000 bytes are
    // free below even though it is write protected.
    EXPECT_FALSE(fs::exists(drive + "/part1.zip"));
    ASSERT_TRUE(fake.Query(drive, v));
    EXPECT_EQ(v.label, "BACKUP 2");
    EXPECT_EQ(v.serial, 0x33334444u);
    EXPECT_EQ(v.freeBytes, 1000u);
    EXPECT_TRUE(v.readOnly);

    // There is no third disk. The call fails and leaves the second one mounted, without going
    // round to the first.
    EXPECT_FALSE(fake.InsertNextDisk(drive));
    EXPECT_EQ(fake.MountedDisk(drive), 1);
    // Mounting disk 0 again shows that its files outlived the change.
    ASSERT_TRUE(fake.Mount(drive, 0));
    EXPECT_TRUE(fs::exists(drive + "/part1.zip"));

    // A path under no mounted drive is an error and does not fall back to the real file system.
    EXPECT_FALSE(fake.Query((dir / "elsewhere").string(), v));
    EXPECT_EQ(GetLastOsError(), 15u);
}

TEST(VolumeService, CurrentServiceCanBeReplaced) {
    FakeVolumeService fake;
    VolumeService* previous = SetVolumeService(&fake);
    EXPECT_EQ(&CurrentVolumeService(), &fake);
    // fake is a local object, so the earlier service must be back before the test returns, or the
    // stored pointer would dangle.
    SetVolumeService(previous);
    // The pointer form of dynamic_cast gives null for any other type, so this proves the default
    // is the Linux service.
    EXPECT_NE(dynamic_cast<LinuxVolumeService*>(&CurrentVolumeService()), nullptr);
}

}  // namespace
}  // namespace platform
