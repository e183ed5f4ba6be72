/*
 * Decodes LZW codes that grow from 9 to 13 bits, with one code that clears the table and one that
 * ends the stream. Decode walks prefix_ from a code down to a single byte, reverses the string on
 * stack_ and appends it to out_, which Flush hands to the owner. The width follows from the number
 * of table entries, so width_ must be up to date before each ReadCode. Flush also polls for
 * cancellation and reports it to Run through cancelled_.
 */
#include "archiver/codecs/zoo_lzw.h"

#include <algorithm>
#include <vector>

#include "archiver/codecs/percent.h"

namespace vornix {

namespace {

constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;
constexpr unsigned kFirstWidth = 9;
constexpr unsigned kMaxWidth = 13;
constexpr uint32_t kTableSize = uint32_t(1) << kMaxWidth;
constexpr size_t kFlushAt = 4092;

class ZooLzwDecoder {
public:
    ZooLzwDecoder(const EntryDecodeCallbacks& cb, const EntryRecord& entry)
        : cb_(cb), reader_(cb, entry), unpackedLeft_(std::max<int64_t>(entry.UnpackedSize, 0)),
          unpackedSize_(unpackedLeft_), prefix_(kTableSize), suffix_(kTableSize), stack_(kTableSize) {
        // A string is appended only while out_ holds fewer than kFlushAt bytes and is at most as
        // long as stack_, so out_ never outgrows this reserve.
        out_.reserve(kFlushAt + kTableSize);
        for (uint32_t c = 0; c < 256; ++c) suffix_[c] = uint8_t(c);
    }

    int Run() {
        int status = Decode();
        if (status != kEntryWriteFailed && status != kEntryCancelled && !Flush()) status = kEntryWriteFailed;
        // Flush returns the same false for a cancel as for a failed write; the flag tells them
        // apart.
        if (cancelled_) status = kEntryCancelled;
        return status;
    }

private:
    bool ReadCode(uint32_t& code) {
        while (bits_ < width_) {
            if (reader_.Available() == 0 && !reader_.Fill()) return false;
            hold_ |= uint32_t(*reader_.Data()) << bits_;
            reader_.Consume(1);
            bits_ += 8;
        }
        code = hold_ & ((uint32_t(1) << width_) - 1);
        hold_ >>= width_;
        bits_ -= width_;
        return true;
    }

    void Reset() {
        width_ = kFirstWidth;
        limit_ = uint32_t(1) << kFirstWidth;
        // Old entries stay in prefix_ and suffix_; nextFree_ alone keeps codes from reaching them
        // until they are written again.
        nextFree_ = kFirstFree;
    }

    int Decode() {
        Reset();
        int32_t prev = -1;
        uint8_t first = 0;
        uint32_t code;
        // Input that runs out, even inside a code, is a normal end just like kEnd.
        while (ReadCode(code)) {
            if (Full()) return kEntryOk;
            if (out_.size() >= kFlushAt) {
                if (!Flush()) return kEntryWriteFailed;
                if (Full()) return kEntryOk;
            }
            if (code == kEnd) return kEntryOk;
            if (code == kClear || prev < 0) {
                if (code == kClear) {
                    Reset();
                    // The code after a clear is already read at 9 bits. It makes no table entry,
                    // as there is no earlier string to extend.
                    if (!ReadCode(code)) return kEntryOk;
                    if (code == kEnd) return kEntryOk;
                }
                // A string starts with a single byte after a clear.
                if (code > 255) return kEntryInvalidData;
                prev = int32_t(code);
                first = uint8_t(code);
                out_.push_back(first);
                continue;
            }
            if (code > nextFree_ || (code == nextFree_ && nextFree_ >= kTableSize)) return kEntryInvalidData;
            const uint32_t incoming = code;
            size_t sp = 0;
            if (code == nextFree_) {
                // The code names the entry made further down, which ends in the first byte of the
                // previous string: prev 65 and code 258 give 65 65.
                stack_[sp++] = first;
                code = uint32_t(prev);
            }
            // Every table entry's prefix is a smaller code, so a chain is
            // never longer than the table; the bound only guards that.
            while (code > 255) {
                if (sp >= stack_.size()) return kEntryInvalidData;
                stack_[sp++] = suffix_[code];
                code = prefix_[code];
            }
            if (sp >= stack_.size()) return kEntryInvalidData;
            first = uint8_t(code);
            stack_[sp++] = first;
            while (sp > 0) out_.push_back(stack_[--sp]);
            if (nextFree_ < kTableSize) {
                prefix_[nextFree_] = uint16_t(prev);
                suffix_[nextFree_] = first;
                ++nextFree_;
                // The width grows as soon as the next entry needs another bit: making entry 511
                // raises nextFree_ to 512 and the width to 10. At 13 bits the table fills and then
                // stays as it is until a clear.
                if (nextFree_ >= limit_ && width_ < kMaxWidth) {
                    ++width_;
                    limit_ <<= 1;
                }
            }
            prev = int32_t(incoming);
        }
        return kEntryOk;
    }

    bool Full() const { return int64_t(out_.size()) >= unpackedLeft_; }

    bool Flush() {
        // The last string may run past the entry's size; the excess is cut off here.
        const size_t n = size_t(std::min<int64_t>(int64_t(out_.size()), unpackedLeft_));
        if (n == 0) {
            out_.clear();
            return true;
        }
        if (cb_.cancel && *cb_.cancel) {
            cancelled_ = true;
            out_.clear();
            return false;
        }
        const uint32_t written = cb_.write ? std::min(cb_.write(out_.data(), uint32_t(n)), uint32_t(n)) : 0;
        out_.clear();
        if (cb_.bytesLeft) *cb_.bytesLeft -= written;
        unpackedLeft_ -= written;
        if (cb_.progress) {
            const int64_t left = cb_.bytesLeft ? *cb_.bytesLeft : 0;
            try {
                cb_.progress(Percent64(unpackedSize_ - unpackedLeft_, unpackedSize_),
                             Percent64(cb_.bytesTotal - left, cb_.bytesTotal));
            } catch (...) {
                // Progress never ends a decode.
            }
        }
        return written == n;
    }

    const EntryDecodeCallbacks& cb_;
    EntryBlockReader reader_;
    int64_t unpackedLeft_;
    // Initialised from unpackedLeft_, so it must stay declared after it.
    int64_t unpackedSize_;
    std::vector<uint16_t> prefix_;
    std::vector<uint8_t> suffix_;
    std::vector<uint8_t> stack_;
    std::vector<uint8_t> out_;
    uint32_t hold_ = 0;
    unsigned bits_ = 0;
    unsigned width_ = kFirstWidth;
    uint32_t limit_ = 0;
    uint32_t nextFree_ = kFirstFree;
    bool cancelled_ = false;
};

}  // namespace

bool ZooLzwDecodeEntry(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status) {
    ZooLzwDecoder decoder(callbacks, entry);
    const int s = decoder.Run();
    if (status) *status = s;
    return s == kEntryOk;
}

}  // namespace vornix
