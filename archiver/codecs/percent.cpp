#include "archiver/codecs/percent.h"

namespace vornix {

namespace {

// num / den rounded to the nearest integer, a half going to the even
// neighbour; num >= 0, den > 0. Exact, so a ratio of huge sizes rounds the
// same as a small one.
__int128 RoundHalfEven(__int128 num, __int128 den) {
    __int128 q = num / den, r = num % den;
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return q;
}

Byte PercentOf(__int128 part, __int128 total) {
    if (total <= 0 || part <= 0) return 0;
    __int128 p = RoundHalfEven(part * 100, total);
    return Byte(p > 100 ? 100 : p);
}

Byte Saving(Int64 unpacked, Int64 packed) {
    if (unpacked <= 0 || packed >= unpacked) return 0;
    __int128 diff = __int128(unpacked) - packed;
    __int128 r = RoundHalfEven(diff * 100, unpacked);
    return Byte(r > 100 ? 100 : r);
}

}  // namespace

Byte Percent64(Int64 part, Int64 total) { return PercentOf(part, total); }
Byte Percent32(Cardinal part, Cardinal total) { return PercentOf(part, total); }
Byte CompressRatio(Int64 packed, Int64 unpacked) { return Saving(unpacked, packed); }
Byte CompressRatio64(Int64 unpacked, Int64 packed) { return Saving(unpacked, packed); }

}  // namespace vornix
