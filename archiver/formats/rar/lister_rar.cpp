// The lister's catalogue of RAR archives (RAR 1.5-4 and RAR 5, plain and
// self-extracting, volume sets): each volume is walked once by the format's
// own header walk, then one entry is reported per step. An entry split over
// volumes is reported once, at its last part, with its parts' packed sizes
// summed.
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/rar/rar_blocks.h"
#include "archiver/formats/rar/rar_layer.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

namespace {

using enum TArcType;

class TRarListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        q.HeaderBuffer = &probe_;
        q.HeaderReadSize = 1;
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    // Walks the volume the step starts in; false when nothing can be listed.
    bool WalkVolume(TQuarvo& q);
    void NextVolume(TQuarvo& q);

    uint8_t probe_ = 0;
    bool walked_ = false;
    size_t index_ = 0;
    TRarVolumeWalk walk_;
    std::vector<std::string> libraryNames_;
    TRarBlockEntry current_;
};

bool TRarListWalker::WalkVolume(TQuarvo& q) {
    const TReadAt readAt = [&q](Int64 pos, void* buffer, Int64 count) { return q.ReadAt(pos, buffer, count); };
    WalkRarVolume(readAt, q.ArchiveStart, q.ArchiveSize, walk_);
    walked_ = true;
    index_ = 0;
    libraryNames_.clear();
    if (walk_.HeadersEncrypted) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kUnsupportedCipher);
        return false;
    }
    if (walk_.Error != 0) q.ReportArchiveError(q.VolumeName, "", "0", walk_.Error);
    for (const TRarBlockEntry& e : walk_.Entries) {
        if (!e.UnicodeName) continue;
        // The library knows RAR 4's Unicode form of a name; our walk keeps
        // its OEM half, which is shown only when the library cannot help.
        if (q.ListStream) libraryNames_ = RarLibraryNames(*q.ListStream, q.ArchiveStart);
        break;
    }
    return !walk_.Entries.empty();
}

void TRarListWalker::ReadHeaders(TQuarvo& q) {
    if (!walked_ && !WalkVolume(q)) return q.EndWalk();
    if (index_ >= walk_.Entries.size()) return q.EndWalk();
    const size_t k = index_++;
    current_ = walk_.Entries[k];
    const TRarBlockEntry& e = current_;
    const bool useLibrary = e.UnicodeName && libraryNames_.size() == walk_.Entries.size();
    q.SetEntryNameUtf8(useLibrary ? libraryNames_[k]
                                  : RarNameToUtf8(e, walk_.Version, q.TranslateOemChar, q.OemCodePage()));
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    ++q.HeadersWalked;
    q.EntryUnpackedTotal = e.UnpackedSize;
    q.EntryPackedTotal = e.ContinuedFrom ? q.EntryPackedTotal + e.PackedSize : e.PackedSize;
    if (!e.ContinuesIn && q.EntrySelected(q.EntryFileName)) {
        if (!e.Folder) {
            ++q.FileCount;
            q.AddTotals(q.EntryUnpackedTotal, q.EntryPackedTotal);
        }
        q.ReportEntry();
    }
    if (index_ < walk_.Entries.size()) {
        q.ReadPosition = walk_.Entries[index_].HeaderPos;
    } else if (walk_.MoreVolumes && walk_.Error == 0) {
        NextVolume(q);
    } else {
        q.EndWalk();
    }
}

void TRarListWalker::NextVolume(TQuarvo& q) {
    String name = q.VolumeName;
    if (!q.OpenNextListVolume(q.ListStream, name)) {
        if (!q.GetCancel()) q.SetCancel(true);
        return q.EndWalk();
    }
    q.ListStreamChanged();
    q.VolumeName = name;
    walked_ = false;
    q.ReadPosition = 0;
}

Int64 TRarListWalker::FillEntry(TQuarvo& q) {
    const TRarBlockEntry& e = current_;
    q.EntryDate = RarEntryTime(e, walk_.Version);
    q.VersionMadeBy = e.UnpackVersion;
    q.VersionNeeded = 0;
    q.EntryCrc = e.Crc;
    q.EntryEncrypted = e.Encrypted;
    q.MethodCode = e.Method;
    q.EntryAttr = e.EngineAttr();
    q.InternalAttr = q.EntryAttr & 0xFFFF;
    q.MethodName = q.GetMethodName(q.MethodCode, 0);
    q.UnpackedSize = q.EntryUnpackedTotal;
    q.PackedSize = q.EntryPackedTotal;
    q.EntryRatio = CompressRatio64(q.EntryUnpackedTotal, q.EntryPackedTotal);
    return e.HeaderPos;
}

}  // namespace

std::vector<TFormatWalker> RarListWalkers() {
    TListWalkerFactory f = [] { return std::make_unique<TRarListWalker>(); };
    return {{atRar, f}, {atRarExe, f}};
}

}  // namespace vornix
