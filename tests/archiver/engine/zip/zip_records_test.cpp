// Zip records: signatures, the header cipher of "PL" archives and the
// extra-field parser, with zipinfo -v as the oracle for values read from
// archives made by zip and 7zz.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <vector>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/component/zip_common.h"
#include "archiver/engine/zip/zip_extra_fields.h"
#include "archiver/engine/zip/zip_records.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::TempDir;

namespace {

// Builds one extra field: the id and the size as little-endian words, then the data. A negative
// `declared` takes the size from the data. Any other value goes into the size word as it is, so a
// test can make a field claim more than it holds: Extra(0x1234, {1, 2, 3}, 200) gives 34 12 C8 00
// 01 02 03.
std::vector<uint8_t> Extra(uint16_t id, std::vector<uint8_t> data, int declared = -1) {
    std::vector<uint8_t> out(4);
    rtl::PutLE16(out.data(), id);
    rtl::PutLE16(out.data() + 2, uint16_t(declared < 0 ? data.size() : size_t(declared)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> Le64(uint64_t v) {
    std::vector<uint8_t> b(8);
    rtl::PutLE64(b.data(), v);
    return b;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Value after "label:" in zipinfo -v output for the first entry.
std::string ZipinfoValue(const std::string& text, const std::string& label) {
    std::smatch m;
    // The label goes into the pattern as regex text, so a caller has to escape its parentheses. It
    // may also match inside a longer label: "compressed size" is found in "uncompressed size" too,
    // and the leftmost match wins, so the result depends on the order in which zipinfo prints its
    // lines.
    std::regex re(label + ":\\s+([^\\n]*)");
    return std::regex_search(text, m, re) ? m[1].str() : std::string("<missing>");
}

}  // namespace

// The second argument picks the encrypted form, which differs only in the second stored byte:
// 0x04034B50 is 50 4B 03 04 in the file, 0x04034C50 is 50 4C 03 04.
TEST(ZipSignatures, KindsAndForms) {
    EXPECT_EQ(uint32_t(ZipSignature(0, false)), 0x04034B50u);
    EXPECT_EQ(uint32_t(ZipSignature(0, true)), 0x04034C50u);
    EXPECT_EQ(uint32_t(ZipSignature(1, false)), 0x02014B50u);
    EXPECT_EQ(uint32_t(ZipSignature(1, true)), 0x02014C50u);
    EXPECT_EQ(uint32_t(ZipSignature(2, true)), 0x06054B50u);  // end records are only written plain
    EXPECT_EQ(uint32_t(ZipSignature(2, false)), 0x06054B50u);
    EXPECT_EQ(uint32_t(ZipSignature(7, false)), 0x08074B50u);
}

TEST(ZipSignatures, GetHeaderTypeTable) {
    struct Case {
        uint32_t sig;
        // The kind the caller is looking for: 0 local, 1 central, 2 ending. A valid signature of
        // another kind must give htNone, and so must the kind 3, which does not exist.
        int expected;
        THeaderType type;
        bool encrypted;
    };
    const Case cases[] = {
        {0x04034B50u, 0, THeaderType::htLocal, false},   {0x04034C50u, 0, THeaderType::htLocal, true},
        {0x02014B50u, 1, THeaderType::htCentral, false}, {0x02014C50u, 1, THeaderType::htCentral, true},
        {0x06054B50u, 2, THeaderType::htEnding, false},  {0x06054C50u, 2, THeaderType::htEnding, true},
        {0x06055B50u, 2, THeaderType::htEnding, false},  {0x06055C50u, 2, THeaderType::htEnding, true},
        {0x04034B50u, 1, THeaderType::htNone, false},    {0x02014B50u, 0, THeaderType::htNone, false},
        {0x06064B50u, 2, THeaderType::htNone, false},    {0x07064B50u, 2, THeaderType::htNone, false},
        {0x06054B50u, 0, THeaderType::htNone, false},    {0x04034B50u, 3, THeaderType::htNone, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the check passes only if GetHeaderType
        // writes the flag itself, also when it returns htNone.
        bool enc = !c.encrypted;
        EXPECT_EQ(GetHeaderType(c.sig, c.expected, enc), c.type) << std::hex << c.sig << " " << c.expected;
        EXPECT_EQ(enc, c.encrypted) << std::hex << c.sig;
    }
    EXPECT_TRUE(IsEntryHeaderSig(0x04034C50u));
    EXPECT_TRUE(IsEntryHeaderSig(0x02014B50u));
    EXPECT_FALSE(IsEntryHeaderSig(0x06054B50u));
    for (uint32_t s : {0x04034C50u, 0x02014C50u, 0x06054C50u, 0x06055C50u}) EXPECT_TRUE(IsEncryptedHeaderSig(s));
    for (uint32_t s : {0x04034B50u, 0x02014B50u, 0x06054B50u, 0x06055B50u, 0x08074B50u})
        EXPECT_FALSE(IsEncryptedHeaderSig(s));
}

// The directory offset takes eight bytes at 16, which puts the comment length at 24. The test
// value needs 41 bits, so a 32-bit field would lose its top part.
TEST(ZipRecords, LargeEndRecordLayout) {
    TLargeEndRecordRec r;
    r.SetSignature(zip_sig::kLargeEnd);
    r.SetDirOffset(0x123456789ABull);
    r.SetCommentLength(7);
    EXPECT_EQ(r.bytes[0], 0x50);
    EXPECT_EQ(r.bytes[1], 0x5B);
    EXPECT_EQ(r.U64(16), 0x123456789ABull);
    EXPECT_EQ(r.U16(24), 7);
}

// The cipher's keys change with the bytes they process, so both sides must start from equal keys
// and handle the same bytes in the same order: first the fixed part of the header, then the name.
TEST(HeaderCipher, EncryptedLocalHeaderAndNameRoundTrip) {
    TZipCryptKeys writer, reader;
    TLocalHeaderRec plain;
    plain.SetSignature(zip_sig::kLocalEncrypted);
    plain.SetVersionNeeded(20);
    plain.SetMethod(8);
    plain.SetCrc(0xCAFEBABEu);
    plain.SetPackedSize(1234);
    plain.SetUnpackedSize(5678);
    // The length of "dir/a.txt". It lies in the encrypted part, so a reader learns how long the
    // name is only after decrypting the record.
    plain.SetNameLength(9);
    std::string name = "dir/a.txt";

    TLocalHeaderRec rec = plain;
    std::string encName = name;
    EncryptHeaderRecord(writer.Header, rec.bytes, rec.Signature());
    EncryptHeaderBytes(writer.Header, encName.data(), encName.size());
    // 26 is the 30-byte local header without its four signature bytes.
    EXPECT_NE(std::memcmp(rec.bytes + 4, plain.bytes + 4, 26), 0);
    EXPECT_EQ(rec.Signature(), zip_sig::kLocalEncrypted);  // the signature stays readable
    EXPECT_NE(encName, name);

    // A reader: classify, decrypt the fixed part, then the name continues
    // the key stream.
    bool enc = false;
    ASSERT_EQ(GetHeaderType(rec.Signature(), 0, enc), THeaderType::htLocal);
    ASSERT_TRUE(enc);
    DecryptHeaderRecord(reader.Header, rec.bytes, rec.Signature());
    EXPECT_EQ(std::memcmp(rec.bytes, plain.bytes, 30), 0);
    DecryptHeaderBytes(reader.Header, encName.data(), encName.size());
    EXPECT_EQ(encName, name);
}

// The length is the fixed record size less the four signature bytes: 30 - 4 for local, 46 - 4 for
// central, 22 - 4 for the end record and 26 - 4 for the large one. Plain and encrypted signatures
// are both accepted, and 0 means the kind has no encrypted part.
TEST(HeaderCipher, LengthsByRecordKind) {
    EXPECT_EQ(HeaderCipherLength(zip_sig::kLocal), 26u);
    EXPECT_EQ(HeaderCipherLength(zip_sig::kCentralEncrypted), 42u);
    EXPECT_EQ(HeaderCipherLength(zip_sig::kEndEncrypted), 18u);
    EXPECT_EQ(HeaderCipherLength(zip_sig::kLargeEnd), 22u);
    EXPECT_EQ(HeaderCipherLength(zip_sig::kDataDescriptor), 0u);
    // A record given in full but of an unknown kind is left alone.
    TZipCryptKeys keys;
    uint8_t b[16] = {1, 2, 3, 4, 5, 6};
    DecryptHeaderRecord(keys.Header, b, zip_sig::kZip64End);
    // Index 5 is behind the signature, where a cipher would already have changed the byte.
    EXPECT_EQ(b[5], 6);
    // A short buffer is never written past.
    uint8_t shortRec[10] = {0x50, 0x4C, 3, 4};
    // The signature stands for 26 bytes after the first four, but this array has only six there,
    // so its own size has to set the limit.
    DecryptHeaderRecord(keys.Header, shortRec, zip_sig::kLocalEncrypted);
    SUCCEED();
}

TEST(ExtraFields, Zip64LocalBothSizes) {
    TLocalHeaderRec h;
    h.SetPackedSize(kZip64Marker);
    h.SetUnpackedSize(kZip64Marker);
    // The unpacked size comes first in the ZIP64 field, although the header stores the packed size
    // first. Each value is split: the low 32 bits replace the marker in the header and the next 16
    // go to Words, so 0x0000123400000010 becomes 0x10 and 0x1234.
    auto data = Extra(0x0001, Cat({Le64(0x0000123400000010ull), Le64(0x0000ABCD00000020ull)}));
    TZipExtraResult r;
    EXPECT_TRUE(ParseZipExtraBytes(data, kExtraLocal, h.bytes, r));
    EXPECT_EQ(h.UnpackedSize(), 0x10u);
    EXPECT_EQ(h.PackedSize(), 0x20u);
    EXPECT_EQ(r.Words[3], 0x1234);  // unpacked high part
    EXPECT_EQ(r.Words[2], 0xABCD);  // packed high part
    // Words[0] and Words[1] hold the id and size of the last field read, here two values of eight
    // bytes.
    EXPECT_EQ(r.Words[0], 0x0001);
    EXPECT_EQ(r.Words[1], 16);
}

TEST(ExtraFields, Zip64CentralOnlyMarkedFieldsInOrder) {
    TCentralHeaderRec h;
    h.SetPackedSize(500);
    h.SetUnpackedSize(kZip64Marker);
    h.SetLocalHeaderOffset(kZip64Marker);
    // Two values for three possible fields: the packed size of 500 is not the marker and takes
    // none. The first value goes to the unpacked size and the second to the offset. A parser that
    // used one up for the packed size would leave the offset without a value.
    auto data = Extra(0x0001, Cat({Le64(0x0000000100000005ull), Le64(0x0000000200000007ull)}));
    TZipExtraResult r;
    EXPECT_TRUE(ParseZipExtraBytes(data, kExtraCentral, h.bytes, r));
    EXPECT_EQ(h.UnpackedSize(), 5u);
    EXPECT_EQ(r.Words[3], 1);
    EXPECT_EQ(h.PackedSize(), 500u);
    EXPECT_EQ(r.Words[2], 0);
    EXPECT_EQ(h.LocalHeaderOffset(), 7u);
    EXPECT_EQ(r.Words[4], 2);
}

TEST(ExtraFields, ValueBeyond48BitsIsAnError) {
    TLocalHeaderRec h;
    h.SetUnpackedSize(kZip64Marker);
    // This is 2^48, one more than a 32-bit low part and a 16-bit high word can hold together.
    auto data = Extra(0x0001, Le64(0x0001000000000000ull));
    TZipExtraResult r;
    EXPECT_FALSE(ParseZipExtraBytes(data, kExtraLocal, h.bytes, r));
    EXPECT_TRUE(r.TooLarge);

    // Through the component it is reported, not silently cut.
    TZipCommon c;
    std::vector<int> codes;
    c.OnError = [&](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
        codes.push_back(code);
    };
    // The component's parse works on its own header, so the marker has to be set there as well;
    // without it the field's value would not be used.
    c.LocalHeader.SetUnpackedSize(kZip64Marker);
    TMemoryStream32 s;
    s.Write(data.data(), int64_t(data.size()));
    s.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_FALSE(c.ParseZipExtraField(s, rtl::Integer(data.size()), c.ExtraWords, kExtraLocal));
    EXPECT_EQ(codes, std::vector<int>{25256});
}

TEST(ExtraFields, UnknownEmptyFieldOverrunAndOwnHighSizes) {
    // An unknown field of size 0 is skipped without reading; the next field
    // is still found.
    {
        TCentralHeaderRec h;
        // The empty field is still four bytes of id and size, which the parser must step over to
        // reach 0x0064. That field's three words go to Words[2] to Words[4] in order.
        auto data = Cat({Extra(0x7777, {}), Extra(0x0064, {1, 0, 2, 0, 3, 0})});
        TZipExtraResult r;
        EXPECT_TRUE(ParseZipExtraBytes(data, kExtraCentral, h.bytes, r));
        EXPECT_EQ(r.Words[2], 1);
        EXPECT_EQ(r.Words[3], 2);
        EXPECT_EQ(r.Words[4], 3);
    }
    // Local 0x0064 holds two words only.
    {
        TLocalHeaderRec h;
        // The same three words as a central field would have, but in a local header the third, 7,
        // must not reach Words[4].
        auto data = Extra(0x0064, {9, 0, 8, 0, 7, 0});
        TZipExtraResult r;
        ParseZipExtraBytes(data, kExtraLocal, h.bytes, r);
        EXPECT_EQ(r.Words[2], 9);
        EXPECT_EQ(r.Words[3], 8);
        EXPECT_EQ(r.Words[4], 0);
    }
    // A declared size running past the extra field stops the parse at its
    // end; what the field has is taken.
    {
        TLocalHeaderRec h;
        // The second field claims 200 bytes, but only its three and the one appended below follow.
        // Words[1] reports the declared 200, not the number of bytes found.
        auto data = Cat({Extra(0x9901, {2, 0, 'A', 'E', 3, 8, 0}), Extra(0x1234, {1, 2, 3}, 200)});
        data.push_back(0);
        TZipExtraResult r;
        EXPECT_TRUE(ParseZipExtraBytes(data, kExtraLocal, h.bytes, r));
        EXPECT_EQ(r.Words[0], 0x1234);
        EXPECT_EQ(r.Words[1], 200);
        EXPECT_TRUE(r.HasAesExtra);
        // Offsets into AesExtra count from the field's id, so the data starts at 4: the version at
        // 4, the vendor at 6, the strength at 8 and the method at 9.
        EXPECT_EQ(r.AesExtra.U16(4), 2);       // AE-2
        EXPECT_EQ(r.AesExtra.U16(6), 0x4541);  // "AE"
        EXPECT_EQ(r.AesExtra.U8(8), 3);        // 256 bits
        EXPECT_EQ(r.AesExtra.U16(9), 8);       // deflated
    }
    // The ZIP64 field shorter than its values: what is missing stays as it was.
    {
        TLocalHeaderRec h;
        h.SetUnpackedSize(kZip64Marker);
        h.SetPackedSize(kZip64Marker);
        // Declares 12 bytes but has 8, enough for the unpacked size alone.
        auto data = Extra(0x0001, Le64(44), 12);
        TZipExtraResult r;
        EXPECT_TRUE(ParseZipExtraBytes(data, kExtraLocal, h.bytes, r));
        EXPECT_EQ(h.UnpackedSize(), 44u);
        EXPECT_EQ(h.PackedSize(), kZip64Marker);
    }
}

TEST(ExtraFields, CipherRecordsArePresenceFlags) {
    // Strong encryption first, then an unrelated field: the cipher record is
    // still known although the last id read is another.
    TCentralHeaderRec h;
    auto data = Cat({Extra(0x0017, {2, 0, 0x10, 0x66, 0, 1, 1, 0}), Extra(0x5455, {1, 2, 3, 4, 5})});
    TZipCommon c;
    TMemoryStream32 s;
    s.Write(data.data(), int64_t(data.size()));
    // Bytes behind the extra field, so the position check below can tell a parse that stops at the
    // given length from one that reads to the end of the stream.
    s.Write("tail", 4);
    s.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_TRUE(c.ParseZipExtraField(s, rtl::Integer(data.size()), c.ExtraWords, kExtraCentral));
    EXPECT_EQ(s.Position(), int64_t(data.size()));  // the stream stands behind the field
    EXPECT_EQ(c.ExtraId(), 0x5455);
    EXPECT_TRUE(c.HasStrongCryptExtra);
    EXPECT_FALSE(c.HasAesExtra);
    // Offsets count from the field's id here too: the bytes 10 66 at 6 read as 0x6610, and 00 01
    // at 8 as 256.
    EXPECT_EQ(c.StrongCryptExtra.U16(6), 0x6610);
    EXPECT_EQ(c.StrongCryptExtra.U16(8), 256);
    // A fresh parse forgets the previous entry's records.
    c.ParseZipExtraField(s, 0, c.ExtraWords, kExtraCentral);
    // The length was 0, as for an entry without an extra field, so the reset must not depend on
    // there being something to read.
    EXPECT_FALSE(c.HasStrongCryptExtra);
    EXPECT_EQ(c.ExtraId(), 0);
}

// Reads the first central header of a peer-made zip with our records and
// extra-field parser and compares with what zipinfo -v says.
void CheckAgainstZipinfo(const std::filesystem::path& zip, uint16_t expectExtraId) {
    // An ASSERT in this helper ends only the helper; the calling test goes on.
    auto info = testsupport::Run({"zipinfo", "-v", zip.string()});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    TZipCommon c;
    TFileStream32 s(zip.string(), file_mode::kOpenRead);
    ASSERT_GE(s.Handle(), 0);
    const rtl::Int64 dir = c.LocateZipDirectory(s, s.Size(), 0);
    ASSERT_GT(dir, 0);
    EXPECT_TRUE(c.ZipDirFlags.Contains(THeaderType::htCentral));
    // LocateZipDirectory has filled CentralHeader with the first entry. Its extra field lies
    // behind the 46 fixed bytes and the name, and the parse reads from the current position.
    s.Seek(dir + 46 + c.CentralHeader.NameLength(), TSeekOrigin::soBeginning);
    ASSERT_TRUE(c.ParseZipExtraField(s, c.CentralHeader.ExtraLength(), c.ExtraWords, kExtraCentral));
    // Joins the two halves the parser leaves: a low part of 5 with a high word of 1 is
    // 0x100000005. The cast must come before the shift, since a 16-bit word promotes to int, which
    // is too narrow to shift by 32. Without a ZIP64 value the high word is 0 and the header field
    // stands alone.
    const uint64_t packed = c.CentralHeader.PackedSize() | uint64_t(c.ExtraWords[2]) << 32;
    const uint64_t unpacked = c.CentralHeader.UnpackedSize() | uint64_t(c.ExtraWords[3]) << 32;
    const uint64_t offset = c.CentralHeader.LocalHeaderOffset() | uint64_t(c.ExtraWords[4]) << 32;
    EXPECT_EQ(ZipinfoValue(info.output, "compressed size"), std::to_string(packed) + " bytes");
    EXPECT_EQ(ZipinfoValue(info.output, "uncompressed size"), std::to_string(unpacked) + " bytes");
    EXPECT_EQ(ZipinfoValue(info.output, "offset of local header from start of archive"), std::to_string(offset));
    EXPECT_EQ(ZipinfoValue(info.output, "length of filename"),
              std::to_string(c.CentralHeader.NameLength()) + " characters");
    EXPECT_EQ(ZipinfoValue(info.output, "length of extra field"),
              std::to_string(c.CentralHeader.ExtraLength()) + " bytes");
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", c.CentralHeader.Crc());
    EXPECT_EQ(ZipinfoValue(info.output, "32-bit CRC value \\(hex\\)"), crc);
    char id[16];
    snprintf(id, sizeof id, "0x%04x", expectExtraId);
    // Searches the whole output, so the id may belong to any entry, unlike the values above, which
    // are the first entry's.
    EXPECT_NE(info.output.find(std::string("subfield with ID ") + id), std::string::npos) << info.output;
}

TEST(PeerRecords, InfoZipForcedZip64) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("zipinfo");
    TempDir t;
    testsupport::WriteFile(t / "a.txt", testsupport::RandomBytes(3000, 7));
    testsupport::WriteFile(t / "b.txt", std::string(5000, 'x'));
    // -fz forces ZIP64 fields, so files of a few thousand bytes are enough to test them.
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-fz", "z.zip", "a.txt", "b.txt"}, t.path()).exitCode, 0);
    CheckAgainstZipinfo(t / "z.zip", 0x0001);
}

TEST(PeerRecords, SevenZipAesRecord) {
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("zipinfo");
    TempDir t;
    testsupport::WriteFile(t / "a.txt", std::string(4000, 'y'));
    ASSERT_EQ(testsupport::Run({"7zz", "a", "-tzip", "-pPW", "-mem=AES256", "aes.zip", "a.txt"}, t.path()).exitCode, 0);
    // No password is needed to compare: zip AES encrypts the file data and leaves the central
    // directory readable.
    CheckAgainstZipinfo(t / "aes.zip", 0x9901);
}

// Checks only our own reading of the record, so unlike the test above it does not need zipinfo.
TEST(PeerRecordsAes, SevenZipAesPresenceAndStrength) {
    REQUIRE_PEER("7zz");
    TempDir t;
    testsupport::WriteFile(t / "a.txt", std::string(4000, 'y'));
    ASSERT_EQ(testsupport::Run({"7zz", "a", "-tzip", "-pPW", "-mem=AES192", "aes.zip", "a.txt"}, t.path()).exitCode, 0);
    TZipCommon c;
    TFileStream32 s((t / "aes.zip").string(), file_mode::kOpenRead);
    const rtl::Int64 dir = c.LocateZipDirectory(s, s.Size(), 0);
    ASSERT_GT(dir, 0);
    // Method 99 only marks AES encryption; the real compression method is inside the 0x9901 field.
    EXPECT_EQ(c.CentralHeader.Method(), 99);
    s.Seek(dir + 46 + c.CentralHeader.NameLength(), TSeekOrigin::soBeginning);
    ASSERT_TRUE(c.ParseZipExtraField(s, c.CentralHeader.ExtraLength(), c.ExtraWords, kExtraCentral));
    EXPECT_TRUE(c.HasAesExtra);
    EXPECT_EQ(c.AesExtra.U16(6), zip_extra::kAesVendorId);
    EXPECT_EQ(c.AesExtra.U8(8), 2);  // 192 bits
}
