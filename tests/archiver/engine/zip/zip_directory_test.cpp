// The zip directory search over archives made by peer tools (Info-ZIP zip,
// 7zz, python3), with zipinfo's "extra bytes" notice and python3's zipfile
// as the oracles for where the directory lies and how far the archive is
// shifted; and over hand-made edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/component/register_quarvo.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Checks where LocateZipDirectory finds the central directory, how far it says the archive is
// shifted and which flag bits it sets. Most tests make an archive with a peer tool or by hand,
// pass it to Locate and compare the resulting Found with PythonView, ZipinfoPrefix or known
// offsets. The last tests patch the bytes of a small python3 zip and query TRegisterQuarvo
// directly, because Found does not carry the header records they compare.
struct Found {
    // The position of the directory, or of the first local header when only that is found. It is 0
    // when there is nothing to find and -1 when the search fails after an end record.
    rtl::Int64 result = 0;
    // How many bytes lie in front of the archive that its stored offsets do not count.
    rtl::Int64 shift = 0;
    uint8_t flags = 0;
    std::vector<int> errors;
    std::string comment;
};

// Every call uses a new TRegisterQuarvo, so flags, shift and errors never carry over from one
// archive to the next.
Found Locate(const fs::path& p, bool withComment = false) {
    TRegisterQuarvo q;
    Found f;
    q.OnError = [&](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
        f.errors.push_back(code);
    };
    TMainCommentStream comment;
    // The comment stream is attached only on request, so the other searches run without one.
    if (withComment) q.MainComment = &comment;
    TFileStream32 s(p.string(), file_mode::kOpenRead);
    EXPECT_GE(s.Handle(), 0);
    f.result = q.LocateZipDirectory(s, s.Size(), 0);
    f.shift = q.ArchiveShift;
    f.flags = q.ZipDirFlags.Bits();
    if (withComment) {
        rtl::Word len = 0;
        comment.GetComment(f.comment, len);
    }
    return f;
}

// python3's zipfile: where the central directory starts and where the first
// entry's local header really is.
std::pair<long long, long long> PythonView(const fs::path& p) {
    auto r = testsupport::Run({"python3", "-c",
                               "import zipfile,sys\n"
                               "z=zipfile.ZipFile(sys.argv[1])\n"
                               "print(z.start_dir, z.infolist()[0].header_offset)\n",
                               p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Starting from -1 means that output which cannot be parsed will not match a real offset.
    long long a = -1, b = -1;
    sscanf(r.output.c_str(), "%lld %lld", &a, &b);
    return {a, b};
}

// zipinfo's notice of data in front of an archive whose offsets were not
// adjusted; 0 when it has none.
long long ZipinfoPrefix(const fs::path& p) {
    auto r = testsupport::Run({"zipinfo", p.string()});
    std::smatch m;
    std::regex re("(\\d+) extra bytes at beginning");
    // Without the notice the result is 0, which is also the right answer for an archive whose
    // offsets were adjusted.
    return std::regex_search(r.output, m, re) ? std::stoll(m[1].str()) : 0;
}

void Python(const std::string& code, const fs::path& cwd) {
    auto r = testsupport::Run({"python3", "-c", code}, cwd);
    // ASSERT_EQ returns from this helper only; the calling test carries on after a failure.
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// The zip's bytes are copied unchanged, so all its stored offsets fall short by the length of the
// prefix.
void Concat(const fs::path& out, const std::string& prefix, const fs::path& zip) {
    testsupport::WriteFile(out, prefix + testsupport::ReadFile(zip));
}

// An end record is 22 bytes long. With everything after the signature zero, it declares no
// entries, a directory of size 0 at offset 0 and no comment.
std::string empty_end() {
    std::string e(22, '\0');
    e[0] = 'P', e[1] = 'K', e[2] = 5, e[3] = 6;
    return e;
}

// The tests below show the bits singly: 0x01 alone when just a local header is found, 0x04 alone
// when just an end record is. 0x02 goes with the central header.
constexpr uint8_t kFound = 0x01 | 0x02 | 0x04;
// A ZIP64 archive has to set two further bits on top of the ordinary three.
constexpr uint8_t kZip64Found = kFound | 0x08 | 0x10;

}  // namespace

TEST(ZipDirectory, InfoZipWithCommentAgainstPython) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("python3");
    TempDir t;
    testsupport::WriteFile(t / "a.txt", testsupport::RandomBytes(40000, 1));
    testsupport::WriteFile(t / "b.txt", "bbbb");
    // With -z, zip reads the comment from standard input up to a line holding a single dot, so the
    // dot is not part of the comment.
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-z", "z.zip", "a.txt", "b.txt"}, t.path(), "the comment\n.\n").exitCode,
              0);
    Found f = Locate(t / "z.zip", true);
    auto [dir, local] = PythonView(t / "z.zip");
    EXPECT_EQ(f.result, dir);
    EXPECT_EQ(f.flags, kFound);
    EXPECT_EQ(f.shift, 0);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(f.comment, "the comment");
}

TEST(ZipDirectory, Zip64FromInfoZipPythonAnd7zz) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("python3");
    REQUIRE_PEER("7zz");
    TempDir t;
    testsupport::WriteFile(t / "a.txt", testsupport::RandomBytes(1000, 2));
    // -fz forces ZIP64 records even for this one small file.
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-fz", "fz.zip", "a.txt"}, t.path()).exitCode, 0);
    // More entries than the 16-bit counts hold make python3 and 7zz write
    // the ZIP64 end records.
    Python("import zipfile\n"
           "with zipfile.ZipFile('py.zip','w') as z:\n"
           "  for i in range(65600): z.writestr('f%d' % i, b'')\n",
           t.path());
    fs::create_directory(t / "many");
    // 65600 is just above 65535, the most a 16-bit count can hold. Empty files are enough, since
    // only the number of entries matters.
    for (int i = 0; i < 65600; ++i) testsupport::WriteFile(t / "many" / ("f" + std::to_string(i)), "");
    // Run from inside the folder but writing one level up, so the archive is not among the files
    // being added.
    ASSERT_EQ(testsupport::Run({"7zz", "a", "-tzip", "-mx0", "../7z.zip", "."}, t / "many").exitCode, 0);

    for (const char* name : {"fz.zip", "py.zip", "7z.zip"}) {
        SCOPED_TRACE(name);
        Found f = Locate(t / name);
        auto [dir, local] = PythonView(t / name);
        EXPECT_EQ(f.result, dir);
        EXPECT_EQ(f.flags, kZip64Found);
        EXPECT_EQ(f.shift, 0);
        // The same behind data that the offsets do not account for.
        Concat(t / (std::string("pre-") + name), std::string(777, 'q'), t / name);
        Found g = Locate(t / (std::string("pre-") + name));
        // The stored offsets know nothing of the 777 bytes in front, so the directory really lies
        // that much further on and the shift must equal the prefix.
        EXPECT_EQ(g.result, dir + 777);
        EXPECT_EQ(g.flags, kZip64Found);
        EXPECT_EQ(g.shift, 777);
        // For fz.zip python3 confirms the shifted positions as well; for the other two the sum
        // above is the only check.
        if (std::string(name) == "fz.zip") {
            auto [pdir, plocal] = PythonView(t / (std::string("pre-") + name));
            EXPECT_EQ(g.result, pdir);
            EXPECT_EQ(plocal, local + 777);
        }
    }
}

TEST(ZipDirectory, SelfExtractorUnadjustedAndAdjusted) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("zipinfo");
    REQUIRE_PEER("python3");
    TempDir t;
    testsupport::WriteFile(t / "a.txt", testsupport::RandomBytes(5000, 3));
    ASSERT_EQ(testsupport::Run({"zip", "-q", "a.zip", "a.txt"}, t.path()).exitCode, 0);
    // 2 bytes of "MZ" and 4094 random ones make a stub of 4096 bytes, the value expected for the
    // local header in both files.
    const std::string stub = "MZ" + testsupport::RandomBytes(4094, 4);
    Concat(t / "sfx.exe", stub, t / "a.zip");
    fs::copy_file(t / "sfx.exe", t / "adj.exe");
    // -A rewrites the stored offsets to count the stub. The file's layout stays the same, but the
    // expected shift drops from 4096 to 0.
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-A", "adj.exe"}, t.path()).exitCode, 0);

    for (const char* name : {"sfx.exe", "adj.exe"}) {
        SCOPED_TRACE(name);
        Found f = Locate(t / name);
        auto [dir, local] = PythonView(t / name);
        EXPECT_EQ(f.result, dir);
        EXPECT_EQ(f.shift, ZipinfoPrefix(t / name));
        EXPECT_EQ(f.flags, kFound);  // the first local header was found where it is
        EXPECT_EQ(local, 4096);
    }
    // Pins the oracle itself: if the notice were no longer recognised, ZipinfoPrefix would give 0
    // for both files and the loop would be comparing against a wrong value.
    EXPECT_EQ(ZipinfoPrefix(t / "sfx.exe"), 4096);
    EXPECT_EQ(ZipinfoPrefix(t / "adj.exe"), 0);
}

TEST(ZipDirectory, EmptyArchiveAndNothingToFind) {
    TempDir t;
    // The end record at offset 0 is not searched: detection tells an empty
    // archive by its signature.
    std::string empty(22, '\0');
    empty[0] = 'P', empty[1] = 'K', empty[2] = 5, empty[3] = 6;
    testsupport::WriteFile(t / "e.zip", empty);
    Found f = Locate(t / "e.zip");
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.flags, 0);
    testsupport::WriteFile(t / "x.bin", testsupport::RandomBytes(3000, 5));
    EXPECT_EQ(Locate(t / "x.bin").result, 0);
}

TEST(ZipDirectory, LocalHeadersOnlyAndBadLocalOffset) {
    REQUIRE_PEER("python3");
    TempDir t;
    Python("import zipfile\n"
           "with zipfile.ZipFile('a.zip','w') as z:\n"
           "  z.writestr('one.txt', b'1'*100); z.writestr('two.txt', b'2'*100)\n",
           t.path());
    std::string zip = testsupport::ReadFile(t / "a.zip");
    // The entries hold only the digits 1 and 2, so the first match is the real central header and
    // not file data.
    const size_t dir = zip.find("PK\x01\x02");
    ASSERT_NE(dir, std::string::npos);

    // The directory damaged: the first local header from the start, flags
    // exactly 0x01.
    std::string damaged = zip;
    // Breaks the signature of the first central header, so the search has to fall back on local
    // headers. Behind the 4 bytes of "junk" the first of those is at 4.
    damaged[dir + 1] = 'X';
    testsupport::WriteFile(t / "d.zip", "junk" + damaged);
    Found f = Locate(t / "d.zip");
    EXPECT_EQ(f.result, 4);
    EXPECT_EQ(f.flags, 0x01);

    // The first entry's local offset pointing beyond the file: 25114.
    std::string bad = zip;
    // Bytes 42 to 45 of a central header hold the local header offset, low byte first. It was 0
    // for the first entry, so setting the outer two bytes gives 0x100000F0, far past the end of
    // this small file.
    bad[dir + 42] = char(0xF0);
    bad[dir + 45] = 0x10;
    testsupport::WriteFile(t / "b.zip", bad);
    Found g = Locate(t / "b.zip");
    EXPECT_EQ(g.result, -1);
    EXPECT_EQ(g.errors, std::vector<int>{25114});

    // Nothing of a zip but an end record: -1 once a central header could
    // have been read and was not there; 0 when not even that much follows.
    std::string lone = testsupport::RandomBytes(200, 9);
    // With no capital P left in the random bytes, no zip signature can occur there by chance.
    for (char& c : lone)
        if (c == 'P') c = 'p';
    lone += empty_end();
    testsupport::WriteFile(t / "short.zip", lone);
    EXPECT_EQ(Locate(t / "short.zip").result, 0);
    // A central header takes 46 bytes, so the 100 added here are enough to read one, whereas
    // short.zip ends right at its end record.
    testsupport::WriteFile(t / "l.zip", lone + std::string(100, 'c'));
    Found l = Locate(t / "l.zip");
    EXPECT_EQ(l.result, -1);
    EXPECT_EQ(l.flags, 0x04);
}

namespace {

// A one-entry stored zip from python3, and where its records are.
struct SmallZip {
    std::string bytes;
    size_t dir = 0, end = 0;
};

// Returns the archive's bytes with the offsets of its central header and end record. The only
// content is a hundred "1" characters, so neither search can hit file data.
SmallZip MakeSmallZip(const fs::path& folder) {
    Python("import zipfile\n"
           "with zipfile.ZipFile('s.zip','w') as z: z.writestr('one.txt', b'1'*100)\n",
           folder);
    SmallZip z;
    z.bytes = testsupport::ReadFile(folder / "s.zip");
    z.dir = z.bytes.find("PK\x01\x02");
    z.end = z.bytes.find("PK\x05\x06");
    return z;
}

// The pointer is valid only until the string is resized or reassigned.
uint8_t* At(std::string& s, size_t pos) { return reinterpret_cast<uint8_t*>(s.data() + pos); }

}  // namespace

TEST(ZipDirectory, HeaderEncryptedRecords) {
    REQUIRE_PEER("python3");
    TempDir t;
    SmallZip z = MakeSmallZip(t.path());
    ASSERT_NE(z.dir, std::string::npos);
    std::string pl = z.bytes;
    TCentralHeaderRec original;
    // Taken before the loop changes anything, as the plain text that the decrypted header is
    // compared with.
    std::copy_n(At(pl, z.dir), 46, original.bytes);
    TZipCryptKeys keys;
    for (size_t pos : {size_t(0), z.dir}) {
        const bool central = pos == z.dir;
        // Turns "PK" into "PL", the mark of an encrypted record. It must come before the
        // encryption call, which is given the signature read from these bytes.
        pl[pos + 1] = 'L';
        // The name length has to be read while the record is still plain. It is at offset 28 in a
        // central header and 26 in a local one.
        const uint16_t nameLen = rtl::GetLE16(At(pl, pos + (central ? 28 : 26)));
        const size_t fixed = central ? 46 : 30;
        EncryptHeaderRecord(keys.Header, std::span<uint8_t>(At(pl, pos), fixed), rtl::GetLE32(At(pl, pos)));
        // The name follows the fixed part, 46 or 30 bytes, and is encrypted in a separate call.
        EncryptHeaderBytes(keys.Header, At(pl, pos + fixed), nameLen);
    }
    testsupport::WriteFile(t / "pl.zip", pl);

    TRegisterQuarvo q;
    TFileStream32 s((t / "pl.zip").string(), file_mode::kOpenRead);
    EXPECT_EQ(q.LocateZipDirectory(s, s.Size(), 0), rtl::Int64(z.dir));
    EXPECT_EQ(q.ZipDirFlags.Bits(), kFound);
    EXPECT_EQ(q.CentralHeader.Signature(), zip_sig::kCentralEncrypted);
    // Bytes 4 to 45 must be back in plain form; the first four differ because the signature keeps
    // its encrypted mark.
    EXPECT_EQ(std::memcmp(q.CentralHeader.bytes + 4, original.bytes + 4, 42), 0);
    EXPECT_EQ(q.LocalHeader.Signature(), zip_sig::kLocalEncrypted);
}

TEST(ZipDirectory, LargeEndRecordPlainAndEncrypted) {
    REQUIRE_PEER("python3");
    TempDir t;
    SmallZip z = MakeSmallZip(t.path());
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        TLargeEndRecordRec large;
        large.SetSignature(encrypted ? zip_sig::kLargeEndEncrypted : zip_sig::kLargeEnd);
        large.SetEntriesOnDisk(1);
        large.SetEntriesTotal(1);
        large.SetDirSize(uint32_t(z.end - z.dir));
        large.SetDirOffset(z.dir);
        // Copied after the fields are set but before encryption, so it holds the plain values
        // together with whichever signature this round uses.
        const TLargeEndRecordRec plain = large;
        TZipCryptKeys keys;
        if (encrypted) EncryptHeaderRecord(keys.Header, large.bytes, large.Signature());
        // Cuts the file at the ordinary end record and puts the 26-byte large one in its place,
        // followed by a three-byte comment.
        std::string file = z.bytes.substr(0, z.end) + std::string(reinterpret_cast<char*>(large.bytes), 26) + "cmt";
        testsupport::WriteFile(t / "l.zip", file);

        TRegisterQuarvo q;
        TMainCommentStream comment;
        q.MainComment = &comment;
        TFileStream32 s((t / "l.zip").string(), file_mode::kOpenRead);
        EXPECT_EQ(q.LocateZipDirectory(s, s.Size(), 0), rtl::Int64(z.dir));
        EXPECT_EQ(q.ZipDirFlags.Bits(), kFound);
        EXPECT_EQ(std::memcmp(q.LargeEndRecord.bytes, plain.bytes, 26), 0);
        // The ordinary end record takes on the large record's signature, so it shows which kind
        // was found.
        EXPECT_EQ(q.EndRecord.Signature(), plain.Signature());
        EXPECT_EQ(q.ZipEndPosition, rtl::Int64(z.end));
        std::string text;
        rtl::Word len = 0;
        comment.GetComment(text, len);
        EXPECT_EQ(text, "cmt");
        // The comment begins straight after the 26 bytes of the large record, not after the 22 of
        // an ordinary one.
        EXPECT_EQ(comment.CommentPos, rtl::Int64(z.end + 26));
    }
}
