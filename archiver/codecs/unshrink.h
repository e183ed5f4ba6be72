#pragma once
// Unshrink: PKWARE's shrinking (zip method 1) as a whole-entry decoder.
// Dynamic LZW with codes of 9 to 13 bits; code 256 escapes to a control
// code: 1 widens the codes by one bit, 2 frees every node that has no
// children (a partial clear), and the freed codes are taken again lowest
// first.
#include <cstdint>
#include <vector>

#include "archiver/codecs/inflate64.h"

namespace vornix {

// The input side Unshrink and Unreduce share: bits taken from the entry's
// packed bytes lowest bit first.
class LsbBitReader {
public:
    explicit LsbBitReader(EntryBlockReader& reader) : reader_(reader) {}
    // The next `count` (at most 24) bits; false when the input ends first.
    bool Read(unsigned count, uint32_t& value) {
        while (bits_ < count) {
            if (reader_.Available() == 0 && !reader_.Fill()) return false;
            hold_ |= uint64_t(*reader_.Data()) << bits_;
            reader_.Consume(1);
            bits_ += 8;
        }
        value = uint32_t(hold_ & ((uint64_t(1) << count) - 1));
        hold_ >>= count;
        bits_ -= count;
        return true;
    }

private:
    EntryBlockReader& reader_;
    uint64_t hold_ = 0;
    unsigned bits_ = 0;
};

// The output side they share: bytes gathered into 32 KiB blocks for the
// owner's writer, and nothing beyond the entry's unpacked size.
class EntryByteSink {
public:
    EntryByteSink(EntryWindowWriter& writer, int64_t size) : writer_(writer), left_(size), buffer_(32768) {}
    int64_t Left() const { return left_; }
    bool Failed() const { return failed_; }
    void Put(uint8_t b) {
        if (left_ <= 0) return;
        buffer_[fill_++] = b;
        --left_;
        if (fill_ == buffer_.size()) Flush();
    }
    void Flush() {
        if (fill_ > 0 && !writer_.Flush(buffer_.data(), fill_)) failed_ = true;
        fill_ = 0;
    }

private:
    EntryWindowWriter& writer_;
    int64_t left_;
    std::vector<uint8_t> buffer_;
    size_t fill_ = 0;
    bool failed_ = false;
};

// A chain of nodes longer than the decoder's stack (a node table made
// circular by corrupt data).
inline constexpr int kEntryStackOverflow = -6;

// Decodes until the entry's unpacked size is produced or its packed bytes
// run out. Status kEntryOk, kEntryInputEnded, kEntryInvalidData (a code
// that names no node and is not the next free one, a bad control code, a
// width beyond 13 bits), kEntryStackOverflow, kEntryWriteFailed or
// kEntryCancelled. True when the status is kEntryOk.
bool Unshrink(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status = nullptr);

}  // namespace vornix
