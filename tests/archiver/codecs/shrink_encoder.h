#pragma once
// Test-side shrink encoder (PKWARE's method 1, APPNOTE "Shrinking"). The
// encoder keeps the decoder's own node table and changes it exactly as the
// decoder will, one code later, so both stay in step: a node is added for
// (previous code, first byte of this code) when a code is sent. It sends the
// "code not yet defined" case (a code equal to the next free one) whenever
// that gives the longer match, widens the codes with 256,1 when a code needs
// it, and clears the leaves with 256,2 as soon as the table is full. Its output is
// checked with unzip and 7-Zip before our decoder sees it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace testshrink {

struct Options {
    bool useUndefinedCode = true;  // KwKwK
    bool partialClear = true;
};

class BitSink {
public:
    void Put(uint32_t value, unsigned bits) {
        hold_ |= uint64_t(value) << count_;
        count_ += bits;
        while (count_ >= 8) {
            out_.push_back(char(hold_ & 0xFF));
            hold_ >>= 8;
            count_ -= 8;
        }
    }
    std::string Finish() {
        if (count_ > 0) out_.push_back(char(hold_ & 0xFF));
        hold_ = 0;
        count_ = 0;
        return out_;
    }

private:
    std::string out_;
    uint64_t hold_ = 0;
    unsigned count_ = 0;
};

struct Stats {
    int undefinedCodes = 0;
    int widenings = 0;
    int clears = 0;
};

inline std::string Shrink(const std::string& data, const Options& o = {}, Stats* stats = nullptr) {
    constexpr uint32_t kCodes = 8192;
    constexpr uint16_t kFree = 0xFFFF;
    Stats local;
    Stats& st = stats ? *stats : local;
    std::vector<uint16_t> parent(kCodes, kFree);
    std::vector<uint8_t> suffix(kCodes, 0);
    std::unordered_map<uint32_t, uint16_t> child;  // (parent << 8 | byte) -> code
    auto key = [](uint32_t p, uint8_t b) { return (p << 8) | b; };
    auto hasChildren = [&](uint32_t code) {
        for (uint32_t c = 257; c < kCodes; ++c)
            if (parent[c] == code) return true;
        return false;
    };

    BitSink out;
    unsigned width = 9;
    uint32_t nextFree = 257;
    int32_t prev = -1;
    size_t prevPos = 0, prevLen = 0;
    auto send = [&](uint32_t code) {
        while (code >= (1u << width)) {
            out.Put(256, width);
            out.Put(1, width);
            ++width;
            ++st.widenings;
        }
        out.Put(code, width);
    };

    size_t p = 0;
    while (p < data.size()) {
        uint32_t code = uint8_t(data[p]);
        size_t len = 1;
        // The code that fills the table is a single byte, so the clear that
        // follows at once never frees the node the next code hangs from
        // (Info-ZIP's unzip refuses a stream that adds to a full table).
        const bool lastNode = o.partialClear && nextFree >= kCodes - 1;
        while (!lastNode && p + len < data.size()) {
            auto it = child.find(key(code, uint8_t(data[p + len])));
            if (it == child.end()) break;
            code = it->second;
            ++len;
        }
        if (!lastNode && o.useUndefinedCode && prev >= 0 && nextFree < kCodes && prevLen + 1 > len &&
            p + prevLen + 1 <= data.size() && data.compare(p, prevLen, data, prevPos, prevLen) == 0 &&
            data[p + prevLen] == data[prevPos]) {
            code = nextFree;
            len = prevLen + 1;
            ++st.undefinedCodes;
        }
        send(code);
        if (prev >= 0 && nextFree < kCodes) {
            parent[nextFree] = uint16_t(prev);
            suffix[nextFree] = uint8_t(data[p]);
            child.emplace(key(uint32_t(prev), uint8_t(data[p])), uint16_t(nextFree));
            do {
                ++nextFree;
            } while (nextFree < kCodes && parent[nextFree] != kFree);
        }
        prev = int32_t(code);
        prevPos = p;
        prevLen = len;
        p += len;

        // A full table is cleared of its leaves, but only while the code
        // just sent keeps its node: the node the next code adds hangs from
        // it. A single byte always does.
        if (o.partialClear && nextFree >= kCodes && p < data.size() &&
            (prev < 257 || hasChildren(uint32_t(prev)))) {
            out.Put(256, width);
            out.Put(2, width);
            ++st.clears;
            std::vector<uint8_t> isParent(kCodes, 0);
            for (uint32_t c = 257; c < kCodes; ++c)
                if (parent[c] != kFree && parent[c] >= 257) isParent[parent[c]] = 1;
            for (uint32_t c = 257; c < kCodes; ++c) {
                if (isParent[c] || parent[c] == kFree) continue;
                auto it = child.find(key(parent[c], suffix[c]));
                if (it != child.end() && it->second == c) child.erase(it);
                parent[c] = kFree;
            }
            nextFree = 257;
            while (nextFree < kCodes && parent[nextFree] != kFree) ++nextFree;
        }
    }
    return out.Finish();
}

}  // namespace testshrink
