// ZIP64: sizes, offsets and entry counts past the 32-bit (16-bit) fields.
// The thresholds are reached with lowered limits, with 65536 empty files,
// and with a sparse 4.3 GiB file of zeros (deflated at the fast level it
// takes about half a minute under the sanitizers, peers included). Archives of older writers with the 26-byte end
// record and the 0x0064 field are read and updated.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/formats/zip/zip_writer.h"
#include "rtl/le.h"
#include "tests/archiver/formats/zip/zip_writer_fixture.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;

// Pushes archives over the limits of the classic zip fields and checks that the writer switches to
// ZIP64 and can update the result. The limits are passed by lowering them, by sheer entry count
// and by one very large sparse file; a further test updates a hand-built archive of an older form.
// Every test adds files through Add, has unzip and 7zz test the archive, and lets python count or
// compare entries. A second add in three of the tests shows that the records can also be read back
// by the writer.
testsupport::RunResult Peer(const std::vector<std::string>& argv) { return testsupport::Run(argv); }

class Zip64Test : public ZipWriterFixture {
protected:
    void Prepare(TZip& z) {
        CollectErrors(z);
        z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                             Integer, Integer, bool& replace) { replace = true; };
    }

    Integer Add(TZip& z, const std::vector<std::string>& spec) { return Run(z, TSwitch::swAdd, spec); }

    // unzip runs only without a password, as the archives may use AES, which it cannot decrypt.
    // 7zz gets a -p switch either way so that it does not stop to ask. Output is cut to 4000
    // characters because an archive may have tens of thousands of entries.
    void PeersAccept(const std::string& password = {}) {
        if (password.empty()) {
            const auto t = Peer({"unzip", "-tq", arc});
            EXPECT_EQ(t.exitCode, 0) << t.output.substr(0, 4000);
        }
        const auto s = Peer({"7zz", "t", password.empty() ? "-p-" : "-p" + password, arc});
        EXPECT_EQ(s.exitCode, 0) << s.output.substr(0, 4000);
    }
};

// Compares each readable entry with the file of the same name under the given folder, then prints
// the count and the archive comment. Encrypted entries with method 99 are AES, which zipfile
// cannot decrypt, so with a password given they are counted but not read.
std::string CheckScript() {
    return R"(
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
pwd = sys.argv[3].encode() if len(sys.argv) > 3 else None
n = 0
for i in z.infolist():
    if pwd is None or i.flag_bits & 1 == 0 or i.compress_type != 99:
        data = z.read(i, pwd=pwd)
        assert data == open(os.path.join(sys.argv[2], i.filename), 'rb').read(), i.filename
    n += 1
print(n, z.comment.decode())
)";
}

TEST_F(Zip64Test, LoweredLimitsWriteZip64RecordsEveryPeerReads) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    REQUIRE_PEER("zipinfo");
    Put("a.txt", std::string(5000, 'a'));
    Put("b.bin", testsupport::RandomBytes(3000, 2));
    Put("c.txt", "small");
    Put("d.txt", std::string(1500, 'd'));
    Put("e.txt", "");
    struct Case {
        std::string what;
        TEncryptionMethod cipher;
        TCompressMethod method;
    };
    const std::vector<Case> cases = {
        {"deflated", TEncryptionMethod::emNone, TCompressMethod::cmDeflate},
        {"stored", TEncryptionMethod::emNone, TCompressMethod::cmStore},
        {"traditional", TEncryptionMethod::emZip_V2, TCompressMethod::cmDeflate},
        {"aes", TEncryptionMethod::emAes2_256, TCompressMethod::cmDeflate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(arc);
        TZip z;
        Prepare(z);
        // With these limits a.txt, b.bin and d.txt are over the size limit while c.txt and e.txt
        // are under it, and five entries exceed the count limit of 3. The random bytes of b.bin do
        // not shrink, so offsets behind it pass 1000 as well. One archive thus mixes entries over
        // and under the limits.
        z.Zip64SizeLimit = 1000;
        z.Zip64CountLimit = 3;
        z.SetCompressMethod(c.method);
        z.SetEncryptionMethod(c.cipher);
        z.Password = c.cipher == TEncryptionMethod::emNone ? "" : "pw";
        z.MainComment->SetComment(std::string_view("zip64 comment"));
        ASSERT_EQ(Add(z, {(src / "*").string()}), 5);
        const std::string bytes = testsupport::ReadFile(arc);
        // The two signatures are those of the ZIP64 end record and of its locator.
        EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
        EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
        PeersAccept(z.Password);
        // unzip does handle the traditional cipher when given the password, so that case gets the
        // check PeersAccept left out.
        if (c.cipher == TEncryptionMethod::emZip_V2) {
            EXPECT_EQ(Peer({"unzip", "-tq", "-P", "pw", arc}).exitCode, 0);
        }
        const auto p = Peer({"python3", "-c", CheckScript(), arc, tmp.path().string(), z.Password});
        EXPECT_EQ(p.output, "5 zip64 comment\n") << p.output;
        const auto zi = Peer({"zipinfo", "-v", arc});
        // Version 4.5 is what an entry must ask for when it uses ZIP64 extensions.
        EXPECT_NE(zi.output.find("minimum software version required to extract:   4.5"), std::string::npos);

        // The archive of this run updates like any other.
        Put("f.txt", std::string(2000, 'f'));
        ASSERT_EQ(Add(z, {(src / "f.txt").string()}), 1);
        PeersAccept(z.Password);
        fs::copy_file(src / "f.txt", tmp / "f.txt", fs::copy_options::overwrite_existing);
        const auto q = Peer({"python3", "-c", R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(len(z.infolist()), z.comment.decode())
)", arc});
        EXPECT_EQ(q.output, "6 zip64 comment\n") << q.output;
        // Otherwise the wildcard of the next case would pick up six files in place of five.
        fs::remove(src / "f.txt");
        EXPECT_TRUE(codes.empty());
    }
}

TEST_F(Zip64Test, MoreThan65535Entries) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    // 65,546 entries, just past the 65,535 that the 16-bit count can hold.
    constexpr int kFiles = 65536 + 10;
    // Spreads the files over 64 folders of 1024 or 1025 each. The expected count equals the number
    // of files, so the folders themselves must not become entries.
    for (int d = 0; d < 64; ++d) fs::create_directories(src / std::to_string(d));
    for (int i = 0; i < kFiles; ++i) {
        const std::string p = (src / std::to_string(i % 64) / std::to_string(i)).string();
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    TZip z;
    Prepare(z);
    // Stored: the count is the point, and an empty file offered to deflate
    // first is then stored anyway, which costs a second set of buffers for
    // each of the 65,546 entries.
    z.SetCompressMethod(TCompressMethod::cmStore);
    ASSERT_EQ(Add(z, {(src / "*").string()}), kFiles);
    PeersAccept();
    const auto p = Peer({"python3", "-c", "import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))", arc});
    EXPECT_EQ(p.output, std::to_string(kFiles) + "\n");
    // And it reads back for an update.
    Put("last.txt", "last");
    ASSERT_EQ(Add(z, {(src / "last.txt").string()}), 1);
    const auto q = Peer({"python3", "-c", "import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))", arc});
    EXPECT_EQ(q.output, std::to_string(kFiles + 1) + "\n");
    EXPECT_TRUE(codes.empty());
}

TEST_F(Zip64Test, SparseFilePastFourGiB) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    const fs::path big = src / "big.bin";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // 4400 MiB is 4,613,734,400 bytes, past the 4,294,967,296 of a 32-bit size. The cast comes
        // before the shift because the product does not fit an int. ftruncate sets the length
        // without writing data, and the file reads as zeros.
        ASSERT_EQ(::ftruncate(fd, off_t(4400) << 20), 0);
        ::close(fd);
    }
    Put("after.txt", "behind the big one");
    TZip z;
    Prepare(z);
    z.DeflateType = TDeflateType::dtDeflateF;
    ASSERT_EQ(Add(z, {(src / "*").string()}), 2);
    PeersAccept();
    const auto p = Peer({"python3", "-c", R"(
import sys, zipfile
print(sorted((i.filename, i.file_size) for i in zipfile.ZipFile(sys.argv[1]).infolist()))
)", arc});
    EXPECT_EQ(p.output, "[('src/after.txt', 18), ('src/big.bin', " + std::to_string(4400ull << 20) + ")]\n");
    EXPECT_TRUE(codes.empty());
}

// An archive of the older form: one stored entry whose local and central
// headers carry the 0x0064 field, ended by the 26-byte end record.
std::string OldFormArchive() {
    const std::string name = "old.txt", data = "old data";
    const uint32_t crc = Crc32Of(data.data(), data.size());
    std::string out;
    // Both helpers write little-endian, low byte and low half first. The comma operator evaluates
    // left to right, so the chained calls below emit the fields in the order written.
    auto u16 = [&](uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); };
    u32(0x04034B50), u16(20), u16(0), u16(0), u32(0x00210020), u32(crc), u32(uint32_t(data.size())),
        u32(uint32_t(data.size())), u16(uint16_t(name.size())), u16(8);
    out += name;
    // Id, length and 4 data bytes make up the 8 announced in the local header. The central copy
    // has 6 data bytes and so announces 10.
    u16(0x0064), u16(4), u16(0), u16(0);
    out += data;
    const size_t dir = out.size();
    u32(0x02014B50), u16(20), u16(20), u16(0), u16(0), u32(0x00210020), u32(crc), u32(uint32_t(data.size())),
        u32(uint32_t(data.size())), u16(uint16_t(name.size())), u16(10), u16(0), u16(0), u16(0), u32(0x20), u32(0);
    out += name;
    u16(0x0064), u16(6), u16(0), u16(0), u16(0);
    const size_t dirSize = out.size() - dir;
    // The signature differs from the usual one in its second byte, and the extra 32-bit zero
    // before the comment length makes the record 26 bytes long instead of 22.
    u32(0x06055B50), u16(0), u16(0), u16(1), u16(1), u32(uint32_t(dirSize)), u32(uint32_t(dir)), u32(0), u16(0);
    return out;
}

TEST_F(Zip64Test, OlderLargeEndRecordArchiveUpdates) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    const std::string old = OldFormArchive();
    testsupport::WriteFile(arc, old);
    Put("new.txt", "new");
    TZip z;
    Prepare(z);
    ASSERT_EQ(Add(z, {(src / "new.txt").string()}), 1);
    const std::string now = testsupport::ReadFile(arc);
    // The old entry is copied as it was, 0x0064 field and all.
    EXPECT_EQ(now.substr(0, 30 + 7 + 8 + 8), old.substr(0, 30 + 7 + 8 + 8));
    PeersAccept();
    // CheckScript opens a file for each entry, so both names must exist directly under tmp.
    testsupport::WriteFile(tmp / "old.txt", "old data");
    fs::copy_file(src / "new.txt", tmp / "new.txt");
    const auto p = Peer({"python3", "-c", CheckScript(), arc, tmp.path().string()});
    // The space after the count is printed before the archive comment, which is empty here.
    EXPECT_EQ(p.output, "2 \n") << p.output;
    EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace vornix
