// The lister's catalogue of tar archives: one entry per step (with its long
// name or pax header), parsed by the format's one header parser.
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"
#include "archiver/formats/tar/tar_header.h"

namespace vornix {

namespace {

using enum TArcType;

constexpr Integer kAttrFolder = 0x10;

class TTarListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        // The parser reads the headers itself: the walk loop only has to
        // come here while a byte of the archive is left.
        q.ArchiveStart = 0;
        q.HeaderBuffer = &probe_;
        q.HeaderReadSize = 1;
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    uint8_t probe_ = 0;
    TTarEntry e_;
};

void TTarListWalker::ReadHeaders(TQuarvo& q) {
    const TReadAt readAt = [&q](Int64 pos, void* buffer, Int64 count) { return q.ReadAt(pos, buffer, count); };
    const TTarParse r = ParseTarEntry(readAt, q.ArchiveStart, q.ArchiveSize, e_);
    if (r == TTarParse::kEnd) return q.EndWalk();
    if (r != TTarParse::kOk) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return q.EndWalk();
    }
    q.ReadPosition = e_.Next;
    const std::string name = TarNameToUtf8(e_, q.TranslateOemChar, q.OemCodePage());
    if (name.empty()) return;
    q.SetEntryNameUtf8(name);
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    ++q.HeadersWalked;
    if (!q.EntrySelected(q.EntryFileName)) return;
    if (e_.IsFolder()) {
        if (!q.ShowEmptyDirs) return;
        ++q.FileCount;
        q.ReportEntry();
        return;
    }
    ++q.FileCount;
    q.AddTotals(e_.FileSize(), e_.Size);
    q.ReportEntry();
}

Int64 TTarListWalker::FillEntry(TQuarvo& q) {
    q.EntryDate = UnixTimeToDateTime(e_.MTime);
    q.VersionMadeBy = q.VersionNeeded = 0;
    // A sparse member's file is its real size; the archive holds its data.
    q.PackedSize = e_.Size;
    q.UnpackedSize = e_.FileSize();
    q.EntryCrc = e_.ChecksumField;
    q.EntryEncrypted = false;
    q.MethodCode = 0;
    q.MethodName = "Tarred";
    q.InternalAttr = q.EntryAttr = e_.IsFolder() ? kAttrFolder : 0;
    q.EntryRatio = 0;
    return e_.Offset;
}

}  // namespace

std::vector<TFormatWalker> TarListWalkers() {
    return {{atTar, [] { return std::make_unique<TTarListWalker>(); }}};
}

}  // namespace vornix
