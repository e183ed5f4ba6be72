#pragma once
// The integer and string vocabulary the engine is written in.
#include <cstdint>
#include <string>

namespace rtl {

using Integer = int32_t;
using Cardinal = uint32_t;
using LongWord = uint32_t;
using LongInt = int32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
using Word = uint16_t;
using SmallInt = int16_t;
using Byte = uint8_t;
using ShortInt = int8_t;
using Boolean = bool;
using String = std::string;  // UTF-8 text

}  // namespace rtl
