// The lister's catalogue of ACE archives (plain, self-extracting, volume
// sets): each volume is walked once by the format's one header walk, then
// one entry is reported per step. An entry split over volumes is listed
// once, at its first part, with the packed sizes of all its parts summed.
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/formats/ace/ace_header.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

namespace {

using enum TArcType;


class TAceListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        q.HeaderBuffer = &probe_;
        q.HeaderReadSize = 1;
        walked_ = false;
        index_ = 0;
        volume_.clear();
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    // Walks the volume the step starts in; false when nothing can be listed.
    bool WalkVolume(TQuarvo& q, Int64 start);
    // Follows the current entry into the volumes that continue it, summing
    // its parts; false when a volume was refused or does not go on with it.
    bool FollowVolumes(TQuarvo& q);
    bool OpenNextVolume(TQuarvo& q);

    uint8_t probe_ = 0;
    bool walked_ = false;
    size_t index_ = 0;
    String volume_;
    TAceVolumeWalk walk_;
    TAceMainHeader main_;  // the first volume's, for the versions
    TAceFileHeader current_;
    Int64 packedTotal_ = 0;
};

bool TAceListWalker::WalkVolume(TQuarvo& q, Int64 start) {
    const TReadAt readAt = [&q](Int64 pos, void* buffer, Int64 count) { return q.ReadAt(pos, buffer, count); };
    WalkAceVolume(readAt, start, q.ArchiveSize, walk_);
    walked_ = true;
    index_ = 0;
    if (walk_.Error != 0) {
        q.ReportArchiveError(walk_.Error == errors::kNotAnArchive ? q.GetArchiveFile() : q.VolumeName, "", "0",
                             walk_.Error);
    }
    return walk_.Error != errors::kNotAnArchive;
}

void TAceListWalker::ReadHeaders(TQuarvo& q) {
    if (!walked_) {
        if (!WalkVolume(q, q.ArchiveStart)) return q.EndWalk();
        main_ = walk_.Main;
        volume_ = q.GetArchiveFile();
        // A set opened at a later volume: the part its first entry
        // continues belongs to an entry listed with an earlier volume.
        while (index_ < walk_.Entries.size() && walk_.Entries[index_].ContinuedFromPrevious()) ++index_;
    }
    if (index_ >= walk_.Entries.size()) return q.EndWalk();
    current_ = walk_.Entries[index_++];
    const TAceFileHeader& e = current_;
    q.SetEntryNameUtf8(AceNameToUtf8(e.Name, main_.Host, q.TranslateOemChar, q.OemCodePage()));
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    ++q.HeadersWalked;
    packedTotal_ = e.PackedSize;
    q.EntryPackedTotal = packedTotal_;
    q.EntryUnpackedTotal = e.UnpackedSize;
    if (e.ContinuesOnNext() && !FollowVolumes(q)) return q.EndWalk();
    q.EntryPackedTotal = packedTotal_;
    if (q.EntrySelected(q.EntryFileName)) {
        if (e.IsFolder()) {
            if (q.ShowEmptyDirs) q.ReportEntry();
        } else {
            ++q.FileCount;
            q.AddTotals(q.EntryUnpackedTotal, q.EntryPackedTotal);
            q.ReportEntry();
        }
    }
    if (index_ < walk_.Entries.size()) q.ReadPosition = walk_.Entries[index_].Offset;
    else q.EndWalk();
}

bool TAceListWalker::OpenNextVolume(TQuarvo& q) {
    if (!q.OnNextVolume) {
        q.ReportRequiredEvent("OnNextVolume");
        q.SetCancel(true);
        return false;
    }
    String name = AceVolumeName(q.ArcType(), q.VolumeLetter, volume_, *q.VolumeCounter);
    if (!q.AskNextVolume(name, *q.VolumeCounter)) {
        if (!q.GetCancel()) q.SetCancel(true);
        return false;
    }
    auto file = std::make_unique<TFileStream32>(name, file_mode::kOpenRead | file_mode::kShareDenyNone);
    if (file->Handle() < 0) {
        q.ReportArchiveError(name, "", q.GetArchiveFile(), errors::kOpenError);
        return false;
    }
    q.ReplaceListStream(std::move(file));
    q.VolumeName = name;
    volume_ = name;
    return true;
}

bool TAceListWalker::FollowVolumes(TQuarvo& q) {
    const TAceFileHeader first = current_;
    bool continues = true;
    while (continues && !q.GetCancel()) {
        if (!OpenNextVolume(q)) return false;
        if (!WalkVolume(q, 0)) return false;
        if (walk_.Entries.empty() || !walk_.Entries.front().ContinuedFromPrevious() ||
            walk_.Entries.front().Name != first.Name) {
            q.ReportArchiveError(q.VolumeName, "", "0", errors::kBrokenChain);
            return false;
        }
        const TAceFileHeader& part = walk_.Entries.front();
        packedTotal_ += part.PackedSize;
        continues = part.ContinuesOnNext();
        index_ = 1;
        if (continues && walk_.Entries.size() > 1) {
            // A part that goes on must be the volume's last entry.
            q.ReportArchiveError(q.VolumeName, "", "0", errors::kBrokenChain);
            return false;
        }
    }
    // The record keeps the first part's header (its flags and CRC).
    current_ = first;
    return !q.GetCancel();
}

Int64 TAceListWalker::FillEntry(TQuarvo& q) {
    const TAceFileHeader& e = current_;
    q.EntryDate = DosDateTimeToDateTime(Integer(e.DosDateTime));
    q.VersionMadeBy = main_.VersionCreated;
    q.VersionNeeded = main_.VersionCreated;
    q.PackedSize = q.EntryPackedTotal;
    q.UnpackedSize = q.EntryUnpackedTotal;
    q.EntryCrc = e.Crc;
    q.EntryEncrypted = e.Encrypted();
    q.MethodCode = e.Quality();
    q.MethodName = q.GetMethodName(q.MethodCode, 0);
    q.InternalAttr = Word(e.Attr & 0xFFFF);
    q.EntryAttr = Integer(e.Attr);
    q.EntryRatio = CompressRatio64(q.EntryUnpackedTotal, q.EntryPackedTotal);
    return e.Offset;
}

}  // namespace

std::vector<TFormatWalker> AceListWalkers() {
    TListWalkerFactory f = [] { return std::make_unique<TAceListWalker>(); };
    return {{atAce, f}, {atAceExe, f}};
}

}  // namespace vornix
