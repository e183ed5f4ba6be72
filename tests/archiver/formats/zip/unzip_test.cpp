// The zip reader's behaviour around the data: archives with data in front,
// split sets, entries it refuses, passwords, overwriting, jar folders, the
// scan without a directory, names, the AES codes, output kinds and errors.
#include "archiver/formats/zip/unzip.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "platform/hooks.h"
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

struct Events {
    // Code first, then the entry name as OnError passed it, in the order reported.
    std::vector<std::pair<int, std::string>> errors;
    // Keyed by the name OnEnd passes, which for extracted files is the full output path, not the
    // name in the zip. A second end for the same name overwrites the first.
    std::map<std::string, bool> ends;
    std::vector<std::string> begun;
    int Count(int code) const {
        return int(std::count_if(errors.begin(), errors.end(), [code](const auto& e) { return e.first == code; }));
    }
};

// The handlers keep a reference to `ev`, so it must live as long as `z` can still report.
// Password, overwrite settings and OnProgress are left alone, so a test may set those before or
// after this call; OnError, OnEnd and OnBegin are replaced.
void Prepare(TUnZip& z, const fs::path& archive, const fs::path& out, Events& ev) {
    z.SetArchiveFile(archive.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add("*");
    z.CreateStoredDirs = true;
    z.OnError = [&ev](rtl::TObject*, const String& name, const String&, const String&, Integer code) {
        ev.errors.push_back({code, name});
    };
    z.OnEnd = [&ev](rtl::TObject*, const String& name, bool pass) { ev.ends[name] = pass; };
    z.OnBegin = [&ev](rtl::TObject*, const String& name, Integer, bool&) { ev.begun.push_back(name); };
}

void RunOk(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const auto r = Run(argv, cwd);
    // On failure this returns from the helper only, so the test goes on and also fails on whatever
    // file the command did not make.
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// Reads a little-endian value at any byte offset. Nothing checks the range: `at` plus 2, or plus 4
// for U32, must not pass the end of `s`.
uint16_t U16(const std::string& s, size_t at) { return rtl::GetLE16(reinterpret_cast<const uint8_t*>(s.data() + at)); }
uint32_t U32(const std::string& s, size_t at) { return rtl::GetLE32(reinterpret_cast<const uint8_t*>(s.data() + at)); }
// Overwrites bytes in place and never changes the length, so offsets found before a patch still
// hold after it.
void Put32(std::string& s, size_t at, uint32_t v) { rtl::PutLE32(reinterpret_cast<uint8_t*>(s.data() + at), v); }
void Put16(std::string& s, size_t at, uint16_t v) { rtl::PutLE16(reinterpret_cast<uint8_t*>(s.data() + at), v); }

// A zip of our own: each entry with its method, flags, packed bytes, and
// the extra fields and attributes to put in its headers.
using testzip::BuildZip;
using testzip::RawEntry;

// Numbered lines, so that text lost, repeated or moved shows up in a comparison, and repetitive
// enough to compress. The last line is cut to give exactly `n` bytes: with n = 30 and seed 'a',
// two 20-byte lines are made and the second stops after "line a1 of".
std::string Text(size_t n, char seed) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += std::string("line ") + seed + std::to_string(i) + " of the text\n";
    s.resize(n);
    return s;
}

// The first local entry of a zip: where its data starts, its flags, CRC and
// DOS time.
struct FirstEntry {
    size_t data = 0;
    uint16_t flags = 0;
    uint32_t crc = 0, dosTime = 0, packed = 0;
};

// Expects the zip to start with a local header, with no data in front, and does not check the
// signature. The CRC and packed size are taken from that header, so they must be filled in there
// and not left to a data descriptor behind the data.
FirstEntry FirstEntryOf(const std::string& zip) {
    FirstEntry e;
    e.flags = U16(zip, 6);
    e.dosTime = U16(zip, 10);
    e.crc = U32(zip, 14);
    e.packed = U32(zip, 18);
    // The fixed part of a local header is 30 bytes; the name and the extra field follow, with
    // their lengths at 26 and 28. A name of 10 bytes with no extra field puts the data at 40.
    e.data = 30 + U16(zip, 26) + U16(zip, 28);
    return e;
}

// Whether `password` gets past the one-byte check of the first entry's
// traditional encryption header (one wrong password in 256 does).
bool PassesCheck(const std::string& zip, const std::string& password) {
    const FirstEntry e = FirstEntryOf(zip);
    // The array has room for two headers: the encrypted one is copied into the second half, and
    // the first half starts as zeros.
    std::array<uint8_t, 2 * ZipCryptHeaderSize> h{};
    std::memcpy(h.data() + ZipCryptHeaderSize, zip.data() + e.data, ZipCryptHeaderSize);
    TZipCryptKeys keys;
    return CheckZipCryptHeader(keys.Data, h, e.flags, e.crc, password, e.dosTime);
}

// The first of "w0", "w1", ... that gets past the check although it is
// wrong; deterministic for the archive's header.
std::string WrongButPassing(const std::string& zip) {
    // About one candidate in 256 passes, so a few hundred tries usually do and 100000 are
    // practically certain to. The candidates are "w" and digits, so they can never equal the real
    // password "right" used here.
    for (int i = 0; i < 100000; ++i) {
        const std::string candidate = "w" + std::to_string(i);
        if (PassesCheck(zip, candidate)) return candidate;
    }
    // Reports the failure without stopping the test, which then gets an empty password.
    ADD_FAILURE() << "no wrong password passes the check";
    return {};
}

class UnzipTest : public ::testing::Test {
protected:
    TempDir work;
    // Only the path: the folder is not created here. Tests that need a file in it beforehand
    // create it themselves, and the one that extracts to memory checks that it stays absent.
    fs::path Out() const { return work / "out"; }
};

// ---- Data in front of the archive -------------------------------------------------

TEST_F(UnzipTest, DataInFrontIsFoundEitherWay) {
    const std::vector<RawEntry> entries{{"a.txt", Text(3000, 'a')}, {"b/c.txt", Text(500, 'c')}};
    const std::string zip = BuildZip(entries);
    // The filler holds no "PK", so a search for a signature cannot stop inside it.
    const std::string junk(1000, '\x5A');
    // (1) nothing adjusted: the directory itself is displaced.
    // (2) the end record adjusted, the entries' offsets not: only the local
    //     headers are displaced, which the search finds.
    std::string adjusted = junk + zip;
    const size_t end = adjusted.rfind(std::string("PK\x05\x06", 4));
    // Offset 16 of the end record holds the directory's position. After the patch it is right
    // again, while the directory still says that a.txt has its header at 0, although it now sits
    // at 1000.
    Put32(adjusted, end + 16, U32(adjusted, end + 16) + 1000);
    for (const std::string& archive : {junk + zip, adjusted}) {
        TempDir dir;
        WriteFile(dir / "x.zip", archive);
        TUnZip z;
        Events ev;
        Prepare(z, dir / "x.zip", dir / "out", ev);
        EXPECT_EQ(z.Extract(), 2);
        EXPECT_TRUE(ev.errors.empty());
        EXPECT_EQ(ReadFile(dir / "out" / "a.txt"), entries[0].data);
        EXPECT_EQ(ReadFile(dir / "out" / "b/c.txt"), entries[1].data);
    }
}

TEST_F(UnzipTest, ZipWithPrependedStubFromPeer) {
    REQUIRE_PEER("zip");
    WriteFile(work / "f.txt", Text(20000, 'f'));
    RunOk({"zip", "-q", "plain.zip", "f.txt"}, work.path());
    // Puts 1000 bytes before a finished zip and corrects no offset, which is case (1) of the test
    // above, but with an archive and deflated data from another program.
    WriteFile(work / "stub.zip", std::string(1000, '\x01') + ReadFile(work / "plain.zip"));
    TUnZip z;
    Events ev;
    Prepare(z, work / "stub.zip", Out(), ev);
    EXPECT_EQ(z.Extract(), 1);
    EXPECT_EQ(ReadFile(Out() / "f.txt"), ReadFile(work / "f.txt"));
}

// ---- Split sets ------------------------------------------------------------------------

TEST_F(UnzipTest, EntriesCrossTheVolumesOfASplitSet) {
    REQUIRE_PEER("zip");
    // Random bytes do not compress, so level -6 needs as many parts as -0. Three parts of 65536
    // bytes hold 196608, less than 200000, so big.bin runs through .z01, .z02 and .z03 into
    // set.zip.
    const std::string big = testsupport::RandomBytes(200000, 3);
    const std::string small = Text(1000, 's');
    WriteFile(work / "big.bin", big);
    WriteFile(work / "small.txt", small);
    for (const char* level : {"-0", "-6"}) {
        TempDir dir;
        RunOk({"zip", "-q", level, "-s", "64k", (dir / "set.zip").string(), "big.bin", "small.txt"}, work.path());
        ASSERT_TRUE(fs::exists(dir / "set.z01"));
        ASSERT_TRUE(fs::exists(dir / "set.z03"));
        TUnZip z;
        Events ev;
        Prepare(z, dir / "set.zip", dir / "out", ev);
        // The kind is known once the archive file is set, before anything is extracted.
        ASSERT_EQ(z.ArcType(), TArcType::atZipMV);
        std::vector<std::string> asked;
        z.OnNextVolume = [&asked](rtl::TObject*, String& name, Integer, bool exists, bool&) {
            // Each part lies beside set.zip, so the handler only confirms that it was found and
            // leaves `name` and the cancel flag as they are.
            EXPECT_TRUE(exists) << name;
            asked.push_back(name);
        };
        EXPECT_EQ(z.Extract(), 2) << level;
        EXPECT_TRUE(ev.errors.empty()) << level << " " << (ev.errors.empty() ? 0 : ev.errors[0].first);
        EXPECT_TRUE(ReadFile(dir / "out" / "big.bin") == big) << level;
        EXPECT_EQ(ReadFile(dir / "out" / "small.txt"), small);
        // The directory is in set.zip and the data starts in .z01, so at least the three numbered
        // parts must be asked for. Further requests are allowed.
        EXPECT_GE(asked.size(), 3u);
    }
}

TEST_F(UnzipTest, RefusedVolumeStopsTheRun) {
    REQUIRE_PEER("zip");
    // 150000 bytes need three parts, so the entry cannot be read from set.zip alone.
    WriteFile(work / "big.bin", testsupport::RandomBytes(150000, 4));
    RunOk({"zip", "-q", "-0", "-s", "64k", "set.zip", "big.bin"}, work.path());
    TUnZip z;
    Events ev;
    Prepare(z, work / "set.zip", Out(), ev);
    int asked = 0;
    z.OnNextVolume = [&asked](rtl::TObject*, String&, Integer, bool, bool& cancel) {
        ++asked;
        cancel = true;
    };
    EXPECT_EQ(z.Extract(), 0);
    // Asked once, refused: the run ends there with the cancel reported, and
    // the entry that needed the volume is neither passed nor left behind.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(z.GetCancel());
    EXPECT_GE(ev.Count(25443), 1);
    // An entry that never reported an end is accepted too; what must not happen is an end with
    // success.
    for (const auto& [name, pass] : ev.ends) EXPECT_FALSE(pass) << name;
    EXPECT_FALSE(fs::exists(Out() / "big.bin"));
}

// ---- Entries it refuses -------------------------------------------------------------

TEST_F(UnzipTest, StrongEncryptionEntryIsReportedOnceAndSkipped) {
    // Little-endian fields: the id, then a size of 8 that counts the bytes behind it, 12 in all.
    // The 0x0E, 0x66 pair reads as 0x660E.
    std::string strong;
    // 0x0017: format 2, algorithm 0x660E (AES-128), 128 bits, flags 1.
    for (uint8_t b : {0x17, 0x00, 0x08, 0x00, 0x02, 0x00, 0x0E, 0x66, 0x80, 0x00, 0x01, 0x00}) strong.push_back(char(b));
    std::vector<RawEntry> entries{{"one.txt", "first"}, {"secret.txt", "xxxxxxxxxxxxxxxxxxxxxx"}, {"two.txt", "third"}};
    // Bit 0 (0x01) marks the entry as encrypted and bit 6 (0x40) as strongly encrypted.
    entries[1].flags = 0x41;
    entries[1].extra = strong;
    WriteFile(work / "x.zip", BuildZip(entries));
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    EXPECT_EQ(z.Extract(), 2);
    EXPECT_EQ(ev.Count(25327), 1);
    // The total is checked besides the code, so that skipping the entry cannot raise a second
    // error of another kind.
    EXPECT_EQ(ev.errors.size(), 1u);
    EXPECT_EQ(ReadFile(Out() / "one.txt"), "first");
    EXPECT_EQ(ReadFile(Out() / "two.txt"), "third");
    EXPECT_FALSE(fs::exists(Out() / "secret.txt"));
}

TEST_F(UnzipTest, UnsupportedMethodIsReportedAndFails) {
    // Method 14 is LZMA. The three packed bytes are no real stream; the entry has to fail on its
    // method number.
    std::vector<RawEntry> entries{{"lzma.bin", "abcdef", "\x01\x02\x03", 14}, {"ok.txt", "fine"}};
    WriteFile(work / "x.zip", BuildZip(entries));
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    z.Extract();
    EXPECT_EQ(ev.Count(25326), 1);
    // at() throws when the entry has reported no end, so a missing report fails the test as well.
    EXPECT_FALSE(ev.ends.at((Out() / "lzma.bin").string()));
    EXPECT_TRUE(ev.ends.at((Out() / "ok.txt").string()));
}

// ---- Passwords -------------------------------------------------------------------------

class UnzipPasswords : public UnzipTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::HavePeer("zip"));
        WriteFile(work / "secret.txt", Text(4000, 'p'));
        // zip picks a random header; the wrong answers below must fail its
        // one-byte check for the counts to hold (the one in 256 that passes
        // has a test of its own), so it is made again until they do.
        for (int round = 0; round < 50; ++round) {
            // zip updates an archive that exists, so the old one is removed to get a new header.
            fs::remove(work / "enc.zip");
            RunOk({"zip", "-q", "-P", "right", "enc.zip", "secret.txt"}, work.path());
            const std::string zip = ReadFile(work / "enc.zip");
            bool clean = PassesCheck(zip, "right");
            // This list must hold each wrong answer the tests below give. Four answers all fail
            // the check in about 98 of 100 headers, so a second round is rare and fifty are ample.
            for (const char* wrong : {"wrong1", "wrong2", "wrong3", "nope"}) clean = clean && !PassesCheck(zip, wrong);
            if (clean) break;
        }
        // What is already there must survive every failed attempt.
        fs::create_directories(Out());
        // With this file in place a failed entry has something to damage, which an empty folder
        // would not show.
        WriteFile(Out() / "secret.txt", "keep me");
    }
};

TEST_F(UnzipPasswords, WrongAnswersAreCountedAndNothingIsWritten) {
    TUnZip z;
    Events ev;
    Prepare(z, work / "enc.zip", Out(), ev);
    // Replacing is allowed outright, so the old file can survive only because the entry failed.
    z.OverwriteMode = TOverwriteMode::omOverwrite;
    int asked = 0;
    z.OnGetPassword = [&asked](rtl::TObject*, const String&, String& pw, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
        ++asked;
        // Gives wrong1, wrong2 and wrong3, which SetUp has tested against the header. A fourth
        // question would bring an answer it has not tested, but the count below fails then anyway.
        pw = "wrong" + std::to_string(asked);
    };
    EXPECT_EQ(z.Extract(), 0);
    // PasswordAttempts is left at its default, which gives three questions, and each wrong answer
    // is reported once.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(ev.Count(26517), 3);
    ASSERT_FALSE(ev.ends.empty());
    EXPECT_FALSE(ev.ends.begin()->second);
    EXPECT_EQ(ReadFile(Out() / "secret.txt"), "keep me");
}

TEST_F(UnzipPasswords, NoAttemptsMeansNoQuestion) {
    TUnZip z;
    Events ev;
    Prepare(z, work / "enc.zip", Out(), ev);
    // With zero attempts only a password set beforehand could open the entry. None is set here, so
    // it ends once as failed without OnGetPassword being called.
    z.PasswordAttempts = 0;
    int asked = 0;
    z.OnGetPassword = [&asked](rtl::TObject*, const String&, String&, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
        ++asked;
    };
    EXPECT_EQ(z.Extract(), 0);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(ev.ends.size(), 1u);
    ASSERT_FALSE(ev.ends.empty());
    EXPECT_FALSE(ev.ends.begin()->second);
    EXPECT_EQ(ReadFile(Out() / "secret.txt"), "keep me");
}

TEST_F(UnzipPasswords, SecondAnswerOpensIt) {
    TUnZip z;
    Events ev;
    Prepare(z, work / "enc.zip", Out(), ev);
    int asked = 0;
    z.OnGetPassword = [&asked](rtl::TObject*, const String&, String& pw, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
        // The counter goes up before it is compared, so the first call gives "nope" and later ones
        // "right".
        pw = ++asked == 1 ? "nope" : "right";
    };
    EXPECT_EQ(z.Extract(), 1);
    EXPECT_EQ(ev.Count(26517), 1);
    // The "keep me" file from SetUp has been replaced, with no overwrite setting touched.
    EXPECT_EQ(ReadFile(Out() / "secret.txt"), ReadFile(work / "secret.txt"));
}

// ---- Overwriting -------------------------------------------------------------------------

struct OverwriteCase {
    const char* name;
    // Goes into ConfirmOverwrites: true has the reader ask OnFileExists when the file is there,
    // false has it follow the mode directly.
    bool confirm;
    TOverwriteMode mode;     // the setting, or the handler's answer
    bool handler;            // OnFileExists assigned
    const char* renameTo;    // the handler's new name, or null
    // Whether f.txt itself ends up with the new content. It is false for a rename too, where the
    // content goes to the other name.
    bool replaced;
    // What Extract returns: a skipped entry counts 0, a renamed one counts 1.
    int count;
    int error;               // expected error code, 0 none
};

class UnzipOverwrite : public UnzipTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(UnzipOverwrite, FollowsTheMode) {
    const OverwriteCase& c = GetParam();
    WriteFile(work / "x.zip", BuildZip({{"f.txt", "new content"}}));
    fs::create_directories(Out());
    WriteFile(Out() / "f.txt", "old");
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    z.ConfirmOverwrites = c.confirm;
    z.OverwriteMode = c.mode;
    if (c.handler) {
        // `c` refers to the test's parameter, which lives for the whole test, so it can be
        // captured by reference.
        z.OnFileExists = [&c, this](rtl::TObject*, const String&, String& newName, TOverwriteMode& mode) {
            mode = c.mode;
            // The new name is a full path in the output folder, not just a file name.
            if (c.renameTo) newName = (Out() / c.renameTo).string();
        };
    }
    EXPECT_EQ(z.Extract(), c.count);
    EXPECT_EQ(ReadFile(Out() / "f.txt"), c.replaced ? "new content" : "old");
    if (c.renameTo) {
        EXPECT_EQ(ReadFile(Out() / c.renameTo), "new content");
    }
    if (c.error) {
        EXPECT_EQ(ev.Count(c.error), 1);
    } else {
        EXPECT_TRUE(ev.errors.empty());
    }
}

// In the last case confirmation is wanted but nobody can give it: the file stays, although the
// mode says overwrite, and error 25270 tells why. Both skip cases are silent, as skipping is not
// an error.
INSTANTIATE_TEST_SUITE_P(
    Modes, UnzipOverwrite,
    ::testing::Values(OverwriteCase{"overwrite", false, TOverwriteMode::omOverwrite, false, nullptr, true, 1, 0},
                      OverwriteCase{"skip", false, TOverwriteMode::omSkip, false, nullptr, false, 0, 0},
                      OverwriteCase{"ask_overwrite", true, TOverwriteMode::omOverwrite, true, nullptr, true, 1, 0},
                      OverwriteCase{"ask_skip", true, TOverwriteMode::omSkip, true, nullptr, false, 0, 0},
                      OverwriteCase{"ask_rename", true, TOverwriteMode::omOverwrite, true, "g.txt", false, 1, 0},
                      OverwriteCase{"ask_unassigned", true, TOverwriteMode::omOverwrite, false, nullptr, false, 0,
                                    25270}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Jar ------------------------------------------------------------------------------------

TEST_F(UnzipTest, JarFoldersComeFromTheirNames) {
    std::vector<RawEntry> entries{{"META-INF/", ""}, {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                  {"odd", "a file marked as a folder"}};
    // The attributes are set against the names: the real folder carries none, and the plain file
    // "odd" carries 0x10, the DOS folder bit. The jar reader has to go by the trailing slash, so
    // META-INF/ becomes a folder and "odd" a file.
    entries[0].attr = 0;
    entries[1].attr = 0;
    entries[2].attr = 0x10;
    WriteFile(work / "x.jar", BuildZip(entries));
    TUnJar j;
    Events ev;
    Prepare(j, work / "x.jar", Out(), ev);
    // Only the two files count; the folder entry does not.
    EXPECT_EQ(j.Extract(), 2);
    EXPECT_TRUE(fs::is_directory(Out() / "META-INF"));
    EXPECT_EQ(ReadFile(Out() / "META-INF/MANIFEST.MF"), entries[1].data);
    EXPECT_EQ(ReadFile(Out() / "odd"), entries[2].data);
    // The folder was made silently.
    EXPECT_EQ(ev.begun.size(), 2u);
}

// ---- No directory ------------------------------------------------------------------------------

TEST_F(UnzipTest, LocalHeaderScanWithoutDirectory) {
    const std::vector<RawEntry> entries{{"a.txt", Text(2000, 'a')}, {"d/", ""}, {"d/b.txt", Text(100, 'b')}};
    std::string zip = BuildZip(entries);
    // Cuts at the first directory header, which takes the whole directory and the end record with
    // it and leaves the local headers and their data.
    zip.resize(zip.find(std::string("PK\x01\x02", 4)));
    WriteFile(work / "x.zip", zip);
    {
        TUnZip z;
        Events ev;
        Prepare(z, work / "x.zip", Out(), ev);
        bool asked = false;
        z.OnCorruptZipHeader = [&asked](rtl::TObject*, THeaderTypeState, bool& cancel) {
            asked = true;
            // The flag arrives already true, so a handler that leaves it alone stops the run and
            // nothing is written.
            EXPECT_TRUE(cancel);
        };
        EXPECT_EQ(z.Extract(), 0);
        EXPECT_TRUE(asked);
        EXPECT_FALSE(fs::exists(Out() / "a.txt"));
    }
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    // Clearing the flag lets the reader go on from local header to local header. The result is 2
    // because the folder "d/" is not counted.
    z.OnCorruptZipHeader = [](rtl::TObject*, THeaderTypeState, bool& cancel) { cancel = false; };
    EXPECT_EQ(z.Extract(), 2);
    EXPECT_TRUE(ev.errors.empty());
    EXPECT_EQ(ReadFile(Out() / "a.txt"), entries[0].data);
    EXPECT_EQ(ReadFile(Out() / "d/b.txt"), entries[2].data);
}

// ---- Names ---------------------------------------------------------------------------------------

TEST_F(UnzipTest, NamesFollowTheUtf8FlagElseCodePage850) {
    // The second name holds byte 0x82, which is é in code page 850, so it must come out as the
    // UTF-8 pair C3 A9. The third is 305 bytes long, more than a 255-byte buffer holds, but no
    // part of it exceeds 154, so the file system accepts it.
    std::vector<RawEntry> entries{{"caf\xc3\xa9.txt", "utf8"}, {"na\x82ve.txt", "oem"}, {std::string(150, 'd') + "/" + std::string(150, 'n') + ".txt", "long"}};
    // Bit 11 (0x800) says the name is UTF-8. Without it, C3 A9 would be read as two code page 850
    // characters.
    entries[0].flags = 0x800;
    // A long name with an extra field behind it: both read whole.
    entries[2].extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
    WriteFile(work / "x.zip", BuildZip(entries));
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    EXPECT_EQ(z.Extract(), 3);
    EXPECT_TRUE(ev.errors.empty());
    EXPECT_EQ(ReadFile(Out() / "caf\xc3\xa9.txt"), "utf8");
    EXPECT_EQ(ReadFile(Out() / "na\xc3\xa9ve.txt"), "oem");
    EXPECT_EQ(ReadFile(Out() / (std::string(150, 'd') + "/" + std::string(150, 'n') + ".txt")), "long");
}

TEST_F(UnzipTest, PythonUtf8NamesFromPeer) {
    REQUIRE_PEER("python3");
    // zipfile stores a name outside ASCII as UTF-8 and sets flag 0x800 itself, so this checks the
    // flag as another writer sets it, and that the stored folder is created.
    RunOk({"python3", "-c",
           "import zipfile\nwith zipfile.ZipFile('u.zip','w') as z:\n z.writestr('\xc3\xa5ngstr\xc3\xb6m/\xe2\x82\xac.txt','euro')\n",
           ""},
          work.path());
    TUnZip z;
    Events ev;
    Prepare(z, work / "u.zip", Out(), ev);
    EXPECT_EQ(z.Extract(), 1);
    EXPECT_EQ(ReadFile(Out() / "\xc3\xa5ngstr\xc3\xb6m/\xe2\x82\xac.txt"), "euro");
}

TEST_F(UnzipTest, LocalNameThatDiffersIsReportedAndTheDirectoryNameWritten) {
    std::vector<RawEntry> entries{{"shown.txt", "data"}};
    // Only the local header gets this name; the directory keeps "shown.txt". The mismatch is
    // reported, yet the entry still counts as extracted.
    entries[0].localName = "other.txt";
    WriteFile(work / "x.zip", BuildZip(entries));
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    EXPECT_EQ(z.Extract(), 1);
    EXPECT_EQ(ev.Count(25249), 1);
    EXPECT_EQ(ReadFile(Out() / "shown.txt"), "data");
    EXPECT_FALSE(fs::exists(Out() / "other.txt"));
}

// ---- AES codes ---------------------------------------------------------------------------------

TEST_F(UnzipTest, AesCodeDecidesAe2AndGuardsAe1) {
    REQUIRE_PEER("7zz");
    const std::string data = Text(5000, 'e');
    WriteFile(work / "e.txt", data);
    // The Copy method stores the data unpacked, so the encrypted bytes are exactly as many as the
    // plain ones and the offsets below can be worked out.
    RunOk({"7zz", "a", "-tzip", "-bd", "-mem=AES256", "-mm=Copy", "-pk", "ae2.zip", "e.txt"}, work.path());
    const std::string ae2 = ReadFile(work / "ae2.zip");
    const size_t dataAt = 30 + U16(ae2, 26) + U16(ae2, 28);
    ASSERT_EQ(U32(ae2, 14), 0u);  // AE-2 keeps no CRC

    // Writes the given bytes over t.zip, tests them with a new reader and returns whether the
    // single entry passed. No end at all counts as failed.
    auto verdict = [&](const std::string& archive) {
        WriteFile(work / "t.zip", archive);
        TUnZip z;
        Events ev;
        Prepare(z, work / "t.zip", Out(), ev);
        z.Password = "k";
        z.Test();
        EXPECT_EQ(ev.ends.size(), 1u);
        return !ev.ends.empty() && ev.ends.begin()->second;
    };
    EXPECT_TRUE(verdict(ae2));
    std::string tampered = ae2;
    // AES-256 data starts with a 16-byte salt and 2 password check bytes. Skipping those leaves
    // byte 100 of the ciphertext, so the password is still accepted and only the code can notice.
    tampered[dataAt + 16 + 2 + 100] ^= 0x20;  // a ciphertext byte
    EXPECT_FALSE(verdict(tampered));
    std::string badCode = ae2;
    // The packed size covers salt, check bytes, data and the 10-byte code, here 16 + 2 + 5000 + 10
    // = 5028, so its last byte belongs to the code.
    badCode[dataAt + U32(ae2, 18) - 1] ^= 1;  // the last code byte
    EXPECT_FALSE(verdict(badCode));

    // AE-1: the code passes and then the CRC has its say.
    auto ae1 = [&](uint32_t crc) {
        // Turns the AE-2 archive into AE-1 by patching headers alone. The code covers only the
        // encrypted data, so it stays valid.
        std::string z = ae2;
        const size_t cd = z.find(std::string("PK\x01\x02", 4));
        // The vendor version of every 0x9901 field (id, size 7, version).
        for (size_t p = z.find(std::string("\x01\x99\x07\x00", 4)); p != std::string::npos;
             p = z.find(std::string("\x01\x99\x07\x00", 4), p + 1))
            Put16(z, p + 4, 1);
        // The CRC stands at 14 in the local header and at 16 in the directory entry; both get the
        // same value, so the two never disagree.
        Put32(z, 14, crc);
        Put32(z, cd + 16, crc);
        return z;
    };
    EXPECT_TRUE(verdict(ae1(Crc32Of(data.data(), data.size()))));
    // One wrong CRC bit while the code is still right: this fails only if the CRC is really
    // checked for AE-1.
    EXPECT_FALSE(verdict(ae1(Crc32Of(data.data(), data.size()) ^ 1)));
}

// ---- Output kinds --------------------------------------------------------------------------------

TEST_F(UnzipTest, ExtractsToMemory) {
    const std::vector<RawEntry> entries{{"a.txt", Text(3000, 'a')}, {"b.txt", Text(700, 'b')}};
    WriteFile(work / "x.zip", BuildZip(entries));
    // 3000 + 700 bytes of output and 16 spare ones filled with 0xEE, so that a write past the end
    // changes a byte the test can look at instead of foreign memory.
    std::vector<uint8_t> memory(3700 + 16, 0xEE);
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    z.SetOutputMemory(memory.data(), Int64(memory.size()));
    EXPECT_EQ(z.ExtractTo(output_kind::kMemory), 2);
    // The entries lie back to back in archive order, with nothing between them.
    EXPECT_EQ(std::string(memory.begin(), memory.begin() + 3700), entries[0].data + entries[1].data);
    EXPECT_EQ(memory[3700], 0xEE);
    EXPECT_FALSE(fs::exists(Out()));
}

// ---- Corrupt data ----------------------------------------------------------------------------------

TEST_F(UnzipTest, CorruptImplodedEntryFailsOnlyByItsCrc) {
    const std::string data = Text(20000, 'i');
    testimplode::Options o;
    std::string packed = testimplode::Implode(data, o);
    // Damages one byte in the middle of the packed data; the headers keep the CRC and size of the
    // undamaged text. The decoder still produces output without complaint, so no error is reported
    // and the entry only ends as failed.
    packed[packed.size() / 2] ^= 0x55;
    WriteFile(work / "x.zip", BuildZip({{"i.txt", data, packed, 6, testimplode::Flags(o)}}));
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    z.Test();
    EXPECT_TRUE(ev.errors.empty());
    ASSERT_EQ(ev.ends.size(), 1u);
    ASSERT_FALSE(ev.ends.empty());
    EXPECT_FALSE(ev.ends.begin()->second);
}

TEST_F(UnzipTest, BadShrinkDataGoesThroughOnErrorAndThePrompter) {
    // 9-bit codes: 'a', then 300, which is neither defined nor the next free
    // code (257 is).
    testshrink::BitSink bits;
    bits.Put('a', 9);
    bits.Put(300, 9);
    bits.Put('b', 9);
    WriteFile(work / "x.zip", BuildZip({{"s.txt", "abcdef", bits.Finish(), 1}}));
    platform::ScriptedPrompter prompter;
    // The prompter is a local object, so the old one is put back right after the run, before any
    // fatal assertion can leave the test and keep a pointer to it.
    platform::Prompter* old = platform::SetPrompter(&prompter);
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    z.Test();
    platform::SetPrompter(old);
    EXPECT_EQ(ev.Count(25116), 1);
    // One fault has to reach both ways out once: OnError with the code, and the prompter with that
    // code's text.
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, rtl::LoadStr(25116));
    ASSERT_FALSE(ev.ends.empty());
    EXPECT_FALSE(ev.ends.begin()->second);
}

TEST_F(UnzipTest, TruncatedArchiveFailsItsEntries) {
    const std::string data = testsupport::RandomBytes(50000, 8);
    std::string zip = BuildZip({{"r.bin", data}});
    // Cut the stored data short, keeping the directory where it was said
    // to be by moving it: the entry's bytes run into the directory.
    const size_t cd = zip.find(std::string("PK\x01\x02", 4));
    // 30 header bytes and the 5 of "r.bin" put the data at 35, so 20000 bytes of it end at 20035,
    // where the directory now starts. The headers still claim 50000 bytes, more than the whole
    // file has left.
    std::string shorter = zip.substr(0, 30 + 5 + 20000) + zip.substr(cd);
    const size_t end = shorter.rfind(std::string("PK\x05\x06", 4));
    Put32(shorter, end + 16, uint32_t(30 + 5 + 20000));
    WriteFile(work / "x.zip", shorter);
    TUnZip z;
    Events ev;
    Prepare(z, work / "x.zip", Out(), ev);
    z.Test();
    ASSERT_EQ(ev.ends.size(), 1u);
    ASSERT_FALSE(ev.ends.empty());
    EXPECT_FALSE(ev.ends.begin()->second);
}


// ---- A failed entry never costs an existing file ------------------------------------------------

TEST_F(UnzipTest, FailedEntriesLeaveAnExistingFileWhole) {
    REQUIRE_PEER("zip");
    struct Case {
        const char* name;
        std::function<void(TUnZip&, fs::path&)> make;  // sets the reader up, names the archive
    };
    // The lambdas use enc.zip and plain.zip, which are made further down; they run only in the
    // loop, after that.
    const std::vector<Case> cases = {
        {"wrong password past the check byte",
         [&](TUnZip& z, fs::path& archive) {
             archive = work / "enc.zip";
             // This password gets past the header check, so the entry fails only once its data is
             // being decoded, when output may already have been written. Zero attempts keep the
             // reader from asking for another.
             z.Password = WrongButPassing(ReadFile(archive));
             z.PasswordAttempts = 0;
         }},
        {"damaged deflate data",
         [&](TUnZip&, fs::path& archive) {
             archive = work / "bad.zip";
             std::string zip = ReadFile(work / "plain.zip");
             const FirstEntry e = FirstEntryOf(zip);
             // Inverts the second quarter of the packed bytes. The start is left intact, so
             // decoding begins normally and goes wrong on the way.
             for (size_t i = e.data + e.packed / 4; i < e.data + e.packed / 2; ++i) zip[i] = char(~zip[i]);
             WriteFile(archive, zip);
         }},
        {"cancelled inside the entry",
         [&](TUnZip& z, fs::path& archive) {
             archive = work / "plain.zip";
             z.OnProgress = [&z](rtl::TObject*, Byte, Byte) { z.SetCancel(true); };
         }},
    };
    WriteFile(work / "secret.txt", Text(300000, 'k'));
    RunOk({"zip", "-q", "-P", "right", "enc.zip", "secret.txt"}, work.path());
    RunOk({"zip", "-q", "plain.zip", "secret.txt"}, work.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with one old file, so the folder listing at the end of the loop can be
        // exact.
        fs::remove_all(Out());
        fs::create_directories(Out());
        const fs::path old = Out() / "secret.txt";
        WriteFile(old, "keep me");
        // The 456 nanoseconds on the modification time reveal a file whose time was set back with
        // whole seconds only.
        const struct timespec times[2] = {{978307200, 0}, {978307200, 456}};
        ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
        // Read-only for owner and group, a mode that a newly written file would hardly have by
        // chance.
        ASSERT_EQ(::chmod(old.c_str(), 0440), 0);
        struct stat before {};
        ASSERT_EQ(::stat(old.c_str(), &before), 0);
        TUnZip z;
        Events ev;
        fs::path archive;
        // Has to come before Prepare, since it chooses the archive. What it sets on `z` survives,
        // as Prepare does not touch those members.
        c.make(z, archive);
        Prepare(z, archive, Out(), ev);
        z.OverwriteMode = TOverwriteMode::omOverwrite;
        z.Extract();
        ASSERT_EQ(ev.ends.count(old.string()), 1u);
        EXPECT_FALSE(ev.ends.at(old.string()));
        EXPECT_EQ(ReadFile(old), "keep me");
        struct stat after {};
        ASSERT_EQ(::stat(old.c_str(), &after), 0);
        // The same inode shows that the old file was never removed, or replaced by a copy with
        // equal content, mode and time.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        // No temporary name is left behind.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Out())) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"secret.txt"});
    }
    // The right password replaces it.
    TUnZip z;
    Events ev;
    Prepare(z, work / "enc.zip", Out(), ev);
    z.OverwriteMode = TOverwriteMode::omOverwrite;
    z.Password = "right";
    EXPECT_EQ(z.Extract(), 1);
    EXPECT_EQ(ReadFile(Out() / "secret.txt"), ReadFile(work / "secret.txt"));
}

}  // namespace
