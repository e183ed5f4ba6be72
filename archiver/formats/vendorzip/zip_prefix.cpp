/*
 * Measures the bytes standing in front of a single-disk zip and rewrites a zip with its stored
 * offsets moved. Both entry points start from the back of the file: FindTail locates the end
 * records and derives where the directory really lies, then ForEachOffset visits the local-header
 * offsets in it, which one caller reads and the other patches. The gap between the real and the
 * recorded directory position tells whether the offsets already count the leading bytes. Entry
 * data is copied through unchanged; the directory and end records are altered in memory.
 */
#include "archiver/formats/vendorzip/zip_prefix.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "rtl/le.h"

namespace vornix::vendorzip {

namespace {

constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;

// Where a zip's end records and directory lie (positions in the file).
struct ZipTail {
    int64_t size = 0;
    int64_t endPos = -1;     // end record
    int64_t z64EndPos = -1;  // ZIP64 end record, -1 without
    int64_t locatorPos = -1;
    int64_t cdPos = 0;       // where the directory really is
    uint64_t cdSize = 0;
    uint64_t cdOffset = 0;   // what the records say
    uint64_t count = 0;
};

// The clear drops an eof or fail state left by an earlier read, which would make the next seek and
// read fail. A short read counts as failure.
bool ReadAt(std::ifstream& in, int64_t pos, void* buf, size_t n) {
    in.clear();
    in.seekg(pos);
    in.read(static_cast<char*>(buf), std::streamsize(n));
    return in.gcount() == std::streamsize(n);
}

bool FindTail(std::ifstream& in, int64_t start, ZipTail& t) {
    in.clear();
    in.seekg(0, std::ios::end);
    t.size = int64_t(in.tellg());
    // An end record is 22 bytes plus a comment of at most 65535, so nothing further back can
    // qualify.
    const int64_t from = std::max(start, t.size - 22 - 65535);
    if (t.size - from < 22) return false;
    std::vector<uint8_t> buf(size_t(t.size - from));
    if (!ReadAt(in, from, buf.data(), buf.size())) return false;
    for (int64_t i = int64_t(buf.size()) - 22; i >= 0; --i) {
        const uint8_t* p = &buf[size_t(i)];
        if (rtl::GetLE32(p) != kEndSig) continue;
        // The comment must end the file, and the set must be one disk.
        if (size_t(i) + 22 + rtl::GetLE16(p + 20) != buf.size()) continue;
        if (rtl::GetLE16(p + 4) != 0 || rtl::GetLE16(p + 6) != 0) return false;
        t.endPos = from + i;
        t.count = rtl::GetLE16(p + 10);
        t.cdSize = rtl::GetLE32(p + 12);
        t.cdOffset = rtl::GetLE32(p + 16);
        break;
    }
    if (t.endPos < 0) return false;
    uint8_t loc[20];
    // The 20-byte ZIP64 locator directly precedes the end record. Without one, the values read
    // above stand.
    if (t.endPos - 20 >= start && ReadAt(in, t.endPos - 20, loc, 20) && rtl::GetLE32(loc) == kZip64LocatorSig) {
        t.locatorPos = t.endPos - 20;
        // The ZIP64 end record sits right in front of its locator.
        const int64_t z = t.locatorPos - 56;
        uint8_t rec[56];
        if (z < start || !ReadAt(in, z, rec, 56) || rtl::GetLE32(rec) != kZip64EndSig) return false;
        t.z64EndPos = z;
        t.count = rtl::GetLE64(rec + 32);
        t.cdSize = rtl::GetLE64(rec + 40);
        t.cdOffset = rtl::GetLE64(rec + 48);
    }
    const int64_t dirEnd = t.z64EndPos >= 0 ? t.z64EndPos : t.endPos;
    // Counted back from whatever follows the directory, so it holds whether or not the recorded
    // offset includes leading bytes: a directory of 200 bytes ending at 1000 starts at 800, even
    // if cdOffset says 300.
    t.cdPos = dirEnd - int64_t(t.cdSize);
    return t.cdPos >= start;
}

// Calls `f` with the position (in `dir`) of every local-header offset field
// of the directory, 4 or 8 bytes wide.
template <class F>
bool ForEachOffset(std::vector<uint8_t>& dir, F f) {
    size_t at = 0;
    while (at + 46 <= dir.size()) {
        uint8_t* p = &dir[at];
        if (rtl::GetLE32(p) != kCentralSig) return false;
        const size_t nameLen = rtl::GetLE16(p + 28), extraLen = rtl::GetLE16(p + 30), commentLen = rtl::GetLE16(p + 32);
        if (at + 46 + nameLen + extraLen + commentLen > dir.size()) return false;
        if (rtl::GetLE32(p + 42) != 0xFFFFFFFF) {
            f(at + 42, 4);
        } else {
            size_t x = at + 46 + nameLen;
            const size_t xEnd = x + extraLen;
            while (x + 4 <= xEnd) {
                const uint16_t id = rtl::GetLE16(&dir[x]), len = rtl::GetLE16(&dir[x + 2]);
                if (x + 4 + len > xEnd) break;
                if (id == 0x0001) {
                    size_t k = x + 4;
                    // The ZIP64 field holds values only for full 32-bit fields, in the order
                    // unpacked size, packed size, offset. Each full size pushes the offset 8 bytes
                    // on; with both full it lies at byte 16 of the field's data.
                    if (rtl::GetLE32(p + 24) == 0xFFFFFFFF) k += 8;
                    if (rtl::GetLE32(p + 20) == 0xFFFFFFFF) k += 8;
                    if (k + 8 <= x + 4 + len) f(k, 8);
                }
                x += 4 + len;
            }
        }
        at += 46 + nameLen + extraLen + commentLen;
    }
    return at == dir.size();
}

uint64_t Get(const uint8_t* p, int width) { return width == 8 ? rtl::GetLE64(p) : rtl::GetLE32(p); }
void Set(uint8_t* p, int width, uint64_t v) {
    if (width == 8) rtl::PutLE32(p, uint32_t(v)), rtl::PutLE32(p + 4, uint32_t(v >> 32));
    else rtl::PutLE32(p, uint32_t(v));
}

}  // namespace

bool FindZipPrefix(const std::string& path, int64_t& prefix, bool& adjusted) {
    std::ifstream in(path, std::ios::binary);
    ZipTail t;
    if (!in || !FindTail(in, 0, t) || t.count == 0) return false;
    std::vector<uint8_t> dir(t.cdSize);
    if (!ReadAt(in, t.cdPos, dir.data(), dir.size())) return false;
    // The directory need not follow file order, so the lowest offset is taken, not that of the
    // first record.
    uint64_t first = UINT64_MAX;
    if (!ForEachOffset(dir, [&](size_t at, int w) { first = std::min(first, Get(&dir[at], w)); })) return false;
    // The offsets count from the start of the file, so the lowest one is itself the prefix length.
    if (t.cdOffset == uint64_t(t.cdPos)) {
        adjusted = true;
        prefix = int64_t(first);
    } else if (t.cdOffset < uint64_t(t.cdPos)) {
        adjusted = false;
        // Here the offsets count from the start of the zip: a directory found at 5000 but recorded
        // at 3000 means 2000 bytes in front. The lowest entry must then be at 0, or the bytes in
        // between would be unexplained.
        prefix = t.cdPos - int64_t(t.cdOffset);
        if (first != 0) return false;
    } else {
        return false;
    }
    uint8_t sig[4];
    // A zip with nothing in front ends here with prefix 0 and gives false, so the outputs can be
    // set even when the result is false.
    return prefix > 0 && ReadAt(in, prefix, sig, 4) && rtl::GetLE32(sig) == 0x04034b50;
}

bool WriteZipWithShift(const std::string& source, int64_t start, const std::string& stubFile, int64_t stubLength,
                       int64_t delta, const std::string& target) {
    std::ifstream in(source, std::ios::binary);
    ZipTail t;
    if (!in || !FindTail(in, start, t)) return false;
    // Opening truncates, so target must be a different file from source and stubFile. A later
    // failure leaves it partly written.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    std::vector<char> buf(64 * 1024);
    auto copy = [&](std::ifstream& from, int64_t pos, int64_t length) {
        from.clear();
        from.seekg(pos);
        while (length > 0) {
            const auto n = std::streamsize(std::min<int64_t>(length, int64_t(buf.size())));
            from.read(buf.data(), n);
            if (from.gcount() != n) return false;
            out.write(buf.data(), n);
            length -= n;
        }
        return bool(out);
    };
    if (stubLength > 0) {
        std::ifstream stub(stubFile, std::ios::binary);
        if (!stub || !copy(stub, 0, stubLength)) return false;
    }
    if (!copy(in, start, t.cdPos - start)) return false;
    // The directory and the end records, offsets moved.
    std::vector<uint8_t> tail(size_t(t.size - t.cdPos));
    if (!ReadAt(in, t.cdPos, tail.data(), tail.size())) return false;
    std::vector<uint8_t> dir(tail.begin(), tail.begin() + long(t.cdSize));
    // A negative delta takes a prefix out of the offsets: with -2000, an offset of 2000 becomes 0.
    if (!ForEachOffset(dir, [&](size_t at, int w) { Set(&dir[at], w, uint64_t(int64_t(Get(&dir[at], w)) + delta)); }))
        return false;
    std::copy(dir.begin(), dir.end(), tail.begin());
    auto move = [&](int64_t pos, int width) {
        uint8_t* p = &tail[size_t(pos - t.cdPos)];
        const uint64_t v = Get(p, width);
        // A full 32-bit field only says that the value is in the ZIP64 record, so it must stay as
        // it is.
        if (width == 4 && v == 0xFFFFFFFF) return;
        Set(p, width, uint64_t(int64_t(v) + delta));
    };
    if (t.z64EndPos >= 0) {
        // Byte 48 of the ZIP64 end record is the directory offset; byte 8 of the locator is the
        // position of that record.
        move(t.z64EndPos + 48, 8);
        move(t.locatorPos + 8, 8);
    }
    move(t.endPos + 16, 4);
    out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    out.flush();
    return bool(out);
}

}  // namespace vornix::vendorzip
