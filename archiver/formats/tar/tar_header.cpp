#include "archiver/formats/tar/tar_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archiver/engine/files/oem_codepage.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr size_t kNameAt = 0, kNameLen = 100;
constexpr size_t kModeAt = 100, kSizeAt = 124, kMTimeAt = 136, kChkAt = 148, kTypeAt = 156;
constexpr size_t kLinkAt = 157, kMagicAt = 257, kPrefixAt = 345, kPrefixLen = 155;

rtl::Int64 RoundUp(rtl::Int64 n) { return (n + kTarBlock - 1) / kTarBlock * kTarBlock; }

std::string FieldText(const uint8_t* p, size_t size) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, size));
    return std::string(reinterpret_cast<const char*>(p), end ? size_t(end - p) : size);
}

bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// A decimal number of a pax record; -1 when it is none.
rtl::Int64 PaxDecimal(const std::string& v) {
    rtl::Int64 n = 0;
    size_t i = 0;
    if (v.empty()) return -1;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        if (n > (INT64_MAX - 9) / 10) return -1;
        n = n * 10 + (v[i] - '0');
    }
    // mtime may carry a fraction; nothing else may follow.
    if (i == 0 || (i < v.size() && v[i] != '.')) return -1;
    return n;
}

struct PaxFacts {
    bool hasPath = false, hasLink = false, hasSize = false, hasMTime = false, sparse = false;
    std::string path, link;
    rtl::Int64 size = 0, mtime = 0;
    // GNU sparse records: the format version (0.0, 0.1 or 1.0), the real
    // size, the real name, and the map of 0.0 (offset/numbytes pairs in
    // turn) or 0.1 (one comma-separated list).
    rtl::Int64 sparseMajor = -1, sparseMinor = -1, sparseRealSize = -1;
    bool hasSparseName = false;
    std::string sparseName;
    std::vector<rtl::Int64> sparseMap;
    bool sparseMapBad = false;
};

// The keys whose values are kept, and how long a value may be; every other
// record is stepped over unread, however long (attributes, comments).
rtl::Int64 PaxValueCap(const std::string& key) {
    if (key == "path" || key == "linkpath" || key == "GNU.sparse.name") return kTarMaxLongName;
    if (key == "GNU.sparse.map") return kTarMaxSparseMap;
    if (key == "size" || key == "mtime" || key.rfind("GNU.sparse.", 0) == 0) return 64;
    return -1;
}

// A comma-separated list of decimal numbers (GNU.sparse.map).
bool ParseNumberList(const std::string& v, std::vector<rtl::Int64>& out) {
    size_t at = 0;
    while (at <= v.size()) {
        const size_t comma = std::min(v.find(',', at), v.size());
        const rtl::Int64 n = PaxDecimal(v.substr(at, comma - at));
        if (n < 0 || v.substr(at, comma - at).find('.') != std::string::npos) return false;
        out.push_back(n);
        at = comma + 1;
    }
    return true;
}

// False for a size that is no number (the entry's extent would be unknown).
bool TakePaxRecord(const std::string& key, const std::string& value, PaxFacts& f) {
    if (key == "path") {
        f.hasPath = true;
        f.path = value;
    } else if (key == "linkpath") {
        f.hasLink = true;
        f.link = value;
    } else if (key == "size") {
        f.size = PaxDecimal(value);
        if (f.size < 0) return false;
        f.hasSize = true;
    } else if (key == "mtime") {
        const rtl::Int64 t = PaxDecimal(value);
        if (t >= 0) {
            f.hasMTime = true;
            f.mtime = t;
        }
    } else if (key.rfind("GNU.sparse.", 0) == 0) {
        f.sparse = true;
        const std::string k = key.substr(11);
        const rtl::Int64 n = PaxDecimal(value);
        if (k == "major") f.sparseMajor = n;
        else if (k == "minor") f.sparseMinor = n;
        else if (k == "size" || k == "realsize") f.sparseRealSize = n;
        else if (k == "name") {
            f.hasSparseName = true;
            f.sparseName = value;
        } else if (k == "offset" || k == "numbytes") {
            // 0.0: the pairs in turn; an offset must come first.
            if (n < 0 || (k == "offset") != (f.sparseMap.size() % 2 == 0)) f.sparseMapBad = true;
            else f.sparseMap.push_back(n);
        } else if (k == "map") {
            f.sparseMap.clear();
            if (!ParseNumberList(value, f.sparseMap) || f.sparseMap.size() % 2 != 0) f.sparseMapBad = true;
        }
    }
    return true;
}

// The records "<length> <key>=<value>\n" of a pax block of `size` bytes at
// `at`, read record by record: only the values kept are read, so a block
// of any length costs no more memory than its longest kept value. False
// when a record is malformed, its length leaves the block, or a kept value
// is longer than its cap.
bool ParsePax(const TReadAt& readAt, rtl::Int64 at, rtl::Int64 size, PaxFacts& f) {
    const rtl::Int64 end = at + size;
    constexpr rtl::Int64 kHead = 32;  // the length, a blank and the start of the key
    constexpr rtl::Int64 kKeyMax = 1024;
    while (at < end) {
        uint8_t head[kHead] = {};
        const rtl::Int64 want = std::min(kHead, end - at);
        if (readAt(at, head, want) != want) return false;
        if (head[0] == 0) break;  // padding some writers leave
        rtl::Int64 i = 0, len = 0;
        while (i < want && head[i] >= '0' && head[i] <= '9') {
            len = len * 10 + (head[i] - '0');
            if (len > end - at) return false;
            ++i;
        }
        if (i == 0 || i >= want || head[i] != ' ') return false;
        if (len < i + 3) return false;
        // The key ends at the first '='.
        const rtl::Int64 keyAt = at + i + 1;
        std::string key(size_t(std::min(kKeyMax, len - i - 2)), '\0');
        if (readAt(keyAt, key.data(), rtl::Int64(key.size())) != rtl::Int64(key.size())) return false;
        const size_t eq = key.find('=');
        if (eq == std::string::npos || eq == 0) return false;
        key.resize(eq);
        const rtl::Int64 valueAt = keyAt + rtl::Int64(eq) + 1;
        const rtl::Int64 valueLen = at + len - 1 - valueAt;
        uint8_t last = 0;
        if (valueLen < 0 || readAt(at + len - 1, &last, 1) != 1 || last != '\n') return false;
        const rtl::Int64 cap = PaxValueCap(key);
        if (cap >= 0) {
            if (valueLen > cap) return false;
            std::string value(size_t(valueLen), '\0');
            if (valueLen > 0 && readAt(valueAt, value.data(), valueLen) != valueLen) return false;
            if (!TakePaxRecord(key, value, f)) return false;
        }
        at += len;
    }
    return true;
}

// The data of a meta header, checked against the file and `cap`.
bool ReadMetaData(const TReadAt& readAt, rtl::Int64 at, rtl::Int64 size, rtl::Int64 fileSize, rtl::Int64 cap,
                  std::vector<uint8_t>& data) {
    if (size < 0 || size > cap || size > fileSize - at) return false;
    data.assign(size_t(size), 0);
    return size == 0 || readAt(at, data.data(), size) == size;
}

// The map of an old GNU 'S' header and its extension blocks: up to 4
// (offset, length) pairs in the header, 21 in each extension block; an
// unused slot starts with a zero byte. The data starts behind the last
// extension block. False when a block is cut short or holds no number.
bool ReadGnuSparseMap(const TReadAt& readAt, const TTarBlock& h, rtl::Int64 fileSize, TTarEntry& e) {
    auto take = [&e](const uint8_t* slots, int count) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* s = slots + i * 24;
            if (s[0] == 0) continue;
            const rtl::Int64 off = TarNumber(s, 12), len = TarNumber(s + 12, 12);
            if (off < 0 || len < 0) return false;
            e.SparseMap.emplace_back(off, len);
        }
        return true;
    };
    if (!take(h.data() + 386, 4)) return false;
    e.RealSize = TarNumber(h.data() + 483, 12);
    if (e.RealSize < 0) return false;
    bool extended = h[482] != 0;
    rtl::Int64 at = e.DataStart;
    TTarBlock block{};
    while (extended) {
        if (at + kTarBlock > fileSize || readAt(at, block.data(), kTarBlock) != kTarBlock) return false;
        if (!take(block.data(), 21)) return false;
        extended = block[504] != 0;
        at += kTarBlock;
    }
    e.DataStart = at;
    e.SparseDataStart = at;
    return true;
}

// The map pax format 1.0 keeps at the start of the data: decimal numbers,
// each ending in a newline (the count, then offset and length pairs),
// padded to a whole block. Returns the map's bytes; -1 when it is not one.
rtl::Int64 ReadPaxDataMap(const TReadAt& readAt, rtl::Int64 at, rtl::Int64 size, TTarEntry& e) {
    rtl::Int64 pos = 0;
    std::vector<uint8_t> buf;
    rtl::Int64 bufAt = 0;
    auto number = [&](rtl::Int64& n) {
        n = 0;
        int digits = 0;
        for (;;) {
            if (pos >= size) return false;
            if (pos >= bufAt + rtl::Int64(buf.size())) {
                bufAt = pos;
                buf.resize(size_t(std::min<rtl::Int64>(size - pos, 4096)));
                if (readAt(at + pos, buf.data(), rtl::Int64(buf.size())) != rtl::Int64(buf.size())) return false;
            }
            const uint8_t c = buf[size_t(pos - bufAt)];
            ++pos;
            if (c == '\n') return digits > 0;
            if (c < '0' || c > '9' || ++digits > 18) return false;
            n = n * 10 + (c - '0');
        }
    };
    rtl::Int64 count = 0;
    if (!number(count) || count > size / 4) return -1;
    for (rtl::Int64 i = 0; i < count; ++i) {
        rtl::Int64 off = 0, len = 0;
        if (!number(off) || !number(len)) return -1;
        e.SparseMap.emplace_back(off, len);
    }
    return RoundUp(pos);
}

// Whether the map adds up: segments in order, inside the real size, and
// their lengths the stored bytes.
bool SparseMapSound(const TTarEntry& e, rtl::Int64 stored) {
    rtl::Int64 end = 0, total = 0;
    for (const auto& [off, len] : e.SparseMap) {
        if (off < end || len > e.RealSize || off > e.RealSize - len) return false;
        end = off + len;
        total += len;
    }
    return total == stored;
}

}  // namespace

bool TTarEntry::IsFolder() const {
    if (TypeFlag == '5') return true;
    return (TypeFlag == '0' || TypeFlag == 0) && !Name.empty() && Name.back() == '/';
}

bool TTarEntry::IsRegular() const { return !IsFolder() && (TypeFlag == '0' || TypeFlag == 0 || TypeFlag == '7'); }

bool TTarEntry::IsSpecial() const {
    return TypeFlag == '1' || TypeFlag == '2' || TypeFlag == '3' || TypeFlag == '4' || TypeFlag == '6';
}

bool TarChecksumOk(const uint8_t* h) {
    if (AllZero(h, size_t(kTarBlock))) return false;
    const rtl::Int64 stored = TarNumber(h + kChkAt, 8);
    if (stored < 0) return false;
    rtl::Int64 unsignedSum = 0, signedSum = 0;
    for (size_t i = 0; i < size_t(kTarBlock); ++i) {
        const bool chk = i >= kChkAt && i < kChkAt + 8;
        unsignedSum += chk ? 32 : h[i];
        signedSum += chk ? 32 : int8_t(h[i]);
    }
    return stored == unsignedSum || stored == signedSum;
}

rtl::Int64 TarNumber(const uint8_t* field, size_t size) {
    if (size == 0) return -1;
    if (field[0] & 0x80) {
        // Base-256: big-endian, the first byte's high bit the marker; a
        // negative number (0xFF) is no size or time we take.
        if (field[0] == 0xFF) return -1;
        uint64_t v = field[0] & 0x7F;
        for (size_t i = 1; i < size; ++i) {
            if (v > (uint64_t(INT64_MAX) >> 8)) return -1;
            v = (v << 8) | field[i];
        }
        return rtl::Int64(v);
    }
    size_t i = 0;
    while (i < size && field[i] == ' ') ++i;
    uint64_t v = 0;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v > (uint64_t(INT64_MAX) >> 3)) return -1;
        v = v * 8 + uint64_t(field[i] - '0');
    }
    // Whatever ends the digits must be a NUL or blanks.
    for (; i < size; ++i)
        if (field[i] != 0 && field[i] != ' ') return -1;
    return rtl::Int64(v);
}

TTarParse ParseTarEntry(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, TTarEntry& e) {
    e = TTarEntry{};
    e.Offset = pos;
    bool pending = false;  // a meta header waits for its entry
    bool haveLongName = false, haveLongLink = false;
    std::string longName, longLink;
    PaxFacts pax;
    for (;;) {
        if (pos < 0 || pos >= fileSize) return pending ? TTarParse::kDamaged : TTarParse::kEnd;
        TTarBlock& h = e.Header;
        h.fill(0);
        const rtl::Int64 got = readAt(pos, h.data(), kTarBlock);
        if (got != kTarBlock) {
            // A short tail of zeros is the end some writers leave.
            if (!pending && got >= 0 && AllZero(h.data(), size_t(got))) return TTarParse::kEnd;
            return TTarParse::kDamaged;
        }
        if (AllZero(h.data(), h.size())) return pending ? TTarParse::kDamaged : TTarParse::kEnd;
        if (!TarChecksumOk(h.data())) return TTarParse::kDamaged;
        const char type = char(h[kTypeAt]);
        const rtl::Int64 size = TarNumber(h.data() + kSizeAt, 12);
        if (size < 0) return TTarParse::kDamaged;
        const rtl::Int64 dataAt = pos + kTarBlock;
        std::vector<uint8_t> data;
        switch (type) {
            case 'L':
            case 'K': {
                if (!ReadMetaData(readAt, dataAt, size, fileSize, kTarMaxLongName, data)) return TTarParse::kDamaged;
                std::string text = FieldText(data.data(), data.size());
                if (type == 'L') {
                    longName = std::move(text);
                    haveLongName = true;
                } else {
                    longLink = std::move(text);
                    haveLongLink = true;
                }
                pending = true;
                pos = dataAt + RoundUp(size);
                continue;
            }
            case 'x':
            case 'X': {
                if (size > fileSize - dataAt || !ParsePax(readAt, dataAt, size, pax)) return TTarParse::kDamaged;
                pending = true;
                pos = dataAt + RoundUp(size);
                continue;
            }
            case 'g':
            case 'V':
                // Global records and volume labels describe no entry.
                if (size > fileSize - dataAt) return TTarParse::kDamaged;
                pos = dataAt + RoundUp(size);
                if (!pending) e.Offset = pos;
                continue;
            default:
                break;
        }
        e.HeaderOffset = pos;
        e.TypeFlag = type;
        e.ChecksumField = uint32_t(TarNumber(h.data() + kChkAt, 8));
        const rtl::Int64 mode = TarNumber(h.data() + kModeAt, 8);
        e.Mode = mode < 0 ? 0 : uint32_t(mode);
        const rtl::Int64 mtime = TarNumber(h.data() + kMTimeAt, 12);
        e.MTime = pax.hasMTime ? pax.mtime : (mtime < 0 ? 0 : mtime);
        if (pax.hasPath) {
            e.Name = pax.path;
            e.NameFromPax = true;
        } else if (haveLongName) {
            e.Name = longName;
            e.LongName = true;
        } else {
            e.Name = FieldText(h.data() + kNameAt, kNameLen);
            // POSIX ustar keeps the leading folders in the prefix; GNU's
            // "ustar  " magic uses those bytes for other things.
            if (std::memcmp(h.data() + kMagicAt, "ustar\0", 6) == 0) {
                const std::string prefix = FieldText(h.data() + kPrefixAt, kPrefixLen);
                if (!prefix.empty()) e.Name = prefix + "/" + e.Name;
            }
        }
        e.LinkName = pax.hasLink ? pax.link : haveLongLink ? longLink : FieldText(h.data() + kLinkAt, 100);
        e.Sparse = type == 'S' || pax.sparse;
        // Only file-like types have data behind their header; a link, a
        // device or a folder has none whatever its size field says.
        const bool hasData = !(e.IsSpecial() || type == '5');
        e.Size = hasData ? (pax.hasSize ? pax.size : size) : 0;
        e.DataStart = dataAt;
        if (type == 'S') {
            // The extension blocks stand between the header and the data.
            if (!ReadGnuSparseMap(readAt, h, fileSize, e)) return TTarParse::kDamaged;
            e.SparseBad = !SparseMapSound(e, e.Size);
        } else if (e.Sparse) {
            if (pax.hasSparseName) {
                e.Name = pax.sparseName;
                e.NameFromPax = true;
            }
            e.RealSize = std::max<rtl::Int64>(pax.sparseRealSize, 0);
            e.SparseDataStart = dataAt;
            rtl::Int64 mapBytes = 0;
            if (pax.sparseMajor == 1 && pax.sparseMinor == 0) {
                mapBytes = e.Size <= fileSize - dataAt ? ReadPaxDataMap(readAt, dataAt, e.Size, e) : -1;
                e.SparseDataStart = dataAt + std::max<rtl::Int64>(mapBytes, 0);
            } else if (pax.sparseMajor < 0 && !pax.sparseMapBad) {
                for (size_t i = 0; i + 1 < pax.sparseMap.size(); i += 2)
                    e.SparseMap.emplace_back(pax.sparseMap[i], pax.sparseMap[i + 1]);
            } else {
                mapBytes = -1;  // a version we do not know
            }
            e.SparseBad = mapBytes < 0 || pax.sparseRealSize < 0 || mapBytes > e.Size ||
                          !SparseMapSound(e, e.Size - mapBytes);
        }
        if (e.Size > fileSize - e.DataStart) return TTarParse::kDamaged;
        e.Next = e.DataStart + RoundUp(e.Size);
        return TTarParse::kOk;
    }
}

std::string TarNameToUtf8(const TTarEntry& e, bool translate, int codePage) {
    std::string name = e.NameFromPax || !translate || rtl::IsValidUtf8(e.Name) ? e.Name : OemToUtf8(e.Name, codePage);
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

void PutTarNumber(uint8_t* field, size_t size, rtl::Int64 value) {
    std::memset(field, 0, size);
    // Times before 1970 are not kept.
    if (value < 0) value = 0;
    const size_t digits = size - 1;
    const int bits = int(digits) * 3;
    if (bits >= 63 || value < (rtl::Int64(1) << bits)) {
        rtl::Int64 v = value;
        for (size_t i = digits; i-- > 0;) {
            field[i] = uint8_t('0' + (v & 7));
            v >>= 3;
        }
        return;
    }
    uint64_t v = uint64_t(value);
    for (size_t i = size; i-- > 1;) {
        field[i] = uint8_t(v & 0xFF);
        v >>= 8;
    }
    field[0] = 0x80;
}

void SetTarChecksum(uint8_t* header) {
    std::memset(header + kChkAt, ' ', 8);
    uint32_t sum = 0;
    for (size_t i = 0; i < size_t(kTarBlock); ++i) sum += header[i];
    for (int i = 5; i >= 0; --i) {
        header[kChkAt + size_t(i)] = uint8_t('0' + (sum & 7));
        sum >>= 3;
    }
    header[kChkAt + 6] = 0;
    header[kChkAt + 7] = ' ';
}

TTarBlock TarLongNameHeader(size_t nameBytes, rtl::Int64 mtime) {
    TTarBlock h{};
    const char* tag = "././@LongLink";
    std::memcpy(h.data(), tag, std::strlen(tag));
    std::memcpy(h.data() + kModeAt, "0000644", 7);
    std::memcpy(h.data() + 108, "0000000", 7);
    std::memcpy(h.data() + 116, "0000000", 7);
    PutTarNumber(h.data() + kSizeAt, 12, rtl::Int64(nameBytes) + 1);
    PutTarNumber(h.data() + kMTimeAt, 12, mtime < 0 ? 0 : mtime);
    h[kTypeAt] = 'L';
    std::memcpy(h.data() + kMagicAt, "ustar  ", 8);
    std::memcpy(h.data() + 265, "root", 4);
    std::memcpy(h.data() + 297, "root", 4);
    SetTarChecksum(h.data());
    return h;
}

}  // namespace vornix
