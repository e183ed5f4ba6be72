// The coding streams against python's zlib and zipfile as peers.
#include "archiver/engine/streams/code_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/inflate.h"
#include "archiver/codecs/inflate64.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "rtl/le.h"
#include "archiver/engine/crypto/aes_cipher.h"
#include "tests/archiver/engine/crypto/cipher_test_streams.h"
#include "tests/archiver/engine/streams/engine_test_streams.h"
#include "tests/support/test_support.h"

using namespace vornix;
using enginetest::MemStream;
using testsupport::TempDir;

namespace {

// Text-like data with long repeats plus a random tail: compressible but not
// trivially so.
std::string MixedData(size_t n, uint32_t seed) {
    std::string s;
    // The filler comes from one fixed pool of 4096 seeded random bytes. A slice is random when
    // first met but turns up again later, and that gives the compressor its long matches.
    std::string words = testsupport::RandomBytes(4096, seed);
    while (s.size() < n) {
        s += "archive line ";
        s += std::to_string(s.size() % 977);
        // The offset is at most 3999, so a 40-byte slice ends by 4039, inside the 4096-byte pool,
        // and is never cut short.
        s.append(words, s.size() % 4000, 40);
        s += '\n';
    }
    // The loop ends on a whole line and may overshoot, so the result is trimmed to exactly n
    // bytes, often in the middle of a line.
    s.resize(n);
    return s;
}

// Returns raw deflate data: the window argument -15 asks for a 32 KB window with no zlib header or
// checksum, which is what the python scripts and the decompressing streams here expect. The CRC
// comes back through the reference. A failure is recorded with EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::string Compress(const std::string& data, TDeflateType type, TStreamCodeParams params, uint32_t& crc) {
    MemStream src(data), dst;
    EXPECT_TRUE(DeflateStream(src, dst, params, crc, type, nullptr, -15));
    return dst.data();
}

// Takes the input and output paths as arguments. The eof check makes a stream without its final
// block fail: the assertion ends python with a nonzero exit code, which the calling test checks
// before it looks at the output.
const char* kInflatePy =
    "import sys, zlib\n"
    "d = zlib.decompressobj(-15)\n"
    "out = d.decompress(open(sys.argv[1], 'rb').read()) + d.flush()\n"
    "assert d.eof, 'deflate data not finished'\n"
    "open(sys.argv[2], 'wb').write(out)\n";

// The counterpart for reading tests: input path, output path and compression level. The negative
// window size again gives deflate data without a zlib wrapper.
const char* kDeflatePy =
    "import sys, zlib\n"
    "c = zlib.compressobj(int(sys.argv[3]), zlib.DEFLATED, -15)\n"
    "open(sys.argv[2], 'wb').write(c.compress(open(sys.argv[1], 'rb').read()) + c.flush())\n";

// A stream that counts reads and can claim to be larger than it is.
class CountingSource : public MemStream {
public:
    using MemStream::MemStream;
    int64_t Read(void* b, int64_t n) override {
        // Counted before the base class is asked, so a read that yields nothing counts too; a test
        // that expects zero reads proves the source was not touched at all.
        ++reads;
        return MemStream::Read(b, n);
    }
    // A negative claimedSize means no claim, and the true size is reported. Read ignores the
    // claim, so a larger one makes the data run out early.
    int64_t Size() override { return claimedSize >= 0 ? claimedSize : MemStream::Size(); }
    int reads = 0;
    int64_t claimedSize = -1;
};

// A minimal one-entry zip around entry data written by our streams.
std::string OneEntryZip(const std::string& name, uint16_t method, uint16_t flags, uint32_t crc,
                        const std::string& data, uint32_t unpacked) {
    // Zip fields are little-endian, so the low byte goes first and u32 sends its low half before
    // its high half: 0x04034b50 becomes 50 4B 03 04, the "PK" signature of a local header.
    auto u16 = [](std::string& s, uint32_t v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    // The low half, 0x6000, is the time and the high half, 0x5A8C, the date. Written as one
    // little-endian u32 they fill the two adjacent 16-bit fields in the right order.
    const uint32_t dosTime = 0x5A8C6000;  // 2025-04-12 12:00
    std::string z;
    // The local header must repeat the values of the central directory below. The packed size is
    // data.size(), so for an encrypted entry data has to include the encryption header at its
    // front.
    u32(z, 0x04034b50); u16(z, 20); u16(z, flags); u16(z, method);
    u32(z, dosTime); u32(z, crc); u32(z, uint32_t(data.size())); u32(z, unpacked);
    u16(z, uint16_t(name.size())); u16(z, 0);
    z += name;
    z += data;
    // Taken before the directory is appended, because the end record must give the offset at which
    // the directory starts.
    const uint32_t cdPos = uint32_t(z.size());
    std::string cd;
    u32(cd, 0x02014b50); u16(cd, 20); u16(cd, 20); u16(cd, flags); u16(cd, method);
    u32(cd, dosTime); u32(cd, crc); u32(cd, uint32_t(data.size())); u32(cd, unpacked);
    u16(cd, uint16_t(name.size())); u16(cd, 0); u16(cd, 0); u16(cd, 0); u16(cd, 0);
    // External attributes, then the offset of the local header, which is 0 because the single
    // entry opens the archive.
    u32(cd, 0); u32(cd, 0);
    cd += name;
    z += cd;
    // The end record: both disk numbers 0, one entry on this disk and one in total, then the
    // directory's size and offset and an empty comment.
    u32(z, 0x06054b50); u16(z, 0); u16(z, 0); u16(z, 1); u16(z, 1);
    u32(z, uint32_t(cd.size())); u32(z, cdPos); u16(z, 0);
    return z;
}

// The entry name is fixed, so the archive must be built with "entry.bin". The zipfile module
// checks the CRC while reading and raises on a mismatch, so a wrong key or CRC shows up as a
// nonzero exit code.
const char* kUnzipPy =
    "import sys, zipfile\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "open(sys.argv[2], 'wb').write(z.read('entry.bin', pwd=sys.argv[3].encode()))\n";

}  // namespace

TEST(CompressStream, PythonInflatesEveryLevel) {
    REQUIRE_PEER("python3");
    TempDir dir;
    const std::string data = MixedData(700000, 7);
    for (TDeflateType t : {TDeflateType::dtDeflateS, TDeflateType::dtDeflateF, TDeflateType::dtDeflateN,
                           TDeflateType::dtDeflateX}) {
        SCOPED_TRACE(int(t));
        uint32_t crc = 0;
        const std::string packed = Compress(data, t, TStreamCodeParams{}, crc);
        EXPECT_EQ(crc, Crc32Of(data.data(), data.size()));
        testsupport::WriteFile(dir / "in.deflate", packed);
        auto r = testsupport::Run({"python3", "-c", kInflatePy, (dir / "in.deflate").string(), (dir / "out.bin").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(testsupport::ReadFile(dir / "out.bin") == data);
        if (t == TDeflateType::dtDeflateS) {
            EXPECT_GT(packed.size(), data.size());  // level 0 stores
        }
        if (t == TDeflateType::dtDeflateX) {
            // The 40 random bytes of each line come from a 4096-byte pool, so most of them have
            // already appeared within deflate's 32 KB window and shrink to back-references.
            EXPECT_LT(packed.size(), data.size() / 2);
        }
    }
}

TEST(CompressStream, CountsInputAndBytesLeft) {
    const std::string data = MixedData(300000, 3);
    MemStream dst;
    int64_t bytesLeft = 1000000;
    int progress = 0;
    {
        TCompressStream cs(&dst, TDeflateType::dtDeflateN, -15);
        // The counter is lowered by the input consumed, not by the output written: 1000000 less
        // 300000 leaves the 700000 checked after the stream is gone.
        cs.Coder.BytesLeftRef = &bytesLeft;
        cs.BlockProgressEvent = [&](TStream32* s) {
            EXPECT_EQ(s, &cs);
            ++progress;
        };
        cs.WriteBuffer(data.data(), 100000);
        cs.WriteBuffer(data.data() + 100000, 200000);
        // The position of a compressing stream counts uncompressed bytes taken in. The refused
        // calls that follow must not disturb the totals checked after Finish.
        EXPECT_EQ(cs.Position(), 300000);
        EXPECT_EQ(cs.Read(nullptr, 1), -1);
        EXPECT_EQ(cs.Seek(5, TSeekOrigin::soBeginning), -1);
        // An offset of 2^40 does not fit in 32 bits and raises, whereas the small unsupported seek
        // above just returns -1.
        EXPECT_THROW(cs.Seek(int64_t(1) << 40, TSeekOrigin::soCurrent), ERangeError);
        // Finish has to come before the totals are compared, since the end of the deflate data is
        // only written out here.
        cs.Finish();
        EXPECT_EQ(cs.Coder.TotalIn, 300000u);
        EXPECT_EQ(cs.Coder.TotalOut, dst.data().size());
        // Coder.Crc holds the running register without the final inversion, so it is XORed with
        // all ones to compare it with a finished CRC-32.
        EXPECT_EQ(cs.Coder.Crc ^ 0xFFFFFFFFu, Crc32Of(data.data(), data.size()));
    }
    EXPECT_EQ(bytesLeft, 700000);
    EXPECT_GE(progress, 2);
}

// Destroying the stream does not imply Finish. The three bytes are still held inside the
// compressor when the scope ends, and the target stays empty, so a caller who wants the data must
// call Finish.
TEST(CompressStream, UnfinishedStreamWritesNothingMore) {
    MemStream dst;
    {
        TCompressStream cs(&dst, TDeflateType::dtDeflateN, -15);
        cs.WriteBuffer("abc", 3);
    }
    EXPECT_TRUE(dst.data().empty());
}

TEST(CompressStream, EachOutputBlockEncryptedInOrderPythonDecrypts) {
    REQUIRE_PEER("python3");
    TempDir dir;
    // Incompressible, so the deflate output spans three 131070-byte blocks.
    const std::string data = testsupport::RandomBytes(300000, 11);
    const uint32_t crc = Crc32Of(data.data(), data.size());
    const std::string password = "s3cret";

    uint8_t header[ZipCryptHeaderSize];
    TZipCryptKeys keys;
    // The header is encrypted with the same keys as the data and advances them. The data must
    // therefore continue with this very key state, and the header must stand in front of it in the
    // target.
    MakeZipCryptHeader(keys.Data, password, crc, std::span<uint8_t, ZipCryptHeaderSize>(header));
    MemStream src(data), dst;
    dst.Write(header, ZipCryptHeaderSize);
    TStreamCodeParams params;
    params.EncryptionMethod = uint8_t(TEncryptionMethod::emZip_V2);
    params.DataKeys = &keys.Data;
    uint32_t untouched = 0x1234;
    // Read after the header was written, so that only the writes made by DeflateStream are
    // counted.
    const int callsBefore = dst.writeCalls;
    ASSERT_TRUE(DeflateStream(src, dst, params, untouched, TDeflateType::dtDeflateN, nullptr, -15));
    EXPECT_EQ(untouched, 0x1234u);  // encrypted entries bring their CRC along
    const size_t packed = dst.data().size() - ZipCryptHeaderSize;
    // One write per output block, the last one possibly partial, so the division rounds up: a
    // little over 300000 packed bytes give 3.
    EXPECT_EQ(size_t(dst.writeCalls - callsBefore), (packed + 131069) / 131070);
    EXPECT_GT(packed, 2u * 131070);

    // Method 8 is deflate and flag bit 0 marks the entry as encrypted; without it python would not
    // use the password.
    testsupport::WriteFile(dir / "a.zip", OneEntryZip("entry.bin", 8, 1, crc, dst.data(), uint32_t(data.size())));
    auto r = testsupport::Run({"python3", "-c", kUnzipPy, (dir / "a.zip").string(), (dir / "out.bin").string(), password});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(testsupport::ReadFile(dir / "out.bin") == data);
}

TEST(StoreStream, EncryptedStoredEntryPythonDecrypts) {
    REQUIRE_PEER("python3");
    TempDir dir;
    const std::string data = MixedData(250000, 5);
    const uint32_t crc = Crc32Of(data.data(), data.size());
    uint8_t header[ZipCryptHeaderSize];
    TZipCryptKeys keys;
    MakeZipCryptHeader(keys.Data, "pw", crc, std::span<uint8_t, ZipCryptHeaderSize>(header));
    MemStream src(data), dst;
    dst.Write(header, ZipCryptHeaderSize);
    TStreamCodeParams params;
    params.EncryptionMethod = uint8_t(TEncryptionMethod::emZip_V2);
    params.DataKeys = &keys.Data;
    // Starts at the source size, so it must reach exactly 0 once every byte has been stored.
    int64_t left = int64_t(data.size());
    params.BytesLeftRef = &left;
    TStoreStream store(&dst, params, 32);
    EXPECT_EQ(store.StoreFrom(src), int64_t(data.size()));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(src.data(), data);  // the source's bytes are not encrypted in place

    // Method 0 is stored. The packed size is larger than the unpacked one by the encryption header
    // that dst already holds.
    testsupport::WriteFile(dir / "s.zip", OneEntryZip("entry.bin", 0, 1, crc, dst.data(), uint32_t(data.size())));
    auto r = testsupport::Run({"python3", "-c", kUnzipPy, (dir / "s.zip").string(), (dir / "out.bin").string(), "pw"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(testsupport::ReadFile(dir / "out.bin") == data);
}

TEST(StoreStream, CrcWidthsAndShortSource) {
    const std::string data = MixedData(250000, 9);
    {
        MemStream src(data), dst;
        TStoreStream store(&dst, TStreamCodeParams{}, 32);
        // A count of 0 copies the whole source.
        EXPECT_EQ(store.CopyFrom(src, 0), int64_t(data.size()));
        EXPECT_EQ(store.Coder.Crc ^ 0xFFFFFFFFu, Crc32Of(data.data(), data.size()));
        EXPECT_EQ(dst.data(), data);
        // The stream does not report a position for stored data: it answers 0 even after 250000
        // bytes.
        EXPECT_EQ(store.Seek(0, TSeekOrigin::soCurrent), 0);
    }
    {
        MemStream src(data), dst;
        TStoreStream store(&dst, TStreamCodeParams{}, 16);
        store.CopyFrom(src, 0);
        uint32_t c16 = 0;
        UpdateCrc16(data.data(), data.size(), c16);
        // The 16-bit CRC starts at 0 and has no final inversion, so the register is compared as it
        // is, unlike the 32-bit one above.
        EXPECT_EQ(store.Coder.Crc, c16);
    }
    {
        // The source claims more than it holds: only real bytes are stored,
        // and the shortfall is an error.
        CountingSource src(data.substr(0, 150000));
        src.claimedSize = 250000;
        MemStream dst;
        TStoreStream store(&dst, TStreamCodeParams{}, 32);
        EXPECT_THROW(store.CopyFrom(src, 0), rtl::EReadError);
        EXPECT_EQ(dst.data(), data.substr(0, 150000));
    }
}

TEST(DecompressStream, ReadsPythonRawDeflate) {
    REQUIRE_PEER("python3");
    TempDir dir;
    const std::string data = MixedData(900000, 21);
    testsupport::WriteFile(dir / "in.bin", data);
    auto r = testsupport::Run({"python3", "-c", kDeflatePy, (dir / "in.bin").string(), (dir / "p.deflate").string(), "6"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The trailer follows the deflate data directly, so a block read from the source is bound to
    // take in bytes that do not belong to the stream.
    MemStream src(testsupport::ReadFile(dir / "p.deflate") + "TRAILER");
    std::string out;
    {
        TDecompressStream ds(&src, -15, 0);
        std::vector<char> buf(65536);
        while (!ds.Coder.StreamEnded) {
            const int64_t before = int64_t(ds.Coder.TotalOut);
            // Read reports the full count even when the data ends within the buffer, so the real
            // yield is taken from the growth of TotalOut. Here 13 reads fill 65536 bytes each, and
            // the 14th also reports 65536 though only 48032 bytes are left.
            ASSERT_EQ(ds.Read(buf.data(), int64_t(buf.size())), int64_t(buf.size()));
            out.append(buf.data(), size_t(int64_t(ds.Coder.TotalOut) - before));
        }
        EXPECT_EQ(ds.Write("x", 1), -1);
    }
    EXPECT_TRUE(out == data);
    // Freeing the stream hands back the bytes read ahead of the deflate end.
    char tail[8] = {};
    EXPECT_EQ(src.Read(tail, 7), 7);
    EXPECT_STREQ(tail, "TRAILER");
}

TEST(DecompressStream, LargeReadIsClampedAndSeeksWork) {
    const std::string data = MixedData(400000, 4);
    uint32_t crc = 0;
    MemStream src(Compress(data, TDeflateType::dtDeflateN, {}, crc));
    TDecompressStream ds(&src, -15, 0);
    // More than the 131070-byte block buffer in one call.
    std::vector<char> big(300000);
    // One call has to decode across several blocks and still fill the caller's buffer without a
    // gap.
    ASSERT_EQ(ds.Read(big.data(), int64_t(big.size())), int64_t(big.size()));
    EXPECT_EQ(0, std::memcmp(big.data(), data.data(), big.size()));
    // Forward seek decodes and discards.
    EXPECT_EQ(ds.Seek(50000, TSeekOrigin::soCurrent), 350000);
    char b[16];
    ASSERT_EQ(ds.Read(b, 16), 16);
    EXPECT_EQ(0, std::memcmp(b, data.data() + 350000, 16));
    // A backward seek other than to 0 changes nothing.
    EXPECT_EQ(ds.Seek(10, TSeekOrigin::soBeginning), 350016);
    // Back to the start decodes Source from position 0 again.
    EXPECT_EQ(ds.Seek(0, TSeekOrigin::soBeginning), 0);
    ASSERT_EQ(ds.Read(b, 16), 16);
    EXPECT_EQ(0, std::memcmp(b, data.data(), 16));
    // Beyond the end: Count comes back and the end is flagged.
    std::vector<char> rest(500000);
    // Only 399984 bytes remain after the 16 just read, yet 500000 is returned. TotalOut started
    // again from 0 with the rewind, so it ends at the size of the data, and StreamEnded tells the
    // caller that the end was met.
    EXPECT_EQ(ds.Read(rest.data(), int64_t(rest.size())), int64_t(rest.size()));
    EXPECT_TRUE(ds.Coder.StreamEnded);
    EXPECT_EQ(ds.Coder.TotalOut, data.size());
}

TEST(DecompressStream, TruncatedAndCorruptSources) {
    const std::string data = MixedData(200000, 8);
    uint32_t crc = 0;
    const std::string packed = Compress(data, TDeflateType::dtDeflateN, {}, crc);
    {
        MemStream src(packed.substr(0, packed.size() / 2));
        TDecompressStream ds(&src, -15, 0);
        std::vector<char> buf(data.size());
        // Half of the packed data stops before the final block. The inflater's error code is
        // returned in place of a count, so a caller must check the result before using the buffer.
        EXPECT_EQ(ds.Read(buf.data(), int64_t(buf.size())), kInflateBufError);
    }
    {
        // The low three bits of the first byte are all set: a final block of type 3, which deflate
        // reserves, so decoding fails at once.
        MemStream src(std::string("\xff\xff\xff\xff\xff\xff", 6));
        TDecompressStream ds(&src, -15, 0);
        char buf[100];
        EXPECT_EQ(ds.Read(buf, 100), kInflateDataError);
    }
}

// Each inflater states its variant: a Deflate64 entry decoded (and a
// Deflate64 stream still open) leaves nothing behind for the next plain
// deflate stream, in which length code 285 means 258 with no extra bits.
TEST(DecompressStream, PlainDeflateAfterADeflate64Entry) {
    // 'q', then length code 285 at distance 1, in one fixed block: with its
    // 16 extra bits all set, 65539 bytes of Deflate64.
    const uint8_t wideEntry[] = {0x2b, 0x1c, 0xfd, 0xff, 0x07, 0x00};
    EntryRecord rec;
    rec.PackedSize = int64_t(sizeof wideEntry);
    // One literal plus the longest Deflate64 match: 1 + 3 + 65535.
    rec.UnpackedSize = 65539;
    rec.UseDeflate64 = true;
    std::string wideOut;
    size_t pos = 0;
    EntryDecodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        // Hands out no more than is left and then returns 0, so the decoder cannot read past the
        // array.
        const uint32_t n = std::min<uint32_t>(count, uint32_t(sizeof wideEntry - pos));
        std::memcpy(buf, wideEntry + pos, n);
        pos += n;
        return n;
    };
    cb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        wideOut.append(reinterpret_cast<const char*>(buf), count);
        return count;
    };
    int status = 0;
    EXPECT_TRUE(Inflate64Entry(cb, rec, &status)) << status;
    EXPECT_TRUE(wideOut == std::string(65539, 'q')) << wideOut.size();

    TZStreamRec open;
    // The variant is chosen before InflateInit2 and belongs to this record alone. The record stays
    // open while the plain stream below runs, so state shared between inflaters would show.
    open.UseDeflate64 = true;
    ASSERT_EQ(InflateInit2(open, -15, kZStreamRecSize), kInflateOk);
    // The same symbols without the extra bits: 259 bytes of plain deflate.
    MemStream src(std::string("\x2b\x1c\x05\x00", 4));
    std::string out;
    {
        TDecompressStream ds(&src, -15, 0);
        char buf[400];
        const int64_t n = ds.Read(buf, int64_t(sizeof buf));
        // The read reports the full 400 bytes, so the length is taken from TotalOut: 1 literal and
        // 258 copies make 259.
        out.assign(buf, size_t(ds.Coder.TotalOut));
        EXPECT_EQ(n, int64_t(sizeof buf));
        EXPECT_TRUE(ds.Coder.StreamEnded);
    }
    EXPECT_EQ(out, std::string(259, 'q'));
    InflateEnd(open);
}

TEST(DecompressStream, DecryptsEachInputBlock) {
    const std::string data = testsupport::RandomBytes(200000, 2);
    const uint32_t crc = Crc32Of(data.data(), data.size());
    uint8_t header[ZipCryptHeaderSize];
    TZipCryptKeys writer;
    MakeZipCryptHeader(writer.Data, "pw", crc, std::span<uint8_t, ZipCryptHeaderSize>(header));
    MemStream src(data), enc;
    TStreamCodeParams params;
    params.EncryptionMethod = 7;
    params.DataKeys = &writer.Data;
    uint32_t unused = 0;
    // Only the encrypted data goes into enc. The header is kept apart in its array, so the reader
    // can start at position 0.
    ASSERT_TRUE(DeflateStream(src, enc, params, unused, TDeflateType::dtDeflateF, nullptr, -15));

    // Key the data set again from the same header, as a reader does.
    uint8_t check[2 * ZipCryptHeaderSize];
    // The stored header goes into the upper half of a buffer twice its size, the layout that
    // CheckZipCryptHeader is given here.
    std::memcpy(check + ZipCryptHeaderSize, header, ZipCryptHeaderSize);
    // A fresh key set is needed because the writer's keys have moved on with every byte encrypted;
    // checking the header brings these to the state the writer had when the data began.
    TZipCryptKeys reader;
    ASSERT_TRUE(CheckZipCryptHeader(reader.Data, std::span<uint8_t, 2 * ZipCryptHeaderSize>(check), 0, crc, "pw", 0));
    // Compressing left enc at its end, and decoding must start with its first byte.
    enc.Seek(0, TSeekOrigin::soBeginning);
    TDecompressStream ds(&enc, -15, 7);
    ds.DataKeys = &reader.Data;
    std::string out(data.size(), '\0');
    ASSERT_EQ(ds.Inflate(out.data(), 8192, int64_t(out.size())), int64_t(out.size()));
    EXPECT_TRUE(out == data);
}

TEST(DeflateStreamRoutine, CancelledReadsAndWritesNothing) {
    CountingSource src(MixedData(100000, 1));
    MemStream dst;
    bool cancel = true;
    TStreamCodeParams params;
    params.CancelRef = &cancel;
    uint32_t crc = 0;
    EXPECT_FALSE(DeflateStream(src, dst, params, crc, TDeflateType::dtDeflateN, nullptr, -15));
    EXPECT_EQ(src.reads, 0);
    // Not even the empty block that an empty source produces is written when the work is cancelled
    // beforehand.
    EXPECT_EQ(dst.writeCalls, 0);
    EXPECT_TRUE(dst.data().empty());
}

TEST(DeflateStreamRoutine, EmptySourceGivesEmptyBlockAndResetsCrc) {
    MemStream src, dst;
    // A leftover value other than 0 shows that the routine starts the CRC afresh instead of
    // carrying on from what it is given.
    uint32_t crc = 99;
    EXPECT_TRUE(DeflateStream(src, dst, {}, crc, TDeflateType::dtDeflateN, nullptr, -15));
    // The shortest complete deflate stream: a final block with fixed codes that holds only the
    // end-of-block code.
    EXPECT_EQ(dst.data(), std::string("\x03\x00", 2));
    EXPECT_EQ(crc, 0u);
}

TEST(DeflateStreamRoutine, TargetLeftBehindTheCompressedData) {
    // Exactly one full output block: the target must still end up behind it.
    const std::string data = testsupport::RandomBytes(131070 - 5 * 8 - 5, 77);
    // The 131025 data bytes leave 45 bytes of a 131070-byte output block, which is nine
    // stored-block headers of 5 bytes each. The type that only stores is used below because its
    // output size can be worked out like this.
    MemStream src(data), dst("HEAD");
    // Without this seek the output would overwrite "HEAD" instead of following it.
    dst.Seek(0, TSeekOrigin::soEnd);
    uint32_t crc = 0;
    ASSERT_TRUE(DeflateStream(src, dst, {}, crc, TDeflateType::dtDeflateS, nullptr, -15));
    EXPECT_EQ(dst.Position(), int64_t(dst.data().size()));
    EXPECT_EQ(dst.data().substr(0, 4), "HEAD");
}

TEST(CalcStreamCrcRoutine, RegisterOverSourceAndRewinds) {
    const std::string data = MixedData(300000, 6);
    MemStream src(data);
    src.Seek(1000, TSeekOrigin::soBeginning);
    // With a count of 0 the starting position of 1000 does not matter: the CRC covers the source
    // from its first byte, and the source is left at position 0.
    const uint32_t reg = CalcStreamCrc(src, {}, nullptr, nullptr, 0);
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, Crc32Of(data.data(), data.size()));
    EXPECT_EQ(src.Position(), 0);
    // A count of bytes from the current position.
    src.Seek(0, TSeekOrigin::soBeginning);
    const uint32_t part = CalcStreamCrc(src, {}, nullptr, nullptr, 1000);
    EXPECT_EQ(part ^ 0xFFFFFFFFu, Crc32Of(data.data(), 1000));
    bool cancel = true;
    src.Seek(0, TSeekOrigin::soBeginning);
    // A cancelled run returns the register's starting value, which after the final inversion is 0,
    // the CRC of no bytes.
    EXPECT_EQ(CalcStreamCrc(src, {}, &cancel, nullptr, 0), 0xFFFFFFFFu);
}

// AE-1 entries carry the same AES stream as AE-2 ones (only their CRC rule
// differs), so the decompressing stream must decrypt every AES ordinal.
TEST(DecompressStream, DecryptsAesEntriesOfBothVendorVersions) {
    const std::string data = testsupport::RandomBytes(150000, 5);
    for (rtl::Byte readOrdinal : {rtl::Byte(1), rtl::Byte(4)}) {
        enginetest::MemTarget area;
        std::unique_ptr<TkqvAES> AesCoder = std::make_unique<TkqvAES>(nullptr, &area);
        // Writes what the reader needs for keying into area, apart from the compressed data in
        // enc. It must come before DeflateStream, which encrypts with this coder.
        ASSERT_EQ(AesCoder->BeginEncrypt("pw", 1), AesOk);
        MemStream src(data), enc;
        TStreamCodeParams params;
        params.EncryptionMethod = 1;
        params.AesCoder = AesCoder.get();
        uint32_t unused = 0;
        ASSERT_TRUE(DeflateStream(src, enc, params, unused, TDeflateType::dtDeflateN, nullptr, -15));

        enginetest::MemSource salted(area.data);
        // Replacing the coder destroys the encrypting one, which is possible only now that
        // DeflateStream, which used it through a plain pointer, has returned.
        AesCoder = std::make_unique<TkqvAES>(&salted, nullptr);
        int64_t overhead = 0;
        ASSERT_TRUE(AesCoder->BeginDecrypt("pw", overhead, 1));
        enc.Seek(0, TSeekOrigin::soBeginning);
        // The data was written with ordinal 1 in both rounds; only the ordinal given to the reader
        // changes, so the second round shows that 4 selects the same decryption.
        TDecompressStream ds(&enc, -15, readOrdinal);
        ds.AesCoder = AesCoder.get();
        std::string out(data.size(), '\0');
        ASSERT_EQ(ds.Inflate(out.data(), 8192, int64_t(out.size())), int64_t(out.size())) << int(readOrdinal);
        EXPECT_TRUE(out == data) << int(readOrdinal);
        // The coder was declared before salted and would outlive it at the end of the round.
        // Freeing it here ends its use while the source it was given still exists.
        AesCoder.reset();
    }
}
