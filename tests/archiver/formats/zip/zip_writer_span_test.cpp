// Spanning a new zip archive over fake removable disks: the parts, renamed
// the way Info-ZIP names split archives, are read back by zip -s 0, unzip
// and 7-Zip; labels, the span marker, and what happens to files already on
// a disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/archiver/formats/zip/zip_writer_fixture.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;

// Hands the result back unchecked, so each caller has to look at the exit code or the output
// itself. The working folder matters for tools that are given bare names, such as the join of the
// gathered parts.
testsupport::RunResult Peer(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    return testsupport::Run(argv, cwd);
}

class ZipSpanTest : public ZipWriterFixture {
protected:
    // The fake service goes in before any test body runs, so the writer and the reader meet only
    // the fake disks. At this point drive is just a path. It leads to a disk once AddDisks has
    // mounted one there.
    void SetUp() override {
        ZipWriterFixture::SetUp();
        previous = platform::SetVolumeService(&fake);
        drive = (tmp / "drive").string();
    }
    // Both the fake service and the prompter are members of this fixture and die with it, so the
    // global hooks must let go of them here. If the service found at SetUp was this same object,
    // putting it back would leave a dangling pointer, hence the null in that case.
    void TearDown() override {
        platform::SetVolumeService(previous == &fake ? nullptr : previous);
        platform::SetPrompter(nullptr);
    }

    // Disks are numbered from 0 here while the writer counts volumes from 1, so volume "2" is
    // disk1. Each disk gets its own folder, serial number and byte quota, and starts with the
    // label BLANK, which lets a test see whether it was relabelled. Disk 0 is mounted at the end,
    // ready for the first volume.
    void AddDisks(int n, uint64_t quota) {
        for (int i = 0; i < n; ++i) {
            platform::FakeVolumeService::Disk d;
            d.folder = (tmp / ("disk" + std::to_string(i))).string();
            d.label = "BLANK";
            d.serial = 0x1000u + uint32_t(i);
            d.quota = quota;
            fake.AddDisk(d);
        }
        ASSERT_TRUE(fake.Mount(drive, 0));
    }

    // Volume "1" needs no swap because AddDisks has already mounted disk 0; each later request
    // moves the drive on by one disk. Requests for "1", "2" and "3" therefore leave disk2 mounted.
    // The label goes to whichever disk is mounted at the time of the call, so the swap has to come
    // before the labelling.
    void Prepare(TZip& z) {
        CollectErrors(z);
        z.OnInsertDisk = [this](rtl::TObject*, const String& volume, bool& cancel) {
            asked.push_back(volume);
            if (volume != "1") fake.InsertNextDisk(drive);
            cancel = false;
        };
        z.VolumeLabelWriter = [this](const String&, const String& label) {
            fake.DiskAt(fake.MountedDisk(drive)).label = label;
            return true;
        };
    }

    // The return value counts the files added, not the disks used: three source files spread over
    // three disks give 3, and one file split over two disks gives 1.
    Integer Span(TZip& z) {
        z.SetArchiveFile(drive + "/set.zip");
        z.Switch = TSwitch::swAdd;
        z.FileSpec.Clear();
        z.FileSpec.Add((src / "*").string());
        return z.Compress();
    }

    // The parts as Info-ZIP names them: set.z01, set.z02 ... and set.zip last.
    fs::path Gather(int parts) {
        // Every disk holds its part under the same name, set.zip, so the parts can share a folder
        // only after renaming. With parts = 3, disk0 becomes set.z01, disk1 becomes set.z02 and
        // disk2 keeps set.zip.
        const fs::path out = tmp / "parts";
        fs::create_directories(out);
        for (int i = 0; i < parts; ++i) {
            const fs::path from = tmp / ("disk" + std::to_string(i)) / "set.zip";
            char ext[16];
            std::snprintf(ext, sizeof ext, ".z%02d", i + 1);
            fs::copy_file(from, out / (i + 1 == parts ? std::string("set.zip") : "set" + std::string(ext)));
        }
        return out;
    }

    platform::FakeVolumeService fake;
    platform::VolumeService* previous = nullptr;
    platform::ScriptedPrompter prompter;
    std::string drive;
    // Volume numbers in the order the writer asked for them, as text and counted from 1.
    std::vector<std::string> asked;
};

TEST_F(ZipSpanTest, SetOverThreeDisksReadsBackWithEveryPeer) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    // The two random files hold 150000 bytes that do not shrink. Two disks of 65536 give only
    // 131072, so a third is needed, and the fourth is there to show that a spare disk stays
    // untouched.
    AddDisks(4, 64 * 1024);
    Put("a.bin", testsupport::RandomBytes(110000, 1));
    Put("b.txt", std::string(20000, 'b'));
    Put("c.bin", testsupport::RandomBytes(40000, 2));
    // The answers permit the relabelling; without them the labels would stay BLANK.
    for (int i = 0; i < 4; ++i) prompter.Push(platform::PromptAnswer::Yes);
    platform::SetPrompter(&prompter);
    TZip z;
    Prepare(z);
    z.MainComment->SetComment(std::string_view("spanned comment"));
    ASSERT_EQ(Span(z), 3);
    EXPECT_TRUE(codes.empty()) << (codes.empty() ? 0 : codes[0]);
    EXPECT_EQ(asked, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(fake.DiskAt(0).label, "PKBACK# 001");
    EXPECT_EQ(fake.DiskAt(1).label, "PKBACK# 002");
    EXPECT_EQ(fake.DiskAt(2).label, "PKBACK# 003");
    EXPECT_EQ(fake.DiskAt(3).label, "BLANK");
    // Nothing is left in the temporary folder or moved onto the drive.
    EXPECT_TRUE(fs::is_empty(tmp / "temp"));
    // A set that really spans starts with the four-byte spanning marker, ahead of the first local
    // header. The single-disk test expects the local header signature in the same place.
    const std::string first = testsupport::ReadFile(tmp / "disk0/set.zip");
    EXPECT_EQ(first.substr(0, 4), std::string("PK\x07\x08", 4));
    for (int i = 0; i < 3; ++i) EXPECT_LE(fs::file_size(tmp / ("disk" + std::to_string(i)) / "set.zip"), 64u * 1024);

    const fs::path parts = Gather(3);
    // Joining the parts into j.zip comes first because python's zipfile cannot read a split
    // archive. 7-Zip is given set.zip and finds the other parts beside it by name.
    const auto joined = Peer({"zip", "-s", "0", "set.zip", "--out", "j.zip"}, parts);
    ASSERT_EQ(joined.exitCode, 0) << joined.output;
    const auto t = Peer({"unzip", "-t", (parts / "j.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    const auto s = Peer({"7zz", "t", (parts / "set.zip").string()});
    EXPECT_EQ(s.exitCode, 0) << s.output;
    const auto p = Peer({"python3", "-c", R"(
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    assert z.read(i) == open(os.path.join(sys.argv[2], i.filename), 'rb').read()
print(len(z.infolist()), z.comment.decode())
)", (parts / "j.zip").string(), tmp.path().string()});
    // The script prints this line only after every content comparison held. A failed assert would
    // put a traceback here instead, so the output alone covers the contents, the entry count and
    // the comment.
    EXPECT_EQ(p.output, "3 spanned comment\n");
}

TEST_F(ZipSpanTest, SmallSetStaysOneDiskWithoutMarker) {
    REQUIRE_PEER("unzip");
    AddDisks(2, 1440 * 1024);
    Put("a.txt", "small enough");
    prompter.Push(platform::PromptAnswer::Yes);
    platform::SetPrompter(&prompter);
    TZip z;
    Prepare(z);
    ASSERT_EQ(Span(z), 1);
    // With room for everything on one disk, the file must open with an ordinary local header, so
    // that it is a plain zip any reader takes. The disk is still labelled as number 001.
    const std::string bytes = testsupport::ReadFile(tmp / "disk0/set.zip");
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(Peer({"unzip", "-tq", (tmp / "disk0/set.zip").string()}).exitCode, 0);
    EXPECT_EQ(fake.DiskAt(0).label, "PKBACK# 001");
}

TEST_F(ZipSpanTest, NothingIsRelabelledOrDeletedWithoutAnAnswer) {
    AddDisks(3, 64 * 1024);
    Put("a.bin", testsupport::RandomBytes(90000, 3));
    // Headless: the relabel question is answered No.
    {
        TZip z;
        Prepare(z);
        // Refusing the new label does not stop the set: the file is still written across the
        // disks, the old labels stay, and the refusal shows up as error 25154.
        ASSERT_EQ(Span(z), 1);
        EXPECT_EQ(fake.DiskAt(0).label, "BLANK");
        EXPECT_EQ(fake.DiskAt(1).label, "BLANK");
        EXPECT_TRUE(Reported(25154));
    }
    // A file of the archive's name on the second disk, and nobody to ask.
    for (int i = 0; i < 3; ++i) fs::remove(tmp / ("disk" + std::to_string(i)) / "set.zip");
    testsupport::WriteFile(tmp / "disk1/set.zip", "someone else's");
    // The first run left a later disk in the drive, and Prepare does not swap for volume "1", so
    // disk 0 has to be put back by hand before each new run.
    ASSERT_TRUE(fake.Mount(drive, 0));
    codes.clear();
    exts.clear();
    {
        TZip z;
        Prepare(z);
        EXPECT_EQ(Span(z), 0);
        EXPECT_TRUE(Reported(25270));
        // The extended message names the volume where the clash occurred: 2 is disk1, which holds
        // the foreign file.
        EXPECT_NE(std::find(exts.begin(), exts.end(), "OnFileExists 2"), exts.end());
        EXPECT_EQ(testsupport::ReadFile(tmp / "disk1/set.zip"), "someone else's");
    }
    // With handlers: the file is replaced, and a disk holding other files is
    // used once the handler has made room.
    testsupport::WriteFile(tmp / "disk2/other.dat", testsupport::RandomBytes(60000, 9));
    // Removing the part on disk0 leaves disk1 as the one place where the name is taken, which is
    // why the overwrite handler is expected to run exactly once.
    fs::remove(tmp / "disk0/set.zip");
    ASSERT_TRUE(fake.Mount(drive, 0));
    Put("b.bin", testsupport::RandomBytes(40000, 4));
    codes.clear();
    {
        TZip z;
        Prepare(z);
        std::vector<std::string> existing;
        z.OnDiskSpanFileExists = [&](rtl::TObject*, const String& name, rtl::TDateTime, TOverwriteMode& mode) {
            existing.push_back(name);
            mode = TOverwriteMode::omOverwrite;
        };
        int clears = 0;
        // The foreign file takes 60000 of the 65536 bytes, leaving 5536, which is below the 10000
        // expected as the requirement. The handler has to free the space before it returns with
        // cancel false, and a single call must be enough.
        z.OnClearDisk = [&](rtl::TObject*, const String&, Int64 required, Int64 freeSpace, Int64, bool& cancel) {
            ++clears;
            EXPECT_LT(freeSpace, 64 * 1024);
            EXPECT_EQ(required, 10000);
            fs::remove(tmp / "disk2/other.dat");
            cancel = false;
        };
        ASSERT_EQ(Span(z), 2);
        EXPECT_EQ(existing.size(), 1u);
        EXPECT_EQ(clears, 1);
        EXPECT_FALSE(fs::exists(tmp / "disk2/other.dat"));
    }
}

// The labeller the window and the vendor layer install: the volume
// service's own, so the set carries its labels and reads back whole.
TEST_F(ZipSpanTest, TheInstalledLabellerLabelsEachDiskAndTheSetReadsBack) {
    AddDisks(4, 64 * 1024);
    const std::string a = testsupport::RandomBytes(110000, 5);
    Put("a.bin", a);
    Put("b.txt", "bee\n");
    for (int i = 0; i < 4; ++i) prompter.Push(platform::PromptAnswer::Yes);
    platform::SetPrompter(&prompter);
    TZip z;
    Prepare(z);
    // This has to follow Prepare, which installs a labeller of its own that writes straight into
    // the fake disk and would hide the one under test.
    z.VolumeLabelWriter = TZipBase::WriteVolumeLabel;
    ASSERT_EQ(Span(z), 2);
    EXPECT_TRUE(codes.empty()) << ::testing::PrintToString(codes);
    // The disk count is taken from the disk left in the drive at the end: index 1 means two disks.
    // The 110000 random bytes cannot fit on one disk of 65536, so fewer than two would mean the
    // set was not split.
    const int disks = fake.MountedDisk(drive) + 1;
    ASSERT_GE(disks, 2);
    for (int i = 0; i < disks; ++i) EXPECT_EQ(fake.DiskAt(i).label, "PKBACK# 00" + std::to_string(i + 1));

    // Read back from the drive, the disks swapped in as asked for.
    TUnZip u;
    std::vector<int> errors;
    u.OnError = [&](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        errors.push_back(code);
    };
    // Every part has the same path on the drive, so what the reader sees depends on the mounted
    // disk. The last disk matters first because the central directory ends the set. Requested
    // numbers count from 1, so "2" mounts index 1, and a failed mount cancels the read.
    u.OnGetZipLastDisk = [&](rtl::TObject*, bool& cancel) { cancel = !fake.Mount(drive, disks - 1); };
    u.OnGetZipFirstDisk = [&](rtl::TObject*, bool& cancel) { cancel = !fake.Mount(drive, 0); };
    u.OnGetZipNextDisk = [&](rtl::TObject*, const String& number, bool& cancel) {
        cancel = !fake.Mount(drive, std::stoi(number) - 1);
    };
    u.SetArchiveFile(drive + "/set.zip");
    EXPECT_EQ(u.ArcType(), TArcType::atZipDS);
    const fs::path out = tmp / "out";
    fs::create_directories(out);
    u.SetExtractDir(out.string() + "/");
    u.FileSpec.Add("*");
    u.RecurseDirs = true;
    EXPECT_EQ(u.Extract(), 2);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 110000 bytes.
    EXPECT_TRUE(testsupport::ReadFile(out / "src" / "a.bin") == a);
    EXPECT_EQ(testsupport::ReadFile(out / "src" / "b.txt"), "bee\n");
}

}  // namespace
}  // namespace vornix
