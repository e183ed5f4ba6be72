// The pattern layer over arbitrary buffers and patterns: every hit the scan
// reports must be a real match, and none may be missed (compared with a plain
// byte-by-byte search over the same accept tables, every form). The first
// byte picks case and text handling, the next the pattern's length; the rest
// is the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "archiver/engine/search/search_pattern.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool caseSensitive = data[0] & 1;
    const bool asText = data[0] & 2;
    const size_t n = std::min<size_t>(data[1] % 80 + 1, size - 2);
    const std::string_view pattern(reinterpret_cast<const char*>(data + 2), n);
    const uint8_t* buffer = data + 2 + n;
    const size_t len = size - 2 - n;

    TTurboSearchObj all;
    all.Init(pattern, asText, caseSensitive);
    std::vector<Int64> hits;
    for (Int64 h = all.FindFirst(buffer, len); h >= 0; h = all.NextHit()) hits.push_back(h);

    std::vector<Int64> naive;
    for (size_t at = 0; at < len; ++at) {
        for (Integer slot = 0; slot < all.SlotCount(); ++slot) {
            const TSPatternData& d = all.Slot(slot);
            const size_t m = size_t(d.Length);
            if (m == 0 || at + m > len) continue;
            size_t k = 0;
            while (k < m && d.Accept[k].test(buffer[at + k])) ++k;
            if (k == m) {
                naive.push_back(Int64(at));
                break;
            }
        }
    }
    if (hits != naive) abort();

    TSingleFindSearchObj first;
    first.Init(pattern, asText, caseSensitive);
    if (first.FindInBuffer(buffer, len) != (naive.empty() ? -1 : naive.front())) abort();
    return 0;
}
