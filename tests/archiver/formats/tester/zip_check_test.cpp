// TZipCheck over archives the peers make: every entry reported through
// OnStatus with its verdict (one damaged entry fails, the others pass), then
// OnEnd; cabinets and missing handlers refused; passwords found kept; the
// next-volume question relayed with the tester as sender; a .tar.gz tested
// through its tar. Archives of the types no free tool writes (RAR, ARC, ZOO,
// BH, ACE) come from the generators of their own suites.
#include "archiver/formats/tester/zip_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/formats/zip/archive_splitter.h"
#include "tests/archiver/formats/rar/rar_fixtures.h"
#include "tests/archiver/formats/tester/tester_sources.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using testersrc::kBad;
using testersrc::kGood1;
using testersrc::kGood2;
using testersrc::MakeSources;

// Flips one byte of the stored copy of b.txt's text.
void Damage(const fs::path& archive) { testersrc::FlipMarker(archive); }

uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
}

// Whether `password` passes the one-byte check of any entry's 12-byte cipher
// header (one password in 256 does, for every fresh random header), walking
// the central directory of a small archive without a comment.
bool PasswordPassesAnyHeaderCheck(const fs::path& archive, const std::string& password) {
    const std::string b = ReadFile(archive);
    const size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) return false;
    size_t at = Le(b, eocd + 16, 4);
    for (uint32_t n = Le(b, eocd + 10, 2); n > 0; --n) {
        const uint16_t flags = static_cast<uint16_t>(Le(b, at + 8, 2));
        const uint32_t time = Le(b, at + 12, 4);
        const uint32_t crc = Le(b, at + 16, 4);
        const size_t local = Le(b, at + 42, 4);
        const size_t data = local + 30 + Le(b, local + 26, 2) + Le(b, local + 28, 2);
        std::array<uint8_t, 2 * ZipCryptHeaderSize> header{};
        for (size_t i = 0; i < ZipCryptHeaderSize; ++i) header[ZipCryptHeaderSize + i] = static_cast<uint8_t>(b.at(data + i));
        ZipCryptKeyState keys;
        keys.Saved = DefaultDataKeys;
        if (CheckZipCryptHeader(keys, header, flags, crc, password, time)) return true;
        at += 46 + Le(b, at + 28, 2) + Le(b, at + 30, 2) + Le(b, at + 32, 2);
    }
    return false;
}

struct Outcome {
    std::map<std::string, bool> status;
    std::vector<std::string> ends;
    std::vector<Integer> errors;
    std::vector<rtl::TObject*> statusSenders;
    int statusCalls = 0;
};

Outcome Check(TZipCheck& z, const fs::path& archive) {
    Outcome o;
    z.SetArchiveFile(archive.string());
    z.FileSpec.Clear();
    z.FileSpec.Add("*.*");
    z.OnStatus = [&o](rtl::TObject* sender, const String& name, bool pass) {
        ++o.statusCalls;
        o.status[fs::path(name).filename()] = pass;
        o.statusSenders.push_back(sender);
    };
    z.OnEnd = [&o](rtl::TObject*, const String& name) { o.ends.push_back(fs::path(name).filename()); };
    z.OnError = [&o](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        o.errors.push_back(code);
    };
    z.TestArchive();
    return o;
}

struct Maker {
    const char* what;
    const char* peer;
    const char* name;
    std::vector<std::string> argv;  // run in the sources' folder; "@" is the archive
    const char* alsoPeer = nullptr;  // a second tool the maker runs
    // A peer that vouches for the undamaged archive: its run ("@" the
    // archive) exits with 0 and says `vouchSays`.
    std::vector<std::string> vouch = {};
    const char* vouchSays = nullptr;
};

// A generator script of a format suite, by its path below the formats' tests.
std::string Generator(const char* rel) {
    return (fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats" / rel).string();
}

void PrintTo(const Maker& m, std::ostream* os) { *os << m.what; }

class ZipCheckPeers : public ::testing::TestWithParam<Maker> {};

TEST_P(ZipCheckPeers, OneDamagedEntryFailsTheOthersPass) {
    const Maker& m = GetParam();
    REQUIRE_PEER(m.peer);
    if (m.alsoPeer) {
        REQUIRE_PEER(m.alsoPeer);
    }
    TempDir dir;
    MakeSources(dir / "src");
    const fs::path archive = dir / m.name;
    std::vector<std::string> argv;
    for (const std::string& a : m.argv) argv.push_back(a == "@" ? archive.string() : a);
    const auto made = testsupport::Run(argv, dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    if (!m.vouch.empty()) {
        REQUIRE_PEER(m.vouch[0].c_str());
        std::vector<std::string> vouch;
        for (const std::string& a : m.vouch) vouch.push_back(a == "@" ? archive.string() : a);
        const auto said = testsupport::Run(vouch, dir.path());
        ASSERT_EQ(said.exitCode, 0) << said.output;
        ASSERT_NE(said.output.find(m.vouchSays), std::string::npos) << said.output;
    }

    const std::map<std::string, bool> allPass{{"a.txt", true}, {"b.txt", true}, {"c.txt", true}};
    {
        TZipCheck z;
        const Outcome o = Check(z, archive);
        EXPECT_EQ(o.status, allPass);
        EXPECT_EQ(o.statusCalls, 3);
        EXPECT_EQ(o.ends.size(), 3u);
        EXPECT_TRUE(o.errors.empty());
        EXPECT_EQ(z.FileCount, 3);
        // The reader under test is the sender, not the tester.
        for (rtl::TObject* s : o.statusSenders) EXPECT_NE(s, &z);
    }
    Damage(archive);
    TZipCheck z;
    const Outcome o = Check(z, archive);
    const std::map<std::string, bool> oneFails{{"a.txt", true}, {"b.txt", false}, {"c.txt", true}};
    EXPECT_EQ(o.status, oneFails);
    EXPECT_EQ(o.statusCalls, 3);
    // OnEnd follows every verdict.
    EXPECT_EQ(o.ends.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ZipCheckPeers,
    ::testing::Values(Maker{"InfoZip", "zip", "t.zip", {"zip", "-q", "-0", "-X", "@", "a.txt", "b.txt", "c.txt"}},
                      Maker{"SevenZip", "7zz", "t.zip", {"7zz", "a", "-tzip", "-mx0", "@", "a.txt", "b.txt", "c.txt"}},
                      Maker{"PythonJar", "python3", "t.jar",
                            {"python3", "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                             "    for n in ('a.txt', 'b.txt', 'c.txt'): z.write(n)\n",
                             "@"}},
                      Maker{"Jlha", "jlha", "t.lzh", {"jlha", "a0zq", "@", "a.txt", "b.txt", "c.txt"}},
                      Maker{"Arj", "arj", "t.arj", {"arj", "a", "-m0", "-y", "@", "a.txt", "b.txt", "c.txt"}},
                      // b.txt stays stored in each, so that its text can be
                      // damaged; c.txt is packed where the generator packs.
                      Maker{"ArcGenerator", "python3", "t.arc",
                            {"python3", Generator("arc/make_arc.py"), "@", "2:a.txt=a.txt", "2:b.txt=b.txt",
                             "7:c.txt=c.txt"},
                            nullptr,
                            {"lsar", "-t", "@"},
                            "3 passed, 0 failed"},
                      Maker{"ZooGenerator", "python3", "t.zoo",
                            {"python3", Generator("zoo/make_zoo.py"), "@", "0:a.txt=a.txt", "0:b.txt=b.txt",
                             "1:c.txt=c.txt"},
                            nullptr,
                            {"lsar", "-t", "@"},
                            "3 passed, 0 failed"},
                      Maker{"BhGenerator", "python3", "t.bh",
                            {"python3", Generator("bh/bh_gen.py"), "bh", "@",
                             R"([{"name": "a.txt", "method": 0, "source": "a.txt"},)"
                             R"( {"name": "b.txt", "method": 0, "source": "b.txt"},)"
                             R"( {"name": "c.txt", "method": 1, "source": "c.txt"}])"},
                            "jlha"},
                      Maker{"AceStored", "python3", "t.ace",
                            {"python3", Generator("ace/make_ace.py"), "@", "a.txt=a.txt", "b.txt=b.txt",
                             "c.txt=c.txt"},
                            nullptr,
                            {"unace", "t", "-y", "@"},
                            "CRC OK"},
                      Maker{"AceLz77", "python3", "t.ace",
                            {"python3", Generator("ace/make_ace.py"), "@", "--lz77", "--store", "b.txt", "a.txt=a.txt",
                             "b.txt=b.txt", "c.txt=c.txt"},
                            nullptr,
                            {"unace", "t", "-y", "@"},
                            "CRC OK"}),
    [](const auto& info) { return std::string(info.param.what); });

// No free tool writes RAR: the RAR suite's archives (stored data, RAR 4 and
// RAR 5), each vouched for by lsar -t, with one byte of docs/beta.bin's data
// flipped for the damaged run.
TEST(ZipCheck, GeneratorMadeRarArchivesPassAndOneDamagedEntryFails) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("lsar");
    TempDir dir;
    ASSERT_TRUE(rartest::MakeFixtures(dir.path()));
    // Every entry of both archives, the folder docs too (it passes).
    const std::map<std::string, bool> rar4{{"docs", true}, {"alpha.txt", true}, {"beta.bin", true}, {"empty.txt", true},
                                           {"caf\xC3\xA9.txt", true},
                                           {"na\xC3\xAFve-\xE6\x97\xA5\xE6\x9C\xAC.txt", true}};
    const std::map<std::string, bool> rar5{{"docs", true}, {"alpha.txt", true}, {"beta.bin", true}, {"empty.txt", true},
                                           {"caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.txt", true}};
    struct Case {
        const char* archive;
        std::map<std::string, bool> entries;
    };
    for (const Case& c : {Case{"basic4.rar", rar4}, Case{"basic5.rar", rar5}}) {
        SCOPED_TRACE(c.archive);
        const fs::path archive = dir / c.archive;
        {
            TZipCheck z;
            const Outcome o = Check(z, archive);
            EXPECT_EQ(o.status, c.entries);
            EXPECT_EQ(o.statusCalls, int(c.entries.size()));
            EXPECT_EQ(o.ends.size(), c.entries.size());
            EXPECT_TRUE(o.errors.empty());
        }
        std::string bytes = ReadFile(archive);
        const std::string beta = rartest::Beta();
        const size_t at = bytes.find(beta.substr(0, 64));
        ASSERT_NE(at, std::string::npos);
        bytes[at + 1000] ^= 0x01;
        WriteFile(archive, bytes);
        TZipCheck z;
        const Outcome o = Check(z, archive);
        auto oneFails = c.entries;
        oneFails["beta.bin"] = false;
        EXPECT_EQ(o.status, oneFails);
        EXPECT_EQ(o.statusCalls, int(c.entries.size()));
        EXPECT_EQ(o.ends.size(), c.entries.size());
    }
}

TEST(ZipCheck, GzipFilePassesAndFailsOnItsCrc) {
    REQUIRE_PEER("gzip");
    TempDir dir;
    WriteFile(dir / "b.txt", kBad);
    ASSERT_EQ(testsupport::Run({"gzip", "-9", "-n", "b.txt"}, dir.path()).exitCode, 0);
    {
        TZipCheck z;
        const Outcome o = Check(z, dir / "b.txt.gz");
        EXPECT_EQ(o.status, (std::map<std::string, bool>{{"b.txt", true}}));
    }
    // The trailer's CRC: the data decodes, the check fails.
    std::string bytes = ReadFile(dir / "b.txt.gz");
    bytes[bytes.size() - 8] ^= 0x01;
    WriteFile(dir / "b.txt.gz", bytes);
    TZipCheck z;
    const Outcome o = Check(z, dir / "b.txt.gz");
    EXPECT_EQ(o.status, (std::map<std::string, bool>{{"b.txt", false}}));
    EXPECT_EQ(o.ends.size(), 1u);
}

TEST(ZipCheck, UuencodedFilePassesAndFailsWithoutItsEndLine) {
    REQUIRE_PEER("uuencode");
    TempDir dir;
    WriteFile(dir / "b.txt", kGood2);
    const auto made = testsupport::Run({"uuencode", "b.txt", "b.txt"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    WriteFile(dir / "b.uue", made.output);
    {
        TZipCheck z;
        const Outcome o = Check(z, dir / "b.uue");
        EXPECT_EQ(o.status, (std::map<std::string, bool>{{"b.txt", true}}));
    }
    // Cut before the end line: the text may go on in a part not here.
    const size_t end = made.output.rfind("\nend");
    ASSERT_NE(end, std::string::npos);
    WriteFile(dir / "b.uue", made.output.substr(0, end + 1));
    TZipCheck z;
    const Outcome o = Check(z, dir / "b.uue");
    EXPECT_EQ(o.status, (std::map<std::string, bool>{{"b.txt", false}}));
}

TEST(ZipCheck, TarEntriesPassAndACutEntryFails) {
    REQUIRE_PEER("tar");
    TempDir dir;
    MakeSources(dir / "src");
    ASSERT_EQ(testsupport::Run({"tar", "-cf", (dir / "t.tar").string(), "a.txt", "c.txt", "b.txt"}, dir / "src").exitCode, 0);
    {
        TZipCheck z;
        const Outcome o = Check(z, dir / "t.tar");
        EXPECT_EQ(o.status, (std::map<std::string, bool>{{"a.txt", true}, {"b.txt", true}, {"c.txt", true}}));
    }
    // The last entry's data cut short: tar keeps no check value, a short
    // entry is what a tar can fail on.
    std::string bytes = ReadFile(dir / "t.tar");
    const size_t at = bytes.find("-unique-marker-");
    ASSERT_NE(at, std::string::npos);
    WriteFile(dir / "t.tar", bytes.substr(0, at));
    TZipCheck z;
    const Outcome o = Check(z, dir / "t.tar");
    EXPECT_EQ(o.status.count("a.txt"), 1u);
    EXPECT_TRUE(o.status.at("a.txt"));
    EXPECT_TRUE(o.status.at("c.txt"));
    EXPECT_TRUE(o.status.count("b.txt") == 0 || !o.status.at("b.txt"));
    EXPECT_FALSE(o.errors.empty());
}

TEST(ZipCheck, CabinetIsNotTested) {
    REQUIRE_PEER("gcab");
    TempDir dir;
    MakeSources(dir / "src");
    ASSERT_EQ(testsupport::Run({"gcab", "-c", (dir / "t.cab").string(), "a.txt", "b.txt"}, dir / "src").exitCode, 0);
    TZipCheck z;
    const Outcome o = Check(z, dir / "t.cab");
    EXPECT_EQ(o.errors, std::vector<Integer>{25244});
    EXPECT_EQ(o.statusCalls, 0);
    EXPECT_TRUE(o.ends.empty());
}

TEST(ZipCheck, RefusalsBeforeAnyEntry) {
    REQUIRE_PEER("zip");
    TempDir dir;
    MakeSources(dir / "src");
    ASSERT_EQ(testsupport::Run({"zip", "-q", (dir / "t.zip").string(), "a.txt"}, dir / "src").exitCode, 0);
    {
        // No archive.
        TZipCheck z;
        const Outcome o = Check(z, "");
        EXPECT_EQ(o.errors, std::vector<Integer>{25244});
        EXPECT_EQ(o.statusCalls, 0);
    }
    {
        // No OnStatus: nothing to report the verdicts to.
        TZipCheck z;
        std::vector<Integer> errors;
        std::vector<std::string> ext;
        z.SetArchiveFile((dir / "t.zip").string());
        z.FileSpec.Add("*.*");
        z.OnError = [&](rtl::TObject*, const String&, const String& e, const String&, Integer code) {
            errors.push_back(code);
            ext.push_back(e);
        };
        bool began = false;
        z.OnBegin = [&began](rtl::TObject*, const String&, Integer, bool&) { began = true; };
        z.TestArchive();
        EXPECT_EQ(errors, std::vector<Integer>{25270});
        EXPECT_EQ(ext, std::vector<std::string>{"OnStatus"});
        EXPECT_FALSE(began);
    }
    {
        // A bzip2 file: a type the tester has no reader for.
        REQUIRE_PEER("bzip2");
        WriteFile(dir / "x.txt", kGood2);
        ASSERT_EQ(testsupport::Run({"bzip2", "x.txt"}, dir.path()).exitCode, 0);
        TZipCheck z;
        const Outcome o = Check(z, dir / "x.txt.bz2");
        EXPECT_EQ(o.errors, std::vector<Integer>{25244});
        EXPECT_EQ(o.statusCalls, 0);
    }
}

TEST(ZipCheck, PasswordFoundWhileTestingIsKept) {
    REQUIRE_PEER("zip");
    TempDir dir;
    MakeSources(dir / "src");
    // The decoy must fail at the header check, not later at the CRC: zip draws
    // fresh random header bytes each run, so rebuild until it does.
    int tries = 0;
    do {
        fs::remove(dir / "t.zip");
        ASSERT_EQ(testsupport::Run({"zip", "-q", "-P", "s3cret", (dir / "t.zip").string(), "a.txt", "c.txt"}, dir / "src").exitCode, 0);
        ASSERT_LT(++tries, 50);
    } while (PasswordPassesAnyHeaderCheck(dir / "t.zip", "wrong"));
    ASSERT_TRUE(PasswordPassesAnyHeaderCheck(dir / "t.zip", "s3cret"));
    TZipCheck z;
    z.Passwords.Add("wrong");
    int asked = 0;
    z.OnGetPassword = [&asked](rtl::TObject*, const String&, String& password, TSeedKeyRecord&, TSeedKeyRecord&,
                               bool& tryAgain) {
        ++asked;
        password = "s3cret";
        tryAgain = true;
    };
    const Outcome o = Check(z, dir / "t.zip");
    EXPECT_EQ(o.status, (std::map<std::string, bool>{{"a.txt", true}, {"c.txt", true}}));
    EXPECT_EQ(asked, 1);
    ASSERT_GE(z.Passwords.Count(), 2);
    EXPECT_EQ(z.Passwords[0], "s3cret");
    EXPECT_EQ(z.Passwords[1], "wrong");
}

TEST(ZipCheck, SplitSetAsksForPartsWithTheTesterAsSender) {
    REQUIRE_PEER("zip");
    TempDir dir;
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "r.bin", testsupport::RandomBytes(200000, 9));
    WriteFile(dir / "src" / "a.txt", kGood1);
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-0", (dir / "big.zip").string(), "r.bin", "a.txt"}, dir / "src").exitCode, 0);
    TArchiveSplitter s;
    s.SetArchiveFile((dir / "big.zip").string());
    s.SplitArchiveFile = (dir / "set.zip").string();
    s.SetPartSize(65536);
    ASSERT_TRUE(s.SplitArchive());
    ASSERT_EQ(s.VolumeCount, 3);

    TZipCheck z;
    std::vector<rtl::TObject*> senders;
    std::vector<std::string> asked;
    z.OnNextVolume = [&](rtl::TObject* sender, String& name, Integer, bool, bool& cancel) {
        senders.push_back(sender);
        asked.push_back(fs::path(name).filename());
        cancel = false;
    };
    const Outcome o = Check(z, dir / "set.zip");
    EXPECT_EQ(o.status, (std::map<std::string, bool>{{"a.txt", true}, {"r.bin", true}}));
    ASSERT_FALSE(senders.empty());
    for (rtl::TObject* s2 : senders) EXPECT_EQ(s2, &z);
    EXPECT_EQ(asked.front(), "set.z01");

    // Without a handler to relay to, the reader says which one is missing.
    TZipCheck bare;
    const Outcome none = Check(bare, dir / "set.zip");
    EXPECT_NE(std::find(none.errors.begin(), none.errors.end(), 25270), none.errors.end());
    for (const auto& [name, pass] : none.status) {
        if (name == "r.bin") {
            EXPECT_FALSE(pass);
        }
    }
}

TEST(ZipCheck, TarGzIsTestedThroughItsTar) {
    REQUIRE_PEER("tar");
    TempDir dir;
    MakeSources(dir / "src");
    ASSERT_EQ(testsupport::Run({"tar", "-czf", (dir / "t.tar.gz").string(), "a.txt", "c.txt"}, dir / "src").exitCode, 0);
    TZipCheck z;
    int questions = 0;
    std::vector<TArcType> changes;
    z.OnNestedTarFile = [&questions](rtl::TObject*, const String&, bool& doUnTar) {
        ++questions;
        doUnTar = true;
    };
    z.OnChangeArchive = [&changes](rtl::TObject*, const String&, TArcType type) { changes.push_back(type); };
    const Outcome o = Check(z, dir / "t.tar.gz");
    EXPECT_EQ(questions, 1);
    // The tar's entries, not the gzip file's one.
    EXPECT_EQ(o.status, (std::map<std::string, bool>{{"a.txt", true}, {"c.txt", true}}));
    EXPECT_EQ(changes, std::vector<TArcType>{TArcType::atTar});
    EXPECT_TRUE(o.errors.empty());
    // The tar of a test run lived in a private folder that is gone: the
    // tester stays with the .tar.gz, and a second test works the same.
    EXPECT_EQ(z.GetArchiveFile(), (dir / "t.tar.gz").string());
    const Outcome again = Check(z, dir / "t.tar.gz");
    EXPECT_EQ(again.status, o.status);
}

TEST(ZipCheck, CancelFromAnEntryStopsTheRun) {
    REQUIRE_PEER("zip");
    TempDir dir;
    MakeSources(dir / "src");
    ASSERT_EQ(testsupport::Run({"zip", "-q", (dir / "t.zip").string(), "a.txt", "b.txt", "c.txt"}, dir / "src").exitCode, 0);
    TZipCheck z;
    z.OnBegin = [&z](rtl::TObject*, const String&, Integer count, bool&) {
        if (count == 2) z.SetCancel(true);
    };
    const Outcome o = Check(z, dir / "t.zip");
    EXPECT_LE(o.statusCalls, 2);
    for (const auto& [name, pass] : o.status) {
        if (name != "a.txt") {
            EXPECT_FALSE(pass) << name;
        }
    }
}

}  // namespace
