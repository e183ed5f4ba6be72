// The self-extractor's container reader: a settings block and the zip
// behind it, as the program finds them behind its own ELF image. The input
// is what follows a minimal ELF header.
#include <cstdint>
#include <cstring>
#include <string>

#include "archiver/sfx/sfx_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix::sfx;
    TSfxBlock block;
    size_t length = 0;
    DecodeSfxBlock(data, size, block, length);

    // A 64-byte ELF header with no segments and no sections: the image ends
    // right behind it, where the input starts.
    std::string file(64, '\0');
    std::memcpy(file.data(), "\x7f" "ELF\x02\x01\x01", 7);
    file[52] = 64;
    file.append(reinterpret_cast<const char*>(data), size);
    TByteSource source{int64_t(file.size()), [&file](int64_t at, void* buffer, int64_t count) -> int64_t {
                           if (at < 0 || at >= int64_t(file.size())) return 0;
                           const int64_t n = std::min<int64_t>(count, int64_t(file.size()) - at);
                           std::memcpy(buffer, file.data() + at, size_t(n));
                           return n;
                       }};
    TSfxContainer container;
    if (ReadSfxContainer(source, container) == 0) {
        if (container.ZipStart < container.BlockStart || container.ZipStart > int64_t(file.size())) __builtin_trap();
        ListSfxZipNames(source, container);
    }
    ReadSfxBlockOnly(source, container);
    return 0;
}
