// A zip on a removable disk with spanning turned off: zipping into it and
// removing from it write one ordinary zip on the disk in the drive, with no
// disk asked for and no label changed.
#include <gtest/gtest.h>

#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/archiver/formats/vendorzip/vendorzip_fixture.h"

namespace vornix::vendorzip {
namespace {

// Zips into and removes from a zip on a fake removable disk of 512 KiB with spanning switched off,
// and checks that the work stays on that disk. SetUp installs the fake volume service and a
// scripted prompter, mounts disk 0 and sets an onEvent that moves to the next disk on request;
// TearDown puts the former hooks back. The steps of the test work on the same set.zip one after
// another, so each depends on the result of the one before.
class VendorZipRemovableTest : public VendorZipFixture {
protected:
    void SetUp() override {
        VendorZipFixture::SetUp();
        previousVolumes_ = platform::SetVolumeService(&fake_);
        previousPrompter_ = platform::SetPrompter(&prompter_);
        for (int i = 0; i < 2; ++i) {
            platform::FakeVolumeService::Disk d;
            d.folder = (tmp / ("disk" + std::to_string(i))).string();
            d.label = "BLANK";
            d.serial = 0x7000u + uint32_t(i);
            d.quota = 512 * 1024;
            fake_.AddDisk(d);
        }
        drive_ = (tmp / "drive").string();
        ASSERT_TRUE(fake_.Mount(drive_, 0));
        onEvent = [this](Integer n, TXzEventRecord&) {
            // Changing the disk on request makes a wrong request show twice: in the event count
            // and in the mounted disk, which would no longer be 0.
            if (n == xz_event::kInsertDisk) fake_.InsertNextDisk(drive_);
        };
    }
    void TearDown() override {
        // Both hooks point at members of this fixture, so they are replaced before the fixture
        // goes away.
        platform::SetPrompter(previousPrompter_);
        platform::SetVolumeService(previousVolumes_);
        VendorZipFixture::TearDown();
    }
    std::string Arc() const { return drive_ + "/set.zip"; }
    fs::path OnDisk() const { return tmp / "disk0" / "set.zip"; }

    platform::FakeVolumeService fake_;
    platform::VolumeService* previousVolumes_ = nullptr;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
    std::string drive_;
};

TEST_F(VendorZipRemovableTest, WithoutSpanningNoDiskIsAskedForAndTheZipIsOrdinary) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    Put("a.txt", testsupport::WordText(20000, 1));
    Put("b.bin", testsupport::RandomBytes(30000, 2));
    Put("c.txt", std::string(5000, 'c'));
    struct Step {
        std::string what;
        bool remove;
        std::string files;
        std::vector<std::string> expected;
    };
    const std::string a = (src / "a.txt").string(), b = (src / "b.bin").string(), c = (src / "c.txt").string();
    // Files to process is one string with the names separated by CR LF. Adding takes paths on
    // disk, removing takes the stored name, which is the bare b.bin because paths are not
    // preserved.
    const std::vector<Step> steps = {
        {"new zip", false, a + "\r\n" + b, {"a.txt", "b.bin"}},
        {"a file added", false, c, {"a.txt", "b.bin", "c.txt"}},
        {"a file removed", true, "b.bin", {"a.txt", "c.txt"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Defaults(Arc());
        XzSetSpanMultipleDisks(handle, 0);
        XzSetFilesToProcessA(handle, s.files);
        XzSetProcessSubfolders(handle, 0);
        XzSetPreservePaths(handle, 0);
        ASSERT_EQ(s.remove ? XzRemoveFiles(handle) : XzZip(handle), xz::kSuccess);
        EXPECT_EQ(Count(xz_event::kInsertDisk), 0);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(prompter_.asked().empty()) << prompter_.asked().front().text;
        EXPECT_EQ(fake_.MountedDisk(drive_), 0);
        EXPECT_FALSE(fs::exists(tmp / "disk1" / "set.zip"));
        EXPECT_EQ(fake_.DiskAt(0).label, "BLANK");
        ASSERT_TRUE(fs::exists(OnDisk()));
        // An ordinary zip opens with the signature of a local file header; a marker for spanned
        // sets in front of it would fail here.
        EXPECT_EQ(testsupport::ReadFile(OnDisk()).substr(0, 4), std::string("PK\x03\x04", 4));
        const auto t = Peer({"unzip", "-t", OnDisk().string()});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        const auto p = PythonNames(OnDisk().string());
        ASSERT_EQ(p.exitCode, 0) << p.output;
        size_t lines = 0;
        for (char ch : p.output) lines += ch == '\n';
        // There is one line per entry, so the count catches an entry too many, which the search
        // for expected names would miss.
        EXPECT_EQ(lines, s.expected.size()) << p.output;
        for (const std::string& n : s.expected) EXPECT_NE(p.output.find(n + " "), std::string::npos) << n;
    }
}

}  // namespace
}  // namespace vornix::vendorzip
