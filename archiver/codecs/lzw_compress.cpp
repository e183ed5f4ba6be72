#include "archiver/codecs/lzw_compress.h"

#include <algorithm>
#include <vector>

#include "archiver/codecs/percent.h"

namespace vornix {

namespace {

constexpr unsigned kFirstWidth = 9;
constexpr unsigned kLowestMaxBits = 9;
constexpr unsigned kHighestMaxBits = 16;
constexpr uint32_t kClearCode = 256;
constexpr size_t kFlushAt = 65536;
// A string is at most as long as the table has codes, so one string always
// fits behind a buffer that is flushed at kFlushAt.
constexpr size_t kOutSize = kFlushAt + (size_t(1) << kHighestMaxBits) + 1;

class LzwDecoder {
public:
    LzwDecoder(const EntryDecodeCallbacks& cb, const EntryRecord& entry, const LzwParams& p)
        : cb_(cb),
          reader_(cb, entry),
          params_(p),
          packedSize_(entry.PackedSize),
          unpackedLeft_(entry.UnpackedSize),
          bounded_(entry.UnpackedSize >= 0),
          prefix_(size_t(1) << p.maxBits),
          suffix_(size_t(1) << p.maxBits),
          length_(size_t(1) << p.maxBits),
          out_(kOutSize) {
        for (uint32_t c = 0; c < 256; ++c) {
            suffix_[c] = uint8_t(c);
            length_[c] = 1;
        }
    }

    int Run() {
        int status = Decode();
        if (status != kEntryWriteFailed && !Flush()) status = kEntryWriteFailed;
        return status;
    }

private:
    // Takes `width` bits; false when the input cannot give them all (the
    // trailing bits of a stream are padding).
    bool ReadCode(unsigned width, uint32_t& code) {
        while (bits_ < width) {
            if (reader_.Available() == 0 && !reader_.Fill()) return false;
            const uint8_t* p = reader_.Data();
            size_t n = std::min<size_t>(reader_.Available(), (64 - bits_) / 8);
            for (size_t i = 0; i < n; ++i) {
                hold_ |= uint64_t(p[i]) << bits_;
                bits_ += 8;
            }
            reader_.Consume(n);
        }
        code = uint32_t(hold_ & ((uint64_t(1) << width) - 1));
        hold_ >>= width;
        bits_ -= width;
        return true;
    }

    // The encoder writes codes in groups of eight and pads the group it is in
    // when the width changes or the table is cleared.
    bool SkipGroupRest(unsigned width) {
        const unsigned rest = (8 - groupCodes_ % 8) % 8;
        groupCodes_ = 0;
        uint32_t ignored;
        for (unsigned i = 0; i < rest; ++i)
            if (!ReadCode(width, ignored)) return false;
        return true;
    }

    int Decode() {
        if (params_.maxBits < kLowestMaxBits || params_.maxBits > kHighestMaxBits) return kEntryInvalidData;
        const uint32_t limit = uint32_t(1) << params_.maxBits;
        unsigned width = kFirstWidth;
        uint32_t maxCode = (uint32_t(1) << kFirstWidth) - 1;
        uint32_t nextFree = params_.blockMode ? kClearCode + 1 : kClearCode;
        int32_t prev = -1;
        for (;;) {
            if (Full()) return kEntryOk;
            if (fill_ >= kFlushAt) {
                if (!Flush()) return kEntryWriteFailed;
                if (cb_.cancel && *cb_.cancel) return kEntryCancelled;
                if (Full()) return kEntryOk;
            }
            if (nextFree > maxCode) {
                if (!SkipGroupRest(width)) return kEntryOk;
                ++width;
                maxCode = MaxCode(width);
            }
            uint32_t code;
            if (!ReadCode(width, code)) return kEntryOk;
            ++groupCodes_;
            if (prev < 0) {
                if (code > 255) return kLzwFirstCodeInvalid;
                out_[fill_++] = uint8_t(code);
                prev = int32_t(code);
                continue;
            }
            if (params_.blockMode && code == kClearCode) {
                if (!SkipGroupRest(width)) return kEntryOk;
                nextFree = kClearCode;
                width = kFirstWidth;
                maxCode = (uint32_t(1) << kFirstWidth) - 1;
                continue;
            }
            if (code > nextFree) return kEntryInvalidData;
            // The string of the code, written from its last byte backwards;
            // the code about to be made is the previous string and its own
            // first byte.
            const uint32_t base = code == nextFree ? uint32_t(prev) : code;
            const uint32_t len = length_[base];
            uint8_t* dst = out_.data() + fill_;
            uint32_t c = base;
            for (uint32_t i = len - 1; i > 0; --i) {
                dst[i] = suffix_[c];
                c = prefix_[c];
            }
            dst[0] = uint8_t(c);
            const uint8_t first = uint8_t(c);
            fill_ += len;
            if (code == nextFree) out_[fill_++] = first;
            if (nextFree < limit) {
                prefix_[nextFree] = uint16_t(prev);
                suffix_[nextFree] = first;
                length_[nextFree] = length_[uint32_t(prev)] + 1;
                ++nextFree;
            }
            prev = int32_t(code);
        }
    }

    // The largest code of a width the decoder has widened to. At maxBits
    // the table fills completely and never widens again; with maxBits 9 the
    // width still steps to 10 when the table fills (the encoders do the
    // same), and the limit then keeps it there.
    uint32_t MaxCode(unsigned width) const {
        return width == params_.maxBits ? (uint32_t(1) << params_.maxBits) : (uint32_t(1) << width) - 1;
    }

    bool Full() const { return bounded_ && int64_t(fill_) >= unpackedLeft_; }

    bool Flush() {
        size_t n = fill_;
        if (bounded_) n = size_t(std::min<int64_t>(int64_t(n), std::max<int64_t>(unpackedLeft_, 0)));
        fill_ = 0;
        if (n == 0) return true;
        const uint32_t written = cb_.write ? std::min(cb_.write(out_.data(), uint32_t(n)), uint32_t(n)) : 0;
        if (cb_.bytesLeft) *cb_.bytesLeft -= written;
        if (bounded_) unpackedLeft_ -= written;
        if (cb_.progress) {
            const int64_t taken = packedSize_ - reader_.PackedLeft();
            const int64_t left = cb_.bytesLeft ? *cb_.bytesLeft : 0;
            try {
                cb_.progress(Percent64(taken, packedSize_), Percent64(cb_.bytesTotal - left, cb_.bytesTotal));
            } catch (...) {
                // Progress never ends a decode.
            }
        }
        return written == n;
    }

    const EntryDecodeCallbacks& cb_;
    EntryBlockReader reader_;
    LzwParams params_;
    int64_t packedSize_;
    int64_t unpackedLeft_;
    bool bounded_;
    std::vector<uint16_t> prefix_;
    std::vector<uint8_t> suffix_;
    std::vector<uint32_t> length_;
    std::vector<uint8_t> out_;
    size_t fill_ = 0;
    uint64_t hold_ = 0;
    unsigned bits_ = 0;
    unsigned groupCodes_ = 0;
};

}  // namespace

bool ParseCompressHeader(const uint8_t header[3], LzwParams& params) {
    if (header[0] != 0x1F || header[1] != 0x9D) return false;
    const uint8_t flags = header[2];
    if (flags & 0x60) return false;
    const unsigned maxBits = flags & 0x1F;
    if (maxBits < kLowestMaxBits || maxBits > kHighestMaxBits) return false;
    params.maxBits = maxBits;
    params.blockMode = (flags & 0x80) != 0;
    return true;
}

bool LzwDecodeEntry(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, const LzwParams& params,
                    int* status) {
    int s;
    if (params.maxBits < kLowestMaxBits || params.maxBits > kHighestMaxBits) {
        s = kLzwBadParams;
    } else {
        LzwDecoder decoder(callbacks, entry, params);
        s = decoder.Run();
    }
    if (status) *status = s;
    return s == kEntryOk;
}

}  // namespace vornix
