// The lister's catalogue of BH archives (plain and self-extracting): one
// entry header per step, parsed by the format's one header parser.
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/formats/bh/bh_header.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

namespace {

using enum TArcType;

// h_ carries the parsed header from ReadHeaders to FillEntry, so FillEntry describes the latest
// header parsed and must run before the next one replaces it.
class TBhListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        q.HeaderBuffer = q.BhHeader.bytes;
        q.HeaderReadSize = 4;
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    TBhHeader h_;
};

void TBhListWalker::ReadHeaders(TQuarvo& q) {
    const TReadAt readAt = [&q](Int64 pos, void* buffer, Int64 count) { return q.ReadAt(pos, buffer, count); };
    const TBhParse r = ParseBhHeader(readAt, q.ArchiveStart, q.ArchiveSize, h_);
    // A regular end closes the walk silently, while a header that fails to parse is reported
    // first.
    if (r == TBhParse::kEnd) return q.EndWalk();
    if (r != TBhParse::kOk) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return q.EndWalk();
    }
    std::copy_n(h_.Fixed, kBhFixedHeader, q.BhHeader.bytes);
    q.ReadPosition = h_.Next;
    ++q.HeadersWalked;
    q.SetEntryNameUtf8(BhNameToUtf8(h_.Name, q.TranslateOemChar, q.OemCodePage()));
    // Fires before the selection test, so the handler also hears of entries that are then passed
    // over.
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    if (!q.EntrySelected(q.EntryFileName)) return;
    // Folders are reported only on request and leave FileCount and the totals untouched.
    if (h_.IsFolder()) {
        if (q.ShowEmptyDirs) q.ReportEntry();
        return;
    }
    ++q.FileCount;
    // Encrypted data starts with a 12-byte header that is not part of the file: 1012 counts as
    // 1000. A size of 11 or less is kept, which avoids a negative total.
    const Int64 packed = Int64(h_.PackedSize()) - (h_.Encrypted() && h_.PackedSize() > 11 ? 12 : 0);
    q.AddTotals(h_.UnpackedSize(), packed);
    q.ReportEntry();
}

// Must apply the same 12-byte deduction as ReadHeaders, or the listed sizes would not add up to
// the totals.
Int64 TBhListWalker::FillEntry(TQuarvo& q) {
    q.EntryDate = DosDateTimeToDateTime(h_.DosDateTime());
    q.VersionMadeBy = h_.Fixed[7];
    q.VersionNeeded = h_.Fixed[8];
    q.EntryEncrypted = h_.Encrypted();
    q.PackedSize = Int64(h_.PackedSize()) - (h_.Encrypted() && h_.PackedSize() > 11 ? 12 : 0);
    q.UnpackedSize = h_.UnpackedSize();
    q.EntryCrc = h_.Crc();
    q.MethodCode = h_.Method();
    q.MethodName = q.GetMethodName(h_.Method(), h_.Flags());
    q.InternalAttr = Word(h_.Attr());
    q.EntryAttr = Integer(h_.Attr());
    q.EntryRatio = CompressRatio64(h_.UnpackedSize(), h_.PackedSize());
    return h_.Offset;
}

}  // namespace

std::vector<TFormatWalker> BhListWalkers() {
    TListWalkerFactory f = [] { return std::make_unique<TBhListWalker>(); };
    // Plain and self-extracting archives share one walker class, and the factory makes a new
    // walker on each call.
    return {{atBh, f}, {atBhExe, f}};
}

}  // namespace vornix
