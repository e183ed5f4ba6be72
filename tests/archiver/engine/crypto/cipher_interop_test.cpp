// Both zip ciphers against independent tools: entries encrypted by Info-ZIP
// zip and 7-Zip are decrypted here, and archives encrypted here are opened by
// unzip, python's zipfile and 7-Zip.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/engine/crypto/aes_cipher.h"
#include "tests/archiver/engine/crypto/cipher_test_streams.h"
#include "archiver/codecs/crc.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

using testsupport::TempDir;
using enginetest::MemSource;

// Reads low byte first, so the bytes 34 12 give 0x1234. The casts to uint8_t stop a char above
// 0x7F from being sign-extended. ParseZip reads its numbers through here, so a record that runs
// past the end of the archive throws instead of reading outside the string.
uint16_t Get16(const std::string& s, size_t at) {
    if (at + 2 > s.size()) throw std::out_of_range("zip record cut short");
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}
// The upper half is widened before the shift, since a uint16_t would be promoted to int and could
// overflow its sign bit.
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | uint32_t(Get16(s, at + 2)) << 16; }
// Low byte first, the reverse of Get16. Put32 builds on it by writing the lower half before the
// upper.
void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, uint16_t(v));
    Put16(s, uint16_t(v >> 16));
}

// ---- a minimal zip reader: central directory first, so streamed entries
// (sizes only in the data descriptor) are cut out correctly ----

struct Entry {
    std::string name;
    uint16_t flags = 0;  // from the local header, as a reader sees them
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint32_t crc = 0;  // from the central directory
    uint32_t usize = 0;
    std::string localExtra;
    std::string data;  // the packed bytes, encryption overhead included
};

// Finds the end record, follows it to the central directory, and from each record there jumps to
// the matching local header to cut out the packed bytes. Wrong signatures throw, so a bad offset
// is noticed at the first record it leads to.
std::vector<Entry> ParseZip(const std::string& z) {
    // Searched from the back because the end record comes last, and the same four bytes could also
    // turn up earlier inside packed data.
    size_t eocd = z.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("no end record");
    size_t count = Get16(z, eocd + 10);
    size_t at = Get32(z, eocd + 16);
    std::vector<Entry> out;
    for (size_t i = 0; i < count; ++i) {
        if (Get32(z, at) != 0x02014b50u) throw std::runtime_error("bad central header");
        Entry e;
        e.crc = Get32(z, at + 16);
        // Taken from the central directory because a streamed entry's local header was written
        // before the size was known.
        uint32_t csize = Get32(z, at + 20);
        e.usize = Get32(z, at + 24);
        size_t n = Get16(z, at + 28), x = Get16(z, at + 30), c = Get16(z, at + 32);
        size_t local = Get32(z, at + 42);
        e.name = z.substr(at + 46, n);
        // A central record is 46 fixed bytes plus name, extra field and comment. With the 8-byte
        // name "text.txt" and neither of the others, the next record starts 54 bytes on.
        at += 46 + n + x + c;
        if (Get32(z, local) != 0x04034b50u) throw std::runtime_error("bad local header");
        e.flags = Get16(z, local + 6);
        e.method = Get16(z, local + 8);
        e.dosTime = Get16(z, local + 10);
        // Read again from the local header, since its extra field may differ in length from the
        // central one. Using the central lengths could shift the start of the data.
        size_t ln = Get16(z, local + 26), lx = Get16(z, local + 28);
        e.localExtra = z.substr(local + 30 + ln, lx);
        e.data = z.substr(local + 30 + ln + lx, csize);
        out.push_back(std::move(e));
    }
    return out;
}

struct AesExtra {
    bool found = false;
    uint16_t version = 0;
    int strength = 0;
    uint16_t method = 0;
};

// Walks the list of id, size and payload. In the 0x9901 record the payload begins at +4 with the
// version, followed by two vendor bytes, the strength at +8 and the real compression method at +9.
// If the record is absent, `found` stays false.
AesExtra FindAesExtra(const std::string& extra) {
    AesExtra a;
    for (size_t at = 0; at + 4 <= extra.size();) {
        uint16_t id = Get16(extra, at), size = Get16(extra, at + 2);
        if (id == 0x9901 && size >= 7) {
            a.found = true;
            a.version = Get16(extra, at + 4);
            a.strength = uint8_t(extra[at + 8]);
            a.method = Get16(extra, at + 9);
        }
        // The four header bytes are added even when the payload is empty, so the walk moves
        // forward each time and comes to an end.
        at += 4 + size;
    }
    return a;
}

std::string InflateRaw(const std::string& in) {
    z_stream zs{};
    // Negative window bits select raw deflate with no zlib header or checksum, which is how zip
    // stores it; 15 is the largest window, 32 KB.
    if (inflateInit2(&zs, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    int rc = Z_OK;
    char buf[16384];
    // A finished stream leaves the loop with Z_STREAM_END. Damaged or cut-off input leaves it with
    // an error code, because zlib reports Z_BUF_ERROR once it can make no progress.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    // Released before the result is judged, so the zlib state is also freed when the next line
    // throws.
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("inflate failed");
    return out;
}


// Position is the end of the data, so each write appends. Seeking back discards what lies behind
// the new position, and seeking past the end is refused.
class MemTarget : public CipherTarget {
public:
    int64_t Position() override { return int64_t(data.size()); }
    bool Seek(int64_t p) override {
        if (p < 0 || p > int64_t(data.size())) return false;
        data.resize(size_t(p));
        return true;
    }
    size_t Write(const void* buf, size_t len) override {
        data.append(static_cast<const char*>(buf), len);
        return len;
    }
    std::string data;
};

// Decrypts in the uneven pieces a block reader would use.
template <typename F>
void InPieces(std::string& s, F step) {
    const size_t sizes[] = {1, 31, 100, 4096};
    size_t at = 0;
    for (size_t i = 0; at < s.size(); ++i) {
        // The index stays at the last size once the list is used up. A 5000-byte string is handed
        // out as 1, 31, 100, 4096 and 772 bytes; an empty one causes no call at all.
        size_t n = std::min(sizes[std::min<size_t>(i, 3)], s.size() - at);
        step(s.data() + at, n);
        at += n;
    }
}

struct Decrypted {
    // Tells whether the contents were verified. `plain` may hold bytes even when this is false, as
    // after a CRC mismatch.
    bool ok = false;
    std::string plain;
};

// Checks the 12-byte header, decrypts the rest with the keys that check leaves behind, unpacks it
// and compares the CRC. Failures come back as ok = false, not as an exception, because the caller
// also tries a wrong password.
Decrypted DecryptTraditional(const Entry& e, const std::string& password) {
    Decrypted r;
    if (e.data.size() < ZipCryptHeaderSize) return r;
    std::array<uint8_t, 24> buf{};
    // The stored header goes into the second half of the 24-byte buffer, and the first half stays
    // zero.
    std::memcpy(buf.data() + 12, e.data.data(), 12);
    TZipCryptKeys keys;
    if (!CheckZipCryptHeader(keys.Data, buf, e.flags, e.crc, password, e.dosTime)) return r;
    std::string rest = e.data.substr(12);
    // The keys change with every byte, so the body must follow the header directly and its pieces
    // must be taken in order.
    InPieces(rest, [&keys](char* p, size_t n) { ZipCryptDecrypt(keys.Data, p, n); });
    try {
        r.plain = e.method == 8 ? InflateRaw(rest) : rest;
    } catch (const std::exception&) {
        return r;  // a header that passed by chance with the wrong password
    }
    // The header check is short and a wrong password can pass it, so the CRC of the unpacked data
    // has the final say.
    r.ok = Crc32Of(r.plain.data(), r.plain.size()) == e.crc;
    return r;
}

Decrypted DecryptAes(const Entry& e, const std::string& password) {
    Decrypted r;
    AesExtra x = FindAesExtra(e.localExtra);
    EXPECT_TRUE(x.found) << e.name;
    MemSource src(e.data);
    TkqvAES coder(&src, nullptr);
    int64_t overhead = 0;
    if (!coder.BeginDecrypt(password, overhead, x.strength)) return r;
    std::string body(e.data.size() - size_t(overhead), '\0');
    // The source is built without a limit per call, so a single read is expected to fill the body,
    // with no loop.
    EXPECT_EQ(src.Read(body.data(), body.size()), body.size());
    InPieces(body, [&](char* p, size_t n) { coder.DecryptBuffer(p, n); });
    // Must come before the unpacking. A wrong password that slips past the two verifier bytes is
    // stopped here, so its garbage does not reach InflateRaw, which would throw.
    if (!coder.EndDecrypt()) return r;
    r.plain = x.method == 8 ? InflateRaw(body) : body;
    // AE-2 stores no CRC; AE-1 does.
    r.ok = x.version == 2 || Crc32Of(r.plain.data(), r.plain.size()) == e.crc;
    return r;
}

// ---- a minimal zip writer for stored entries ----

struct OutEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t usize = 0;
    // Written unchanged into both the local and the central header.
    std::string extra;
    std::string data;
};

// Hours, minutes and two-second steps packed into 5, 6 and 5 bits. 12:34:56 gives 24576 + 1088 +
// 28 = 0x645C.
constexpr uint16_t kDosTime = (12 << 11) | (34 << 5) | (56 / 2);
// Years since 1980 sit above 4 bits of month and 5 of day, so 17 May 2024 gives 22528 + 160 + 17 =
// 0x58B1.
constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (5 << 5) | 17;

// Local records go into `z` while the central directory grows alongside in `cd` and is appended at
// the end. Sizes are known beforehand, so no data descriptors are written. The casts assume that
// sizes and offsets fit 32 bits and that the entry count fits 16.
std::string BuildZip(const std::vector<OutEntry>& entries) {
    std::string z, cd;
    for (const auto& e : entries) {
        // The version needed to extract, times ten: AES entries, marked by method 99, call for 5.1
        // and the others for 2.0.
        const uint16_t need = e.method == 99 ? 51 : 20;
        // Noted before the local header is written, because the central record must point at its
        // first byte.
        const uint32_t offset = uint32_t(z.size());
        Put32(z, 0x04034b50u);
        Put16(z, need);
        Put16(z, e.flags);
        Put16(z, e.method);
        Put16(z, kDosTime);
        Put16(z, kDosDate);
        Put32(z, e.crc);
        Put32(z, uint32_t(e.data.size()));
        Put32(z, e.usize);
        Put16(z, uint16_t(e.name.size()));
        Put16(z, uint16_t(e.extra.size()));
        z += e.name + e.extra + e.data;

        Put32(cd, 0x02014b50u);
        Put16(cd, 0x0300 | 63);  // made by Unix, 6.3
        Put16(cd, need);
        Put16(cd, e.flags);
        Put16(cd, e.method);
        Put16(cd, kDosTime);
        Put16(cd, kDosDate);
        Put32(cd, e.crc);
        Put32(cd, uint32_t(e.data.size()));
        Put32(cd, e.usize);
        Put16(cd, uint16_t(e.name.size()));
        Put16(cd, uint16_t(e.extra.size()));
        Put16(cd, 0);  // comment
        Put16(cd, 0);  // disk
        Put16(cd, 0);  // internal attributes
        // The upper 16 bits hold the Unix mode, a regular file with rw-r--r--. Readers take it as
        // such because the "made by" field names Unix.
        Put32(cd, 0100644u << 16);
        Put32(cd, offset);
        cd += e.name + e.extra;
    }
    // Must be taken before the directory is appended, or the end record would point behind it.
    const uint32_t cdOffset = uint32_t(z.size());
    z += cd;
    Put32(z, 0x06054b50u);
    Put16(z, 0);
    Put16(z, 0);
    // The count on this disk and the total count, which agree in a single-part archive.
    Put16(z, uint16_t(entries.size()));
    Put16(z, uint16_t(entries.size()));
    Put32(z, uint32_t(cd.size()));
    Put32(z, cdOffset);
    Put16(z, 0);
    return z;
}

OutEntry TraditionalEntry(const std::string& name, const std::string& plain, const std::string& password) {
    OutEntry e;
    e.name = name;
    e.flags = 0x0001;
    // Computed first because the encryption header is made from it. Bit 3 is not set in the flags,
    // so readers check the password against the CRC and not the DOS time.
    e.crc = Crc32Of(plain.data(), plain.size());
    e.usize = uint32_t(plain.size());
    std::array<uint8_t, ZipCryptHeaderSize> header{};
    TZipCryptKeys keys;
    MakeZipCryptHeader(keys.Data, password, e.crc, header);
    std::string body = plain;
    // Carries on with the keys as MakeZipCryptHeader left them, just as the reader goes from
    // header to body. An empty payload still yields a 12-byte entry.
    InPieces(body, [&keys](char* p, size_t n) { ZipCryptEncrypt(keys.Data, p, n); });
    e.data = std::string(header.begin(), header.end()) + body;
    return e;
}

OutEntry AesEntry(const std::string& name, const std::string& plain, const std::string& password, int strength) {
    OutEntry e;
    e.name = name;
    e.flags = 0x0001;
    // 99 only says that the entry is AES encrypted; the real compression method stands at the end
    // of the extra field.
    e.method = 99;
    e.crc = 0;  // AE-2: the code authenticates the data instead
    e.usize = uint32_t(plain.size());
    // Id, payload size and 7 payload bytes make 11 in all. For strength 3 they are 01 99 07 00 02
    // 00 41 45 03 00 00.
    Put16(e.extra, 0x9901);
    Put16(e.extra, 7);
    Put16(e.extra, 2);
    e.extra += "AE";
    e.extra.push_back(char(strength));
    Put16(e.extra, 0);  // stored
    MemTarget t;
    TkqvAES coder(nullptr, &t);
    EXPECT_EQ(coder.BeginEncrypt(password, strength), AesOk);
    std::string body = plain;
    // BeginEncrypt has already put salt and verifier into the target. Each piece is encrypted
    // before it is written, and EndEncrypt then adds the code, so at strength 1 an empty payload
    // takes 8 + 2 + 10 = 20 bytes.
    InPieces(body, [&](char* p, size_t n) {
        coder.EncryptBuffer(p, n);
        t.Write(p, n);
    });
    EXPECT_TRUE(coder.EndEncrypt());
    e.data = t.data;
    return e;
}

// ---- fixtures ----

struct Payload {
    std::string name;
    std::string data;
};

std::vector<Payload> Payloads() {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of some compressible text\n";
    // Built anew on each call, and the tests compare files from one call with data from another,
    // so the contents must be repeatable; hence the fixed seed. 70001 bytes end one byte into an
    // AES block.
    return {{"empty.txt", ""}, {"text.txt", text}, {"random.bin", testsupport::RandomBytes(70001, 77)}};
}

void WritePayloads(const TempDir& dir) {
    for (const auto& p : Payloads()) testsupport::WriteFile(dir / p.name, p.data);
}

class CipherInterop : public ::testing::Test {};

// ---- peers' entries decrypted here ----

struct PeerCase {
    const char* name;
    std::vector<std::string> argv;  // run in the payload folder; "OUT" is the archive
    std::string password;
    bool aes;
    bool streamed;  // expect bit 3 (sizes in a data descriptor)
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// Adds a parameter to the plain fixture through the interface class, because TestWithParam would
// bring in a second ::testing::Test base.
class PeerMade : public CipherInterop, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerMade, DecryptsEntries) {
    const PeerCase& c = GetParam();
    REQUIRE_PEER(c.argv[0]);
    TempDir dir;
    WritePayloads(dir);
    const std::string out = (dir / "out.zip").string();
    std::vector<std::string> argv;
    for (const auto& a : c.argv) {
        std::string s = a;
        // Replaced anywhere within an argument, not just as a whole one, because the streamed case
        // has it inside a shell command.
        for (size_t at; (at = s.find("OUT")) != std::string::npos;) s.replace(at, 3, out);
        argv.push_back(s);
    }
    auto run = testsupport::Run(argv, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto entries = ParseZip(testsupport::ReadFile(out));
    // Counts the entries that were really decrypted. Missing and unencrypted ones are skipped, so
    // without the final check an archive holding nothing useful would pass.
    size_t checked = 0;
    for (const auto& p : Payloads()) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == p.name; });
        if (it == entries.end()) continue;  // the streamed case packs one file
        const Entry& e = *it;
        if (!(e.flags & 1)) {
            // Info-ZIP leaves empty files unencrypted.
            EXPECT_TRUE(p.data.empty()) << p.name;
            continue;
        }
        // Shows that the peer really produced the header form the case is meant to cover, with or
        // without a data descriptor.
        EXPECT_EQ((e.flags & 8) != 0, c.streamed) << p.name;
        Decrypted d = c.aes ? DecryptAes(e, c.password) : DecryptTraditional(e, c.password);
        EXPECT_TRUE(d.ok) << p.name;
        EXPECT_EQ(d.plain, p.data) << p.name;
        Decrypted wrong = c.aes ? DecryptAes(e, c.password + "x") : DecryptTraditional(e, c.password + "x");
        // Only a verified result that also equals the payload counts as a failure, since a wrong
        // password can get through the short checks by chance.
        EXPECT_FALSE(wrong.ok && wrong.plain == p.data) << p.name;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerMade,
    ::testing::Values(
        // Info-ZIP always writes a data descriptor for encrypted entries, so
        // its headers carry the DOS time's high byte.
        PeerCase{"zip_stored", {"zip", "-q", "-0", "-P", "pw0", "OUT", "empty.txt", "text.txt", "random.bin"},
                 "pw0", false, true},
        PeerCase{"zip_deflated_utf8_password",
                 {"zip", "-q", "-P", "p\xc3\xa4ss", "OUT", "empty.txt", "text.txt", "random.bin"},
                 "p\xc3\xa4ss", false, true},
        // Written to a pipe, so zip cannot go back to fill in the header.
        PeerCase{"zip_streamed", {"sh", "-c", "zip -q -P streampw - text.txt > 'OUT'"}, "streampw", false, true},
        PeerCase{"7zz_zipcrypto",
                 {"7zz", "a", "-tzip", "-mem=ZipCrypto", "-p7pw", "-mx=0", "OUT", "text.txt", "random.bin"},
                 "7pw", false, false},
        PeerCase{"7zz_aes128", {"7zz", "a", "-tzip", "-mem=AES128", "-pa128", "-mx=0", "OUT", "text.txt", "random.bin"},
                 "a128", true, false},
        PeerCase{"7zz_aes192", {"7zz", "a", "-tzip", "-mem=AES192", "-pa192", "-mx=0", "OUT", "text.txt", "random.bin"},
                 "a192", true, false},
        PeerCase{"7zz_aes256", {"7zz", "a", "-tzip", "-mem=AES256", "-pa256", "-mx=0", "OUT", "text.txt", "random.bin"},
                 "a256", true, false},
        PeerCase{"7zz_aes256_deflated", {"7zz", "a", "-tzip", "-mem=AES256", "-pdefl", "OUT", "text.txt", "random.bin"},
                 "defl", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- our entries opened by peers ----

void ExpectExtracted(const TempDir& dir, const std::string& sub) {
    // Includes empty.txt, whose entry holds nothing but encryption overhead, so peers must cope
    // with a zero-length body as well.
    for (const auto& p : Payloads())
        EXPECT_EQ(testsupport::ReadFile(dir / sub / p.name), p.data) << sub << "/" << p.name;
}

TEST_F(CipherInterop, TraditionalOpenedByPeers) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    REQUIRE_PEER("7zz");
    TempDir dir;
    // The space is deliberate ground to cover: each argument is passed as its own list element, so
    // the password must arrive in one piece.
    const std::string pw = "Tr4d pass";
    std::vector<OutEntry> entries;
    for (const auto& p : Payloads()) entries.push_back(TraditionalEntry(p.name, p.data, pw));
    const std::string zip = (dir / "ours.zip").string();
    testsupport::WriteFile(zip, BuildZip(entries));

    auto r = testsupport::Run({"unzip", "-q", "-P", pw, "-d", (dir / "unzip").string(), zip});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectExtracted(dir, "unzip");

    r = testsupport::Run({"python3", "-c",
             "import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "z.extractall(sys.argv[2], pwd=sys.argv[3].encode())\n",
             zip, (dir / "py").string(), pw});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectExtracted(dir, "py");

    // First only tests the archive, then extracts it, so a checksum complaint shows up apart from
    // any trouble with writing files.
    r = testsupport::Run({"7zz", "t", "-p" + pw, zip});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = testsupport::Run({"7zz", "x", "-y", "-p" + pw, "-o" + (dir / "7z").string(), zip});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectExtracted(dir, "7z");

    // The peers really check: the wrong password is refused.
    r = testsupport::Run({"unzip", "-t", "-P", "nope", zip});
    EXPECT_NE(r.exitCode, 0) << r.output;
}

TEST_F(CipherInterop, AesOpenedBy7zz) {
    REQUIRE_PEER("7zz");
    // Each strength gets its own folder and password, so files extracted in one round cannot
    // satisfy the comparison in the next.
    for (int strength = 1; strength <= 3; ++strength) {
        SCOPED_TRACE(strength);
        TempDir dir;
        const std::string pw = "aes pass " + std::to_string(strength);
        std::vector<OutEntry> entries;
        for (const auto& p : Payloads()) entries.push_back(AesEntry(p.name, p.data, pw, strength));
        const std::string good = BuildZip(entries);
        const std::string zip = (dir / "ours.zip").string();
        testsupport::WriteFile(zip, good);

        auto r = testsupport::Run({"7zz", "t", "-p" + pw, zip});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        r = testsupport::Run({"7zz", "x", "-y", "-p" + pw, "-o" + (dir / "x").string(), zip});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        ExpectExtracted(dir, "x");

        r = testsupport::Run({"7zz", "t", "-pwrong", zip});
        EXPECT_NE(r.exitCode, 0) << r.output;

        // One bit of the last entry's code flipped: 7-Zip must reject it,
        // which shows the code we write is the one it checks.
        std::vector<OutEntry> tampered = entries;
        // EndEncrypt writes the code last, so the final byte of the entry belongs to it. The
        // headers stay valid, as the size is unchanged and the CRC field is zero for these
        // entries.
        tampered.back().data.back() ^= 1;
        const std::string bad = (dir / "bad.zip").string();
        testsupport::WriteFile(bad, BuildZip(tampered));
        r = testsupport::Run({"7zz", "t", "-p" + pw, bad});
        EXPECT_NE(r.exitCode, 0) << r.output;
    }
}

}  // namespace
}  // namespace vornix
