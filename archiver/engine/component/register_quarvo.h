#pragma once
// TRegisterQuarvo: the root of every archive component. It owns the archive
// name and detected type, the zip record buffers that type detection and the
// zip directory search fill, and the OnError event.
#include <cstdint>

#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/streams/stream32.h"
#include "archiver/engine/component/zip_events.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/zip/zip_records.h"
#include "rtl/component.h"
#include "rtl/le.h"
#include "rtl/types.h"

namespace vornix {

using rtl::Byte;
using rtl::Int64;
using rtl::Integer;
using rtl::String;
using rtl::Word;

class TMainCommentStream;

// Zip record buffers, byte for byte as on disk, with the field accessors of
// the record layouts (zip_records.h).
using TLocalHeaderBytes = TLocalHeaderRec;
using TCentralHeaderBytes = TCentralHeaderRec;
using TEndRecordBytes = TEndRecordRec;
using TLargeEndRecordBytes = TLargeEndRecordRec;
using TZip64EndRecordBytes = TZip64EndRecordRec;
using TZip64LocatorBytes = TZip64LocatorRec;
using TTarHeaderBytes = rtl::TRecordBytes<512>;

class TRegisterQuarvo : public rtl::TComponent {
public:
    explicit TRegisterQuarvo(rtl::TComponent* owner = nullptr);
    ~TRegisterQuarvo() override;

    // Zip records are written and read in the header-encrypted form.
    bool EncryptHeaders = false;
    // The traditional cipher's data and header key sets of this component's
    // operations; no other component steps them. Stepping the keys is part
    // of reading or writing a record, so const routines that write one may
    // step them too.
    mutable TZipCryptKeys ZipKeys;
    ZipCryptKeyState& ZipCryptKeys(ZipCryptSet set) const { return ZipKeys[set]; }
    TOnDiskError OnDiskInDrvErr;
    TOnError OnError;
    TOnDiskError OnDiskWriteProtectErr;

    // Size of the archive comment buffer, kept within 2000..32767.
    Integer ZipCmntBufSize() const { return zipCmntBufSize_; }
    void SetZipCmntBufSize(Integer value);

    // The archive comment; created and freed by the subclasses that use it.
    TMainCommentStream* MainComment = nullptr;
    // How far the central directory lies behind the offset recorded for it.
    // 64-bit: data in front of an archive may exceed 2 GiB.
    Int64 ArchiveShift = 0;
    // Creation date and time of the archive file as a local DOS value.
    Integer ArchiveFileDate = 0;

    virtual String GetArchiveFile() const;
    // Takes the archive name and detects its type from the contents: a name
    // that does not exist gives atNA and clears the name; a file that cannot
    // be opened gives atNA. Valid types set up the volume numbering.
    virtual void SetArchiveFile(const String& value);
    TArcType ArcType() const { return arcType_; }
    // The value is ignored: with an archive name set, the file is opened and
    // detected again (atFileOpenErr when it cannot be opened). Writers
    // override this to force their own type.
    virtual void SetArcType(TArcType value);

    Int64 ArchiveSize = 0;
    // Where reading starts: the central directory (or first local header) of a
    // zip, the embedded archive of a self-extractor; writers set -1.
    Int64 ArchiveStart = 0;
    Integer VolumeNumber = 0;
    // The counter in use: VolumeNumber unless a nested component shares its
    // owner's.
    Integer* VolumeCounter = &VolumeNumber;
    // Second character of old-style RAR volume extensions.
    char VolumeLetter = 'r';

    TLocalHeaderBytes LocalHeader;
    TCentralHeaderBytes CentralHeader;
    TEndRecordBytes EndRecord;
    TLargeEndRecordBytes LargeEndRecord;
    TZip64EndRecordBytes Zip64EndRecord;
    TZip64LocatorBytes Zip64Locator;
    TTarHeaderBytes TarHeader;
    THeaderTypeState ZipDirFlags;

    // Raw deflate without the zlib wrapper, 32 KiB window.
    static constexpr Integer DeflateWindowBits() { return -15; }

    // The hook for a password-check block in front of entry data. Its length
    // is 0 in this system: nothing is written and no reader expects it.
    virtual void WriteHeaderKeyBlock(TStream32& stream, Byte kind);

    // Fires OnError.
    virtual void ReportArchiveError(const String& fileName, const String& extendedMsg, const String& volumeID,
                                    Integer eCode);

    // ---- Type detection and zip directory location (archive_detect.cpp,
    // zip_directory.cpp) -----------------------------------------------------
    // Decides the type of the archive in `stream` from its contents and fills
    // ArchiveStart, ArchiveShift, ArchiveSize, ZipDirFlags, the zip record
    // buffers, TarHeader and ArchiveFileDate. Never raises; reads are bounded
    // whatever the stream's size.
    TArcType DetectArchiveType(TStream32& stream);
    // Finds the end record, the ZIP64 records and the central directory of a
    // zip in stream[startPos, endPos). Returns the directory's position, the
    // first local header's when only local headers were found (ZipDirFlags
    // exactly 0x01), 0 when there is nothing to find, -1 for a damaged zip.
    Int64 LocateZipDirectory(TStream32& stream, Int64 endPos, Int64 startPos);
    // A file starting with a central header or the span marker: atZipDS on a
    // removable disk labelled "PKBACK# ...", atZipMV elsewhere; atNA when the
    // drive cannot be prepared (the headless answer to its prompt).
    virtual TArcType IsSpannedDisk();
    // Opens `name` for reading; ArchiveSize := its size (0 on failure).
    // `handle` is a file descriptor, -1 when the open failed.
    bool OpenArchiveHandle(int& handle, const String& name);
    // VolumeCounter and VolumeLetter for the type and name just detected.
    void SetupVolumeNumbering();

    // What the last zip directory search found besides the record buffers:
    // the end record's signature as met, its position, the directory's
    // position, and where the archive comment lies (the bytes from the end
    // of the end record to the end of the search range).
    uint32_t ZipEndSignature = 0;
    Int64 ZipEndPosition = -1;
    Int64 ZipDirPosition = -1;
    Int64 ZipCommentPosition = -1;
    Int64 ZipCommentLength = 0;

protected:
    friend class TDiskSpannObj;
    // Opens `name` for reading and detects; atFileOpenErr when it cannot be
    // opened.
    TArcType DetectFile(const String& name);

    String archiveFile_;
    TArcType arcType_ = TArcType::atNA;

private:
    Integer zipCmntBufSize_ = 32767;
};

}  // namespace vornix
