// Removable disks over the fake volume service: preparing a drive for
// reading and writing, and the disk prompts of a spanned zip set.
#include <gtest/gtest.h>

#include <unistd.h>

#include "archiver/engine/files/disk_manager.h"
#include "archiver/engine/files/disk_spann.h"
#include "archiver/engine/component/pack_messages.h"
#include "archiver/engine/component/zip_common.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/fake_volumes.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Collects what PrepareDrive and TDiskSpannObj report. The tests pass the same Proc for both
// report arguments, so codes holds the reports of both in order of arrival.
struct Reports {
    std::vector<int> codes;
    std::vector<std::string> files, extended;
    // The returned function keeps a pointer to this object, so the Reports must outlive whatever
    // holds it.
    TDiskReportProc Proc() {
        return [this](const std::string& f, const std::string& e, const std::string&, int code) {
            codes.push_back(code);
            files.push_back(f);
            extended.push_back(e);
        };
    }
};

// Gives each test a temporary folder in which every disk is a subfolder, plus a path that stands
// for the drive. The fake volume service and the scripted prompter come from the base fixture.
class DiskTest : public testsupport::FakeVolumesTest {
protected:
    void SetUp() override {
        FakeVolumesTest::SetUp();
        drive_ = (t_ / "drive").string();
    }
    // Returns the index that Mount and DiskAt take. The disk is only registered here; a test still
    // has to mount it before the drive has anything in it.
    int AddDisk(const std::string& name, const std::string& label, platform::DriveType type = platform::DriveType::Removable) {
        platform::FakeVolumeService::Disk d;
        d.folder = (t_ / name).string();
        d.label = label;
        d.serial = 0x1234ABCDu;
        // Reported as the total space; the files in the disk's folder are taken off it to give the
        // free space.
        d.quota = 1000000;
        d.type = type;
        return volumes_.AddDisk(d);
    }
    std::string OnDrive(const std::string& file) const { return drive_ + "/" + file; }

    TempDir t_;
    std::string drive_;
};

}  // namespace

// The number follows the marker "PKBACK# ", its space included, and must run to the end of the
// label, so "12x" gives 0. When the marker occurs twice the last one counts, giving 42. Zero means
// the label names no disk of a set.
TEST(SpanLabels, Numbers) {
    struct Case {
        const char* label;
        int number;
    };
    const Case cases[] = {{"PKBACK# 003", 3}, {"PKBACK# 001", 1}, {"PKBACK# ", 0},   {"DATA", 0},
                          {"PKBACK# 12x", 0}, {"x PKBACK# 2 PKBACK# 042", 42},    {"PKBACK#003", 0}};
    for (const Case& c : cases) EXPECT_EQ(TDiskManager::SpanLabelNumber(c.label), c.number) << c.label;
    EXPECT_EQ(TDiskManager::DriveTypeNameOf(drive_type::kCdRom), "CD-ROM");
    EXPECT_EQ(TDiskManager::DriveTypeOf(""), drive_type::kNoRootDir);
}

// PrepareDrive finds the volume under the path and fills the manager's fields from it, the disk
// number being read from the label.
TEST_F(DiskTest, PrepareLabelledDisk) {
    const int disk = AddDisk("d1", "PKBACK# 003");
    ASSERT_TRUE(volumes_.Mount(drive_, disk));
    // These 1000 bytes are what the free space below falls short of the total.
    testsupport::WriteFile(t_ / "d1" / "a.zip", std::string(1000, 'z'));
    TDiskManager m;
    Reports r;
    std::string path = OnDrive("a.zip");
    // The two empty arguments are the handlers for a missing disk and for a write-protected one;
    // neither is needed for this disk.
    ASSERT_TRUE(m.PrepareDrive(path, {}, {}, r.Proc(), r.Proc()));
    EXPECT_TRUE(r.codes.empty());
    EXPECT_EQ(m.VolumeLabel, "PKBACK# 003");
    EXPECT_EQ(m.DiskNumber, 3);
    EXPECT_EQ(m.SerialNumber, 0x1234ABCDu);
    EXPECT_EQ(m.SerialText, "1234ABCD");
    EXPECT_EQ(m.DriveType, drive_type::kRemovable);
    EXPECT_EQ(m.DriveTypeName, "Removable");
    EXPECT_EQ(m.FileSystemName, "vfat");
    EXPECT_EQ(m.DriveName, drive_);
    EXPECT_EQ(m.TotalSpace, 1000000);
    EXPECT_EQ(m.FreeSpace, 1000000 - 1000);
    // The path goes in by reference because PrepareDrive may change it; a disk found where it was
    // expected leaves it as it was.
    EXPECT_EQ(path, OnDrive("a.zip"));

    const int cd = AddDisk("cd", "CDROM", platform::DriveType::CdRom);
    // Mounting on the same path swaps the disk. The manager is used again on purpose: the number
    // must fall back to 0 for a label without the marker, not stay at 3.
    ASSERT_TRUE(volumes_.Mount(drive_, cd));
    ASSERT_TRUE(m.PrepareDrive(path, {}, {}, r.Proc(), r.Proc()));
    EXPECT_EQ(m.DriveTypeName, "CD-ROM");
    EXPECT_EQ(m.DiskNumber, 0);
}

TEST_F(DiskTest, WriteProtection) {
    const int disk = AddDisk("d1", "DATA");
    volumes_.DiskAt(disk).writeProtected = true;
    ASSERT_TRUE(volumes_.Mount(drive_, disk));
    TDiskManager m;
    Reports r;
    std::string path = OnDrive("new.zip");
    // Reading never asks about protection.
    EXPECT_TRUE(m.PrepareDrive(path, {}, {}, r.Proc(), r.Proc(), false));
    EXPECT_TRUE(r.codes.empty());
    // Writing without a handler: 25172.
    EXPECT_FALSE(m.PrepareDrive(path, {}, {}, r.Proc(), r.Proc(), true));
    EXPECT_EQ(r.codes, std::vector<int>{25172});
    // The report names the drive, not the archive that was to be written.
    EXPECT_EQ(r.files.back(), drive_);
    // A handler that has the protection removed and does not abort: probed
    // again until it is off.
    int asked = 0;
    auto unprotect = [&](rtl::TObject*, bool& abort) {
        // The first call leaves the protection on, so a second one is needed; asked being 2 shows
        // that the disk is probed again after each answer.
        if (++asked == 2) volumes_.DiskAt(disk).writeProtected = false;
        abort = false;
    };
    r.codes.clear();
    EXPECT_TRUE(m.PrepareDrive(path, {}, unprotect, r.Proc(), r.Proc(), true));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(r.codes.empty());
    // Abort: 25443.
    volumes_.DiskAt(disk).writeProtected = true;
    // The abort flag arrives as true, so a handler that does nothing stops the operation. It must
    // clear the flag to have the drive tried again.
    EXPECT_FALSE(m.PrepareDrive(path, {}, [](rtl::TObject*, bool&) {}, r.Proc(), r.Proc(), true));
    EXPECT_EQ(r.codes, std::vector<int>{25443});
}

// Nothing is mounted at the start. The missing disk is then supplied in two ways, by a handler and
// by the answer to a prompt.
TEST_F(DiskTest, NoDiskInTheDrive) {
    const int disk = AddDisk("d1", "DATA");
    TDiskManager m;
    Reports r;
    std::string path = OnDrive("a.zip");
    // No handler and nobody to ask: 25170, once.
    EXPECT_FALSE(m.PrepareDrive(path, {}, {}, r.Proc(), r.Proc()));
    EXPECT_EQ(r.codes, std::vector<int>{25170});
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_NE(prompter_.asked()[0].text.find(LoadPackMessage(5170)), std::string::npos);
    // Finding the text at position 0 means that the prompt begins with the drive's path and a
    // slash.
    EXPECT_EQ(prompter_.asked()[0].text.rfind(OnDrive(""), 0), 0u);
    // A handler that has the disk put in.
    r.codes.clear();
    // Mounts the disk while PrepareDrive is still running and clears the abort flag, so the same
    // call tries again and succeeds.
    auto insert = [&](rtl::TObject*, bool& abort) {
        volumes_.Mount(drive_, disk);
        abort = false;
    };
    EXPECT_TRUE(m.PrepareDrive(path, insert, {}, r.Proc(), r.Proc()));
    EXPECT_TRUE(r.codes.empty());
    // The retry prompt answered with where the disk is mounted now.
    const int other = AddDisk("PKBACK# 002", "PKBACK# 002");
    const std::string mounted = (t_ / "media").string();
    ASSERT_TRUE(volumes_.Mount(mounted, other));
    std::string elsewhere = (t_ / "gone" / "a.zip").string();
    // The answer is queued before the call that uses it. PrepareDrive keeps the file name and
    // replaces the folder, so gone/a.zip becomes media/a.zip in the caller's string.
    prompter_.Push(platform::PromptAnswer::Ok, mounted);
    EXPECT_TRUE(m.PrepareDrive(elsewhere, {}, {}, r.Proc(), r.Proc()));
    EXPECT_EQ(elsewhere, mounted + "/a.zip");
    EXPECT_EQ(m.DiskNumber, 2);
}

namespace {

// A set spanned over three disks as Info-ZIP splits it: the first part opens
// with the span marker, the last holds the directory.
class SpannedSet : public DiskTest {
protected:
    // The file is stored uncompressed so that its size decides the split: 150000 bytes fill two
    // parts of 65536, and the remaining 18928 go into set.zip with the directory.
    void SetUp() override {
        DiskTest::SetUp();
        TempDir& t = t_;
        testsupport::WriteFile(t / "big", testsupport::RandomBytes(150000, 21));
        auto r = testsupport::Run({"zip", "-q", "-0", "-s", "64k", "set.zip", "big"}, t.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const char* parts[] = {"set.z01", "set.z02", "set.zip"};
        for (int i = 0; i < 3; ++i) {
            const std::string label = "PKBACK# 00" + std::to_string(i + 1);
            disks_[i] = AddDisk("disk" + std::to_string(i + 1), label);
            // All three parts get the same name, since a spanned set has one archive name on every
            // disk and only the label tells the disks apart.
            fs::copy_file(t / parts[i], t / ("disk" + std::to_string(i + 1)) / "a.zip");
        }
    }
    int disks_[3] = {};
};

}  // namespace

TEST_F(SpannedSet, LastFirstAndNextDisks) {
    REQUIRE_PEER("zip");
    ASSERT_TRUE(volumes_.Mount(drive_, disks_[0]));
    TZipCommon owner;
    Reports r;
    // Errors of the owner go into the same list as the reports of the span object, so the empty
    // list at the end covers both.
    owner.OnError = [&](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
        r.codes.push_back(code);
    };
    // The first disk has to be mounted by now, because the type is taken from the span marker at
    // the start of its file.
    owner.SetArchiveFile(OnDrive("a.zip"));
    EXPECT_EQ(owner.ArcType(), TArcType::atZipDS);  // a spanned set's first disk

    std::vector<std::string> events;
    owner.OnGetZipLastDisk = [&](rtl::TObject*, bool& cancel) {
        events.push_back("last");
        volumes_.Mount(drive_, disks_[2]);
        cancel = false;
    };
    owner.OnGetZipFirstDisk = [&](rtl::TObject*, bool& cancel) {
        events.push_back("first");
        volumes_.Mount(drive_, disks_[0]);
        cancel = false;
    };
    int nextCalls = 0;
    owner.OnGetZipNextDisk = [&](rtl::TObject*, const std::string& number, bool& cancel) {
        events.push_back("next " + number);
        // The wrong disk first, then the right one.
        volumes_.Mount(drive_, ++nextCalls == 1 ? disks_[2] : disks_[1]);
        cancel = false;
    };
    // Init hands the address of this flag to the owner as its CancelTarget, so it has to stay
    // alive as long as the two are in use.
    bool cancelled = false;
    TDiskSpannObj span;
    span.Init(&owner, &cancelled, {}, {}, r.Proc(), r.Proc());
    EXPECT_EQ(owner.CancelTarget, &cancelled);

    std::unique_ptr<TStream32> stream;
    // The first call asks for the last disk, since the directory is there. ArchiveSize is then the
    // size of that last part, not of the whole set.
    ASSERT_TRUE(span.ChangeDisk(stream, 0));
    EXPECT_EQ(span.DiskIndex, 1);
    EXPECT_TRUE(owner.ZipDirFlags.Contains(THeaderType::htEnding));
    EXPECT_EQ(owner.ArchiveSize, rtl::Int64(fs::file_size(t_ / "set.zip")));
    ASSERT_TRUE(stream);

    // The marker takes the first four bytes, so the first local header starts at offset 4. A
    // header found at the requested offset confirms the disk.
    ASSERT_TRUE(span.ChangeDisk(stream, 4));  // the first local header, behind the span marker
    EXPECT_EQ(span.DiskIndex, 2);
    EXPECT_EQ(owner.LocalHeader.Signature(), zip_sig::kLocal);

    // Disk 2 is recognised by its label when the offset lies past its end.
    ASSERT_TRUE(span.ChangeDisk(stream, 10000000));
    EXPECT_EQ(span.DiskIndex, 3);
    // "next 2" appears twice because the handler first mounts disk 3, whose label does not match,
    // and so is asked again for disk 2.
    EXPECT_EQ(events, (std::vector<std::string>{"last", "first", "next 2", "next 2"}));
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(r.codes.empty());
}

// Two ways to get no disk, told apart by the outcome: without a handler 25270 is reported and the
// cancel flag stays false, while a handler that declines sets the flag.
TEST_F(SpannedSet, CancelAndMissingEvent) {
    REQUIRE_PEER("zip");
    ASSERT_TRUE(volumes_.Mount(drive_, disks_[0]));
    TZipCommon owner;
    owner.SetArchiveFile(OnDrive("a.zip"));
    Reports r;
    bool cancelled = false;
    TDiskSpannObj span;
    span.Init(&owner, &cancelled, {}, {}, r.Proc(), r.Proc());
    std::unique_ptr<TStream32> stream;
    EXPECT_FALSE(span.ChangeDisk(stream, 0));
    EXPECT_EQ(r.codes, std::vector<int>{25270});
    // The extended text names the event that has no handler.
    EXPECT_EQ(r.extended.back(), "OnGetZipLastDisk");
    EXPECT_FALSE(cancelled);

    // No disk to give: the handler leaves Cancel set.
    owner.OnGetZipLastDisk = [](rtl::TObject*, bool&) {};
    EXPECT_FALSE(span.ChangeDisk(stream, 0));
    EXPECT_TRUE(cancelled);
    // The index stays at 0 and no stream is handed out, so a failed change leaves the span object
    // where it started.
    EXPECT_EQ(span.DiskIndex, 0);
    EXPECT_FALSE(stream);
}
