#pragma once
// TQuarvo: reads the catalogue of an archive without extracting anything. It
// walks the entry headers from the first to the last, fills the current-entry
// fields of TZipCommon for every entry FileSpec selects and ExcludeSpec does
// not leave out, fires OnRead per entry and OnTotals with the sums at the end.
//
// The walk loop and the events are here (lister.cpp); what a step does with
// a header depends on the archive type (lister_walk.h): zip and jar in
// lister_zip.cpp, cabinets in lister_cab.cpp, uuencoded and Base64 files in
// lister_text.cpp.
//
// Every read goes through one buffered window over the archive, so a large
// central directory costs a few large reads, not one per record; lengths
// taken from the file are bounded by the file and by that window.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archiver/engine/files/disk_spann.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/component/zip_common.h"
#include "archiver/formats/lister/lister_walk.h"

namespace vornix {

using TOnReadFile = std::function<void(rtl::TObject* sender, const String& fileName)>;
using TOnTotals =
    std::function<void(rtl::TObject* sender, Int64 unpackSize, Int64 packSize, Integer ratio, Integer numFiles)>;

// What the last ReadCabinetHeader found (CFHEADER of the cabinet format, the
// first CFFOLDER and the first CFDATA behind it).
struct TCabinetState {
    rtl::TRecordBytes<36> Header;  // also copied into TZipCommon::CabHeader
    Word HeaderReserve = 0;
    Byte FolderReserve = 0;
    Byte DataReserve = 0;
    String PrevCabinet, PrevDisk, NextCabinet, NextDisk;
    Int64 FolderPosition = 0;
    rtl::TRecordBytes<8> Folder;
    rtl::TRecordBytes<8> Data;
    // File records of this cabinet not walked yet.
    Integer FilesLeft = 0;

    uint32_t FirstFileOffset() const { return Header.U32(16); }
    Byte VersionMinor() const { return Header.U8(24); }
    Byte VersionMajor() const { return Header.U8(25); }
    Word FileCount() const { return Header.U16(28); }
    Word Flags() const { return Header.U16(30); }
    Word CompressionType() const { return Folder.U16(6); }
};

class TQuarvo : public TZipCommon {
public:
    explicit TQuarvo(rtl::TComponent* owner = nullptr);
    ~TQuarvo() override;

    // ---- Published --------------------------------------------------------
    // ArchiveFile, ArcType, Password, FileSpec, ExcludeSpec, TranslateOemChar
    // and the inherited events are TZipCommon's; RecurseDirs is True here.
    bool ShowEmptyDirs = false;  // report folder entries too
    rtl::TNotifyEvent OnReadBegin;
    rtl::TNotifyEvent OnReadEnd;
    TOnReadFile OnReadFile;
    TOnTotals OnTotals;

    // ---- Interface -----------------------------------------------------------
    // The catalogue walk. False when it could not run (busy, no archive, no
    // OnRead handler, the archive could not be opened) or an exception ended
    // it; True otherwise.
    bool ReadArchive();
    // ReadArchive with OnRead, OnTotals, OnReadBegin, OnReadEnd, OnActivate
    // and OnDeactivate silenced; everything is restored afterwards.
    bool ReadArchiveSilently();
    // ReadArchiveSilently of the one name; FileSpec is restored.
    bool ReadEntrySilently(const String& fileName);
    // EntryFileName := the stored name (OEM code page) as UTF-8 with '/'
    // separators; no output path is composed.
    bool SetEntryName(const String& name) override;
    // The same for a name whose bytes are UTF-8 already (zip flag bit 11,
    // the cabinet's UTF-8 attribute).
    void SetEntryNameUtf8(std::string_view name);
    // Folder entries get their trailing separator; then OnReadBegin, OnRead,
    // OnReadEnd.
    void FireEntryRead(Int64 offset, Integer fileNum);
    // Lets pending window messages through; unless cancelled, fills the
    // current-entry fields from the header just read and fires the entry.
    void ReportEntry();
    void AddTotals(Int64 unpacked, Int64 packed);
    void SubtractTotals(Int64 unpacked, Int64 packed);
    // A name or comment of `len` bytes (2500 when 0) at ReadPosition, cut at
    // its first zero byte and at the end of the file. ReadPosition advances
    // by the bytes read (`len` given) or by the text and its zero byte.
    String ReadZString(Integer len);
    // The cabinet header at `position` into Cabinet (and CabHeader); the
    // position ends behind the header and its names. False when it is not a
    // cabinet header or the file ends inside it.
    bool ReadCabinetHeader(Int64& position);
    // Sets up the walk state and the first header of the current type.
    void LocateFirstHeader();

    // ---- Walk state -----------------------------------------------------------
    String HeaderText;
    uint8_t* HeaderBuffer = nullptr;
    Integer HeaderReadSize = 0;
    Int64 EntryPackedTotal = 0;
    Int64 EntryUnpackedTotal = 0;
    bool Busy() const { return busy_; }
    std::unique_ptr<TStream32> ListStream;
    bool HeaderEncrypted = false;
    std::unique_ptr<TDiskSpannObj> SpanObj;
    TCabinetState Cabinet;
    // Headers the walk has taken as entries, selected or not.
    Integer HeadersWalked = 0;

    // ---- Services of the walk for the per-type catalogues ---------------------
    // Up to `count` bytes at `pos` of the current volume; fewer at its end.
    Int64 ReadAt(Int64 pos, void* buffer, Int64 count);
    // Up to `count` bytes (at most kWindowSize) at `pos` without copying; the
    // view is valid until the next read.
    std::span<const uint8_t> ViewAt(Int64 pos, size_t count);
    // The zero-terminated text of at most 256 bytes at `pos`; pos moves
    // behind it and its zero byte (or behind what was read, when none came).
    void ReadZStringAt(Int64& pos, String& text);
    // Makes `stream` the current volume (the old one is freed); ArchiveSize
    // and WalkEnd become its size.
    void ReplaceListStream(std::unique_ptr<TStream32> stream);
    // The same after ListStream was replaced in place (the disk-span object
    // does that).
    void ListStreamChanged();
    // The walk has no header to read: the type is forgotten.
    void ForgetArcType() { arcType_ = TArcType::atNA; }
    // The next cabinet of a set, opened for reading; null when it cannot be.
    std::unique_ptr<TStream32> OpenNextCabinet(const String& name) { return OpenListStream(name); }
    // The lister's selection tests; FileSpec masks that take everything are
    // decided without matching.
    bool EntrySelected(const String& name);  // TZipCommon's IsEntrySelected
    bool NameSelected(const String& name);   // TZipCommon's IsNameSelected
    // Stops the walk after the current step.
    void EndWalk() { ReadPosition = WalkEnd; }
    // 0 for the volume the reading opened first, then one more per change.
    Integer VolumeIndex() const { return volumeIndex_; }

    static constexpr size_t kWindowSize = 256 * 1024;
    static constexpr Integer kReadBufferSize = 32768;

protected:
    // Opens `name` for the listing; null when it cannot be opened.
    virtual std::unique_ptr<TStream32> OpenListStream(const String& name);

private:
    void RunWalk();
    void Cleanup();
    void ComputeMatchAll();

    bool busy_ = false;
    std::unique_ptr<TListWalker> walker_;
    // The window over the current volume.
    std::vector<uint8_t> window_;
    Int64 windowPos_ = -1;
    size_t windowLen_ = 0;
    Int64 streamSize_ = 0;
    Integer volumeIndex_ = 0;
    std::unique_ptr<TMainCommentStream> mainComment_;
    bool matchAllEntries_ = false;
    bool matchAllNames_ = false;
};

}  // namespace vornix
