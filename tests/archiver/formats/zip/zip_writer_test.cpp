// New zip and jar archives as the peers read them: Info-ZIP's unzip and
// zipinfo, 7-Zip and python's zipfile, for stored and deflated entries,
// both ciphers, folders, UTF-8 names and the archive comment.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/formats/zip/zip_writer.h"
#include "tests/archiver/formats/zip/zip_writer_fixture.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;
// The exit code is left to the caller, since some checks here expect a tool to fail, for instance
// when it is given a wrong password.
testsupport::RunResult Peer(const std::vector<std::string>& argv) { return testsupport::Run(argv); }

// Thirteen different lines repeated over 3000 rows, 129690 bytes in all. The repetition guarantees
// that deflate shrinks it, so an entry with this content is stored only when a setting or its file
// type says so.
const std::string kText = [] {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "a line of quite compressible text number " + std::to_string(i % 13) + "\n";
    return s;
}();

class ZipWriterTest : public ZipWriterFixture {
protected:

    // Seven files, and the tests that use this tree expect a count of exactly 7, so a file added
    // here changes those numbers too. The folders sub and sub/deeper are not counted. Between them
    // the files cover compressible, random, empty, tiny, nested and non-ASCII cases.
    void PutTree() {
        Put("a.txt", kText);
        Put("b.bin", testsupport::RandomBytes(70000, 7));
        Put("empty.txt", "");
        Put("small.txt", "tiny");
        Put("sub/c.txt", kText.substr(0, 1000));
        Put("sub/deeper/d.dat", testsupport::RandomBytes(300, 3));
        // The name is spelled as UTF-8 bytes, C3 A9 for the accented e and E2 82 AC for the euro
        // sign, so it does not depend on the encoding of the source file.
        Put("caf\xC3\xA9 \xE2\x82\xAC.txt", "euro");
    }

    void Prepare(TZipBase& z) { CollectErrors(z); }

    Integer Add(TZipBase& z, const std::vector<std::string>& spec, const std::string& archive = {}) {
        return Run(z, TSwitch::swAdd, spec, archive);
    }

    std::string SrcMask() const { return (src / "*").string(); }

    // Every stored file's content and CRC through python's zipfile; the
    // names it saw, one per line, then the comment.
    testsupport::RunResult PythonCheck(const std::string& archive, const std::string& password = {}) {
        // Exit code 2 means zipfile's own CRC test failed and 3 means an entry differs from its
        // source file. Entry names start with src/, so they are joined to the test folder and not
        // to src itself. Each OK line ends with the method (0 stored, 8 deflated) and the flag
        // bits, which the tests match as text. An empty password argument counts as none.
        const std::string script = R"(
import sys, zipfile, zlib, os
z = zipfile.ZipFile(sys.argv[1])
pwd = sys.argv[3].encode() if len(sys.argv) > 3 and sys.argv[3] else None
if pwd: z.setpassword(pwd)
bad = z.testzip()
if bad: print("BAD", bad); sys.exit(2)
for i in z.infolist():
    if i.is_dir(): print("DIR", i.filename); continue
    data = z.read(i)
    ref = open(os.path.join(sys.argv[2], i.filename), 'rb').read()
    if data != ref or zlib.crc32(data) != i.CRC: print("DIFF", i.filename); sys.exit(3)
    print("OK", i.filename, i.compress_type, i.flag_bits)
print("COMMENT", z.comment.decode('latin-1'))
)";
        return Peer({"python3", "-c", script, archive, tmp.path().string(), password});
    }

};

// The value zipinfo -v prints for `field` in the block of `entry`.
std::string ZipinfoField(const std::string& out, const std::string& entry, const std::string& field) {
    // The search starts at the first directory block so that an earlier mention of the name is not
    // taken for the entry. The name must fill a whole line with a two-space indent, which keeps
    // src/a.txt from matching inside a longer path. Without any block the second search starts at
    // npos and finds nothing, giving "<no entry>".
    const size_t at = out.find("Central directory entry #");
    size_t block = out.find("\n  " + entry + "\n", at);
    if (block == std::string::npos) return "<no entry>";
    const size_t end = out.find("Central directory entry #", block);
    const size_t f = out.find("  " + field, block);
    // A field found beyond the next block heading belongs to another entry and is rejected. For
    // the last entry there is no next heading, end is npos, and no position exceeds it.
    if (f == std::string::npos || f > end) return "<no field>";
    const size_t colon = out.find(':', f + field.size());
    const size_t eol = out.find('\n', colon);
    // Only leading blanks are removed below. A trailing blank stays, which is why the file
    // attributes are compared with "arc " including the space.
    std::string v = out.substr(colon + 1, eol - colon - 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
}

TEST_F(ZipWriterTest, DeflatedArchivePassesEveryPeer) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("zipinfo");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    PutTree();
    TZip z;
    Prepare(z);
    std::vector<std::string> ended;
    std::vector<bool> passes;
    z.OnEnd = [&](rtl::TObject*, const String& name, bool pass) {
        ended.push_back(name);
        passes.push_back(pass);
    };
    // The return value and the OnEnd calls are checked apart: the writer has to count seven files
    // and also report each of them once as passed.
    ASSERT_EQ(Add(z, {SrcMask()}), 7);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(ended.size(), 7u);
    EXPECT_EQ(std::count(passes.begin(), passes.end(), true), 7);

    const auto t = Peer({"unzip", "-t", arc});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    const auto s = Peer({"7zz", "t", arc});
    EXPECT_EQ(s.exitCode, 0) << s.output;
    const auto p = PythonCheck(arc);
    ASSERT_EQ(p.exitCode, 0) << p.output;
    // Method 8 with no flag bits set means deflated at the normal level, unencrypted, with an
    // ASCII name. The trailing numbers in the lines below read the same way; 2048 is bit 11 alone.
    EXPECT_NE(p.output.find("OK src/a.txt 8 0"), std::string::npos) << p.output;
    // Not plain ASCII: UTF-8 with flag bit 11.
    EXPECT_NE(p.output.find("OK src/caf\xC3\xA9 \xE2\x82\xAC.txt 0 2048"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("OK src/empty.txt 0 0"), std::string::npos) << p.output;

    const auto zi = Peer({"zipinfo", "-v", arc});
    ASSERT_EQ(zi.exitCode, 0) << zi.output;
    struct Field {
        std::string entry, field, value;
    };
    // The values are the words zipinfo prints. "extended local header" being "no" means that sizes
    // and CRC stand in the local header itself, with no data descriptor after the data. The disk
    // number is printed counting from 1, so an archive in one piece shows "disk 1".
    const std::vector<Field> fields = {
        {"src/a.txt", "version of encoding software", "2.0"},
        {"src/a.txt", "file system or operating system of origin", "Unix"},
        {"src/a.txt", "minimum software version required to extract", "2.0"},
        {"src/a.txt", "compression method", "deflated"},
        {"src/a.txt", "file security status", "not encrypted"},
        {"src/a.txt", "extended local header", "no"},
        {"src/a.txt", "uncompressed size", std::to_string(kText.size()) + " bytes"},
        {"src/a.txt", "length of extra field", "0 bytes"},
        {"src/a.txt", "apparent file type", "binary"},
        {"src/a.txt", "MS-DOS file attributes (20 hex)", "arc "},
        {"src/empty.txt", "compression method", "none (stored)"},
        {"src/empty.txt", "32-bit CRC value (hex)", "00000000"},
        // Random bytes do not deflate: kept as they are.
        {"src/b.bin", "compression method", "none (stored)"},
        {"src/sub/c.txt", "compression method", "deflated"},
        {"src/sub/c.txt", "disk number on which file begins", "disk 1"},
    };
    for (const Field& f : fields) EXPECT_EQ(ZipinfoField(zi.output, f.entry, f.field), f.value) << f.entry << " " << f.field;
}

// A file that deflate would make larger is stored, in the streamed path (a
// large file) and the buffered one (a small file), plain and under both
// ciphers; the peers read every entry back with its content.
TEST_F(ZipWriterTest, IncompressibleDataIsStoredNotGrown) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    Put("random.bin", testsupport::RandomBytes(200000, 11));
    Put("little.bin", testsupport::RandomBytes(200, 12));
    Put("a.txt", kText);
    struct Case {
        TEncryptionMethod cipher;
        // What the cipher adds to a stored entry as unzip -v shows it: it
        // takes 12 bytes off every encrypted entry, so ZipCrypto shows none
        // and AES-256 16 of its 28 (salt, check value and code).
        Int64 overhead;
    };
    for (const Case& c : {Case{TEncryptionMethod::emNone, 0}, Case{TEncryptionMethod::emZip_V2, 0},
                          Case{TEncryptionMethod::emAes2_256, 16}}) {
        // Without this the next round would update the archive of the previous cipher and not
        // create a new one.
        fs::remove(arc);
        TZip z;
        Prepare(z);
        z.SetEncryptionMethod(c.cipher);
        if (c.cipher != TEncryptionMethod::emNone) z.Password = "s3cret";
        ASSERT_EQ(Add(z, {SrcMask()}), 3);
        EXPECT_TRUE(codes.empty());
        const auto v = Peer({"unzip", "-v", arc});
        ASSERT_EQ(v.exitCode, 0) << v.output;
        std::map<std::string, std::string> lines;
        std::istringstream in(v.output);
        for (std::string line; std::getline(in, line);) {
            // The row is keyed by its tail from src/ onward, so a lookup needs only the entry name
            // while the whole row stays available for its columns.
            const size_t slash = line.rfind("src/");
            if (slash != std::string::npos) lines[line.substr(slash)] = line;
        }
        // An AES entry carries method 99 in its header and its real method in the extra field, so
        // the method column cannot show Stored or Defl:N for it.
        if (c.cipher != TEncryptionMethod::emAes2_256) {
            EXPECT_NE(lines["src/random.bin"].find(" Stored "), std::string::npos) << v.output;
            EXPECT_NE(lines["src/little.bin"].find(" Stored "), std::string::npos) << v.output;
            EXPECT_NE(lines["src/a.txt"].find(" Defl:N "), std::string::npos) << v.output;
        }
        std::istringstream row(lines["src/random.bin"]);
        Int64 length = 0;
        std::string method;
        Int64 packed = 0;
        row >> length >> method >> packed;
        EXPECT_EQ(length, 200000);
        // Length, method and packed size are the first three columns. For AES-256 the entry really
        // takes 200000 + 28 bytes, unzip shows 12 fewer, and the expected figure is 200016.
        EXPECT_EQ(packed, 200000 + c.overhead) << v.output;
        const std::string pw = c.cipher == TEncryptionMethod::emNone ? "" : "s3cret";
        // With no cipher this passes a bare -p, an empty password, so the command line has the
        // same form in every round.
        const auto s = Peer({"7zz", "t", "-p" + pw, arc});
        EXPECT_EQ(s.exitCode, 0) << s.output;
        // Python's zipfile cannot decrypt AES, so for that cipher 7-Zip alone vouches for the
        // contents. The line looked for below leaves out the flag bits because they differ between
        // plain and encrypted entries.
        if (c.cipher != TEncryptionMethod::emAes2_256) {
            const auto p = PythonCheck(arc, pw);
            ASSERT_EQ(p.exitCode, 0) << p.output;
            EXPECT_NE(p.output.find("OK src/random.bin 0"), std::string::npos) << p.output;
        }
        // Nothing of the longer deflated form is left between the entries:
        // each local entry ends where the next one (or the directory) starts.
        const auto gaps = Peer({"python3", "-c", R"(
import sys, zipfile, struct
z = zipfile.ZipFile(sys.argv[1]); raw = open(sys.argv[1], 'rb').read()
infos = sorted(z.infolist(), key=lambda i: i.header_offset)
ends = [i.header_offset + 30 + sum(struct.unpack('<HH', raw[i.header_offset+26:i.header_offset+30])) + i.compress_size for i in infos]
starts = [i.header_offset for i in infos[1:]] + [z.start_dir]
print('gaps' if ends != starts else 'tight')
)", arc});
        // An entry ends after its 30-byte fixed header, the name and extra field whose lengths sit
        // at offsets 26 and 28, and the packed data. A plain src/little.bin takes 30 + 14 + 200 =
        // 244 bytes. Only headers are read, so this check works under AES as well.
        EXPECT_EQ(gaps.output, "tight\n") << gaps.output;
    }
}

TEST_F(ZipWriterTest, MethodsAndLevelsAsPythonSeesThem) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("unzip");
    Put("a.txt", kText);
    // The content is the same compressible text as a.txt, so only the file name can explain why
    // this entry ends up stored.
    Put("b.zip", kText);  // a type kept as it is: deflate level 0
    struct Case {
        TCompressMethod method;
        TDeflateType type;
        std::string aLine, bLine;
    };
    // Flag bits 1 and 2 record the deflate level: N gives 0, X gives 2 and F gives 4. They
    // describe deflated data only, so b.zip shows 0 in every row, even when X or F was asked for.
    const std::vector<Case> cases = {
        // Level 0 deflate only adds block headers: such a file ends stored.
        {TCompressMethod::cmDeflate, TDeflateType::dtDeflateN, "OK src/a.txt 8 0", "OK src/b.zip 0 0"},
        {TCompressMethod::cmDeflate, TDeflateType::dtDeflateX, "OK src/a.txt 8 2", "OK src/b.zip 0 0"},
        {TCompressMethod::cmDeflate, TDeflateType::dtDeflateF, "OK src/a.txt 8 4", "OK src/b.zip 0 0"},
        {TCompressMethod::cmStore, TDeflateType::dtDeflateN, "OK src/a.txt 0 0", "OK src/b.zip 0 0"},
    };
    for (const Case& c : cases) {
        fs::remove(arc);
        TZip z;
        Prepare(z);
        z.SetCompressMethod(c.method);
        z.DeflateType = c.type;
        ASSERT_EQ(Add(z, {SrcMask()}), 2);
        const auto p = PythonCheck(arc);
        ASSERT_EQ(p.exitCode, 0) << p.output;
        EXPECT_NE(p.output.find(c.aLine), std::string::npos) << p.output;
        EXPECT_NE(p.output.find(c.bLine), std::string::npos) << p.output;
        EXPECT_EQ(Peer({"unzip", "-tq", arc}).exitCode, 0);
        // DeflateType was set to N after the method was chosen, so finding S here shows that the
        // run itself brings the type into line with storing.
        if (c.method == TCompressMethod::cmStore) {
            EXPECT_EQ(z.DeflateType, TDeflateType::dtDeflateS);
        }
    }
}

TEST_F(ZipWriterTest, TraditionalEncryptionOpensWithThePassword) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    PutTree();
    TZip z;
    Prepare(z);
    z.SetEncryptionMethod(TEncryptionMethod::emZip_V2);
    z.Password = "s3cret";
    ASSERT_EQ(Add(z, {SrcMask()}), 7);
    const auto t = Peer({"unzip", "-P", "s3cret", "-t", arc});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    // The wrong password has to fail too, otherwise the pass above would not prove that the
    // entries are encrypted at all.
    EXPECT_NE(Peer({"unzip", "-P", "wrong", "-t", arc}).exitCode, 0);
    const auto s = Peer({"7zz", "t", "-ps3cret", arc});
    EXPECT_EQ(s.exitCode, 0) << s.output;
    const auto p = PythonCheck(arc, "s3cret");
    ASSERT_EQ(p.exitCode, 0) << p.output;
    // Flag bit 0 marks the entry as encrypted, hence 8 1 where the plain archive has 8 0.
    EXPECT_NE(p.output.find("OK src/a.txt 8 1"), std::string::npos) << p.output;
    // Empty files are never encrypted.
    EXPECT_NE(p.output.find("OK src/empty.txt 0 0"), std::string::npos) << p.output;
}

TEST_F(ZipWriterTest, AesEntriesPassSevenZipAndReportTheirMac) {
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("zipinfo");
    PutTree();
    for (TEncryptionMethod m :
         {TEncryptionMethod::emAes2_128, TEncryptionMethod::emAes2_192, TEncryptionMethod::emAes2_256}) {
        fs::remove(arc);
        TZip z;
        Prepare(z);
        z.SetEncryptionMethod(m);
        z.Password = "pa55";
        bool allPassed = true;
        z.OnEnd = [&](rtl::TObject*, const String&, bool pass) { allPassed = allPassed && pass; };
        ASSERT_EQ(Add(z, {SrcMask()}), 7);
        // These entries carry a zero CRC, so a writer that compared checksums in the usual way
        // would report them as failed although they are sound. OnEnd must still report a pass.
        EXPECT_TRUE(allPassed) << "an AES entry was reported as a CRC failure";
        const auto s = Peer({"7zz", "t", "-ppa55", arc});
        EXPECT_EQ(s.exitCode, 0) << s.output;
        EXPECT_NE(Peer({"7zz", "t", "-pbad", arc}).exitCode, 0);
        const auto zi = Peer({"zipinfo", "-v", arc});
        // The header says 99 in place of the real method, the CRC field is zero, and the extra
        // field takes 11 bytes: 4 for its id and size and 7 for its data. All three hold for every
        // key length in the loop.
        EXPECT_EQ(ZipinfoField(zi.output, "src/a.txt", "compression method"), "unknown (99)");
        EXPECT_EQ(ZipinfoField(zi.output, "src/a.txt", "32-bit CRC value (hex)"), "00000000");
        EXPECT_EQ(ZipinfoField(zi.output, "src/a.txt", "length of extra field"), "11 bytes");
    }
}

TEST_F(ZipWriterTest, FoldersCommentAndJar) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    Put("a.txt", kText);
    fs::create_directories(src / "empty");
    TJar j;
    Prepare(j);
    j.StoreEmptySubDirs = true;
    j.MainComment->SetComment(std::string_view("archive comment"));
    const std::string jar = (tmp / "a").string();
    j.SetArchiveFile(jar);
    // The name was given without an extension, and the jar class adds its own. Later checks must
    // therefore open the name with .jar at the end.
    EXPECT_EQ(j.GetArchiveFile(), jar + ".jar");
    j.Switch = TSwitch::swAdd;
    j.FileSpec.Add(SrcMask());
    // One for a.txt and one for the empty folder, which gets an entry of its own only because
    // StoreEmptySubDirs is set. Its name ends in a slash, and that is how python recognises it as
    // a folder.
    ASSERT_EQ(j.Compress(), 2);
    EXPECT_EQ(j.ArcType(), TArcType::atJar);
    const auto t = Peer({"unzip", "-t", jar + ".jar"});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    const auto p = PythonCheck(jar + ".jar");
    ASSERT_EQ(p.exitCode, 0) << p.output;
    EXPECT_NE(p.output.find("DIR src/empty/"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("COMMENT archive comment"), std::string::npos) << p.output;
}

TEST_F(ZipWriterTest, ClassDefaultsAndBzip2Refusal) {
    TZip z;
    Prepare(z);
    EXPECT_EQ(z.DefaultExt(), ".kqv");
    EXPECT_EQ(z.CompressMethod(), TCompressMethod::cmDeflate);
    // A method the class does not support leaves the current one in force and is reported. The
    // supported cmStore is then accepted, so the earlier refusal does not block later changes.
    z.SetCompressMethod(TCompressMethod::cmBZip2);
    EXPECT_EQ(z.CompressMethod(), TCompressMethod::cmDeflate);
    EXPECT_TRUE(Reported(25326));
    z.SetCompressMethod(TCompressMethod::cmStore);
    EXPECT_EQ(z.CompressMethod(), TCompressMethod::cmStore);
    // The archive type is fixed by the class: the setter leaves it as it was, here and for the jar
    // below.
    z.SetArcType(TArcType::atLha);
    EXPECT_EQ(z.ArcType(), TArcType::atZip);

    // The error from the zip part must go first, because the jar part expects an empty list: TJar
    // turns bzip2 down too, but without reporting it.
    codes.clear();
    TJar j;
    Prepare(j);
    EXPECT_EQ(j.DefaultExt(), ".jar");
    j.SetCompressMethod(TCompressMethod::cmBZip2);
    EXPECT_EQ(j.CompressMethod(), TCompressMethod::cmDeflate);
    EXPECT_TRUE(codes.empty());
    j.SetCompressMethod(TCompressMethod::cmStore);
    EXPECT_EQ(j.CompressMethod(), TCompressMethod::cmStore);
    j.SetArcType(TArcType::atZip);
    EXPECT_EQ(j.ArcType(), TArcType::atJar);
}

TEST_F(ZipWriterTest, ReportEntriesDescribesNewEntries) {
    Put("a.txt", kText);
    Put("b.txt", "short");
    TZip z;
    Prepare(z);
    z.SetEncryptionMethod(TEncryptionMethod::emAes2_256);
    z.Password = "x";
    std::map<std::string, std::pair<Int64, Int64>> seen;
    std::vector<int> nums;
    // The entry's properties are read inside the handler, while they describe the entry being
    // reported, and are copied into the map for the checks after the run. Entry numbers start at
    // 0.
    z.OnRead = [&](rtl::TObject*, Integer, Integer n) {
        nums.push_back(n);
        seen[z.EntryFileName] = {z.UnpackedSize, z.PackedSize};
        EXPECT_EQ(z.ExtraId(), 0x9901);
        // Byte 8 of the AES extra field is the key strength, after two bytes each for id, size,
        // version and vendor. The value 3 stands for AES-256; 1 and 2 are the shorter keys.
        EXPECT_EQ(z.AesExtra.U8(8), 3);
        EXPECT_TRUE(z.EntryEncrypted);
    };
    ASSERT_EQ(Add(z, {SrcMask()}), 2);
    EXPECT_EQ(nums, (std::vector<int>{0, 1}));
    // This stops the test before the lookups below, since indexing the map with a missing name
    // would quietly insert a pair of zeros.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen["src/a.txt"].first, Int64(kText.size()));
    // The text is 5 bytes long, so a larger packed size shows that what the cipher adds is
    // included in the reported figure.
    EXPECT_GT(seen["src/b.txt"].second, 5);
}

}  // namespace
}  // namespace vornix
