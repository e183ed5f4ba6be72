// The catalogues of gzip, compress, bzip2 and MsGZ files, compared with
// `gzip -lv` and `lsar -j`, plus hand-made trailing-name blocks and MsGZ
// record chains; listed names equal the names the reader extracts.
#include <gtest/gtest.h>

#include <sstream>

#include "archiver/formats/gzip/ungzip.h"
#include "rtl/le.h"
#include "tests/archiver/formats/gzip/gzip_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using namespace listertest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The two values of a gzip trailer as the peer reports them: the CRC and the unpacked size.
struct GzipLv {
    uint32_t crc = 0;
    int64_t unpacked = 0;
};

// Reads the second output line of gzip -lv by position, so it relies on the peer's column order.
// The date takes three fields (month, day, time); the ratio and name after the unpacked size are
// left unread.
GzipLv GzipList(const fs::path& p) {
    const auto r = testsupport::Run({"gzip", "-lv", p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    std::string line;
    std::getline(in, line);  // the column titles
    std::getline(in, line);
    std::istringstream f(line);
    std::string method, crc, month, day, time;
    GzipLv lv;
    int64_t packed = 0;
    f >> method >> crc >> month >> day >> time >> packed >> lv.unpacked;
    // gzip prints the CRC as bare hex digits without a 0x prefix, so the base has to be given.
    lv.crc = uint32_t(std::stoul(crc, nullptr, 16));
    return lv;
}

// lsar's name of the one entry, and gzip's stored name when there is one.
std::pair<std::string, std::string> LsarNames(const fs::path& p) {
    // The script prints an empty second line when lsar reports no stored name, so the caller sees
    // an empty string and not a missing value.
    const char* script =
        "import json,subprocess,sys\n"
        "d=json.loads(subprocess.run(['lsar','-j',sys.argv[1]],capture_output=True,check=True).stdout)\n"
        "e=d['lsarContents'][0]\n"
        "print(e['XADFileName']); print(e.get('GzipFilename',''))\n";
    const auto r = testsupport::Run({"python3", "-c", script, p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    return {a, b};
}

// Extracts into a fresh folder and returns the name found there. If nothing was extracted the
// result is empty, which makes the caller's name comparison fail.
std::string ExtractedName(const fs::path& archive) {
    TempDir out;
    TUnGZip z;
    z.SetArchiveFile(archive.string());
    z.SetExtractDir(out.path().string() + "/");
    z.FileSpec.Add("*");
    z.Extract();
    for (const auto& e : fs::directory_iterator(out.path())) return e.path().filename().string();
    return {};
}

// These overwrite bytes already in the string and do not grow it: at plus the width of the value
// must lie within its size.
void Put32(std::string& s, size_t at, uint32_t v) { rtl::PutLE32(reinterpret_cast<uint8_t*>(s.data() + at), v); }
void Put16(std::string& s, size_t at, uint16_t v) { rtl::PutLE16(reinterpret_cast<uint8_t*>(s.data() + at), v); }

}  // namespace

TEST(ListerGzip, AgreesWithGzipLsarAndTheReader) {
    REQUIRE_PEER("gzip");
    REQUIRE_PEER("compress");
    REQUIRE_PEER("lsar");
    REQUIRE_PEER("python3");
    QuietPrompter quiet;
    const std::string data = testgzip::Text(200000);
    TempDir dir;
    struct Case {
        fs::path file;
        bool gzip;
    };
    // The first file stores notes.txt under another archive name, so the stored name must win over
    // renamed. The next two store none and the name has to come from the archive's own;
    // notes.v2.txt.gz and data.2024.Z check that only the last extension is dropped.
    const std::vector<Case> cases = {
        {testgzip::GzipFile(dir.path(), "notes.txt", data, {"-N"}, "renamed.gz"), true},
        {testgzip::GzipFile(dir.path(), "notes.txt", data, {"-n", "-9"}, "plain.gz"), true},
        {testgzip::GzipFile(dir.path(), "notes.txt", data, {"-n"}, "notes.v2.txt.gz"), true},
        {testgzip::CompressFile(dir.path(), data, 16, "data.2024.Z"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const Listing l = List(c.file);
        EXPECT_TRUE(l.result);
        ASSERT_EQ(l.entries.size(), 1u);
        const Entry& e = l.entries[0];
        const auto [lsarName, storedName] = LsarNames(c.file);
        // A name stored in the header takes precedence; otherwise the peer's guess from the file
        // name is the measure.
        EXPECT_EQ(e.name, storedName.empty() ? lsarName : storedName);
        EXPECT_EQ(e.name, ExtractedName(c.file));
        EXPECT_EQ(l.readFiles, std::vector<std::string>{e.name});
        if (c.gzip) {
            const GzipLv lv = GzipList(c.file);
            EXPECT_EQ(e.crc, lv.crc);
            EXPECT_EQ(e.unpacked, lv.unpacked);
            EXPECT_EQ(e.method, 8);
            // The packed size leaves out the 8-byte trailer (CRC and length, 4 bytes each) but
            // still includes the gzip header.
            EXPECT_EQ(e.packed, int64_t(fs::file_size(c.file)) - 8);
        }
    }
}

TEST(ListerGzip, TrailingNameBlock) {
    REQUIRE_PEER("gzip");
    TempDir dir;
    const std::string data = testgzip::Text(5000);
    const std::string member = ReadFile(testgzip::GzipFile(dir.path(), "x", data, {"-n"}, "x.gz"));
    struct Case {
        const char* name;
        std::string tail;
        std::string expected;
        bool fromBlock;
    };
    // The explicit length 4 is needed because the literal holds zero bytes, at which the string
    // would otherwise end.
    std::string big("\x1F\x8B\0\0", 4);
    big += std::string("\xF0\xFF\xFF\xFF", 4);  // a length far beyond the file
    // Here the name comes first, then the 1F 8B 00 00 mark and the name's length in little-endian
    // order. 0C 00 00 00 is 12, the length of longname.txt, so the block takes 20 bytes after the
    // member.
    std::string block = "longname.txt";
    block += std::string("\x1F\x8B\0\0", 4);
    block += std::string("\x0C\0\0\0", 4);
    const std::vector<Case> cases = {
        {"a 12-byte name block", block, "longname.txt", true},
        {"a length past the file", big, "t", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no usable block and no stored name, the entry is called after the file: t.gz gives
        // t.
        WriteFile(dir / "t.gz", member + c.tail);
        const Listing l = List(dir / "t.gz");
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, c.expected);
        if (c.fromBlock) {
            EXPECT_EQ(l.entries[0].unpacked, int64_t(data.size()));
            // The block pushes the gzip trailer away from the end of the file. The expected CRC is
            // therefore taken from the member alone, 8 bytes before its end; a lister reading the
            // last 8 bytes of the file would get the mark and the length instead.
            EXPECT_EQ(l.entries[0].crc, rtl::GetLE32(reinterpret_cast<const uint8_t*>(member.data() + member.size() - 8)));
        }
    }
}

TEST(ListerGzip, Bzip2OneEntry) {
    REQUIRE_PEER("bzip2");
    TempDir dir;
    WriteFile(dir / "b", testgzip::Text(10000));
    ASSERT_EQ(testsupport::Run({"bzip2", "-7", "b"}, dir.path()).exitCode, 0);
    const Listing l = List(dir / "b.bz2");
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].offset, 11);
    // The level given to the peer as -7 is expected back as the method.
    EXPECT_EQ(l.entries[0].method, 7);
    EXPECT_EQ(l.entries[0].packed, int64_t(fs::file_size(dir / "b.bz2")) - 10);
}

TEST(ListerGzip, MsGzRecordChains) {
    // Archive header (54 bytes, signature 13 5D 65 8C) whose offset 41
    // starts the block chain; records of 29 bytes and a name.
    auto build = [](const std::vector<std::pair<std::string, uint16_t>>& records, uint16_t link) {
        std::string s(54, '\0');
        s[0] = char(0x13), s[1] = char(0x5D), s[2] = char(0x65), s[3] = char(0x8C);
        // 54 is the first position behind the header, where the block is appended next.
        Put32(s, 41, 54);
        std::string chain(6, '\0');
        Put16(chain, 2, link);
        s += chain;
        // The first record lies one byte behind the last block's start.
        s.resize(54 + 1);
        uint32_t data = 1000;
        for (const auto& [name, length] : records) {
            std::string r(29, '\0');
            // Offset 2 holds the unpacked size and offset 6 the packed one. The values differ so
            // that a mix-up of the two fields shows in the checks below.
            Put32(r, 2, 100);
            Put32(r, 6, 60);
            Put32(r, 10, data++);
            Put32(r, 14, 0x21ED5800);  // date first: 1996-08-13 ... swapped
            Put32(r, 18, 0x20);
            // The length covers the whole record: the 29 fixed bytes, the name and any padding.
            // For A.TXT with 40 that is 29 + 5 bytes and 6 of padding, and the next record starts
            // right after.
            Put16(r, 22, length);
            r[28] = char(name.size());
            s += r + name;
            // A length beyond the file is left unpadded.
            if (length > 29 + name.size() && length < 1000) s.resize(s.size() + length - 29 - name.size());
        }
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> names;
    };
    // In both cases the last record must still be listed: its length only decides whether another
    // one follows. 60000 reaches far past these short files, so the walk has to end there without
    // reading on.
    const std::vector<Case> cases = {
        {"two records, the second ends the chain with length 0",
         build({{"A.TXT", 40}, {"B.EXE", 0}}, 0), {"A.TXT", "B.EXE"}},
        {"a length running past the file stops", build({{"ONE.DAT", 40}, {"TWO.DAT", 60000}}, 0),
         {"ONE.DAT", "TWO.DAT"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "m.msg", c.bytes);
        const Listing l = List(dir / "m.msg");
        std::vector<std::string> names;
        for (const auto& e : l.entries) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
        for (const auto& e : l.entries) {
            EXPECT_EQ(e.unpacked, 100);
            EXPECT_EQ(e.packed, 60);
        }
    }
}
