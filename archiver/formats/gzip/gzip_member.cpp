#include "archiver/formats/gzip/gzip_member.h"

#include <algorithm>

#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// The part of `name` after its last dot, dot included; "" without one.
std::string LastExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint32_t TGzipFileHead::MTime() const { return rtl::GetLE32(member.fixed + 4); }

TGzipFileHead ReadGzipFileHead(TStream32& stream) {
    TGzipFileHead head;
    head.fileSize = stream.Size();
    if (stream.Seek(0, TSeekOrigin::soBeginning) != 0) return head;
    uint8_t fixed[10] = {};
    const int64_t got = stream.Read(fixed, 10);
    if (got < 2 || fixed[0] != 0x1F) {
        if (got >= 2 && fixed[0] == '%' && fixed[1] == '!') head.kind = TGzipKind::gkOther;
        return head;
    }
    std::copy(fixed, fixed + 10, head.member.fixed);
    if (IsGzipMagic(fixed)) {
        head.kind = TGzipKind::gkGzip;
        if (got < 10) {
            head.status = kEntryInputEnded;
            return head;
        }
        // The shared parser reads through the entry reader, bounded by the
        // file; a field can never make it read or hold more than the file.
        EntryDecodeCallbacks cb;
        cb.read = [&stream](uint8_t* buf, uint32_t count, bool) -> uint32_t {
            const int64_t n = stream.Read(buf, count);
            return n > 0 ? uint32_t(n) : 0;
        };
        EntryRecord rec;
        rec.PackedSize = std::max<rtl::Int64>(head.fileSize - 10, 0);
        EntryBlockReader reader(cb, rec);
        head.status = ReadGzipOptionalFields(reader, head.member);
        head.dataOffset = 10 + (rec.PackedSize - reader.PackedLeft());
        return head;
    }
    if (fixed[1] == 0x9D) {
        head.kind = TGzipKind::gkCompress;
        head.dataOffset = 3;
        if (got < 3) head.status = kEntryInputEnded;
        else if (!ParseCompressHeader(fixed, head.lzw)) head.status = kLzwBadParams;
        return head;
    }
    if (fixed[1] == 0x1E || fixed[1] == 0xA0) head.kind = TGzipKind::gkOther;  // pack, SCO LZH
    return head;
}

TGzipTail ReadGzipTail(const TReadAt& readAt, rtl::Int64 size) {
    TGzipTail tail;
    if (size < 18) return tail;
    tail.trailerAt = size - 8;
    uint8_t last[8];
    if (readAt(size - 8, last, 8) != 8) return tail;
    const uint32_t len = rtl::GetLE32(last + 4);
    if (!(last[0] == 0x1F && last[1] == 0x8B && last[2] == 0 && last[3] == 0) || rtl::Int64(len) + 16 + 10 > size)
        return tail;
    // The block's length is bounded by the file, and the trailer stands in
    // front of it.
    std::string name(len, '\0');
    if (readAt(size - 8 - rtl::Int64(len), name.data(), rtl::Int64(len)) != rtl::Int64(len)) return tail;
    const size_t zero = name.find('\0');
    if (zero != std::string::npos) name.resize(zero);
    tail.hasName = true;
    tail.name = std::move(name);
    tail.trailerAt = size - rtl::Int64(len) - 16;
    return tail;
}

rtl::String GzipStoredName(const std::string& raw) {
    const std::string last = BaseName(raw);
    if (rtl::IsValidUtf8(last)) return last;
    std::string out;
    for (unsigned char c : last) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

rtl::String GzipEntryName(const rtl::String& storedName, const rtl::String& archivePath, bool textFlag) {
    const std::string archiveName = BaseName(archivePath);
    const std::string archiveExt = Lower(LastExtension(archiveName));
    // Without a stored name the file's own name goes through the rule, so
    // its extension is the archive's and comes off (x.tgz gives x.tar).
    const std::string name = storedName.empty() ? archiveName : storedName;
    const std::string ext = Lower(LastExtension(name));
    const std::string stem = name.substr(0, name.size() - ext.size());
    if (ext == ".tgz") return stem + ".tar";
    if (ext == ".z") return stem;
    if (ext == ".tar") return name;
    std::string derived = (!ext.empty() && ext == archiveExt) ? stem : name;
    if (textFlag && Lower(LastExtension(derived)) != ".txt") derived += ".txt";
    return derived;
}

}  // namespace vornix
