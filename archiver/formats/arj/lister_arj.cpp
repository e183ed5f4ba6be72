// The lister's catalogue of ARJ archives (plain and self-extracting): one
// header per step, parsed by the format's one header parser. An entry split
// over volumes is listed once, with the sizes of all its parts summed.
#include <algorithm>

#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/formats/arj/arj_header.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

namespace {

using enum TArcType;

class TArjListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        q.HeaderBuffer = q.ArjHeader.bytes;
        q.HeaderReadSize = 4;
        main_ = true;
        followed_ = false;
        volume_.clear();
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    TArjParse Parse(TQuarvo& q, Int64 pos, bool mainHeader, TArjHeader& h);
    // Follows an entry into the volumes that continue it; false when a
    // volume was refused or damaged (the walk ends).
    bool FollowVolumes(TQuarvo& q);

    TArjHeader h_;
    Int64 packedTotal_ = 0;
    Int64 unpackedTotal_ = 0;
    bool main_ = true;
    bool followed_ = false;
    String volume_;
};

TArjParse TArjListWalker::Parse(TQuarvo& q, Int64 pos, bool mainHeader, TArjHeader& h) {
    const TReadAt readAt = [&q](Int64 at, void* buffer, Int64 count) { return q.ReadAt(at, buffer, count); };
    const TArjParse r = ParseArjHeader(readAt, pos, q.ArchiveSize, mainHeader, h);
    if (r == TArjParse::kOk) {
        // The record the method names read (the file type among them).
        const Int64 n = std::min<Int64>(4 + h.BasicSize, Int64(sizeof(q.ArjHeader.bytes)));
        q.ReadAt(pos, q.ArjHeader.bytes, n);
    }
    return r;
}

void TArjListWalker::ReadHeaders(TQuarvo& q) {
    const bool mainHeader = main_;
    const TArjParse r = Parse(q, q.ArchiveStart, mainHeader, h_);
    if (r == TArjParse::kEnd) return q.EndWalk();
    if (r != TArjParse::kOk) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return q.EndWalk();
    }
    q.ReadPosition = h_.Next;
    if (mainHeader) {
        main_ = false;
        return;
    }
    // The later part of an entry whose first part was listed.
    if (followed_ && h_.ContinuedFromPrevious()) return;
    ++q.HeadersWalked;
    q.SetEntryNameUtf8(ArjNameToUtf8(h_.Name, q.TranslateOemChar, q.OemCodePage()));
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    packedTotal_ = h_.PackedSize;
    unpackedTotal_ = h_.UnpackedSize;
    if (h_.ContinuedOnNext() && !FollowVolumes(q)) return q.EndWalk();
    if (!q.EntrySelected(q.EntryFileName)) return;
    if (h_.IsFolder()) {
        if (q.ShowEmptyDirs) q.ReportEntry();
        return;
    }
    ++q.FileCount;
    q.AddTotals(unpackedTotal_, packedTotal_);
    q.ReportEntry();
}

bool TArjListWalker::FollowVolumes(TQuarvo& q) {
    if (volume_.empty()) volume_ = q.GetArchiveFile();
    followed_ = true;
    TArjHeader part = h_;
    while (part.ContinuedOnNext() && !q.GetCancel()) {
        if (!q.OnNextVolume) {
            q.ReportRequiredEvent("OnNextVolume");
            q.SetCancel(true);
            return false;
        }
        String name = volume_;
        if (!q.OpenNextListVolume(q.ListStream, name)) {
            if (!q.GetCancel()) q.SetCancel(true);
            return false;
        }
        q.ListStreamChanged();
        volume_ = name;
        TArjHeader mainHeader;
        if (Parse(q, 0, true, mainHeader) != TArjParse::kOk || Parse(q, mainHeader.Next, false, part) != TArjParse::kOk ||
            !part.ContinuedFromPrevious() || part.Name != h_.Name) {
            q.ReportArchiveError(name, "", "0", errors::kNotAnArchive);
            return false;
        }
        packedTotal_ += part.PackedSize;
        unpackedTotal_ += part.UnpackedSize;
        q.ReadPosition = part.Next;
    }
    // The record keeps the first part's header (its flags: garbled stays).
    return !q.GetCancel();
}

Int64 TArjListWalker::FillEntry(TQuarvo& q) {
    q.EntryDate = DosDateTimeToDateTime(h_.DosDateTime);
    q.VersionMadeBy = h_.Version;
    q.VersionNeeded = h_.MinVersion;
    q.PackedSize = packedTotal_;
    q.UnpackedSize = unpackedTotal_;
    q.EntryCrc = h_.Crc;
    q.EntryEncrypted = h_.Garbled();
    q.MethodCode = h_.Method;
    q.MethodName = q.GetMethodName(h_.Method, h_.Flags);
    const Integer attr = ArjDosAttr(h_);
    q.InternalAttr = Word(attr);
    q.EntryAttr = attr;
    q.EntryRatio = CompressRatio64(unpackedTotal_, packedTotal_);
    return h_.Offset;
}

}  // namespace

std::vector<TFormatWalker> ArjListWalkers() {
    TListWalkerFactory f = [] { return std::make_unique<TArjListWalker>(); };
    return {{atArj, f}, {atArjExe, f}};
}

}  // namespace vornix
