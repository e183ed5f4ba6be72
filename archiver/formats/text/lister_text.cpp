// The lister's catalogue of encoded text files (uuencoded, MIME Base64): one
// entry, named by the first "begin" line or by the attachment's file name,
// with the whole file's size. Everything happens before the walk loop.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "archiver/engine/files/pack_paths.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr std::string_view kBase64Line = "Content-Transfer-Encoding: Base64";
constexpr std::string_view kAttachment = "Content-Disposition: attachment; filename=\"";
constexpr Integer kEntryAttr = 32;

bool StartsNoCase(const uint8_t* p, size_t avail, std::string_view what) {
    if (avail < what.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (std::tolower(p[i]) != std::tolower(uint8_t(what[i]))) return false;
    return true;
}

// The offset of the line after the one at `i`; n when there is none.
size_t NextLine(const std::vector<uint8_t>& b, size_t i) {
    const auto* lf = static_cast<const uint8_t*>(std::memchr(b.data() + i, '\n', b.size() - i));
    return lf ? size_t(lf - b.data()) + 1 : b.size();
}

// The name of the first encoded file in `b`, "" when there is none.
String FindEncodedName(const std::vector<uint8_t>& b) {
    const size_t n = b.size();
    const Integer len = Integer(n);
    String name;
    for (size_t i = 0; i + 3 <= n; i = NextLine(b, i)) {
        const uint8_t* p = b.data() + i;
        if (StartsNoCase(p, n - i, kBase64Line)) {
            if (n - i < kBase64Line.size() + 1) continue;
            const size_t j = NextLine(b, i);
            if (j < n && n - j >= kAttachment.size() + 1 && StartsNoCase(b.data() + j, n - j, kAttachment)) {
                Integer pos = Integer(j + kAttachment.size());
                ReadTextField(b.data(), len, pos, name);
                if (!name.empty()) return name;
            }
            continue;
        }
        if (StartsNoCase(p, n - i, "begin 6") || StartsNoCase(p, n - i, "begin 7")) {
            // The name follows the first blank behind the mode.
            const size_t end = NextLine(b, i);
            size_t s = i + 6;
            while (s < end && b[s] != ' ' && b[s] != '\n') ++s;
            if (s >= end || b[s] != ' ') continue;
            Integer pos = Integer(s + 1);
            ReadTextField(b.data(), len, pos, name);
            if (!name.empty()) return name;
        }
    }
    return {};
}

class TTextListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        const Int64 size = q.ArchiveSize;
        std::vector<uint8_t> text(size_t(std::min<Int64>(size, q.kReadBufferSize)));
        text.resize(size_t(std::max<Int64>(q.ReadAt(0, text.data(), Int64(text.size())), 0)));
        q.EntryFileName.clear();
        const String found = FindEncodedName(text);
        if (!found.empty()) {
            // Text written on Windows may be Windows-1252.
            q.EntryFileName = rtl::TextToUtf8(found);
            if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
            if (q.OnRead) {
                struct stat st {};
                const String archive = q.GetArchiveFile();
                q.EntryDate = ::stat(archive.c_str(), &st) == 0 ? rtl::UnixToLocalDateTime(st.st_mtime)
                                                                 : rtl::TDateTime(29221.000694);
                q.VersionMadeBy = q.VersionNeeded = 0;
                q.PackedSize = q.UnpackedSize = size;
                q.PackedTotal = q.BytesTotal = size;
                q.EntryCrc = 0;
                q.EntryEncrypted = false;
                q.MethodName.clear();
                q.MethodCode = 0;
                q.InternalAttr = kEntryAttr;
                q.EntryAttr = kEntryAttr;
                q.EntryRatio = 0;
                // The totals speak of this one file.
                q.FileCount = 1;
                q.FireEntryRead(0, 1);
            }
        }
        q.HeaderReadSize = 0;
        q.ReadPosition = size;
    }
    void ReadHeaders(TQuarvo& q) override { q.EndWalk(); }
    Int64 FillEntry(TQuarvo&) override { return 0; }
};

}  // namespace

std::vector<TFormatWalker> TextListWalkers() {
    TListWalkerFactory f = [] { return std::make_unique<TTextListWalker>(); };
    return {{TArcType::atB64, f}, {TArcType::atUUE, f}};
}

}  // namespace vornix
