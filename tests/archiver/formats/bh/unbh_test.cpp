// TUnBh over archives that bh_gen.py writes from independent coders (jlha
// -lh5- and -lh6- streams, zlib raw deflate) with its own traditional cipher,
// vouched for by unzip first: every method, encrypted and not, the old
// version-byte key rules, wrong passwords, and damage.
#include "archiver/formats/bh/unbh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/archiver/formats/bh/bh_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Run = testsupport::ReaderRun;
using Options = testsupport::ReaderOptions;

Run Extract(const fs::path& archive, const fs::path& out, const Options& o = {}) {
    return testsupport::RunReader<TUnBh>(archive, out, o);
}

bool AllPassed(const Run& r) { return r.AllPassed(); }

// Builds one JSON object for bh_gen.py by plain concatenation. Nothing is escaped, so names,
// passwords and paths must hold no quotes or backslashes. An empty password leaves the key out,
// which makes the entry a plain one.
std::string Entry(const std::string& name, int method, const fs::path& source, const std::string& password = {},
                  int version = 0xD5) {
    std::string e = "{\"name\":\"" + name + "\",\"method\":" + std::to_string(method) + ",\"source\":\"" +
                    source.string() + "\",\"version\":" + std::to_string(version);
    if (!password.empty()) e += ",\"password\":\"" + password + "\"";
    return e + "}";
}

// The generator's cipher has to satisfy an outside decoder first; otherwise a mistake shared by
// the generator and TUnBh would go unseen in the tests below.
TEST(UnBh, CipherOfTheGeneratorIsVouchedForByUnzip) {
    TempDir dir;
    bhtest::MakeSources(dir / "src");
    REQUIRE_PEER("unzip");
    const auto r = testsupport::Run(
        {"python3", bhtest::GenScript(), "zip", (dir / "c.zip").string(), "text.txt", "pass word", (dir / "src" / "text.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The -p option writes only the file's data to standard output, so the output can be compared
    // with the source byte for byte.
    const auto u = testsupport::Run({"unzip", "-P", "pass word", "-p", (dir / "c.zip").string()});
    ASSERT_EQ(u.exitCode, 0);
    EXPECT_TRUE(u.output == ReadFile(dir / "src" / "text.txt"));
}

TEST(UnBh, EveryMethodPlainAndEncrypted) {
    TempDir dir;
    const fs::path src = dir / "src";
    bhtest::MakeSources(src);
    std::string json = "[";
    std::vector<std::pair<std::string, std::string>> expect;
    int n = 0;
    // Methods 0, 2 and 8 take three files each, plain and encrypted, which gives 18 entries;
    // methods 1 and 3 take only the text, which gives 4. With the two old ones added below, the
    // archive holds 24.
    for (int method : {0, 1, 2, 3, 8}) {
        for (const char* pw : {"", "pw"}) {
            for (const char* f : {"text.txt", "random.bin", "small.txt"}) {
                // jlha stores what it cannot shrink: its streams come from text.
                if ((method == 1 || method == 3) && std::string(f) != "text.txt") continue;
                // Method, an "e" for encrypted and the source make each name unique, as in
                // "m3e/text.txt", so no entry overwrites the output of another.
                const std::string name = "m" + std::to_string(method) + (*pw ? "e" : "") + "/" + f;
                json += (n++ ? "," : "") + Entry(name, method, src / f, pw);
                expect.push_back({name, f});
            }
        }
    }
    // The old key rules: below version 3 stored data stays plain and
    // packed data starts the keys again.
    json += "," + Entry("old/stored.txt", 0, src / "text.txt", "pw", 2);
    json += "," + Entry("old/fused.txt", 3, src / "text.txt", "pw", 2);
    json += "]";
    expect.push_back({"old/stored.txt", "text.txt"});
    expect.push_back({"old/fused.txt", "text.txt"});
    bhtest::MakeBh(dir / "t.bh", json);
    Options o;
    // The password is set for the whole run although half of the method entries are plain; it must
    // not disturb those.
    o.password = "pw";
    const auto r = Extract(dir / "t.bh", dir / "out", o);
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_EQ(r.count, int(expect.size()));
    EXPECT_TRUE(AllPassed(r));
    for (const auto& [name, f] : expect) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(dir / "out" / name));
        EXPECT_TRUE(ReadFile(dir / "out" / name) == ReadFile(src / f));
    }
    // A test run has to decode and check the same entries, yet write nothing: not even the output
    // folder may appear.
    o.test = true;
    const auto t = Extract(dir / "t.bh", dir / "unused", o);
    EXPECT_TRUE(AllPassed(t));
    EXPECT_EQ(t.count, int(expect.size()));
    EXPECT_FALSE(fs::exists(dir / "unused"));
}

TEST(UnBh, WrongPasswordFailsItsTriesAndNoLaterEntryAsks) {
    TempDir dir;
    const fs::path src = dir / "src";
    bhtest::MakeSources(src);
    bhtest::MakeBh(dir / "t.bh", "[" + Entry("a.txt", 3, src / "text.txt", "right") + "," +
                                     Entry("b.txt", 8, src / "text.txt", "right") + "," +
                                     Entry("c.txt", 0, src / "small.txt") + "]");
    fs::create_directories(dir / "out");
    // A file already in place shows whether a failed entry touches its target: it must still read
    // "old a" after the run.
    WriteFile(dir / "out" / "a.txt", "old a");
    Options o;
    o.answers = {"wrong"};
    const auto r = Extract(dir / "t.bh", dir / "out", o);
    // All three questions belong to a.txt. Had b.txt asked as well, the count would be higher. The
    // plain c.txt needs no password and is the one entry that counts as extracted.
    EXPECT_EQ(r.asked, 3);
    EXPECT_EQ(ReadFile(dir / "out" / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(dir / "out" / "b.txt"));
    EXPECT_EQ(ReadFile(dir / "out" / "c.txt"), ReadFile(src / "small.txt"));
    EXPECT_EQ(r.count, 1);
    // Asked again, the right one works for both.
    Options good;
    good.answers = {"right"};
    const auto g = Extract(dir / "t.bh", dir / "out2", good);
    // One question serves two encrypted entries, so an accepted password has to be carried over to
    // b.txt.
    EXPECT_EQ(g.asked, 1);
    EXPECT_TRUE(AllPassed(g));
    EXPECT_TRUE(ReadFile(dir / "out2" / "b.txt") == ReadFile(src / "text.txt"));
}

// Each case damages its own copy of one sound archive and extracts it. Which code is reported is
// left open; what matters is that the run returns and that the damage does not pass unnoticed.
TEST(UnBh, DamagedArchivesFailCleanly) {
    TempDir dir;
    const fs::path src = dir / "src";
    bhtest::MakeSources(src);
    bhtest::MakeBh(dir / "t.bh", "[" + Entry("a.txt", 3, src / "text.txt") + "," + Entry("b.txt", 8, src / "text.txt") +
                                     "," + Entry("c.txt", 1, src / "text.txt", "pw") + "]");
    const std::string a = ReadFile(dir / "t.bh");
    const auto offsets = bhtest::HeaderOffsets(a);
    ASSERT_EQ(offsets.size(), 3u);
    auto u16 = [](std::string& s, size_t at, uint16_t v) { rtl::PutLE16(reinterpret_cast<uint8_t*>(&s[at]), v); };
    auto u32 = [](std::string& s, size_t at, uint32_t v) { rtl::PutLE32(reinterpret_cast<uint8_t*>(&s[at]), v); };
    const size_t second = offsets[1];
    struct Case {
        const char* what;
        // Changes the copy in place. The patches use these header offsets: 10 method, 15 packed
        // size, 19 unpacked size, 33 name length, 35 extra length.
        std::function<void(std::string&)> patch;
    } cases[] = {
        {"truncated header", [&](std::string& s) { s.resize(second + 20); }},
        {"truncated data", [&](std::string& s) { s.resize(s.size() - 100); }},
        {"bad signature", [&](std::string& s) { s[second] = 'X'; }},
        {"name past the file", [&](std::string& s) { u16(s, offsets[2] + 33, 0xFFFF); }},
        {"extra past the file", [&](std::string& s) { u16(s, offsets[2] + 35, 0xFFFF); }},
        {"packed size past the file", [&](std::string& s) { u32(s, second + 15, 0x7FFFFFF0); }},
        {"lying unpacked sizes",
         [&](std::string& s) {
             // The packed data stays intact, so each stream ends far short of the declared
             // 4294967280 bytes.
             for (size_t o : offsets) u32(s, o + 19, 0xFFFFFFF0u);
         }},
        {"corrupt packed data",
         [&](std::string& s) {
             for (size_t o : offsets) {
                 // Data starts after 37 header bytes and the five characters of names such as
                 // "a.txt". This holds only while the names keep that length and the entries have
                 // no extra field.
                 const size_t data = o + 37 + 5;
                 // Starting 12 bytes in spares the encryption header of c.txt, so the damage hits
                 // packed data and not the password check. Every fifth byte is changed, 398 in
                 // all; each entry must have at least 2000 packed bytes, or the loop would run
                 // past its data.
                 for (size_t k = data + 12; k < data + 2000; k += 5) s[k] = char(s[k] ^ 0x33);
             }
         }},
        {"unknown method", [&](std::string& s) { s[second + 10] = 9; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = a;
        c.patch(p);
        const fs::path f = dir / ("d" + std::to_string(n) + ".bh");
        WriteFile(f, p);
        Options o;
        o.password = "pw";
        const auto r = Extract(f, dir / ("out" + std::to_string(n++)), o);
        const bool failed = std::any_of(r.ends.begin(), r.ends.end(), [](const auto& e) { return !e.second; });
        // Damage may show as an error code, as an entry that ends without passing, or as both;
        // some cases break the walk over the headers before an entry starts.
        EXPECT_TRUE(!r.errors.empty() || failed);
    }
}

}  // namespace

namespace {

// Data beyond the declared size: -lh5- (jlha's stream) and deflate (zlib's)
// entries of 256 KiB of text whose headers are made to declare their first
// 1000 bytes (with their CRC-32). Each fails with 25116 and nothing past
// the declared size is written; the CRC alone would pass them.
TEST(UnBh, DataBeyondTheDeclaredSizeFails) {
    TempDir dir;
    const std::string data = testsupport::WordText(256 << 10, 4);
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "big.txt", data);
    uint32_t prefixCrc = 0xFFFFFFFFu;
    // The header gets the CRC of just the first 1000 bytes, so output cut off at that size would
    // match it. Only a check for surplus data can then reject the entry.
    UpdateCrc32(data.data(), 1000, prefixCrc);
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        const fs::path whole = dir / ("m" + std::to_string(method) + ".bh");
        bhtest::MakeBh(whole, "[" + Entry("big.txt", method, dir / "src" / "big.txt") + "]");
        // The untouched archive has to pass first, so that the later failure is due to the changed
        // header and not to a bad stream.
        const auto sound = Extract(whole, dir / "sound", Options{.test = true});
        EXPECT_TRUE(sound.errors.empty());
        EXPECT_TRUE(AllPassed(sound));
        std::string a = ReadFile(whole);
        const auto offsets = bhtest::HeaderOffsets(a);
        ASSERT_EQ(offsets.size(), 1u);
        // Points into the string's own buffer: the two writes below change `a` itself, which is
        // then saved. The string must not be resized while b is in use.
        auto* b = reinterpret_cast<uint8_t*>(a.data() + offsets[0]);
        // More than one of the decoder's 32 KiB reads.
        ASSERT_GT(rtl::GetLE32(b + 15), 33000u);
        rtl::PutLE32(b + 19, 1000);
        rtl::PutLE32(b + 23, ~prefixCrc);
        WriteFile(dir / "cut.bh", a);
        const auto r = Extract(dir / "cut.bh", dir / "out");
        EXPECT_EQ(r.errors, std::vector<int>{25116});
        ASSERT_EQ(r.ends.size(), 1u);
        EXPECT_FALSE(r.ends.begin()->second);
        // Whether a partial file stays behind is left open; if one does, it must not exceed the
        // declared size.
        if (fs::exists(dir / "out" / "big.txt")) {
            EXPECT_LE(fs::file_size(dir / "out" / "big.txt"), 1000u);
        }
    }
}

}  // namespace
