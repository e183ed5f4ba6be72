#pragma once
// The settings block of a self-extractor: every setting the builder handed
// to the vendor layer, the icon's bytes and the builder's language base,
// sealed with a CRC-32. It stands between the program's ELF image and the
// zip: [vornix-sfx][block][zip]. Nothing in it is trusted before its magic,
// version, length and CRC check out, and every length is bounded by the
// bytes actually there.
//
// Layout (little-endian):
//   0   magic "VXSFXBLK"                      8 bytes
//   8   version (1)                           16-bit
//   10  reserved (0)                          16-bit
//   12  payload length n                      32-bit
//   16  CRC-32 of the payload                 32-bit
//   20  payload: fields in a fixed order, each text a 32-bit length and
//       that many UTF-8 bytes, each number 32-bit
#include <cstddef>
#include <cstdint>
#include <string>

#include "archiver/formats/vendorzip/vendor_zip.h"
#include "rtl/types.h"

namespace vornix::sfx {

using rtl::Integer;

inline constexpr char kBlockMagic[8] = {'V', 'X', 'S', 'F', 'X', 'B', 'L', 'K'};
inline constexpr size_t kBlockHeaderSize = 20;
inline constexpr uint16_t kBlockVersion = 1;
// No block we write comes near this; a larger length is a lie.
inline constexpr uint32_t kMaxPayload = 64u << 20;

// Error numbers of our own (English texts; the Portuguese ones 10000 lower).
namespace sfx_error {
inline constexpr Integer kNoBlock = 26901;         // no settings block where one must be
inline constexpr Integer kBlockTruncated = 26902;  // a length points past the end of the file
inline constexpr Integer kBlockDamaged = 26903;    // CRC, version or a field does not check out
inline constexpr Integer kZipDamaged = 26904;      // no sound zip behind the block
inline constexpr Integer kNoTerminal = 26905;      // a question nobody can answer
}  // namespace sfx_error

// Our question and label texts (same numbering).
namespace sfx_text {
inline constexpr Integer kRunQuestion = 26906;
inline constexpr Integer kDesktopQuestion = 26907;
inline constexpr Integer kProgramLabel = 26908;
inline constexpr Integer kEntriesLabel = 26909;
inline constexpr Integer kTypesLabel = 26910;
inline constexpr Integer kRefusedName = 26911;
inline constexpr Integer kInterrupted = 26912;
}  // namespace sfx_text

struct TSfxBlock {
    // As the vendor layer kept them; BinaryModule is not stored (the
    // program is the module) and IconFilename keeps only its file name.
    vendorzip::TSfxSettings Settings;
    std::string IconBytes;
    Integer LanguageBase = 10000;
};

// The whole block, header included.
std::string EncodeSfxBlock(const TSfxBlock& block);

// Reads a block from the `available` bytes at `data`. Returns 0 with the
// block and its total length, or one of the sfx_error numbers.
Integer DecodeSfxBlock(const uint8_t* data, size_t available, TSfxBlock& block, size_t& length);

// The text of one of our numbers in the language `base` (10000 or 20000);
// engine numbers work as well.
std::string SfxText(Integer number, Integer base);

}  // namespace vornix::sfx
