#pragma once
// Test-side LZH helpers: a level-0 LHA wrapper around given packed data (so
// lhasa can check a stream before a test uses it), the packed data of the
// first entry of an LHA or ARJ archive made by a peer (cut by lzh_cut.py),
// and a small -lh1- encoder (adaptive Huffman, LZSS over a 4 KiB ring) that
// no installed tool provides.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/lzh_encode.h"
#include "rtl/le.h"
#include "tests/archiver/codecs/msb_bit_writer.h"
#include "tests/support/test_support.h"

namespace testlzh {

// `data` as a stream of the static LZH format with `caller`'s parameters,
// by our encoder.
inline std::string StaticLzhStream(const std::string& data,
                                   vornix::StaticLzhCaller caller = vornix::StaticLzhCaller::Lh4) {
    using namespace vornix;
    StaticLzhParams params;
    EXPECT_TRUE(StaticLzhEncoderParams(caller, params));
    std::string packed;
    size_t at = 0;
    int64_t inLeft = int64_t(data.size()), bytesLeft = inLeft;
    bool cancel = false;
    LzhEncodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count) -> uint32_t {
        const size_t n = std::min(size_t(count), data.size() - at);
        std::copy(data.begin() + long(at), data.begin() + long(at + n), buf);
        at += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        packed.append(reinterpret_cast<const char*>(buf), count);
        return count;
    };
    cb.progress = [](uint8_t, uint8_t) {};
    cb.inputSize = inLeft;
    cb.inputLeft = &inLeft;
    cb.bytesLeft = &bytesLeft;
    cb.bytesTotal = inLeft;
    cb.cancel = &cancel;
    LzhEncodeResult result;
    EXPECT_TRUE(EncodeStaticLzhStream(params, cb, result));
    return packed;
}

inline uint16_t Crc16Of(const std::string& data) {
    uint32_t crc = 0;
    vornix::UpdateCrc16(data.data(), data.size(), crc);
    return uint16_t(crc);
}

// One-entry LHA archive with a level-0 header for `method` ("-lh5-").
inline std::string LhaLevel0(const std::string& method, const std::string& name, const std::string& data,
                             const std::string& packed) {
    std::string h;
    h += method;
    uint8_t b[4];
    rtl::PutLE32(b, uint32_t(packed.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE32(b, uint32_t(data.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE32(b, 0x5A210000u);  // 2025-01-01 00:00 as DOS time and date
    h.append(reinterpret_cast<char*>(b), 4);
    h.push_back(0x20);  // attribute
    h.push_back(0);     // header level
    h.push_back(char(name.size()));
    h += name;
    rtl::PutLE16(b, Crc16Of(data));
    h.append(reinterpret_cast<char*>(b), 2);
    uint8_t sum = 0;
    for (char c : h) sum = uint8_t(sum + uint8_t(c));
    std::string a;
    a.push_back(char(h.size()));
    a.push_back(char(sum));
    a += h;
    a += packed;
    a.push_back(0);  // end of archive
    return a;
}

// Writes the wrapped stream and has lhasa test it; returns lhasa's output
// when it fails, "" when it passes.
inline std::string LhasaRejects(const testsupport::TempDir& dir, const std::string& archive) {
    testsupport::WriteFile(dir / "wrapped.lzh", archive);
    const auto r = testsupport::Run({"lhasa", "t", "wrapped.lzh"}, dir.path());
    if (r.exitCode == 0 && r.output.find("Tested") != std::string::npos) return "";
    return "lhasa exit " + std::to_string(r.exitCode) + ": " + r.output;
}

// Extracts the wrapped stream with lhasa; the extracted bytes.
inline std::string LhasaExtract(const testsupport::TempDir& dir, const std::string& archive, const std::string& name) {
    testsupport::WriteFile(dir / "extract.lzh", archive);
    testsupport::fs::create_directories(dir / "out");
    const auto r = testsupport::Run({"lhasa", "xfw=out", "extract.lzh"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return testsupport::ReadFile(dir / "out" / name);
}

struct PeerStream {
    std::string method;
    uint64_t unpacked = 0;
    uint32_t crc = 0;
    std::string packed;
};

// The first entry's packed data, sizes and CRC, cut out by the script.
inline PeerStream CutEntry(const std::string& kind, const testsupport::fs::path& archive) {
    const testsupport::fs::path out = archive.string() + ".packed";
    const auto r = testsupport::Run({"python3", std::string(VORNIX_SOURCE_DIR) + "/tests/archiver/codecs/lzh_cut.py",
                                     kind, archive.string(), out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    PeerStream s;
    std::istringstream line(r.output);
    line >> s.method >> s.unpacked >> std::hex >> s.crc;
    s.packed = testsupport::ReadFile(out);
    return s;
}

// -lh1- encoder for tests: greedy matches found through a table of 3-byte
// keys, the same adaptive model the format defines.
class Lh1Encoder {
public:
    std::string Encode(const std::string& data) {
        InitModel();
        // The decoder's ring starts as 4036 spaces with the first byte
        // written after them; matches may reach into those spaces.
        const std::string v = std::string(kStart, ' ') + data;
        std::map<uint32_t, std::vector<size_t>> seen;
        auto key = [&](size_t i) { return uint32_t(uint8_t(v[i])) << 16 | uint32_t(uint8_t(v[i + 1])) << 8 | uint8_t(v[i + 2]); };
        auto remember = [&](size_t i) {
            if (i + 3 <= v.size()) seen[key(i)].push_back(i);
        };
        for (size_t i = 0; i < kStart; ++i) remember(i);
        size_t i = kStart;
        while (i < v.size()) {
            size_t bestLen = 0, bestSrc = 0;
            const size_t maxLen = std::min<size_t>(kLongest, v.size() - i);
            if (maxLen >= 3) {
                auto it = seen.find(key(i));
                if (it != seen.end()) {
                    const auto& list = it->second;
                    size_t tries = 0;
                    for (auto s = list.rbegin(); s != list.rend() && tries < 64; ++s, ++tries) {
                        const size_t src = *s;
                        if (i - src > kRing) break;
                        size_t len = 0;
                        while (len < maxLen && v[src + len] == v[i + len]) ++len;
                        if (len > bestLen) {
                            bestLen = len;
                            bestSrc = src;
                        }
                    }
                }
            }
            if (bestLen >= 3) {
                EncodeSymbol(unsigned(bestLen) + 253);
                const unsigned position = unsigned(i - bestSrc - 1);
                EncodePosition(position);
                for (size_t k = 0; k < bestLen; ++k) remember(i + k);
                i += bestLen;
            } else {
                EncodeSymbol(uint8_t(v[i]));
                remember(i);
                ++i;
            }
        }
        w_.Align();
        return w_.Bytes();
    }

private:
    static constexpr size_t kRing = 4096;
    static constexpr size_t kStart = 4036;
    static constexpr size_t kLongest = 60;
    static constexpr unsigned kSymbols = 314;
    static constexpr unsigned kNodes = 627;
    static constexpr unsigned kRoot = 626;

    void EncodePosition(unsigned position) {
        // Upper six bits in the fixed prefix code, then the lower six.
        static const unsigned counts[6] = {1, 3, 8, 12, 24, 16};
        unsigned upper = position >> 6, value = 0, code = 0;
        for (unsigned k = 0; k < 6; ++k) {
            const unsigned len = 3 + k;
            for (unsigned v = 0; v < counts[k]; ++v, ++value) {
                if (value == upper) {
                    w_.Put(code >> (8 - len), len);
                    w_.Put(position & 63, 6);
                    return;
                }
                code += 256u >> len;
            }
        }
    }

    void EncodeSymbol(unsigned c) {
        std::vector<unsigned> path;
        unsigned k = parent_[c + kNodes];
        // Children of a node sit at an even index and the one after it.
        do {
            path.push_back(k & 1);
            k = parent_[k];
        } while (k != kRoot);
        for (auto it = path.rbegin(); it != path.rend(); ++it) w_.Put(*it, 1);
        Update(c);
    }

    void InitModel() {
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
        freq_[kNodes] = 0xFFFF;
        parent_[kRoot] = 0;
    }

    void Update(unsigned c) {
        if (freq_[kRoot] == 0x8000) Rebuild();
        c = parent_[c + kNodes];
        do {
            const uint16_t k = ++freq_[c];
            if (k > freq_[c + 1]) {
                unsigned l = c + 1;
                while (k > freq_[l + 1]) ++l;
                freq_[c] = freq_[l];
                freq_[l] = k;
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

    void Rebuild() {
        unsigned j = 0;
        for (unsigned i = 0; i < kNodes; ++i)
            if (son_[i] >= kNodes) {
                freq_[j] = uint16_t((freq_[i] + 1) / 2);
                son_[j] = son_[i];
                ++j;
            }
        for (unsigned i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
            const uint16_t f = uint16_t(freq_[i] + freq_[i + 1]);
            unsigned k = n - 1;
            while (f < freq_[k]) --k;
            ++k;
            std::memmove(&freq_[k + 1], &freq_[k], (n - k) * sizeof(uint16_t));
            freq_[k] = f;
            std::memmove(&son_[k + 1], &son_[k], (n - k) * sizeof(uint16_t));
            son_[k] = uint16_t(i);
        }
        for (unsigned i = 0; i < kNodes; ++i) {
            const unsigned k = son_[i];
            if (k >= kNodes) parent_[k] = uint16_t(i);
            else parent_[k] = parent_[k + 1] = uint16_t(i);
        }
    }

    testbits::MsbBitWriter w_;
    std::array<uint16_t, kNodes + 1> freq_{};
    std::array<uint16_t, kNodes> son_{};
    std::array<uint16_t, kNodes + kSymbols> parent_{};
};

}  // namespace testlzh
