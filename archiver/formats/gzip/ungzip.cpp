#include "archiver/formats/gzip/ungzip.h"

#include <algorithm>

#include <sys/stat.h>

#include "archiver/codecs/crc.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "platform/hooks.h"
#include "rtl/datetime.h"

namespace vornix {

namespace {

constexpr Integer kAttrArchive = 0x20;
constexpr Integer kListedAttr = 0x80;
constexpr uint8_t kMethodDeflate = 8;
constexpr uint8_t kExtraFlagNoAscii = 0x02;

// The DOS date of a file on disk; 1980-01-01 00:01 when it cannot be read.
Integer FileDosDate(const String& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0x00210020;
    return Integer(rtl::DateTimeToDos(UnixTimeToDateTime(st.st_mtime)));
}

}  // namespace

Integer TUnGZip::WriteHook(TStream32* out, uint8_t* buffer, Integer count) {
    return WriteProc(out, buffer, false, 32, count, 1);
}

void TUnGZip::ShowRaisedError(const String& message) {
    platform::CurrentPrompter().Message(platform::MessageKind::Error, CurrentEntryName(), message);
}

void TUnGZip::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    if (!stream) return;
    TZipTimerPause pause(&Timer);
    const TGzipFileHead head = ReadGzipFileHead(*stream);
    if (head.kind == TGzipKind::gkNone || GetCancel()) return;

    // The one entry: its name, date and sizes.
    const bool gzip = head.kind == TGzipKind::gkGzip;
    const String stored = gzip && head.HasName() && head.status == kEntryOk ? GzipStoredName(head.member.name) : String();
    const String name = GzipEntryName(stored, GetArchiveFile(), gzip && (head.Flags() & kGzipFlagText) != 0);
    Integer dosDate = 0;
    if (gzip && head.MTime() != 0) dosDate = Integer(rtl::DateTimeToDos(UnixTimeToDateTime(head.MTime())));
    if (dosDate == 0) dosDate = FileDosDate(GetArchiveFile());
    if (!IsEntrySelected(name, FileSpec, RecurseDirs, ExcludeSpec)) return;
    MaxFileDate = std::max(MaxFileDate, dosDate);
    BytesTotal = head.fileSize;
    PackedTotal = head.fileSize;
    BytesLeft = BytesTotal;

    EntryInfo = TEntryInfo{};
    EntryInfo.Flags = gzip ? head.Flags() : 0;
    EntryInfo.Method = gzip ? head.Method() : 0;
    EntryInfo.PackedSize = head.fileSize;
    EntryInfo.UnpackedSize = head.fileSize;
    EntryInfo.TotalSize = BytesTotal;
    MethodCode = Word(EntryInfo.Method);
    PackedSize = EntryInfo.PackedSize;
    UnpackedSize = EntryInfo.UnpackedSize;
    EntryAttr = kListedAttr;
    EntryDate = FileDateToDateTime(dosDate);
    if (!SetEntryName(name)) {
        SkipEntryProgress(EntryInfo);
        return;
    }
    ExtractEntry(*stream, base, head, dosDate);
}

Integer TUnGZip::RefusalCode(const TGzipFileHead& head) const {
    switch (head.kind) {
        case TGzipKind::gkGzip:
            if (head.Flags() & kGzipFlagEncrypted) return errors::kPasswordProtected;
            if (head.Flags() & kGzipFlagReserved) return errors::kUnsupportedMethod;
            if (head.Method() != kMethodDeflate) return errors::kUnsupportedMethod;
            if (head.status == kEntryInputEnded) return errors::kReadError;
            return 0;  // a bad header CRC fails the verdict below
        case TGzipKind::gkCompress:
            if (head.status == kEntryInputEnded) return errors::kReadError;
            if (head.status != kEntryOk) return errors::kIncompleteCodeSet;
            return 0;
        default:
            return errors::kUnsupportedMethod;
    }
}

void TUnGZip::ExtractEntry(TStream32& archive, std::unique_ptr<TStream32>& base, const TGzipFileHead& head,
                           Integer dosDate) {
    if (!BeginExtractEntry(false)) {
        SkipEntryProgress(EntryInfo);
        return;
    }
    BeginEntryCrc();
    EntryEncrypted = false;
    DecryptFailed = false;

    // Decided before the output is opened: a refused entry never creates or
    // empties a file.
    const Integer refusal = RefusalCode(head);
    const bool badHeader = head.kind == TGzipKind::gkGzip && head.status == kEntryInvalidData;
    if (refusal != 0 || badHeader) {
        if (refusal != 0) ReportArchiveError(CurrentEntryName(), "", VolumeName, refusal);
        if (FileCount > 0) --FileCount;
        SkipEntryProgress(EntryInfo);
        FailEntryCrc();
        CheckEntryCRC(32, 0);
        return;
    }

    const bool keepAscii = AsciiTranslation;
    if (head.kind == TGzipKind::gkGzip && (head.ExtraFlags() & kExtraFlagNoAscii)) AsciiTranslation = false;
    struct RestoreAscii {
        TUnGZip& z;
        bool value;
        ~RestoreAscii() { z.AsciiTranslation = value; }
    } restore{*this, keepAscii};

    rtl::Cardinal storedCrc = 0;
    if (!OpenOutput(base, EntryFileName, StoredName)) {
        if (!WritesToFiles()) ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kOpenError);
        SkipEntryProgress(EntryInfo);
        if (FileCount > 0) --FileCount;
        FailEntryCrc();
    } else {
        try {
            if (!DecodeData(archive, base.get(), head, storedCrc)) FailEntryCrc();
        } catch (const E_RAISE& e) {
            FailEntryCrc();
            if (!GetCancel()) ShowRaisedError(e.Message);
        } catch (...) {
            CloseOutput(base, EntryFileName, kAttrArchive, dosDate);
            throw;
        }
        CloseOutput(base, EntryFileName, kAttrArchive, dosDate);
    }
    CheckEntryCRC(32, storedCrc);
}

bool TUnGZip::DecodeData(TStream32& archive, TStream32* out, const TGzipFileHead& head, rtl::Cardinal& storedCrc) {
    ResetEntryOutput();
    Crc32Value = 0xFFFFFFFFu;
    if (archive.Seek(head.dataOffset, TSeekOrigin::soBeginning) != head.dataOffset) return false;

    EntryDecodeCallbacks cb = EntryCallbacks();
    cb.read = [this, &archive](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const Integer n = ReadProc(&archive, buf, false, 0, Integer(count));
        return n > 0 ? uint32_t(n) : 0;
    };
    cb.write = [this, out](const uint8_t* buf, uint32_t count) -> uint32_t {
        const Integer n = WriteHook(out, const_cast<uint8_t*>(buf), Integer(count));
        return n > 0 ? uint32_t(n) : 0;
    };
    EntryRecord rec;
    rec.PackedSize = std::max<Int64>(head.fileSize - head.dataOffset, 0);

    int status = kEntryOk;
    if (head.kind == TGzipKind::gkGzip) {
        // Sizes never bound the decode: ISIZE is modulo 2^32 and the members
        // end the data themselves. The unpacked size only scales progress.
        GzipMemberHeader last;
        cb.gzipMembers = true;
        cb.gzipHeader = &last;
        rec.UnpackedSize = head.fileSize;
        rec.UseDeflate64 = false;
        Inflate64Entry(cb, rec, &status);
        storedCrc = last.storedCrc;
    } else {
        rec.UnpackedSize = -1;
        LzwDecodeEntry(cb, rec, head.lzw, &status);
        // Compress data carries no check value: a clean decode passes.
        storedCrc = Crc32Value ^ 0xFFFFFFFFu;
        if (status == kLzwFirstCodeInvalid) {
            ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kCorruptInput);
        }
    }
    return status == kEntryOk;
}

}  // namespace vornix
