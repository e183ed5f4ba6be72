// The lister's catalogue of cabinets: the CFFILE records of a cabinet one per
// step, and across a cabinet set the next cabinet that the header names,
// asked for through AskNextVolume.
#include <algorithm>
#include <string>
#include <vector>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Word kFlagNextCabinet = 0x0002;
constexpr Word kAttrFolder = 0x10;
constexpr Word kAttrNameIsUtf8 = 0x80;
// iFolder values of a file that began in the previous cabinet.
constexpr Word kContinuedFromPrev = 0xFFFD;
constexpr Word kContinuedPrevAndNext = 0xFFFF;

// CFFILE without its name.
struct TCabFileRec : rtl::TRecordBytes<16> {
    uint32_t Size() const { return U32(0); }
    Word FolderIndex() const { return U16(8); }
    // Date in the low word, time in the high word as stored.
    uint32_t DateTime() const { return U32(10); }
    Word Attributes() const { return U16(14); }
};

// The file-name part of a name stored in a cabinet header: a cabinet names
// its successor for the folder it lies in, never another one.
String CabinetFileName(const String& stored) {
    const size_t cut = stored.find_last_of("/\\:");
    String name = cut == String::npos ? stored : stored.substr(cut + 1);
    if (name == "." || name == "..") name.clear();
    return name;
}

class TCabListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override;
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    void NextCabinet(TQuarvo& q);
    TCabFileRec rec_;
    String raw_;
    // Every cabinet of the set opened so far, the first one included: a
    // chain naming one of them again would loop.
    std::vector<String> walked_;
};

void TCabListWalker::LocateFirstHeader(TQuarvo& q) {
    Int64 pos = q.ArchiveStart;
    if (!q.ReadCabinetHeader(pos)) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return;
    }
    q.ArchiveStart += Int64(q.Cabinet.FirstFileOffset());
    q.Cabinet.FilesLeft = q.Cabinet.FileCount();
    walked_.assign(1, q.GetArchiveFile());
    q.HeaderBuffer = rec_.bytes;
    q.HeaderReadSize = Integer(sizeof rec_.bytes);
}

void TCabListWalker::ReadHeaders(TQuarvo& q) {
    if (q.Cabinet.FilesLeft > 0) {
        Int64 p = q.ReadPosition;
        q.ReadZStringAt(p, raw_);
        q.ReadPosition = p;
        const Word attr = rec_.Attributes();
        if (attr & kAttrNameIsUtf8) q.SetEntryNameUtf8(raw_);
        else q.SetEntryName(raw_);
        if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
        --q.Cabinet.FilesLeft;
        ++q.HeadersWalked;
        // A file split over two cabinets has a record in both; the first
        // cabinet's record reports it, with its whole size.
        const Word folder = rec_.FolderIndex();
        const bool continued =
            q.VolumeIndex() > 0 && (folder == kContinuedFromPrev || folder == kContinuedPrevAndNext);
        if (!continued && q.NameSelected(q.EntryFileName)) {
            if (!(attr & kAttrFolder)) {
                ++q.FileCount;
                q.AddTotals(rec_.Size(), rec_.Size());
                q.ReportEntry();
            } else if (q.ShowEmptyDirs) {
                q.ReportEntry();
            }
        }
    }
    if (q.Cabinet.FilesLeft <= 0) NextCabinet(q);
}

void TCabListWalker::NextCabinet(TQuarvo& q) {
    if (!(q.Cabinet.Flags() & kFlagNextCabinet)) return q.EndWalk();
    const String archive = q.GetArchiveFile();
    const String next = CabinetFileName(q.Cabinet.NextCabinet);
    if (next.empty()) {
        q.ReportArchiveError(q.Cabinet.NextCabinet, "", archive, errors::kInvalidFileName);
        return q.EndWalk();
    }
    const String folder = rtl::ExtractFileDir(archive);
    q.VolumeName = folder.empty() ? next : JoinPath(folder, next);
    // A single cabinet naming itself is the end of its set, as before.
    if (walked_.size() <= 1 && rtl::SameText(q.VolumeName, archive)) return q.EndWalk();
    auto walkedAlready = [this](const String& cabinet) {
        return std::any_of(walked_.begin(), walked_.end(), [&](const String& w) { return rtl::SameText(w, cabinet); });
    };
    // A chain leading back to a cabinet already walked would list it again
    // and again, up to the volume limit.
    auto loops = [&](const String& cabinet) {
        if (!walkedAlready(cabinet)) return false;
        q.ReportArchiveError(cabinet, "", archive, errors::kInvalidFileName);
        q.EndWalk();
        return true;
    };
    if (loops(q.VolumeName)) return;
    const String disk = q.Cabinet.NextDisk;
    String name = q.VolumeName;
    if (!q.AskNextVolume(name, *q.VolumeCounter)) {
        // A refusal through OnNextVolume has cancelled (and said so) already.
        if (!q.GetCancel()) q.SetCancel(true);
        return q.EndWalk();
    }
    if (loops(name)) return;
    walked_.push_back(name);
    q.VolumeName = name;
    auto stream = q.OpenNextCabinet(name);
    if (!stream) {
        q.ReportArchiveError(archive, "", "0", errors::kOpenError);
        return q.EndWalk();
    }
    q.ReplaceListStream(std::move(stream));
    Int64 pos = 0;
    if (!q.ReadCabinetHeader(pos)) {
        q.ReportArchiveError(name, "", disk, errors::kNotAnArchive);
        return q.EndWalk();
    }
    q.ReadPosition = Int64(q.Cabinet.FirstFileOffset());
    q.Cabinet.FilesLeft = q.Cabinet.FileCount();
}

Int64 TCabListWalker::FillEntry(TQuarvo& q) {
    q.EntryDate = DosDateTimeToDateTime(SwapWords(rec_.DateTime()));
    q.VersionMadeBy = q.Cabinet.VersionMinor();
    q.VersionNeeded = q.Cabinet.VersionMajor();
    q.PackedSize = q.UnpackedSize = rec_.Size();
    q.EntryCrc = 0;
    q.EntryEncrypted = false;
    q.MethodCode = q.Cabinet.CompressionType();
    q.MethodName = q.GetMethodName(q.MethodCode, 0);
    q.InternalAttr = rec_.Attributes();
    q.EntryAttr = rec_.Attributes();
    q.EntryRatio = 0;
    return q.ArchiveStart;
}

}  // namespace

std::vector<TFormatWalker> CabListWalkers() {
    TListWalkerFactory f = [] { return std::make_unique<TCabListWalker>(); };
    return {{TArcType::atCab, f}, {TArcType::atCabExe, f}};
}

}  // namespace vornix
