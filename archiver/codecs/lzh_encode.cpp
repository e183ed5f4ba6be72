/*
 * Packs a byte stream into static-Huffman LZ77 blocks. Run steps through a two-window text buffer
 * with NextMatch, which removes the leaf leaving the window and inserts the current position into
 * a search tree, leaving the match found in matchLen_ and matchPos_. Output buffers the chosen
 * literals and matches and counts their symbols; SendBlock has CodeBuilder turn the counts into
 * codes, writes the tables and then replays the buffer. Bits pass through PutBits and Drain to the
 * owner's write callback. A tree slot has to be deleted before it is reused, and a block's counts
 * have to be complete before its tables are written.
 */
#include "archiver/codecs/lzh_encode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archiver/codecs/msb_bits.h"
#include "archiver/codecs/percent.h"

namespace vornix {

namespace {

constexpr unsigned kMaxMatch = 256;
constexpr unsigned kThreshold = 3;  // shortest match
// 256 literals plus the match lengths 3 to 256, which are 254 symbols: length 3 is symbol 256 and
// length 256 is symbol 509.
constexpr unsigned kNC = 510;
// Three symbols for runs of zeros plus code lengths 1 to 16 shifted up by two, so the highest
// symbol is 18.
constexpr unsigned kNT = 19;
constexpr unsigned kTBit = 5;
constexpr unsigned kCBit = 9;
constexpr unsigned kMaxCodeLen = 16;
constexpr size_t kBufferSize = 32768;  // code buffer and output byte buffer
// Highest hash index: q + c * 2^(dicbit - 9) + 2D for the largest window
// (D = 16384); smaller windows stay below it.
constexpr size_t kHashEnd = 57568;
constexpr uint16_t kPending = 0x8000;  // a position still to be pushed up to the parents
constexpr uint16_t kNil = 0;

// Canonical Huffman code construction over one alphabet, lengths limited to
// 16 bits.
class CodeBuilder {
public:
    // Builds lengths and codes for n symbols from freq (which needs room for
    // 2n - 1 entries: internal nodes keep their sums there). Returns the
    // root: a symbol below n when fewer than two symbols occur (its length
    // and code are 0), else an internal node whose frequency is the total.
    unsigned Build(unsigned n, uint16_t* freq, uint8_t* len, uint16_t* code) {
        n_ = n;
        freq_ = freq;
        // The heap is 1-based. Filling it with zeros also makes heap_[1] readable when no symbol
        // occurs, in which case Build returns symbol 0.
        heap_.assign(n + 2, 0);
        left_.assign(2 * n, 0);
        right_.assign(2 * n, 0);
        order_.clear();
        unsigned heapSize = 0;
        for (unsigned i = 0; i < n; ++i) {
            len[i] = 0;
            code[i] = 0;
            if (freq[i]) heap_[++heapSize] = uint16_t(i);
        }
        if (heapSize < 2) return heap_[1];
        heapSize_ = heapSize;
        for (unsigned i = heapSize_ / 2; i >= 1; --i) DownHeap(i);
        unsigned avail = n;
        unsigned k = 0;
        do {
            const unsigned i = heap_[1];
            // Leaves enter order_ as they leave the heap, so the list runs from the least to the
            // most frequent; MakeLengths relies on that order.
            if (i < n) order_.push_back(uint16_t(i));
            heap_[1] = heap_[heapSize_--];
            DownHeap(1);
            const unsigned j = heap_[1];
            if (j < n) order_.push_back(uint16_t(j));
            k = avail++;
            // The sum must fit 16 bits. The total is the number of codes in a block, and each code
            // takes at least one byte of the 32768-byte buffer, so it does.
            freq_[k] = uint16_t(freq_[i] + freq_[j]);
            heap_[1] = uint16_t(k);
            DownHeap(1);
            left_[k] = uint16_t(i);
            right_[k] = uint16_t(j);
        } while (heapSize_ > 1);
        MakeLengths(k, len);
        MakeCodes(len, code);
        return k;
    }

private:
    // Sinks entry i of a min-heap on frequency: smaller children move up until the entry is no
    // larger than both of its children.
    void DownHeap(unsigned i) {
        const uint16_t k = heap_[i];
        unsigned j;
        while ((j = 2 * i) <= heapSize_) {
            if (j < heapSize_ && freq_[heap_[j]] > freq_[heap_[j + 1]]) ++j;
            if (freq_[k] <= freq_[heap_[j]]) break;
            heap_[i] = heap_[j];
            i = j;
        }
        heap_[i] = k;
    }

    void MakeLengths(unsigned root, uint8_t* len) {
        std::fill(std::begin(lenCount_), std::end(lenCount_), 0u);
        // Depth of every leaf, deeper than 16 counted as 16.
        std::vector<std::pair<uint16_t, unsigned>> stack{{uint16_t(root), 0u}};
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            if (node < n_) {
                ++lenCount_[std::min(depth, kMaxCodeLen)];
            } else {
                stack.push_back({left_[node], depth + 1});
                stack.push_back({right_[node], depth + 1});
            }
        }
        uint32_t cum = 0;
        // Measures the code space in units of one 16-bit code: a code of length i takes 2^(16 - i)
        // units, and a complete code takes 65536.
        for (unsigned i = kMaxCodeLen; i > 0; --i) cum += lenCount_[i] << (kMaxCodeLen - i);
        // Codes cut to 16 bits overfill the code space: take one code off
        // length 16 and move one from the longest shorter length down a level
        // (where it counts twice) until the space is exactly full.
        while (cum != (uint32_t(1) << kMaxCodeLen)) {
            --lenCount_[kMaxCodeLen];
            for (unsigned i = kMaxCodeLen - 1; i > 0; --i) {
                if (lenCount_[i] != 0) {
                    --lenCount_[i];
                    lenCount_[i + 1] += 2;
                    break;
                }
            }
            // The move itself leaves the sum alone, so each round lowers it by the one code taken
            // off length 16. Example: 18 leaves in a chain have depths 1 to 16, 17 and 17; capped,
            // three codes have length 16 and the sum is 65537. One round turns the length-15 code
            // into two of length 16, giving four there and exactly 65536.
            --cum;
        }
        // The least frequent leaves (taken first) get the longest codes.
        size_t at = 0;
        for (unsigned i = kMaxCodeLen; i > 0; --i)
            for (unsigned k = lenCount_[i]; k > 0; --k) len[order_[at++]] = uint8_t(i);
    }

    void MakeCodes(const uint8_t* len, uint16_t* code) {
        uint32_t start[kMaxCodeLen + 2];
        start[1] = 0;
        // The first code of each length follows the last one of the length before, with a zero bit
        // appended. For lengths 1, 2, 2 the starts are 0 and 2, giving the codes 0, 10 and 11. The
        // round for length 16 writes start[17], hence the array size.
        for (unsigned i = 1; i <= kMaxCodeLen; ++i) start[i + 1] = (start[i] + lenCount_[i]) << 1;
        for (unsigned i = 0; i < n_; ++i) code[i] = uint16_t(start[len[i]]++);
    }

    unsigned n_ = 0;
    uint16_t* freq_ = nullptr;
    unsigned heapSize_ = 0;
    std::vector<uint16_t> heap_;
    std::vector<uint16_t> left_;
    std::vector<uint16_t> right_;
    std::vector<uint16_t> order_;
    unsigned lenCount_[kMaxCodeLen + 1] = {};
};

class Encoder {
public:
    Encoder(const StaticLzhParams& params, const LzhEncodeCallbacks& cb)
        : cb_(cb),
          dicbit_(params.dicbit),
          dicSize_(1u << params.dicbit),
          np_(params.dicbit + 1u),
          pbit_(params.pbit),
          text_(2 * dicSize_ + kMaxMatch + 1),
          level_(dicSize_ + 256),
          childCount_(dicSize_ + 256),
          position_(dicSize_ + 256),
          parent_(2 * dicSize_),
          prev_(2 * dicSize_),
          next_(kHashEnd),
          codeBuf_(kBufferSize),
          cFreq_(2 * kNC - 1),
          pFreq_(2 * np_ - 1),
          tFreq_(2 * kNT - 1),
          cLen_(kNC),
          cCode_(kNC),
          pLen_(np_),
          pCode_(np_),
          tLen_(kNT),
          tCode_(kNT) {
        // Passes the address of the running input count rather than its value, so the limit rises
        // with later reads. The encoder therefore has to stay at one address while it is in use.
        out_.SetBudget(&inputRead_);
    }

    int Run(LzhEncodeResult& result) {
        InitTree();
        remainder_ = ReadInput(&text_[dicSize_], dicSize_ + kMaxMatch);
        matchLen_ = 0;
        pos_ = dicSize_;
        InsertNode();
        // The buffer beyond the input holds bytes that are not data, and a match may run into
        // them. The cut also keeps remainder_, which is unsigned, from passing below zero when the
        // match is stepped over.
        if (matchLen_ > remainder_) matchLen_ = remainder_;
        while (remainder_ > 0 && !Stopped()) {
            // Keeps the match of the position about to be left, because NextMatch overwrites both
            // members. The decision below compares it with the match one byte further on.
            const unsigned lastLen = matchLen_;
            const unsigned lastPos = matchPos_;
            NextMatch();
            if (matchLen_ > remainder_) matchLen_ = remainder_;
            if (matchLen_ > lastLen || lastLen < kThreshold) {
                Output(text_[pos_ - 1], 0);
            } else {
                // The match began at pos_ - 1, so its distance less one is pos_ - lastPos - 2. The
                // mask repairs the case where NextMatch has just slid the window: with 8192 bytes,
                // a match at 16383 against 16000 has distance 383, pos_ is now 8192, and 8192 -
                // 16000 - 2 masked gives 382.
                Output(lastLen + (256 - kThreshold), (pos_ - lastPos - 2) & (dicSize_ - 1));
                // One byte of the match was already passed by the NextMatch above, so lastLen - 1
                // steps remain. Each skipped position still goes into the tree, so that later
                // matches can refer to it.
                for (unsigned k = lastLen - 1; k > 0 && !Stopped(); --k) NextMatch();
                if (matchLen_ > remainder_) matchLen_ = remainder_;
            }
            if (cb_.cancel && *cb_.cancel) cancelled_ = true;
        }
        if (!Stopped()) {
            SendBlock();
            // Seven zero bits after the last code, as LHA itself ends a
            // stream: a code of no bits (the one symbol of a table with a
            // single entry) may be the stream's last, and decoders that
            // look ahead before decoding it (unar, jlha) would otherwise
            // run out of input and fail or drop the last match.
            PutBits(7, 0);
            out_.Align();
        }
        // Runs after a stop as well, so packedSize counts the bytes still buffered at that point.
        // After a failed write nothing more is offered to the owner.
        if (!writeFailed_) Drain();
        result.inputSize = int64_t(inputRead_);
        result.packedSize = int64_t(packed_);
        result.unpackable = out_.Over();
        if (writeFailed_) return kEntryWriteFailed;
        if (cancelled_) return kEntryCancelled;
        return kEntryOk;
    }

private:
    bool Stopped() const { return out_.Over() || writeFailed_ || cancelled_; }

    // ---- input -----------------------------------------------------------

    unsigned ReadInput(uint8_t* dst, unsigned count) {
        unsigned total = 0;
        while (total < count && !inputEnded_ && cb_.read) {
            // A reader may return less than asked, so the loop goes on until the buffer is full;
            // only 0 ends the input, and inputEnded_ keeps the reader from being called again. The
            // cap stops an overstated count from moving total past the buffer.
            const uint32_t got = std::min(cb_.read(dst + total, count - total), count - total);
            if (got == 0) {
                inputEnded_ = true;
                break;
            }
            total += got;
            inputRead_ += got;
            if (cb_.inputLeft) *cb_.inputLeft -= got;
            if (cb_.bytesLeft) *cb_.bytesLeft -= got;
            if (cb_.progress) {
                const int64_t left = cb_.bytesLeft ? *cb_.bytesLeft : 0;
                cb_.progress(Percent64(int64_t(inputRead_), cb_.inputSize), Percent64(cb_.bytesTotal - left, cb_.bytesTotal));
            }
        }
        return total;
    }

    // ---- output ----------------------------------------------------------

    void PutBits(unsigned n, uint32_t value) {
        out_.Put(value, n);
        if (out_.Bytes().size() > kBufferSize) Drain();
    }

    // Hands over everything buffered in one call. A short write counts as a failure, and so does a
    // missing write callback when there are bytes to write.
    void Drain() {
        auto& bytes = out_.Bytes();
        if (bytes.empty() || writeFailed_) return;
        const uint32_t n = uint32_t(bytes.size());
        const uint32_t written = cb_.write ? std::min(cb_.write(bytes.data(), n), n) : 0;
        packed_ += written;
        if (written != n) writeFailed_ = true;
        bytes.clear();
    }

    // ---- search tree -----------------------------------------------------

    size_t Hash(unsigned q, uint8_t c) const { return q + (size_t(c) << (dicbit_ - 9)) + 2 * size_t(dicSize_); }

    // Node 0 means none, 1 to dicSize_ - 1 are inner nodes chained in a free list, and dicSize_ up
    // to 2 * dicSize_ - 1 are leaves, numbered by their text position. The 256 roots, one per
    // first byte, share the lowest leaf numbers but use level_ and position_, which leaves do not.
    // A leaf with parent kNil is not in the tree.
    void InitTree() {
        for (unsigned i = dicSize_; i < dicSize_ + 256; ++i) {
            level_[i] = 1;
            position_[i] = kNil;
        }
        for (unsigned i = dicSize_; i < 2 * dicSize_; ++i) parent_[i] = kNil;
        avail_ = 1;
        for (unsigned i = 1; i < dicSize_ - 1; ++i) next_[i] = uint16_t(i + 1);
        next_[dicSize_ - 1] = kNil;
        for (size_t i = 2 * size_t(dicSize_); i < kHashEnd; ++i) next_[i] = kNil;
    }

    // Finds the child of q whose edge starts with c, or kNil. Comparing parents is enough although
    // a chain mixes children of several nodes: for one q, two different bytes hash to different
    // slots.
    unsigned Child(unsigned q, uint8_t c) {
        unsigned r = next_[Hash(q, c)];
        parent_[kNil] = uint16_t(q);  // the walk ends at node 0 when q has no such child
        while (parent_[r] != q) r = next_[r];
        return r;
    }

    void MakeChild(unsigned q, uint8_t c, unsigned r) {
        const size_t h = Hash(q, c);
        const unsigned t = next_[h];
        next_[h] = uint16_t(r);
        next_[r] = uint16_t(t);
        prev_[t] = uint16_t(r);
        // The first node of a chain has the hash slot itself as its predecessor. Slots live in
        // next_ behind the node numbers, so unlinking needs no special case for the head; the
        // highest slot, 57567, still fits 16 bits.
        prev_[r] = uint16_t(h);
        parent_[r] = uint16_t(q);
        ++childCount_[q];
    }

    // Called when pos_ and the node old agree for matchLen_ bytes and then differ. A new inner
    // node of that depth takes old's place, and old and pos_ become its two children. The free
    // list cannot run dry: every inner node has at least two children, so there are fewer of them
    // than leaves.
    void Split(unsigned old) {
        const unsigned n = avail_;
        avail_ = next_[n];
        childCount_[n] = 0;
        unsigned t = prev_[old];
        prev_[n] = uint16_t(t);
        next_[t] = uint16_t(n);
        t = next_[old];
        next_[n] = uint16_t(t);
        prev_[t] = uint16_t(n);
        // The links and parent of old have to be copied before the MakeChild calls, which
        // overwrite them.
        parent_[n] = parent_[old];
        level_[n] = uint16_t(matchLen_);
        position_[n] = uint16_t(pos_);
        MakeChild(n, text_[matchPos_ + matchLen_], old);
        MakeChild(n, text_[pos_ + matchLen_], pos_);
    }

    void InsertNode() {
        unsigned q, r;
        if (matchLen_ >= 4) {
            // The match at the previous position, one shorter, starts one
            // byte further: climb from its leaf to the node of that depth.
            --matchLen_;
            r = (matchPos_ + 1) | dicSize_;
            while ((q = parent_[r]) == kNil) r = next_[r];
            while (level_[q] >= matchLen_) {
                r = q;
                q = parent_[q];
            }
            unsigned t = q;
            // Passes the new position upward lazily. A marked node takes it, loses its mark and
            // hands it on; the first unmarked inner node takes it with the mark and ends the
            // climb. Roots are never marked, so the climb ends there at the latest.
            while (position_[t] & kPending) {
                position_[t] = uint16_t(pos_);
                t = parent_[t];
            }
            if (t < dicSize_) position_[t] = uint16_t(pos_ | kPending);
        } else {
            q = text_[pos_] + dicSize_;
            const uint8_t c = text_[pos_ + 1];
            if ((r = Child(q, c)) == kNil) {
                MakeChild(q, c, pos_);
                matchLen_ = 1;
                return;
            }
            // The root stands for the first byte and the hashed edge for the second, so two bytes
            // are already known to match.
            matchLen_ = 2;
        }
        for (;;) {
            unsigned limit;
            if (r >= dicSize_) {
                limit = kMaxMatch;
                matchPos_ = r;
            } else {
                limit = level_[r];
                matchPos_ = position_[r] & ~kPending;
            }
            // A number at or above pos_ was assigned before the window last slid, so its bytes now
            // lie one window lower. With 8192 bytes and pos_ 9000, leaf 12000 means text position
            // 3808, a distance of 5192.
            if (matchPos_ >= pos_) matchPos_ -= dicSize_;
            const uint8_t* t1 = &text_[pos_ + matchLen_];
            const uint8_t* t2 = &text_[matchPos_ + matchLen_];
            while (matchLen_ < limit) {
                if (*t1 != *t2) {
                    Split(r);
                    return;
                }
                ++matchLen_;
                ++t1;
                ++t2;
            }
            if (matchLen_ >= kMaxMatch) break;
            // Every inner node passed on the way down takes the newest position. Its mark may be
            // dropped, since the nodes above have already been given this position or a mark for
            // it.
            position_[r] = uint16_t(pos_);
            q = r;
            if ((r = Child(q, *t1)) == kNil) {
                MakeChild(q, *t1, pos_);
                return;
            }
            // The byte that selected the child has matched through the hash, so the comparison
            // resumes one byte later.
            ++matchLen_;
        }
        // A full-length match with leaf r: pos takes r's place in the tree,
        // and r's next link points at its successor for the climb above.
        unsigned t = prev_[r];
        prev_[pos_] = uint16_t(t);
        next_[t] = uint16_t(pos_);
        t = next_[r];
        next_[pos_] = uint16_t(t);
        prev_[t] = uint16_t(pos_);
        parent_[pos_] = uint16_t(q);
        parent_[r] = kNil;
        next_[r] = uint16_t(pos_);
    }

    // Removes the leaf of the position leaving the window (its slot is pos_).
    void DeleteNode() {
        // The leaf was already replaced by a later position with the same 256 bytes, so it is no
        // longer linked anywhere.
        if (parent_[pos_] == kNil) return;
        unsigned r = prev_[pos_];
        unsigned s = next_[pos_];
        next_[r] = uint16_t(s);
        prev_[s] = uint16_t(r);
        r = parent_[pos_];
        parent_[pos_] = kNil;
        // Roots stay even without children; the test order also means their child counts are not
        // lowered here.
        if (r >= dicSize_ || --childCount_[r] > 1) return;
        // r keeps one child: it goes, and the child takes its place.
        unsigned t = position_[r] & ~kPending;
        if (t >= pos_) t -= dicSize_;
        s = t;
        unsigned q = parent_[r];
        unsigned u;
        // The node r is about to vanish, so its position is first handed to its ancestors, or they
        // could go on naming text that has left the window. Both values are brought below pos_
        // before they are compared, so the larger is the newer. Marked nodes pass it on, and the
        // first unmarked inner node keeps it with a mark.
        while ((u = position_[q]) & kPending) {
            u &= ~kPending;
            if (u >= pos_) u -= dicSize_;
            if (u > s) s = u;
            position_[q] = uint16_t(s | dicSize_);
            q = parent_[q];
        }
        if (q < dicSize_) {
            if (u >= pos_) u -= dicSize_;
            if (u > s) s = u;
            position_[q] = uint16_t(s | dicSize_ | kPending);
        }
        // The remaining child is found by the byte that follows r's shared prefix, read at r's own
        // stored position. This relies on that position belonging to the child that is left.
        s = Child(r, text_[t + level_[r]]);
        t = prev_[s];
        u = next_[s];
        next_[t] = uint16_t(u);
        prev_[u] = uint16_t(t);
        t = prev_[r];
        next_[t] = uint16_t(s);
        prev_[s] = uint16_t(t);
        t = next_[r];
        prev_[t] = uint16_t(s);
        next_[s] = uint16_t(t);
        parent_[s] = parent_[r];
        parent_[r] = kNil;
        next_[r] = uint16_t(avail_);
        avail_ = r;
    }

    void NextMatch() {
        --remainder_;
        if (++pos_ == 2 * dicSize_) {
            // The upper window and its 256 bytes of lookahead move down, and the two ranges
            // overlap, hence memmove. Leaf numbers need no change: each stays in the upper
            // window's range, and a number not below pos_ is read as one window older.
            std::memmove(&text_[0], &text_[dicSize_], dicSize_ + kMaxMatch);
            remainder_ += ReadInput(&text_[dicSize_ + kMaxMatch], dicSize_);
            pos_ = dicSize_;
        }
        // The new position uses the slot of the position exactly one window back, so that leaf has
        // to go before InsertNode links the slot again.
        DeleteNode();
        InsertNode();
    }

    // ---- Huffman blocks --------------------------------------------------

    void Output(unsigned c, unsigned p) {
        // The mask starts at zero, so the first call opens a group, as does every eighth call
        // after it.
        if ((outputMask_ >>= 1) == 0) {
            outputMask_ = 0x80;
            // A group needs at most 25 bytes: the flag byte and eight matches of three bytes. One
            // starting at 32743 ends exactly at the end of the buffer, so a block is sent from
            // 32744 on.
            if (outputPos_ >= kBufferSize - 3 * 8) {
                SendBlock();
                if (Stopped()) return;
                outputPos_ = 0;
            }
            flagPos_ = outputPos_++;
            codeBuf_[flagPos_] = 0;
        }
        // Only the low eight bits are kept; for a length symbol the flag bit stands for the
        // missing 256, which SendBlock adds back.
        codeBuf_[outputPos_++] = uint8_t(c);
        ++cFreq_[c];
        if (c >= 256) {
            codeBuf_[flagPos_] |= uint8_t(outputMask_);
            codeBuf_[outputPos_++] = uint8_t(p >> 8);
            codeBuf_[outputPos_++] = uint8_t(p);
            unsigned bitsOfP = 0;
            while (p) {
                p >>= 1;
                ++bitsOfP;
            }
            // The position symbol is the bit length of p: 0 for 0, 1 for 1, and 9 for 382. As p is
            // below the window size, the symbol is at most dicbit_, the last of the np_ symbols.
            ++pFreq_[bitsOfP];
        }
    }

    // How many literal/length code lengths are sent: the trailing zeros are not.
    unsigned LiteralLengthCount() const {
        unsigned n = kNC;
        while (n > 0 && cLen_[n - 1] == 0) --n;
        return n;
    }

    // The first n literal/length code lengths as pre-code symbols, the one
    // walk behind both counting and writing them: a length k is symbol k + 2;
    // runs of zeros become symbols 0 to 2 with their extra bits.
    // visit(symbol, extraBits, extraValue).
    template <class Visit>
    void WalkLiteralLengths(unsigned n, Visit visit) const {
        unsigned i = 0;
        while (i < n) {
            const unsigned k = cLen_[i++];
            if (k != 0) {
                visit(k + 2, 0u, 0u);
                continue;
            }
            unsigned count = 1;
            while (i < n && cLen_[i] == 0) {
                ++i;
                ++count;
            }
            if (count <= 2) {
                for (unsigned j = 0; j < count; ++j) visit(0u, 0u, 0u);
            } else if (count <= 18) {
                // Symbol 1 covers runs of 3 to 18 zeros in four bits and symbol 2 starts at 20. A
                // run of 19 fits neither, so it is sent as one single zero and a run of 18.
                visit(1u, 4u, count - 3);
            } else if (count == 19) {
                visit(0u, 0u, 0u);
                visit(1u, 4u, 15u);
            } else {
                visit(2u, unsigned(kCBit), count - 20);
            }
        }
    }

    void CountPreCodeFreq() {
        // Only the symbols need clearing, since Build writes each entry above them before reading
        // it.
        std::fill(tFreq_.begin(), tFreq_.begin() + kNT, uint16_t(0));
        WalkLiteralLengths(LiteralLengthCount(), [this](unsigned symbol, unsigned, unsigned) { ++tFreq_[symbol]; });
    }

    // Writes the lengths of a small alphabet without trailing zeros, preceded by their count in
    // nbit bits. With special at 3, a two-bit field after the third length tells how many of the
    // next three are zero and left out; -1 turns this off.
    void WriteShortLengths(const uint8_t* len, unsigned n, unsigned nbit, int special) {
        while (n > 0 && len[n - 1] == 0) --n;
        PutBits(nbit, n);
        unsigned i = 0;
        while (i < n) {
            const unsigned k = len[i++];
            if (k <= 6) {
                PutBits(3, k);
            } else {
                // Lengths from 7 up are k - 4 one bits and a closing zero: 7 is 1110 and 8 is
                // 11110. The first three ones set them apart from the three-bit lengths 0 to 6.
                PutBits(k - 3, (uint32_t(1) << (k - 3)) - 2);
            }
            if (int(i) == special) {
                while (i < 6 && len[i] == 0) ++i;
                PutBits(2, (i - 3) & 3);
            }
        }
    }

    void PutPreCode(unsigned x) { PutBits(tLen_[x], tCode_[x]); }

    void WriteLiteralLengths() {
        const unsigned n = LiteralLengthCount();
        PutBits(kCBit, n);
        WalkLiteralLengths(n, [this](unsigned symbol, unsigned extraBits, unsigned extraValue) {
            PutPreCode(symbol);
            if (extraBits) PutBits(extraBits, extraValue);
        });
    }

    void SendBlock() {
        const unsigned root = builder_.Build(kNC, cFreq_.data(), cLen_.data(), cCode_.data());
        // The root's frequency is the number of codes in the block, also when a single symbol
        // occurs and the root is that symbol.
        const unsigned size = cFreq_[root];
        PutBits(16, size);
        if (root >= kNC) {
            CountPreCodeFreq();
            const unsigned troot = builder_.Build(kNT, tFreq_.data(), tLen_.data(), tCode_.data());
            if (troot >= kNT) {
                WriteShortLengths(tLen_.data(), kNT, kTBit, 3);
            } else {
                PutBits(kTBit, 0);
                PutBits(kTBit, troot);
            }
            WriteLiteralLengths();
        } else {
            // With a single symbol both tables are sent with a count of zero followed by the
            // symbol, and each literal/length code then takes no bits.
            PutBits(kTBit, 0);
            PutBits(kTBit, 0);
            PutBits(kCBit, 0);
            PutBits(kCBit, root);
        }
        const unsigned proot = builder_.Build(np_, pFreq_.data(), pLen_.data(), pCode_.data());
        if (proot >= np_) {
            WriteShortLengths(pLen_.data(), np_, pbit_, -1);
        } else {
            // Also taken by a block without matches: Build then returns 0, which is written as the
            // single position symbol.
            PutBits(pbit_, 0);
            PutBits(pbit_, proot);
        }
        size_t at = 0;
        unsigned flags = 0;
        for (unsigned i = 0; i < size && !Stopped(); ++i) {
            if (i % 8 == 0) {
                flags = codeBuf_[at++];
            } else {
                flags <<= 1;
            }
            if (flags & 0x80) {
                const unsigned c = codeBuf_[at++] + 256u;
                PutBits(cLen_[c], cCode_[c]);
                unsigned p = unsigned(codeBuf_[at] << 8) | codeBuf_[at + 1];
                at += 2;
                unsigned b = 0;
                for (unsigned q = p; q; q >>= 1) ++b;
                PutBits(pLen_[b], pCode_[b]);
                // The highest bit of p is implied by the symbol, so only the b - 1 bits below it
                // follow. For p = 382, b is 9 and the eight bits sent hold 126.
                if (b > 1) PutBits(b - 1, p & (0xFFFFu >> (17 - b)));
            } else {
                const unsigned c = codeBuf_[at++];
                PutBits(cLen_[c], cCode_[c]);
            }
        }
        // Output adds to these counts, so each block has to start from zero.
        std::fill(cFreq_.begin(), cFreq_.end(), uint16_t(0));
        std::fill(pFreq_.begin(), pFreq_.end(), uint16_t(0));
    }

    const LzhEncodeCallbacks& cb_;
    unsigned dicbit_;
    unsigned dicSize_;
    unsigned np_;
    unsigned pbit_;

    std::vector<uint8_t> text_;
    // Depth in bytes of an inner node or root: the length of the prefix that all leaves below it
    // share.
    std::vector<uint16_t> level_;
    std::vector<uint16_t> childCount_;
    // A recent text position whose bytes run through the node, with kPending in the top bit.
    // Positions stay below 32768 for the largest window, which leaves that bit free.
    std::vector<uint16_t> position_;
    std::vector<uint16_t> parent_;
    std::vector<uint16_t> prev_;
    // Serves four uses: sibling links in a hash chain, the chain heads, the free list of inner
    // nodes, and the link from a replaced leaf to its successor.
    std::vector<uint16_t> next_;
    unsigned avail_ = 1;
    unsigned pos_ = 0;
    unsigned matchLen_ = 0;
    unsigned matchPos_ = 0;
    // Input bytes in the buffer from pos_ on, lookahead included; zero ends the encoding.
    unsigned remainder_ = 0;

    std::vector<uint8_t> codeBuf_;
    size_t outputPos_ = 0;
    size_t flagPos_ = 0;
    unsigned outputMask_ = 0;
    std::vector<uint16_t> cFreq_;
    std::vector<uint16_t> pFreq_;
    std::vector<uint16_t> tFreq_;
    std::vector<uint8_t> cLen_;
    std::vector<uint16_t> cCode_;
    std::vector<uint8_t> pLen_;
    std::vector<uint16_t> pCode_;
    std::vector<uint8_t> tLen_;
    std::vector<uint16_t> tCode_;
    CodeBuilder builder_;

    MsbBitWriter out_;
    uint64_t inputRead_ = 0;
    uint64_t packed_ = 0;
    bool inputEnded_ = false;
    bool writeFailed_ = false;
    bool cancelled_ = false;
};

}  // namespace

// For callers without an encoder, params is left as it was.
bool StaticLzhEncoderParams(StaticLzhCaller caller, StaticLzhParams& params) {
    switch (caller) {
        case StaticLzhCaller::Lh4: SetStaticLzhParams(params, 16, 12, 4, 3); return true;
        case StaticLzhCaller::Lh5: SetStaticLzhParams(params, 16, 13, 4, 3); return true;
        case StaticLzhCaller::Lh6: SetStaticLzhParams(params, 16, 14, 5, 5); return true;
        case StaticLzhCaller::Bh3: SetStaticLzhParams(params, 32, 14, 5, 0); return true;
        default: return false;
    }
}

bool EncodeStaticLzhStream(const StaticLzhParams& params, const LzhEncodeCallbacks& callbacks, LzhEncodeResult& result) {
    result = LzhEncodeResult{};
    // The tree's node numbers are 16 bits with one flag bit, and the hash
    // needs at least 9 window bits; the count field must hold np.
    if (params.dicbit < 12 || params.dicbit > 14 || params.pbit > 8 || (1u << params.pbit) <= params.dicbit + 1u) {
        result.status = kEntryInvalidData;
        return false;
    }
    auto encoder = std::make_unique<Encoder>(params, callbacks);
    result.status = encoder->Run(result);
    return result.status == kEntryOk;
}

}  // namespace vornix
