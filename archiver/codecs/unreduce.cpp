/*
 * Expands a reduced entry in two stages that run byte by byte inside Decode. The first takes each
 * byte from the follower set of the byte before it, or reads it whole; the second, a four-state
 * machine, turns those bytes into literals and copies. Output puts each produced byte into both
 * the history and the sink, so a copy can read what was just written. The follower sets lead the
 * stream and must be read in full before the first data byte.
 */
#include "archiver/codecs/unreduce.h"

#include <array>
#include <vector>

#include "archiver/codecs/unshrink.h"

namespace vornix {

namespace {

constexpr uint8_t kEscape = 0x90;
constexpr size_t kHistorySize = 4096;
constexpr size_t kHistoryMask = kHistorySize - 1;

// Bits of a follower-set index for a set of n bytes.
unsigned IndexBits(unsigned n) {
    // A set of one byte still spends 1 bit on its index; larger sets get the fewest bits that can
    // number n entries, so 5 gives 3 bits.
    if (n <= 2) return 1;
    if (n <= 4) return 2;
    if (n <= 8) return 3;
    if (n <= 16) return 4;
    if (n <= 32) return 5;
    return 6;
}

class Unreducer {
public:
    Unreducer(const EntryDecodeCallbacks& cb, const EntryRecord& entry, int factor)
        : cb_(cb),
          factor_(factor),
          reader_(cb, entry),
          writer_(cb, entry),
          bits_(reader_),
          sink_(writer_, entry.UnpackedSize),
          history_(kHistorySize, 0) {}

    int Run() {
        const int status = Decode();
        // Bytes decoded before an error or a cancel are still handed to the writer, and a failed
        // write then replaces the decoder's own status.
        sink_.Flush();
        if (sink_.Failed()) return kEntryWriteFailed;
        return status;
    }

private:
    void Output(uint8_t b) {
        history_[pos_] = b;
        pos_ = (pos_ + 1) & kHistoryMask;
        sink_.Put(b);
    }

    int Decode() {
        if (factor_ < 1 || factor_ > 4) return kEntryInvalidData;
        if (sink_.Left() <= 0) return kEntryOk;
        // Follower sets, from byte 255 down to byte 0.
        for (int j = 255; j >= 0; --j) {
            uint32_t n;
            if (!bits_.Read(6, n)) return kEntryInputEnded;
            counts_[size_t(j)] = uint8_t(n);
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t b;
                if (!bits_.Read(8, b)) return kEntryInputEnded;
                followers_[size_t(j)][k] = uint8_t(b);
            }
        }

        // The low 8 - factor bits of the value hold the length, the bits above them the high part
        // of the distance: factor 2 gives the mask 0x3F.
        const uint32_t lengthMask = 0xFFu >> factor_;
        uint8_t last = 0;
        int state = 0;
        uint32_t value = 0, length = 0;
        while (sink_.Left() > 0) {
            if (sink_.Failed()) return kEntryWriteFailed;
            if (cb_.cancel && *cb_.cancel) return kEntryCancelled;
            uint32_t b;
            const unsigned n = counts_[last];
            if (n == 0) {
                if (!bits_.Read(8, b)) return kEntryInputEnded;
            } else {
                uint32_t literal;
                if (!bits_.Read(1, literal)) return kEntryInputEnded;
                if (literal) {
                    if (!bits_.Read(8, b)) return kEntryInputEnded;
                } else {
                    uint32_t index;
                    if (!bits_.Read(IndexBits(n), index)) return kEntryInputEnded;
                    // An index past the set reads what the table holds
                    // there; the CRC judges the result.
                    b = followers_[last][index];
                }
            }
            // The context is the raw first-stage byte, so escape, length and distance bytes select
            // the next follower set too.
            last = uint8_t(b);

            switch (state) {
                case 0:
                    if (b == kEscape) state = 1;
                    else Output(uint8_t(b));
                    break;
                case 1:
                    if (b == 0) {
                        Output(kEscape);
                        state = 0;
                    } else {
                        value = b;
                        length = b & lengthMask;
                        state = length == lengthMask ? 2 : 3;
                    }
                    break;
                case 2:
                    length += b;
                    state = 3;
                    break;
                default: {
                    // With factor 2, value 0x45 and b 0x10 give distance 1 * 256 + 16 + 1 = 273
                    // and length 5, so up to 8 bytes are copied.
                    const size_t distance = size_t(value >> (8 - factor_)) * 256 + b + 1;
                    // Distance 4096 masks to 0 and lands on pos_, the slot written next, which
                    // holds the oldest byte. A distance shorter than the copy makes the loop
                    // reread bytes it has just put out.
                    size_t from = (pos_ + kHistorySize - (distance & kHistoryMask)) & kHistoryMask;
                    for (uint32_t i = 0; i < length + 3 && sink_.Left() > 0; ++i) {
                        Output(history_[from]);
                        from = (from + 1) & kHistoryMask;
                    }
                    state = 0;
                    break;
                }
            }
        }
        return kEntryOk;
    }

    const EntryDecodeCallbacks& cb_;
    int factor_;
    EntryBlockReader reader_;
    EntryWindowWriter writer_;
    LsbBitReader bits_;
    EntryByteSink sink_;
    std::vector<uint8_t> history_;
    size_t pos_ = 0;
    std::array<uint8_t, 256> counts_{};
    std::array<std::array<uint8_t, 64>, 256> followers_{};
};

}  // namespace

bool Unreduce(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int factor, int* status) {
    Unreducer decoder(callbacks, entry, factor);
    const int s = decoder.Run();
    if (status) *status = s;
    return s == kEntryOk;
}

}  // namespace vornix
