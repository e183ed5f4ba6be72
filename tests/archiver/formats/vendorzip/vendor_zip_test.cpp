// Adding, removing and previewing through the library calls, on archives
// made here and by Info-ZIP and python's zipfile; the event tables of those
// actions; handles, nesting and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/archiver/formats/vendorzip/vendorzip_fixture.h"
#include "tests/support/test_support.h"

namespace vornix::vendorzip {
namespace {

// Runs the library's zip, remove, preview and convert calls on the fixture's handle and lets
// unzip, python3 and 7zz judge the archives. A test puts files into src, names them with
// XzSetFilesToProcessA, runs the action and checks the result, the archive and the recorded
// events. Through onEvent it can also steer the run, by writing a reply or a name into the record
// or by calling the library again from inside. Where a test calls Defaults, it does so before it
// sets files and options. The text built here is the shared input that compresses well.
const std::string kText = [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += "compressible line " + std::to_string(i % 17) + "\n";
    return s;
}();

class VendorZipTest : public VendorZipFixture {
protected:
    // Four files on three folder levels; the event test counts on exactly four.
    void PutTree() {
        Put("a.txt", kText);
        Put("b.bin", testsupport::RandomBytes(50000, 4));
        Put("sub/c.txt", kText.substr(0, 700));
        Put("sub/deep/d.txt", "d");
    }
    // Beside src and not in it, so the archive is not among the files being zipped. Tests that zip
    // without calling Defaults first rely on the fixture having set this same path.
    std::string Arc() const { return (tmp / "a.zip").string(); }
};

TEST_F(VendorZipTest, ZipOfAFolderPassesThePeersWithItsEventTable) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    PutTree();
    XzSetFilesToProcessA(handle, src.string());
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    const auto t = Peer({"unzip", "-t", Arc()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    const auto p = PythonNames(Arc());
    ASSERT_EQ(p.exitCode, 0) << p.output;
    // Giving the folder itself, without a mask, takes in its subfolders and keeps its own name in
    // front.
    EXPECT_NE(p.output.find("src/sub/deep/d.txt"), std::string::npos) << p.output;

    // Per file: 4 while collecting, then 2 and 9 (adding); 10 for progress;
    // 12 closes the action.
    EXPECT_EQ(Count(xz_event::kStoredName), 4);
    EXPECT_EQ(Count(xz_event::kCurrentFile), 4);
    EXPECT_EQ(Count(xz_event::kFileStatus), 4);
    EXPECT_GE(Count(xz_event::kGlobalStatus), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().number, xz_event::kPreviewTotals);
    const auto nums = Numbers();
    const auto last4 = std::find(nums.rbegin(), nums.rend(), xz_event::kStoredName);
    const auto first2 = std::find(nums.begin(), nums.end(), xz_event::kCurrentFile);
    // base() of the reverse iterator points one past the last 4, so the left side is its index
    // plus one, and the right side adds one to match. For the numbers 4 4 2 9 this gives 2 < 3,
    // which holds; for 4 2 4 2 it gives 3 < 2, which fails because a file was added before
    // collecting had ended.
    EXPECT_LT(std::distance(nums.begin(), last4.base()), std::distance(nums.begin(), first2) + 1);
    for (const auto& e : events) EXPECT_EQ(e.operation, xz_op::kAdding) << e.number;
    // The events all carried the adding operation; once the call has returned the handle must be
    // idle again.
    EXPECT_EQ(XzGetCurrentOperation(handle), xz_op::kNone);
}

TEST_F(VendorZipTest, StoredNamesAreWritableInEventFour) {
    REQUIRE_PEER("python3");
    Put("a.txt", "aaa");
    onEvent = [](Integer n, TXzEventRecord& r) {
        // The library takes Name back from the record after the event, so what is assigned here
        // becomes the stored name.
        if (n == xz_event::kStoredName) static_cast<TXzNameEvent&>(r).Name = "renamed/x.txt";
    };
    XzSetFilesToProcessA(handle, (src / "a.txt").string());
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    const auto p = PythonNames(Arc());
    ASSERT_EQ(p.exitCode, 0) << p.output;
    EXPECT_NE(p.output.find("renamed/x.txt"), std::string::npos) << p.output;
}

TEST_F(VendorZipTest, LevelsMethodsAndInvalidSettings) {
    REQUIRE_PEER("python3");
    Put("a.txt", kText);
    struct Case {
        Integer level, method;
        Int64 split;
        Integer result;
        std::string line;  // what python sees, "" when nothing is written
    };
    // The numbers after the name are the method and whether the entry is encrypted. Level 0 stores
    // the data although method 8 is asked for, and method 18 is accepted but python sees 8. The
    // last three rows each break one setting, the level, the method or the split size, and must be
    // refused.
    const std::vector<Case> cases = {
        {0, 8, 0, xz::kSuccess, "src/a.txt 0 0"},  {1, 8, 0, xz::kSuccess, "src/a.txt 8 0"},
        {6, 8, 0, xz::kSuccess, "src/a.txt 8 0"},  {9, 8, 0, xz::kSuccess, "src/a.txt 8 0"},
        {9, 18, 0, xz::kSuccess, "src/a.txt 8 0"}, {12, 8, 0, xz::kInvalidSettings, ""},
        {6, 12, 0, xz::kInvalidSettings, ""},      {6, 8, 100000, xz::kInvalidSettings, ""},
    };
    for (const Case& c : cases) {
        // An archive left by the case before would be added to, and would fail the check that a
        // refused case writes nothing.
        fs::remove(Arc());
        Defaults(Arc());
        XzSetFilesToProcessA(handle, (src / "*").string());
        XzSetCompressionLevel(handle, c.level);
        XzSetCompressionMethod(handle, c.method);
        XzSetSplitSize(handle, c.split);
        EXPECT_EQ(XzZip(handle), c.result) << c.level << " " << c.method;
        if (c.line.empty()) {
            EXPECT_FALSE(fs::exists(Arc()));
            continue;
        }
        const auto p = PythonNames(Arc());
        EXPECT_NE(p.output.find(c.line), std::string::npos) << p.output;
    }
}

TEST_F(VendorZipTest, SplitSizeHandsTheZipToTheSplitter) {
    Put("a.txt", kText);
    std::string gotZip;
    Int64 gotSize = 0;
    // This splitter only notes what it is given and cuts nothing. Its 0 counts as success and lets
    // XzZip succeed.
    XzSetSplitter(handle, [&](const std::string& zip, Int64 size) {
        gotZip = zip;
        gotSize = size;
        return 0;
    });
    XzSetFilesToProcessA(handle, (src / "*").string());
    XzSetSplitSize(handle, 4096);
    EXPECT_EQ(XzZip(handle), xz::kSuccess);
    EXPECT_EQ(gotZip, Arc());
    EXPECT_EQ(gotSize, 4096);
}

TEST_F(VendorZipTest, TraditionalCipherOpensWithUnzipP) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    PutTree();
    XzSetFilesToProcessA(handle, src.string());
    XzSetEncryptionPasswordA(handle, "pa55");
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    const auto t = Peer({"unzip", "-P", "pa55", "-t", Arc()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    // The right password alone proves little, as unzip would also pass a zip that is not
    // encrypted. That a wrong one fails shows the password is needed.
    EXPECT_NE(Peer({"unzip", "-P", "nope", "-t", Arc()}).exitCode, 0);
    const auto p = PythonNames(Arc(), "pa55");
    ASSERT_EQ(p.exitCode, 0) << p.output;
    // The method is still 8, and the last number is 1 where the runs without a password expect 0.
    EXPECT_NE(p.output.find("src/a.txt 8 1"), std::string::npos) << p.output;
}

// Archives of the peers: a file added and one removed, each result checked
// by both peers.
TEST_F(VendorZipTest, AddAndRemoveOnPeerArchives) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    Put("one.txt", kText);
    Put("two.txt", "second");
    Put("new.txt", "added later");
    struct Maker {
        std::string name;
        std::vector<std::string> argv;
    };
    const std::vector<Maker> makers = {
        {"infozip", {"zip", "-q", "peer.zip", "one.txt", "two.txt"}},
        {"python",
         {"python3", "-c",
          "import zipfile; z=zipfile.ZipFile('peer.zip','w',zipfile.ZIP_DEFLATED); z.write('one.txt'); "
          "z.write('two.txt'); z.close()"}},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.name);
        // zip would add to the archive of the round before, which already holds new.txt, so each
        // maker starts without one.
        fs::remove(src / "peer.zip");
        ASSERT_EQ(Peer(m.argv, src).exitCode, 0);
        const std::string arc = (src / "peer.zip").string();
        Defaults(arc);
        XzSetFilesToProcessA(handle, (src / "new.txt").string());
        // Stores the bare new.txt beside the peers' bare names; with paths kept the folder would
        // be stored in front.
        XzSetPreservePaths(handle, 0);
        ASSERT_EQ(XzZip(handle), xz::kSuccess);
        auto p = PythonNames(arc);
        ASSERT_EQ(p.exitCode, 0) << p.output;
        EXPECT_NE(p.output.find("new.txt"), std::string::npos) << p.output;
        EXPECT_NE(p.output.find("one.txt"), std::string::npos) << p.output;

        Defaults(arc);
        // Removing matches the names stored in the archive, so no path on disk is given.
        XzSetFilesToProcessA(handle, "two.txt");
        ASSERT_EQ(XzRemoveFiles(handle), xz::kSuccess);
        EXPECT_EQ(Count(xz_event::kDeletingFile), 1);
        for (const auto& e : Of(xz_event::kFileStatus)) EXPECT_EQ(e.operation, xz_op::kDeleting);
        const auto t = Peer({"unzip", "-t", arc});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        p = PythonNames(arc);
        ASSERT_EQ(p.exitCode, 0) << p.output;
        EXPECT_EQ(p.output.find("two.txt"), std::string::npos) << p.output;

        Defaults(arc);
        XzSetFilesToProcessA(handle, "absent*.txt");
        // A mask without a match is reported and not passed off as a success.
        EXPECT_EQ(XzRemoveFiles(handle), xz::kNothingToDo);
    }
}

TEST_F(VendorZipTest, StubInFrontSurvivesAddAndRemove) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    Put("one.txt", kText);
    Put("two.txt", "second");
    Put("new.txt", "added later");
    ASSERT_EQ(Peer({"zip", "-q", "plain.zip", "one.txt", "two.txt"}, src).exitCode, 0);
    const std::string stub = testsupport::RandomBytes(3000, 9);
    const fs::path arc = tmp / "sfx.zip";
    testsupport::WriteFile(arc, stub + testsupport::ReadFile(src / "plain.zip"));
    // The joined file has 3000 bytes in front of the zip, so the stored offsets are corrected by
    // that amount before the library gets it.
    ASSERT_EQ(Peer({"zip", "-A", arc.string()}).exitCode, 0);

    Defaults(arc.string());
    XzSetFilesToProcessA(handle, (src / "new.txt").string());
    XzSetPreservePaths(handle, 0);
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    // Only the first 3000 bytes are compared, since the zip behind them is meant to change.
    EXPECT_TRUE(testsupport::ReadFile(arc).substr(0, stub.size()) == stub);
    // The second run of unzip happens only on failure, to show its output.
    EXPECT_EQ(Peer({"unzip", "-t", arc.string()}).exitCode, 0) << Peer({"unzip", "-t", arc.string()}).output;
    EXPECT_EQ(Peer({"7zz", "t", arc.string()}).exitCode, 0);

    Defaults(arc.string());
    XzSetFilesToProcessA(handle, "one.txt");
    ASSERT_EQ(XzRemoveFiles(handle), xz::kSuccess);
    EXPECT_TRUE(testsupport::ReadFile(arc).substr(0, stub.size()) == stub);
    const auto t = Peer({"unzip", "-t", arc.string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    // unzip -t names each entry it tests, so a name missing from its output is missing from the
    // archive.
    EXPECT_EQ(t.output.find("one.txt"), std::string::npos);
    const auto s = Peer({"7zz", "t", arc.string()});
    EXPECT_EQ(s.exitCode, 0) << s.output;
}

TEST_F(VendorZipTest, ReplaceRepliesAreHonoured) {
    REQUIRE_PEER("unzip");
    Put("a.txt", "old content");
    XzSetFilesToProcessA(handle, (src / "a.txt").string());
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    Put("a.txt", "new content, longer", 1700000000);
    // Reply 0 has to come first: it expects the old content still in the archive, and reply 1
    // replaces that content.
    for (Integer reply : {0, 1}) {
        Defaults(Arc());
        XzSetFilesToProcessA(handle, (src / "a.txt").string());
        onEvent = [reply](Integer n, TXzEventRecord& r) {
            if (n == xz_event::kReplaceFile) static_cast<TXzReplaceFile&>(r).Reply = reply;
        };
        const Integer rc = XzZip(handle);
        EXPECT_EQ(Count(xz_event::kReplaceFile), 1);
        const auto out = Peer({"unzip", "-p", Arc()});
        if (reply == 1) {
            EXPECT_EQ(rc, xz::kSuccess);
            EXPECT_EQ(out.output, "new content, longer");
        } else {
            // With its only file refused the run has nothing left to add, so it must not report
            // success; the exact code is left open.
            EXPECT_NE(rc, xz::kSuccess);
            EXPECT_EQ(out.output, "old content");
        }
    }
}

TEST_F(VendorZipTest, PreviewTotalsMatchPythonsWalk) {
    REQUIRE_PEER("python3");
    PutTree();
    Put("sub/e.log", std::string(1234, 'e'));
    // The expected count and total come from python's own walk of the folder, so the library's
    // search is not measured against itself.
    const std::string script = R"(
import os, sys, fnmatch
total = 0; count = 0
for root, dirs, files in os.walk(sys.argv[1]):
    for f in files:
        if fnmatch.fnmatch(f.lower(), sys.argv[2]):
            total += os.path.getsize(os.path.join(root, f)); count += 1
print(count, total)
)";
    for (const std::string mask : {"*", "*.txt", "*.log"}) {
        Defaults(Arc());
        XzSetFilesToProcessA(handle, (src / mask).string());
        // No real total is negative, so a totals event that never arrives fails the comparison.
        Int64 total = -1, needed = -1;
        onEvent = [&](Integer n, TXzEventRecord& r) {
            if (n == xz_event::kPreviewTotals) {
                total = static_cast<TXzPreviewTotals&>(r).TotalSize;
                needed = static_cast<TXzPreviewTotals&>(r).TotalCompressed;
            }
        };
        ASSERT_EQ(XzPreviewFiles(handle, 1), xz::kSuccess);
        const auto p = Peer({"python3", "-c", script, src.string(), mask});
        ASSERT_EQ(p.exitCode, 0);
        // Built the way python prints it, count, space, total and line end. For *.log only e.log
        // matches, which gives 1 1234.
        EXPECT_EQ(std::to_string(Count(xz_event::kListingEntry)) + " " + std::to_string(total) + "\n", p.output);
        EXPECT_EQ(needed, total);
        // A preview only looks; it must not create the archive.
        EXPECT_FALSE(fs::exists(Arc()));
    }
}

TEST_F(VendorZipTest, NestedActionGets516AndAbortFromProgressKeepsTheOldArchive) {
    REQUIRE_PEER("unzip");
    Put("a.txt", "first");
    XzSetFilesToProcessA(handle, (src / "a.txt").string());
    ASSERT_EQ(XzZip(handle), xz::kSuccess);
    // The whole old archive is kept in memory to compare with after the abort.
    const std::string before = testsupport::ReadFile(Arc());

    // 3 MiB of random data give the run enough work to report progress before it is done.
    Put("big.bin", testsupport::RandomBytes(3 << 20, 5));
    Defaults(Arc());
    XzSetFilesToProcessA(handle, (src / "big.bin").string());
    std::vector<Integer> nested;
    onEvent = [&](Integer n, TXzEventRecord&) {
        if (n != xz_event::kGlobalStatus) return;
        // Both calls use the handle that is busy with the outer run, so each must come back with
        // kBusy and leave that run alone. The abort is set after them, and it is what ends the
        // outer run.
        nested.push_back(XzZip(handle));
        nested.push_back(XzUnzip(handle));
        XzSetAbort(handle, 1);
    };
    EXPECT_EQ(XzZip(handle), xz::kAborted);
    ASSERT_FALSE(nested.empty());
    for (Integer r : nested) EXPECT_EQ(r, xz::kBusy);
    // Byte for byte the same: an aborted run may not leave part of its work in the existing
    // archive.
    EXPECT_TRUE(testsupport::ReadFile(Arc()) == before);
    EXPECT_EQ(Peer({"unzip", "-t", Arc()}).exitCode, 0);

    // Another handle may run inside the event.
    const Integer other = XzCreateXceedZipA();
    XzSetZipFilenameA(other, (tmp / "other.zip").string());
    XzSetFilesToProcessA(other, (src / "a.txt").string());
    Put("b.txt", "second");
    Defaults(Arc());
    XzSetFilesToProcessA(handle, (src / "b.txt").string());
    Integer otherResult = -1;
    onEvent = [&](Integer n, TXzEventRecord&) {
        // The -1 means not run yet, so the inner zip starts at the first file and is not repeated
        // by later events.
        if (n == xz_event::kCurrentFile && otherResult < 0) otherResult = XzZip(other);
    };
    EXPECT_EQ(XzZip(handle), xz::kSuccess);
    EXPECT_EQ(otherResult, xz::kSuccess);
    EXPECT_EQ(Peer({"unzip", "-t", (tmp / "other.zip").string()}).exitCode, 0);
    // The test created this handle itself, so it also has to destroy it.
    XzDestroyXceedZip(other);
}

TEST_F(VendorZipTest, DestroyingTheHandleInsideAnEventIsSafe) {
    Put("a.txt", kText);
    XzSetFilesToProcessA(handle, (src / "a.txt").string());
    onEvent = [&](Integer n, TXzEventRecord&) {
        // The handle is destroyed while XzZip is still working with it. What that call uses must
        // last until it returns, and it must end as aborted; the next call then finds no such
        // handle.
        if (n == xz_event::kCurrentFile) XzDestroyXceedZip(handle);
    };
    EXPECT_EQ(XzZip(handle), xz::kAborted);
    EXPECT_EQ(XzZip(handle), xz::kInvalidSettings);  // gone
}

TEST_F(VendorZipTest, SpanningOntoFakeRemovableDisks) {
    REQUIRE_PEER("unzip");
    platform::FakeVolumeService fake;
    platform::VolumeService* previous = platform::SetVolumeService(&fake);
    const std::string drive = (tmp / "drive").string();
    for (int i = 0; i < 4; ++i) {
        platform::FakeVolumeService::Disk d;
        d.folder = (tmp / ("disk" + std::to_string(i))).string();
        d.label = "BLANK";
        d.serial = 0x2000u + uint32_t(i);
        d.quota = 64 * 1024;
        fake.AddDisk(d);
    }
    ASSERT_TRUE(fake.Mount(drive, 0));
    // Random data larger than the 65536 bytes of one disk, so the set needs at least a second one;
    // two disks offer 131072.
    Put("a.bin", testsupport::RandomBytes(100000, 1));
    Put("b.txt", std::string(10000, 'b'));
    Defaults(drive + "/set.zip");
    XzSetFilesToProcessA(handle, (src / "*").string());
    onEvent = [&](Integer n, TXzEventRecord& r) {
        if (n != xz_event::kInsertDisk) return;
        // Disk 1 is mounted before the run, so only requests for other numbers change the disk.
        if (static_cast<TXzInsertDisk&>(r).DiskNumber != 1) fake.InsertNextDisk(drive);
    };
    // Each disk's new label is confirmed through the prompter.
    platform::ScriptedPrompter prompter;
    for (int i = 0; i < 8; ++i) prompter.Push(platform::PromptAnswer::Yes);
    platform::SetPrompter(&prompter);
    const Integer rc = XzZip(handle);
    platform::SetPrompter(nullptr);
    // The hooks are put back before the checks. If the replaced service has the address of fake
    // itself, nullptr is set, so that no pointer to the local stays behind.
    platform::SetVolumeService(previous == &fake ? nullptr : previous);
    EXPECT_EQ(rc, xz::kSuccess);
    EXPECT_GE(Count(xz_event::kInsertDisk), 2);
    EXPECT_TRUE(fs::exists(tmp / "disk0" / "set.zip"));
    EXPECT_TRUE(fs::exists(tmp / "disk1" / "set.zip"));

    // A refused disk aborts.
    platform::FakeVolumeService fake2;
    previous = platform::SetVolumeService(&fake2);
    for (int i = 0; i < 3; ++i) {
        platform::FakeVolumeService::Disk d;
        d.folder = (tmp / ("r" + std::to_string(i))).string();
        d.quota = 64 * 1024;
        d.serial = 0x3000u + uint32_t(i);
        fake2.AddDisk(d);
    }
    const std::string drive2 = (tmp / "drive2").string();
    ASSERT_TRUE(fake2.Mount(drive2, 0));
    Defaults(drive2 + "/set.zip");
    XzSetFilesToProcessA(handle, (src / "*").string());
    onEvent = [&](Integer n, TXzEventRecord& r) {
        // Refuses whichever disk is asked for. The handler mounts nothing, so the run can only end
        // by taking the refusal.
        if (n == xz_event::kInsertDisk) static_cast<TXzInsertDisk&>(r).Reply = 0;
    };
    const Integer refused = XzZip(handle);
    platform::SetVolumeService(previous == &fake2 ? nullptr : previous);
    EXPECT_EQ(refused, xz::kAborted);
}

TEST_F(VendorZipTest, SelfExtractorConvertNeedsItsWriter) {
    XzSetSfxBinaryModuleA(handle, "/nonexistent/stub.bin");
    XzSetSfxDefaultPasswordA(handle, "secret");
    XzSetSfxMessagesA(handle, 3, "Welcome");
    // An index this high must do no harm: the password and the message set before it are still
    // read back below.
    XzSetSfxStringsA(handle, 99, "ignored");
    // Fails while no writer is set. The same call succeeds further down once there is one,
    // although the module path still names no existing file.
    EXPECT_EQ(XzConvertA(handle, (tmp / "x.exe").string()), xz::kNoBinary);
    std::string seenPassword, seenMessage;
    XzSetSfxWriter(handle, [&](const TSfxSettings& s, const std::string&, const std::string&) {
        seenPassword = s.DefaultPassword;
        // The same index that was passed to XzSetSfxMessagesA, so messages are kept under the
        // caller's number without a shift.
        seenMessage = s.Messages[3];
        return 0;
    });
    EXPECT_EQ(XzConvertA(handle, (tmp / "x.exe").string()), xz::kSuccess);
    EXPECT_EQ(seenPassword, "secret");
    EXPECT_EQ(seenMessage, "Welcome");
}

// Needs no fixture, because the mapping is a plain function of the error number and uses no
// handle.
TEST(VendorZipResults, EveryEngineErrorMapsToALibraryCode) {
    struct Case {
        Integer engine, result;
    };
    // The last row passes a bare number in place of a named error. It must end as kCorrupted and
    // not as a success, so an error the mapping does not know is still reported as a failure.
    const std::vector<Case> cases = {
        {errors::kUserCanceled, xz::kAborted},     {errors::kDiskFull, xz::kWriteError},
        {errors::kNotAnArchive, xz::kNotAZip},     {errors::kReadError, xz::kReadError},
        {errors::kOutOfMemory, xz::kOutOfMemory},  {errors::kFileListUnreadable, xz::kCorrupted},
        {errors::kNoFilesFound, xz::kNothingToDo}, {12345, xz::kCorrupted},
    };
    for (const Case& c : cases) EXPECT_EQ(ResultOfEngineError(c.engine), c.result) << c.engine;
}

}  // namespace
}  // namespace vornix::vendorzip
