/*
 * Walks a PE image from its DOS header to the resource directory, then down the type, block and
 * language levels to one string, which it returns as UTF-8. Open must succeed before ReadString
 * can find anything; it records the section table and the file offset of the resource directory
 * that the later lookups use. The reader keeps a pointer to the stream, so the stream must outlive
 * it, and reads move the stream's position. Every file access goes through ReadAt, which refuses
 * ranges outside the size taken in Open.
 */
#include "archiver/engine/detect/pe_resources.h"

#include <algorithm>
#include <vector>

#include "rtl/le.h"

namespace vornix {

namespace {

constexpr uint32_t kResourceString = 6;  // RT_STRING
constexpr uint32_t kDirSize = 16;
constexpr uint32_t kEntrySize = 8;
// In an entry's offset field, this bit marks another directory; without it the offset leads to a
// data entry.
constexpr uint32_t kSubdirFlag = 0x80000000u;
// A string block is 16 counted UTF-16 strings; no real one comes near this.
constexpr uint32_t kMaxBlockSize = 1u << 20;

// Picks the shortest form for the code point: 0xE9 becomes the two bytes C3 A9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool TPeStringReader::ReadAt(int64_t pos, void* buffer, int64_t n) {
    // Comparing `n` with the space left, instead of adding it to `pos`, keeps the test free of
    // overflow.
    if (pos < 0 || n < 0 || pos > size_ || n > size_ - pos) return false;
    stream_->Seek(pos, TSeekOrigin::soBeginning);
    return stream_->Read(buffer, n) == n;
}

bool TPeStringReader::Open(TStream32& stream) {
    stream_ = &stream;
    size_ = stream.Size();
    sectionCount_ = 0;
    // Stays -1 until the last step, so after a failed Open, ReadString returns nothing even if an
    // earlier Open had succeeded.
    resourceBase_ = -1;
    uint8_t mz[64];
    if (!ReadAt(0, mz, sizeof mz) || mz[0] != 'M' || mz[1] != 'Z') return false;
    // The 32-bit header offset is widened, so large values stay positive and fail the range check
    // in ReadAt.
    const int64_t pe = rtl::GetLE32(mz + 0x3C);
    uint8_t coff[24];
    if (!ReadAt(pe, coff, sizeof coff) || rtl::GetLE32(coff) != 0x00004550u) return false;  // "PE\0\0"
    const uint16_t sections = rtl::GetLE16(coff + 6);
    const uint16_t optSize = rtl::GetLE16(coff + 20);
    const int64_t opt = pe + 24;
    uint8_t magic[2];
    if (!ReadAt(opt, magic, 2)) return false;
    const uint16_t m = rtl::GetLE16(magic);
    // Where the count of data directories and the directories stand.
    uint32_t countAt = 0;
    if (m == 0x10B) countAt = 92;        // PE32
    else if (m == 0x20B) countAt = 108;  // PE32+
    else return false;
    const uint32_t resourceDirAt = countAt + 4 + 2 * 8;  // the third directory
    // The optional header must reach past the 8-byte resource entry: 120 bytes for PE32, 136 for
    // PE32+.
    if (optSize < resourceDirAt + 8) return false;
    uint8_t dir[8];
    uint8_t count[4];
    if (!ReadAt(opt + countAt, count, 4) || rtl::GetLE32(count) < 3) return false;
    if (!ReadAt(opt + resourceDirAt, dir, 8)) return false;
    resourceRva_ = rtl::GetLE32(dir);
    resourceSize_ = rtl::GetLE32(dir + 4);
    if (resourceRva_ == 0 || resourceSize_ == 0) return false;

    // The section table follows the optional header at its stated size, not at a fixed distance.
    const int64_t table = opt + optSize;
    sectionCount_ = std::min<int>(sections, int(std::size(sections_)));
    for (int i = 0; i < sectionCount_; ++i) {
        uint8_t s[40];
        if (!ReadAt(table + int64_t(i) * 40, s, sizeof s)) {
            // A table cut short by the end of the file keeps the sections read so far.
            sectionCount_ = i;
            break;
        }
        sections_[i] = {rtl::GetLE32(s + 12), rtl::GetLE32(s + 8), rtl::GetLE32(s + 20), rtl::GetLE32(s + 16)};
    }
    // Only the root directory's 16 bytes are required here; deeper offsets are checked as they are
    // followed.
    resourceBase_ = RvaToOffset(resourceRva_, kDirSize);
    return resourceBase_ >= 0;
}

int64_t TPeStringReader::RvaToOffset(uint32_t rva, uint32_t size) const {
    for (int i = 0; i < sectionCount_; ++i) {
        const Section& s = sections_[i];
        // The larger of the two sizes is used because either may exceed the other. With a section
        // at RVA 0x1000 and raw offset 0x400, RVA 0x1010 gives file offset 0x410. The sums are
        // 64-bit so that values near the top of the range do not wrap.
        const uint64_t extent = std::max(s.virtualSize, s.rawSize);
        if (uint64_t(rva) < s.virtualAddress || uint64_t(rva) + size > uint64_t(s.virtualAddress) + extent) continue;
        const uint64_t delta = uint64_t(rva) - s.virtualAddress;
        // Bytes beyond the raw data exist only in memory.
        if (delta + size > s.rawSize) return -1;
        const int64_t off = int64_t(uint64_t(s.rawOffset) + delta);
        if (off < 0 || off + int64_t(size) > size_) return -1;
        return off;
    }
    return -1;
}

// Scans in file order and does not rely on sorted ids. Without an `id` the first numbered entry is
// taken. The returned offset still carries kSubdirFlag, which the caller must test and mask off.
std::optional<uint32_t> TPeStringReader::FindEntry(uint32_t dirOffset, std::optional<uint32_t> id) {
    if (uint64_t(dirOffset) + kDirSize > resourceSize_) return std::nullopt;
    uint8_t hdr[kDirSize];
    if (!ReadAt(resourceBase_ + dirOffset, hdr, kDirSize)) return std::nullopt;
    const uint32_t named = rtl::GetLE16(hdr + 12);
    const uint32_t ids = rtl::GetLE16(hdr + 14);
    for (uint32_t k = 0; k < named + ids; ++k) {
        const uint64_t at = uint64_t(dirOffset) + kDirSize + uint64_t(k) * kEntrySize;
        // The entry counts come from the file, so the resource size bounds the loop.
        if (at + kEntrySize > resourceSize_) break;
        uint8_t e[kEntrySize];
        if (!ReadAt(resourceBase_ + int64_t(at), e, kEntrySize)) break;
        const uint32_t name = rtl::GetLE32(e);
        if (k < named) continue;  // entries named by a string precede the numbered ones
        if (!id || ((name & kSubdirFlag) == 0 && name == *id)) return rtl::GetLE32(e + 4);
    }
    return std::nullopt;
}

std::optional<std::string> TPeStringReader::ReadString(uint32_t id, size_t maxChars) {
    if (resourceBase_ < 0 || id > 0xFFFF) return std::nullopt;
    // Type, then the block (strings 16 at a time, numbered from 1), then the
    // first language present.
    auto type = FindEntry(0, kResourceString);
    if (!type || (*type & kSubdirFlag) == 0) return std::nullopt;
    // String 100 is in block 7 (100 / 16 + 1), at index 4 (100 % 16).
    auto block = FindEntry(*type & ~kSubdirFlag, id / 16 + 1);
    if (!block || (*block & kSubdirFlag) == 0) return std::nullopt;
    auto lang = FindEntry(*block & ~kSubdirFlag, std::nullopt);
    if (!lang || (*lang & kSubdirFlag) != 0) return std::nullopt;
    if (uint64_t(*lang) + 16 > resourceSize_) return std::nullopt;
    uint8_t data[16];
    if (!ReadAt(resourceBase_ + *lang, data, sizeof data)) return std::nullopt;
    // Directory offsets count from the resource directory, but the data entry holds an image RVA,
    // so it has to go through RvaToOffset.
    const uint32_t rva = rtl::GetLE32(data);
    const uint32_t size = rtl::GetLE32(data + 4);
    // The limit is tested before the size is used to allocate the buffer.
    if (size == 0 || size > kMaxBlockSize) return std::nullopt;
    const int64_t off = RvaToOffset(rva, size);
    if (off < 0) return std::nullopt;
    std::vector<uint8_t> bytes(size);
    if (!ReadAt(off, bytes.data(), size)) return std::nullopt;

    size_t pos = 0;
    // Strings have no index: each is a 16-bit count of units followed by the units, so the earlier
    // ones must be stepped over. An empty one still takes two bytes.
    for (uint32_t i = 0; i < id % 16; ++i) {
        if (pos + 2 > bytes.size()) return std::nullopt;
        pos += 2 + size_t(rtl::GetLE16(bytes.data() + pos)) * 2;
    }
    if (pos + 2 > bytes.size()) return std::nullopt;
    const size_t len = rtl::GetLE16(bytes.data() + pos);
    pos += 2;
    // The stored length is also cut to the units actually present in the block.
    const size_t take = std::min({len, maxChars, (bytes.size() - pos) / 2});
    std::string out;
    for (size_t i = 0; i < take; ++i) {
        uint32_t c = rtl::GetLE16(bytes.data() + pos + i * 2);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < take) {
            const uint32_t lo = rtl::GetLE16(bytes.data() + pos + (i + 1) * 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Joins a surrogate pair into one code point: D83D DE00 becomes 0x1F600. The extra
                // step of `i` skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace vornix
