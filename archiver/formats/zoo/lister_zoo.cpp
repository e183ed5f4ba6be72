// The lister's catalogue of ZOO archives: the archive header first, then one
// directory entry per step along the chain, read by the format's one header
// reader. Deleted entries are not listed.
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"
#include "archiver/formats/zoo/zoo_header.h"

namespace vornix {

namespace {

using enum TArcType;

class TZooListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        first_ = true;
        q.ArchiveStart = 0;
        q.HeaderBuffer = q.ZooHeader.bytes;
        q.HeaderReadSize = 34;
        // Too short for its archive header: the walk would not take a step.
        if (q.ArchiveSize < kZooArchiveHeaderSize) {
            q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
            q.HeaderReadSize = 0;
        }
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    TReadAt Reader(TQuarvo& q) {
        return [&q](Int64 pos, void* buffer, Int64 count) { return q.ReadAt(pos, buffer, count); };
    }
    // A comment is read where it is recorded; the walk goes on where it was.
    static void ReadComment(TQuarvo& q, rtl::Cardinal offset, Word size) {
        if (size == 0 || Int64(offset) >= q.ArchiveSize) return;
        const Int64 at = q.ReadPosition;
        q.ReadPosition = offset;
        q.ReadZString(size);
        q.ReadPosition = at;
    }

    bool first_ = true;
    uint8_t entry_[kZooEntrySize] = {};
    TZooEntry e_;
};

void TZooListWalker::ReadHeaders(TQuarvo& q) {
    if (first_) {
        first_ = false;
        TZooArchiveHeader a;
        if (!ReadZooArchiveHeader(Reader(q), q.ArchiveSize, a)) {
            // Cut inside its archive header: no listing, and said so.
            q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
            return q.EndWalk();
        }
        ReadComment(q, a.CommentOffset, a.CommentSize);
        q.ReadPosition = a.FirstEntry;
        q.HeaderBuffer = entry_;
        q.HeaderReadSize = kZooEntrySize;
        return;
    }
    const TZooStep r = ReadZooEntry(Reader(q), q.ArchiveStart, q.ArchiveSize, e_);
    if (r == TZooStep::kEnd) return q.EndWalk();
    if (r != TZooStep::kEntry) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return q.EndWalk();
    }
    // The chain must move forward; one that turns back is damage, as the
    // reader says too (the entry itself still stands).
    q.ReadPosition = Int64(e_.Next) > e_.Offset ? Int64(e_.Next) : q.WalkEnd;
    if (Int64(e_.Next) <= e_.Offset) q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
    if (e_.Deleted) return;
    ReadComment(q, e_.CommentOffset, e_.CommentSize);
    q.SetEntryName(e_.StoredName());
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    ++q.HeadersWalked;
    if (!q.EntrySelected(q.EntryFileName)) return;
    ++q.FileCount;
    q.AddTotals(e_.UnpackedSize, e_.PackedSize);
    q.ReportEntry();
}

Int64 TZooListWalker::FillEntry(TQuarvo& q) {
    q.EntryDate = DosDateTimeToDateTime(e_.DosDateTime());
    q.VersionMadeBy = e_.Major;
    q.VersionNeeded = e_.Minor;
    q.PackedSize = e_.PackedSize;
    q.UnpackedSize = e_.UnpackedSize;
    q.EntryCrc = e_.Crc;
    q.EntryEncrypted = false;
    q.MethodCode = e_.Method;
    q.MethodName = q.GetMethodName(e_.Method, 0);
    q.EntryRatio = CompressRatio64(e_.UnpackedSize, e_.PackedSize);
    return e_.Offset;
}

}  // namespace

std::vector<TFormatWalker> ZooListWalkers() {
    return {{atZoo, [] { return std::make_unique<TZooListWalker>(); }}};
}

}  // namespace vornix
