/*
 * Undoes the output filters of a blocked entry, turning coded bytes into final ones span by span.
 * A mode switch first closes the running span through EndSpan; Take then routes bytes by the
 * current mode, and output leaves through Emit, whose running offset the exe conversion depends
 * on. Finish has to be the last call, because an exe span may still hold bytes back and a delta
 * region may be incomplete.
 */
#include "archiver/codecs/ace_filter.h"

#include <algorithm>

namespace vornix {

AceFilter::Result AceFilter::Emit(const uint8_t* data, size_t n) {
    if (n == 0) return Result::Ok;
    const bool ok = writer_.Flush(data, n);
    offset_ += n;
    return ok ? Result::Ok : Result::WriteFailed;
}

AceFilter::Result AceFilter::EndSpan() {
    Result r = Result::Ok;
    // A short region is reported as invalid, yet the code below still drops it and returns the
    // stage to plain.
    if (mode_ == Mode::Delta && region_.size() < deltaLength_) r = Result::InvalidData;
    if (mode_ == Mode::Exe) {
        // An opcode whose operand the span does not hold stays as it is.
        r = Emit(held_.data(), held_.size());
        held_.clear();
    }
    region_.clear();
    region_.shrink_to_fit();
    mode_ = Mode::Plain;
    return r;
}

AceFilter::Result AceFilter::Plain() { return EndSpan(); }

AceFilter::Result AceFilter::Delta(unsigned distance, uint32_t length) {
    const Result r = EndSpan();
    if (r != Result::Ok) return r;
    if (distance == 0) return Result::InvalidData;
    // An empty region would never fill up through Take, so the stage simply stays plain.
    if (length == 0) return Result::Ok;
    mode_ = Mode::Delta;
    deltaDistance_ = distance;
    deltaLength_ = length;
    region_.reserve(length);
    return Result::Ok;
}

AceFilter::Result AceFilter::Exe(bool withE9) {
    const Result r = EndSpan();
    if (r != Result::Ok) return r;
    mode_ = Mode::Exe;
    withE9_ = withE9;
    return Result::Ok;
}

AceFilter::Result AceFilter::TakeExe(const uint8_t* data, size_t n) {
    held_.insert(held_.end(), data, data + n);
    std::vector<uint8_t>& b = held_;
    size_t i = 0;
    while (i < b.size()) {
        const bool opcode = b[i] == 0xE8 || (withE9_ && b[i] == 0xE9);
        if (!opcode) {
            ++i;
            continue;
        }
        // Leaves at most four bytes in held_, opcode first, so the next call meets the same opcode
        // at index 0.
        if (i + 5 > b.size()) break;  // the operand has not arrived yet
        const uint32_t target = uint32_t(b[i + 1]) | uint32_t(b[i + 2]) << 8 | uint32_t(b[i + 3]) << 16 |
                                uint32_t(b[i + 4]) << 24;
        // offset_ is still the entry offset of b[0], since Emit runs only after the scan. With
        // offset_ 100 and i 0, target 512 becomes 512 - 105 = 407, stored as 97 01 00 00.
        const uint32_t rel = target - uint32_t(offset_ + i + 5);
        for (unsigned k = 0; k < 4; ++k) b[i + 1 + k] = uint8_t(rel >> (8 * k));
        i += 5;
    }
    const Result r = Emit(b.data(), i);
    b.erase(b.begin(), b.begin() + ptrdiff_t(i));
    return r;
}

AceFilter::Result AceFilter::Take(const uint8_t* data, size_t n) {
    while (n) {
        switch (mode_) {
        case Mode::Plain:
            return Emit(data, n);
        case Mode::Exe:
            return TakeExe(data, n);
        case Mode::Delta: {
            // Takes only what the region still lacks; bytes beyond it go round the loop again and
            // pass as plain.
            const size_t k = std::min<size_t>(n, deltaLength_ - region_.size());
            region_.insert(region_.end(), data, data + k);
            data += k;
            n -= k;
            if (region_.size() < deltaLength_) return Result::Ok;
            std::vector<uint8_t> out(deltaLength_);
            size_t src = 0;
            // With distance 2 and length 5, coded 1 1 1 5 1 gives column 0 as 1 2 3 and column 1
            // as 5 6, so the output is 1 5 2 6 3.
            for (unsigned col = 0; col < deltaDistance_ && col < deltaLength_; ++col) {
                uint8_t last = 0;
                for (size_t j = col; j < deltaLength_; j += deltaDistance_) {
                    last = uint8_t(last + region_[src++]);
                    out[j] = last;
                }
            }
            region_.clear();
            mode_ = Mode::Plain;
            const Result r = Emit(out.data(), out.size());
            if (r != Result::Ok) return r;
            break;
        }
        }
    }
    return Result::Ok;
}

AceFilter::Result AceFilter::Finish() { return EndSpan(); }

}  // namespace vornix
