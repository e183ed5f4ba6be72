#pragma once
// The self-extractor container: [vornix-sfx ELF image][settings block][zip],
// the zip's offsets counting everything in front of it, so zip tools read
// the program as a zip with a prefix. One routine writes it, one reads it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archiver/sfx/sfx_block.h"

namespace vornix::sfx {

// Bytes of a file or of memory, read by position; a read returns what it
// got (0 past the end, -1 on an error).
struct TByteSource {
    int64_t Size = 0;
    std::function<int64_t(int64_t at, void* buffer, int64_t count)> ReadAt;
};

// Where the ELF image in `source` ends: the furthest of its headers,
// segments and sections, each bounded by the file. -1 when it is no ELF
// file or a header points past the end.
int64_t ElfImageEnd(const TByteSource& source);

struct TSfxContainer {
    TSfxBlock Block;
    int64_t BlockStart = 0;  // = the ELF image's end
    int64_t ZipStart = 0;    // = the block's end, where the first entry is
    int64_t DirectoryStart = 0;
    uint64_t DirectorySize = 0;
};

// The stored names of the zip's directory (a backslash given as '/'), in order.
std::vector<std::string> ListSfxZipNames(const TByteSource& source, const TSfxContainer& container);
// The bytes of an open file (the descriptor stays the caller's).
TByteSource OpenByteSource(int fd);

// Checks and reads the container: the block behind the ELF image, then a
// one-disk zip right behind the block whose directory lies inside the file
// and whose offsets count the prefix. 0 or an sfx_error number.
Integer ReadSfxContainer(const TByteSource& source, TSfxContainer& container);
Integer ReadSfxContainerFile(const std::string& path, TSfxContainer& container);

// The first disk of a spanned set carries the same prefix but no end
// records; reads the block alone. 0 or an sfx_error number.
Integer ReadSfxBlockOnly(const TByteSource& source, TSfxContainer& container);

// Writes `target` from the ELF image of `module`, `block` and the zip
// `zipFile` (any prefix it had dropped, offsets rebased): into a temporary
// file beside the target, mode 0755, renamed onto it. A vendor layer result
// code (0 success).
Integer WriteSfxProgram(const std::string& module, const TSfxBlock& block, const std::string& zipFile,
                        const std::string& target);

// The prefix alone (image and block), for a writer that puts it in front of
// the first disk of a spanned set. False when the module is no ELF program.
bool BuildSfxPrefix(const std::string& module, const TSfxBlock& block, std::string& prefix);

}  // namespace vornix::sfx
