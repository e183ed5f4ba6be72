// Extracting through the library calls: archives of Info-ZIP and python,
// stub-prefixed and split ones; password, replace and CRC events and their
// replies; paths kept or dropped; names that would leave the folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archiver/formats/vendorzip/vendor_zip.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/archiver/formats/vendorzip/vendorzip_fixture.h"
#include "tests/support/test_support.h"

namespace vornix::vendorzip {
namespace {

using testsupport::ReadFile;

// Extracts archives through XzUnzip and checks the files in the out folder, the return code and
// the events recorded on the way. A test fills src, has zip, python3 or the library itself make
// the archive, calls Unzip to prepare the shared handle and then runs XzUnzip on its own, so that
// it can change a setting or install onEvent in between. Questions from the library are answered
// by writing to the event record inside onEvent. Rounds of a loop share the out folder, so a round
// that needs it empty removes and remakes it.
class VendorUnzipTest : public VendorZipFixture {
protected:
    void SetUp() override {
        VendorZipFixture::SetUp();
        out = tmp / "out";
        fs::create_directories(out);
        Put("one.txt", std::string(5000, '1'));
        Put("dir/two.txt", "two");
    }
    // Only prepares the handle; the caller still has to run XzUnzip. Defaults goes first, so the
    // folder and the mask set after it hold whatever it resets.
    void Unzip(const fs::path& archive, const std::string& files = "") {
        Defaults(archive.string());
        XzSetUnzipToFolderA(handle, out.string());
        XzSetFilesToProcessA(handle, files);
    }
    fs::path out;
};

TEST_F(VendorUnzipTest, PeerArchivesWithAndWithoutPaths) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("python3");
    // The peers run inside src, so the stored names are relative, one.txt and dir/two.txt. The ../
    // puts the archive in tmp, outside the tree being packed.
    ASSERT_EQ(Peer({"zip", "-qr", "../iz.zip", "."}, src).exitCode, 0);
    ASSERT_EQ(Peer({"python3", "-c",
                    "import zipfile; z=zipfile.ZipFile('../py.zip','w',zipfile.ZIP_DEFLATED); "
                    "z.write('one.txt'); z.write('dir/two.txt'); z.close()"},
                   src)
                  .exitCode,
              0);
    for (const std::string name : {"iz.zip", "py.zip"}) {
        SCOPED_TRACE(name);
        // Files left by the archive before would satisfy the checks below, so each archive starts
        // with an empty folder.
        fs::remove_all(out);
        fs::create_directories(out);
        Unzip(tmp / name);
        ASSERT_EQ(XzUnzip(handle), xz::kSuccess);
        EXPECT_EQ(ReadFile(out / "one.txt"), std::string(5000, '1'));
        EXPECT_EQ(ReadFile(out / "dir/two.txt"), "two");
        // At least one event for each of the two files. zip -r also stores an entry for the folder
        // dir, so the exact number may differ between the two makers.
        EXPECT_GE(Count(xz_event::kCurrentFile), 2);
        for (const auto& e : Of(xz_event::kFileStatus)) EXPECT_EQ(e.operation, xz_op::kExtracting);

        fs::remove_all(out);
        fs::create_directories(out);
        // The mask has to match the stored name with its folder, dir/two.txt. With paths dropped
        // the file lands directly in out, and one.txt must stay away, which only an emptied folder
        // can show.
        Unzip(tmp / name, "*two.txt");
        XzSetPreservePaths(handle, 0);
        ASSERT_EQ(XzUnzip(handle), xz::kSuccess);
        EXPECT_EQ(ReadFile(out / "two.txt"), "two");
        EXPECT_FALSE(fs::exists(out / "one.txt"));

        // A mask that matches no entry has its own result and does not count as a success with no
        // files.
        Unzip(tmp / name, "nothing-like-this");
        EXPECT_EQ(XzUnzip(handle), xz::kNothingToDo);
    }
}

TEST_F(VendorUnzipTest, StubPrefixedAndSplitSets) {
    REQUIRE_PEER("zip");
    // Random bytes hardly compress, so the split set really gets several parts: 150000 bytes
    // against parts of 65536 need three.
    Put("big.bin", testsupport::RandomBytes(150000, 2));
    ASSERT_EQ(Peer({"zip", "-qr", "../plain.zip", "."}, src).exitCode, 0);
    testsupport::WriteFile(tmp / "sfx.zip", testsupport::RandomBytes(2000, 1) + ReadFile(tmp / "plain.zip"));
    // With 2000 stub bytes in front, the offsets stored in the zip are 2000 short. zip -A corrects
    // them so that they count from the start of the file.
    ASSERT_EQ(Peer({"zip", "-A", (tmp / "sfx.zip").string()}).exitCode, 0);
    ASSERT_EQ(Peer({"zip", "-qr", "-s", "64k", "../split.zip", "."}, src).exitCode, 0);
    for (const std::string name : {"sfx.zip", "split.zip"}) {
        SCOPED_TRACE(name);
        fs::remove_all(out);
        fs::create_directories(out);
        Unzip(tmp / name);
        ASSERT_EQ(XzUnzip(handle), xz::kSuccess);
        // A failing EXPECT_EQ would print both 150000 byte strings; this form only reports false.
        EXPECT_TRUE(ReadFile(out / "big.bin") == ReadFile(src / "big.bin"));
        EXPECT_EQ(ReadFile(out / "dir/two.txt"), "two");
    }
    // A missing part is asked for as a disk; refusing it aborts.
    fs::rename(tmp / "split.z01", tmp / "moved.z01");
    fs::remove_all(out);
    fs::create_directories(out);
    Unzip(tmp / "split.zip");
    onEvent = [](Integer n, TXzEventRecord& r) {
        // The record arrives as its base type, and the event number alone tells which derived
        // record it is, so the number is tested before the cast.
        if (n == xz_event::kInsertDisk) static_cast<TXzInsertDisk&>(r).Reply = 0;
    };
    EXPECT_EQ(XzUnzip(handle), xz::kAborted);
    EXPECT_GE(Count(xz_event::kInsertDisk), 1);
}

TEST_F(VendorUnzipTest, SpannedSetAsksForItsDisksAsEvent3) {
    platform::FakeVolumeService fake;
    // The call hands back the service it replaces, which is kept so that it can be put in again
    // after the run.
    platform::VolumeService* previous = platform::SetVolumeService(&fake);
    platform::ScriptedPrompter prompter;
    for (int i = 0; i < 8; ++i) prompter.Push(platform::PromptAnswer::Yes);
    platform::SetPrompter(&prompter);
    const std::string drive = (tmp / "drive").string();
    for (int i = 0; i < 4; ++i) {
        platform::FakeVolumeService::Disk d;
        d.folder = (tmp / ("disk" + std::to_string(i))).string();
        d.serial = 0x4000u + uint32_t(i);
        d.quota = 64 * 1024;
        fake.AddDisk(d);
    }
    ASSERT_TRUE(fake.Mount(drive, 0));
    // Larger than one disk's quota of 65536 bytes and hardly compressible, so the zip must go on
    // to a second disk.
    Put("big.bin", testsupport::RandomBytes(100000, 8));
    Defaults(drive + "/set.zip");
    XzSetFilesToProcessA(handle, (src / "*").string());
    // The label goes to whichever fake disk is in the drive at that moment; DiskAt takes the index
    // MountedDisk gives.
    XzSetVolumeLabelWriter(handle, [&](const std::string&, const std::string& label) {
        fake.DiskAt(fake.MountedDisk(drive)).label = label;
        return true;
    });
    int disks = 1;
    onEvent = [&](Integer n, TXzEventRecord& r) {
        // Disk 1 is in the drive from the start, so a request for it changes nothing. A request
        // for another number moves to the next disk and is counted; one such request leaves disks
        // at 2.
        if (n == xz_event::kInsertDisk && static_cast<TXzInsertDisk&>(r).DiskNumber != 1) {
            fake.InsertNextDisk(drive);
            ++disks;
        }
    };
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    ASSERT_GE(disks, 2);

    // Reading: the last disk is in the drive; each request mounts its disk.
    ASSERT_TRUE(fake.Mount(drive, disks - 1));
    Unzip(drive + "/set.zip");
    std::vector<Integer> asked;
    onEvent = [&](Integer n, TXzEventRecord& r) {
        if (n != xz_event::kInsertDisk) return;
        const Integer wanted = static_cast<TXzInsertDisk&>(r).DiskNumber;
        if (asked.size() > 20) return XzSetAbort(handle, 1);  // never loop forever
        asked.push_back(wanted);
        // Disk numbers in the event count from 1 and the fake's from 0, so disk 1 is index 0. A
        // request for 0 gets the last disk, which is index 1 in a set of two.
        fake.Mount(drive, wanted == 0 ? disks - 1 : wanted - 1);
    };
    const Integer rc = XzUnzip(handle);
    platform::SetPrompter(nullptr);
    // If the replaced service has this very address, nullptr is set instead, so that no pointer to
    // the local fake is put back.
    platform::SetVolumeService(previous == &fake ? nullptr : previous);
    std::string seen;
    for (Integer a : asked) seen += std::to_string(a) + " ";
    EXPECT_EQ(rc, xz::kSuccess) << "disks " << disks << " asked " << seen;
    ASSERT_FALSE(asked.empty());
    // Reading starts with the last disk in the drive while the data begins on the first, so disk 1
    // must be the first one asked for.
    EXPECT_EQ(asked.front(), 1);
    EXPECT_TRUE(ReadFile(out / "src/big.bin") == ReadFile(src / "big.bin"));
}

TEST_F(VendorUnzipTest, PasswordRepliesTrySkipAndAbort) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("python3");
    // "wrong" must fail the entry's check byte: against a random traditional
    // header one password in 256 passes it by chance (and then fails the
    // CRC instead), so the archive is made again until python3 refuses it.
    const char* checkByteRefuses =
        "import sys,zipfile\n"
        "try:\n zipfile.ZipFile(sys.argv[1]).read('one.txt', pwd=b'wrong')\n"
        "except RuntimeError: sys.exit(0)\n"
        "except Exception: pass\n"
        "sys.exit(1)\n";
    for (int attempt = 0;; ++attempt) {
        // The script also exits with 1 on other failures, so the bound keeps a broken peer from
        // looping here for good.
        ASSERT_LT(attempt, 20);
        // zip would update an archive that is already there, so the old one goes first.
        fs::remove(tmp / "enc.zip");
        ASSERT_EQ(Peer({"zip", "-q", "-P", "right", "../enc.zip", "one.txt"}, src).exitCode, 0);
        if (testsupport::Run({"python3", "-c", checkByteRefuses, (tmp / "enc.zip").string()}).exitCode == 0) break;
    }
    struct Case {
        std::vector<std::string> answers;  // "" = skip, "!" = abort
        Integer result;
        bool extracted;
        Integer warning;  // status of event 17, 0 for none
    };
    const std::vector<Case> cases = {
        {{"wrong", "right"}, xz::kSuccess, true, 0},
        {{"right"}, xz::kSuccess, true, 0},
        {{"wrong", ""}, xz::kFilesSkipped, false, xz::kSkippedPassword},
        {{"!"}, xz::kAborted, false, 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(out);
        fs::create_directories(out);
        Unzip(tmp / "enc.zip");
        size_t asked = 0;
        onEvent = [&](Integer n, TXzEventRecord& r) {
            if (n != xz_event::kPassword) return;
            auto& p = static_cast<TXzPassword&>(r);
            // Answers are used in order. A request beyond the list is answered with a skip, and
            // the count at the end then fails.
            const std::string a = asked < c.answers.size() ? c.answers[asked] : "";
            ++asked;
            if (a == "!") return XzSetAbort(handle, 1);
            p.Reply = a.empty() ? 0 : 1;
            p.Password = a;
        };
        EXPECT_EQ(XzUnzip(handle), c.result) << c.answers.size();
        // Extracted means present with its full content, so a partly written file counts as not
        // extracted.
        EXPECT_EQ(fs::exists(out / "one.txt") && ReadFile(out / "one.txt") == std::string(5000, '1'), c.extracted);
        const auto warnings = Of(xz_event::kWarning);
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].status, c.warning);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        // After a wrong password the library must ask once more, and after the right one not
        // again: wrong then right gives exactly two requests.
        EXPECT_EQ(asked, c.answers.size());
    }
}

TEST_F(VendorUnzipTest, ReplaceRepliesKeepOrReplaceTheOutput) {
    REQUIRE_PEER("zip");
    ASSERT_EQ(Peer({"zip", "-q", "../a.zip", "one.txt"}, src).exitCode, 0);
    for (Integer reply : {0, 1}) {
        // Written anew in each round, since the library may replace it. Its 8 characters are the
        // ExistingSize checked in the event.
        testsupport::WriteFile(out / "one.txt", "existing");
        Unzip(tmp / "a.zip");
        onEvent = [reply](Integer n, TXzEventRecord& r) {
            if (n == xz_event::kReplaceFile) {
                auto& e = static_cast<TXzReplaceFile&>(r);
                EXPECT_EQ(e.ExistingSize, 8);
                EXPECT_EQ(e.OfferedSize, 5000);
                e.Reply = reply;
            }
        };
        XzUnzip(handle);
        EXPECT_EQ(Count(xz_event::kReplaceFile), 1);
        EXPECT_EQ(ReadFile(out / "one.txt"), reply ? std::string(5000, '1') : std::string("existing"));
    }
}

TEST_F(VendorUnzipTest, DamagedDataGivesEvent17WithCrcStatus) {
    REQUIRE_PEER("zip");
    // -0 stores the data uncompressed, so the run of ones can be found in the archive and damaged
    // there.
    ASSERT_EQ(Peer({"zip", "-q", "-0", "../a.zip", "one.txt", "dir/two.txt"}, src).exitCode, 0);
    std::string bytes = ReadFile(tmp / "a.zip");
    const size_t at = bytes.find(std::string(100, '1'));
    ASSERT_NE(at, std::string::npos);
    // Changes one byte inside the data of one.txt and leaves lengths and headers as they were, so
    // only the CRC can tell.
    bytes[at + 50] = 'X';
    testsupport::WriteFile(tmp / "a.zip", bytes);
    Unzip(tmp / "a.zip");
    EXPECT_EQ(XzUnzip(handle), xz::kFilesSkipped);
    const auto w = Of(xz_event::kWarning);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].status, xz::kSkippedCrc);
    // A damaged entry must not end the run: the entry after it is still extracted.
    EXPECT_EQ(ReadFile(out / "dir/two.txt"), "two");
}

TEST_F(VendorUnzipTest, NamesLeavingTheFolderAreNeverWritten) {
    REQUIRE_PEER("python3");
    ASSERT_EQ(Peer({"python3", "-c",
                    "import zipfile; z=zipfile.ZipFile('../evil.zip','w'); z.writestr('../escape.txt','x'); "
                    "z.writestr('ok.txt','fine'); z.close()"},
                   src)
                  .exitCode,
              0);
    Unzip(tmp / "evil.zip");
    XzUnzip(handle);
    // out lies directly in tmp, so ../escape.txt would land at this path if the name were
    // followed.
    EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
    EXPECT_EQ(ReadFile(out / "ok.txt"), "fine");
}

TEST_F(VendorUnzipTest, NotAZipAndMissingSettings) {
    testsupport::WriteFile(tmp / "x.zip", "this is only text, long enough to be looked at properly");
    Unzip(tmp / "x.zip");
    EXPECT_EQ(XzUnzip(handle), xz::kNotAZip);
    Unzip(tmp / "x.zip");
    XzSetUnzipToFolderA(handle, "");
    // The file is still no zip, yet the answer differs from the one above, so the settings are
    // judged before the archive is.
    EXPECT_EQ(XzUnzip(handle), xz::kInvalidSettings);
}

}  // namespace
}  // namespace vornix::vendorzip
