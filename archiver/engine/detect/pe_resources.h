#pragma once
// Reads string-table resources out of a Windows executable image with our
// own bounds-checked walk of its headers. The image is only ever read as
// bytes: it is never loaded, mapped or run. Self-extractors of some
// archivers keep the offset of their payload in such a string.
#include <cstdint>
#include <optional>
#include <string>

#include "archiver/engine/streams/stream32.h"

namespace vornix {

class TPeStringReader {
public:
    // Parses the headers and finds the string tables; false when `stream`
    // does not hold a PE image with resources.
    bool Open(TStream32& stream);
    // String `id` of the first language found for its block, as UTF-8, at
    // most `maxChars` UTF-16 units (what a caller with a small buffer gets).
    // None when there is no such string; an empty string is a value.
    std::optional<std::string> ReadString(uint32_t id, size_t maxChars);

private:
    // The file offset of a resource RVA, or -1.
    int64_t RvaToOffset(uint32_t rva, uint32_t size) const;
    // Resource directory entry lookup by numeric id; returns the entry's
    // OffsetToData (relative to the resource section) or nothing.
    std::optional<uint32_t> FindEntry(uint32_t dirOffset, std::optional<uint32_t> id);
    bool ReadAt(int64_t pos, void* buffer, int64_t n);

    struct Section {
        uint32_t virtualAddress = 0, virtualSize = 0, rawOffset = 0, rawSize = 0;
    };
    TStream32* stream_ = nullptr;
    int64_t size_ = 0;
    Section sections_[96] = {};
    int sectionCount_ = 0;
    int64_t resourceBase_ = -1;  // file offset of the resource directory
    uint32_t resourceRva_ = 0;
    uint32_t resourceSize_ = 0;
};

}  // namespace vornix
