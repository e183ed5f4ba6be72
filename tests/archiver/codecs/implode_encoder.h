/*
 * Builds a complete imploded stream in memory from a byte string. Implode works in two passes: it
 * first cuts the input into literal and match tokens, then counts the symbols used, makes a code
 * for each tree through MakeCode, and writes the trees followed by the bit stream. The shortest
 * match, the window and the number of trees follow from Options. A decoder must be given the
 * result of Flags for the same Options, since the stream itself does not record them.
 */
#pragma once
// Test-side implode encoder (PKWARE's method 6, APPNOTE "Imploding"): greedy
// matching over hash chains and length-limited Huffman code lengths sent as
// Shannon-Fano trees. Only as good as the tests need; its output is checked
// with unzip and 7-Zip before our exploder sees it.
#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "tests/archiver/codecs/bit_writer.h"

namespace testimplode {

struct Options {
    bool literalTree = true;  // entry flag bit 2
    bool bigDictionary = true;  // entry flag bit 1
    // Treat the bytes before the start as zeros and let matches reach them.
    bool useZeroPrefix = false;
};

// The default options give 6, that is, both bits set.
inline uint16_t Flags(const Options& o) { return uint16_t((o.bigDictionary ? 2 : 0) | (o.literalTree ? 4 : 0)); }

// Complete code lengths of at most maxLen bits for every symbol.
inline std::vector<uint8_t> CodeLengths(std::vector<uint64_t> freq, unsigned maxLen) {
    const size_t n = freq.size();
    // Counting each symbol once more gives unused ones a nonzero weight, so every symbol gets a
    // code; PutTree cannot express a length of 0.
    for (auto& f : freq) f += 1;
    using Item = std::pair<uint64_t, size_t>;
    // A min-heap on weight, then node index, so ties resolve the same way on each run.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    // Leaves take indices 0 to n - 1 and merged nodes follow from n. With n - 1 merges the root is
    // node 2n - 2, the last one created.
    std::vector<size_t> parent(2 * n, 0);
    for (size_t i = 0; i < n; ++i) q.push({freq[i], i});
    size_t next = n;
    while (q.size() > 1) {
        auto a = q.top();
        q.pop();
        auto b = q.top();
        q.pop();
        parent[a.second] = parent[b.second] = next;
        q.push({a.first + b.first, next++});
    }
    const size_t rootNode = next - 1;
    std::vector<unsigned> depth(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned d = 0;
        for (size_t x = i; x != rootNode; x = parent[x]) ++d;
        // Cutting depths to maxLen can leave more codes than the bit space holds; the two loops
        // below repair that.
        depth[i] = std::min(d, maxLen);
    }
    const uint64_t full = uint64_t(1) << maxLen;
    // The Kraft sum in units of one maxLen-bit code. With maxLen 16 an 8-bit code counts 256, and
    // a complete code adds up to 65536.
    auto kraft = [&] {
        uint64_t k = 0;
        for (unsigned d : depth) k += uint64_t(1) << (maxLen - d);
        return k;
    };
    uint64_t k = kraft();
    while (k > full) {  // lengthen the rarest of the longest codes that can grow
        size_t best = n;
        for (size_t i = 0; i < n; ++i)
            if (depth[i] < maxLen && (best == n || depth[i] > depth[best] ||
                                      (depth[i] == depth[best] && freq[i] < freq[best])))
                best = i;
        // Going from d to d + 1 bits frees half the code's share: from 15 to 16 bits the sum drops
        // from 2 to 1. Taking the longest code that can grow frees the least, which limits the
        // overshoot.
        k -= uint64_t(1) << (maxLen - depth[best] - 1);
        ++depth[best];
    }
    while (k < full) {  // shorten the most frequent code that still fits
        size_t best = n;
        for (size_t i = 0; i < n; ++i) {
            // Shortening a code doubles its share, so it must fit in the gap that is left. While
            // there is a gap, the longest code always fits, so the loop ends with a complete code.
            if (depth[i] <= 1 || k + (uint64_t(1) << (maxLen - depth[i])) > full) continue;
            if (best == n || freq[i] > freq[best]) best = i;
        }
        k += uint64_t(1) << (maxLen - depth[best]);
        --depth[best];
    }
    return std::vector<uint8_t>(depth.begin(), depth.end());
}

// The compressed tree: a count byte, then runs of equal lengths.
inline void PutTree(std::string& out, const std::vector<uint8_t>& lens) {
    std::string runs;
    for (size_t i = 0; i < lens.size();) {
        size_t j = i;
        while (j < lens.size() && lens[j] == lens[i] && j - i < 16) ++j;
        // High nibble is the run length minus 1, low nibble the code length minus 1, hence runs of
        // at most 16 and lengths 1 to 16. Twenty lengths of 8 become 0xF7 and 0x37.
        runs.push_back(char(((j - i - 1) << 4) | (lens[i] - 1)));
        i = j;
    }
    out.push_back(char(runs.size() - 1));
    out += runs;
}

struct Code {
    std::vector<uint8_t> lens;
    std::vector<uint32_t> codes;  // as sent: the complement of the canonical code
};

inline Code MakeCode(const std::vector<uint64_t>& freq) {
    Code c;
    c.lens = CodeLengths(freq, 16);
    c.codes = testbits::CanonicalCodes(c.lens);
    // Masking keeps only the code's own bits after the complement: the canonical 3-bit code 000 is
    // sent as 111.
    for (size_t i = 0; i < c.codes.size(); ++i) c.codes[i] = ~c.codes[i] & ((uint32_t(1) << c.lens[i]) - 1);
    return c;
}

inline std::string Implode(const std::string& data, const Options& o) {
    const unsigned minMatch = o.literalTree ? 3 : 2;
    // Length code 63 is followed by an extra byte of up to 255, giving 321 or 320 as the longest
    // match.
    const unsigned maxMatch = minMatch + 63 + 255;
    const unsigned lowBits = o.bigDictionary ? 7 : 6;
    // 64 distance codes, each with 7 or 6 raw low bits, reach back 8192 or 4096 bytes.
    const size_t maxDist = size_t(64) << lowBits;
    const size_t prefix = o.useZeroPrefix ? maxDist : 0;
    const std::string buf = std::string(prefix, '\0') + data;

    struct Token {
        uint32_t dist;  // 0: literal
        uint32_t len;
        uint8_t lit;
    };
    std::vector<Token> tokens;
    std::map<uint32_t, std::vector<size_t>> chains;
    auto key = [&](size_t i) {
        return uint32_t(uint8_t(buf[i])) | uint32_t(uint8_t(buf[i + 1])) << 8 |
               (minMatch > 2 ? uint32_t(uint8_t(buf[i + 2])) << 16 : 0);
    };
    auto insert = [&](size_t i) {
        // The key reads minMatch bytes, so the last positions of the buffer are left out.
        if (i + minMatch <= buf.size()) chains[key(i)].push_back(i);
    };
    for (size_t i = 0; i < prefix; ++i) insert(i);
    for (size_t i = prefix; i < buf.size();) {
        size_t bestLen = 0, bestDist = 0;
        if (i + minMatch <= buf.size()) {
            auto it = chains.find(key(i));
            if (it != chains.end()) {
                const auto& v = it->second;
                int tries = 0;
                // Positions were appended in rising order, so walking backwards tries the nearest
                // first, and the first one too far away ends the search. The limit of 48 bounds
                // the work in long runs, where a chain grows with each byte.
                for (auto p = v.rbegin(); p != v.rend() && tries < 48; ++p, ++tries) {
                    const size_t d = i - *p;
                    if (d > maxDist) break;
                    size_t l = 0;
                    while (i + l < buf.size() && l < maxMatch && buf[*p + l] == buf[i + l]) ++l;
                    // Strictly longer, so the nearest of equally long matches is kept.
                    if (l > bestLen) {
                        bestLen = l;
                        bestDist = d;
                    }
                }
            }
        }
        if (bestLen >= minMatch) {
            tokens.push_back({uint32_t(bestDist), uint32_t(bestLen), 0});
            // Positions inside the match are entered too, so that later matches can start at them.
            for (size_t k = 0; k < bestLen; ++k) insert(i + k);
            i += bestLen;
        } else {
            tokens.push_back({0, 0, uint8_t(buf[i])});
            insert(i);
            ++i;
        }
    }

    std::vector<uint64_t> litFreq(256), lenFreq(64), distFreq(64);
    for (const Token& t : tokens) {
        if (!t.dist) {
            ++litFreq[t.lit];
        } else {
            ++lenFreq[std::min<uint32_t>(t.len - minMatch, 63)];
            ++distFreq[(t.dist - 1) >> lowBits];
        }
    }
    const Code lit = MakeCode(litFreq), len = MakeCode(lenFreq), dist = MakeCode(distFreq);
    std::string out;
    // The order is fixed by the format: literal, length, distance. Trees are whole bytes, so the
    // bit stream after them starts on a byte boundary.
    if (o.literalTree) PutTree(out, lit.lens);
    PutTree(out, len.lens);
    PutTree(out, dist.lens);

    testbits::BitWriter w;
    for (const Token& t : tokens) {
        if (!t.dist) {
            w.Put(1, 1);
            if (o.literalTree) w.PutCode(lit.codes[t.lit], lit.lens[t.lit]);
            else w.Put(t.lit, 8);
            continue;
        }
        w.Put(0, 1);
        const uint32_t d = t.dist - 1;
        // The low distance bits go out raw, before the code of the high part. With 7 low bits,
        // distance 1000 is stored as 999: low part 103, then code 7.
        w.Put(d & ((1u << lowBits) - 1), lowBits);
        const uint32_t hi = d >> lowBits;
        w.PutCode(dist.codes[hi], dist.lens[hi]);
        // With a shortest match of 3, length 100 leaves 97, so code 63 is sent and then the extra
        // byte 34. Length 66 also takes code 63, with extra byte 0.
        const uint32_t lc = std::min<uint32_t>(t.len - minMatch, 63);
        w.PutCode(len.codes[lc], len.lens[lc]);
        if (lc == 63) w.Put(t.len - minMatch - 63, 8);
    }
    return out + w.Bytes();
}

}  // namespace testimplode
