// The lister's catalogue of encoded text files (uuencoded, MIME Base64): one
// entry, named by the first "begin" line or by the attachment's file name,
// with the whole file's size. Everything happens before the walk loop.
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "archiver/engine/files/pack_paths.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"
#include "archiver/formats/text/encoded_text.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Integer kEntryAttr = 32;

// The name of the first encoded file in `b`, "" when there is none: the
// decoder's own header search over the whole head of the file.
String FindEncodedName(const std::vector<uint8_t>& b) {
    TEncodedHeader h;
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    return FindEncodedHeader(text, 0, std::numeric_limits<int>::max(), h) ? h.Name : String();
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
