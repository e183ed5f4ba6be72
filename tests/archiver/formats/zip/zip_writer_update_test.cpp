// Updating zip archives: add, refresh, move, delete and rename leave the
// other entries byte for byte; archives of Info-ZIP with forced ZIP64 and
// with data descriptors update cleanly; an archive whose entries cannot be
// read is left alone; comments are edited in place.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archiver/engine/zip/zip_records.h"
#include "archiver/formats/zip/zip_writer.h"
#include "rtl/le.h"
#include "tests/archiver/formats/zip/zip_writer_fixture.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;

// Runs a zip writer through its update switches on archives it wrote itself and on ones made by
// Info-ZIP, then checks the result at byte level and with outside tools. ReadLayout parses an
// archive independently of the writer, so a snapshot taken before an update can be compared record
// by record with one taken after it. Each test puts files on disk, prepares a TZip, runs a switch
// and then looks at the returned count, the layout, the peers' verdict and the collected error
// codes. The fixture's paths and codes are shared state, so loops over several cases remove or
// overwrite the archive before reusing it.
testsupport::RunResult Peer(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    return testsupport::Run(argv, cwd);
}

// Built once at start-up. The text repeats after eleven lines, so it deflates well, and the tests
// take substrings of it to get files with different contents.
const std::string kText = [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += "update test line " + std::to_string(i % 11) + "\n";
    return s;
}();

// Each entry's whole record in the file (local header to the next entry
// or the directory, so a data descriptor counts), by name; and the names
// in directory order.
struct Layout {
    std::map<std::string, std::string> raw;
    // Duplicate names would appear here once per entry, whereas raw keeps just the one with the
    // highest offset.
    std::vector<std::string> order;
    // Set as the last step of ReadLayout. While it is false, order may hold the names parsed
    // before the failure and raw is still empty.
    bool ok = false;
};

// Finds the directory through the end record, walks the central headers for names and local
// offsets, then cuts the file at those offsets. It relies on entries lying back to back with the
// directory right behind them, so a gap would count as part of the entry before it.
Layout ReadLayout(const std::string& path) {
    Layout l;
    const std::string b = testsupport::ReadFile(path);
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    // The search runs backwards because the end record is the last structure in the file. Its
    // fixed part is 22 bytes, which must fit before the fields are read.
    const size_t end = b.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > b.size()) return l;
    uint64_t dir = rtl::GetLE32(p + end + 16);
    uint64_t count = rtl::GetLE16(p + end + 10);
    // A ZIP64 locator, when there is one, takes the 20 bytes just before the end record. Its
    // 8-byte pointer to the ZIP64 end record starts at offset 8, hence end - 12, and the 64-bit
    // count and directory offset then replace the short ones.
    if (end >= 20 && b.compare(end - 20, 4, std::string("PK\x06\x07", 4)) == 0) {
        const uint64_t z = rtl::GetLE64(p + end - 12);
        dir = rtl::GetLE64(p + z + 48);
        count = rtl::GetLE64(p + z + 32);
    }
    std::vector<std::pair<uint64_t, std::string>> starts;
    size_t pos = size_t(dir);
    for (uint64_t i = 0; i < count; ++i) {
        if (pos + 46 > b.size() || rtl::GetLE32(p + pos) != 0x02014B50) return l;
        const size_t n = rtl::GetLE16(p + pos + 28), e = rtl::GetLE16(p + pos + 30), c = rtl::GetLE16(p + pos + 32);
        uint64_t off = rtl::GetLE32(p + pos + 42);
        const std::string name = b.substr(pos + 46, n);
        // All ones in the 32-bit offset field means the real offset is in the extra field with id
        // 1.
        if (off == 0xFFFFFFFFu) {
            // The ZIP64 field: the sizes first when they are marked too.
            size_t q = pos + 46 + n;
            while (q + 4 <= pos + 46 + n + e) {
                const uint16_t id = rtl::GetLE16(p + q), sz = rtl::GetLE16(p + q + 2);
                if (id == 1) {
                    size_t v = q + 4;
                    // The ZIP64 field holds only the values whose 32-bit fields are marked, in the
                    // order uncompressed size, compressed size, offset. With both sizes marked the
                    // offset is therefore 16 bytes in, with neither it comes first.
                    if (rtl::GetLE32(p + pos + 24) == 0xFFFFFFFFu) v += 8;
                    if (rtl::GetLE32(p + pos + 20) == 0xFFFFFFFFu) v += 8;
                    off = rtl::GetLE64(p + v);
                }
                q += 4 + sz;
            }
        }
        starts.emplace_back(off, name);
        l.order.push_back(name);
        pos += 46 + n + e + c;
    }
    std::vector<std::pair<uint64_t, std::string>> sorted = starts;
    // Directory order need not be file order, so the records are sorted by offset before each is
    // cut at the start of the next. The last one runs up to the directory.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        const uint64_t to = i + 1 < sorted.size() ? sorted[i + 1].first : dir;
        l.raw[sorted[i].second] = b.substr(size_t(sorted[i].first), size_t(to - sorted[i].first));
    }
    l.ok = true;
    return l;
}

class ZipUpdateTest : public ZipWriterFixture {
protected:
    // Answers the writer's questions so that an existing entry is replaced and not renamed. Tests
    // that want another outcome assign their own handlers after this call.
    void Prepare(TZip& z) {
        CollectErrors(z);
        z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                             Integer, Integer, bool& replace) { replace = true; };
        z.OnRenameDupeFile = [](rtl::TObject*, const String&, String&, bool& rename) { rename = false; };
    }

    Integer Go(TZip& z, TSwitch sw, const std::vector<std::string>& spec) { return Run(z, sw, spec); }

    // unzip -t and 7zz t accept the archive, and every entry python reads
    // equals the file under tmp of its name (`expect` names them all).
    void PeersAccept(const std::vector<std::string>& expect) {
        const auto t = Peer({"unzip", "-t", arc});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        const auto s = Peer({"7zz", "t", arc});
        EXPECT_EQ(s.exitCode, 0) << s.output;
        const std::string script = R"(
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in sorted(z.namelist()):
    if not i.endswith('/') and os.path.exists(os.path.join(sys.argv[2], i)):
        assert z.read(i) == open(os.path.join(sys.argv[2], i), 'rb').read(), i
    print(i)
)";
        const auto p = Peer({"python3", "-c", script, arc, tmp.path().string()});
        ASSERT_EQ(p.exitCode, 0) << p.output;
        // The script prints each name but compares contents only where a file of that name exists
        // under tmp. An entry d.txt made from src/d.txt is thus listed without a comparison,
        // unless the test first copies the file to the matching place.
        std::string want;
        std::vector<std::string> sorted = expect;
        std::sort(sorted.begin(), sorted.end());
        for (const auto& n : sorted) want += n + "\n";
        EXPECT_EQ(p.output, want);
    }
};

TEST_F(ZipUpdateTest, EverySwitchKeepsTheOtherEntriesByteForByte) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    Put("a.txt", kText);
    Put("b.txt", kText.substr(100));
    Put("c.bin", testsupport::RandomBytes(5000, 9));
    TZip z;
    Prepare(z);
    z.MainComment->SetComment(std::string_view("kept comment"));
    // A wildcard spec stores names with their folder, such as src/a.txt, while naming one file
    // outright, as for d.txt below, stores the bare name. The later steps depend on this
    // difference.
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "*").string()}), 3);
    const Layout first = ReadLayout(arc);
    ASSERT_TRUE(first.ok);

    // Add.
    Put("d.txt", "fourth");
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "d.txt").string()}), 1);
    Layout l = ReadLayout(arc);
    for (const char* n : {"src/a.txt", "src/b.txt", "src/c.bin"}) EXPECT_EQ(l.raw[n], first.raw.at(n)) << n;
    PeersAccept({"d.txt", "src/a.txt", "src/b.txt", "src/c.bin"});
    EXPECT_NE(testsupport::ReadFile(arc).find("kept comment"), std::string::npos);

    // Refresh: only the newer file is replaced, in its place.
    Put("b.txt", "refreshed content", 1700000000);
    // Wildcards are used so that the names resolve to src/b.txt and src/c.bin, the entries already
    // stored. Both match, but c.bin has not changed, so the count is 1.
    ASSERT_EQ(Go(z, TSwitch::swRefresh, {(src / "b.t*").string(), (src / "c.b*").string()}), 1);
    l = ReadLayout(arc);
    for (const char* n : {"src/a.txt", "src/c.bin", "d.txt"}) EXPECT_EQ(l.raw[n], first.raw.count(n) ? first.raw.at(n) : l.raw[n]) << n;
    EXPECT_NE(l.raw["src/b.txt"], first.raw.at("src/b.txt"));
    // In its old place.
    EXPECT_EQ(std::find(l.order.begin(), l.order.end(), "src/b.txt") - l.order.begin(),
              std::find(first.order.begin(), first.order.end(), "src/b.txt") - first.order.begin());
    PeersAccept({"d.txt", "src/a.txt", "src/b.txt", "src/c.bin"});

    // Move.
    Put("e.txt", "moved");
    ASSERT_EQ(Go(z, TSwitch::swMove, {(src / "e.txt").string()}), 1);
    EXPECT_FALSE(fs::exists(src / "e.txt"));
    l = ReadLayout(arc);
    for (const char* n : {"src/a.txt", "src/c.bin"}) EXPECT_EQ(l.raw[n], first.raw.at(n)) << n;
    // The three original entries plus d.txt and e.txt; the refresh replaced an entry and added
    // none.
    EXPECT_EQ(l.order.size(), 5u);

    // Delete.
    ASSERT_EQ(Go(z, TSwitch::swDelete, {"src/b.txt", "e.txt"}), 2);
    l = ReadLayout(arc);
    for (const char* n : {"src/a.txt", "src/c.bin"}) EXPECT_EQ(l.raw[n], first.raw.at(n)) << n;
    PeersAccept({"d.txt", "src/a.txt", "src/c.bin"});

    // Rename: the same file again; the old entry goes under a new name with
    // its data untouched.
    z.OnRenameDupeFile = [](rtl::TObject*, const String&, String& newName, bool& rename) {
        newName = "old/a.txt";
        rename = true;
    };
    // The wildcard again yields src/a.txt, which collides with the stored entry. The count covers
    // the newly added file and not the renamed one.
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.t*").string()}), 1);
    l = ReadLayout(arc);
    const std::string before = first.raw.at("src/a.txt"), after = l.raw["old/a.txt"];
    ASSERT_GT(after.size(), 30u);
    // Skips the 30-byte local header and the 9-byte name. Old and new name are both 9 characters
    // long, so the same cut works on both records.
    EXPECT_EQ(after.substr(30 + 9), before.substr(30 + 9));
    // Bytes 4 to 25 of the local header run from the version needed through flags, method, time
    // and CRC to the two sizes. A rename may alter only the name and its length.
    EXPECT_EQ(after.substr(4, 22), before.substr(4, 22));
    EXPECT_EQ(l.raw["src/c.bin"], first.raw.at("src/c.bin"));
    // Gives the renamed entry a file of its own name under tmp, so that its contents are compared
    // too.
    fs::create_directories(tmp / "old");
    fs::copy_file(src / "a.txt", tmp / "old/a.txt");
    PeersAccept({"d.txt", "old/a.txt", "src/a.txt", "src/c.bin"});
    EXPECT_TRUE(codes.empty());
}

TEST_F(ZipUpdateTest, InfoZipArchivesWithZip64AndDescriptorsUpdate) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    Put("a.txt", kText);
    Put("b.bin", testsupport::RandomBytes(3000, 4));
    Put("c.txt", "third");
    struct Case {
        std::string what;
        std::vector<std::string> argv;  // run in tmp; the archive on stdout when "-" is in it
    };
    const std::vector<Case> cases = {
        {"forced zip64", {"zip", "-q", "-fz", arc, "src/a.txt", "src/b.bin", "src/c.txt"}},
        {"data descriptors", {"zip", "-q", "-", "src/a.txt", "src/b.bin", "src/c.txt"}},
        {"descriptors, stored", {"zip", "-q", "-0", "-", "src/a.txt", "src/b.bin", "src/c.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // zip adds to an archive that already exists, so the one from the previous case has to go
        // first.
        fs::remove(arc);
        const auto made = Peer(c.argv, tmp.path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // zip - writes to a pipe: the archive comes back through it.
        if (std::find(c.argv.begin(), c.argv.end(), "-") != c.argv.end()) testsupport::WriteFile(arc, made.output);
        const Layout first = ReadLayout(arc);
        ASSERT_TRUE(first.ok);

        TZip z;
        Prepare(z);
        Put("d.txt", "added");
        ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "d.txt").string()}), 1);
        Layout l = ReadLayout(arc);
        // The records span everything up to the next entry, so a lost or rewritten data descriptor
        // would show up here.
        for (const char* n : {"src/a.txt", "src/b.bin", "src/c.txt"}) EXPECT_EQ(l.raw[n], first.raw.at(n)) << n;
        PeersAccept({"d.txt", "src/a.txt", "src/b.bin", "src/c.txt"});

        z.OnRenameDupeFile = [](rtl::TObject*, const String&, String& newName, bool& rename) {
            newName = "src/renamed.bin";
            rename = true;
        };
        // Info-ZIP's attributes differ from ours: the old entry is not
        // replaced but renamed.
        z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                             Integer, Integer, bool& replace) { replace = false; };
        // copy_file below throws if its target exists, so the path is cleared first.
        fs::remove(tmp / "src/renamed.bin");
        ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "b.b*").string()}), 1);
        fs::copy_file(src / "b.bin", tmp / "src/renamed.bin");
        PeersAccept({"d.txt", "src/a.txt", "src/b.bin", "src/c.txt", "src/renamed.bin"});
        fs::remove(tmp / "src/renamed.bin");

        ASSERT_EQ(Go(z, TSwitch::swDelete, {"src/a.txt"}), 1);
        l = ReadLayout(arc);
        // Compared with the layout from before the first update: the record has been through an
        // add, a rename and a delete, and has moved forward, yet its bytes must be the same.
        EXPECT_EQ(l.raw["src/c.txt"], first.raw.at("src/c.txt"));
        PeersAccept({"d.txt", "src/b.bin", "src/c.txt", "src/renamed.bin"});
        EXPECT_TRUE(codes.empty());
    }
}

// An update has to read the whole old directory before it can write a new archive. When that
// fails, the add must return 0, report an error and leave the file's bytes alone.
TEST_F(ZipUpdateTest, UnreadableArchiveIsLeftUntouched) {
    REQUIRE_PEER("zip");
    Put("a.txt", kText);
    Put("b.txt", kText.substr(7));
    ASSERT_EQ(Peer({"zip", "-q", arc, "src/a.txt", "src/b.txt"}, tmp.path()).exitCode, 0);
    const std::string good = testsupport::ReadFile(arc);
    const size_t dir = good.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(dir, std::string::npos);
    std::string brokenEntry = good;
    brokenEntry[dir + 46 + 9 + 10] ^= 0x55;  // a byte of the second central header's signature region
    std::string secondSig = good;
    // Starting 4 bytes past the first central signature makes the search find the second one.
    // Changing its second byte spoils that header while the first header and the end record stay
    // intact.
    const size_t second = good.find(std::string("PK\x01\x02", 4), dir + 4);
    secondSig[second + 1] = 'X';
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not a zip at all", testsupport::RandomBytes(4000, 5)},
        {"second central header damaged", secondSig},
        {"directory cut short", good.substr(0, second + 10) + good.substr(good.size() - 22)},
    };
    Put("new.txt", "new");
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        testsupport::WriteFile(arc, bytes);
        TZip z;
        Prepare(z);
        codes.clear();
        EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "new.txt").string()}), 0);
        EXPECT_EQ(testsupport::ReadFile(arc), bytes);
        EXPECT_FALSE(codes.empty());
    }
}

// Deleting the first entry makes the two behind it move forward, so a cancel at that point could
// lose entries that were never meant to go. The stored order b, c, a is asserted first because the
// test depends on it.
TEST_F(ZipUpdateTest, CancelBetweenEntriesKeepsEveryEntryMeantToStay) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    Put("b.txt", kText);
    Put("c.txt", kText.substr(3));
    Put("a.txt", kText.substr(5));
    ASSERT_EQ(Peer({"zip", "-q", arc, "src/b.txt", "src/c.txt", "src/a.txt"}, tmp.path()).exitCode, 0);
    ASSERT_EQ(ReadLayout(arc).order, (std::vector<std::string>{"src/b.txt", "src/c.txt", "src/a.txt"}));
    const std::string before = testsupport::ReadFile(arc);
    const Layout first = ReadLayout(arc);
    TZip z;
    Prepare(z);
    // Cancels from inside the delete notification, while the run is under way.
    z.OnDeleteFile = [&z](rtl::TObject*, const String&, Integer, Integer) { z.SetCancel(true); };
    // The returned count is not checked, since both a finished delete and an untouched archive are
    // accepted.
    Go(z, TSwitch::swDelete, {"src/b.txt"});
    EXPECT_TRUE(Reported(25443));
    // Either the whole delete, with both other entries as they were, or
    // the old archive untouched; never an archive that lost c or a.
    if (testsupport::ReadFile(arc) != before) {
        const Layout l = ReadLayout(arc);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.order, (std::vector<std::string>{"src/c.txt", "src/a.txt"}));
        for (const char* n : {"src/c.txt", "src/a.txt"}) EXPECT_EQ(l.raw.at(n), first.raw.at(n)) << n;
        PeersAccept({"src/a.txt", "src/c.txt"});
    }
    const auto t = Peer({"unzip", "-t", arc});
    EXPECT_EQ(t.exitCode, 0) << t.output;
}

TEST_F(ZipUpdateTest, CommentsAreEditedInPlace) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    Put("a.txt", kText);
    Put("b.txt", "bee");
    TZip z;
    Prepare(z);
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "*").string()}), 2);
    const std::string original = testsupport::ReadFile(arc);

    // Only the archive comment: everything before the end record stays.
    z.SetArchiveFile(arc);
    // Returns the number of entries. Each BeginCommentEdit is closed by an EndCommentEdit, whose
    // argument says whether the edits are written or dropped.
    ASSERT_EQ(z.BeginCommentEdit(), 2);
    z.MainComment->SetComment(std::string_view("new archive comment"));
    EXPECT_TRUE(z.CommentsModified());
    z.EndCommentEdit(true);
    std::string now = testsupport::ReadFile(arc);
    // The archive had no comment yet, so its end record was exactly the last 22 bytes and
    // everything before it must be unchanged.
    EXPECT_EQ(now.substr(0, original.size() - 22), original.substr(0, original.size() - 22));
    EXPECT_EQ(now.substr(now.size() - 19), "new archive comment");

    // Entry comments: the directory is written again.
    ASSERT_EQ(z.BeginCommentEdit(), 2);
    String name, comment;
    int b = -1;
    // Looks the entry up by name, so the test does not depend on the order in which the directory
    // lists the two files.
    for (int i = 0; i < 2; ++i) {
        z.GetEntryComment(i, name, comment);
        if (name == "src/b.txt") b = i;
        EXPECT_EQ(comment, "");
    }
    ASSERT_GE(b, 0);
    z.SetEntryComment(b, "about b");
    z.EndCommentEdit(true);
    const std::string script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(z.comment.decode(), sorted((i.filename, i.comment.decode()) for i in z.infolist()))
)";
    auto p = Peer({"python3", "-c", script, arc});
    EXPECT_EQ(p.output, "new archive comment [('src/a.txt', ''), ('src/b.txt', 'about b')]\n");
    EXPECT_EQ(Peer({"unzip", "-tq", arc}).exitCode, 0);

    // Dropped edits change nothing.
    now = testsupport::ReadFile(arc);
    ASSERT_EQ(z.BeginCommentEdit(), 2);
    z.SetEntryComment(0, "never");
    z.EndCommentEdit(false);
    EXPECT_EQ(testsupport::ReadFile(arc), now);
    // And an update keeps both kinds of comment.
    Put("c.txt", "sea");
    // Adding c.txt rewrites the directory, so both comments have to be carried over from the old
    // one.
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "c.txt").string()}), 1);
    p = Peer({"python3", "-c", script, arc});
    EXPECT_EQ(p.output, "new archive comment [('c.txt', ''), ('src/a.txt', ''), ('src/b.txt', 'about b')]\n");
}

// Checks header encryption through the writer itself: what it wrote with the option on must still
// be readable for an update and a comment edit once the option is off.
TEST_F(ZipUpdateTest, HeaderEncryptedArchiveReadsBackForUpdates) {
    Put("a.txt", kText);
    Put("b.txt", "bee");
    TZip z;
    Prepare(z);
    z.EncryptHeaders = true;
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "*").string()}), 2);
    const std::string bytes = testsupport::ReadFile(arc);
    // With encrypted headers the first signature is PL in place of PK, and the next check makes
    // sure no file name stands in clear text.
    EXPECT_EQ(bytes.substr(0, 4), std::string("PL\x03\x04", 4));
    EXPECT_EQ(bytes.find("src/a.txt"), std::string::npos);
    z.EncryptHeaders = false;
    Put("c.txt", "sea");
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "c.txt").string()}), 1);
    // Opening a comment edit makes the writer read the directory again, which is used here to list
    // the entries. Nothing is edited, so it ends with false.
    ASSERT_EQ(z.BeginCommentEdit(), 3);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        String n, c;
        z.GetEntryComment(i, n, c);
        names.push_back(n);
    }
    z.EndCommentEdit(false);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"c.txt", "src/a.txt", "src/b.txt"}));
    EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace vornix
