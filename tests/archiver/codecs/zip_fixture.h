/*
 * Builds zip archives in memory, and reads one back, so that codec tests can put packed bytes of
 * their own making inside a real container. Both builders write local headers with their data,
 * then the central directory, then the end record, because the later records hold offsets and
 * sizes known only once the earlier bytes are in place. The CRC and the unpacked size are taken
 * from the plain data and the packed bytes go in unchecked, so it is the caller who decides
 * whether the two agree. The reader relies on the local header alone.
 */
#pragma once
// Test-side zip helpers: a one-entry zip around given packed data, and the
// packed data of the first entry of a zip written by a peer tool.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "rtl/le.h"

namespace testzip {

inline std::string OneEntryZip(const std::string& name, uint16_t method, uint16_t flags, const std::string& data,
                               const std::string& packed) {
    auto le16 = [](std::string& s, uint32_t v) {
        uint8_t b[2];
        rtl::PutLE16(b, uint16_t(v));
        s.append(reinterpret_cast<char*>(b), 2);
    };
    auto le32 = [](std::string& s, uint32_t v) {
        uint8_t b[4];
        rtl::PutLE32(b, v);
        s.append(reinterpret_cast<char*>(b), 4);
    };
    const uint32_t crc = vornix::Crc32Of(data.data(), data.size());
    std::string z;
    le32(z, 0x04034b50);
    le16(z, 10);
    le16(z, flags);
    le16(z, method);
    le16(z, 0);
    le16(z, 0x21);  // 1980-01-01
    le32(z, crc);
    le32(z, uint32_t(packed.size()));
    le32(z, uint32_t(data.size()));
    le16(z, uint32_t(name.size()));
    le16(z, 0);
    z += name;
    z += packed;
    // Taken before the central header is appended; the size below is measured from the same point.
    const uint32_t cdOffset = uint32_t(z.size());
    le32(z, 0x02014b50);
    le16(z, 10);
    le16(z, 10);
    le16(z, flags);
    le16(z, method);
    le16(z, 0);
    le16(z, 0x21);
    le32(z, crc);
    le32(z, uint32_t(packed.size()));
    le32(z, uint32_t(data.size()));
    le16(z, uint32_t(name.size()));
    le16(z, 0);
    le16(z, 0);
    le16(z, 0);
    le16(z, 0);
    le32(z, 0);
    // The offset of the local header, zero because the only entry starts the archive.
    le32(z, 0);
    z += name;
    const uint32_t cdSize = uint32_t(z.size()) - cdOffset;
    le32(z, 0x06054b50);
    le16(z, 0);
    le16(z, 0);
    le16(z, 1);
    le16(z, 1);
    le32(z, cdSize);
    le32(z, cdOffset);
    le16(z, 0);
    return z;
}

struct Entry {
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    std::string packed;
};

// The first entry of a zip whose local header carries the sizes.
inline Entry FirstEntry(const std::string& zip) {
    Entry e;
    const auto* p = reinterpret_cast<const uint8_t*>(zip.data());
    // The gtest ASSERT macros need a void function, so a wrong signature is recorded and reading
    // goes on. The string must therefore hold at least the 30 fixed header bytes.
    EXPECT_EQ(rtl::GetLE32(p), 0x04034b50u);
    e.flags = rtl::GetLE16(p + 6);
    e.method = rtl::GetLE16(p + 8);
    e.crc = rtl::GetLE32(p + 14);
    // Flag bit 3 moves the sizes and the CRC to a descriptor after the data, and the size read
    // next could then be zero.
    EXPECT_EQ(e.flags & 8, 0);
    const uint32_t size = rtl::GetLE32(p + 18);
    const size_t off = 30 + rtl::GetLE16(p + 26) + rtl::GetLE16(p + 28);
    e.packed = zip.substr(off, size);
    return e;
}

// A zip of the given entries, every field under the test's control: packed
// bytes, method, flags, extra field and a local name that may differ from the
// central one.
struct RawEntry {
    std::string name;
    std::string data;
    std::string packed;  // defaults to data (stored)
    uint16_t method = 0;
    uint16_t flags = 0;
    std::string extra;
    uint32_t attr = 0x20;
    std::string localName;  // defaults to name
};

// Local entries gather in z and their central records in cd, in the same order, so one pass serves
// both. Counts are written as 16 bits and offsets as 32, which bounds what can be built.
inline std::string BuildZip(const std::vector<RawEntry>& entries) {
    std::string z, cd;
    auto p16 = [](std::string& s, uint32_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char((v >> 8) & 0xFF));
    };
    auto p32 = [&](std::string& s, uint32_t v) {
        p16(s, v & 0xFFFF);
        p16(s, v >> 16);
    };
    for (const auto& e : entries) {
        // Empty means "not given", so an entry with data but deliberately empty packed bytes
        // cannot be expressed; the same goes for an empty local name.
        const std::string& packed = e.packed.empty() ? e.data : e.packed;
        const std::string& local = e.localName.empty() ? e.name : e.localName;
        const uint32_t crc = vornix::Crc32Of(e.data.data(), e.data.size());
        // Noted before the local header is written, since the central record must point at the
        // header's first byte.
        const uint32_t offset = uint32_t(z.size());
        p32(z, 0x04034b50);
        p16(z, 20);
        p16(z, e.flags);
        p16(z, e.method);
        p16(z, 0);
        p16(z, 0x5A21);
        p32(z, crc);
        p32(z, uint32_t(packed.size()));
        p32(z, uint32_t(e.data.size()));
        p16(z, uint32_t(local.size()));
        p16(z, uint32_t(e.extra.size()));
        z += local + e.extra + packed;
        p32(cd, 0x02014b50);
        p16(cd, 20);
        p16(cd, 20);
        p16(cd, e.flags);
        p16(cd, e.method);
        p16(cd, 0);
        p16(cd, 0x5A21);
        p32(cd, crc);
        p32(cd, uint32_t(packed.size()));
        p32(cd, uint32_t(e.data.size()));
        p16(cd, uint32_t(e.name.size()));
        p16(cd, uint32_t(e.extra.size()));
        p16(cd, 0);
        p16(cd, 0);
        p16(cd, 0);
        p32(cd, e.attr);
        p32(cd, offset);
        cd += e.name + e.extra;
    }
    const uint32_t cdOffset = uint32_t(z.size());
    z += cd;
    p32(z, 0x06054b50);
    p16(z, 0);
    p16(z, 0);
    p16(z, uint32_t(entries.size()));
    p16(z, uint32_t(entries.size()));
    p32(z, uint32_t(cd.size()));
    p32(z, cdOffset);
    p16(z, 0);
    return z;
}

}  // namespace testzip
