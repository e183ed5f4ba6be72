// Deflate data comes from archives. The decompress stream must turn any input
// into data or a negative status, with any read sizes and seeks, and never
// read or write outside its buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/engine/streams/code_streams.h"
#include "archiver/codecs/inflate.h"
#include "archiver/engine/streams/memory_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    if (size < 2) return 0;
    // First byte: read size and seek choices; the rest is the deflate data.
    const uint8_t control = data[0];
    TMemoryStream32 source;
    source.WriteBuffer(data + 1, int64_t(size - 1));
    source.SetPosition(0);
    try {
        TDecompressStream ds(&source, -15, 0);
        const int64_t piece = int64_t(1) << (control & 0x0F);  // 1 .. 32768
        std::vector<uint8_t> out(static_cast<size_t>(piece));
        for (int round = 0; round < 64 && !ds.Coder.StreamEnded; ++round) {
            const int rc = ds.Inflate(out.data(), 1 + (control >> 4) * 997, piece);
            if (rc < 0) break;
            if (ds.Coder.TotalOut > (uint64_t(1) << 24)) break;
        }
        if (control & 0x40) {
            ds.Seek(0, TSeekOrigin::soBeginning);
            ds.Seek(int64_t(control) * 31, TSeekOrigin::soCurrent);
            std::vector<uint8_t> big(200000);
            (void)ds.Read(big.data(), int64_t(big.size()));
        }
    } catch (const rtl::Exception&) {
        // Only the set-up can raise (out of memory); corrupt data never does.
    }
    return 0;
}
