// The lister's catalogues of ARC and PAK archives (plain and
// self-extracting): one entry header per step through the format's one
// header walk, so PAK folders give their entries the same names here as in
// the reader.
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/formats/arc/arc_header.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"
#include "rtl/le.h"

namespace vornix {

namespace {

using enum TArcType;

constexpr Integer kAttrFolder = 16;
constexpr Integer kAttrArchive = 32;

class TArcListWalker : public TListWalker {
public:

    void LocateFirstHeader(TQuarvo& q) override {
        const TReadAt readAt = [&q](Int64 pos, void* buffer, Int64 count) { return q.ReadAt(pos, buffer, count); };
        walk_ = std::make_unique<TArcHeaderWalk>(readAt, q.ArchiveStart, q.ArchiveSize);
        q.HeaderBuffer = q.ArcHeader.bytes;
        q.HeaderReadSize = 2;
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    std::unique_ptr<TArcHeaderWalk> walk_;
    TArcHeader h_;
};

void TArcListWalker::ReadHeaders(TQuarvo& q) {
    const TArcStep r = walk_->Next(h_);
    if (r == TArcStep::kEnd) return q.EndWalk();
    if (r == TArcStep::kDamaged) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return q.EndWalk();
    }
    // The method names of the catalogue tell folders by this byte.
    q.ArcHeader.bytes[0] = kArcMarker;
    q.ArcHeader.bytes[1] = h_.Method;
    q.SetEntryName(h_.StoredName);
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    q.ReadPosition = walk_->Position();
    ++q.HeadersWalked;
    if (!q.EntrySelected(q.EntryFileName)) return;
    if (h_.IsFolder()) {
        if (q.ShowEmptyDirs) q.ReportEntry();
        return;
    }
    ++q.FileCount;
    q.AddTotals(h_.UnpackedSize, h_.PackedSize);
    q.ReportEntry();
}

Int64 TArcListWalker::FillEntry(TQuarvo& q) {
    q.EntryDate = DosDateTimeToDateTime(h_.DosDateTime());
    q.VersionMadeBy = q.VersionNeeded = 0;
    q.PackedSize = h_.PackedSize;
    q.UnpackedSize = h_.UnpackedSize;
    q.EntryCrc = h_.Crc;
    q.EntryEncrypted = false;
    q.MethodCode = h_.Method;
    q.MethodName = q.GetMethodName(h_.Method, 0);
    // PAK folders too carry the folder attribute, so they are listed as
    // folders like ARC's.
    q.InternalAttr = q.EntryAttr = h_.IsFolder() ? kAttrFolder : kAttrArchive;
    q.EntryRatio = CompressRatio64(h_.UnpackedSize, h_.PackedSize);
    return h_.Offset;
}

}  // namespace

std::vector<TFormatWalker> ArcListWalkers() {
    // PAK differs from ARC in the method names only, which follow the type.
    TListWalkerFactory f = [] { return std::make_unique<TArcListWalker>(); };
    return {{atArc, f}, {atArcExe, f}, {atPak, f}, {atPakExe, f}};
}

}  // namespace vornix
