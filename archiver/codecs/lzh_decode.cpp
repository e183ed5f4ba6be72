/*
 * Decodes LZSS entries whose symbols are Huffman coded, in two families: -lh1-, whose tree adapts
 * after each symbol, and a block format that sends its code tables ahead of each block. Both entry
 * functions loop alike: take a symbol, store a literal or copy a match from a ring or window that
 * starts as spaces, pass filled stretches to the writer, and stop at the unpacked size. Lh1Model
 * keeps the adaptive tree; StaticDecoder reads tables and symbols for the other family, and
 * WindowOutput tracks its unwritten bytes. When a loop stops early, pending bytes are still
 * flushed unless a write has failed.
 */
#include "archiver/codecs/lzh_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "archiver/codecs/msb_bits.h"

namespace vornix {

namespace {

// Without a cancel pointer an entry cannot be cancelled; with one, the decode loops poll it once
// per symbol.
bool Cancelled(const EntryDecodeCallbacks& cb) { return cb.cancel && *cb.cancel; }

// A negative size counts as 0, so the decode loops do not run and no symbol is read.
int64_t UnpackedOf(const EntryRecord& entry) { return entry.UnpackedSize > 0 ? entry.UnpackedSize : 0; }

// ---------------------------------------------------------------------------
// -lh1-: adaptive Huffman over 314 symbols, LZSS with a 4 KiB ring.

constexpr unsigned kRing = 4096;
constexpr unsigned kLongest = 60;
constexpr unsigned kSymbols = 314;             // 256 literals, lengths 3..60
constexpr unsigned kNodes = 2 * kSymbols - 1;  // 627; the root is the last node
constexpr unsigned kRoot = kNodes - 1;
// Compared with the root's frequency before each update, which keeps the counts within 16 bits and
// below the 0xFFFF sentinel.
constexpr uint16_t kRescaleAt = 0x8000;
constexpr size_t kLh1OutBlock = 32768;

// Upper six bits of an -lh1- position by the first eight bits read, and the
// length of their prefix code: value 0 has a 3-bit code, 1-3 4 bits, 4-11
// 5 bits, 12-23 6 bits, 24-47 7 bits, 48-63 8 bits, assigned in order.
struct PositionPrefix {
    uint8_t upper[256];
    uint8_t length[256];
    constexpr PositionPrefix() : upper(), length() {
        // A code of len bits owns 256 >> len slots, so the six groups fill 32 + 48 + 64 + 48 + 48
        // + 16 = 256 slots and every first byte finds a code.
        const unsigned counts[6] = {1, 3, 8, 12, 24, 16};
        unsigned value = 0, index = 0;
        for (unsigned k = 0; k < 6; ++k) {
            const unsigned len = 3 + k;
            for (unsigned v = 0; v < counts[k]; ++v, ++value)
                for (unsigned r = 0; r < (256u >> len); ++r, ++index) {
                    upper[index] = uint8_t(value);
                    length[index] = uint8_t(len);
                }
        }
    }
};
constexpr PositionPrefix kPositionPrefix;

// The tree lives in flat arrays. Nodes stand in order of rising frequency, siblings sit side by
// side, and a parent has a higher index than its children. son_ holds the left child's index, or
// kNodes + symbol for a leaf; parent_ is the inverse, indexed the same way.
class Lh1Model {
public:
    // All leaves start at frequency 1 and neighbours are paired upwards: node 314 joins nodes 0
    // and 1 with frequency 2, and the root, node 626, joins 624 and 625 with frequency 314.
    Lh1Model() {
        for (unsigned s = 0; s < kSymbols; ++s) {
            freq_[s] = 1;
            son_[s] = uint16_t(s + kNodes);
            parent_[s + kNodes] = uint16_t(s);
        }
        for (unsigned i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
            freq_[j] = uint16_t(freq_[i] + freq_[i + 1]);
            son_[j] = uint16_t(i);
            parent_[i] = parent_[i + 1] = uint16_t(j);
        }
        freq_[kNodes] = 0xFFFF;  // sentinel that ends the upward scans
        // Node 0 is never a parent, so 0 can mark the top of the tree and end the climb in Update.
        parent_[kRoot] = 0;
    }

    // Each call also updates the model, so it can change the codes of the symbols that follow.
    unsigned Decode(MsbBitReader& bits) {
        // Walk down from the root on bits taken 24 at a time (the tree can
        // grow deeper than 16 levels).
        uint32_t peek = bits.Peek(24);
        unsigned used = 0;
        unsigned c = son_[kRoot];
        while (c < kNodes) {
            if (used == 24) {
                bits.Skip(24);
                peek = bits.Peek(24);
                used = 0;
            }
            // c is the left child's index, so adding the bit picks one of the two siblings.
            c = son_[c + ((peek >> (23 - used)) & 1)];
            ++used;
        }
        bits.Skip(used);
        c -= kNodes;
        Update(c);
        return c;
    }

private:
    // Adds one to the leaf's count and to each ancestor's, restoring the order on the way up.
    // Rescaling comes first because it moves leaves, and the parent_ lookup must see their new
    // places.
    void Update(unsigned symbol) {
        if (freq_[kRoot] == kRescaleAt) Rebuild();
        unsigned c = parent_[symbol + kNodes];
        do {
            const uint16_t k = ++freq_[c];
            // Keep the frequencies ordered: swap with the last node of a
            // smaller frequency.
            if (k > freq_[c + 1]) {
                // With frequencies 3, 3, 3, 5 and the first raised to 4, l stops at the last 3,
                // and the swap gives 3, 3, 4, 5.
                unsigned l = c + 1;
                while (k > freq_[l + 1]) ++l;
                freq_[c] = freq_[l];
                freq_[l] = k;
                // The subtrees change places by index alone. The two children of an internal node
                // share a parent, so both links are updated; a leaf has just its entry at kNodes +
                // symbol.
                const unsigned i = son_[c];
                parent_[i] = uint16_t(l);
                if (i < kNodes) parent_[i + 1] = uint16_t(l);
                const unsigned j = son_[l];
                son_[l] = uint16_t(i);
                parent_[j] = uint16_t(c);
                if (j < kNodes) parent_[j + 1] = uint16_t(c);
                son_[c] = uint16_t(j);
                c = l;
            }
            c = parent_[c];
        } while (c != 0);
    }

    // Halves the counts and rebuilds the tree in place: leaves are packed to the front, parents
    // are inserted by frequency, and parent_ is then derived from son_.
    void Rebuild() {
        unsigned j = 0;
        for (unsigned i = 0; i < kNodes; ++i)
            if (son_[i] >= kNodes) {
                // Rounding up keeps a count of 1 at 1, so no leaf drops to zero, and the leaves
                // stay in order.
                freq_[j] = uint16_t((freq_[i] + 1) / 2);
                son_[j] = son_[i];
                ++j;
            }
        for (unsigned i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
            const uint16_t f = uint16_t(freq_[i] + freq_[i + 1]);
            // Searches down from the back for the insertion point. f exceeds both children's
            // counts, so the scan stops before passing them and the parent lands above its
            // children.
            unsigned k = n - 1;
            while (f < freq_[k]) --k;
            ++k;
            std::memmove(&freq_[k + 1], &freq_[k], (n - k) * sizeof(uint16_t));
            freq_[k] = f;
            std::memmove(&son_[k + 1], &son_[k], (n - k) * sizeof(uint16_t));
            son_[k] = uint16_t(i);
        }
        // The root is no node's child, so this loop leaves its parent_ entry at 0.
        for (unsigned i = 0; i < kNodes; ++i) {
            const unsigned k = son_[i];
            if (k >= kNodes) {
                parent_[k] = uint16_t(i);
            } else {
                parent_[k] = parent_[k + 1] = uint16_t(i);
            }
        }
    }

    std::array<uint16_t, kNodes + 1> freq_{};
    std::array<uint16_t, kNodes> son_{};
    std::array<uint16_t, kNodes + kSymbols> parent_{};
};

// ---------------------------------------------------------------------------
// Static-Huffman block format.

constexpr unsigned kNC = 510;  // literal/length symbols
// Symbols 0 to 2 are runs of zero lengths; 3 to 18 stand for code lengths 1 to 16.
constexpr unsigned kNT = 19;   // pre-code symbols
constexpr unsigned kTBit = 5;
constexpr unsigned kCBit = 9;
// The top symbol, 16, reaches distance 32768 + 32767 = 65535, the most the 64 KiB window can
// serve.
constexpr unsigned kMaxNP = 17;  // dicbit 16
constexpr unsigned kWindow = 65536;
constexpr uint16_t kEmpty = 0xFFFF;

// A canonical code with a first-level table of tableBits and a tree of left
// and right links for the longer codes; or, from a count of 0, one symbol
// that every lookup yields without consuming bits.
class CodeTable {
public:
    // Tree nodes are numbered from n to 2n - 1, so a value below n is a symbol and both kinds can
    // share the table and link slots.
    CodeTable(unsigned n, unsigned tableBits)
        : n_(n), tableBits_(tableBits), len_(n), table_(size_t(1) << tableBits), left_(2 * n), right_(2 * n) {}

    // Build needs every entry to be at most 16, as it indexes count with them. Decode reads them
    // again to know how many bits to consume, so they must not change while the table is in use.
    uint8_t* Lengths() { return len_.data(); }
    void SetSingle(unsigned symbol) { single_ = int(symbol); }

    // Builds from Lengths(); false unless the lengths fill the code space
    // exactly.
    bool Build() {
        single_ = -1;
        unsigned count[17] = {};
        for (unsigned s = 0; s < n_; ++s) ++count[len_[s]];
        uint32_t next[18];
        next[1] = 0;
        // next holds the first code of each length, left-aligned in 16 bits. Lengths 1, 2, 2 get
        // codes 0x0000, 0x8000 and 0xC000, and the sum ends at 0x10000; a lone 1-bit code ends at
        // 0x8000 and is refused.
        for (unsigned i = 1; i <= 16; ++i) next[i + 1] = next[i] + (uint32_t(count[i]) << (16 - i));
        if (next[17] != 0x10000) return false;
        std::fill(table_.begin(), table_.end(), kEmpty);
        const unsigned jut = 16 - tableBits_;
        unsigned avail = n_;
        for (unsigned s = 0; s < n_; ++s) {
            const unsigned L = len_[s];
            if (L == 0) continue;
            const uint32_t code = next[L];
            next[L] += uint32_t(1) << (16 - L);
            if (L <= tableBits_) {
                const size_t from = code >> jut;
                // With 8 table bits, the 2-bit code 0x8000 fills 64 slots from slot 128.
                const size_t cnt = size_t(1) << (tableBits_ - L);
                std::fill(table_.begin() + long(from), table_.begin() + long(from + cnt), uint16_t(s));
                continue;
            }
            uint16_t* p = &table_[code >> jut];
            for (unsigned b = tableBits_; b < L; ++b) {
                if (*p == kEmpty) {
                    if (avail >= 2 * n_) return false;
                    left_[avail] = right_[avail] = kEmpty;
                    *p = uint16_t(avail++);
                } else if (*p < n_) {
                    // A shorter code already ends here and would be a prefix of this one.
                    return false;
                }
                p = ((code >> (15 - b)) & 1) ? &right_[*p] : &left_[*p];
            }
            if (*p != kEmpty) return false;
            *p = uint16_t(s);
        }
        return true;
    }

    // The next symbol; false only on a table that was not built completely
    // (which Build refuses, so this is a guard, not a path).
    bool Decode(MsbBitReader& bits, unsigned& symbol) const {
        if (single_ >= 0) {
            symbol = unsigned(single_);
            return true;
        }
        const uint32_t peek = bits.Peek(16);
        unsigned j = table_[peek >> (16 - tableBits_)];
        unsigned b = tableBits_;
        while (j >= n_) {
            if (j == kEmpty || b >= 16) return false;
            j = ((peek >> (15 - b)) & 1) ? right_[j] : left_[j];
            ++b;
        }
        // Bits are consumed by the symbol's own length, however many were peeked.
        bits.Skip(len_[j]);
        symbol = j;
        return true;
    }

private:
    unsigned n_;
    unsigned tableBits_;
    std::vector<uint8_t> len_;
    std::vector<uint16_t> table_;
    std::vector<uint16_t> left_;
    std::vector<uint16_t> right_;
    int single_ = -1;
};

// All calls draw on one bit stream, so order matters: ReadTables at the start of a block, then
// Literal, with Distance only after a match symbol.
class StaticDecoder {
public:
    StaticDecoder(const StaticLzhParams& params, MsbBitReader& bits)
        : np_(std::min<unsigned>(params.np, kMaxNP)),
          pbit_(params.pbit),
          bits_(bits),
          pre_(kNT, 8),
          lit_(kNC, 12),
          pos_(std::max(np_, 1u), 8) {}

    // Reads a block header after its 16-bit size; false on damage.
    bool ReadTables() {
        // The literal lengths are themselves coded with the pre-code, so it has to be built first.
        if (!ReadShortLengths(pre_, kNT, kTBit, 3)) return false;
        if (!ReadLiteralLengths()) return false;
        return ReadShortLengths(pos_, np_, pbit_, -1);
    }

    bool Literal(unsigned& symbol) { return lit_.Decode(bits_, symbol); }

    // The distance of a match (0 means the byte just before).
    bool Distance(uint32_t& distance) {
        unsigned p;
        if (!pos_.Decode(bits_, p)) return false;
        // Symbol 5 means 16 plus 4 further bits, so distances 16 to 31.
        distance = p <= 1 ? p : (uint32_t(1) << (p - 1)) + bits_.Get(p - 1);
        return true;
    }

private:
    // The pre-code and the position code: a count of nbit bits, then 3-bit
    // lengths with 7 and more in unary; `special` is where the pre-code's
    // 2-bit run of zero lengths follows.
    bool ReadShortLengths(CodeTable& t, unsigned nn, unsigned nbit, int special) {
        const unsigned n = bits_.Get(nbit);
        if (n == 0) {
            const unsigned v = bits_.Get(nbit);
            if (v >= nn) return false;
            t.SetSingle(v);
            return true;
        }
        if (n > nn) return false;
        uint8_t* len = t.Lengths();
        unsigned i = 0;
        while (i < n) {
            const uint32_t peek = bits_.Peek(16);
            unsigned c = peek >> 13;
            if (c == 7) {
                // Each further 1 bit adds one to the length: 11110 gives 8 and takes 8 - 3 = 5
                // bits.
                for (uint32_t mask = uint32_t(1) << 12; peek & mask; mask >>= 1)
                    if (++c > 16) return false;
                bits_.Skip(c - 3);
            } else {
                bits_.Skip(3);
            }
            len[i++] = uint8_t(c);
            // The run comes once, after the third length, and is cut at n. The position code
            // passes -1, which never matches.
            if (int(i) == special) {
                unsigned z = bits_.Get(2);
                while (z-- > 0 && i < n) len[i++] = 0;
            }
        }
        // Entries past n may still hold lengths from an earlier block, which would upset the code
        // space sum.
        std::fill(len + i, len + nn, uint8_t(0));
        return t.Build();
    }

    bool ReadLiteralLengths() {
        const unsigned n = bits_.Get(kCBit);
        if (n == 0) {
            const unsigned v = bits_.Get(kCBit);
            if (v >= kNC) return false;
            lit_.SetSingle(v);
            return true;
        }
        if (n > kNC) return false;
        uint8_t* len = lit_.Lengths();
        unsigned i = 0;
        while (i < n) {
            unsigned x;
            if (!pre_.Decode(bits_, x)) return false;
            if (x <= 2) {
                // Runs cover 1, 3 to 18, or 20 to 531 zeros; the loop cuts one that would pass n.
                unsigned run = x == 0 ? 1 : x == 1 ? bits_.Get(4) + 3 : bits_.Get(kCBit) + 20;
                while (run-- > 0 && i < n) len[i++] = 0;
            } else {
                len[i++] = uint8_t(x - 2);
            }
        }
        std::fill(len + i, len + kNC, uint8_t(0));
        return lit_.Build();
    }

    unsigned np_;
    unsigned pbit_;
    MsbBitReader& bits_;
    CodeTable pre_;
    CodeTable lit_;
    CodeTable pos_;
};

// The window and what of it the owner has not been given yet.
class WindowOutput {
public:
    // The minimum write size of 1 keeps Settle from flushing when nothing is pending.
    WindowOutput(EntryWindowWriter& writer, size_t window, size_t writeSize, uint8_t fill)
        : writer_(writer), buf_(window, fill), writeSize_(std::max<size_t>(1, std::min(writeSize, window))) {}

    uint8_t* Data() { return buf_.data(); }
    size_t Size() const { return buf_.size(); }
    // The decoder advances this itself and must call Settle as soon as it reaches Size(), before
    // storing another byte.
    size_t pos = 0;

    // Hands over what is due: the pending bytes once they reach the write
    // size, and everything when the window is full (the position wraps).
    bool Settle() {
        if (pos == buf_.size()) {
            const bool ok = Flush();
            pos = done_ = 0;
            return ok;
        }
        if (pos - done_ >= writeSize_) return Flush();
        return true;
    }
    bool Flush() {
        const size_t from = done_;
        done_ = pos;
        return writer_.Flush(buf_.data() + from, pos - from);
    }

private:
    EntryWindowWriter& writer_;
    std::vector<uint8_t> buf_;
    size_t writeSize_;
    size_t done_ = 0;
};

}  // namespace

void SetStaticLzhParams(StaticLzhParams& params, uint8_t crcWidth, uint8_t dicbit, uint8_t pbit, uint8_t kind) {
    params.crcWidth = crcWidth;
    params.dicbit = dicbit;
    params.pbit = pbit;
    params.kind = kind;
    // There is one position symbol for each bit length from 0 to dicbit: 13 gives 14 symbols and
    // distances up to 4096 + 4095 = 8191.
    params.np = unsigned(dicbit) + 1;
    params.writeSize = kind < 5 ? 26624 : 65536;
    params.decrypt = kind == 1 || kind == 2;
}

StaticLzhParams StaticLzhCallerParams(StaticLzhCaller caller, bool encrypted) {
    StaticLzhParams p;
    // pbit must be wide enough to hold np as a count: 13 and 14 fit in 4 bits, 16 and 17 need 5.
    switch (caller) {
        case StaticLzhCaller::Lh4: SetStaticLzhParams(p, 16, 12, 4, 3); break;
        case StaticLzhCaller::Lh5: SetStaticLzhParams(p, 16, 13, 4, 3); break;
        case StaticLzhCaller::Lh6: SetStaticLzhParams(p, 16, 15, 5, 5); break;
        case StaticLzhCaller::Lh7: SetStaticLzhParams(p, 16, 16, 5, 6); break;
        case StaticLzhCaller::Zoo2: SetStaticLzhParams(p, 16, 13, 4, 0); break;
        case StaticLzhCaller::Bh1: SetStaticLzhParams(p, 32, 13, 4, encrypted ? 1 : 0); break;
        case StaticLzhCaller::Bh3: SetStaticLzhParams(p, 32, 15, 5, encrypted ? 1 : 0); break;
        case StaticLzhCaller::Arj: SetStaticLzhParams(p, 32, 16, 5, encrypted ? 2 : 0); break;
    }
    return p;
}

bool DecodeLh1Entry(const EntryDecodeCallbacks& cb, const EntryRecord& entry, int* statusOut) {
    EntryBlockReader reader(cb, entry);
    EntryWindowWriter writer(cb, entry);
    MsbBitReader bits(reader);
    Lh1Model model;
    // The ring starts as spaces everywhere, so a match reaching before the
    // entry's first byte copies spaces and nothing reads an unset byte.
    std::vector<uint8_t> ring(kRing, ' ');
    unsigned r = kRing - kLongest;
    std::vector<uint8_t> out(kLh1OutBlock);
    size_t fill = 0;
    int64_t left = UnpackedOf(entry);
    int status = kEntryOk;

    // Each byte goes both to the ring, where later matches find it, and to the output block. A
    // failed write shows only in status, which the loops test.
    auto put = [&](uint8_t b) {
        ring[r] = b;
        r = (r + 1) & (kRing - 1);
        out[fill++] = b;
        if (fill == out.size()) {
            if (!writer.Flush(out.data(), fill)) status = kEntryWriteFailed;
            fill = 0;
        }
    };

    while (left > 0 && status == kEntryOk) {
        const unsigned c = model.Decode(bits);
        if (c < 256) {
            put(uint8_t(c));
            --left;
        } else {
            unsigned i = bits.Get(8);
            const unsigned upper = kPositionPrefix.upper[i];
            // The first 8 bits hold the prefix and the start of the six low position bits. After a
            // 3-bit prefix 5 of them are already in, so 3 - 2 = 1 more is read.
            const unsigned extra = kPositionPrefix.length[i] - 2u;
            i = (i << extra) | bits.Get(extra);
            const unsigned position = upper * 64 + (i & 63);
            // Position 0 is the byte just written. The unsigned subtraction may wrap, and the mask
            // still finds the slot because the ring size is a power of two.
            unsigned src = (r - position - 1) & (kRing - 1);
            // A match never runs past the unpacked size.
            const unsigned len = unsigned(std::min<int64_t>(c - 253, left));
            left -= len;
            for (unsigned k = 0; k < len && status == kEntryOk; ++k) {
                put(ring[src]);
                src = (src + 1) & (kRing - 1);
            }
        }
        if (status == kEntryOk && Cancelled(cb)) status = kEntryCancelled;
    }
    if (status != kEntryWriteFailed && !writer.Flush(out.data(), fill)) status = kEntryWriteFailed;
    if (statusOut) *statusOut = status;
    return status == kEntryOk;
}

bool DecodeStaticLzhEntry(const StaticLzhParams& params, const EntryDecodeCallbacks& cb, const EntryRecord& entry,
                          int* statusOut) {
    EntryRecord packed = entry;
    // Flag bit 0 follows params.decrypt for the reader alone; the writer gets the caller's entry
    // unchanged.
    packed.Flags = uint16_t((entry.Flags & ~1u) | (params.decrypt ? 1u : 0u));
    EntryBlockReader reader(cb, packed);
    EntryWindowWriter writer(cb, entry);
    MsbBitReader bits(reader);
    StaticDecoder decoder(params, bits);
    WindowOutput win(writer, kWindow, params.writeSize, ' ');
    uint8_t* w = win.Data();
    const size_t wsize = win.Size();
    int64_t left = UnpackedOf(entry);
    unsigned blockLeft = 0;
    int status = kEntryOk;

    while (left > 0) {
        if (blockLeft == 0) {
            // Counts the block's symbols, with a match as one. Zero must be refused, or the
            // decrement below would wrap.
            blockLeft = bits.Get(16);
            if (blockLeft == 0 || !decoder.ReadTables()) {
                status = kEntryInvalidData;
                break;
            }
        }
        --blockLeft;
        unsigned c;
        if (!decoder.Literal(c)) {
            status = kEntryInvalidData;
            break;
        }
        if (c < 256) {
            w[win.pos++] = uint8_t(c);
            --left;
            if (!win.Settle()) status = kEntryWriteFailed;
        } else {
            uint32_t distance;
            if (!decoder.Distance(distance)) {
                status = kEntryInvalidData;
                break;
            }
            // The final match stops at the unpacked size.
            const size_t len = size_t(std::min<int64_t>(c - 253, left));
            left -= int64_t(len);
            // Adding wsize first keeps the sum from going below zero: position 10 and distance 20
            // give source 65525, in the previous lap of the window.
            size_t src = (win.pos + wsize - distance - 1) & (wsize - 1);
            if (src < win.pos && win.pos + len <= wsize) {
                // Neither wraps nor crosses the window end; overlapping
                // copies repeat bytes, so copy forwards one at a time.
                uint8_t* d = w + win.pos;
                const uint8_t* s = w + src;
                for (size_t k = 0; k < len; ++k) d[k] = s[k];
                win.pos += len;
                if (!win.Settle()) status = kEntryWriteFailed;
            } else {
                for (size_t k = 0; k < len; ++k) {
                    w[win.pos++] = w[src];
                    src = (src + 1) & (wsize - 1);
                    // At the window end the bytes must go out mid-match, before the rest of the
                    // copy overwrites the start.
                    if (win.pos == wsize && !win.Settle()) {
                        status = kEntryWriteFailed;
                        break;
                    }
                }
                // If the match ended exactly at the window end, the position is already 0 and this
                // call does nothing.
                if (status == kEntryOk && !win.Settle()) status = kEntryWriteFailed;
            }
        }
        if (status != kEntryOk) break;
        if (Cancelled(cb)) {
            status = kEntryCancelled;
            break;
        }
    }
    // An earlier status of damage or cancellation stands unless this flush fails too.
    if (status != kEntryWriteFailed && !win.Flush()) status = kEntryWriteFailed;
    if (statusOut) *statusOut = status;
    return status == kEntryOk;
}

}  // namespace vornix
