// The push inflater against the system zlib, plus hand-built Deflate64 streams
// and 7-Zip's Deflate64 output.
#include "archiver/codecs/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/archiver/codecs/bit_writer.h"
#include "tests/archiver/codecs/zip_fixture.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testbits::BitWriter;

namespace {

// ---- test data -------------------------------------------------------------

std::string TextData(size_t n, uint32_t seed) {
    // The modulus 20 used to pick a word is the length of this table, so a word added or removed
    // here means changing it too.
    static const char* words[] = {"the",    "archive", "of",     "entries", "window", "deflate", "block",
                                  "stream", "and",     "header", "length",  "to",     "a",       "code",
                                  "table",  "bit",     "input",  "output",  "check",  "in"};
    // The standard fixes the sequence mt19937 yields for a seed, so the same n and seed give the
    // same text on each run and a failure can be repeated.
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) {
        s += words[gen() % 20];
        s += (gen() % 11 == 0) ? ".\n" : " ";
    }
    // The loop stops at the first word that reaches n and may overshoot it; the cut makes the size
    // exactly n, possibly in the middle of a word.
    s.resize(n);
    return s;
}

// Builds runs of 1 to 300 equal bytes. About three in four are 'a', 'b' or 'c' and the rest take
// an arbitrary byte value. A run above 259 bytes outgrows one literal plus plain deflate's longest
// match of 258, so it needs several matches.
std::string RunsData(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) s.append(1 + gen() % 300, char(gen() % 4 == 0 ? gen() : 'a' + gen() % 3));
    s.resize(n);
    return s;
}

// Repeats far apart, so matches reach deep into the window.
std::string FarRepeats(size_t n, uint32_t seed) {
    // One block is 35000 bytes, so a byte's counterpart in the previous copy lies 35000 back. That
    // is past the 32768 bytes plain deflate can reach but within the 65536 of Deflate64. The
    // random part hardly compresses within itself, while the text part gives short-range matches.
    std::string block = testsupport::RandomBytes(30000, seed) + TextData(5000, seed);
    std::string s;
    while (s.size() < n) {
        s += block;
        block[s.size() % block.size()] ^= 0x55;
    }
    s.resize(n);
    return s;
}

struct DataSet {
    // Shown in failure traces and also used as a key: NarrowWindowsMatchZlibCallForCall looks sets
    // up by this name and dereferences the result, so renaming "text", "far" or "runs" must be
    // done there as well.
    const char* name;
    std::string bytes;
};

const std::vector<DataSet>& DataSets() {
    // Built on the first call and shared afterwards. Callers may take begin() and end() from
    // separate calls, because both refer to this same vector.
    static const std::vector<DataSet> sets = {
        {"empty", ""},
        {"text", TextData(70000, 1)},
        {"random", testsupport::RandomBytes(50000, 2)},
        {"runs", RunsData(80000, 3)},
        {"far", FarRepeats(120000, 4)},
    };
    return sets;
}

// ---- zlib as the oracle ----------------------------------------------------

std::string ZDeflate(const std::string& data, int level, int strategy, int windowBits,
                     const std::string* dict = nullptr) {
    // The sign of windowBits picks the format, as zlib defines it: -15 writes a bare deflate
    // stream, 15 adds the two-byte zlib header and the Adler-32 trailer.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
    // zlib accepts a preset dictionary for a wrapped stream only between deflateInit2 and the
    // first deflate call, so this has to stay ahead of the compression below.
    if (dict) {
        EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict->data()), uInt(dict->size())), Z_OK);
    }
    // deflateBound gives the worst-case size for these settings, so a single call with Z_FINISH
    // must reach Z_STREAM_END; there is no loop to supply more room. It is asked after the
    // dictionary is set, since that lengthens the header.
    std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The common result that zlib's and our status codes are both reduced to, so that they can be
// compared. kIncomplete means that decoding stopped with neither an end nor an error: the input
// ran out, or the output passed kOutLimit.
enum Verdict { kEnd, kError, kDict, kIncomplete };

struct Outcome {
    // The decode loops leave this default in place when they break for lack of input or at the
    // output limit.
    Verdict verdict = kIncomplete;
    std::string out;
    // Bytes the decoder consumed, wrapper included. Bytes offered but left unread after the end of
    // the stream do not count.
    uint64_t totalIn = 0;
};

// Stops a corrupted stream that keeps on producing output. The test comes after a call's output
// has been appended, so the result can exceed 8 MiB by up to one buffer.
constexpr size_t kOutLimit = 8u << 20;

// The output buffers come from one block kept for the whole run: a call's
// output is read only up to what the inflater wrote, and mapping, clearing
// and poisoning a fresh megabyte for each of thousands of short corrupted
// streams cost most of the tables' time under the sanitizers.
class OutBuffer {
public:
    explicit OutBuffer(size_t n) : size_(n) {
        // Shared by all instances, and growing it can move it, which would leave an older instance
        // with a dangling pointer. Use one OutBuffer at a time, on one thread; the decode helpers
        // here each finish with theirs before the next one starts.
        static std::vector<uint8_t> block;
        if (block.size() < n) block.resize(n);
        bytes_ = block.data();
    }
    uint8_t* data() { return bytes_; }
    // The size asked for, not that of the shared block. After a 1 MiB run the block stays that
    // large, yet a chunk of 1 must still give the decoder one byte of room.
    size_t size() const { return size_; }

private:
    uint8_t* bytes_;
    size_t size_;
};

// Reference decode with the entire input offered at once and 64 KiB of output room per call. Use
// it where the verdict does not depend on where calls end; ZInflateChunked is for the other cases.
Outcome ZInflate(const std::string& in, int windowBits) {
    Outcome o;
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    OutBuffer buf(65536);
    for (;;) {
        z.next_out = buf.data();
        z.avail_out = uInt(buf.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        o.out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        if (r == Z_STREAM_END) { o.verdict = kEnd; break; }
        if (r == Z_DATA_ERROR) { o.verdict = kError; break; }
        if (r == Z_NEED_DICT) { o.verdict = kDict; break; }
        // Each call gets an empty output buffer, so a buffer error here means the input is used
        // up. A truncated stream thus leaves the loop as kIncomplete, as does an empty one on its
        // first call.
        if (r == Z_BUF_ERROR || o.out.size() > kOutLimit) break;
        EXPECT_EQ(r, Z_OK);
    }
    o.totalIn = z.total_in;
    inflateEnd(&z);
    return o;
}

// zlib fed exactly as OurInflate feeds ours: with a window narrower than the
// stream's distances the verdict depends on where the calls end, so both
// must see the same calls.
Outcome ZInflateChunked(const std::string& in, int windowBits, size_t inChunk, size_t outChunk) {
    Outcome o;
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    const auto* base = reinterpret_cast<const Bytef*>(in.data());
    size_t fed = 0;
    OutBuffer buf(outChunk);
    for (;;) {
        // New input is handed over only when the last chunk is used up. A call may also stop
        // because the output is full, and the bytes still pending must then be offered again
        // first.
        if (z.avail_in == 0 && fed < in.size()) {
            z.next_in = const_cast<Bytef*>(base + fed);
            // The last chunk is whatever remains: 10 bytes in chunks of 3 are fed as 3, 3, 3 and
            // 1.
            z.avail_in = uInt(std::min(inChunk, in.size() - fed));
            fed += z.avail_in;
        }
        z.next_out = buf.data();
        z.avail_out = uInt(buf.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        o.out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        if (r == Z_STREAM_END) { o.verdict = kEnd; break; }
        if (r == Z_DATA_ERROR) { o.verdict = kError; break; }
        if (r == Z_NEED_DICT) { o.verdict = kDict; break; }
        if (o.out.size() > kOutLimit) break;
        // A buffer error ends the loop only once the whole input has been handed over and
        // consumed. Before that it means no more than that this call made no progress, and the
        // next round can feed more.
        if (r == Z_BUF_ERROR && z.avail_in == 0 && fed == in.size()) break;
    }
    o.totalIn = z.total_in;
    inflateEnd(&z);
    return o;
}

enum class Variant { Deflate, Deflate64 };

// Our inflater, fed `inChunk` bytes at a time into an output buffer of
// `outChunk` bytes.
Outcome OurInflate(const std::string& in, int windowBits, size_t inChunk, size_t outChunk,
                   Variant variant = Variant::Deflate, int* lastStatus = nullptr) {
    Outcome o;
    TZStreamRec s;
    // Must be set before InflateInit2, which reads the flag once; a later change does not affect
    // the open stream.
    s.UseDeflate64 = variant == Variant::Deflate64;
    EXPECT_EQ(InflateInit2(s, windowBits, kZStreamRecSize), kInflateOk);
    const auto* base = reinterpret_cast<const uint8_t*>(in.data());
    size_t fed = 0;
    OutBuffer buf(outChunk);
    s.NextIn = base;
    // Starting with no input makes the first pass of the loop feed the first chunk by the same
    // path as the later ones. For an empty input it stays 0 and the inflater is called with
    // nothing to read.
    s.AvailIn = 0;
    int r = 0;
    for (;;) {
        if (s.AvailIn == 0 && fed < in.size()) {
            s.NextIn = base + fed;
            s.AvailIn = uint32_t(std::min(inChunk, in.size() - fed));
            fed += s.AvailIn;
        }
        s.NextOut = buf.data();
        s.AvailOut = uint32_t(buf.size());
        r = Inflate(s, kInflateNoFlush);
        o.out.append(reinterpret_cast<char*>(buf.data()), buf.size() - s.AvailOut);
        if (r == kInflateStreamEnd) { o.verdict = kEnd; break; }
        if (r == kInflateDataError) { o.verdict = kError; break; }
        if (r == kInflateNeedDict) { o.verdict = kDict; break; }
        if (o.out.size() > kOutLimit) break;
        if (r == kInflateBufError && s.AvailIn == 0 && fed == in.size()) break;
        // Whatever is left must be plain progress or a call without progress. Another status, such
        // as a stream error, is reported as a test failure with its number.
        EXPECT_TRUE(r == kInflateOk || r == kInflateBufError) << r;
    }
    // Checked on each run, including those that end in an error or on cut input: the inflater's
    // own count must match the bytes taken from the buffers.
    EXPECT_EQ(s.TotalOut, o.out.size());
    o.totalIn = s.TotalIn;
    // Hands back the raw code of the last call, which the verdict does not keep for an incomplete
    // stream.
    if (lastStatus) *lastStatus = r;
    EXPECT_EQ(InflateEnd(s), kInflateOk);
    return o;
}

// Two lower-case digits and a space per byte, for failure messages: the bytes 0x4b and 0xff become
// "4b ff ". Reading them as unsigned char keeps both digit indexes within 0 to 15, also for bytes
// above 127.
std::string Hex(const std::string& s) {
    std::string h;
    for (unsigned char c : s) {
        static const char* d = "0123456789abcdef";
        h += d[c >> 4];
        h += d[c & 15];
        h += ' ';
    }
    return h;
}

struct Chunking {
    // Most bytes offered to the decoder at one time, and the room it gets for output in a single
    // call.
    size_t in, out;
};
// 1 GiB of input exceeds any stream built here, so it arrives in one piece. 1 MiB of output holds
// the largest intact result, the 950000 bytes of the 7-Zip test.
constexpr Chunking kWhole{size_t(1) << 30, size_t(1) << 20};

// ---- differential tests ----------------------------------------------------

struct Mode {
    int level;
    int strategy;
};

// Fourteen modes: levels 0 to 9 with the default strategy, then four special strategies at level
// 6. Level 0 yields stored blocks and Z_FIXED avoids dynamic tables, so the different block types
// get covered.
const std::vector<Mode>& Modes() {
    static const std::vector<Mode> modes = [] {
        std::vector<Mode> m;
        for (int level = 0; level <= 9; ++level) m.push_back({level, Z_DEFAULT_STRATEGY});
        for (int st : {Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED}) m.push_back({6, st});
        return m;
    }();
    return modes;
}

TEST(Inflate, MatchesZlibForEveryLevelStrategyAndChunking) {
    // Small input chunks make headers and codes straddle calls; small output chunks interrupt
    // matches halfway, so the decoder has to resume from its saved state.
    const std::vector<Chunking> chunkings = {kWhole, {1, 1}, {3, 7}, {1000, 1}, {1, 70000}, {4096, 4096}, {17, 300}};
    for (const DataSet& d : DataSets()) {
        for (const Mode& m : Modes()) {
            for (int wbits : {-15, 15}) {
                const std::string packed = ZDeflate(d.bytes, m.level, m.strategy, wbits);
                const Outcome ref = ZInflate(packed, wbits);
                ASSERT_EQ(ref.verdict, kEnd);
                // The 1/1 pair runs for levels 0, 3, 6 and 9 and for the four strategies at level
                // 6, which is 8 of the 14 modes; the other pairs run for all of them.
                for (const Chunking& c : chunkings) {
                    // Byte-by-byte runs are slow under the sanitizers; a few
                    // modes are enough for them.
                    if (c.in == 1 && c.out == 1 && m.level % 3 != 0) continue;
                    SCOPED_TRACE(testing::Message() << d.name << " level " << m.level << " strategy " << m.strategy
                                                    << " wbits " << wbits << " chunks " << c.in << "/" << c.out);
                    const Outcome got = OurInflate(packed, wbits, c.in, c.out);
                    ASSERT_EQ(got.verdict, kEnd);
                    ASSERT_TRUE(got.out == d.bytes);
                    // For wbits 15 this count takes in the header and the trailer, so an inflater
                    // that reported the end before reading the Adler-32 would differ here.
                    ASSERT_EQ(got.totalIn, ref.totalIn);
                }
            }
        }
    }
}

TEST(Inflate, TruncatedAndCorruptedStreamsGetZlibsVerdict) {
    std::mt19937 gen(77);
    int errors = 0;
    for (const DataSet& d : DataSets()) {
        for (const Mode& m : {Mode{1, Z_DEFAULT_STRATEGY}, Mode{6, Z_DEFAULT_STRATEGY}, Mode{9, Z_FIXED},
                              Mode{6, Z_HUFFMAN_ONLY}, Mode{0, Z_DEFAULT_STRATEGY}}) {
            for (int wbits : {-15, 15}) {
                const std::string packed = ZDeflate(d.bytes.substr(0, 20000), m.level, m.strategy, wbits);
                std::vector<std::string> variants;
                // Seven cuts, from nothing at all to one byte short. Taking off 4 bytes removes
                // exactly the Adler-32 of a wrapped stream. The size test prevents unsigned
                // wrap-around: an empty raw stream can be as short as 2 bytes, and then the cut is
                // 0.
                for (size_t cut : {size_t(0), size_t(1), size_t(2), packed.size() / 3, packed.size() / 2,
                                   packed.size() - 1, packed.size() > 4 ? packed.size() - 4 : 0})
                    variants.push_back(packed.substr(0, cut));
                for (int k = 0; k < 40; ++k) {
                    std::string bad = packed;
                    const int flips = 1 + int(gen() % 3);
                    // The mask is 1 to 255, never 0, so each hit changes its byte, though two hits
                    // on the same byte may cancel out. A damaged stream can still be valid
                    // deflate, which is why the expected verdict comes from zlib and is not
                    // assumed to be an error.
                    for (int f = 0; f < flips; ++f) bad[gen() % bad.size()] ^= char(1 + gen() % 255);
                    variants.push_back(bad);
                }
                for (const std::string& v : variants) {
                    const Outcome ref = ZInflate(v, wbits);
                    for (const Chunking& c : {kWhole, Chunking{5, 333}}) {
                        const Outcome got = OurInflate(v, wbits, c.in, c.out);
                        ASSERT_EQ(got.verdict, ref.verdict) << d.name << " level " << m.level << " wbits " << wbits
                                                            << " size " << v.size() << " head " << Hex(v.substr(0, 16));
                        // Output and consumed size are compared only for streams that reach their
                        // end. For errors and cut streams the verdict alone must agree.
                        if (ref.verdict == kEnd) {
                            ASSERT_TRUE(got.out == ref.out);
                            ASSERT_EQ(got.totalIn, ref.totalIn);
                        }
                    }
                    // Adds 1 per damaged or cut stream that zlib rejects, whatever the number of
                    // chunkings tried on it.
                    errors += ref.verdict == kError;
                }
            }
        }
    }
    EXPECT_GT(errors, 100);  // the corruptions did reach the decoder's checks
}

// 1000 random bytes twice: the second half is matches 1000 bytes back. The
// first call ends 10 bytes into the first match, so the rest of that match is
// copied on the next call from the window alone. Windows narrower than 1000
// bytes no longer hold the source: a data error (zlib agrees), never a read
// outside the window.
TEST(Inflate, MatchResumedOnALaterCallIsCheckedAgainstTheWindow) {
    const std::string half = testsupport::RandomBytes(1000, 31);
    const std::string data = half + half;
    const std::string packed = ZDeflate(data, 6, Z_DEFAULT_STRATEGY, -15);
    for (int wbits = 8; wbits <= 15; ++wbits) {
        SCOPED_TRACE(testing::Message() << "window bits " << wbits);
        // The smallest window that holds the source is 10 bits: 1 << 9 is 512, too short for a
        // distance of 1000, and 1 << 10 is 1024. So 8 and 9 bits must fail and 10 to 15 must
        // succeed.
        const bool fits = (1 << wbits) >= 1000;
        TZStreamRec s;
        ASSERT_EQ(InflateInit2(s, -wbits, kZStreamRecSize), kInflateOk);
        // The 100 spare bytes leave the second call room for 1090 bytes where 990 are due, so a
        // lack of output space cannot hide the end of the stream.
        std::string out(data.size() + 100, '\0');
        s.NextIn = reinterpret_cast<const uint8_t*>(packed.data());
        s.AvailIn = uint32_t(packed.size());
        s.NextOut = reinterpret_cast<uint8_t*>(out.data());
        s.AvailOut = 1010;
        ASSERT_EQ(Inflate(s, kInflateNoFlush), kInflateOk);
        ASSERT_EQ(s.TotalOut, 1010u);
        // NextOut is left where the first call put it, so both parts land next to each other in
        // out and can be compared with data in one piece.
        s.AvailOut = uint32_t(out.size() - 1010);
        EXPECT_EQ(Inflate(s, kInflateNoFlush), fits ? kInflateStreamEnd : kInflateDataError);
        if (fits) {
            EXPECT_EQ(out.substr(0, size_t(s.TotalOut)), data);
        } else {
            EXPECT_EQ(s.TotalOut, 1010u);  // nothing from outside the window
            EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateDataError);  // and it sticks
        }
        EXPECT_EQ(InflateEnd(s), kInflateOk);
        // An output chunk of 1010 makes zlib's first call stop at the same byte as ours, inside
        // the first match. The remaining 990 bytes then fit in its second call.
        const Outcome ref = ZInflateChunked(packed, -wbits, packed.size(), 1010);
        EXPECT_EQ(ref.verdict, fits ? kEnd : kError);
    }
}

// Windows of 8 to 15 bits over streams whose distances reach 32 KiB: ours
// and zlib, fed the same way, agree call for call on output and verdict.
TEST(Inflate, NarrowWindowsMatchZlibCallForCall) {
    const std::vector<Chunking> chunkings = {kWhole, {5, 333}, {4096, 300}, {100000, 1}, {1, 4096}, {64, 65536}};
    for (const char* name : {"text", "far", "runs"}) {
        const auto it = std::find_if(DataSets().begin(), DataSets().end(), [&](const DataSet& d) {
            return std::string(d.name) == name;
        });
        const std::string bytes = it->bytes.substr(0, 40000);
        for (int level : {1, 6, 9}) {
            const std::string packed = ZDeflate(bytes, level, Z_DEFAULT_STRATEGY, -15);
            for (int wbits = 8; wbits <= 15; ++wbits) {
                for (const Chunking& c : chunkings) {
                    // One-byte output is kept for windows of 9, 12 and 15 bits.
                    if (c.out == 1 && wbits % 3 != 0) continue;  // slow under the sanitizers
                    SCOPED_TRACE(testing::Message() << name << " level " << level << " window bits " << wbits
                                                    << " chunks " << c.in << "/" << c.out);
                    const Outcome ref = ZInflateChunked(packed, -wbits, c.in, c.out);
                    const Outcome got = OurInflate(packed, -wbits, c.in, c.out);
                    ASSERT_EQ(got.verdict, ref.verdict);
                    ASSERT_TRUE(got.out == ref.out) << got.out.size() << " vs " << ref.out.size();
                    // The stream was packed with a 15-bit window, so at this width it has to
                    // decode fully. Without this check, two decoders that both failed would pass
                    // as agreeing.
                    if (wbits == 15) {
                        ASSERT_EQ(got.verdict, kEnd);
                    }
                }
            }
        }
    }
}

TEST(Inflate, PresetDictionaryStreamReturnsNeedDictAndTheDictionaryId) {
    const std::string dict = "the archive of entries window deflate block";
    const std::string data = TextData(5000, 9);
    const std::string packed = ZDeflate(data, 6, Z_DEFAULT_STRATEGY, 15, &dict);
    TZStreamRec s;
    ASSERT_EQ(InflateInit2(s, 15, kZStreamRecSize), kInflateOk);
    std::vector<uint8_t> out(100000);
    s.NextIn = reinterpret_cast<const uint8_t*>(packed.data());
    s.AvailIn = uint32_t(packed.size());
    s.NextOut = out.data();
    s.AvailOut = uint32_t(out.size());
    EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateNeedDict);
    // When a dictionary is needed, Adler holds the dictionary's checksum from the stream header,
    // by which a caller can tell which dictionary is meant. Adler-32 starts from 1, hence the
    // first argument.
    EXPECT_EQ(s.Adler, adler32(1, reinterpret_cast<const Bytef*>(dict.data()), uInt(dict.size())));
    EXPECT_EQ(s.TotalOut, 0u);
    // No dictionary has been supplied, so asking again must give the same answer and still write
    // nothing.
    EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateNeedDict);
    EXPECT_EQ(s.TotalOut, 0u);
    InflateEnd(s);
}

TEST(Inflate, WrongAdlerTrailerIsADataErrorThatSticks) {
    std::string packed = ZDeflate(TextData(3000, 5), 6, Z_DEFAULT_STRATEGY, 15);
    // The last four bytes of a zlib stream are the Adler-32 of the output. Flipping one bit there
    // leaves the deflate data intact, so only the final comparison can fail.
    packed.back() ^= 1;
    int last = 0;
    const Outcome got = OurInflate(packed, 15, kWhole.in, kWhole.out, Variant::Deflate, &last);
    EXPECT_EQ(got.verdict, kError);
    // OurInflate stops at the first error, so the stream is decoded again by hand in order to call
    // Inflate once more after the failure.
    TZStreamRec s;
    ASSERT_EQ(InflateInit2(s, 15, kZStreamRecSize), kInflateOk);
    std::vector<uint8_t> out(10000);
    s.NextIn = reinterpret_cast<const uint8_t*>(packed.data());
    s.AvailIn = uint32_t(packed.size());
    s.NextOut = out.data();
    s.AvailOut = uint32_t(out.size());
    EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateDataError);
    EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateDataError);
    InflateEnd(s);
}

TEST(Inflate, RawStreamHasNoCheck) {
    // The same deflate data with its wrapper removed decodes although the
    // trailer bytes are gone.
    const std::string data = TextData(3000, 6);
    const std::string wrapped = ZDeflate(data, 6, Z_DEFAULT_STRATEGY, 15);
    // Drops the 2-byte header and the 4-byte trailer: the length is the total minus 6, counted
    // from offset 2.
    const std::string raw = wrapped.substr(2, wrapped.size() - 6);
    const Outcome got = OurInflate(raw, -15, kWhole.in, kWhole.out);
    EXPECT_EQ(got.verdict, kEnd);
    EXPECT_TRUE(got.out == data);
}

TEST(Inflate, StatusCodesOfTheInterface) {
    TZStreamRec s;
    // 73 differs from kZStreamRecSize, so initialisation is refused. The three calls that follow
    // check that a record without an open stream yields a stream error rather than being used.
    EXPECT_EQ(InflateInit2(s, 15, 73), kInflateRecordSizeError);
    EXPECT_EQ(InflateEnd(s), kInflateStreamError);
    EXPECT_EQ(InflateReset(s), kInflateStreamError);
    uint8_t b[4];
    s.NextOut = b;
    s.AvailOut = 4;
    EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateStreamError);
    // Just outside the accepted sizes on both sides, for wrapped and raw streams, and zero. Size
    // 16 depends on the variant and has its own test, WindowBitsMinus16NeedsTheSwitch.
    for (int bad : {7, 17, -7, -17, 0}) EXPECT_EQ(InflateInit2(s, bad, kZStreamRecSize), kInflateStreamError) << bad;

    // Finish returns -5 until the end, and 1 forever after it.
    const std::string data = TextData(2000, 3);
    const std::string packed = ZDeflate(data, 6, Z_DEFAULT_STRATEGY, -15);
    ASSERT_EQ(InflateInit2(s, -15, kZStreamRecSize), kInflateOk);
    std::vector<uint8_t> out(4000);
    s.NextIn = reinterpret_cast<const uint8_t*>(packed.data());
    s.AvailIn = uint32_t(packed.size() / 2);
    s.NextOut = out.data();
    s.AvailOut = uint32_t(out.size());
    // Half the input cannot finish the stream. With kInflateFinish this is a buffer error even
    // though output was produced, and it is not fatal: the calls below carry on with the same
    // stream.
    EXPECT_EQ(Inflate(s, kInflateFinish), kInflateBufError);
    EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateBufError);  // nothing to do
    // NextIn has moved past the consumed bytes, so its offset from the start is subtracted from
    // the full size. The pointer itself is left alone and the rest of the input follows on.
    s.AvailIn = uint32_t(packed.size() - (s.NextIn - reinterpret_cast<const uint8_t*>(packed.data())));
    EXPECT_EQ(Inflate(s, kInflateFinish), kInflateStreamEnd);
    EXPECT_EQ(Inflate(s, kInflateFinish), kInflateStreamEnd);
    EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateStreamEnd);
    EXPECT_EQ(std::string(out.begin(), out.begin() + s.TotalOut), data);

    // Reset rewinds the same state for another stream.
    EXPECT_EQ(InflateReset(s), kInflateOk);
    EXPECT_EQ(s.TotalIn, 0u);
    // The counters restart, but the caller's buffers are spent by now: NextIn and NextOut stand at
    // the ends of what was read and written, so all four fields are set again.
    s.NextIn = reinterpret_cast<const uint8_t*>(packed.data());
    s.AvailIn = uint32_t(packed.size());
    s.NextOut = out.data();
    s.AvailOut = uint32_t(out.size());
    EXPECT_EQ(Inflate(s, kInflateNoFlush), kInflateStreamEnd);
    EXPECT_EQ(s.TotalOut, data.size());
    EXPECT_EQ(InflateEnd(s), kInflateOk);
}

TEST(Inflate, CustomAllocatorIsUsedForStateAndWindow) {
    struct Counter {
        int allocs = 0, frees = 0;
    } counter;
    TZStreamRec s;
    // The two callbacks below capture nothing, so the counter reaches them through this pointer,
    // which arrives as their first argument.
    s.Opaque = &counter;
    s.ZAlloc = [](void* o, uint32_t items, uint32_t size) -> void* {
        ++static_cast<Counter*>(o)->allocs;
        return calloc(items, size);
    };
    s.ZFree = [](void* o, void* p) {
        ++static_cast<Counter*>(o)->frees;
        free(p);
    };
    ASSERT_EQ(InflateInit2(s, -15, kZStreamRecSize), kInflateOk);
    EXPECT_EQ(InflateEnd(s), kInflateOk);
    // Inflate is not called in this test, so both blocks, state and window, have to be requested
    // without waiting for the first decoded data.
    EXPECT_EQ(counter.allocs, 2);
    EXPECT_EQ(counter.frees, 2);
}

// ---- Deflate64 ---------------------------------------------------------------

// 'x' followed by one match of length 3 + 65535 at distance 1.
std::string LongestMatchStream() {
    BitWriter w;
    // A 1-bit final-block flag, then block type 1 in 2 bits: a last block with the fixed Huffman
    // tables.
    w.Put(1, 1);
    w.Put(1, 2);
    testbits::PutFixedLitLen(w, 'x');
    testbits::PutFixedLitLen(w, 285);
    // In Deflate64 code 285 has base length 3 and 16 extra bits, so all ones give 3 + 65535 =
    // 65538. With the literal before it the output is 65539 bytes.
    w.Put(65535, 16);
    // Distance code 0 means distance 1 and has no extra bits, so the match repeats the single 'x'
    // and overlaps its own output.
    testbits::PutFixedDist(w, 0);
    testbits::PutFixedLitLen(w, 256);
    return w.Bytes();
}

TEST(InflateDeflate64, LengthCode285WithSixteenExtraBitsCopies65538Bytes) {
    const std::string stream = LongestMatchStream();
    const std::string expected(65539, 'x');
    {
        // Even 65536 bytes of output room are fewer than the 65538 of this one match, so each pair
        // except kWhole has to interrupt the copy and resume it with the correct remaining length.
        for (const Chunking& c : {kWhole, Chunking{1, 1000}, Chunking{3, 65536}, Chunking{1, 1}}) {
            const Outcome got = OurInflate(stream, -15, c.in, c.out, Variant::Deflate64);
            EXPECT_EQ(got.verdict, kEnd) << c.in << "/" << c.out;
            EXPECT_TRUE(got.out == expected) << got.out.size();
        }
    }
    // Plain deflate reads no extra bits after code 285, so the sixteen one-bits are taken as what
    // follows: the first five form distance code 31, which it does not allow. The check demands
    // only that the Deflate64 result does not come out.
    const Outcome plain = OurInflate(stream, -15, kWhole.in, kWhole.out);
    EXPECT_FALSE(plain.verdict == kEnd && plain.out == expected);
}

// 'x' then length code 285 at distance 1: 259 bytes in plain deflate, where
// the code means 258 with no extra bits.
std::string PlainLongestMatchStream() {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    testbits::PutFixedLitLen(w, 'x');
    testbits::PutFixedLitLen(w, 285);
    testbits::PutFixedDist(w, 0);
    testbits::PutFixedLitLen(w, 256);
    return w.Bytes();
}

// The variant belongs to each stream: a Deflate64 stream and a plain one,
// open side by side and decoded in turns, each read length code 285 their
// own way.
TEST(InflateDeflate64, EachStreamKeepsItsOwnVariant) {
    const std::string wide = LongestMatchStream();
    const std::string plain = PlainLongestMatchStream();
    TZStreamRec a, b;
    a.UseDeflate64 = true;
    ASSERT_EQ(InflateInit2(a, -15, kZStreamRecSize), kInflateOk);
    a.UseDeflate64 = false;  // read once, at InflateInit2
    ASSERT_EQ(InflateInit2(b, -15, kZStreamRecSize), kInflateOk);
    a.NextIn = reinterpret_cast<const uint8_t*>(wide.data());
    a.AvailIn = uint32_t(wide.size());
    b.NextIn = reinterpret_cast<const uint8_t*>(plain.data());
    b.AvailIn = uint32_t(plain.size());
    std::string outA, outB;
    int ra = kInflateOk, rb = kInflateOk;
    uint8_t buf[100];
    // The streams take turns with 100 bytes of room. The plain one needs three turns for its 259
    // bytes, the wide one 656 turns for 65539.
    while (ra == kInflateOk || rb == kInflateOk) {
        // The tuples hold pointers, so the bindings are copies that still write to the real
        // streams, statuses and strings. Both streams decode into the same buf, which overwrites
        // the other's last output: history has to come from each stream's own window.
        for (auto [s, r, out] : {std::tuple{&a, &ra, &outA}, std::tuple{&b, &rb, &outB}}) {
            // A finished stream is left out, so its final status stays as it was while the other
            // one goes on.
            if (*r != kInflateOk) continue;
            s->NextOut = buf;
            s->AvailOut = sizeof buf;
            *r = Inflate(*s, kInflateNoFlush);
            out->append(reinterpret_cast<char*>(buf), sizeof buf - s->AvailOut);
        }
    }
    EXPECT_EQ(ra, kInflateStreamEnd);
    EXPECT_EQ(rb, kInflateStreamEnd);
    EXPECT_TRUE(outA == std::string(65539, 'x')) << outA.size();
    EXPECT_EQ(outB, std::string(259, 'x'));
    EXPECT_EQ(ZInflate(plain, -15).out, outB);
    InflateEnd(a);
    InflateEnd(b);
}

TEST(InflateDeflate64, DistanceCodes30And31) {
    // Must be longer than the farthest distance used below, 59153, and still fit one stored block,
    // whose limit is 65535 bytes.
    const std::string prefix = testsupport::RandomBytes(60000, 11);
    BitWriter w;
    testbits::PutStored(w, prefix, false);
    w.Put(1, 1);
    w.Put(1, 2);
    testbits::PutFixedLitLen(w, 257);  // length 3
    testbits::PutFixedDist(w, 30);
    // Code 30 starts at 32769 and adds 14 extra bits: 32769 + 5 = 32774. Code 31 starts at 49153,
    // so the 10000 below gives 59153.
    w.Put(5, 14);  // distance 32774
    testbits::PutFixedLitLen(w, 258);  // length 4
    testbits::PutFixedDist(w, 31);
    w.Put(10000, 14);  // distance 59153
    testbits::PutFixedLitLen(w, 256);
    const std::string stream = w.Bytes();

    std::string expected = prefix;
    // Copies byte by byte from the growing result, as the decoder must. The second distance
    // therefore counts from 60003, after the first match added 3 bytes, and starts at offset 850.
    for (auto [len, dist] : {std::pair{3, 32774}, std::pair{4, 59153}})
        for (int i = 0; i < len; ++i) expected.push_back(expected[expected.size() - dist]);
    {
        for (const Chunking& c : {kWhole, Chunking{100, 777}, Chunking{1, 1}}) {
            const Outcome got = OurInflate(stream, -15, c.in, c.out, Variant::Deflate64);
            EXPECT_EQ(got.verdict, kEnd);
            EXPECT_TRUE(got.out == expected);
        }
    }
    EXPECT_EQ(OurInflate(stream, -15, kWhole.in, kWhole.out).verdict, kError);
}

TEST(InflateDeflate64, ThirtyOneOrThirtyTwoDistanceCodesNeedTheSwitch) {
    const std::string text = "Deflate64 header";
    for (unsigned ndist : {31u, 32u}) {
        const std::string stream = testbits::DynamicBlock(ndist, text);
        EXPECT_EQ(OurInflate(stream, -15, kWhole.in, kWhole.out).verdict, kError) << ndist;
        EXPECT_EQ(ZInflate(stream, -15).verdict, kError);
        // Feeding single bytes splits the block header over many calls, so the larger count of
        // distance codes must also survive being suspended and resumed.
        const Outcome got = OurInflate(stream, -15, 1, 1, Variant::Deflate64);
        EXPECT_EQ(got.verdict, kEnd) << ndist;
        EXPECT_EQ(got.out, text);
    }
    // The control: 30 codes is plain deflate.
    const Outcome plain = OurInflate(testbits::DynamicBlock(30, text), -15, kWhole.in, kWhole.out);
    EXPECT_EQ(plain.verdict, kEnd);
    EXPECT_EQ(plain.out, text);
}

TEST(InflateDeflate64, WindowBitsMinus16NeedsTheSwitch) {
    TZStreamRec s;
    EXPECT_EQ(InflateInit2(s, -16, kZStreamRecSize), kInflateStreamError);
    EXPECT_EQ(InflateInit2(s, 16, kZStreamRecSize), kInflateStreamError);
    s.UseDeflate64 = true;
    ASSERT_EQ(InflateInit2(s, -16, kZStreamRecSize), kInflateOk);
    InflateEnd(s);
    // The switch raises the limit by one size only; 17 is refused for both variants.
    EXPECT_EQ(InflateInit2(s, -17, kZStreamRecSize), kInflateStreamError);
}

// A stored block of `prefix`, then a 10-byte match at `dist`; decoded with a
// small output buffer so that the match must come from the history window.
Outcome FarMatch(int windowBits, unsigned dist, const std::string& prefix, Variant variant = Variant::Deflate) {
    BitWriter w;
    testbits::PutStored(w, prefix, false);
    w.Put(1, 1);
    w.Put(1, 2);
    testbits::PutFixedLitLen(w, 264);  // length 10
    unsigned code = 0;
    static const unsigned base[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                      49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                      2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    while (code < 31 && base[code + 1] <= dist) ++code;
    testbits::PutFixedDist(w, code);
    const unsigned extra = code < 4 ? 0 : code / 2 - 1;
    w.Put(dist - base[code], extra);
    testbits::PutFixedLitLen(w, 256);
    return OurInflate(w.Bytes(), windowBits, 4096, 4096, variant);
}

TEST(InflateDeflate64, WindowIsDoubledByTheSwitch) {
    // 65535 bytes is the most one stored block can hold. A match at that distance right after it
    // starts at the very first byte, so losing even the oldest byte of history shows up in the
    // output.
    const std::string prefix = testsupport::RandomBytes(65535, 12);
    std::string expected = prefix;
    for (int i = 0; i < 10; ++i) expected.push_back(expected[expected.size() - 65535]);
    {
        // The window argument stays at -15; the variant alone has to provide the history beyond 32
        // KiB.
        const Outcome wide = FarMatch(-15, 65535, prefix, Variant::Deflate64);
        EXPECT_EQ(wide.verdict, kEnd);
        EXPECT_TRUE(wide.out == expected);
    }
    // Plain deflate with 15 bits: 32 KiB of history.
    const Outcome ok = FarMatch(-15, 32768, prefix);
    EXPECT_EQ(ok.verdict, kEnd);
    // A 9-bit window cannot reach 1000 bytes back across calls (zlib agrees).
    EXPECT_EQ(FarMatch(-9, 1000, prefix).verdict, kError);
    // One bit more gives 1024 bytes, just enough for the distance of 1000, so the pair of checks
    // brackets the limit.
    EXPECT_EQ(FarMatch(-10, 1000, prefix).verdict, kEnd);
}

TEST(InflateDeflate64, DistanceBeforeTheStartIsAnError) {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    testbits::PutFixedLitLen(w, 'a');
    testbits::PutFixedLitLen(w, 257);
    testbits::PutFixedDist(w, 1);  // distance 2, one byte written
    testbits::PutFixedLitLen(w, 256);
    for (Variant variant : {Variant::Deflate, Variant::Deflate64}) {
        EXPECT_EQ(OurInflate(w.Bytes(), -15, kWhole.in, kWhole.out, variant).verdict, kError);
        // With single-byte calls the 'a' is no longer in the current output buffer but only in the
        // history, so this checks the distance against the window's fill, while the line above
        // checks it within one call.
        EXPECT_EQ(OurInflate(w.Bytes(), -15, 1, 1, variant).verdict, kError);
    }
}

TEST(InflateDeflate64, SevenZipDeflate64EntriesDecode) {
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("unzip");
    testsupport::TempDir dir;
    // Long runs and repeats more than 32 KiB apart make 7-Zip use the long
    // lengths and the far distances.
    std::string data = FarRepeats(400000, 21) + std::string(300000, 'z') + TextData(100000, 22);
    data += data.substr(100000, 150000);
    testsupport::WriteFile(dir / "data.bin", data);
    auto r = testsupport::Run({"7zz", "a", "-tzip", "-mm=Deflate64", "-mx=9", "d64.zip", "data.bin"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // An independent tool confirms the archive first, so a failure further down points to our
    // inflater and not to the test input.
    r = testsupport::Run({"unzip", "-t", "d64.zip"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const testzip::Entry entry = testzip::FirstEntry(testsupport::ReadFile(dir / "d64.zip"));
    // Method 9 is Deflate64 in the ZIP format. If the entry were stored or plainly deflated, the
    // decoding below would not exercise the variant.
    ASSERT_EQ(entry.method, 9);
    const std::string& raw = entry.packed;
    for (const Chunking& c : {kWhole, Chunking{4096, 4096}, Chunking{1, 7}, Chunking{100000, 65536}}) {
        const Outcome got = OurInflate(raw, -15, c.in, c.out, Variant::Deflate64);
        ASSERT_EQ(got.verdict, kEnd) << c.in << "/" << c.out;
        ASSERT_TRUE(got.out == data);
        // The entry's packed data is a bare stream with nothing after it, so the decoder must have
        // consumed it to the last byte.
        EXPECT_EQ(got.totalIn, raw.size());
    }
}

}  // namespace
