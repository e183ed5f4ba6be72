#pragma once
// Progress percentages and compression savings, shared by the codecs (which
// report progress) and every archive component above them.
#include "rtl/types.h"

namespace vornix {

using rtl::Byte;
using rtl::Cardinal;
using rtl::Int64;

// Part of Total in percent, rounded half to even, within 0..100.
Byte Percent64(Int64 part, Int64 total);
Byte Percent32(Cardinal part, Cardinal total);
// The saving in percent. The two take their arguments in opposite orders.
Byte CompressRatio(Int64 packed, Int64 unpacked);
Byte CompressRatio64(Int64 unpacked, Int64 packed);

}  // namespace vornix
