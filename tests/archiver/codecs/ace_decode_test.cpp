// The ACE decoder against streams of the test-side encoder (ace_encode.py).
// Every archive the encoder writes is first tested and extracted by unace,
// byte for byte, so the streams our decoder reads are ones the peer reads
// the same way; then each entry's packed data goes through TAceDecoder with
// the archive's solid chain. The damage table covers truncated and corrupt
// streams, dictionary sizes out of range, a failing writer and cancelling.
#include "archiver/codecs/ace_decode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/archiver/codecs/entry_harness.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::fs::path;

namespace {

// Checks TAceDecoder against known inputs. A test lists its inputs as FileSpec values,
// MakeCheckedArchive turns them into an archive and parses the encoder's printed lines into
// EntryLine records, and DecodeOne feeds the byte range of one record to the decoder and collects
// status, output and CRC. Entries of a solid archive must go through one decoder object in archive
// order, because later ones copy from earlier output. Tests that need only a raw packed stream
// skip the archive and use the encoder's "stream" command.
const std::string kEncoder = std::string(VORNIX_SOURCE_DIR) + "/tests/archiver/codecs/ace_encode.py";

// The position in the vector matters: ExpectDecodesAll pairs entry i of the archive with file i of
// the same list.
struct FileSpec {
    std::string name;
    std::string data;
    std::vector<std::string> options;  // encoder options placed before this entry
};

// Fields stand in the order the encoder prints them, all decimal except crc, which is hexadecimal.
// offset and packed cut the entry's data out of Archive::bytes.
struct EntryLine {
    size_t offset = 0;
    size_t packed = 0;
    size_t unpacked = 0;
    uint32_t crc = 0;
    int type = 0;
    unsigned dictBits = 0;
    bool solid = false;
};

struct Archive {
    std::string bytes;
    std::vector<EntryLine> entries;
};

// Writes the archive with the encoder, then has unace test and extract it.
Archive MakeCheckedArchive(const testsupport::TempDir& tmp, const std::vector<FileSpec>& files,
                           const std::vector<std::string>& archiveOptions = {}) {
    Archive a;
    std::vector<std::string> cmd{"python3", kEncoder, "archive", (tmp / "t.ace").string()};
    // Archive-wide options go in before the first entry, ahead of the options that belong to
    // single entries.
    cmd.insert(cmd.end(), archiveOptions.begin(), archiveOptions.end());
    int k = 0;
    for (const auto& f : files) {
        // Inputs are stored as in0, in1 and so on, whatever the entry is called; the name inside
        // the archive comes from the name=path argument below.
        const path src = tmp / ("in" + std::to_string(k++));
        testsupport::WriteFile(src, f.data);
        cmd.insert(cmd.end(), f.options.begin(), f.options.end());
        cmd.push_back(f.name + "=" + src.string());
    }
    const auto r = testsupport::Run(cmd);
    // The function returns a value, so the fatal ASSERT macros cannot be used here. A failed step
    // is recorded and the function carries on, which is why callers assert the entry count
    // themselves.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        // A line that does not parse still adds an entry, with the fields after the bad one left
        // at their defaults, so stray encoder output shows up in the count check after the loop.
        EntryLine e;
        int solid = 0;
        in >> e.offset >> e.packed >> e.unpacked >> std::hex >> e.crc >> std::dec >> e.type >> e.dictBits >> solid;
        e.solid = solid != 0;
        a.entries.push_back(e);
    }
    EXPECT_EQ(a.entries.size(), files.size());
    a.bytes = testsupport::ReadFile(tmp / "t.ace");

    const auto t = testsupport::Run({"unace", "t", "-y", (tmp / "t.ace").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    // The text is searched as well as the exit code, so a CRC complaint fails the test even if
    // unace exits with 0.
    EXPECT_EQ(t.output.find("CRC-check error"), std::string::npos) << t.output;
    // Extraction gets a directory of its own, because the files are read back from there under
    // their archive names and must not mix with the inputs and the archive in tmp.
    const path outDir = tmp / "peer";
    testsupport::fs::create_directories(outDir);
    const auto x = testsupport::Run({"unace", "x", "-y", (tmp / "t.ace").string()}, outDir);
    EXPECT_EQ(x.exitCode, 0) << x.output;
    for (const auto& f : files) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, which can be
        // tens of thousands of bytes long.
        EXPECT_TRUE(testsupport::ReadFile(outDir / f.name) == f.data) << "unace disagrees on " << f.name;
    }
    return a;
}

// status keeps the value 99 when DecodeEntry does not write one.
struct Decoded {
    int status = 99;
    std::string out;
    uint32_t crc = 0;
};

// Decodes one entry from memory. The decoder is passed by reference, so whatever it keeps from
// earlier entries is there for a solid one. The result of DecodeEntry is dropped; callers judge by
// status and output.
Decoded DecodeOne(TAceDecoder& dec, const std::string& packed, int64_t unpacked, TAceCompression type,
                  unsigned bits, bool solid) {
    testentry::MemoryOwner o;
    o.in = packed;
    EntryRecord rec;
    // The packed size is taken from the string, so a truncated string also means a smaller
    // declared size: the decoder is never promised bytes that are not there.
    rec.PackedSize = int64_t(packed.size());
    rec.UnpackedSize = unpacked;
    Decoded d;
    dec.DecodeEntry(o.Callbacks(), rec, type, bits, solid, &d.status);
    d.out = o.out;
    d.crc = o.crc;
    return d;
}

// Decodes every entry of the archive in order with one decoder.
void ExpectDecodesAll(const Archive& a, const std::vector<FileSpec>& files) {
    // The decoder lives outside the loop because a solid entry may refer to output of the entries
    // before it; a new one per entry would lose that data.
    TAceDecoder dec;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const EntryLine& e = a.entries[i];
        const Decoded d = DecodeOne(dec, a.bytes.substr(e.offset, e.packed), int64_t(e.unpacked),
                                    TAceCompression(e.type), e.dictBits, e.solid);
        EXPECT_EQ(d.status, kEntryOk) << files[i].name;
        EXPECT_TRUE(d.out == files[i].data) << files[i].name << ": " << d.out.size() << " of " << files[i].data.size();
        // ACE keeps the CRC-32 register without the final inversion.
        EXPECT_EQ(d.crc, e.crc) << files[i].name;
    }
}

// Makes n bytes of runs between 1 and 300 long. Run i has 1 + (i * 37) % 300 bytes of the letter
// 'a' + i % 5: one 'a', then 38 'b', then 75 'c'. Neighbouring runs differ in letter, so they
// never merge, and resize cuts the last one to hit n exactly.
std::string Runs(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s.append(1 + (i * 37) % 300, char('a' + i % 5));
    s.resize(n);
    return s;
}

// The label is also used as the entry's name in the archive, so it has to be a valid file name.
struct ShapeCase {
    const char* label;
    std::string data;
    std::vector<std::string> options;
};

TEST(AceDecode, Ace10StreamsOfManyShapesMatchUnace) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("unace");
    const std::string text = testsupport::WordText(40000, 7);
    // Both halves of random-dict10 come from the same call and lie 3000 bytes apart, beyond the
    // 1024 bytes of a 2^10 dictionary, so a match cannot reach from one half to the other. The
    // 40000 bytes of text overrun that dictionary about 39 times but fit whole into one of 2^20.
    const std::vector<ShapeCase> cases = {
        {"empty", "", {}},
        {"one", "x", {}},
        {"two", "xy", {}},
        {"runs", Runs(30000), {}},
        {"random", testsupport::RandomBytes(20000, 3), {}},
        {"text", text, {}},
        {"text-dict10", text, {"--dict-bits", "10"}},  // far larger than the dictionary
        {"text-dict20", text, {"--dict-bits", "20"}},  // the largest unace 1.2b takes
        {"text-blocks", text, {"--block-symbols", "97"}},  // many blocks, each with its trees
        {"literals", testsupport::WordText(5000, 9), {"--literals-only"}},
        {"zeros", std::string(70000, '\0'), {"--dict-bits", "12"}},
        {"random-dict10", testsupport::RandomBytes(3000, 5) + testsupport::RandomBytes(3000, 5), {"--dict-bits", "10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new directory per case, so that no extracted file of an earlier shape can stand in for
        // a missing one.
        testsupport::TempDir tmp;
        const std::vector<FileSpec> files{{c.label, c.data, c.options}};
        const Archive a = MakeCheckedArchive(tmp, files);
        ASSERT_EQ(a.entries.size(), 1u);
        // Holds for the empty and random shapes too. A shape written with another type would not
        // exercise the decoding path this test is about.
        EXPECT_EQ(a.entries[0].type, 1);
        ExpectDecodesAll(a, files);
    }
}

TEST(AceDecode, SolidChainCarriesTheDictionaryThroughStoredEntries) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("unace");
    testsupport::TempDir tmp;
    const std::string base = testsupport::WordText(6000, 11);
    const std::string noise = testsupport::RandomBytes(900, 12);
    // All 5500 bytes of b.txt occur in a.txt. d.bin opens with the 900 bytes that c.bin stored
    // just before it, so a match there reaches 900 bytes back into a stored entry, well inside the
    // 8192 bytes of a 2^13 dictionary. The decoder must therefore add stored bytes to its
    // dictionary. The empty e.txt must leave the chain intact for f.txt, which repeats pieces of
    // both sources.
    const std::vector<FileSpec> files{
        {"a.txt", base, {"--dict-bits", "13"}},
        {"b.txt", base.substr(1000) + base.substr(0, 500), {}},
        {"c.bin", noise, {"--store"}},
        {"d.bin", noise + base.substr(200, 3000), {"--lz77"}},
        {"e.txt", "", {}},
        {"f.txt", base.substr(3000, 40) + noise.substr(100, 300), {"--block-symbols", "20"}},
    };
    const Archive a = MakeCheckedArchive(tmp, files, {"--solid"});
    ASSERT_EQ(a.entries.size(), files.size());
    // The first entry has nothing before it to refer to, so it is not marked solid even in a solid
    // archive.
    EXPECT_FALSE(a.entries[0].solid);
    EXPECT_TRUE(a.entries[1].solid);
    ExpectDecodesAll(a, files);

    // Without the earlier entries the later ones cannot decode.
    TAceDecoder fresh;
    const EntryLine& b = a.entries[1];
    const Decoded d = DecodeOne(fresh, a.bytes.substr(b.offset, b.packed), int64_t(b.unpacked), TAceCompression::acLz77,
                                b.dictBits, false);
    // Only the output is checked. The test leaves open which status a stream with lost references
    // ends in.
    EXPECT_FALSE(d.out == files[1].data);
}

TEST(AceDecode, TheLargestDictionaryDecodes) {
    // unace 1.2b stops at 2^20 bytes; ACE 2.0 archives use up to 2^22.
    REQUIRE_PEER("python3");
    testsupport::TempDir tmp;
    const std::string piece = testsupport::RandomBytes(5000, 41);
    // The second piece starts 5000 + 1200000 = 1205000 bytes after the first. That is more than
    // 2^20 = 1048576 and less than 2^22 = 4194304, so a match between them needs the larger
    // window. The third piece follows 8000 bytes after the second and fits either window.
    std::string data = piece + std::string(1200000, 'z') + piece + testsupport::WordText(3000, 42) + piece;
    testsupport::WriteFile(tmp / "raw", data);
    // "stream" writes packed data without an archive around it, so the whole file goes to the
    // decoder and the sizes come from the strings here.
    const auto r = testsupport::Run({"python3", kEncoder, "stream", (tmp / "packed").string(), (tmp / "raw").string(),
                                     "--dict-bits", "22"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string packed = testsupport::ReadFile(tmp / "packed");
    TAceDecoder dec;
    const Decoded d = DecodeOne(dec, packed, int64_t(data.size()), TAceCompression::acLz77, 22, false);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_TRUE(d.out == data);
    // The same stream with a 2^20 window reaches past it.
    EXPECT_EQ(DecodeOne(dec, packed, int64_t(data.size()), TAceCompression::acLz77, 20, false).status, kEntryInvalidData);
}

TEST(AceDecode, TheTestArchiveWriterIsOneUnaceReads) {
    // Folders, an empty file, a non-ASCII name, stored entries, a solid
    // chain and a two-volume set, each extracted by unace and compared.
    REQUIRE_PEER("python3");
    REQUIRE_PEER("unace");
    testsupport::TempDir tmp;
    // The script does the extracting and comparing itself; its exit code is the result, and its
    // output explains a failure.
    const auto r = testsupport::Run({"python3", kEncoder, "selfcheck", tmp.path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(AceDecode, StoredEntriesCopyTheirBytes) {
    TAceDecoder dec;
    const std::string data = testsupport::RandomBytes(100000, 4);
    // A stored entry does not need dictionary bits the LZ77 range accepts.
    for (unsigned bits : {10u, 15u, 22u, 25u}) {
        const Decoded d = DecodeOne(dec, data, int64_t(data.size()), TAceCompression::acStored, bits, false);
        EXPECT_EQ(d.status, kEntryOk);
        EXPECT_TRUE(d.out == data);
    }
    // Only 500 of the 100000 bytes are there. They must still be written out, with the status
    // telling that the input ended early.
    const Decoded cut = DecodeOne(dec, data.substr(0, 500), int64_t(data.size()), TAceCompression::acStored, 15, false);
    EXPECT_EQ(cut.status, kEntryInputEnded);
    EXPECT_TRUE(cut.out == data.substr(0, 500));
}

// One encoder stream for the damage table.
std::string Stream(const testsupport::TempDir& tmp, const std::string& data, const std::vector<std::string>& opts = {}) {
    // Each call overwrites raw and packed in tmp; earlier streams survive only as the returned
    // strings.
    testsupport::WriteFile(tmp / "raw", data);
    std::vector<std::string> cmd{"python3", kEncoder, "stream", (tmp / "packed").string(), (tmp / "raw").string()};
    cmd.insert(cmd.end(), opts.begin(), opts.end());
    const auto r = testsupport::Run(cmd);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return testsupport::ReadFile(tmp / "packed");
}

TEST(AceDecode, DamagedStreamsEndWithAStatusAndNeverOverrunTheSize) {
    REQUIRE_PEER("python3");
    testsupport::TempDir tmp;
    const std::string data = testsupport::WordText(20000, 21);
    const std::string packed = Stream(tmp, data, {"--block-symbols", "500"});
    {
        // The undamaged stream has to decode with 15 dictionary bits first, or the failures below
        // would say nothing about the damage.
        TAceDecoder dec;
        const Decoded d = DecodeOne(dec, packed, int64_t(data.size()), TAceCompression::acLz77, 15, false);
        ASSERT_EQ(d.status, kEntryOk);
        ASSERT_TRUE(d.out == data);
    }
    struct Case {
        const char* label;
        std::string packed;
        int64_t unpacked;
        unsigned bits;
        // Any of these is accepted. Damaged bits can still form valid codes, so a corrupt stream
        // may end as invalid, run out of input or even fill the size with wrong data.
        std::vector<int> statuses;
    };
    std::string flippedTree = packed;
    flippedTree[3] = char(~flippedTree[3]);  // the first word holds the main tree's header
    std::string zeros(packed.size(), '\0');
    std::string ones(packed.size(), '\xff');
    // The sizes 9 and 23 lie just outside the range 10 to 22 that other cases decode with. In
    // shorter-size most of the packed data is left unread, which is not an error.
    const std::vector<Case> cases = {
        {"truncated", packed.substr(0, packed.size() / 2), int64_t(data.size()), 15, {kEntryInputEnded}},
        {"truncated-in-trees", packed.substr(0, 5), int64_t(data.size()), 15, {kEntryInputEnded}},
        {"no-data", "", int64_t(data.size()), 15, {kEntryInputEnded}},
        {"corrupt-tree", flippedTree, int64_t(data.size()), 15, {kEntryInvalidData, kEntryInputEnded, kEntryOk}},
        {"zeros", zeros, int64_t(data.size()), 15, {kEntryInvalidData, kEntryInputEnded, kEntryOk}},
        {"ones", ones, int64_t(data.size()), 15, {kEntryInvalidData, kEntryInputEnded, kEntryOk}},
        {"dict-bits-9", packed, int64_t(data.size()), 9, {kEntryInvalidData}},
        {"dict-bits-23", packed, int64_t(data.size()), 23, {kEntryInvalidData}},
        // A dictionary smaller than the encoder's: distances past it are refused.
        {"dictionary-too-small", packed, int64_t(data.size()), 10, {kEntryInvalidData}},
        {"shorter-size", packed, 1234, 15, {kEntryOk}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new decoder per case, so that state left by one damaged stream cannot affect the next.
        TAceDecoder dec;
        const Decoded d = DecodeOne(dec, c.packed, c.unpacked, TAceCompression::acLz77, c.bits, false);
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), d.status), c.statuses.end()) << d.status;
        // Must hold for every status, since bytes are written before damage is noticed.
        EXPECT_LE(int64_t(d.out.size()), c.unpacked);
        if (d.status == kEntryOk) {
            // kEntryOk promises the full size, though for corrupt input not the right content.
            EXPECT_EQ(int64_t(d.out.size()), c.unpacked);
        }
    }
    // The shorter size gives exactly the start of the data.
    TAceDecoder dec;
    EXPECT_TRUE(DecodeOne(dec, packed, 1234, TAceCompression::acLz77, 15, false).out == data.substr(0, 1234));
}

TEST(AceDecode, WriterFailureAndCancelStopTheEntry) {
    REQUIRE_PEER("python3");
    testsupport::TempDir tmp;
    const std::string data = testsupport::WordText(200000, 31);
    const std::string packed = Stream(tmp, data, {"--dict-bits", "12"});
    EntryRecord rec;
    rec.PackedSize = int64_t(packed.size());
    rec.UnpackedSize = int64_t(data.size());
    {
        testentry::MemoryOwner o;
        o.in = packed;
        // The owner takes 5000 of the 200000 bytes, so the failure comes in the middle of the
        // entry.
        o.writeLimit = 5000;
        TAceDecoder dec;
        int status = 0;
        EXPECT_FALSE(dec.DecodeEntry(o.Callbacks(), rec, TAceCompression::acLz77, 12, false, &status));
        EXPECT_EQ(status, kEntryWriteFailed);
    }
    {
        testentry::MemoryOwner o;
        o.in = packed;
        o.cancelAfterReads = 0;  // cancel comes with the first read
        TAceDecoder dec;
        int status = 0;
        EXPECT_FALSE(dec.DecodeEntry(o.Callbacks(), rec, TAceCompression::acLz77, 12, false, &status));
        EXPECT_EQ(status, kEntryCancelled);
        EXPECT_LT(o.out.size(), data.size());
    }
    {
        // Progress reaches the whole entry; the bytes-left counter drops by the size.
        testentry::MemoryOwner o;
        o.in = packed;
        // The counter starts at exactly this entry's size, so 0 at the end means that each byte
        // was subtracted once.
        o.bytesLeft = int64_t(data.size());
        TAceDecoder dec;
        int status = 0;
        EXPECT_TRUE(dec.DecodeEntry(o.Callbacks(), rec, TAceCompression::acLz77, 12, false, &status));
        EXPECT_EQ(o.bytesLeft, 0);
        ASSERT_FALSE(o.progress.empty());
        EXPECT_EQ(o.progress.back().first, 100);
    }
}

TEST(AceDecode, TheBlockedModeTypeCodeIsNoAce10Symbol) {
    // A main tree whose only symbol is the type code (283), which only the
    // blocked mode knows.
    REQUIRE_PEER("python3");
    testsupport::TempDir tmp;
    // With -c, the arguments after the script text start at sys.argv[1]: the directory to import
    // ace_encode from, then the output file.
    const auto r = testsupport::Run({"python3", "-c",
                                     "import sys; sys.path.insert(0, sys.argv[1]); import ace_encode as A;"
                                     "open(sys.argv[2], 'wb').write(A.type_code_stream())",
                                     std::string(VORNIX_SOURCE_DIR) + "/tests/archiver/codecs", (tmp / "tc").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string packed = testsupport::ReadFile(tmp / "tc");
    TAceDecoder dec;
    // Ten bytes are asked for, so the decoder has to read at least one symbol before the entry
    // could be complete.
    EXPECT_EQ(DecodeOne(dec, packed, 10, TAceCompression::acLz77, 15, false).status, kEntryInvalidData);
}

}  // namespace
