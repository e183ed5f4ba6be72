/*
 * Lists an archive by stepping through its headers with a format-specific walker and handing each
 * selected entry to the caller's events. ReadArchive drives a run: it checks the archive, picks
 * the walker, opens the stream, lets LocateFirstHeader reset the state and runs RunWalk, then
 * closes the stream and fires the closing events. The walker calls back for names, selection,
 * totals and ReportEntry, and must move ReadPosition on to the next header. Reads made through
 * ViewAt and ReadAt share one cached window, which has to be dropped through ListStreamChanged
 * whenever ListStream changes.
 */
#include "archiver/formats/lister/lister.h"

#include <algorithm>
#include <cstring>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/pack_paths.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

// The date every reading starts from: 1980-01-01 00:01, the DOS floor.
constexpr double kFloorDate = 29221.000694;

bool IsMatchAllMask(const String& m) { return m == "*" || m == "*.*"; }

// Stored name bytes to the UTF-8 name the listing shows, '\' read as a
// separator. Plain ASCII needs no code-page table, which is most names.
void StoredNameToUtf8(std::string_view raw, bool fromOem, int codePage, String& out) {
    bool ascii = true;
    for (char c : raw)
        if (uint8_t(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (fromOem && !ascii) out = OemToUtf8(raw, codePage);
    else out.assign(raw.data(), raw.size());
    // Done after the conversion, because in double-byte code pages such as 932 the second byte of
    // a character can be 0x5C; replacing it earlier would break that character.
    std::replace(out.begin(), out.end(), '\\', '/');
}

}  // namespace

TQuarvo::TQuarvo(rtl::TComponent* owner) : TZipCommon(owner) {
    SetZipCmntBufSize(32000);
    ShowEmptyDirs = false;
    RecurseDirs = true;
    SpanObj = std::make_unique<TDiskSpannObj>();
    SeedHeaderKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Header);
    mainComment_ = std::make_unique<TMainCommentStream>();
    // MainComment only borrows the stream; mainComment_ owns it, so the destructor clears the
    // borrowed pointer before the members go.
    MainComment = mainComment_.get();
}

TQuarvo::~TQuarvo() {
    // The base must not see a comment stream that is about to go.
    MainComment = nullptr;
}

// ---- Names ---------------------------------------------------------------------------

bool TQuarvo::SetEntryName(const String& name) {
    // For names as stored in the archive. A name that is already UTF-8 has to go through
    // SetEntryNameUtf8, or it would be converted a second time when TranslateOemChar is set.
    StoredNameToUtf8(name, TranslateOemChar, OemCodePage(), EntryFileName);
    return true;
}

void TQuarvo::SetEntryNameUtf8(std::string_view name) { StoredNameToUtf8(name, false, OemCodePage(), EntryFileName); }

// ---- Entries and totals ---------------------------------------------------------------

void TQuarvo::FireEntryRead(Int64 offset, Integer fileNum) {
    // A stored folder name usually ends in its separator already; a second
    // one would make a different name.
    if ((EntryAttr & 0x10) && (EntryFileName.empty() || EntryFileName.back() != kPathDelim))
        EntryFileName += kPathDelim;
    if (OnReadBegin) OnReadBegin(this);
    // OnRead carries a 32-bit offset: positions past 2 GiB wrap, as they
    // always have for handlers of this event.
    if (OnRead) OnRead(this, Integer(uint32_t(uint64_t(offset))), fileNum);
    if (OnReadEnd) OnReadEnd(this);
}

void TQuarvo::ReportEntry() {
    platform::ProcessMessages();
    // Checked after the messages were processed, since a cancel may arrive with them. Without an
    // OnRead handler the entry fields are not filled at all.
    if (!OnRead || GetCancel() || !walker_) return;
    const Int64 offset = walker_->FillEntry(*this);
    // FileCount is passed as it stands, so a walker counts a file before it reports it. The LHA
    // walker reports folders without counting them: a folder after the third file also arrives
    // with number 3.
    FireEntryRead(offset, FileCount);
}

void TQuarvo::AddTotals(Int64 unpacked, Int64 packed) {
    BytesTotal += unpacked;
    PackedTotal += packed;
}

void TQuarvo::SubtractTotals(Int64 unpacked, Int64 packed) {
    BytesTotal -= unpacked;
    PackedTotal -= packed;
}

// ---- Reading the archive -------------------------------------------------------------

std::unique_ptr<TStream32> TQuarvo::OpenListStream(const String& name) {
    // Writers are shut out while the listing runs, as the cached size and window would not notice
    // a change to the file.
    auto s = std::make_unique<TFileStream32>(name, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    if (s->Handle() < 0) return nullptr;
    return s;
}

// Has to follow every change of ListStream: the window still holds bytes of the old stream, and
// the sizes that bound all reads belong to it too. A failed size query counts as an empty stream.
void TQuarvo::ListStreamChanged() {
    windowPos_ = -1;
    windowLen_ = 0;
    streamSize_ = ListStream ? ListStream->Size() : 0;
    if (streamSize_ < 0) streamSize_ = 0;
    ArchiveSize = streamSize_;
    WalkEnd = streamSize_;
    // Tells RunWalk that positions start afresh, so a ReadPosition lower than the last header is
    // accepted in a new volume.
    ++volumeIndex_;
}

void TQuarvo::ReplaceListStream(std::unique_ptr<TStream32> stream) {
    ListStream = std::move(stream);
    ListStreamChanged();
}

// Gives a view of up to kWindowSize bytes, cut at the end of the stream: 36 bytes asked for at 990
// of 1000 give 10. The view points into the shared window and holds only until the next call that
// refills it, so callers copy what they keep.
std::span<const uint8_t> TQuarvo::ViewAt(Int64 pos, size_t count) {
    if (!ListStream || pos < 0 || count == 0 || pos >= streamSize_) return {};
    count = size_t(std::min<Int64>(Int64(std::min(count, kWindowSize)), streamSize_ - pos));
    if (windowPos_ >= 0 && pos >= windowPos_ && pos + Int64(count) <= windowPos_ + Int64(windowLen_))
        return {window_.data() + (pos - windowPos_), count};
    if (window_.size() < kWindowSize) window_.resize(kWindowSize);
    // The window is marked empty before the seek, so that a failed seek or read cannot leave the
    // old position standing for changed bytes.
    windowPos_ = -1;
    windowLen_ = 0;
    if (ListStream->Seek(pos, TSeekOrigin::soBeginning) != pos) return {};
    // A whole window is read however little was asked for; small headers that follow are then
    // served without touching the stream.
    const Int64 want = std::min<Int64>(Int64(kWindowSize), streamSize_ - pos);
    const int64_t got = ListStream->Read(window_.data(), want);
    if (got <= 0) return {};
    windowPos_ = pos;
    windowLen_ = size_t(got);
    return {window_.data(), std::min(count, windowLen_)};
}

// Copies piece by piece, so count may exceed the window. The result is below count when the stream
// ends or a read fails; callers compare the two.
Int64 TQuarvo::ReadAt(Int64 pos, void* buffer, Int64 count) {
    Int64 done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const auto v = ViewAt(pos + done, size_t(std::min<Int64>(count - done, Int64(kWindowSize))));
        if (v.empty()) break;
        std::memcpy(out + done, v.data(), v.size());
        done += Int64(v.size());
    }
    return done;
}

// Searches at most 256 bytes for the closing zero. "disk1" at 60 moves pos to 66, past its zero;
// with no zero in reach, everything seen becomes the text and pos moves behind it. At the end of
// the stream the text is empty and pos stays.
void TQuarvo::ReadZStringAt(Int64& pos, String& text) {
    const auto v = ViewAt(pos, 256);
    const void* z = v.empty() ? nullptr : std::memchr(v.data(), 0, v.size());
    if (z) {
        const size_t n = size_t(static_cast<const uint8_t*>(z) - v.data());
        text.assign(reinterpret_cast<const char*>(v.data()), n);
        pos += Int64(n) + 1;
    } else {
        text.assign(reinterpret_cast<const char*>(v.data()), v.size());
        pos += Int64(v.size());
    }
}

String TQuarvo::ReadZString(Integer len) {
    Int64 count = len <= 0 ? 2500 : len;
    // The last byte of the file belongs to the text like any other.
    const Int64 left = std::max<Int64>(streamSize_ - ReadPosition, 0);
    if (count > left) count = left;
    const auto v = ViewAt(ReadPosition, size_t(count));
    // A view shorter than the wanted count gives an empty text and leaves ReadPosition where it
    // was.
    if (Int64(v.size()) < count) return {};
    const void* z = v.empty() ? nullptr : std::memchr(v.data(), 0, v.size());
    const size_t textLen = z ? size_t(static_cast<const uint8_t*>(z) - v.data()) : v.size();
    String text(reinterpret_cast<const char*>(v.data()), textLen);
    // A declared length is skipped whole whatever zero bytes the text holds,
    // so the walk stays on the record boundaries.
    if (len > 0) ReadPosition += count;
    else ReadPosition += Int64(textLen) + (z ? 1 : 0);
    // With "abc", a zero and more bytes behind it, a length of 10 returns "abc" and moves on by
    // 10, while a length of 0 moves on by 4.
    return text;
}

// Moves position to the first folder record on success only; on failure it stays, though Cabinet
// and CabHeader may already hold part of what was read.
bool TQuarvo::ReadCabinetHeader(Int64& position) {
    const Int64 start = position;
    Cabinet = TCabinetState{};
    Cabinet.PrevDisk = Cabinet.NextDisk = "0";
    if (ReadAt(start, Cabinet.Header.bytes, 36) != 36) return false;
    CabHeader = Cabinet.Header;
    if (std::memcmp(Cabinet.Header.bytes, "MSCF", 4) != 0) return false;
    Int64 p = start + 36;
    const Word flags = Cabinet.Flags();
    // The optional parts follow the fixed 36 bytes in this order, and each one shifts the next.
    // With a header reserve of 20, p becomes start + 36 + 4 + 20 = start + 60.
    if (flags & 0x0004) {
        uint8_t r[4];
        if (ReadAt(p, r, 4) != 4) return false;
        Cabinet.HeaderReserve = rtl::GetLE16(r);
        Cabinet.FolderReserve = r[2];
        Cabinet.DataReserve = r[3];
        p += 4 + Cabinet.HeaderReserve;
    }
    if (flags & 0x0001) {
        ReadZStringAt(p, Cabinet.PrevCabinet);
        ReadZStringAt(p, Cabinet.PrevDisk);
    }
    if (flags & 0x0002) {
        ReadZStringAt(p, Cabinet.NextCabinet);
        ReadZStringAt(p, Cabinet.NextDisk);
    }
    Cabinet.FolderPosition = p;
    if (ReadAt(p, Cabinet.Folder.bytes, 8) != 8) return false;
    // The folder's first field counts from the start of the cabinet, not of the file, so start is
    // added for a cabinet that lies behind a stub.
    if (ReadAt(start + Int64(Cabinet.Folder.U32(0)), Cabinet.Data.bytes, 8) != 8) return false;
    position = p;
    return true;
}

void TQuarvo::LocateFirstHeader() {
    FileCount = 0;
    EntryCrc = 0;
    EntryDate = rtl::TDateTime(kFloorDate);
    ArchiveSize = streamSize_;
    WalkEnd = ArchiveSize;
    PackedSize = 0;
    EntryRatio = 0;
    MethodName.clear();
    PackedTotal = 0;
    BytesTotal = 0;
    UnpackedSize = 0;
    EntryPackedTotal = 0;
    EntryUnpackedTotal = 0;
    HeadersWalked = 0;
    HeaderReadSize = 0;
    HeaderBuffer = nullptr;
    HeaderEncrypted = false;
    // Comes last, because the walker sets HeaderBuffer and HeaderReadSize, which the resets above
    // would wipe. If they stay unset, RunWalk ends at once.
    if (walker_) walker_->LocateFirstHeader(*this);
}

// ---- Selection -----------------------------------------------------------------------------

void TQuarvo::ComputeMatchAll() {
    // Finds out once per run whether matching can be skipped. Empty masks are ignored, so "*.*"
    // beside an empty line still matches all, but a list without any mask does not. Entries also
    // need RecurseDirs, since otherwise their folder matters.
    bool anyMask = false, allStars = true;
    for (int i = 0; i < FileSpec.Count(); ++i) {
        if (FileSpec[i].empty()) continue;
        anyMask = true;
        if (!IsMatchAllMask(FileSpec[i])) allStars = false;
    }
    bool excludes = false;
    for (int i = 0; i < ExcludeSpec.Count(); ++i)
        if (!ExcludeSpec[i].empty()) excludes = true;
    matchAllNames_ = anyMask && allStars && !excludes;
    matchAllEntries_ = matchAllNames_ && RecurseDirs;
}

bool TQuarvo::EntrySelected(const String& name) {
    if (matchAllEntries_) return !name.empty();
    return IsEntrySelected(*this, name, FileSpec, RecurseDirs, ExcludeSpec);
}

bool TQuarvo::NameSelected(const String& name) {
    if (matchAllNames_) return true;
    return IsNameSelected(*this, name, FileSpec, ExcludeSpec);
}

// ---- The walk ---------------------------------------------------------------------------------

void TQuarvo::RunWalk() {
    ReadPosition = ArchiveStart;
    Int64 lastHeader = -1;
    Integer lastVolume = volumeIndex_;
    while (!GetCancel() && ListStream) {
        if (HeaderReadSize <= 0 || !HeaderBuffer) break;
        // A header must end before the archive does: with a size of 1000 and 22 header bytes, 977
        // is still read and 978 ends the walk.
        if (ReadPosition < 0 || ReadPosition + HeaderReadSize >= ArchiveSize) break;
        // Within one volume every step must move on; a header that points
        // back (or at itself) would otherwise be walked for ever.
        if (volumeIndex_ == lastVolume && ReadPosition <= lastHeader) break;
        lastHeader = ReadPosition;
        lastVolume = volumeIndex_;
        // Keeps the start of the current header for walkers that parse from there, as the LHA one
        // does, because ReadPosition moves past the fixed part before ReadHeaders is called.
        ArchiveStart = ReadPosition;
        const Int64 got = ReadAt(ReadPosition, HeaderBuffer, HeaderReadSize);
        if (got <= 0) break;
        ReadPosition += got;
        walker_->ReadHeaders(*this);
    }
}

void TQuarvo::Cleanup() {
    ListStream.reset();
    window_.clear();
    window_.shrink_to_fit();
    windowPos_ = -1;
    windowLen_ = 0;
    streamSize_ = 0;
}

bool TQuarvo::ReadArchive() {
    // An event handler that starts another listing on the same object is turned away here; the
    // flag stays set until the closing events have run.
    if (busy_) return false;
    busy_ = true;
    SetCancel(false);
    VolumeName = GetArchiveFile();
    // The lister reports no progress.
    ProgressProc = nullptr;

    try {
        const String archive = GetArchiveFile();
        if (archive.empty() || !FileOrDirExists(archive)) {
            RaiseArchiveError(archive, "", "0", errors::kFileNotFound);
            // The error handler cancelled the raise: a cabinet or ARJ set may
            // be asked for its volume.
            const TArcType t = ArcType();
            if (t == TArcType::atArj || t == TArcType::atCab || t == TArcType::atCabExe) {
                String v = VolumeName;
                // Declining the volume ends the run as a success with nothing listed. Otherwise
                // the given name becomes the archive to open.
                if (!AskNextVolume(v, VolumeNumber)) {
                    busy_ = false;
                    return true;
                }
                archiveFile_ = v;
            }
        } else if (!OnRead) {
            RaiseArchiveError(archive, "OnRead", "0", errors::kRequiredEvent);
        }
    } catch (...) {
        busy_ = false;
        return false;
    }

    walker_ = NewListWalker(ArcType());
    if (!walker_) {
        ReportArchiveError(GetArchiveFile(), ArcTypeName(ArcType()), "0", errors::kUnsupportedType);
        busy_ = false;
        return false;
    }
    // The type changes after the walker was chosen, so the walker for plain zip stays in use.
    if (ArcType() == TArcType::atZip && ArchiveStart == 0 && DiskManager &&
        DiskManager->DriveType == drive_type::kRemovable)
        arcType_ = TArcType::atZipDS;

    // ListStreamChanged raises this to 0 for the first volume.
    volumeIndex_ = -1;
    ListStream = OpenListStream(GetArchiveFile());
    if (!ListStream) {
        ReportArchiveError(GetArchiveFile(), "", "0", errors::kOpenError);
        walker_.reset();
        busy_ = false;
        return false;
    }
    ListStreamChanged();
    ComputeMatchAll();

    bool ok = true;
    try {
        if (OnActivate) OnActivate(this);
        Timer.Start();
        LocateFirstHeader();
        RunWalk();
    } catch (...) {
        ok = false;
    }
    // The archive is closed before the closing events, so their handlers find it released. Each
    // event has its own try block: an exception in one makes the result false but does not keep
    // the next from firing.
    Cleanup();
    Timer.Stop();
    try {
        if (OnTotals) {
            EntryRatio = CompressRatio64(BytesTotal, PackedTotal);
            OnTotals(this, BytesTotal, PackedTotal, EntryRatio, FileCount);
        }
    } catch (...) {
        ok = false;
    }
    try {
        if (OnDeactivate) OnDeactivate(this);
    } catch (...) {
        ok = false;
    }
    try {
        if (OnElapsedTime) OnElapsedTime(this, Timer.ElapsedTime());
    } catch (...) {
        ok = false;
    }
    walker_.reset();
    busy_ = false;
    return ok;
}

bool TQuarvo::ReadArchiveSilently() {
    if (GetArchiveFile().empty() || !IsValidArcType(ArcType())) return false;
    // Puts the handlers and ArchiveStart, which RunWalk moves, back on every way out. The
    // initialisers below must keep the order of these members.
    struct Saved {
        TQuarvo& q;
        Int64 archiveStart;
        TOnRead onRead;
        TOnTotals onTotals;
        rtl::TNotifyEvent onReadBegin, onReadEnd, onActivate, onDeactivate;
        ~Saved() {
            q.ArchiveStart = archiveStart;
            q.OnRead = std::move(onRead);
            q.OnTotals = std::move(onTotals);
            q.OnReadBegin = std::move(onReadBegin);
            q.OnReadEnd = std::move(onReadEnd);
            q.OnActivate = std::move(onActivate);
            q.OnDeactivate = std::move(onDeactivate);
        }
    } saved{*this,
            ArchiveStart,
            std::move(OnRead),
            std::move(OnTotals),
            std::move(OnReadBegin),
            std::move(OnReadEnd),
            std::move(OnActivate),
            std::move(OnDeactivate)};
    // An empty handler rather than none: ReadArchive raises an error without OnRead, and
    // ReportEntry would not fill the entry fields.
    OnRead = [](rtl::TObject*, Integer, Integer) {};
    OnTotals = [](rtl::TObject*, Int64, Int64, Integer, Integer) {};
    OnReadBegin = [](rtl::TObject*) {};
    OnReadEnd = [](rtl::TObject*) {};
    OnActivate = [](rtl::TObject*) {};
    OnDeactivate = [](rtl::TObject*) {};
    try {
        return ReadArchive();
    } catch (...) {
        return false;
    }
}

// Narrows FileSpec to one name for a silent run and restores it even after an exception;
// ExcludeSpec and RecurseDirs still apply. True means that the walk finished, not that the entry
// was found.
bool TQuarvo::ReadEntrySilently(const String& fileName) {
    if (fileName.empty()) return false;
    rtl::TStrings savedSpec;
    savedSpec.Assign(FileSpec);
    FileSpec.Clear();
    FileSpec.Add(fileName);
    bool result = false;
    try {
        result = ReadArchiveSilently();
    } catch (...) {
        result = false;
    }
    FileSpec.Assign(savedSpec);
    return result;
}

}  // namespace vornix
