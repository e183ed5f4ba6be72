// TZipSearch over plain files (offsets against grep -obaF) and over archives
// made by peer tools: every planted phrase is reported once, with its offset
// in the member, whichever block of the decoder it falls in.
#include <algorithm>
#include <functional>
#include <random>

#include "search_fixtures.h"

namespace {

using namespace searchtest;
using testsupport::TempDir;

// The steps of a search driven by hand, block by block.
class BlockFeeder : public TZipSearch {
public:
    using TZipSearch::BeginMember;
    using TZipSearch::EndMember;
    using TZipSearch::PrepareSearchText;
    using TZipSearch::SearchBuffer;
};

// Reference result for the block tests. The next look starts one byte after the last hit and not
// after its end, so overlapping hits count: "aa" in "aaa" gives 0 and 1. The pattern must not be
// empty.
std::vector<Int64> NaiveHits(const std::string& text, const std::string& pattern, bool firstOnly) {
    std::vector<Int64> out;
    for (size_t k = text.find(pattern); k != std::string::npos; k = text.find(pattern, k + 1)) {
        out.push_back(Int64(k));
        if (firstOnly) break;
    }
    return out;
}

// Drives the search by hand in the order a real one needs: prepare the text, begin the member,
// feed its blocks, end the member. The offsets must equal those of a search over the undivided
// text, so a hit lost at a block edge, or reported from both sides of it, shows up.
TEST(ZipSearch, HitsAcrossBlockBoundariesAreReportedOnce) {
    // The fixed seed gives the same text and patterns on every run, so a failure can be repeated.
    std::mt19937 rng(99);
    std::string text;
    // Only two letters, so short patterns hit often and overlap, and long ones have many near
    // misses.
    for (int i = 0; i < 5000; ++i) text.push_back("ab"[rng() % 2]);
    for (const size_t n : {1u, 2u, 3u, 10u, 60u}) {
        std::string pattern;
        for (size_t k = 0; k < n; ++k) pattern.push_back("ab"[rng() % 2]);
        // At least one planted hit in the middle and one at the end.
        text.replace(2000, n, pattern);
        // A hit that ends with the last byte has no data after it to complete it or to push it
        // out.
        text.replace(text.size() - n, n, pattern);
        for (const TkqvSearchFind find : {TkqvSearchFind::sfAll, TkqvSearchFind::sfFirst}) {
            const auto expected = NaiveHits(text, pattern, find == TkqvSearchFind::sfFirst);
            // The sizes surround the longest pattern (59, 60, 61) and include the extremes. With
            // blocks of 1 a pattern of 60 is spread over 60 calls, and 6000 takes the 5000 bytes
            // in one.
            for (const size_t block : {1u, 2u, 3u, 5u, 9u, 59u, 60u, 61u, 64u, 1000u, 6000u}) {
                SCOPED_TRACE("pattern " + std::to_string(n) + " block " + std::to_string(block) +
                             (find == TkqvSearchFind::sfAll ? " all" : " first"));
                // A new object for each combination, so no bytes held over from another block size
                // can help or harm.
                BlockFeeder f;
                f.SearchText = pattern;
                // The reference search compares exact bytes, so this one has to as well.
                f.CaseSensitive = true;
                f.SearchFind = find;
                std::vector<Int64> got;
                f.OnMatch = [&got](rtl::TObject*, const String&, Int64 offset) { got.push_back(offset); };
                ASSERT_TRUE(f.PrepareSearchText());
                // Passed by reference: BeginMember can clear it to decline the member, and feeding
                // blocks then would make no sense.
                bool accept = true;
                f.BeginMember("m", accept, 1);
                ASSERT_TRUE(accept);
                std::vector<uint8_t> bytes(text.begin(), text.end());
                // The blocks follow each other without gaps and the last may be short: 5000 bytes
                // in blocks of 64 are 78 full ones and one of 8.
                for (size_t at = 0; at < bytes.size(); at += block)
                    f.SearchBuffer(nullptr, bytes.data() + at, false, 0, Integer(std::min(block, bytes.size() - at)), 1);
                // Called before the comparison, so a hit reported as late as the member's end
                // still counts.
                f.EndMember(nullptr, "m", true);
                EXPECT_EQ(got, expected);
            }
        }
    }
}

struct SearchRun {
    std::function<void(TZipSearch&)> setup;
};

// The setup runs after the target and phrase are set and before the search starts, so it can
// override either of them or any option. The hooks point at the local record, which is fine
// because the search object does not outlive this function.
Recorded RunSearch(const fs::path& target, const std::function<void(TZipSearch&)>& setup = {}) {
    TZipSearch s;
    Recorded r;
    Record(s, r);
    s.SetArchiveFile(target.string());
    s.SearchText = kPhrase;
    if (setup) setup(s);
    s.Search();
    return r;
}

// The sources are made once for the suite, as big.bin alone is 2.5 MB. Tests only read src() and
// put what they make into folders of their own under work(), so they do not depend on each other's
// order.
class ZipSearchFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The derived archive suite inherits this and runs it again for itself, after the teardown
        // of the suite before it, so the two never share a folder.
        dir_ = new TempDir;
        MakeSources(src());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Valid only between suite setup and teardown, since it goes through dir_. That is why the
    // lists of makers take the folder as an argument and do not store it.
    static fs::path src() { return dir_->path() / "src"; }
    static fs::path work() { return dir_->path(); }
    static TempDir* dir_;
};
TempDir* ZipSearchFiles::dir_ = nullptr;

// The swapped-case spelling must be found only when case is ignored, and "the" is ordinary text
// that was not planted, so hits outside the chosen places are compared too.
TEST_F(ZipSearchFiles, PlainFilesMatchGrep) {
    REQUIRE_PEER("grep");
    for (const bool ignoreCase : {false, true}) {
        SCOPED_TRACE(ignoreCase ? "ignoring case" : "case counts");
        for (const std::string& phrase : {kPhrase, std::string("qZ7NEEDLE"), std::string("the")}) {
            SCOPED_TRACE(phrase);
            const auto r = RunSearch(src() / "*", [&](TZipSearch& s) {
                s.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
                s.SearchText = phrase;
                s.CaseSensitive = !ignoreCase;
            });
            std::map<std::string, std::vector<Int64>> expected;
            for (const char* f : {"notes.txt", "big.bin"}) {
                auto offsets = GrepOffsets(src() / f, phrase, ignoreCase);
                // A file without hits never gets an entry in the recorder's map, so an empty list
                // here would make the maps differ.
                if (!offsets.empty()) expected[f] = offsets;
            }
            EXPECT_EQ(r.matches, expected);
            // One file event for a file with hits, however many it has. The file and byte counts
            // below cover both files even when neither matches.
            EXPECT_EQ(r.matchInFile.size(), expected.size());
            EXPECT_TRUE(r.errors.empty());
            EXPECT_EQ(r.files, 2);
            EXPECT_EQ(r.bytes, Int64(fs::file_size(src() / "notes.txt") + fs::file_size(src() / "big.bin")));
        }
    }
    // Guards the fixture: the seven plants start at 0, 65532, 196603, 999997, 1048573, 1999995 and
    // 2499991, and none may overwrite another.
    EXPECT_EQ(GrepOffsets(src() / "big.bin", kPhrase, false).size(), 7u);
}

// A hit counts for a plain file only if it lies wholly inside the range. From 65536 to 1000001
// just 196603 remains: 65532 starts too early, and the phrase at 999997 would end at 1000006.
TEST_F(ZipSearchFiles, OffsetRangeOfPlainFiles) {
    const auto all = GrepOffsets(src() / "big.bin", kPhrase, false);
    struct Range {
        Int64 begin, end;
    };
    // The third range begins and ends at the fourth hit, so it holds no bytes and finds nothing.
    // The first and last run to the end of the file and lose only the hit at 0.
    for (const Range range : {Range{1, 0}, Range{65536, 1000001}, Range{all[3], all[3]}, Range{500, 100}}) {
        SCOPED_TRACE(std::to_string(range.begin) + ".." + std::to_string(range.end));
        const auto r = RunSearch(src() / "big.bin", [&](TZipSearch& s) {
            s.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
            s.OffsetBegin = range.begin;
            s.OffsetEnd = range.end;
        });
        // An end of 0, or below the beginning, is the file's end.
        const Int64 end = range.end == 0 || range.end < range.begin ? Int64(fs::file_size(src() / "big.bin")) : range.end;
        std::vector<Int64> expected;
        // Only the bytes from the beginning to the end are read.
        for (Int64 h : all)
            if (h >= range.begin && h + Int64(kPhrase.size()) <= end) expected.push_back(h);
        std::map<std::string, std::vector<Int64>> want;
        // No entry for an empty result, because the recorder makes one only when a match arrives.
        if (!expected.empty()) want["big.bin"] = expected;
        EXPECT_EQ(r.matches, want);
    }
}

// Three copies of the same text differ only in extension, so the extension alone decides what
// happens to each. Only b.dat may match.
TEST_F(ZipSearchFiles, ExcludedExtensionsAndStoredExtensions) {
    const fs::path d = work() / "exts";
    fs::create_directories(d);
    fs::copy_file(src() / "notes.txt", d / "a.txt", fs::copy_options::overwrite_existing);
    fs::copy_file(src() / "notes.txt", d / "b.dat", fs::copy_options::overwrite_existing);
    // Not a zip at all, but named like one: raw bytes of such files are
    // never searched.
    fs::copy_file(src() / "notes.txt", d / "c.zip", fs::copy_options::overwrite_existing);
    rtl::TStringList exts;
    // Given in capitals and without a dot, yet it must exclude a.txt. The end of the test checks
    // the stored form, ".txt".
    exts.Add("TXT");
    const auto r = RunSearch(d / "*", [&](TZipSearch& s) {
        // Archives and plain files are both asked for, so c.zip is not left out merely because its
        // kind was switched off.
        s.SearchType = TkqvSearchType{TkqvSearchTypes::stDecompress, TkqvSearchTypes::stNonArchive};
        s.SetExcludeExts(exts);
    });
    EXPECT_EQ(r.excluded, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches.count("b.dat"), 1u);
    EXPECT_EQ(r.matchInFile, std::vector<std::string>{"b.dat"});

    TZipSearch s;
    s.SetExcludeExts(exts);
    ASSERT_EQ(s.ExcludeExts().Count(), 1);
    EXPECT_EQ(s.ExcludeExts()[0], ".txt");
}

// ---- Archives made by peers ------------------------------------------------------------

struct Maker {
    // Also names the output folder and, with its dashes replaced, the test itself, so it must be
    // unique.
    const char* name;
    const char* peer;
    // Takes the source folder and an empty output folder and returns the archive's path. It may
    // leave only that one file in the output folder, because the test counts the entries at the
    // end.
    std::function<fs::path(const fs::path& src, const fs::path& out)> make;
    // Names without folders, as the recorder keeps only the last part. Each must also be a file in
    // the source folder, where grep gets the expected offsets.
    std::vector<std::string> members;
    // Empty when the archive needs none.
    std::string password;
};

// Runs in the given folder so that the bare file names in the arguments end up as member names. A
// failed command is only noted, since ASSERT cannot be used in a function that returns a value;
// the caller then stops if the archive is missing.
fs::path RunIn(const fs::path& cwd, const std::vector<std::string>& argv, const fs::path& result) {
    const auto r = testsupport::Run(argv, cwd);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
    return result;
}

const std::vector<Maker>& Makers() {
    // Built on first use, because the suite is instantiated during static initialisation, when a
    // list at namespace scope in another file might not exist yet.
    static const std::vector<Maker> makers{
        {"zip-stored", "zip",
         [](const fs::path& s, const fs::path& o) {
             // With -0 the members are stored, so the search sees data that was never compressed.
             return RunIn(s, {"zip", "-q", "-0", (o / "t.zip").string(), "notes.txt", "big.bin"}, o / "t.zip");
         },
         {"notes.txt", "big.bin"}, ""},
        {"zip-deflated", "zip",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"zip", "-q", (o / "t.zip").string(), "notes.txt", "big.bin"}, o / "t.zip");
         },
         {"notes.txt", "big.bin"}, ""},
        {"zip-password", "zip",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"zip", "-q", "-P", "secret", (o / "t.zip").string(), "notes.txt", "big.bin"},
                          o / "t.zip");
         },
         {"notes.txt", "big.bin"}, "secret"},
        {"zip-stored-password", "zip",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"zip", "-q", "-0", "-P", "secret", (o / "t.zip").string(), "notes.txt"}, o / "t.zip");
         },
         {"notes.txt"}, "secret"},
        {"7zz-aes", "7zz",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"7zz", "a", "-bd", "-tzip", "-mem=AES256", "-psecret", (o / "t.zip").string(),
                              "notes.txt", "big.bin"},
                          o / "t.zip");
         },
         {"notes.txt", "big.bin"}, "secret"},
        {"python-zipfile", "python3",
         [](const fs::path& s, const fs::path& o) {
             // notes.txt goes in under a folder, docs/notes.txt, and the test still expects it as
             // notes.txt.
             return RunIn(s,
                          {"python3", "-c",
                           "import zipfile,sys\n"
                           "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                           "  z.write('notes.txt','docs/notes.txt'); z.write('big.bin')\n",
                           (o / "t.zip").string()},
                          o / "t.zip");
         },
         {"notes.txt", "big.bin"}, ""},
        {"tar", "tar",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"tar", "cf", (o / "t.tar").string(), "notes.txt", "big.bin"}, o / "t.tar");
         },
         {"notes.txt", "big.bin"}, ""},
        {"tar-gz", "tar",
         [](const fs::path& s, const fs::path& o) {
             // Two layers: the gzip holds one tar, and the tar holds the two files.
             return RunIn(s, {"tar", "czf", (o / "t.tgz").string(), "notes.txt", "big.bin"}, o / "t.tgz");
         },
         {"notes.txt", "big.bin"}, ""},
        {"gzip", "gzip",
         [](const fs::path& s, const fs::path& o) {
             // gzip replaces its input with the .gz file. Working on a copy keeps the shared
             // source and leaves a single file in the output folder.
             fs::copy_file(s / "big.bin", o / "big.bin");
             return RunIn(o, {"gzip", "big.bin"}, o / "big.bin.gz");
         },
         {"big.bin"}, ""},
        {"jlha", "jlha",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"jlha", "a2o7q", (o / "t.lzh").string(), "notes.txt", "big.bin"}, o / "t.lzh");
         },
         {"notes.txt", "big.bin"}, ""},
        {"arj", "arj",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"arj", "a", "-y", (o / "t.arj").string(), "notes.txt", "big.bin"}, o / "t.arj");
         },
         {"notes.txt", "big.bin"}, ""},
        {"uuencode", "uuencode",
         [](const fs::path& s, const fs::path& o) {
             // uuencode writes to standard output, so the text is captured and saved here. Its
             // second argument is the name put in the header, which becomes the member's name.
             const auto r = testsupport::Run({"uuencode", (s / "notes.txt").string(), "notes.txt"});
             EXPECT_EQ(r.exitCode, 0);
             testsupport::WriteFile(o / "t.uue", r.output);
             return o / "t.uue";
         },
         {"notes.txt"}, ""},
        {"arc", "arc",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"arc", "a", (o / "t.arc").string(), "notes.txt", "big.bin"}, o / "t.arc");
         },
         {"notes.txt", "big.bin"}, ""},
        {"zoo-generator", "python3",
         [](const fs::path& s, const fs::path& o) {
             const fs::path gen = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/zoo/make_zoo.py";
             return RunIn(s, {"python3", gen.string(), (o / "t.zoo").string(), "1:notes.txt=notes.txt",
                              "0:big.bin=big.bin"},
                          o / "t.zoo");
         },
         {"notes.txt", "big.bin"}, ""},
        {"bh-generator", "python3",
         [](const fs::path& s, const fs::path& o) {
             const fs::path gen = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/bh/bh_gen.py";
             // Only notes.txt gets a password, so one archive mixes a protected member with an
             // open one and the same password list has to serve both.
             const std::string json = "[{\"name\": \"notes.txt\", \"method\": 0, \"source\": \"" +
                                      (s / "notes.txt").string() + "\", \"password\": \"secret\"}, " +
                                      "{\"name\": \"big.bin\", \"method\": 8, \"source\": \"" +
                                      (s / "big.bin").string() + "\"}]";
             return RunIn(s, {"python3", gen.string(), "bh", (o / "t.bh").string(), json}, o / "t.bh");
         },
         {"notes.txt", "big.bin"}, "secret"},
        // ACE: notes.txt packed by ACE 1.0's LZ77 (the codec tests'
        // encoder), big.bin stored, each vouched for by unace t.
        {"ace-generator", "unace",
         [](const fs::path& s, const fs::path& o) {
             const fs::path gen = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/ace/make_ace.py";
             const fs::path a = RunIn(s, {"python3", gen.string(), (o / "t.ace").string(), "--lz77", "--store",
                                          "big.bin", "notes.txt=notes.txt", "big.bin=big.bin"},
                                      o / "t.ace");
             // The exit code is not relied on alone: the output must also be free of "error" and
             // say "CRC OK".
             const auto vouched = testsupport::Run({"unace", "t", "-y", a.string()}, o);
             EXPECT_EQ(vouched.exitCode, 0) << vouched.output;
             EXPECT_EQ(vouched.output.find("error"), std::string::npos) << vouched.output;
             EXPECT_NE(vouched.output.find("CRC OK"), std::string::npos) << vouched.output;
             return a;
         },
         {"notes.txt", "big.bin"}, ""},
        {"gcab", "gcab",
         [](const fs::path& s, const fs::path& o) {
             return RunIn(s, {"gcab", "-cz", (o / "t.cab").string(), "notes.txt", "big.bin"}, o / "t.cab");
         },
         {"notes.txt", "big.bin"}, ""},
    };
    return makers;
}

// The parameter is an index into Makers(), so the list itself stays in one place.
class ZipSearchArchives : public ZipSearchFiles, public ::testing::WithParamInterface<size_t> {};

// Makes the archive with the peer tool, then searches it for all hits and again for first hits.
// The offsets come from grep over the source files, so the decoder must give back the same bytes
// for them to agree.
TEST_P(ZipSearchArchives, EveryPlantedPhraseWithItsMemberOffset) {
    const Maker& m = Makers()[GetParam()];
    SCOPED_TRACE(m.name);
    REQUIRE_PEER(m.peer);
    const fs::path out = work() / m.name;
    // Tools such as zip add to an archive that is already there, and the last check counts files,
    // so the folder has to start empty.
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path archive = m.make(src(), out);
    ASSERT_TRUE(fs::exists(archive));

    std::map<std::string, std::vector<Int64>> expected;
    // Both sources hold the phrase, so no list is empty. Cutting a list to one offset further down
    // relies on that: resize(1) on an empty one would invent a hit at 0.
    for (const auto& member : m.members) expected[member] = GrepOffsets(src() / member, kPhrase, false);

    for (const TkqvSearchFind find : {TkqvSearchFind::sfAll, TkqvSearchFind::sfFirst}) {
        SCOPED_TRACE(find == TkqvSearchFind::sfAll ? "all" : "first");
        const auto r = RunSearch(archive, [&](TZipSearch& s) {
            s.SearchFind = find;
            if (!m.password.empty()) s.Passwords.Add(m.password);
            // Temporary files go into the folder whose entries are counted at the end, so one that
            // is left behind is noticed.
            s.SetTempDir(out.string());
        });
        auto want = expected;
        // The first match is meant for each member and not for the archive: every member keeps one
        // offset.
        if (find == TkqvSearchFind::sfFirst)
            for (auto& [name, offsets] : want) offsets.resize(1);
        EXPECT_EQ(r.matches, want);
        // The message is evaluated only on failure, when the list has a first element to show.
        EXPECT_TRUE(r.errors.empty()) << r.errors.front();
        // Several members may match, but the archive is reported once.
        EXPECT_EQ(r.matchInFile, std::vector<std::string>{archive.filename().string()});
        // A tar inside a gzip: the gzip's member begins too before the tar's
        // own members are searched.
        EXPECT_EQ(r.files, Integer(m.members.size()) + (std::string(m.name) == "tar-gz" ? 1 : 0));
    }
    // Nothing of a nested tar stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Peers, ZipSearchArchives, ::testing::Range(size_t(0), Makers().size()),
                         [](const auto& info) {
                             std::string n = Makers()[info.param].name;
                             // Test names may hold only letters, digits and underscores, so
                             // "tar-gz" becomes "tar_gz".
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Covers both ways a missing password can go: with nobody to ask, the search must still end and
// report the members; with a handler, it must ask and carry on.
TEST_F(ZipSearchFiles, PasswordMembersWithoutAPasswordNeverBlock) {
    REQUIRE_PEER("zip");
    const fs::path out = work() / "nopw";
    fs::remove_all(out);
    fs::create_directories(out);
    RunIn(src(), {"zip", "-q", "-P", "secret", (out / "t.zip").string(), "notes.txt", "big.bin"}, out / "t.zip");
    // No password and no OnGetPassword: each member is reported and skipped.
    auto r = RunSearch(out / "t.zip");
    EXPECT_TRUE(r.matches.empty());
    // 25270 is also the code for a missing OnMatch handler; here it comes once for each of the two
    // members, along with one 26522.
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), 25270), 2);
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), 26522), 2);
    // The handler's answer is taken, and kept for the next archive.
    int asked = 0;
    r = RunSearch(out / "t.zip", [&](TZipSearch& s) {
        s.OnGetPassword = [&asked](rtl::TObject*, const String&, String& pw, TSeedKeyRecord&, TSeedKeyRecord&,
                                   bool& again) {
            ++asked;
            pw = "secret";
            again = true;
        };
    });
    // Two protected members but one question, so the first answer also opened the second.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.matches.size(), 2u);
    EXPECT_TRUE(r.errors.empty());
}

TEST_F(ZipSearchFiles, DamagedMemberIsReportedOnce) {
    REQUIRE_PEER("zip");
    const fs::path out = work() / "damaged";
    fs::remove_all(out);
    fs::create_directories(out);
    // Stored and not deflated, so the phrase stands in the archive as plain bytes and can be
    // looked up there.
    RunIn(src(), {"zip", "-q", "-0", (out / "t.zip").string(), "notes.txt"}, out / "t.zip");
    std::string z = testsupport::ReadFile(out / "t.zip");
    const auto at = z.find(kPhrase);
    ASSERT_NE(at, std::string::npos);
    // The first phrase is at 10 in the member, so this changes byte 210, well clear of the next
    // phrase at 2500. XOR with a value other than zero is sure to alter the byte.
    z[at + 200] ^= 0x55;  // stored data changed: the CRC fails
    testsupport::WriteFile(out / "t.zip", z);
    const auto r = RunSearch(out / "t.zip");
    EXPECT_EQ(r.errors, std::vector<Integer>{25151});
    // The three matches are still expected: the damage costs one error but not the hits in the
    // data.
    EXPECT_EQ(r.matches.at("notes.txt"), GrepOffsets(src() / "notes.txt", kPhrase, false));
}

// The phrase starts 20 bytes before the end of 3,000,000, so block after block goes by without a
// hit before the first one comes, and 11 more bytes follow it.
TEST_F(ZipSearchFiles, FirstMatchInTheLastBlockOfALargeMember) {
    REQUIRE_PEER("zip");
    const fs::path out = work() / "last";
    fs::remove_all(out);
    fs::create_directories(out / "s");
    std::string data = testsupport::WordText(3000000, 5);
    data.replace(data.size() - 20, kPhrase.size(), kPhrase);
    testsupport::WriteFile(out / "s" / "late.txt", data);
    RunIn(out / "s", {"zip", "-q", (out / "t.zip").string(), "late.txt"}, out / "t.zip");
    // The same data as a member and as a plain file. The member's name equals the file's, so one
    // expected result serves both.
    for (const auto& target : {out / "t.zip", out / "s" / "late.txt"}) {
        const auto r = RunSearch(target, [](TZipSearch& s) {
            s.SearchFind = TkqvSearchFind::sfFirst;
            // Lets the plain file be searched while the zip is still expected to be treated as an
            // archive, so both targets share one setup.
            s.SetSearchTypeFlag(TkqvSearchTypes::stNonArchive, true);
        });
        const std::map<std::string, std::vector<Int64>> want{{"late.txt", {Int64(data.size() - 20)}}};
        EXPECT_EQ(r.matches, want);
    }
}

// The RAR fixtures the RAR suite writes from the published block layouts.
TEST(ZipSearch, GeneratorMadeRarArchives) {
    REQUIRE_PEER("python3");
    TempDir dir;
    const fs::path gen = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/rar/make_rar.py";
    const auto made = testsupport::Run({"python3", gen.string(), dir.path().string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    struct Case {
        const char* archive;
        std::string member;
    };
    // The names are UTF-8 bytes with accented Latin and Japanese letters. They must come back
    // unchanged from both archives, because the recorded name is the key that is compared.
    for (const Case& c : {Case{"basic4.rar", "na\xC3\xAFve-\xE6\x97\xA5\xE6\x9C\xAC.txt"},
                          Case{"basic5.rar", "caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.txt"}}) {
        SCOPED_TRACE(c.archive);
        const auto r = RunSearch(dir / c.archive, [](TZipSearch& s) { s.SearchText = "unicode"; });
        // Offset 0: the hit is at the very first byte of the member.
        const std::map<std::string, std::vector<Int64>> want{{c.member, {0}}};
        EXPECT_EQ(r.matches, want);
        EXPECT_TRUE(r.errors.empty());
    }
}

// Inside a member the start of a hit decides. Of the seven, 65532, 196603 and 999997 remain; the
// last runs to 1000006, past the end of the range, and still counts, while a plain file would not
// report it.
TEST_F(ZipSearchFiles, OffsetRangeInsideAMember) {
    REQUIRE_PEER("zip");
    const fs::path out = work() / "range";
    fs::remove_all(out);
    fs::create_directories(out);
    RunIn(src(), {"zip", "-q", (out / "t.zip").string(), "big.bin"}, out / "t.zip");
    const auto all = GrepOffsets(src() / "big.bin", kPhrase, false);
    const auto r = RunSearch(out / "t.zip", [](TZipSearch& s) {
        s.OffsetBegin = 100;
        s.OffsetEnd = 1000001;
    });
    std::vector<Int64> want;
    for (Int64 h : all)
        if (h >= 100 && h <= 1000001) want.push_back(h);
    // Checks the expectation itself, so a change to the planted places cannot quietly weaken the
    // test.
    ASSERT_EQ(want.size(), 3u);
    EXPECT_EQ(r.matches.at("big.bin"), want);
}

// Both source files hold the phrase, so without the cancel there would be two file events.
TEST_F(ZipSearchFiles, CancelEndsTheWalk) {
    TZipSearch s;
    Recorded r;
    Record(s, r);
    // Assigned after Record and so replaces its handler; it has to do the recording itself before
    // it cancels.
    s.OnMatchInFile = [&](rtl::TObject*, const String& file) {
        r.matchInFile.push_back(LastPart(file));
        s.SetCancel(true);
    };
    s.SetArchiveFile((src() / "*").string());
    s.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
    s.SearchText = kPhrase;
    s.Search();
    EXPECT_EQ(r.matchInFile.size(), 1u);
    EXPECT_EQ(r.total, 1);
}

// The number modes turn each token into one byte. A token stops at its first invalid digit and
// keeps the value so far, so hex "4G" is 4 and octal "109" is 8. One blank separates tokens and
// any further blank stays as a byte.
TEST(ZipSearch, ConvertSearchText) {
    struct Case {
        TkqvSearchMode mode;
        std::string text, bytes;
    };
    // A value must fit in 32 bits, and then its low byte is taken: hex FFFFFFFF gives FF, while
    // 1FFFFFFFF empties the result. One bad token discards the good ones too, as in "65 x".
    const Case cases[] = {
        {TkqvSearchMode::smAsc, "Abc  d", "Abc  d"},
        {TkqvSearchMode::smHex, "41 42", "AB"},
        {TkqvSearchMode::smHex, "4f 4b", "OK"},
        {TkqvSearchMode::smHex, "4G", std::string(1, '\x04')},
        {TkqvSearchMode::smDec, "65  66", "A B"},
        {TkqvSearchMode::smDec, "65   66", "A  B"},
        {TkqvSearchMode::smDec, "321", "A"},  // 0x141: the low byte
        {TkqvSearchMode::smDec, "65 x", ""},  // a token without a digit empties it
        {TkqvSearchMode::smDec, "99999999999", ""},
        {TkqvSearchMode::smBin, "1000001 01000010", "AB"},
        {TkqvSearchMode::smOct, "101 102", "AB"},
        {TkqvSearchMode::smOct, "109", std::string(1, '\x08')},
        {TkqvSearchMode::smHex, "   ", "   "},  // blank stays as it is
        {TkqvSearchMode::smHex, "FFFFFFFF", "\xFF"},
        {TkqvSearchMode::smHex, "1FFFFFFFF", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TZipSearch::ConvertSearchText(c.text, c.mode), c.bytes);
    }
}

// The four bytes are the beginning of the planted phrase, so their offsets are those grep finds
// for the whole of it.
TEST_F(ZipSearchFiles, HexModeFindsTheBytes) {
    const auto r = RunSearch(src() / "notes.txt", [](TZipSearch& s) {
        s.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
        s.SearchMode = TkqvSearchMode::smHex;
        s.SearchText = "51 7a 37 6e";  // "Qz7n"
        s.CaseSensitive = true;
    });
    EXPECT_EQ(r.matches.at("notes.txt"), GrepOffsets(src() / "notes.txt", kPhrase, false));
}

// Without an OnMatch handler the search reports the missing event by name and stops there: one
// error, and no second one from the file itself.
TEST_F(ZipSearchFiles, RequiredEventsAndEmptyNames) {
    TZipSearch s;
    std::vector<Integer> errors;
    s.OnError = [&errors](rtl::TObject*, const String&, const String& ext, const String&, Integer code) {
        errors.push_back(code);
        if (code == 25270) {
            EXPECT_EQ(ext, "OnMatch");
        }
    };
    s.SetArchiveFile((src() / "notes.txt").string());
    s.SearchText = kPhrase;
    s.Search();
    EXPECT_EQ(errors, std::vector<Integer>{25270});
}

// A search started from inside another search's event keeps both right.
TEST_F(ZipSearchFiles, NestedSearchesKeepTheirOwnState) {
    TZipSearch outer;
    std::vector<Int64> outerHits, innerHits;
    outer.SetArchiveFile((src() / "notes.txt").string());
    outer.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
    outer.SearchText = kPhrase;
    // The inner search runs only on the first outer hit. Without the early return it would run for
    // each of the three and append its offsets again each time. The outer search then has to find
    // its other two hits undisturbed.
    outer.OnMatch = [&](rtl::TObject*, const String&, Int64 offset) {
        outerHits.push_back(offset);
        if (outerHits.size() != 1) return;
        TZipSearch inner;
        inner.SetArchiveFile((src() / "big.bin").string());
        inner.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
        // A phrase of another length than the outer one, over a larger file, so pattern or block
        // data shared between the two objects would show.
        inner.SearchText = "needle";
        inner.OnMatch = [&](rtl::TObject*, const String&, Int64 o) { innerHits.push_back(o); };
        inner.Search();
    };
    outer.Search();
    EXPECT_EQ(outerHits, GrepOffsets(src() / "notes.txt", kPhrase, false));
    // Compared with grep -i because the inner search leaves CaseSensitive at its default, which
    // ignores case.
    EXPECT_EQ(innerHits, GrepOffsets(src() / "big.bin", "needle", true));
}

}  // namespace
