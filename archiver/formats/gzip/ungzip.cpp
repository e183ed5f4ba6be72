/*
 * Decodes the single entry of a gzip or compress file and, when its data turns out to be a tar,
 * can unpack that tar in the same run. ExtractEntries settles the name, date and selection, then
 * ExtractEntry gives RunEntry a job of three callbacks: refusal, decode and verdict. They need
 * that order, because refusal resets the state that the write hook sets during decode, and decode
 * fills in the check value the verdict compares. Decoded blocks pass through WriteHook, which
 * spots the tar; FinishEntry hands it to an inner TUnTar once the member's check has passed.
 */
#include "archiver/formats/gzip/ungzip.h"

#include <algorithm>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archiver/codecs/crc.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/formats/tar/untar.h"
#include "platform/hooks.h"
#include "rtl/datetime.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Integer kAttrArchive = 0x20;
// Given to EntryAttr for the handlers to see; the job itself carries kAttrArchive.
constexpr Integer kListedAttr = 0x80;
constexpr uint8_t kMethodDeflate = 8;
constexpr uint8_t kExtraFlagNoAscii = 0x02;

// The DOS date of a file on disk; 1980-01-01 00:01 when it cannot be read.
Integer FileDosDate(const String& path) {
    struct stat st {};
    // The high word 0x0021 is the date, month 1 and day 1 of year 0 (1980); the low word 0x0020 is
    // the time, minute 1.
    if (::stat(path.c_str(), &st) != 0) return 0x00210020;
    return Integer(rtl::DateTimeToDos(UnixTimeToDateTime(st.st_mtime)));
}

}  // namespace

Integer TUnGZip::WriteHook(TStream32* out, uint8_t* buffer, Integer count) {
    if (firstBlock_) {
        // Cleared before the tests, so a first block too short to hold a tar header settles the
        // matter too, and later blocks go straight to the output.
        firstBlock_ = false;
        if (count >= Integer(kTarBlock) && TarChecksumOk(buffer)) {
            bool doUnTar = false;
            if (OnNestedTarFile) OnNestedTarFile(this, CurrentEntryName(), doUnTar);
            else ReportRequiredEvent("OnNestedTarFile");
            doUnTar_ = doUnTar;
            // A tar is binary whatever the member's text flag says.
            if (doUnTar_) AsciiTranslation = false;
            // A file run already writes the tar to the entry's own file. When the temporary file
            // cannot be opened, the member carries on as ordinary data through the run's normal
            // output.
            if (doUnTar_ && !WritesToFiles() && !OpenTarRedirect()) doUnTar_ = false;
        }
    }
    if (tarOut_) {
        // The run's own output kind would discard or search the bytes: the
        // tar goes to its file as a file run writes it.
        const Byte kind = OutputKind;
        OutputKind = output_kind::kFile;
        struct Restore {
            TUnGZip& z;
            Byte kind;
            ~Restore() { z.OutputKind = kind; }
        } restore{*this, kind};
        // Calls the base writer directly, since WriteProc may be a search's own. The guard puts
        // OutputKind back even when the write throws.
        return TZipCommon::WriteBlock(tarOut_.get(), buffer, false, 32, count, 1);
    }
    return WriteProc(out, buffer, false, 32, count, 1);
}

bool TUnGZip::OpenTarRedirect() {
    // A folder of our own for the run: nobody else's file can stand at the
    // tar's name, and everything in it goes when the nested run ends.
    String pattern = AddTrailingBackslash(TempDir()) + "vornix-tgz-XXXXXX";
    // mkdtemp makes the folder and replaces the X characters in place, so pattern holds its real
    // name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kOpenError);
        return false;
    }
    // Set only once the folder exists, so DropTarRedirect has no path to remove after a failed
    // mkdtemp.
    tarDir_ = pattern;
    String base = rtl::ExtractFileName(StoredName);
    // "." and ".." name folders, and an empty name would leave just the folder path, so none of
    // them can be created as a file.
    if (base.empty() || base == "." || base == "..") base = "nested.tar";
    tarPath_ = tarDir_ + "/" + base;
    try {
        tarOut_ = std::make_unique<TFileStream32>(tarPath_, file_mode::kCreate);
    } catch (...) {
        tarOut_.reset();
    }
    // A failed open can show as an exception or as a negative handle; both end here, with the
    // folder removed before the error is reported.
    if (!tarOut_ || static_cast<TFileStream32*>(tarOut_.get())->Handle() < 0) {
        tarOut_.reset();
        DropTarRedirect();
        ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kOpenError);
        return false;
    }
    return true;
}

// Closes the file, unlinks it, then removes the folder, because rmdir takes only an empty one.
// Cleared paths make a second call harmless, which the callers rely on.
void TUnGZip::DropTarRedirect() {
    tarOut_.reset();
    if (!tarPath_.empty()) ::unlink(tarPath_.c_str());
    if (!tarDir_.empty()) ::rmdir(tarDir_.c_str());
    tarPath_.clear();
    tarDir_.clear();
}

// The result is the gzip member's own verdict. The nested run reports its entries itself and does
// not change it.
bool TUnGZip::FinishEntry(rtl::Cardinal storedCrc) {
    if (!doUnTar_) return CheckEntryCRC(32, storedCrc);
    // The member's own end is not reported when its tar is unpacked: the
    // tar's entries report theirs.
    const String name = CurrentEntryName();
    // Taken now because the stream is closed further down. A file run has no redirect, so the tar
    // is the extracted file itself, and DropTarRedirect leaves it in place.
    const String tarPath = tarOut_ ? tarPath_ : EntryFileName;
    const Byte kind = OutputKind;
    const TOnEnd savedEnd = OnEnd;
    const TWriteBlockProc savedWrite = WriteProc;
    // Swapped for an empty handler rather than cleared, so the check still finds one to call. The
    // real handler must be back before any path leaves this method.
    OnEnd = [](rtl::TObject*, const String&, bool) {};
    bool verdict = false;
    try {
        verdict = CheckEntryCRC(32, storedCrc);
    } catch (...) {
        OnEnd = savedEnd;
        DropTarRedirect();
        throw;
    }
    OnEnd = savedEnd;
    // The temporary tar is closed before the inner reader opens it by name, so that its data is
    // complete on disk.
    if (tarOut_) tarOut_.reset();
    if (!verdict) {
        // The end held back above is delivered here on failure, since no tar entry will report
        // one.
        if (OnEnd) OnEnd(this, name, false);
        else ReportArchiveError(name, "", VolumeName, errors::kCrcFailed);
    } else if (!GetCancel()) {
        try {
            RunNestedTar(tarPath, savedEnd, savedWrite, kind);
        } catch (...) {
            DropTarRedirect();
            throw;
        }
    }
    DropTarRedirect();
    return verdict;
}

void TUnGZip::RunNestedTar(const String& tarPath, const TOnEnd& savedEnd, TWriteBlockProc savedWrite, Byte savedKind) {
    struct stat st {};
    if (::stat(tarPath.c_str(), &st) != 0) {
        ReportArchiveError(tarPath, "", VolumeName, errors::kOpenError);
        return;
    }
    TUnTar inner;
    inner.SetArchiveFile(tarPath);
    // The block that raised the question passed a checksum, but the whole file is judged again
    // here; if it is not taken for a tar, nothing is unpacked.
    if (inner.ArcType() != TArcType::atTar) return;
    // The tar's entries keep their folders beneath the destination: taken
    // without them, same-named members of different folders would
    // overwrite one another.
    inner.UseStoredDirs = true;
    inner.CreateStoredDirs = CreateStoredDirs;
    inner.SetExtractDir(ExtractDir());
    // From here the inner run takes over this component's selection, overwrite rules and handlers,
    // so the user meets the same behaviour for the tar's entries.
    inner.FileSpec.Assign(FileSpec);
    inner.ExcludeSpec.Assign(ExcludeSpec);
    inner.RecurseDirs = RecurseDirs;
    inner.ConfirmOverwrites = ConfirmOverwrites;
    inner.OverwriteMode = OverwriteMode;
    inner.TranslateOemChar = TranslateOemChar;
    inner.SetOemCodePage(OemCodePage());
    inner.SetTempDir(TempDirName);
    // Hands on the outermost cancel flag when this run is itself nested, so one cancel stops the
    // whole chain.
    inner.CancelTarget = CancelTarget ? CancelTarget : &CancelFlag;
    inner.OnProgress = OnProgress;
    inner.OnBegin = OnBegin;
    inner.OnEnd = savedEnd;
    inner.OnError = OnError;
    inner.OnFileExists = OnFileExists;
    // A search hands its own writer on; any other run's writer is this
    // component's and writes with this component's state.
    if (savedKind == output_kind::kSearch || savedKind == output_kind::kSearch2) inner.WriteProc = std::move(savedWrite);
    // Other output kinds go through Test, which is also how a search reaches its writer.
    if (savedKind == output_kind::kFile) inner.Extract();
    else inner.Test();
    FileCount = inner.FileCount;
    // Fired while the tar still exists; a temporary one is deleted as soon as FinishEntry regains
    // control.
    if (FileCount > 0 && OnChangeArchive) OnChangeArchive(this, tarPath, TArcType::atTar);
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
    // A damaged header's name is not used; GzipEntryName then gets an empty stored name along with
    // the archive's path.
    String stored = gzip && head.HasName() && head.status == kEntryOk ? GzipStoredName(head.member.name) : String();
    // The name block behind the last member names the entry as the
    // catalogue lists it.
    if (gzip) {
        const TGzipTail tail = ReadGzipTail(StreamReadAt(*stream), head.fileSize);
        if (tail.hasName) stored = GzipStoredName(tail.name);
    }
    const String name = GzipEntryName(stored, GetArchiveFile(), gzip && (head.Flags() & kGzipFlagText) != 0);
    Integer dosDate = 0;
    if (gzip && head.MTime() != 0) dosDate = Integer(rtl::DateTimeToDos(UnixTimeToDateTime(head.MTime())));
    // Covers both a header without a time and one whose time converts to 0, falling back to the
    // archive file's own date.
    if (dosDate == 0) dosDate = FileDosDate(GetArchiveFile());
    // Selection comes before the totals and the date maximum, so an unselected entry affects
    // neither.
    if (!IsEntrySelected(name, FileSpec, RecurseDirs, ExcludeSpec)) return;
    MaxFileDate = std::max(MaxFileDate, dosDate);
    // Progress is measured in bytes of the archive, as the unpacked size is not reliably known in
    // advance.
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

// The order decides which reason is reported: an encrypted member with an unknown method is called
// password protected, and a cut-off header is reported only when flags and method are acceptable.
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
    const bool keepAscii = AsciiTranslation;
    struct RestoreAscii {
        TUnGZip& z;
        bool value;
        // Both the refusal callback and WriteHook may turn translation off for this entry; the
        // destructor restores the caller's setting on every way out.
        ~RestoreAscii() { z.AsciiTranslation = value; }
    } restore{*this, keepAscii};
    rtl::Cardinal storedCrc = 0;
    TEntryJob job;
    job.attr = kAttrArchive;
    job.dosDate = dosDate;
    job.crcWidth = 32;
    // Besides judging the header, this resets the per-entry state, including any temporary tar
    // left from before. The reset comes first, so a refused entry starts clean as well.
    job.refusal = [&]() -> Integer {
        EntryEncrypted = false;
        DecryptFailed = false;
        firstBlock_ = true;
        doUnTar_ = false;
        DropTarRedirect();
        if (const Integer refusal = RefusalCode(head); refusal != 0) return refusal;
        // A bad header CRC fails the member without a word more.
        if (head.kind == TGzipKind::gkGzip && head.status == kEntryInvalidData) return kRefuseQuietly;
        if (head.kind == TGzipKind::gkGzip && (head.ExtraFlags() & kExtraFlagNoAscii)) AsciiTranslation = false;
        return 0;
    };
    job.decode = [&](TStream32* out) {
        try {
            // storedCrc is shared by reference with the verdict callback, which therefore has to
            // run after this one.
            return DecodeData(archive, out, head, storedCrc);
        } catch (const E_RAISE& e) {
            // An E_RAISE exception becomes a failed decode, and is shown unless the user
            // cancelled. Other exceptions pass through to the caller.
            if (!GetCancel()) ShowRaisedError(e.Message);
            return false;
        }
    };
    job.verdict = [&] { return FinishEntry(storedCrc); };
    RunEntry(base, job);
}

bool TUnGZip::DecodeData(TStream32& archive, TStream32* out, const TGzipFileHead& head, rtl::Cardinal& storedCrc) {
    ResetEntryOutput();
    // The CRC-32 register starts with all bits set and is complemented at the end.
    Crc32Value = 0xFFFFFFFFu;
    if (archive.Seek(head.dataOffset, TSeekOrigin::soBeginning) != head.dataOffset) return false;

    EntryDecodeCallbacks cb = EntryCallbacks();
    cb.read = [this, &archive](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const Integer n = ReadProc(&archive, buf, false, 0, Integer(count));
        // A failed read returns a negative count; the decoder sees 0 and takes it as the end of
        // the input.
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
        // The decoder steps from member to member by itself and leaves the last one's header and
        // stored CRC in last.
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
