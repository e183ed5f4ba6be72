// Entry names as other zip writers store them: Info-ZIP zip on Linux (raw
// UTF-8, no flag), python's zipfile (flag bit 11), a DOS-host entry in code
// page 850, and Unicode Path fields (0x7075) whose CRC matches or not. The
// listed name, the extracted file's name and the name a writer's run selects
// are the one name unzip and 7zz show (iconv for the code-page ones), and the
// local and central headers are never called inconsistent when they agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/zip/zip_names.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/archiver/formats/zip/zip_fixtures.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;
using zipfixtures::Peer;
using zipfixtures::PythonShape;

namespace {

const std::string kUnicodeName = "café-файл.txt";
const std::string kCp850Bytes = "caf\x82 \x94.txt";  // "café ö.txt" in code page 850

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) v.push_back(line);
    return v;
}

// The names `unzip -Z1` shows in a UTF-8 locale.
std::vector<std::string> UnzipNames(const fs::path& zip) {
    const auto r = testsupport::Run({"env", "LC_ALL=C.UTF-8", "unzip", "-Z1", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Its warnings (a Unicode Path whose checksum does not match) share the
    // output.
    std::vector<std::string> v;
    for (const auto& line : Lines(r.output))
        if (line.rfind("warning:", 0) != 0) v.push_back(line);
    return v;
}

// The names `7zz l -slt` shows (the Path lines after the archive's own).
std::vector<std::string> SevenZipNames(const fs::path& zip) {
    const auto r = testsupport::Run({"7zz", "l", "-slt", "-sccUTF-8", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> v;
    bool entries = false;
    for (const auto& line : Lines(r.output)) {
        if (line.rfind("----------", 0) == 0) entries = true;
        if (entries && line.rfind("Path = ", 0) == 0) v.push_back(line.substr(7));
    }
    return v;
}

std::string Iconv850(const std::string& bytes) {
    const auto r = testsupport::Run({"iconv", "-f", "CP850", "-t", "UTF-8"}, {}, bytes);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

enum class Oracle { Peers, Iconv };

struct NameCase {
    const char* label;
    void (*make)(const fs::path& work);  // writes <work>/a.zip with one entry
    Oracle oracle;
    const char* raw;  // the stored bytes, for the iconv oracle
};

void InfoZip(const fs::path& work, const std::vector<std::string>& options) {
    fs::create_directories(work / "src");
    WriteFile(work / "src" / kUnicodeName, "hello\n");
    std::vector<std::string> argv{"env", "LC_ALL=C.UTF-8", "zip", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back((work / "a.zip").string());
    argv.push_back(kUnicodeName);
    Peer(argv, work / "src");
}

const NameCase kCases[] = {
    {"infozip_utf8_without_flag", [](const fs::path& w) { InfoZip(w, {}); }, Oracle::Peers, nullptr},
    {"infozip_un_utf8", [](const fs::path& w) { InfoZip(w, {"-UN=UTF8"}); }, Oracle::Peers, nullptr},
    {"python_flag_bit_11",
     [](const fs::path& w) {
         Peer({"python3", "-c",
               "import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr(sys.argv[2], 'hello\\n')\n",
               (w / "a.zip").string(), kUnicodeName});
     },
     Oracle::Peers, nullptr},
    {"dos_host_cp850",
     [](const fs::path& w) { PythonShape("names", w / "a.zip", {Hex(kCp850Bytes), "20", "0"}); }, Oracle::Iconv,
     "caf\x82 \x94.txt"},
    {"ntfs_host_cp850",
     [](const fs::path& w) { PythonShape("names", w / "a.zip", {Hex(kCp850Bytes), "2836", "0"}); }, Oracle::Iconv,
     "caf\x82 \x94.txt"},
    {"unix_host_not_utf8",
     [](const fs::path& w) { PythonShape("names", w / "a.zip", {Hex(kCp850Bytes), "798", "0"}); }, Oracle::Iconv,
     "caf\x82 \x94.txt"},
    {"unicode_path_matching",
     [](const fs::path& w) {
         PythonShape("names", w / "a.zip", {Hex("File 2 - xx.txt"), "20", "0", Hex("File 2 - ö.txt"), "1"});
     },
     Oracle::Peers, nullptr},
    {"unicode_path_not_matching",
     [](const fs::path& w) {
         PythonShape("names", w / "a.zip", {Hex("File 2 - xx.txt"), "20", "0", Hex("File 2 - ö.txt"), "0"});
     },
     Oracle::Peers, nullptr},
};

class ZipNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ZipNames, ListedExtractedAndSelectedAsThePeersShow) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    REQUIRE_PEER("iconv");
    const NameCase& c = GetParam();
    TempDir work;
    c.make(work.path());
    const fs::path zip = work / "a.zip";

    std::string expected;
    if (c.oracle == Oracle::Peers) {
        const auto unzipNames = UnzipNames(zip);
        ASSERT_EQ(unzipNames.size(), 1u);
        EXPECT_EQ(SevenZipNames(zip), unzipNames);
        expected = unzipNames[0];
    } else {
        expected = Iconv850(c.raw);
    }
    ASSERT_FALSE(expected.empty());

    // The lister.
    {
        listertest::QuietPrompter quiet;
        const listertest::Listing l = listertest::List(zip);
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, expected);
        EXPECT_TRUE(l.errors.empty()) << testing::PrintToString(l.errors);
    }

    // The extractor: the file on disk, selected by its decoded name, and no
    // "inconsistent local header" for headers that agree.
    for (bool test : {false, true}) {
        TUnZip z;
        std::vector<Integer> errors;
        std::vector<std::string> ended;
        z.SetArchiveFile(zip.string());
        z.SetExtractDir((work / "out").string() + "/");
        z.FileSpec.Add(expected);
        z.OnError = [&errors](rtl::TObject*, const String&, const String&, const String&, Integer code) {
            errors.push_back(code);
        };
        z.OnEnd = [&ended](rtl::TObject*, const String& name, bool pass) {
            if (pass) ended.push_back(name);
        };
        EXPECT_EQ(test ? z.Test() : z.Extract(), 1);
        EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
        EXPECT_EQ(ended.size(), 1u);
    }
    EXPECT_EQ(ReadFile(work / "out" / expected), "hello\n");

    // The writer's walk over the old archive selects the same name.
    TZip w;
    w.SetTempDir(work.path().string());
    w.SetArchiveFile(zip.string());
    w.Switch = TSwitch::swDelete;
    w.FileSpec.Add(expected);
    EXPECT_EQ(w.Compress(), 1);
}

INSTANTIATE_TEST_SUITE_P(Writers, ZipNames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The rules themselves, one row each, beside the peers above.
TEST(DecodeZipEntryName, Rules) {
    const std::vector<uint8_t> none;
    const std::string utf8 = "caf\xc3\xa9.txt";
    struct Row {
        std::string bytes;
        Word flags;
        int host;
        std::string want;
    };
    const Row rows[] = {
        {utf8, 0x0800, 0, utf8},                      // flag: UTF-8 whatever the host
        {utf8, 0, 3, utf8},                           // Unix host, valid UTF-8
        {utf8, 0, kZipHostUnknown, utf8},             // local header alone
        {utf8, 0, 0, OemToUtf8(utf8, 850)},           // DOS host stays OEM
        {utf8, 0, 6, OemToUtf8(utf8, 850)},           // OS/2
        {utf8, 0, 11, OemToUtf8(utf8, 850)},          // NTFS
        {"caf\x82", 0, 3, "caf\xc3\xa9"},             // not UTF-8: OEM
        {"caf\x82", 0, 0, "caf\xc3\xa9"},
        {"plain/name.txt", 0, 0, "plain/name.txt"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bytes + " host " + std::to_string(r.host));
        EXPECT_EQ(DecodeZipEntryName(r.bytes, r.flags, r.host, none, 850), r.want);
    }
    // Code page 0 keeps OEM bytes as stored.
    EXPECT_EQ(DecodeZipEntryName("caf\x82", 0, 0, none, 0), "caf\x82");
}

}  // namespace
