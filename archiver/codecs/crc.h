#pragma once
// CRC-32 (ISO-HDLC, reflected 0xEDB88320) and CRC-16/ARC (reflected 0xA001).
// Neither routine inverts: callers start CRC-32 at 0xFFFFFFFF and invert the
// result where their format asks for it; CRC-16 starts at 0.
#include <cstddef>
#include <cstdint>

namespace vornix {

extern const uint32_t Crc32Table[256];
extern const uint16_t Crc16Table[256];

void UpdateCrc32(const void* buffer, size_t count, uint32_t& crc);
// The portable slicing-by-8 table code; UpdateCrc32 uses carry-less
// multiplication instead for long buffers when the processor has it.
void UpdateCrc32Table(const void* buffer, size_t count, uint32_t& crc);
bool Crc32HasClmul();

// The implementations UpdateCrc32 chooses between at run time: the table,
// carry-less multiplication folding over 128-bit registers (PCLMULQDQ), and
// the same folding over 256-bit (VPCLMULQDQ with AVX2) or 512-bit registers
// (VPCLMULQDQ with AVX-512). UpdateCrc32 takes the widest one the processor
// has; tests and benchmarks force one with UpdateCrc32Using. A forced path
// the processor lacks, or a buffer too short for it, goes to the next
// narrower one, so every path gives the same result on every machine.
enum class Crc32Path { Table, Clmul128, Vpclmul256, Vpclmul512 };
bool Crc32PathAvailable(Crc32Path path);
Crc32Path Crc32BestPath();
void UpdateCrc32Using(Crc32Path path, const void* buffer, size_t count, uint32_t& crc);
void UpdateCrc16(const void* buffer, size_t count, uint32_t& crc);

inline uint32_t Crc32Byte(uint8_t b, uint32_t crc) { return Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8); }

// Whole-buffer convenience: the finished (inverted) CRC-32 as zip stores it.
inline uint32_t Crc32Of(const void* buffer, size_t count) {
    uint32_t c = 0xFFFFFFFFu;
    UpdateCrc32(buffer, count, c);
    return ~c;
}

// The running values of an entry (Crc32Value, Crc16Value) are kept by the
// component, stream or decoder that processes it, never here: components
// nest inside one another's events.

}  // namespace vornix
