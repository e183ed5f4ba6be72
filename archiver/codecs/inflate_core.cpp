#include "archiver/codecs/inflate_core.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vornix {

namespace {

// The fast loop reads eight input bytes at a time and may run three refills
// per symbol group; it writes matches in words up to 47 bytes past their end.
constexpr size_t kFastInMin = 24;
constexpr size_t kFastOutMin = 258 + 48;

constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline uint64_t Mask(unsigned n) { return (uint64_t(1) << n) - 1; }

// Meanings of the code-length alphabet: symbols are returned as their value.
constexpr SymbolMeaning kCodeLenMeanings[19] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9},
    {0, 10}, {0, 11}, {0, 12}, {0, 13}, {0, 14}, {0, 15}, {0, 16}, {0, 17}, {0, 18}};

}  // namespace

uint32_t Adler32Update(uint32_t adler, const uint8_t* data, size_t n) {
    constexpr uint32_t kBase = 65521;
    // 5552 is the longest run whose sums cannot overflow 32 bits before the
    // modulo.
    constexpr size_t kRun = 5552;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (n) {
        size_t run = std::min(n, kRun);
        n -= run;
        while (run >= 16) {
            for (int i = 0; i < 16; ++i) {
                a += data[i];
                b += a;
            }
            data += 16;
            run -= 16;
        }
        while (run--) {
            a += *data++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

InflateCore::InflateCore(const InflateRules& rules, uint8_t* history, unsigned historyBits)
    : rules_(rules), window_(history), wbits_(historyBits), wsize_(uint32_t(1) << historyBits) {
    Reset();
}

void InflateCore::Reset() {
    mode_ = rules_.zlibWrapper ? Mode::Head : Mode::Type;
    last_ = false;
    hold_ = 0;
    bits_ = 0;
    length_ = offset_ = 0;
    extra_ = 0;
    check_ = 1;
    whave_ = wnext_ = 0;
    lenCode_ = distCode_ = nullptr;
}

void InflateCore::UpdateHistory(const uint8_t* end, size_t n) {
    if (n >= wsize_) {
        std::memcpy(window_, end - wsize_, wsize_);
        wnext_ = 0;
        whave_ = wsize_;
        return;
    }
    const size_t first = std::min<size_t>(n, wsize_ - wnext_);
    std::memcpy(window_ + wnext_, end - n, first);
    const size_t rest = n - first;
    if (rest) {
        std::memcpy(window_, end - rest, rest);
        wnext_ = uint32_t(rest);
    } else {
        wnext_ += uint32_t(first);
        if (wnext_ == wsize_) wnext_ = 0;
    }
    whave_ = uint32_t(std::min<size_t>(size_t(whave_) + n, wsize_));
}

// Exact copy of a match whose distance was already checked against the
// history plus this call's output; reaches into the history window when the
// source lies before this call's output.
// Returns the end of the copy (the output pointer stays in a register in the
// fast loop rather than behind a reference).
uint8_t* InflateCore::CopyMatch(uint8_t* out, const uint8_t* outBeg, uint32_t dist, uint32_t len) const {
    const size_t produced = size_t(out - outBeg);
    if (dist > produced) {
        const uint32_t back = uint32_t(dist - produced);
        uint32_t pos = wnext_ >= back ? wnext_ - back : wnext_ + wsize_ - back;
        uint32_t n = std::min(len, back);
        len -= n;
        while (n) {
            const uint32_t chunk = std::min(n, wsize_ - pos);
            std::memcpy(out, window_ + pos, chunk);
            out += chunk;
            n -= chunk;
            pos = 0;
        }
    }
    const uint8_t* src = out - dist;
    if (dist >= len) {
        std::memcpy(out, src, len);
        out += len;
    } else {
        while (len--) *out++ = *src++;
    }
    return out;
}

inline void Copy8(uint8_t* dst, const uint8_t* src) {
    uint64_t v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
}

// For a match distance d below 8: the smallest multiple of d that is at least
// 8, so that a copy from that far back can move whole 8-byte words.
constexpr uint8_t kPatternStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// The decode loop proper, compiled twice: for any x86-64 and with BMI2 (shifts
// by a register without the count register, masks in one instruction), picked
// by the CPU at run time.
//
// Every table here is indexed with a fixed mask (the inflaters' roots are
// never narrowed), and a length or distance entry's bit count covers its code
// and its extra bits, so one shift consumes both and the extra bits are the
// top `op` bits of what was consumed. Literals, lengths and the rare kinds
// (link, end of block, invalid) are told apart by one test each.
[[gnu::always_inline]] inline void InflateCore::FastLoopBody(const uint8_t*& inRef, const uint8_t* inEnd,
                                                            uint8_t*& outRef, uint8_t* outBeg, uint8_t* outEnd) {
    constexpr uint64_t kLitMask = (uint64_t(1) << kLitLenRootBits) - 1;
    constexpr uint64_t kDistMask = (uint64_t(1) << kDistRootBits) - 1;
    constexpr uint32_t kLiteralFlag = DecodeOp::kLiteral << 8;
    // Link, end of block and invalid all have one of these operation bits; a
    // length or distance base never does.
    constexpr uint32_t kRareFlags = (DecodeOp::kLink | DecodeOp::kEndOfBlock) << 8;
    static_assert((DecodeOp::kInvalid & DecodeOp::kEndOfBlock) != 0 && DecodeOp::kMaxExtra < DecodeOp::kEndOfBlock);

    const uint8_t* in = inRef;
    uint8_t* out = outRef;
    uint64_t hold = hold_;
    uint64_t bits = bits_;
    const uint32_t* const lcode = lenCode_;
    const uint32_t* const dcode = distCode_;
    // The loop runs while a whole symbol group fits: at most three refills of
    // eight bytes, and a match of 258 bytes written in words up to 47 bytes
    // past its end.
    const uint8_t* const inLimit = inEnd - kFastInMin;
    uint8_t* const outLimit = outEnd - kFastOutMin;
    Mode next = Mode::Len;
    uint32_t e;

// Tops the bit buffer up to at least 56 bits with one unaligned load. Bits
// above `bits` are the very input bytes the next refill ORs in again, so they
// need no clearing, and an entry looked up before a refill stays valid.
#define VX_REFILL()                         \
    do {                                    \
        hold |= Load64(in) << bits;         \
        in += (63 - bits) >> 3;             \
        bits |= 56;                         \
    } while (0)
#define VX_CONSUME(n)  \
    do {               \
        hold >>= (n);  \
        bits -= (n);   \
    } while (0)

    VX_REFILL();
    e = lcode[hold & kLitMask];
    for (;;) {
        // Here the bit buffer holds at least 56 bits and `e` is the root
        // entry of the next literal/length code.
        if (e & kLiteralFlag) {
            // A run of literals: up to three per refill (root codes of at
            // most 11 bits each leave enough for the next lookup).
            VX_CONSUME(EntryBits(e));
            *out++ = uint8_t(EntryValue(e));
            e = lcode[hold & kLitMask];
            if (e & kLiteralFlag) {
                VX_CONSUME(EntryBits(e));
                *out++ = uint8_t(EntryValue(e));
                e = lcode[hold & kLitMask];
                if (e & kLiteralFlag) {
                    VX_CONSUME(EntryBits(e));
                    *out++ = uint8_t(EntryValue(e));
                    e = lcode[hold & kLitMask];
                }
            }
            if (in > inLimit || out > outLimit) [[unlikely]] break;
            VX_REFILL();
            continue;
        }
        if (e & kRareFlags) [[unlikely]] {
            if (!(EntryOp(e) & DecodeOp::kLink)) {
                next = EntryOp(e) == DecodeOp::kEndOfBlock ? Mode::Type : Mode::Bad;
                VX_CONSUME(EntryBits(e));
                break;
            }
            // A link entry consumes the root width.
            VX_CONSUME(EntryBits(e));
            e = lcode[EntryValue(e) + (hold & Mask(EntryOp(e) & 0x3F))];
            if (e & kLiteralFlag) {
                VX_CONSUME(EntryBits(e));
                *out++ = uint8_t(EntryValue(e));
                if (in > inLimit || out > outLimit) break;
                VX_REFILL();
                e = lcode[hold & kLitMask];
                continue;
            }
            if (e & kRareFlags) {
                next = EntryOp(e) == DecodeOp::kEndOfBlock ? Mode::Type : Mode::Bad;
                VX_CONSUME(EntryBits(e));
                break;
            }
        }
        // A length: code and extra bits in one step.
        uint64_t saved = hold;
        uint32_t n = EntryBits(e);
        VX_CONSUME(n);
        const uint32_t len = EntryValue(e) + uint32_t((saved & Mask(n)) >> (n - EntryOp(e)));
        if (bits < 32) [[unlikely]] VX_REFILL();  // only after Deflate64's 16 extra length bits

        e = dcode[hold & kDistMask];
        if (e & kRareFlags) [[unlikely]] {
            if (EntryOp(e) & DecodeOp::kLink) {
                VX_CONSUME(EntryBits(e));
                e = dcode[EntryValue(e) + (hold & Mask(EntryOp(e) & 0x3F))];
            }
            if (e & kRareFlags) {
                VX_CONSUME(EntryBits(e));
                next = Mode::Bad;
                break;
            }
        }
        saved = hold;
        n = EntryBits(e);
        VX_CONSUME(n);
        const uint32_t dist = EntryValue(e) + uint32_t((saved & Mask(n)) >> (n - EntryOp(e)));

        // Matches reaching into the history before this call's output, and
        // those longer than plain deflate's 258 (room for them is not
        // assured), are rare.
        const bool fromHistory = size_t(out - outBeg) < dist;
        if (fromHistory) [[unlikely]] {
            if (dist - size_t(out - outBeg) > whave_) {
                next = Mode::Bad;
                break;
            }
        }
        if (len > 258) [[unlikely]] {
            if (size_t(len) + 48 > size_t(outEnd - out)) {
                // A long Deflate64 match: the resumable path copies it as
                // room allows.
                length_ = len;
                offset_ = dist;
                next = Mode::Match;
                break;
            }
        }
        // The next code's lookup goes ahead of the copy, so that its load
        // overlaps the copy's work.
        VX_REFILL();
        e = lcode[hold & kLitMask];
        if (fromHistory) [[unlikely]] {
            out = CopyMatch(out, outBeg, dist, len);
        } else {
            // Whole words, the first 48 bytes without a test (most matches
            // are that short); the writes may run up to 47 bytes past the
            // match, which later output overwrites.
            const uint8_t* src = out - dist;
            uint8_t* const end = out + len;
            if (dist >= 16) [[likely]] {
                std::memcpy(out, src, 16);
                std::memcpy(out + 16, src + 16, 16);
                std::memcpy(out + 32, src + 32, 16);
                for (out += 48, src += 48; out < end; out += 16, src += 16) std::memcpy(out, src, 16);
            } else if (dist >= 8) {
                // Each word's source ends before its destination starts.
                for (int i = 0; i < 48; i += 8) Copy8(out + i, src + i);
                for (out += 48, src += 48; out < end; out += 8, src += 8) Copy8(out, src);
            } else if (dist == 1) {
                const uint64_t v = uint64_t(*src) * 0x0101010101010101ull;
                for (int i = 0; i < 48; i += 8) std::memcpy(out + i, &v, 8);
                for (out += 48; out < end; out += 8) std::memcpy(out, &v, 8);
            } else {
                // A short period: the first eight bytes one by one, then
                // words from a multiple of the period at least 8 back.
                for (int i = 0; i < 8; ++i) out[i] = src[i];
                const size_t stride = kPatternStride[dist];
                for (uint8_t* d = out + 8; d < end; d += 8) Copy8(d, d - stride);
            }
            out = end;
        }
        if (in > inLimit || out > outLimit) [[unlikely]] break;
    }
#undef VX_REFILL
#undef VX_CONSUME

    // Hand back the whole bytes still in the bit buffer so that the input
    // position is exact whenever the loop leaves.
    in -= bits >> 3;
    bits &= 7;
    hold &= Mask(unsigned(bits));
    inRef = in;
    outRef = out;
    hold_ = hold;
    bits_ = unsigned(bits);
    mode_ = next;
}

void InflateCore::FastLoopGeneric(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outBeg,
                                  uint8_t* outEnd) {
    FastLoopBody(in, inEnd, out, outBeg, outEnd);
}

#if defined(__x86_64__)
[[gnu::target("bmi,bmi2")]] void InflateCore::FastLoopBmi2(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out,
                                                           uint8_t* outBeg, uint8_t* outEnd) {
    FastLoopBody(in, inEnd, out, outBeg, outEnd);
}
#endif

void InflateCore::FastLoop(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outBeg,
                           uint8_t* outEnd) {
#if defined(__x86_64__)
    // Decided once; the CPU does not change under a running process.
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    if (bmi2) {
        FastLoopBmi2(in, inEnd, out, outBeg, outEnd);
        return;
    }
#endif
    FastLoopGeneric(in, inEnd, out, outBeg, outEnd);
}

bool InflateCore::BuildDynamicTables() {
    // A block without an end-of-block code could never finish.
    if (lens_[256] == 0) return false;
    const CodeSetRule litRule = rules_.entryRules ? CodeSetRule::Complete : CodeSetRule::CompleteOrSingle;
    if (BuildInflateTable(lens_, nlen_, LitLenMeanings(rules_.deflate64), litRule, kLitLenRootBits, lenTable_,
                          kLitLenTableSize) != BuildResult::Ok)
        return false;
    lenCode_ = lenTable_;
    lenBits_ = kLitLenRootBits;
    const CodeSetRule distRule = rules_.entryRules ? CodeSetRule::CompleteOrIncomplete : CodeSetRule::CompleteOrSingle;
    if (BuildInflateTable(lens_ + nlen_, ndist_, DistMeanings(rules_.deflate64), distRule, kDistRootBits, distTable_,
                          kDistTableSize) != BuildResult::Ok)
        return false;
    distCode_ = distTable_;
    distBits_ = kDistRootBits;
    return true;
}

int InflateCore::Run(InflateIo& io, bool finish) {
    const uint8_t* in = io.nextIn;
    const uint8_t* const inBeg = in;
    const uint8_t* const inEnd = in + io.availIn;
    uint8_t* out = io.nextOut;
    uint8_t* const outBeg = out;
    uint8_t* const outEnd = out + io.availOut;
    uint8_t* checked = out;  // output already folded into the Adler-32
    uint64_t hold = hold_;
    unsigned bits = bits_;

// Makes sure the bit buffer holds n bits, or leaves the call for more input.
#define VX_NEED(n)                                      \
    do {                                                \
        while (bits < unsigned(n)) {                    \
            if (in == inEnd) goto leave;                \
            hold |= uint64_t(*in++) << bits;            \
            bits += 8;                                  \
        }                                               \
    } while (0)
#define VX_DROP(n)        \
    do {                  \
        hold >>= (n);     \
        bits -= unsigned(n); \
    } while (0)

    // Resolves one code from `table` (root width `root`), pulling input
    // bytes only as the code needs them; leaves for more input otherwise.
    // On success `e` is the final entry and its bits (and a link's root bits)
    // are dropped.
#define VX_DECODE(table, root, e)                                                       \
    do {                                                                                \
        for (;;) {                                                                      \
            e = (table)[hold & Mask(root)];                                             \
            if (EntryOp(e) & DecodeOp::kLink) {                                         \
                if ((root) <= bits) {                                                   \
                    const uint32_t sub_ =                                               \
                        (table)[EntryValue(e) + ((hold >> (root)) & Mask(EntryOp(e) & 0x3F))]; \
                    if ((root) + InflateCodeBits(sub_) <= bits) {                       \
                        VX_DROP(root);                                                  \
                        e = sub_;                                                       \
                        break;                                                          \
                    }                                                                   \
                }                                                                       \
            } else if (InflateCodeBits(e) <= bits) {                                    \
                break;                                                                  \
            }                                                                           \
            if (in == inEnd) goto leave;                                                \
            hold |= uint64_t(*in++) << bits;                                            \
            bits += 8;                                                                  \
        }                                                                               \
        VX_DROP(InflateCodeBits(e));                                                    \
    } while (0)

    for (;;) {
        switch (mode_) {
        case Mode::Head: {
            VX_NEED(16);
            const uint32_t cmf = uint32_t(hold & 0xFF);
            const uint32_t flg = uint32_t((hold >> 8) & 0xFF);
            if (((cmf << 8) | flg) % 31 != 0 || (cmf & 0x0F) != 8) {
                mode_ = Mode::Bad;
                break;
            }
            const unsigned w = (cmf >> 4) + 8;
            if (w > 15 || w > wbits_) {
                mode_ = Mode::Bad;
                break;
            }
            VX_DROP(16);
            check_ = 1;
            mode_ = (flg & 0x20) ? Mode::DictId : Mode::Type;
            break;
        }
        case Mode::DictId: {
            VX_NEED(32);
            const uint32_t v = uint32_t(hold & 0xFFFFFFFFu);
            check_ = __builtin_bswap32(v);
            VX_DROP(32);
            mode_ = Mode::Dict;
            break;
        }
        case Mode::Dict:
            goto leave;
        case Mode::Type:
            if (last_) {
                VX_DROP(bits & 7);
                mode_ = rules_.zlibWrapper ? Mode::Check : Mode::Done;
                break;
            }
            VX_NEED(3);
            last_ = (hold & 1) != 0;
            switch ((hold >> 1) & 3) {
            case 0: mode_ = Mode::Stored; break;
            case 1: {
                const FixedTables& f = GetFixedTables(rules_.deflate64);
                lenCode_ = f.litLen;
                lenBits_ = f.litLenBits;
                distCode_ = f.dist;
                distBits_ = f.distBits;
                mode_ = Mode::Len;
                break;
            }
            case 2: mode_ = Mode::Table; break;
            default: mode_ = Mode::Bad; break;
            }
            VX_DROP(3);
            break;
        case Mode::Stored: {
            VX_DROP(bits & 7);
            VX_NEED(32);
            const uint32_t len = uint32_t(hold & 0xFFFF);
            const uint32_t nlen = uint32_t((hold >> 16) & 0xFFFF);
            if (len != (nlen ^ 0xFFFF)) {
                mode_ = Mode::Bad;
                break;
            }
            length_ = len;
            VX_DROP(32);
            mode_ = Mode::Copy;
            break;
        }
        case Mode::Copy: {
            // Whole bytes still in the bit buffer come first.
            while (length_ && bits >= 8) {
                if (out == outEnd) goto leave;
                *out++ = uint8_t(hold);
                VX_DROP(8);
                --length_;
            }
            if (length_) {
                const size_t n = std::min({size_t(length_), size_t(inEnd - in), size_t(outEnd - out)});
                if (n == 0) goto leave;
                std::memcpy(out, in, n);
                out += n;
                in += n;
                length_ -= uint32_t(n);
                if (length_) break;
            }
            mode_ = Mode::Type;
            break;
        }
        case Mode::Table:
            VX_NEED(14);
            nlen_ = 257 + unsigned(hold & 31);
            ndist_ = 1 + unsigned((hold >> 5) & 31);
            ncode_ = 4 + unsigned((hold >> 10) & 15);
            if (!rules_.entryRules && !rules_.deflate64 && (nlen_ > 286 || ndist_ > 30)) {
                mode_ = Mode::Bad;
                break;
            }
            VX_DROP(14);
            have_ = 0;
            mode_ = Mode::LenLens;
            break;
        case Mode::LenLens: {
            while (have_ < ncode_) {
                VX_NEED(3);
                lens_[kCodeLenOrder[have_++]] = uint8_t(hold & 7);
                VX_DROP(3);
            }
            while (have_ < 19) lens_[kCodeLenOrder[have_++]] = 0;
            unsigned root = 0;
            // No code-length code at all reads every length as 0, one bit
            // each (as zlib does); the block is refused once its lengths are
            // in, as it has no end-of-block code.
            const bool empty = std::all_of(lens_, lens_ + 19, [](uint8_t l) { return l == 0; });
            if (BuildDecodeTable(lens_, 19, 7, kCodeLenMeanings,
                                 empty ? CodeSetRule::CompleteOrSingle : CodeSetRule::Complete, kCodeLenRootBits,
                                 codeTable_, kCodeLenTableSize, root) != BuildResult::Ok) {
                mode_ = Mode::Bad;
                break;
            }
            lenBits_ = root;
            have_ = 0;
            mode_ = Mode::CodeLens;
            break;
        }
        case Mode::CodeLens: {
            const unsigned total = nlen_ + ndist_;
            bool bad = false;
            while (have_ < total) {
                uint32_t e;
                // Peek the symbol first: a repeat code and its extra bits are
                // taken together so that a stop in between loses nothing.
                for (;;) {
                    e = codeTable_[hold & Mask(lenBits_)];
                    if (EntryBits(e) <= bits) break;
                    if (in == inEnd) goto leave;
                    hold |= uint64_t(*in++) << bits;
                    bits += 8;
                }
                // The only unfilled slots are those of the empty code above.
                const unsigned sym = EntryOp(e) == DecodeOp::kInvalid ? 0 : EntryValue(e);
                const unsigned cb = EntryBits(e);
                if (sym < 16) {
                    VX_DROP(cb);
                    lens_[have_++] = uint8_t(sym);
                    continue;
                }
                unsigned rep;
                uint8_t value = 0;
                if (sym == 16) {
                    VX_NEED(cb + 2);
                    if (have_ == 0) {
                        bad = true;
                        break;
                    }
                    value = lens_[have_ - 1];
                    rep = 3 + unsigned((hold >> cb) & 3);
                    VX_DROP(cb + 2);
                } else if (sym == 17) {
                    VX_NEED(cb + 3);
                    rep = 3 + unsigned((hold >> cb) & 7);
                    VX_DROP(cb + 3);
                } else {
                    VX_NEED(cb + 7);
                    rep = 11 + unsigned((hold >> cb) & 127);
                    VX_DROP(cb + 7);
                }
                if (have_ + rep > total) {
                    bad = true;
                    break;
                }
                while (rep--) lens_[have_++] = value;
            }
            if (bad || !BuildDynamicTables()) {
                mode_ = Mode::Bad;
                break;
            }
            mode_ = Mode::Len;
            break;
        }
        case Mode::Len: {
            if (size_t(inEnd - in) >= kFastInMin && size_t(outEnd - out) >= kFastOutMin) {
                hold_ = hold;
                bits_ = bits;
                FastLoop(in, inEnd, out, outBeg, outEnd);
                hold = hold_;
                bits = bits_;
                break;
            }
            uint32_t e;
            VX_DECODE(lenCode_, lenBits_, e);
            const uint32_t op = EntryOp(e);
            if (op & DecodeOp::kLiteral) {
                length_ = EntryValue(e);
                mode_ = Mode::Lit;
            } else if (op == DecodeOp::kEndOfBlock) {
                mode_ = Mode::Type;
            } else if (op > DecodeOp::kMaxExtra) {
                mode_ = Mode::Bad;
            } else {
                length_ = EntryValue(e);
                extra_ = op;
                mode_ = Mode::LenExt;
            }
            break;
        }
        case Mode::Lit:
            if (out == outEnd) goto leave;
            *out++ = uint8_t(length_);
            mode_ = Mode::Len;
            break;
        case Mode::LenExt:
            VX_NEED(extra_);
            length_ += uint32_t(hold & Mask(extra_));
            VX_DROP(extra_);
            mode_ = Mode::Dist;
            break;
        case Mode::Dist: {
            uint32_t e;
            VX_DECODE(distCode_, distBits_, e);
            const uint32_t op = EntryOp(e);
            if (op > DecodeOp::kMaxExtra) {
                mode_ = Mode::Bad;
                break;
            }
            offset_ = EntryValue(e);
            extra_ = op;
            mode_ = Mode::DistExt;
            break;
        }
        case Mode::DistExt:
            VX_NEED(extra_);
            offset_ += uint32_t(hold & Mask(extra_));
            VX_DROP(extra_);
            // A distance reaching before the first byte of the stream is
            // corrupt data, never a read of an unwritten window.
            if (offset_ > size_t(whave_) + size_t(out - outBeg)) {
                mode_ = Mode::Bad;
                break;
            }
            mode_ = Mode::Match;
            break;
        case Mode::Match: {
            // The distance was checked against the history plus the output of
            // the call that decoded it. A match resumed on a later call sees
            // only the window: with a window narrower than the distance, the
            // bytes it points at are gone ("invalid distance too far back").
            if (offset_ > size_t(whave_) + size_t(out - outBeg)) {
                mode_ = Mode::Bad;
                break;
            }
            if (out == outEnd) goto leave;
            const uint32_t n = uint32_t(std::min<size_t>(length_, size_t(outEnd - out)));
            out = CopyMatch(out, outBeg, offset_, n);
            length_ -= n;
            if (length_ == 0) mode_ = Mode::Len;
            break;
        }
        case Mode::Check: {
            check_ = Adler32Update(check_, checked, size_t(out - checked));
            checked = out;
            VX_NEED(32);
            const uint32_t stored = __builtin_bswap32(uint32_t(hold & 0xFFFFFFFFu));
            if (stored != check_) {
                mode_ = Mode::Bad;
                break;
            }
            VX_DROP(32);
            mode_ = Mode::Done;
            break;
        }
        case Mode::Done:
        case Mode::Bad:
            goto leave;
        }
    }

leave:
#undef VX_NEED
#undef VX_DROP
#undef VX_DECODE
    hold_ = hold;
    bits_ = bits;
    const size_t produced = size_t(out - outBeg);
    if (produced && mode_ != Mode::Bad) {
        if (rules_.zlibWrapper && mode_ != Mode::Done)
            check_ = Adler32Update(check_, checked, size_t(out - checked));
        if (mode_ != Mode::Done) UpdateHistory(out, produced);
    }
    const size_t consumed = size_t(in - inBeg);
    io.nextIn = in;
    io.availIn -= consumed;
    io.nextOut = out;
    io.availOut -= produced;

    switch (mode_) {
    case Mode::Done: return kInflateStreamEnd;
    case Mode::Bad: return kInflateDataError;
    case Mode::Dict: return kInflateNeedDict;
    default: break;
    }
    if ((consumed == 0 && produced == 0) || finish) return kInflateBufError;
    return kInflateOk;
}

}  // namespace vornix
