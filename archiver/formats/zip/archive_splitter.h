#pragma once
// TArchiveSplitter: turns one zip or jar archive into a split set of parts
// of a chosen size. The last part carries SplitArchiveFile's own name, the
// others the extensions .z01, .z02, ... The first part starts with the span
// marker; every entry's central record names the part its local header is
// in (disk number = part - 1) and its offset there.
//
// What is copied follows the central directory: each entry's local header,
// name and extra field byte for byte, then its packed data (sizes from the
// central record, ZIP64 included) and its data descriptor when it has one.
// Gaps, a self-extractor's program and anything else between entries are
// left out; the archive comment is kept.
//
// The whole set is laid out before a byte is written, so the number of
// parts is known and no part is ever named twice. Parts are written to
// temporary files beside SplitArchiveFile and take their names only when
// the whole set is complete: a split that fails (a damaged source, a full
// disk, a cancel) leaves whatever stood at those names untouched.
#include <functional>
#include <memory>
#include <vector>

#include "archiver/engine/component/zip_common.h"

namespace vornix {

// SplitArchiveFile exists: Overwrite (false on entry) allows replacing it.
using TOnSplitFileExists = std::function<void(rtl::TObject* sender, const String& fileName, bool& overwrite)>;
// The split has ended; VolumesCreated is the number of .zNN parts in place.
using TOnSplitEnd = std::function<void(rtl::TObject* sender, rtl::Cardinal volumesCreated)>;
// Part Index (0 for the first) is being written under the name it will have.
using TOnSplitNewVolume =
    std::function<void(rtl::TObject* sender, rtl::Cardinal index, const String& newVolumeName)>;
// A part of an earlier, larger set is about to be deleted.
using TOnSplitDeleteVolume =
    std::function<void(rtl::TObject* sender, const String& volumeName, bool& deleteToRecycleBin)>;

class TArchiveSplitter : public TZipCommon {
public:
    explicit TArchiveSplitter(rtl::TComponent* owner = nullptr);
    ~TArchiveSplitter() override;

    // ---- Published ------------------------------------------------------------
    // An empty name clears the archive and its type (atNA); any other name is
    // opened and detected.
    void SetArchiveFile(const String& value) override;
    // The name of the set to write (its last part).
    String SplitArchiveFile;
    TPartType PartType = TPartType::ptOtherSize;
    Int64 PartSize() const { return partSize_; }
    // With ptOtherSize stores `value` (negative as 0), otherwise the size of
    // the current PartType.
    void SetPartSize(Int64 value) override;
    TCustomSizeType CustomSizeType = TCustomSizeType::stBytes;

    // This component's own events (they hide TZipCommon's of other shapes).
    rtl::TNotifyEvent OnBegin;
    TOnSplitEnd OnEnd;
    TOnSplitFileExists OnFileExists;
    TOnSplitNewVolume OnSplitNewVolume;
    TOnSplitDeleteVolume OnSplitDeleteVolume;
    // OnProgress and OnError are TZipCommon's.

    // ---- State ----------------------------------------------------------------
    // CalcVolumeCount's result; after a split, the number of .zNN parts it
    // wrote (0 when it failed or the archive fitted in one part).
    Integer VolumeCount = 0;
    bool Busy() const { return busy_; }

    // The display names of the part types, in TPartType order.
    const rtl::TStrings& PartTypeNames() const { return partTypeNames_; }
    void SetPartTypeNames(const rtl::TStrings& names) override;

    // ---- Operations -----------------------------------------------------------
    // The part size of `type` in bytes: the table size (ptOtherSize from
    // PartSize and CustomSizeType, 0 when that is 65535 or less; ptNoSplit
    // 0); when it is 0 or above ArchiveSize, a zip's ArchiveSize instead.
    Int64 GetPartSizeBytes(TPartType type) const;
    // The part size in bytes with thousands separators.
    String GetPartSizeText() override;
    // ArchiveSize div the part size for a zip larger than a part, else 0;
    // stored in VolumeCount.
    Integer CalcVolumeCount();
    // True for zip and jar archives (plain or self-extracting) when the part
    // size is above 99 bytes; another type reports 25244.
    bool IsSplittable();
    // Writes the split set of ArchiveFile named after SplitArchiveFile.
    // True when the set is in place (or, for an archive whose entries fit in
    // one part, a plain zip at SplitArchiveFile). Re-entered while running,
    // it returns false at once.
    bool SplitArchive();
    // Deletes part Index + 1 (.zNN) of SplitArchiveFile's set when it
    // exists, asking OnSplitDeleteVolume whether to the recycle bin (without
    // the handler it goes there). Never the set's last part, which carries
    // SplitArchiveFile's own name. True when a file was deleted.
    bool DeleteVolume(Integer index);

protected:
    // The copy of `count` bytes of the archive being split, from
    // `position`, into the set being written: in pieces of at most the room
    // left in the current part, the next part opened whenever one is full
    // and bytes remain. Only meaningful while SplitArchive lays out the set;
    // false otherwise or when the copy failed (reported).
    bool CopyData(Int64 position, Int64 count);
    // The smallest part size accepted (65536); test builds may lower it to
    // exercise many parts over small archives.
    Int64 MinimumPartSize = 65536;

private:
    class TSplitRun;
    friend class TSplitRun;

    Int64 TablePartSize(TPartType type) const;
    bool DeletePart(const String& target, Integer index);
    bool RunSplit();

    Int64 partSize_ = 65536;
    rtl::TStrings partTypeNames_;
    bool busy_ = false;
    // The split in progress (CopyData writes through it).
    TSplitRun* run_ = nullptr;
};

}  // namespace vornix
