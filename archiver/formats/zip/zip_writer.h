#pragma once
// TZipBase, TZip and TJar: the zip and jar writers. The update driver, the
// per-file decisions and the data step are the writer base's; this class
// says what goes into each zip record, reads the old entries back, renames
// them, writes the central directory and the end records, edits comments and
// copies a finished archive across removable disks (disk_span.h).
//
// Sources:
//   zip_writer.cpp            construction, settings, the local and central header of new entries
//   zip_writer_headers.cpp    reading old entries: the directory walk, entry lengths, renaming
//   zip_writer_directory.cpp  central directory, end records, the trailer, entry reports
//   zip_comment_edit.cpp      archive and entry comments of an existing archive
//
// Sizes, offsets and the entry count that do not fit the 32-bit (16-bit)
// fields go into standard ZIP64 records (extra field 0x0001, ZIP64 end
// record and locator), which every current reader understands. Archives of
// older writers with the 26-byte end record or the 0x0064 field are still
// read and updated.
//
// Names that are not plain ASCII are stored as UTF-8 with flag bit 11; the
// others as before (OEM when TranslateOemChar, which changes nothing for
// ASCII). Old entries that are kept keep their stored name bytes.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/zip/disk_span.h"

namespace vornix {

class TZipBase : public TCompBase, public TZipRecordSource {
public:
    explicit TZipBase(rtl::TComponent* owner = nullptr);
    ~TZipBase() override;

    // ---- Published settings besides the base's ----------------------------------------
    // Bytes to keep free on the first disk of a spanned set.
    Integer LeaveSpaceOnFirstDisk = 0;
    // An archive on a removable disk is written as a spanned set, asking for
    // its disks. Cleared, it is written whole as on any other drive (a disk
    // too small for it fails the write).
    bool SpanRemovableDisks = true;
    // The archive file already exists on an inserted disk of a spanned set.
    TOnFileExists OnDiskSpanFileExists;
    // Writes a volume label: drive (mount point) and label; true when it
    // worked. Linux has no general call for this, so whoever knows the
    // device installs one (the window and the vendor layer install
    // WriteVolumeLabel); without it every disk's label is reported as not
    // written (25154) and the set goes on.
    std::function<bool(const String& drive, const String& label)> VolumeLabelWriter;
    // The volume service's labelling of the disk holding `drive`.
    static bool WriteVolumeLabel(const String& drive, const String& label);

    // Values at or above these limits go to ZIP64 records. They are the
    // format's limits; tests lower them to reach the ZIP64 paths with small
    // archives.
    uint64_t Zip64SizeLimit = 0xFFFFFFFFull;
    uint64_t Zip64CountLimit = 0xFFFFull;

    // ---- Overrides -----------------------------------------------------------------------
    // Forces the class's own type whatever the value; a name without
    // extension takes DefaultExt.
    void SetArcType(TArcType value) override;
    // Keeps an archive comment set before the run (MainComment->Changed);
    // otherwise the old archive's comment, if any, is kept.
    Integer Compress() override;
    // After a spanned set the temporary output is not moved anywhere.
    void MoveTempToArchive(TZipCommon* writer, const String& archive, bool sameVolume,
                           const String& tempFileName) override;

    // ---- The writer protocol ----------------------------------------------------------------
    void RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) override;
    void StoreEntryHeader(Integer pos, Integer attr, TCompressHeaderObj& list) override;
    void InitEntryHeader(const TCompressEntryInfo& info) override;
    void CompressEntry(TStream32& output, Integer pos, bool& ok, TCompressHeaderObj& list) override;
    void CompleteEntryHeader(Int64 packedSize, Int64 unpackedSize) override;
    void FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) override;
    void WriteEmptyArchive(TStream32& output) override;
    void EndEntry() override;
    bool ReadFirstHeader(String& name, TStream32& oldStream, TCompressHeaderObj& list, Integer& kind) override;
    Word GetHeadSize() override { return Word(zip_size::kCentral); }
    Integer GetLocalHeadSize() override { return Integer(zip_size::kLocal); }
    uint8_t* GetHeadPtr() override { return local_.data(); }
    void WriteExtraField(TStream32& output, TCompressFileInfo& record, Integer kind) override;
    void ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) override;
    // Saves changed comments.
    void EndCommentEdit() override { EndCommentEdit(true); }
    // With `save` false the edit is dropped.
    void EndCommentEdit(bool save);
    bool CommentsModified() override;
    void ReportEntries(TCompressHeaderObj& list) override;
    void GetEntryComment(Integer pos, String& name, String& comment) override;
    void SetEntryComment(Integer pos, const String& comment) override;
    Integer BeginCommentEdit() override;
    bool WriteArchiveTrailer(TStream32& output, TCompressHeaderObj& list) override;
    void HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo& record,
                          TCompressEntryInfo& info) override;
    Int64 GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo& record) override;
    bool ReadHeader(String& name, TStream32& oldStream, Integer& kind) override;

    // Writes the central directory of `list` at the output's end. False on a
    // short write, or when every entry was dropped.
    bool WriteCentralDirectory(TStream32& output, TCompressHeaderObj& list);

    // ---- TZipRecordSource (the spanned copy) -------------------------------------------
    bool WriteDirectoryTo(TZipRecordSink& sink, TCompressHeaderObj& list) override;
    bool WriteEndRecordsTo(TZipRecordSink& sink) override;
    Int64 EntryLength(Integer pos) const override;
    Int64 DirectorySize(TCompressHeaderObj& list) override;

    // The entry list of a comment edit (between BeginCommentEdit and
    // EndCommentEdit).
    TCompressHeaderObj* CommentList() { return commentList_.get(); }

protected:
    String ArchiveName(const String& storedName) const override;
    // Refuses cmBZip2 with 25326 (the class's own choice) rather than
    // ignoring it silently.
    bool loudBzip2Refusal_ = true;

private:
    // What the directory writer learnt, for the end records.
    struct DirectorySummary {
        uint64_t count = 0;        // entries written
        Int64 offset = 0;          // where the directory starts (on its disk)
        Int64 size = 0;
        Word firstDisk = 0;        // disk where the directory starts
        Word lastDisk = 0;         // disk of the end record
    };

    // Stored-name bytes without the header cipher.
    String PlainStoredName(const String& storedName) const;
    // Writes local_ into the header block, enciphered when EncryptHeaders.
    void RefreshHeaderBlock();
    bool NeedsLocalZip64(Int64 unpacked) const;
    bool Over(uint64_t value) const { return value >= Zip64SizeLimit; }
    // The central extra field of an entry: our ZIP64 field as its values
    // need it, then the entry's other fields (old ZIP64 and 0x0064 fields
    // dropped, their values live in the record).
    std::vector<uint8_t> CentralExtra(const TCompressFileInfo& record, uint64_t unpacked, uint64_t packed,
                                      uint64_t offset) const;
    // The name bytes an entry's central header gets.
    String DirectoryName(TCompressHeaderObj& list, Integer pos) const;
    // Sets every written entry's Offset to where it lies in the output.
    bool PlaceEntries(TStream32& output, TCompressHeaderObj& list);
    bool WriteDirectoryRecords(TZipRecordSink& sink, TCompressHeaderObj& list, DirectorySummary& summary);
    bool WriteEndRecords(TZipRecordSink& sink, const DirectorySummary& summary, bool withComment);
    std::string ArchiveCommentBytes() const;
    // The data descriptor behind an old entry's data: its length (0 when
    // the entry has none).
    Int64 DescriptorLength(TStream32& stream, Int64 dataEnd, const std::vector<uint8_t>& header,
                           const TCompressFileInfo& record);
    void WriteSpannedSet(TStream32& output, TCompressHeaderObj& list, bool& ok);
    bool ListValid() const;
    bool RewriteEndRecordOnly(TStream32& file);
    bool RewriteDirectory(TStream32& file);
    void ResetCommentEdit();

    // The local header in hand (plain) in the first 30 bytes; 46 bytes so
    // that the base can take a central-size header copy from it.
    rtl::TRecordBytes<zip_size::kCentral> local_;
    // The header block as written (enciphered with EncryptHeaders).
    rtl::TRecordBytes<zip_size::kLocal> block_;
    // The next ArchiveName call is the name behind the header block.
    mutable bool encryptNextName_ = false;
    bool localZip64_ = false;
    bool entryIsFolder_ = false;
    bool entryUtf8_ = false;
    Int64 entryPacked_ = 0;
    Int64 entryUnpacked_ = 0;

    // The entry read last by ReadHeader.
    struct ReadState {
        TCentralHeaderRec header;
        String rawName;
        std::vector<uint8_t> extra;
        std::vector<uint8_t> comment;
        Word words[5] = {};
        bool encrypted = false;
        Byte aesStrength = 0;
        Int64 offset = 0;
    } read_;
    bool centralWalk_ = false;

    // The old archive while its entries are copied.
    TStream32* oldArchive_ = nullptr;
    // Per list position: the name bytes an old entry was stored with, and
    // how long each written entry is in the output (-1 unknown).
    std::vector<String> rawNames_;
    std::vector<Int64> written_;
    Integer droppedCount_ = 0;
    DirectorySummary summary_;
    // The disk each central record of the last directory went to.
    std::vector<Word> recordDisks_;
    // The comment that was set before the run, kept from the old archive's.
    std::optional<std::string> pendingComment_;
    bool spanned_ = false;
    std::unique_ptr<TMainCommentStream> mainComment_;
    std::unique_ptr<TCompressHeaderObj> commentList_;
    bool commentEditing_ = false;
    Int64 editDirPosition_ = -1;
    Int64 editEndPosition_ = -1;
    // The end record the comment edit found, as it reads (deciphered).
    std::vector<uint8_t> editEndRecord_;
    TArcType editType_ = TArcType::atNA;
    std::unique_ptr<TDiskSpanObj> span_;
};

class TZip : public TZipBase {
public:
    explicit TZip(rtl::TComponent* owner = nullptr);
    // cmBZip2 has no coder here: it is refused with 25326 and the method
    // stays as it was.
    void SetCompressMethod(TCompressMethod value);
};

class TJar : public TZip {
public:
    explicit TJar(rtl::TComponent* owner = nullptr);
};

}  // namespace vornix
