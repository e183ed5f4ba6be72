// Every method and cipher the zip reader decodes, one table: each fixture is
// made at test time by a peer tool (or a test-side encoder whose output the
// peers accept), extracted to files and tested, and compared byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/formats/zip/unzip.h"
#include "rtl/le.h"
#include "tests/archiver/codecs/implode_encoder.h"
#include "tests/archiver/codecs/shrink_encoder.h"
#include "tests/archiver/codecs/zip_fixture.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::Run;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Builds repeatable filler text: the same size and seed give the same bytes on every run, since
// the generator is plain arithmetic on a 32-bit state that wraps on overflow. The small vocabulary
// gives the packers plenty of repeats to find. A size of 0 returns an empty string.
std::string TextOf(size_t size, uint32_t seed) {
    static const char* words[] = {"zip",   "entry", "method", "cipher", "stored", "deflate", "window",
                                  "local", "central", "header", "the",  "of",     "and",     "data"};
    std::string s;
    uint32_t x = seed;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        // The divisor must stay equal to the number of entries in words, 14; a larger one would
        // index past the array.
        s += words[(x >> 16) % 14];
        s += (x >> 8) % 9 == 0 ? '\n' : ' ';
    }
    // The loop overshoots by up to a word and its separator, so the tail is cut to hit the exact
    // size, often in the middle of a word.
    s.resize(size);
    return s;
}

// The files every peer fixture holds.
Files SourceFiles() {
    Files f;
    f["text.txt"] = TextOf(60000, 1);
    f["random.bin"] = testsupport::RandomBytes(70000, 7);
    // A zero-length entry, so each row built from these sources also covers an entry with no data
    // to decode.
    f["empty.txt"] = "";
    // The one name with a folder in it; WriteSources has to create sub, and the reader has to
    // recreate it on extraction.
    f["sub/nested.txt"] = TextOf(3000, 2);
    // Over a megabyte, so every block loop turns more than once.
    std::string big = TextOf(700000, 3) + testsupport::RandomBytes(300000, 9) + TextOf(400000, 4);
    f["big.bin"] = big;
    return f;
}

// Creating the parent for each file also creates dir itself on the first pass. Folders that
// already exist are no error for create_directories.
void WriteSources(const fs::path& dir, const Files& files) {
    for (const auto& [name, data] : files) {
        fs::create_directories((dir / name).parent_path());
        WriteFile(dir / name, data);
    }
}

// Names come out in map order, which is sorted: big.bin, empty.txt, random.bin, sub/nested.txt,
// text.txt. That is the order in which peers receive them on the command line.
std::vector<std::string> Names(const Files& files) {
    std::vector<std::string> v;
    for (const auto& [name, data] : files) v.push_back(name);
    return v;
}

// A failed ASSERT leaves this helper and not its caller, so a row's make function carries on to
// its return. The test body checks HasFatalFailure after make for that reason.
void RunOk(const std::vector<std::string>& argv, const fs::path& cwd) {
    const auto r = Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// ---- A zip of our own around packed data (shrink, implode) ---------------------

using testzip::BuildZip;

// Name, method, flags, data and packed bytes, in the order the rows give them.
testzip::RawEntry Entry(std::string name, uint16_t method, uint16_t flags, std::string data, std::string packed) {
    // data is the plain content and packed the same content already encoded by the caller; nothing
    // is compressed here, so method and flags must describe how packed was made.
    testzip::RawEntry e;
    e.name = std::move(name);
    e.method = method;
    e.flags = flags;
    e.data = std::move(data);
    e.packed = std::move(packed);
    return e;
}

// Both peers must accept what the test-side encoders made.
void ConfirmWithPeers(const fs::path& zip) {
    auto r = Run({"unzip", "-t", zip.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = Run({"7zz", "t", zip.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// ---- Patching a 7-Zip AES entry into the AE-1 form -----------------------------

// Sets the vendor version of every 0x9901 field to 1 and the CRC of the
// first entry (local and central) to `crc`.
void PatchToAe1(std::string& z, uint32_t crc) {
    // Takes an offset into the archive, not a pointer, and reads z afresh on each call, so it sees
    // the edits made so far.
    auto u16 = [&](size_t at) { return rtl::GetLE16(reinterpret_cast<const uint8_t*>(z.data() + at)); };
    auto patchExtra = [&](size_t at, size_t len) {
        // Each extra field is a 2-byte id, a 2-byte size and then size bytes. The step is 4 +
        // size: a field with 7 data bytes moves p on by 11. The bound demands a whole 4-byte field
        // header before reading one, so an empty extra area is skipped.
        for (size_t p = at; p + 4 <= at + len;) {
            const uint16_t id = u16(p), size = u16(p + 2);
            // The version is the first two bytes of the field's data, little-endian, so 1 is
            // stored as 1, 0. All patches overwrite bytes in place and keep the length, so no
            // offset stored in the archive goes stale.
            if (id == 0x9901) z[p + 4] = 1, z[p + 5] = 0;
            p += 4 + size;
        }
    };
    auto put32 = [&](size_t at, uint32_t v) { rtl::PutLE32(reinterpret_cast<uint8_t*>(z.data() + at), v); };
    ASSERT_EQ(z.compare(0, 4, "PK\x03\x04"), 0);
    put32(14, crc);
    // The local extra area follows the 30-byte fixed part and the name. For text.txt, with 8 name
    // bytes, it starts at offset 38.
    patchExtra(30 + u16(26), u16(28));
    const size_t cd = z.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(cd, std::string::npos);
    put32(cd + 16, crc);
    // The central record has its own layout: 46 fixed bytes, name length at 28 and extra length at
    // 30. Both copies of the CRC and version are changed so that the two headers agree.
    patchExtra(cd + 46 + u16(cd + 28), u16(cd + 30));
}

// ---- Running the reader ----------------------------------------------------------

struct Outcome {
    int count = 0;
    std::vector<int> errors;
    std::map<std::string, bool> verdicts;
};

// Runs one fresh TUnZip over the whole archive and collects what its events report. Both the
// extracting and the testing pass go through here, so they differ just in output folder and kind.
Outcome RunReader(const fs::path& archive, const fs::path& outDir, const std::string& password, Byte kind) {
    TUnZip z;
    Outcome o;
    z.SetArchiveFile(archive.string());
    z.SetExtractDir(outDir.string() + "/");
    z.FileSpec.Add("*");
    // The test looks for each file at its stored path, such as out/sub/nested.txt, so flattening
    // the folders would fail the comparison.
    z.CreateStoredDirs = true;
    z.Password = password;
    z.OnError = [&o](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        o.errors.push_back(code);
    };
    // Keyed by the name the event passes, so two events with the same name would leave one
    // verdict. The test relies on this when it compares the number of verdicts with the number of
    // files.
    z.OnEnd = [&o](rtl::TObject*, const String& name, bool pass) { o.verdicts[name] = pass; };
    o.count = kind == output_kind::kFile ? z.Extract() : z.ExtractTo(kind);
    return o;
}

// One line of the table. make receives expected already filled with SourceFiles(): rows that pack
// all the sources leave it alone, rows that make their own content replace it. Rows without a
// cipher leave password empty.
struct Row {
    std::string name;
    // Makes the archive in `work` from the sources in `src`; returns its path
    // and fills `expected` with what it holds.
    std::function<fs::path(const fs::path& src, const fs::path& work, Files& expected)> make;
    std::string password;
};

// A peer command run over every source file.
Row Peer(std::string name, std::vector<std::string> argv, std::string password = "") {
    // The lambda copies argv because it runs long after Peer has returned, when the test for this
    // row executes.
    return Row{name,
               [argv](const fs::path& src, const fs::path& work, Files& expected) {
                   const fs::path zip = work / "out.zip";
                   std::vector<std::string> cmd;
                   // An argument is replaced when it equals OUT as a whole. The file names are
                   // appended after the given arguments, so OUT has to be the last of them for the
                   // tools used here.
                   for (const auto& a : argv) cmd.push_back(a == "OUT" ? zip.string() : a);
                   for (const auto& n : Names(expected)) cmd.push_back(n);
                   // Running inside src lets the tools store relative names, which are the same
                   // strings as the keys of expected.
                   RunOk(cmd, src);
                   return zip;
               },
               password};
}

// python's zipfile writing to a stream it cannot seek: every entry gets a
// data descriptor.
const char* kPythonStreamed = R"(
import io, sys, zipfile
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(sys.argv[1], 'wb') as f:
    with zipfile.ZipFile(Unseekable(f), 'w', compression=int(sys.argv[2])) as z:
        for name in sys.argv[3:]:
            z.write(name)
)";

// With -c, sys.argv[0] is "-c" itself, so the archive path is argument 1, the compression number 2
// and the names start at 3. Here zipfile opens the path itself and can seek back to complete each
// local header, unlike the streamed script.
const char* kPythonPlain = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', compression=int(sys.argv[2])) as z:
    for name in sys.argv[3:]:
        z.write(name)
)";

// compression is zipfile's own constant, which is also the zip method number: 0 for stored, 8 for
// deflate. The script is captured as a pointer, so it must point to text that outlives the row, as
// the two literals above do.
Row Python(std::string name, const char* script, int compression) {
    return Row{name, [script, compression](const fs::path& src, const fs::path& work, Files& expected) {
                   const fs::path zip = work / "out.zip";
                   std::vector<std::string> cmd{"python3", "-c", script, zip.string(), std::to_string(compression)};
                   for (const auto& n : Names(expected)) cmd.push_back(n);
                   RunOk(cmd, src);
                   return zip;
               }};
}

// Called while the suite is being registered, before any test runs. Building the rows therefore
// just stores lambdas; the peer commands run later, inside each test's own temporary folder.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    rows.push_back(Peer("zip_stored", {"zip", "-q", "-0", "OUT"}));
    rows.push_back(Peer("zip_deflate", {"zip", "-q", "-6", "OUT"}));
    rows.push_back(Peer("zip_deflate_best", {"zip", "-q", "-9", "OUT"}));
    rows.push_back(Python("python_stored", kPythonPlain, 0));
    rows.push_back(Python("python_deflate", kPythonPlain, 8));
    rows.push_back(Python("python_stored_descriptor", kPythonStreamed, 0));
    rows.push_back(Python("python_deflate_descriptor", kPythonStreamed, 8));
    rows.push_back(Peer("7zz_deflate64", {"7zz", "a", "-tzip", "-bd", "-mm=Deflate64", "OUT"}));
    // Deflate64 then deflate in one archive: the switch is set and cleared
    // per entry.
    rows.push_back(Row{"7zz_deflate64_then_deflate", [](const fs::path& src, const fs::path& work, Files& expected) {
                           const fs::path zip = work / "out.zip";
                           RunOk({"7zz", "a", "-tzip", "-bd", "-mm=Deflate64", zip.string(), "big.bin", "text.txt"},
                                 src);
                           // The second command adds to the archive made by the first. big.bin and
                           // text.txt are left out, since adding them again would replace their
                           // Deflate64 entries. All the sources end up in the archive, so expected
                           // stays as it is.
                           std::vector<std::string> cmd{"7zz", "a", "-tzip", "-bd", "-mm=Deflate", zip.string()};
                           for (const auto& n : Names(expected))
                               if (n != "big.bin" && n != "text.txt") cmd.push_back(n);
                           RunOk(cmd, src);
                           return zip;
                       }});
    // Traditional cipher: Info-ZIP puts the sizes and CRC in data
    // descriptors and checks the password against the time.
    rows.push_back(Peer("zip_P_stored", {"zip", "-q", "-0", "-P", "s3cret", "OUT"}, "s3cret"));
    rows.push_back(Peer("zip_P_deflate", {"zip", "-q", "-P", "s3cret", "OUT"}, "s3cret"));
    rows.push_back(Peer("7zz_zipcrypto", {"7zz", "a", "-tzip", "-bd", "-mem=ZipCrypto", "-ps3cret", "OUT"}, "s3cret"));
    // Each key size is paired with Copy and Deflate: the first shows the decryption without a
    // decompressor behind it, the second the two chained.
    for (const char* aes : {"AES128", "AES192", "AES256"}) {
        rows.push_back(Peer(std::string("7zz_") + aes + "_copy",
                            {"7zz", "a", "-tzip", "-bd", std::string("-mem=") + aes, "-mm=Copy", "-pk3y", "OUT"},
                            "k3y"));
        rows.push_back(Peer(std::string("7zz_") + aes + "_deflate",
                            {"7zz", "a", "-tzip", "-bd", std::string("-mem=") + aes, "-mm=Deflate", "-pk3y", "OUT"},
                            "k3y"));
    }
    rows.push_back(Peer("7zz_AES256_deflate64",
                        {"7zz", "a", "-tzip", "-bd", "-mem=AES256", "-mm=Deflate64", "-pk3y", "OUT"}, "k3y"));
    // AE-1: a 7-Zip AES entry turned into the form that keeps its CRC.
    rows.push_back(Row{"7zz_AES256_ae1",
                       [](const fs::path& src, const fs::path& work, Files& expected) {
                           const fs::path zip = work / "out.zip";
                           // Packs a single file because PatchToAe1 writes one CRC into the first
                           // entry; expected is cut down to match below.
                           RunOk({"7zz", "a", "-tzip", "-bd", "-mem=AES256", "-pk3y", zip.string(), "text.txt"}, src);
                           std::string z = ReadFile(zip);
                           const std::string& data = expected.at("text.txt");
                           PatchToAe1(z, Crc32Of(data.data(), data.size()));
                           WriteFile(zip, z);
                           // data refers into the map being replaced. The temporary map copies the
                           // text before the assignment drops the old contents, and data must not
                           // be used after this line.
                           expected = Files{{"text.txt", data}};
                           return zip;
                       },
                       "k3y"});
    // Shrink: short texts, a run that needs the undefined-code case, and a
    // long text that fills the table so it is cleared.
    rows.push_back(Row{"shrink", [](const fs::path&, const fs::path& work, Files& expected) {
                           expected = Files{{"a.txt", TextOf(5000, 11)},
                                            {"run.txt", std::string(5000, 'a')},
                                            {"random.bin", testsupport::RandomBytes(20000, 5)},
                                            {"long.txt", TextOf(400000, 12) + testsupport::RandomBytes(30000, 6)},
                                            {"one.txt", "x"}};
                           std::vector<testzip::RawEntry> entries;
                           testshrink::Stats stats;
                           for (const auto& [name, data] : expected)
                               entries.push_back(Entry(name, 1, 0, data, testshrink::Shrink(data, {}, &stats)));
                           // These checks prove that the inputs reach the hard cases. Without
                           // them, a change to the texts or the encoder could leave the row
                           // passing while table clearing or undefined codes went untested. More
                           // than 3 widenings means at least four, as many as it takes to go from
                           // 9-bit to 13-bit codes.
                           EXPECT_GT(stats.clears, 0);
                           EXPECT_GT(stats.undefinedCodes, 0);
                           EXPECT_GT(stats.widenings, 3);
                           const fs::path zip = work / "shrunk.zip";
                           WriteFile(zip, BuildZip(entries));
                           ConfirmWithPeers(zip);
                           return zip;
                       }});
    // Implode: every combination of the literal tree and the big window.
    rows.push_back(Row{"implode", [](const fs::path&, const fs::path& work, Files& expected) {
                           expected.clear();
                           std::vector<testzip::RawEntry> entries;
                           int n = 0;
                           for (bool lit : {false, true}) {
                               for (bool big : {false, true}) {
                                   const std::string name = "imploded" + std::to_string(n) + ".txt";
                                   // Size and seed vary with n, so the four entries differ: n = 0
                                   // gives 30000 + 3000 bytes, n = 3 gives 51000 + 3000. Even the
                                   // smallest is larger than the 8 KiB window, so matches have to
                                   // slide through it.
                                   const std::string data =
                                       TextOf(30000 + size_t(n) * 7000, uint32_t(20 + n)) +
                                       testsupport::RandomBytes(3000, uint32_t(n));
                                   testimplode::Options o;
                                   o.literalTree = lit;
                                   o.bigDictionary = big;
                                   // The flags are derived from the same options as the data,
                                   // because an imploded entry tells its decoder the window size
                                   // and the number of trees through the general purpose flags. A
                                   // mismatch would make the data undecodable.
                                   entries.push_back(Entry(name, 6, testimplode::Flags(o), data, testimplode::Implode(data, o)));
                                   expected[name] = data;
                                   ++n;
                               }
                           }
                           const fs::path zip = work / "imploded.zip";
                           WriteFile(zip, BuildZip(entries));
                           ConfirmWithPeers(zip);
                           return zip;
                       }});
    // Reduce: known answers from the committed generator
    // (tests/archiver/codecs/reduce_gen.py); no peer decodes it.
    for (int f = 1; f <= 4; ++f) {
        // The four archives share one plain file and are read where they lie, so this row uses
        // neither src nor work. f is captured by value because the loop variable is gone when the
        // lambda runs.
        rows.push_back(Row{"reduce_f" + std::to_string(f), [f](const fs::path&, const fs::path&, Files& expected) {
                               const fs::path dir = fs::path(VORNIX_FIXTURE_DIR) / "reduce";
                               expected = Files{{"plain.bin", ReadFile(dir / "plain.bin")}};
                               return dir / ("reduce_f" + std::to_string(f) + ".zip");
                           }});
    }
    return rows;
}

class UnzipMethods : public ::testing::TestWithParam<Row> {};

// Makes one row's archive, then reads it twice: to files, comparing every byte, and in test mode,
// comparing counts and verdicts.
TEST_P(UnzipMethods, ExtractsAndTestsByteForByte) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    const Row& row = GetParam();
    TempDir work;
    const fs::path src = work / "src";
    Files expected = SourceFiles();
    WriteSources(src, expected);
    const fs::path zip = row.make(src, work.path(), expected);
    // Stops here if a peer command failed inside make, since the returned path may then name a
    // missing or partial archive and the later failures would hide the real cause.
    if (HasFatalFailure()) return;
    // An empty map would let the comparison loops below pass without comparing anything.
    ASSERT_FALSE(expected.empty());

    const fs::path out = work / "out";
    Outcome o = RunReader(zip, out, row.password, output_kind::kFile);
    EXPECT_TRUE(o.errors.empty()) << "first error " << (o.errors.empty() ? 0 : o.errors[0]);
    EXPECT_EQ(o.count, int(expected.size()));
    for (const auto& [name, data] : expected) {
        ASSERT_TRUE(fs::exists(out / name)) << name;
        const std::string got = ReadFile(out / name);
        EXPECT_EQ(got.size(), data.size()) << name;
        // Compared as a bool so that a mismatch prints the name and not both contents, which run
        // to 1.4 million bytes for big.bin.
        EXPECT_TRUE(got == data) << name << " differs";
    }
    for (const auto& [name, pass] : o.verdicts) EXPECT_TRUE(pass) << name;

    // Testing decodes the same data and writes nothing.
    const fs::path none = work / "none";
    // Uses a folder of its own, so files left by the extraction cannot be mistaken for output of
    // the testing pass.
    Outcome t = RunReader(zip, none, row.password, output_kind::kTest);
    EXPECT_TRUE(t.errors.empty());
    EXPECT_EQ(t.count, int(expected.size()));
    // With one verdict per expected file established, the loop that follows cannot pass merely
    // because events were missing.
    EXPECT_EQ(t.verdicts.size(), expected.size());
    for (const auto& [name, pass] : t.verdicts) EXPECT_TRUE(pass) << name;
    EXPECT_FALSE(fs::exists(none / "text.txt"));
}

// Row names become part of the test names, so they must be unique and use letters, digits and
// underscores alone, as GoogleTest requires; hence 7zz_AES256_ae1 with no dashes.
INSTANTIATE_TEST_SUITE_P(Table, UnzipMethods, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
