// TUUDecode on texts made at test time: uuencode and uuencode -m output of
// every boundary size, MIME messages from python3's email package (one and
// two attachments, headers in unusual order and case), xxencoding and the
// "table" and "charmap" alphabets from an encoder of our own, data split
// over two numbered parts, and the failures: no end line, a size line that
// does not match, a header beyond MaxHeaderLines, names that try to leave
// the output folder.
#include "archiver/formats/text/uudecode.h"

#include <gtest/gtest.h>

#include <map>

#include "archiver/engine/component/engine_errors.h"
#include "tests/support/test_support.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// Adds to the shared reader results the bare file names of the parts the decoder asked for, in the
// order it asked. The inherited fields hold the error codes, the per-entry outcome and the count,
// so one object answers every expectation below.
struct RunLog : testsupport::ReaderRun {
    std::vector<std::string> partsAsked;
};

// Runs one decoder over one text and returns all it reported. With grantParts false no
// OnNextVolume handler is installed at all, so the decoder has nobody to ask for a following part.
// The handler holds a reference to r, which is filled while Extract runs and has to outlive that
// call.
RunLog Decode(const fs::path& text, const fs::path& out, bool grantParts = true, Integer maxHeaderLines = 100) {
    TUUDecode z;
    RunLog r;
    testsupport::PrepareReader(z, r, text, out, {.createStoredDirs = false, .volumes = false, .endsByFileName = true});
    z.MaxHeaderLines = maxHeaderLines;
    if (grantParts) {
        z.OnNextVolume = [&r](rtl::TObject*, String& name, Integer, bool, bool& cancel) {
            // Only the last path component is kept, so a test can compare with "set.uu1" without
            // knowing the temporary folder. The offered name is left unchanged, and clearing
            // cancel accepts it.
            r.partsAsked.push_back(fs::path(name).filename().string());
            cancel = false;
        };
    }
    r.count = z.Extract();
    return r;
}

// Our own encoder for the alphabets no peer writes: 45 bytes a line.
std::string Encode(const std::string& data, std::string_view alphabet, const std::string& name,
                   const std::string& before = "") {
    std::string t = before + "begin 644 " + name + "\n";
    // Data of 46 bytes gives two lines: a count of 45 with 60 characters, then a count of 1 with 4
    // characters. Empty data skips the loop and leaves only the zero-count line and "end".
    for (size_t i = 0; i < data.size(); i += 45) {
        const size_t n = std::min<size_t>(45, data.size() - i);
        // The count is of data bytes, not of the characters that follow, and is written in the
        // same alphabet as the data.
        t += alphabet[n];
        for (size_t k = 0; k < n; k += 3) {
            // A short last group is filled up with zeros and still written as four characters; the
            // line's count tells the decoder how many bytes are real.
            uint8_t b[3] = {0, 0, 0};
            for (size_t j = 0; j < 3 && k + j < n; ++j) b[j] = uint8_t(data[i + k + j]);
            // Three bytes become four 6-bit indexes. The bytes 67, 97, 116 ("Cat") give 16, 54, 5
            // and 52.
            t += alphabet[b[0] >> 2];
            t += alphabet[((b[0] & 3) << 4) | (b[1] >> 4)];
            t += alphabet[((b[1] & 15) << 2) | (b[2] >> 6)];
            t += alphabet[b[2] & 63];
        }
        t += "\n";
    }
    // A line with count zero closes the data before "end".
    t += alphabet[0];
    t += "\nend\n";
    return t;
}

// The sizes sit around the 45 bytes of a full uuencoded line: none, one, one less, exact and one
// more. 100000 bytes make 2222 full lines and a last one of 10 bytes.
TEST(UUDecode, UuencodeOutputOfEverySizeDecodesByteForByte) {
    REQUIRE_PEER("uuencode");
    TempDir dir;
    for (const bool base64 : {false, true}) {
        for (const size_t size : {size_t(0), size_t(1), size_t(44), size_t(45), size_t(46), size_t(100000)}) {
            SCOPED_TRACE(std::to_string(size) + (base64 ? " -m" : ""));
            const std::string data = testsupport::RandomBytes(size, uint32_t(size + 7));
            WriteFile(dir / "src.bin", data);
            std::vector<std::string> argv = {"uuencode"};
            if (base64) argv.push_back("-m");
            argv.insert(argv.end(), {(dir / "src.bin").string(), "out.bin"});
            const auto r = testsupport::Run(argv);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            WriteFile(dir / "x.uue", r.output);
            const fs::path out = dir / "out";
            // Without this, out.bin from the previous size could still be there and hide a run
            // that wrote nothing.
            fs::remove_all(out);
            const RunLog log = Decode(dir / "x.uue", out);
            EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
            EXPECT_EQ(log.ends, (std::map<std::string, bool>{{"out.bin", true}}));
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 100000 random
            // bytes.
            EXPECT_TRUE(ReadFile(out / "out.bin") == data);
        }
    }
}

TEST(UUDecode, MimeMessagesWithOneAndTwoAttachments) {
    REQUIRE_PEER("python3");
    TempDir dir;
    const std::string a = testsupport::RandomBytes(5000, 1), b = testsupport::WordText(3000, 2);
    WriteFile(dir / "a.bin", a);
    WriteFile(dir / "b.txt", b);
    // The first argument is the message to write, the rest are files to attach under their last
    // path component. Each message also gets a plain text body, which must not turn into an entry.
    const char* script =
        "import sys\n"
        "from email.message import EmailMessage\n"
        "m=EmailMessage(); m['Subject']='files'; m.set_content('see attached')\n"
        "for p in sys.argv[2:]:\n"
        "  m.add_attachment(open(p,'rb').read(), maintype='application', subtype='octet-stream',"
        " filename=p.split('/')[-1])\n"
        "open(sys.argv[1],'w').write(m.as_string())\n";
    auto r = testsupport::Run({"python3", "-c", script, (dir / "one.eml").string(), (dir / "a.bin").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = testsupport::Run({"python3", "-c", script, (dir / "two.eml").string(), (dir / "a.bin").string(),
                          (dir / "b.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RunLog log = Decode(dir / "one.eml", dir / "one");
    EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
    EXPECT_TRUE(ReadFile(dir / "one" / "a.bin") == a);
    log = Decode(dir / "two.eml", dir / "two");
    EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
    // Two attachments, two entries: the "see attached" body is not counted.
    EXPECT_EQ(log.count, 2);
    EXPECT_TRUE(ReadFile(dir / "two" / "a.bin") == a);
    EXPECT_EQ(ReadFile(dir / "two" / "b.txt"), b);

    // Part headers in another order and case, the name in Content-Type
    // unquoted, data from the base64 tool.
    REQUIRE_PEER("base64");
    r = testsupport::Run({"base64", (dir / "a.bin").string()});
    ASSERT_EQ(r.exitCode, 0);
    // There is no Content-Disposition here, so the name can come only from the continued
    // Content-Type line. The output of base64 ends with a newline, which puts the closing boundary
    // on a line of its own.
    WriteFile(dir / "odd.eml", "Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"XX\"\n\n"
                               "--XX\ncontent-transfer-encoding: BASE64\ncontent-type: application/octet-stream;\n"
                               " name=odd.bin\n\n" + r.output + "--XX--\n");
    log = Decode(dir / "odd.eml", dir / "odd");
    EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
    EXPECT_TRUE(ReadFile(dir / "odd" / "odd.bin") == a);
}

TEST(UUDecode, XxTableAndCharmapAlphabets) {
    TempDir dir;
    const std::string data = testsupport::RandomBytes(1000, 3);
    // Reversing keeps the same 64 characters but turns value i into 63 - i. A decoder that ignored
    // the declared alphabet would therefore meet familiar characters with wrong values: the count
    // 45 would read as 18.
    std::string reversed(kXxAlphabet.rbegin(), kXxAlphabet.rend());
    struct Case {
        const char* what;
        std::string text;
    };
    // "table" is followed by the alphabet in two lines of 32 characters, "charmap" by all 64 on
    // its own line; both stand before "begin".
    const std::vector<Case> cases = {
        {"xx", Encode(data, kXxAlphabet, "xx.bin")},
        {"table", Encode(data, reversed, "xx.bin", "table\n" + reversed.substr(0, 32) + "\n" + reversed.substr(32) + "\n")},
        {"charmap", Encode(data, reversed, "xx.bin", "charmap " + reversed + "\n")},
        // A short uuencoded file: its first line's count is not "M".
        {"short uu", Encode(data.substr(0, 20), kUuAlphabet, "xx.bin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "x.uue", c.text);
        fs::remove_all(dir / "out");
        const RunLog log = Decode(dir / "x.uue", dir / "out");
        EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
        // The expected bytes are chosen by the case's label, so renaming "short uu" must be done
        // here too.
        EXPECT_EQ(ReadFile(dir / "out" / "xx.bin"), std::string(c.what) == "short uu" ? data.substr(0, 20) : data);
    }
}

TEST(UUDecode, DataContinuesInTheNextNumberedPart) {
    REQUIRE_PEER("uuencode");
    TempDir dir;
    const std::string data = testsupport::RandomBytes(20000, 4);
    WriteFile(dir / "src.bin", data);
    const auto r = testsupport::Run({"uuencode", (dir / "src.bin").string(), "joined.bin"});
    ASSERT_EQ(r.exitCode, 0);
    // Cut after a data line in the middle; the second part starts with data.
    size_t cut = r.output.find('\n', r.output.size() / 2) + 1;
    // The cut lies just after a newline, so no data line is split between the parts and the second
    // one has no "begin" of its own.
    WriteFile(dir / "set.uue", r.output.substr(0, cut));
    WriteFile(dir / "set.uu1", r.output.substr(cut));
    const RunLog log = Decode(dir / "set.uue", dir / "out");
    // Exactly one request: the second part holds the "end" line, so no third part is asked for.
    EXPECT_EQ(log.partsAsked, std::vector<std::string>{"set.uu1"});
    // The part begins with a data line: a warning, and the data goes on.
    EXPECT_EQ(log.errors, std::vector<int>{25241});
    EXPECT_EQ(log.ends, (std::map<std::string, bool>{{"joined.bin", true}}));
    EXPECT_TRUE(ReadFile(dir / "out" / "joined.bin") == data);
}

// The second data line cut to half its length.
std::string CutSecondDataLine(const std::string& t) {
    // Expects "begin" on the first line: the inner find ends that line, the outer one ends the
    // first data line. A full line of 61 characters keeps 30, and its newline stays, so its count
    // still promises 45 bytes while the later lines are untouched.
    const size_t second = t.find('\n', t.find('\n') + 1) + 1;
    const size_t end = t.find('\n', second);
    return t.substr(0, second + (end - second) / 2) + t.substr(end);
}

TEST(UUDecode, FailuresFailTheEntry) {
    TempDir dir;
    const std::string data = testsupport::RandomBytes(300, 5);
    std::string full = Encode(data, kUuAlphabet, "f.bin");
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> errors;
    };
    // The size mismatch reports no error code; it shows only in the entry's failed outcome, which
    // is checked for each case below.
    const std::vector<Case> cases = {
        {"no end line", full.substr(0, full.rfind("end")), {25178}},
        {"size that does not match", "size 299\n" + full, {}},
        {"a cut data line", CutSecondDataLine(full), {25177}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "x.uue", c.text);
        fs::remove_all(dir / "out");
        const RunLog log = Decode(dir / "x.uue", dir / "out", false);
        EXPECT_EQ(log.errors, c.errors);
        EXPECT_EQ(log.ends, (std::map<std::string, bool>{{"f.bin", false}}));
    }
    // A matching size line passes.
    WriteFile(dir / "x.uue", "size 300\n" + full);
    EXPECT_EQ(Decode(dir / "x.uue", dir / "ok").ends, (std::map<std::string, bool>{{"f.bin", true}}));
}

TEST(UUDecode, HeaderSearchStopsAtMaxHeaderLines) {
    TempDir dir;
    const std::string data = testsupport::RandomBytes(100, 6);
    std::string lead;
    for (int i = 0; i < 100; ++i) lead += "line " + std::to_string(i) + "\n";
    WriteFile(dir / "late.uue", Encode(data, kUuAlphabet, "late.bin", lead));  // "begin" on line 101
    RunLog log = Decode(dir / "late.uue", dir / "out", false, 100);
    EXPECT_EQ(log.count, 0);
    EXPECT_TRUE(log.ends.empty());
    log = Decode(dir / "late.uue", dir / "out", false, 101);
    EXPECT_EQ(ReadFile(dir / "out" / "late.bin"), data);
}

TEST(UUDecode, NamesThatLeaveTheFolderAreRefused) {
    TempDir dir;
    WriteFile(dir / "x.uue", Encode("evil", kUuAlphabet, "../x.bin") + Encode("fine", kUuAlphabet, "ok.bin"));
    // The output folder lies one level down, so "../x.bin" would land in "a", still inside the
    // temporary folder, where the test can look for it.
    fs::create_directories(dir / "a" / "out");
    const RunLog log = Decode(dir / "x.uue", dir / "a" / "out");
    // One code for the refused name and none for the next entry, which is still decoded: a bad
    // name skips its own entry and does not end the run.
    EXPECT_EQ(log.errors, std::vector<int>{errors::kInvalidFileName});
    EXPECT_FALSE(fs::exists(dir / "a" / "x.bin"));
    EXPECT_EQ(ReadFile(dir / "a" / "out" / "ok.bin"), "fine");
}

}  // namespace
