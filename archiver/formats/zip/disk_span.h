#pragma once
// TDiskSpanObj: copies a finished zip archive from the writer's temporary
// output across numbered removable disks. Each disk gets the archive's file
// name and the volume label "PKBACK# nnn"; the first disk of a set that
// needs more than one starts with the span marker; entry offsets and the
// directory's are counted on the disk where each starts.
//
// Records (local header with name and extra field, central header with its
// name, extra field and comment, the end records) are never cut across two
// disks; entry data is cut wherever a disk is full.
//
// Nothing on a disk is deleted, emptied or relabelled without an answer:
// an existing archive file goes through OnDiskSpanFileExists (no handler:
// refused), a disk that is not empty through OnClearDisk, and a label that
// would change through the prompter.
#include <functional>
#include <memory>
#include <vector>

#include "archiver/engine/writer/compress_header_list.h"
#include "archiver/engine/files/disk_manager.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/zip/zip_records.h"

namespace vornix {

class TZipBase;

// Where zip records go: one stream, or the disks of a spanned set.
class TZipRecordSink {
public:
    virtual ~TZipRecordSink() = default;
    // Makes sure a record of `length` bytes fits where the next byte goes
    // (moving to the next disk when it does not); false when that failed.
    virtual bool EnsureRoom(Int64 length) = 0;
    // Writes everything; false on a short write or a failed disk change.
    virtual bool Put(const void* data, Int64 length) = 0;
    // Where the next byte goes, counted on the current disk.
    virtual Int64 Position() = 0;
    // The current disk, counting from 0.
    virtual Word Disk() const = 0;
};

// What the span copy asks of the writer.
class TZipRecordSource {
public:
    virtual ~TZipRecordSource() = default;
    // The central directory of the entries not dropped.
    virtual bool WriteDirectoryTo(TZipRecordSink& sink, TCompressHeaderObj& list) = 0;
    // The end records (and the archive comment) behind the directory just
    // written.
    virtual bool WriteEndRecordsTo(TZipRecordSink& sink) = 0;
    // How long the entry at `pos` is in the output (-1 unknown).
    virtual Int64 EntryLength(Integer pos) const = 0;
    // The size of the directory and end records of `list`.
    virtual Int64 DirectorySize(TCompressHeaderObj& list) = 0;
};

class TDiskSpanObj : public TDiskCommon, public TZipRecordSink {
public:
    // The space a disk must offer beyond what the first disk keeps free.
    static constexpr Int64 kReserve = 10000;

    TDiskSpanObj(TZipBase& owner, TZipRecordSource& source);
    ~TDiskSpanObj() override;

    // Copies the archive in `temp` (entries of `list`, without directory)
    // to the disks, then writes the directory and the end records there.
    // False when the set failed; the disks keep what was written.
    bool WriteSet(TStream32& temp, TCompressHeaderObj& list);

    // The current disk (1 for the first) and how many bytes it has left.
    Integer DiskNumber = 1;
    Int64 FreeSpace = 0;

    bool EnsureRoom(Int64 length) override;
    bool Put(const void* data, Int64 length) override;
    Int64 Position() override;
    Word Disk() const override { return Word(DiskNumber - 1); }

private:
    bool PrepareDisk(bool first);
    bool NextDisk();
    bool AskDiskIn();
    bool HandleExistingFile(const String& path);
    bool MakeRoom();
    String SpanLabel() const;
    void Fail(Integer code, const String& extended);
    bool Cancelled() const;

    TZipBase& owner_;
    TZipRecordSource& source_;
    std::unique_ptr<TFileStream32> file_;
    String path_;
    uint32_t previousSerial_ = 0;
    Int64 requiredSpace_ = 0;
    // Bytes written on the current disk since it was prepared.
    Int64 writtenHere_ = 0;
    bool existingArchive_ = false;
};

}  // namespace vornix
