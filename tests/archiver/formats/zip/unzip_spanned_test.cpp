// The zip reader over a set spanned across removable disks, on the fake
// volume service: with the first or the last disk of the set in the drive
// when the run starts, the disk prompts bring in the last one (directory),
// then the first and each further one, and every entry comes out whole. (A
// middle disk starts with entry data, so nothing marks it as part of a set.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archiver/formats/zip/unzip.h"
#include "tests/support/fake_volumes.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

class UnzipSpannedSet : public testsupport::FakeVolumesTest {
protected:
    void SetUp() override {
        FakeVolumesTest::SetUp();
        drive_ = (t_ / "drive").string();
        big_ = testsupport::RandomBytes(150000, 7);
        testsupport::WriteFile(t_ / "big", big_);
        testsupport::WriteFile(t_ / "small.txt", "small\n");
    }
    // Info-ZIP splits the files into 64k parts; each part goes onto its own
    // disk as a.zip, labelled as spanning writers label them.
    void MakeDisks() {
        const auto r = testsupport::Run({"zip", "-q", "-0", "-s", "64k", "set.zip", "big", "small.txt"}, t_.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const char* parts[] = {"set.z01", "set.z02", "set.zip"};
        for (int i = 0; i < 3; ++i) {
            platform::FakeVolumeService::Disk d;
            d.folder = (t_ / ("disk" + std::to_string(i + 1))).string();
            d.label = "PKBACK# 00" + std::to_string(i + 1);
            d.quota = 1000000;
            disks_.push_back(volumes_.AddDisk(d));
            fs::copy_file(t_ / parts[i], fs::path(d.folder) / "a.zip");
        }
    }

    TempDir t_;
    std::string drive_;
    std::string big_;
    std::vector<int> disks_;
};

}  // namespace

TEST_F(UnzipSpannedSet, FirstOrLastDiskInTheDriveAtTheStart) {
    REQUIRE_PEER("zip");
    MakeDisks();
    for (int start : {0, 2}) {
        SCOPED_TRACE("disk " + std::to_string(start + 1) + " in the drive");
        const fs::path out = t_ / ("out" + std::to_string(start));
        fs::create_directories(out);
        ASSERT_TRUE(volumes_.Mount(drive_, disks_[size_t(start)]));

        TUnZip z;
        std::vector<std::string> asked;
        std::vector<int> errors;
        z.OnError = [&](rtl::TObject*, const String&, const String&, const String&, Integer code) {
            errors.push_back(code);
        };
        z.OnGetZipLastDisk = [&](rtl::TObject*, bool& cancel) {
            asked.push_back("last");
            cancel = !volumes_.Mount(drive_, disks_[2]);
        };
        z.OnGetZipFirstDisk = [&](rtl::TObject*, bool& cancel) {
            asked.push_back("first");
            cancel = !volumes_.Mount(drive_, disks_[0]);
        };
        z.OnGetZipNextDisk = [&](rtl::TObject*, const String& number, bool& cancel) {
            asked.push_back("next " + number);
            cancel = !volumes_.Mount(drive_, disks_[size_t(std::stoi(number) - 1)]);
        };
        z.SetArchiveFile(drive_ + "/a.zip");
        EXPECT_EQ(z.ArcType(), TArcType::atZipDS);
        z.SetExtractDir(out.string() + "/");
        z.FileSpec.Add("*");

        EXPECT_EQ(z.Extract(), 2);
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(testsupport::ReadFile(out / "big") == big_);
        EXPECT_EQ(testsupport::ReadFile(out / "small.txt"), "small\n");
        // The last disk is asked for only when it is not in the drive; the
        // first disk always is, as the entries start there.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), start == 2 ? "first" : "last");
        EXPECT_NE(std::find(asked.begin(), asked.end(), "first"), asked.end());
    }
}
