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
};

// The records "<length> <key>=<value>\n" of a pax block; false when one is
// malformed or its length leaves the block.
bool ParsePax(const std::vector<uint8_t>& data, PaxFacts& f) {
    size_t at = 0;
    while (at < data.size()) {
        if (data[at] == 0) break;  // padding some writers leave
        size_t i = at;
        size_t len = 0;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9') {
            len = len * 10 + size_t(data[i] - '0');
            if (len > data.size()) return false;
            ++i;
        }
        if (i == at || i >= data.size() || data[i] != ' ') return false;
        if (len > data.size() - at || len < i - at + 3) return false;
        const size_t end = at + len;  // one past the '\n'
        if (data[end - 1] != '\n') return false;
        const std::string rec(reinterpret_cast<const char*>(data.data() + i + 1), end - 1 - (i + 1));
        const size_t eq = rec.find('=');
        if (eq == std::string::npos || eq == 0) return false;
        const std::string key = rec.substr(0, eq), value = rec.substr(eq + 1);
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
        }
        at = end;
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
                if (!ReadMetaData(readAt, dataAt, size, fileSize, kTarMaxPaxBlock, data)) return TTarParse::kDamaged;
                if (!ParsePax(data, pax)) return TTarParse::kDamaged;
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
        if (e.Size > fileSize - dataAt) return TTarParse::kDamaged;
        e.Next = dataAt + RoundUp(e.Size);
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
