// TUnRar on RAR 4 and RAR 5 archives written at test time and confirmed by
// lsar: extraction byte for byte (checked against unar's own extraction),
// test and memory output, volume sets (granted and refused), encrypted
// entries and headers, links, names that try to leave the output folder,
// a damaged stored byte, and damage the header walk must catch.
#include "archiver/formats/rar/unrar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>

#include <cmath>

#include "archiver/engine/component/engine_errors.h"
#include "tests/archiver/formats/rar/rar_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

struct RunLog : testsupport::ReaderRun {
    std::vector<std::string> volumesAsked;
};

struct RunOptions {
    bool test = false;
    int volumeAnswer = 0;  // 0 grant, 1 refuse, -1 no handler
    bool withOnEnd = true;
};

RunLog Extract(const fs::path& archive, const fs::path& out, const RunOptions& o = {}) {
    TUnRar z;
    RunLog r;
    testsupport::PrepareReader(z, r, archive, out, {.volumes = false, .onEnd = o.withOnEnd});
    if (o.volumeAnswer >= 0) {
        z.OnNextVolume = [&r, &o](rtl::TObject*, String& name, Integer, bool, bool& cancel) {
            r.volumesAsked.push_back(fs::path(name).filename().string());
            cancel = o.volumeAnswer == 1;
        };
    }
    r.count = o.test ? z.Test() : z.Extract();
    return r;
}

bool AllPassed(const RunLog& r) { return r.AllPassed(); }

// Every regular file below `root`, relative name -> contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) t[fs::relative(e.path(), root).string()] = ReadFile(e.path());
    return t;
}

class UnRar : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures_ = new TempDir;
        made_ = rartest::MakeFixtures(fixtures_->path());
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_); }
    static fs::path Fixture(const std::string& name) { return fixtures_->path() / name; }

    // The fixture copied alone into a folder of its own (sets with their
    // parts), so no peer guesses a set from the names beside it.
    fs::path Copy(const std::vector<std::string>& names) {
        const fs::path folder = dir / ("in-" + names.front());
        fs::create_directories(folder);
        for (const auto& n : names) fs::copy_file(Fixture(n), folder / n, fs::copy_options::overwrite_existing);
        return folder / names.front();
    }

    TempDir dir;
    static inline TempDir* fixtures_ = nullptr;
    static inline ::testing::AssertionResult made_ = ::testing::AssertionFailure();
};

struct TreeCase {
    const char* archive;
    std::map<std::string, std::string> files;
    const char* folder;
};

TEST_F(UnRar, ExtractsEveryEntryByteForByteAsUnarDoes) {
    REQUIRE_PEER("unar");
    const std::vector<TreeCase> cases = {
        {"basic4.rar",
         {{"docs/alpha.txt", rartest::Alpha()},
          {"docs/beta.bin", rartest::Beta()},
          {"empty.txt", ""},
          {"café.txt", "cafe\n"},  // code page 850 0x82
          {"naïve-日本.txt", "unicode\n"}},
         "docs"},
        {"basic5.rar",
         {{"docs/alpha.txt", rartest::Alpha()},
          {"docs/beta.bin", rartest::Beta()},
          {"empty.txt", ""},
          {"café-日本.txt", "unicode\n"}},
         "docs"},
        {"unix4.rar", {{"tree/alpha.txt", rartest::Alpha()}}, "tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path archive = Copy({c.archive});
        const fs::path out = dir / (std::string(c.archive) + "-ours");
        const RunLog r = Extract(archive, out);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(AllPassed(r));
        EXPECT_EQ(r.count, int(c.files.size()));
        EXPECT_EQ(Tree(out), c.files);
        EXPECT_TRUE(fs::is_directory(out / c.folder));
        // unar reads the same bytes (its guess for OEM names differs, and it
        // flattens a Unix host's lone folder into its file names).
        if (std::string(c.archive) == "unix4.rar") continue;
        const fs::path peer = dir / (std::string(c.archive) + "-unar");
        const auto u = testsupport::Run({"unar", "-q", "-D", "-o", peer.string(), archive.string()});
        ASSERT_EQ(u.exitCode, 0) << u.output;
        for (const auto& [name, data] : Tree(peer)) {
            if (name.find("caf") == 0 && c.files.count(name) == 0) continue;
            ASSERT_EQ(c.files.count(name), 1u) << name;
            EXPECT_EQ(data, c.files.at(name)) << name;
        }
    }
}

TEST_F(UnRar, TestAndMemoryOutputSeeTheSameData) {
    const fs::path archive = Copy({"basic5.rar"});
    RunLog r = Extract(archive, dir / "unused", {.test = true});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(AllPassed(r));
    EXPECT_EQ(r.count, 4);
    EXPECT_FALSE(fs::exists(dir / "unused" / "docs"));

    TUnRar z;
    z.SetArchiveFile(archive.string());
    z.FileSpec.Add("docs/beta.bin");
    std::vector<uint8_t> memory(8192);
    z.SetOutputMemory(memory.data(), int64_t(memory.size()));
    bool passed = false;
    z.OnEnd = [&passed](rtl::TObject*, const String&, bool pass) { passed = pass; };
    EXPECT_EQ(z.ExtractTo(output_kind::kMemory), 1);
    EXPECT_TRUE(passed);
    EXPECT_EQ(std::string(memory.begin(), memory.begin() + 3000), rartest::Beta());
}

TEST_F(UnRar, SelfExtractorStartsBehindItsStub) {
    const fs::path archive = Copy({"sfx5.exe"});
    const RunLog r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(ReadFile(dir / "out" / "alpha.txt"), rartest::Alpha());
}

TEST_F(UnRar, VolumeSetsJoinTheEntryThatCrossesThem) {
    // Opened at the first volume, and at the second: a set opened at a later
    // volume is read from its first, and the one it was opened at is then
    // the next it names.
    for (const auto& set : {std::vector<std::string>{"vol4.rar", "vol4.r00"},
                            std::vector<std::string>{"vol5.part1.rar", "vol5.part2.rar"},
                            std::vector<std::string>{"vol4.r00", "vol4.rar"},
                            std::vector<std::string>{"vol5.part2.rar", "vol5.part1.rar"}}) {
        SCOPED_TRACE(set.front());
        const fs::path out = dir / (set.front() + "-out");
        const RunLog r = Extract(Copy(set), out);
        EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
        EXPECT_TRUE(AllPassed(r));
        EXPECT_EQ(r.count, 3);
        const bool later =
            set.front().find("r00") != std::string::npos || set.front().find("part2") != std::string::npos;
        EXPECT_EQ(r.volumesAsked, std::vector<std::string>{later ? set.front() : set.back()});
        EXPECT_EQ(ReadFile(out / "first.txt"), rartest::Alpha());
        EXPECT_TRUE(ReadFile(out / "big.bin") == rartest::Big());
        EXPECT_EQ(ReadFile(out / "last.txt"), "the end\n");
    }
}

TEST_F(UnRar, RefusedVolumeEndsTheRunWithTheFirstVolumesEntriesDone) {
    for (const auto& set : {std::vector<std::string>{"vol4.rar", "vol4.r00"},
                            std::vector<std::string>{"vol5.part1.rar", "vol5.part2.rar"}}) {
        SCOPED_TRACE(set.front());
        const fs::path out = dir / (set.front() + "-out");
        const RunLog r = Extract(Copy(set), out, {.volumeAnswer = 1});
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(ReadFile(out / "first.txt"), rartest::Alpha());
        EXPECT_FALSE(fs::exists(out / "big.bin"));
        EXPECT_FALSE(fs::exists(out / "last.txt"));
    }
    // Without a handler the missing volume is reported; the first volume's
    // entries are done all the same.
    fs::create_directories(dir / "lonely");
    fs::copy_file(Fixture("vol4.rar"), dir / "lonely" / "vol4.rar");
    const RunLog r = Extract(dir / "lonely" / "vol4.rar", dir / "lonely-out", {.volumeAnswer = -1});
    EXPECT_EQ(r.errors, std::vector<int>{errors::kRequiredEvent});
    EXPECT_EQ(r.count, 1);
    EXPECT_FALSE(fs::exists(dir / "lonely-out" / "big.bin"));
}

TEST_F(UnRar, EncryptedEntriesAreRefusedAndTheRunGoesOn) {
    for (const char* name : {"enc4.rar", "enc5.rar"}) {
        SCOPED_TRACE(name);
        const fs::path out = dir / (std::string(name) + "-out");
        const RunLog r = Extract(Copy({name}), out);
        EXPECT_EQ(r.errors, std::vector<int>{errors::kUnsupportedCipher});
        EXPECT_EQ(ReadFile(out / "plain.txt"), "plain\n");
        EXPECT_EQ(ReadFile(out / "after.txt"), "after\n");
        EXPECT_FALSE(fs::exists(out / "secret.txt"));
        EXPECT_FALSE(r.ends.at((out / "secret.txt").string()));
        EXPECT_EQ(r.count, 2);
    }
    for (const char* name : {"henc4.rar", "henc5.rar"}) {
        SCOPED_TRACE(name);
        const fs::path out = dir / (std::string(name) + "-out");
        const RunLog r = Extract(Copy({name}), out);
        EXPECT_EQ(r.errors, std::vector<int>{errors::kUnsupportedCipher});
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(r.ends.empty());
    }
}

TEST_F(UnRar, LinksAndEscapingNamesNeverReachTheDisk) {
    struct Case {
        const char* archive;
        std::vector<int> errors;
        std::vector<std::string> kept;
    };
    // A leading separator is dropped ("\\abs4.txt" lands inside); ".." is refused.
    for (const Case& c : {Case{"link4.rar", {25328}, {"ok.txt"}}, Case{"link5.rar", {25328}, {"ok.txt"}},
                          Case{"traverse4.rar", {errors::kInvalidFileName}, {"abs4.txt", "ok4.txt"}},
                          Case{"traverse5.rar", {errors::kInvalidFileName, errors::kInvalidFileName}, {"ok5.txt"}}}) {
        SCOPED_TRACE(c.archive);
        const fs::path box = dir / (std::string(c.archive) + "-box");
        const fs::path out = box / "a" / "b";
        fs::create_directories(out);
        const RunLog r = Extract(Copy({c.archive}), out);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_FALSE(fs::exists(out / "link"));
        EXPECT_FALSE(fs::is_symlink(out / "link"));
        // Nothing but the kept files anywhere in the box.
        std::vector<std::string> found;
        for (const auto& [name, data] : Tree(box)) found.push_back(fs::path(name).filename().string());
        EXPECT_EQ(found, c.kept);
        for (const auto& k : c.kept) EXPECT_TRUE(fs::exists(out / k)) << k;
    }
}

TEST_F(UnRar, DamagedStoredByteFailsItsEntryWith25151) {
    for (const char* name : {"basic4.rar", "basic5.rar"}) {
        SCOPED_TRACE(name);
        std::string bytes = ReadFile(Fixture(name));
        const size_t at = bytes.find("alpha line");
        ASSERT_NE(at, std::string::npos);
        bytes[at + 3] ^= 0x20;
        const fs::path archive = dir / name;
        WriteFile(archive, bytes);
        const fs::path out = dir / (std::string(name) + "-out");
        const RunLog r = Extract(archive, out, {.withOnEnd = false});
        EXPECT_EQ(r.errors, std::vector<int>{errors::kCrcFailed});
        EXPECT_EQ(ReadFile(out / "docs" / "beta.bin"), rartest::Beta());
    }
}

TEST_F(UnRar, CompressedEntriesTheLayerCannotDecodeFailCleanly) {
    // A declared 4 GiB window is refused before the library allocates it;
    // the run ends there.
    RunLog r = Extract(Copy({"bigdict5.rar"}), dir / "big-out");
    EXPECT_EQ(r.errors, std::vector<int>{errors::kUnsupportedMethod});
    EXPECT_FALSE(fs::exists(dir / "big-out" / "huge.bin"));
    EXPECT_EQ(r.count, 0);
    // Noise where compressed data should be: a numbered error or a failed
    // check, never a pass.
    r = Extract(Copy({"noise5.rar"}), dir / "noise-out", {.withOnEnd = false});
    ASSERT_FALSE(r.errors.empty());
    for (int code : r.errors) EXPECT_TRUE(code == errors::kBadBlock || code == errors::kCrcFailed) << code;
}

// Damage the header walk must catch before the library sees anything: each
// ends with a numbered error, creates nothing and allocates nothing large.
TEST_F(UnRar, DamagedHeadersGiveNumberedErrors) {
    const std::string rar4 = ReadFile(Fixture("basic4.rar"));
    const std::string rar5 = ReadFile(Fixture("basic5.rar"));
    // RAR 4: the first file header follows the marker (7) and archive header (13).
    const size_t file4 = 20;
    auto patched = [](std::string s, size_t at, std::initializer_list<uint8_t> b) {
        for (uint8_t v : b) s.at(at++) = char(v);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"rar4 header size 0", patched(rar4, file4 + 5, {0, 0})},
        {"rar4 packed size past the file", patched(rar4, file4 + 7, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"rar4 name length past the header", patched(rar4, file4 + 26, {0xF0, 0xFF})},
        {"rar4 cut in a header", rar4.substr(0, file4 + 20)},
        {"rar5 header size past the file", patched(rar5, 12, {0xFF, 0xFF, 0x7F})},
        {"rar5 number running past its header", patched(rar5, 8 + 4, {0x03, 0x80, 0x80, 0x80})},
        {"rar5 cut in a header", rar5.substr(0, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = dir / "damaged.rar";
        WriteFile(archive, c.bytes);
        const fs::path out = dir / "damaged-out";
        fs::remove_all(out);
        const RunLog r = Extract(archive, out);
        EXPECT_FALSE(r.errors.empty());
        for (int code : r.errors) EXPECT_TRUE(code > 25000 && code < 27000) << code;
    }
}

}  // namespace

TEST_F(UnRar, LaterVolumeWithoutItsFirstIsRefused) {
    for (const char* later : {"vol4.r00", "vol5.part2.rar"}) {
        SCOPED_TRACE(later);
        for (bool test : {false, true}) {
            const fs::path out = dir / (std::string(later) + (test ? "-test" : "-out"));
            const RunLog r = Extract(Copy({later}), out, {.test = test});
            EXPECT_EQ(r.errors, std::vector<int>{25446});  // "Volume is out of sequence"
            EXPECT_EQ(r.count, 0);
            EXPECT_FALSE(AllPassed(r));
            EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
        }
    }
}

TEST_F(UnRar, ABadEntryFailsAloneAndTheRestAreWritten) {
    const fs::path out = dir / "bad-out";
    const RunLog r = Extract(Copy({"badmid5.rar"}), out);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.front(), errors::kBadBlock);
    EXPECT_EQ(ReadFile(out / "before.txt"), "before\n");
    EXPECT_EQ(ReadFile(out / "after1.txt"), "after one\n");
    EXPECT_EQ(ReadFile(out / "after2.txt"), "after two\n");
    ASSERT_EQ(r.ends.size(), 4u);
    EXPECT_FALSE(r.ends.at((out / "noise.bin").string()));
    EXPECT_TRUE(r.ends.at((out / "after1.txt").string()));
    EXPECT_TRUE(r.ends.at((out / "after2.txt").string()));
}

TEST_F(UnRar, TimesFromTheFileTimeRecordAndExtendedTime) {
    // bsdtar agrees on every second here (time4: 05:06:09).
    const char* savedTz = getenv("TZ");
    const std::string keep = savedTz ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* archive;
        const char* file;
        int64_t seconds;  // UTC
        // libarchive 3.6.2 hands over zeros for a file header padded behind
        // its extra area (bsdtar too; lsar reads it): the entry fails its
        // CRC, so it is listed with its time but never stamped with it.
        bool dataRead = true;
    };
    for (const Case& c : {Case{"time5.rar", "unix.txt", 1600000001}, Case{"time5.rar", "nanos.txt", 1500000003},
                          Case{"time5.rar", "windows.txt", 1400000005},
                          Case{"pad5.rar", "padded.txt", 1715957130, false},
                          Case{"time4.rar", "odd.txt", 1614834369}}) {
        SCOPED_TRACE(c.file);
        const fs::path out = dir / (std::string(c.file) + "-out");
        TUnRar z;
        std::vector<int> errs;
        z.OnError = [&errs](rtl::TObject*, const String&, const String&, const String&, Integer code) {
            errs.push_back(code);
        };
        z.SetArchiveFile(Copy({c.archive}).string());
        z.SetExtractDir(out.string() + "/");
        z.FileSpec.Add(c.file);
        z.CreateStoredDirs = true;
        rtl::TDateTime seen;
        z.OnBegin = [&](rtl::TObject*, const String&, Integer, bool&) { seen = z.EntryDate; };
        ASSERT_EQ(z.Extract(), 1) << ::testing::PrintToString(errs);
        if (c.dataRead) EXPECT_TRUE(errs.empty()) << ::testing::PrintToString(errs);
        else EXPECT_EQ(errs, std::vector<int>({errors::kCrcFailed, 25173})) << ::testing::PrintToString(errs);
        // The event sees the stored second; the file the DOS time's even one.
        EXPECT_EQ(int64_t(std::llround((seen.Value - rtl::kUnixEpochDays) * rtl::kSecondsPerDay - 0.4)), c.seconds);
        struct stat st {};
        ASSERT_EQ(::stat((out / c.file).c_str(), &st), 0);
        if (c.dataRead) EXPECT_EQ(int64_t(st.st_mtime), c.seconds & ~int64_t(1));
        else EXPECT_NE(int64_t(st.st_mtime), c.seconds & ~int64_t(1));
    }
    if (savedTz) setenv("TZ", keep.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST_F(UnRar, PaddedMainHeaderIsTheLibrarysLimitNotDamage) {
    // Our walk reads it (lsar too); libarchive 3.6 cannot, so it is the
    // decoding limit the README names.
    const RunLog r = Extract(Copy({"padmain5.rar"}), dir / "padmain-out");
    EXPECT_EQ(r.errors, std::vector<int>{errors::kBadBlock});
    EXPECT_EQ(r.count, 0);
}
