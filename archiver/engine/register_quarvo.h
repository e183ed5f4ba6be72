#pragma once
// TRegisterQuarvo: the root of every archive component. It owns the archive
// name and detected type, the zip record buffers that type detection and the
// zip directory search fill, and the OnError event.
#include <cstdint>

#include "archiver/engine/arc_types.h"
#include "archiver/engine/stream32.h"
#include "archiver/engine/zip_events.h"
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

// Zip record buffers, byte for byte as on disk; the field accessors live with
// the record layouts.
using TLocalHeaderBytes = rtl::TRecordBytes<30>;
using TCentralHeaderBytes = rtl::TRecordBytes<46>;
using TEndRecordBytes = rtl::TRecordBytes<22>;
using TLargeEndRecordBytes = rtl::TRecordBytes<26>;
using TZip64EndRecordBytes = rtl::TRecordBytes<56>;
using TZip64LocatorBytes = rtl::TRecordBytes<20>;
using TTarHeaderBytes = rtl::TRecordBytes<512>;

class TRegisterQuarvo : public rtl::TComponent {
public:
    explicit TRegisterQuarvo(rtl::TComponent* owner = nullptr);
    ~TRegisterQuarvo() override;

    // Zip records are written and read in the header-encrypted form.
    bool EncryptHeaders = false;
    TOnDiskError OnDiskInDrvErr;
    TOnError OnError;
    TOnDiskError OnDiskWriteProtectErr;

    // Size of the archive comment buffer, kept within 2000..32767.
    Integer ZipCmntBufSize() const { return zipCmntBufSize_; }
    void SetZipCmntBufSize(Integer value);

    // The archive comment; created and freed by the subclasses that use it.
    TMainCommentStream* MainComment = nullptr;
    // How far the central directory lies behind the offset recorded for it.
    Integer ArchiveShift = 0;
    // Creation date and time of the archive file as a local DOS value.
    Integer ArchiveFileDate = 0;

    virtual String GetArchiveFile() const;
    // Takes the archive name; type detection runs from here once it exists.
    virtual void SetArchiveFile(const String& value);
    TArcType ArcType() const { return arcType_; }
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

protected:
    String archiveFile_;
    TArcType arcType_ = TArcType::atNA;

private:
    Integer zipCmntBufSize_ = 32767;
};

}  // namespace vornix
