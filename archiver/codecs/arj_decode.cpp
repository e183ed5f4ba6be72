#include "archiver/codecs/arj_decode.h"

#include <algorithm>
#include <vector>

#include "archiver/codecs/msb_bits.h"

namespace vornix {

namespace {

constexpr size_t kWindow = 32768;
constexpr unsigned kMaxLengthPrefix = 7;
constexpr unsigned kMaxDistancePrefix = 4;
constexpr unsigned kDistanceBase = 9;

// The unary prefix: up to `limit` one bits, the ending zero consumed when
// the prefix stops short of the limit.
unsigned ReadPrefix(MsbBitReader& bits, unsigned limit) {
    unsigned k = 0;
    while (k < limit && bits.Get(1) == 1) ++k;
    return k;
}

}  // namespace

bool DecodeArjMethod4(const EntryDecodeCallbacks& cb, const EntryRecord& entry, int* statusOut) {
    EntryBlockReader reader(cb, entry);
    EntryWindowWriter writer(cb, entry);
    MsbBitReader bits(reader);
    std::vector<uint8_t> window(kWindow, 0);
    size_t pos = 0, flushed = 0;
    int64_t left = entry.UnpackedSize > 0 ? entry.UnpackedSize : 0;
    int status = kEntryOk;
    auto flush = [&] {
        const bool ok = writer.Flush(window.data() + flushed, pos - flushed);
        flushed = pos;
        if (pos == kWindow) pos = flushed = 0;
        return ok;
    };

    while (left > 0) {
        const unsigned k = ReadPrefix(bits, kMaxLengthPrefix);
        const uint32_t n = ((1u << k) - 1) + bits.Get(k);
        if (n == 0) {
            window[pos++] = uint8_t(bits.Get(8));
            --left;
        } else {
            const unsigned d = ReadPrefix(bits, kMaxDistancePrefix);
            const uint32_t distance = (((1u << d) - 1) << kDistanceBase) + bits.Get(kDistanceBase + d);
            // The last match stops at the unpacked size.
            const size_t len = size_t(std::min<int64_t>(int64_t(n) + 2, left));
            left -= int64_t(len);
            size_t src = (pos + kWindow - distance - 1) & (kWindow - 1);
            for (size_t i = 0; i < len; ++i) {
                window[pos++] = window[src];
                src = (src + 1) & (kWindow - 1);
                if (pos == kWindow && !flush()) {
                    status = kEntryWriteFailed;
                    break;
                }
            }
        }
        if (status != kEntryOk) break;
        // A sound stream never needs the zero bits fed in past its end;
        // damaged data that does would otherwise spin out zeros up to the
        // size the header claims.
        if (bits.PastEnd()) {
            status = kEntryInputEnded;
            break;
        }
        if (pos == kWindow && !flush()) {
            status = kEntryWriteFailed;
            break;
        }
        if (cb.cancel && *cb.cancel) {
            status = kEntryCancelled;
            break;
        }
    }
    if (status != kEntryWriteFailed && pos > flushed && !flush()) status = kEntryWriteFailed;
    if (statusOut) *statusOut = status;
    return status == kEntryOk;
}

}  // namespace vornix
