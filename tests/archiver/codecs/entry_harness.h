#pragma once
// A stand-in owner for the whole-entry decoders: packed bytes from memory,
// unpacked bytes to memory with the CRC-32 kept in `crc` as the owner's block
// writer keeps its Crc32Value.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/inflate64.h"

namespace testentry {

struct MemoryOwner {
    std::string in;
    size_t readPos = 0;
    std::string out;
    int64_t bytesLeft = 0;
    bool cancel = false;
    size_t writeLimit = SIZE_MAX;   // the writer fails once this much is out
    size_t cancelAfterReads = SIZE_MAX;
    std::vector<std::pair<int, int>> progress;
    std::vector<bool> decryptFlags;
    vornix::GzipMemberHeader gzip;
    uint32_t crc = 0xFFFFFFFFu;

    vornix::EntryDecodeCallbacks Callbacks(bool gzipMembers = false) {
        vornix::EntryDecodeCallbacks cb;
        cb.read = [this](uint8_t* buf, uint32_t count, bool decrypt) -> uint32_t {
            decryptFlags.push_back(decrypt);
            if (decryptFlags.size() > cancelAfterReads) cancel = true;
            const size_t n = std::min<size_t>(count, in.size() - readPos);
            std::copy(in.begin() + long(readPos), in.begin() + long(readPos + n), buf);
            readPos += n;
            return uint32_t(n);
        };
        cb.write = [this](const uint8_t* buf, uint32_t count) -> uint32_t {
            const size_t n = std::min<size_t>(count, writeLimit - std::min(writeLimit, out.size()));
            out.append(reinterpret_cast<const char*>(buf), n);
            vornix::UpdateCrc32(buf, n, crc);
            return uint32_t(n);
        };
        cb.progress = [this](uint8_t f, uint8_t a) { progress.push_back({f, a}); };
        cb.bytesLeft = &bytesLeft;
        cb.cancel = &cancel;
        cb.crc = &crc;
        cb.gzipMembers = gzipMembers;
        cb.gzipHeader = &gzip;
        return cb;
    }
};

}  // namespace testentry
