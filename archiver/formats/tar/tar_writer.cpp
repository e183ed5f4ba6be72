/*
 * Builds and updates tar archives, and turns a finished tar into a .tar.gz when that method is
 * chosen. Each entry has a record, a 512-byte header followed by two private 64-bit lengths, which
 * is filled from a source file or from a parsed old entry and kept in the entry list. Later steps
 * work from that record: entry lengths, listing dates and sizes are read back from it. New entries
 * go through header, data and padding in that order, while a renamed one is parsed again from the
 * old archive and written anew. The trailer closes the tar, and the gzip step then reads it as a
 * whole.
 */
#include "archiver/formats/tar/tar_writer.h"

#include <algorithm>
#include <cstring>

#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/temp_streams.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "platform/file_attributes.h"
#include "rtl/datetime.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Integer kAttrFolder = 0x10;
constexpr Integer kAttrArchive = 0x20;
// These two offsets lie just behind the 512 header bytes, so they are never part of the block
// written to the archive. They hold, little-endian, the length of all headers of the entry and its
// data size, which saves parsing the octal or base-256 fields again.
constexpr size_t kHeadBytesAt = 512, kSizeAt = 520;
constexpr Int64 kCopyBlock = 64 * 1024;
constexpr Int64 kTrailerUnit = 10240;
const uint8_t kZeros[512] = {};

// The mode field: the type bits of a file or folder and the source's
// permission bits.
constexpr unsigned kTypeFile = 0100000, kTypeFolder = 0040000;
constexpr unsigned kDefaultFileBits = 0644, kDefaultFolderBits = 0755;

// The outer remainder turns a full block of padding into none: 700 bytes need 512 - 188 = 324
// more, while 1024 bytes need 0 and not 512.
Int64 PadOf(Int64 n) { return (kTarBlock - n % kTarBlock) % kTarBlock; }

void WriteZeros(TStream32& output, Int64 count) {
    while (count > 0) {
        // The zero buffer is one block long, so longer runs go out in portions: 700 zeros are
        // written as 512 and then 188. A count of zero writes nothing.
        const Int64 n = std::min<Int64>(count, Int64(sizeof kZeros));
        output.WriteBuffer(kZeros, n);
        count -= n;
    }
}

// A name of 100 bytes or more goes in a GNU 'L' header in front of the
// entry; the name field keeps its first 100 bytes, as GNU tar writes it.
void WriteNamed(TStream32& output, const String& name, uint8_t* header, Int64 mtime) {
    // The field is cleared first because a rename passes in the old header, and a shorter new name
    // would otherwise keep the tail of the old one. The checksum covers the name, so it is set
    // after the copy.
    std::memset(header, 0, 100);
    std::memcpy(header, name.data(), std::min<size_t>(name.size(), 100));
    SetTarChecksum(header);
    // A name of exactly 100 bytes fills the field and leaves no room for a NUL, so it already
    // takes the long form.
    if (name.size() >= 100) {
        const TTarBlock longName = TarLongNameHeader(name.size(), mtime);
        output.WriteBuffer(longName.data(), kTarBlock);
        output.WriteBuffer(name.data(), Int64(name.size()));
        // The 1 is the NUL that ends the name and counts as its data. For 100 bytes that is 101
        // plus 411 of padding, one block; for 511 bytes the NUL alone completes the block.
        WriteZeros(output, 1 + PadOf(Int64(name.size()) + 1));
    }
    output.WriteBuffer(header, kTarBlock);
}

// Turns backslashes into slashes and puts exactly one slash behind a folder, none behind a file:
// "a\b\" becomes "a/b/" for a folder. An empty folder name comes out as "/", which is why callers
// refuse both "" and "/".
String TarStoredName(const String& stored, bool folder) {
    String name = stored;
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (folder) name += '/';
    return name;
}

}  // namespace

TTar::TTar(rtl::TComponent* owner) : TCompBase(owner) {
    arcType_ = TArcType::atTar;
    SetClassDefaultExt(".tar");
    AllowedMethods = TCompressMethods{TCompressMethod::cmTarred, TCompressMethod::cmTarGzip};
    compressMethod_ = TCompressMethod::cmTarred;
}

std::unique_ptr<TStream32> TTar::OpenSource(const String& fullName) {
    auto file = std::make_unique<TFileStream32>(fullName, file_mode::kOpenRead | file_mode::kShareDenyNone);
    // A failed open shows as a negative handle and is passed on as null, which the caller must
    // test before use.
    if (file->Handle() < 0) return nullptr;
    return file;
}

// A DOS date that cannot be converted gives 0, and so does a time before 1970, so the header never
// gets a negative time.
Int64 TTar::EntryUnixTime() const {
    const auto date = rtl::DosToDateTime(uint32_t(ApplyDateAttribute(FileInfo.DosDate)));
    return date ? std::max<Int64>(DateTimeToUnixTime(*date), 0) : 0;
}

void TTar::FillHeader(const String& name, Int64 size, Int64 mtime, bool folder, unsigned bits) {
    std::fill(record_.begin(), record_.end(), 0);
    uint8_t* h = record_.data();
    std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
    // Only the nine permission bits of the source are kept; the type comes from the folder flag. A
    // file with 0644 is stored as 0100644.
    PutTarNumber(h + 100, 8, Int64((folder ? kTypeFolder : kTypeFile) | (bits & 0777)));
    PutTarNumber(h + 108, 8, UnixUID);
    PutTarNumber(h + 116, 8, UnixGID);
    PutTarNumber(h + 124, 12, size);
    PutTarNumber(h + 136, 12, mtime);
    h[156] = folder ? '5' : '0';
    // The literal has seven characters, so copying eight takes its NUL too and fills the magic and
    // version fields in the GNU form.
    std::memcpy(h + 257, "ustar  ", 8);
    // The cut keeps the copies below within their fields. It is made in the members themselves, so
    // it also holds for later entries.
    if (UnixUName.size() > kMaxOwnerName) UnixUName.resize(kMaxOwnerName);
    if (UnixGName.size() > kMaxOwnerName) UnixGName.resize(kMaxOwnerName);
    std::memcpy(h + 265, UnixUName.data(), UnixUName.size());
    std::memcpy(h + 297, UnixGName.data(), UnixGName.size());
    SetTarChecksum(h);
    rtl::PutLE64(h + kSizeAt, uint64_t(size));
}

// Must follow FillHeader, since it reads the time back from the record. The header length is
// measured as the distance the output moved: 512 bytes for a short name, 1536 for one of 100 bytes
// (the 'L' block, one block of name, the main header).
void TTar::WriteHeaders(TStream32& output, const String& name) {
    const Int64 start = output.Seek(0, TSeekOrigin::soEnd);
    const Int64 mtime = TarNumber(record_.data() + 136, 12);
    WriteNamed(output, name, record_.data(), mtime < 0 ? 0 : mtime);
    rtl::PutLE64(record_.data() + kHeadBytesAt, uint64_t(output.Position() - start));
}

bool TTar::CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list) {
    // Stays false until the entry is complete, so that EndEntry reports every early return below
    // as not written.
    entryWritten_ = false;
    const String fullName = SourceName;
    const Integer attr = FileInfo.Attr;
    const bool folder = (attr & platform::kAttrDirectory) != 0;
    if (folder) {
        // A folder gets an entry of its own only when its tree is empty and empty folders are
        // wanted, or when it is hidden or read-only. Others are passed over without an error.
        const bool take = (StoreEmptySubDirs && IsDirTreeEmpty(RemoveTrailingBackslash(fullName))) ||
                          (attr & (platform::kAttrHidden | platform::kAttrReadOnly)) != 0;
        if (!take) return false;
    }
    const String name = TarStoredName(EntryFileName, folder);
    if (name.empty() || name == "/") {
        ReportArchiveError(fullName, "", VolumeName, errors::kInvalidFileName);
        return false;
    }
    EntryFileName = name;
    EntryCrc = 0;
    // An empty file never reaches StoreFile, so this reset is what gives it a checksum of 0.
    Crc32Value = 0;
    if (folder) {
        FillHeader(name, 0, EntryUnixTime(), true, platform::SourcePermissionBits(-1, RemoveTrailingBackslash(fullName), true));
        WriteHeaders(output, name);
        StoreEntryHeader(pos, attr, list);
        entryWritten_ = true;
        return true;
    }
    std::unique_ptr<TStream32> file = OpenSource(fullName);
    if (!file) {
        ReportArchiveError(fullName, "", VolumeName, errors::kOpenError);
        return false;
    }
    // The size is taken once and goes into the header before any data is written; header, padding
    // and record all rely on this same value.
    const Int64 size = file->Size();
    UnpackedSize = size;
    const auto* handle = dynamic_cast<const TFileStream32*>(file.get());
    FillHeader(name, size, EntryUnixTime(), false, platform::SourcePermissionBits(handle ? handle->Handle() : -1, fullName, false));
    WriteHeaders(output, name);
    // The remaining total is remembered here, so that the difference in the callback is the
    // progress within this entry alone.
    const Int64 entryBytesLeft = BytesLeft;
    auto progress = [this, entryBytesLeft](TStream32*) {
        if (OnProgress) ReportProgress(entryBytesLeft - BytesLeft, UnpackedSize, BytesTotal);
    };
    if (size > 0 && !StoreFile(*file, progress, 32, output)) {
        // A source that shrank or could not be read is cut back by the driver.
        if (!GetCancel()) ReportArchiveError(fullName, "", VolumeName, errors::kReadError);
        return false;
    }
    if (GetCancel()) return false;
    WriteZeros(output, PadOf(size));
    EntryCrc = Crc32Value;
    PackedSize = size;
    StoreEntryHeader(pos, attr, list);
    entryWritten_ = true;
    return true;
}

// Copies the record into the list. It has to run after WriteHeaders, which puts the header length
// into the record.
void TTar::StoreEntryHeader(Integer pos, Integer, TCompressHeaderObj& list) {
    if (!list.GetItem(pos)) return;
    list.Extras(pos) = record_;
}

void TTar::EndEntry() {
    if (OnEnd) OnEnd(this, EntryFileName, entryWritten_ && !GetCancel());
}

void TTar::FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) {
    if (header.size() < kRecordSize) header.resize(kRecordSize, 0);
    const bool folder = (info.Attr & kAttrFolder) != 0;
    const auto date = rtl::DosToDateTime(uint32_t(info.DosDate));
    PutTarNumber(header.data() + 136, 12, date ? std::max<Int64>(DateTimeToUnixTime(*date), 0) : 0);
    PutTarNumber(header.data() + 124, 12, folder ? 0 : info.UnpackedSize);
    // An entry carried over keeps its permission bits; one made from
    // attributes alone gets the usual ones.
    const Int64 old = TarNumber(header.data() + 100, 8);
    // An unreadable mode (-1) and a zero one both fall back to the defaults, 0755 for folders and
    // 0644 for files.
    const unsigned bits = old > 0 ? unsigned(old & 0777) : folder ? kDefaultFolderBits : kDefaultFileBits;
    PutTarNumber(header.data() + 100, 8, Int64((folder ? kTypeFolder : kTypeFile) | bits));
    header[156] = folder ? '5' : '0';
    rtl::PutLE64(header.data() + kSizeAt, uint64_t(folder ? 0 : info.UnpackedSize));
}

void TTar::HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo&, TCompressEntryInfo& info) {
    info = TCompressEntryInfo{};
    if (header.size() < kRecordSize) return;
    const Int64 mtime = TarNumber(header.data() + 136, 12);
    info.DosDate = Integer(rtl::DateTimeToDos(UnixTimeToDateTime(mtime < 0 ? 0 : mtime)));
    info.Attr = header[156] == '5' ? kAttrFolder : kAttrArchive;
    // Tar stores data as it is, so both sizes are the same number.
    info.UnpackedSize = info.PackedSize = Int64(rtl::GetLE64(header.data() + kSizeAt));
}

// The entry's whole span in the archive. A short name with 700 data bytes gives 512 + 700 + 324 =
// 1536, always a multiple of the block when the headers are whole blocks.
Int64 TTar::GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo&) {
    if (header.size() < kRecordSize) return 0;
    const Int64 size = Int64(rtl::GetLE64(header.data() + kSizeAt));
    return Int64(rtl::GetLE64(header.data() + kHeadBytesAt)) + size + PadOf(size);
}

bool TTar::ReadHeader(String& name, TStream32& oldStream, Integer&) {
    // The offset is taken and cleared at once; only a good parse sets it again, so after the end
    // or damage no stale position remains.
    const Int64 at = NextHeaderOffset;
    NextHeaderOffset = 0;
    TTarEntry e;
    const TTarParse r = ParseTarEntry(StreamReadAt(oldStream), at, oldStream.Size(), e);
    if (r != TTarParse::kOk) {
        // The end of the archive and damage both stop the walk, and this flag tells them apart for
        // ReadArchiveEntries.
        OldWalkDamaged = r != TTarParse::kEnd;
        return false;
    }
    std::fill(record_.begin(), record_.end(), 0);
    std::copy(e.Header.begin(), e.Header.end(), record_.begin());
    // The kept record speaks for the entry as the parser read it: a pax or
    // base-256 size, a pax time and a folder type decided by its name.
    PutTarNumber(record_.data() + 136, 12, e.MTime);
    if (e.IsFolder()) record_[156] = '5';
    // Counted from the entry's first header, so long-name and pax blocks belong to the length and
    // move or vanish with the entry.
    rtl::PutLE64(record_.data() + kHeadBytesAt, uint64_t(e.HeaderBytes()));
    rtl::PutLE64(record_.data() + kSizeAt, uint64_t(e.Size));
    name = TarNameToUtf8(e, TranslateOemChar, OemCodePage());
    // TarNameToUtf8 strips the trailing slash, so folders get theirs back here.
    if (e.IsFolder()) name += '/';
    NextHeaderOffset = e.Next;
    entryOffset_ = e.Offset;
    return true;
}

void TTar::ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) {
    OldWalkDamaged = false;
    String name;
    Integer kind = 0;
    ArchiveStart = 0;
    bool more = ReadFirstHeader(name, oldStream, list, kind);
    while (more) {
        TCompressFileInfo rec;
        rec.Action = compress_action::kKeep;
        // The parser steps over global headers and labels: the entry starts
        // where its first own header is.
        rec.Offset = entryOffset_;
        if (Switch == TSwitch::swDelete && IsNameSelected(*this, name, FileSpec, ExcludeSpec)) {
            rec.Action = compress_action::kDrop;
            ++FilesDeleted;
        }
        // Name, offset and record all describe the entry read last, so they must be stored before
        // ReadNextHeader overwrites them.
        list.AddItem(rec, name, 0, record_.data(), Integer(kRecordSize));
        more = ReadNextHeader(name, oldStream, kind);
    }
    // Rewriting an archive whose entries cannot all be read would lose them.
    if (OldWalkDamaged) RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kFileListUnreadable);
}

// Writes a kept entry under the name now in the list, copying its data unchanged from the old
// archive. The old headers are parsed again because the record holds only the main one, without
// long link names or the start of the data.
void TTar::RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) {
    TCompressFileInfo* item = list.GetItem(pos);
    if (!item) return RaiseWriteError();
    TTarEntry e;
    if (ParseTarEntry(StreamReadAt(oldStream), item->Offset, oldStream.Size(), e) != TTarParse::kOk)
        return RaiseWriteError();
    const bool folder = e.IsFolder();
    const String name = TarStoredName(list.Names(pos), folder);
    if (name.empty() || name == "/") {
        ReportArchiveError(list.Names(pos), "", VolumeName, errors::kInvalidFileName);
        return RaiseWriteError();
    }
    // The entry is written anew from its main header: a pax header's size
    // and time go into the header itself (base-256 when they need it), its
    // other records and a long name give way to the new name; a long link
    // stays.
    TTarBlock h = e.Header;
    PutTarNumber(h.data() + 124, 12, e.Size);
    PutTarNumber(h.data() + 136, 12, e.MTime);
    if (folder) h[156] = '5';
    if (e.LinkName.size() >= 100) {
        // The helper builds an 'L' header; changing its type to 'K' alters the byte sum, so the
        // checksum is set again.
        TTarBlock k = TarLongNameHeader(e.LinkName.size(), e.MTime);
        k[156] = 'K';
        SetTarChecksum(k.data());
        output.WriteBuffer(k.data(), kTarBlock);
        output.WriteBuffer(e.LinkName.data(), Int64(e.LinkName.size()));
        WriteZeros(output, 1 + PadOf(Int64(e.LinkName.size()) + 1));
    } else {
        std::memset(h.data() + 157, 0, 100);
        std::memcpy(h.data() + 157, e.LinkName.data(), e.LinkName.size());
    }
    // A POSIX prefix would be joined in front of the new name.
    if (std::memcmp(h.data() + 257, "ustar\0", 6) == 0) std::memset(h.data() + 345, 0, 155);
    const Int64 start = output.Position();
    WriteNamed(output, name, h.data(), e.MTime);
    const Int64 headBytes = output.Position() - start;
    if (oldStream.Seek(e.DataStart, TSeekOrigin::soBeginning) != e.DataStart) return RaiseWriteError();
    // The lower bound of 1 keeps the buffer from being empty for an entry without data, for which
    // the loop does not run.
    std::vector<uint8_t> buf(size_t(std::clamp<Int64>(e.Size, 1, kCopyBlock)));
    Int64 left = e.Size;
    while (left > 0) {
        const Int64 want = std::min<Int64>(left, Int64(buf.size()));
        // A short read is an error, since the header already written promises the full size.
        if (oldStream.Read(buf.data(), want) != want) return RaiseWriteError();
        output.WriteBuffer(buf.data(), want);
        left -= want;
    }
    WriteZeros(output, PadOf(e.Size));
    std::vector<uint8_t>& rec = list.Extras(pos);
    if (rec.size() >= kRecordSize) {
        // Copied after WriteNamed, which put the new name and checksum into this header.
        std::copy(h.begin(), h.end(), rec.begin());
        rtl::PutLE64(rec.data() + kHeadBytesAt, uint64_t(headBytes));
    }
}

bool TTar::WriteArchiveTrailer(TStream32& output, TCompressHeaderObj&) {
    if (GetCancel()) return true;
    // Two zero blocks end the archive for every reader; the rest fills the
    // last 10240-byte record as tar tools write it.
    const Int64 end = output.Seek(0, TSeekOrigin::soEnd);
    // With the end at 1536, the two blocks lead to 2560 and 7680 more zeros reach 10240. At 9728
    // the two blocks cross the limit, and the archive grows to 20480.
    Int64 count = 2 * kTarBlock + PadOf(end);
    count += (kTrailerUnit - (end + count) % kTrailerUnit) % kTrailerUnit;
    WriteZeros(output, count);
    return true;
}

// Replays the list through OnRead from the kept records alone, without reading the archive.
// Dropped entries and those with too short a record are skipped.
void TTar::ReportEntries(TCompressHeaderObj& list) {
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        const TCompressFileInfo* item = list.GetItem(pos);
        if (!item || item->Action == compress_action::kDrop) continue;
        const std::vector<uint8_t>& h = list.Extras(pos);
        if (h.size() < kRecordSize) continue;
        EntryFileName = list.Names(pos);
        PackedSize = UnpackedSize = Int64(rtl::GetLE64(h.data() + kSizeAt));
        // Tar has no checksum of the data, so the header's own checksum stands in its place.
        EntryCrc = TarChecksumField(h.data());
        EntryEncrypted = false;
        MethodCode = 0;
        MethodName = "Tarred";
        EntryAttr = kAttrArchive;
        EntryRatio = 0;
        TCompressEntryInfo info;
        HeaderToFileInfo(h, *item, info);
        if (info.DosDate > 0) EntryDate = DosDateTimeToDateTime(rtl::Cardinal(info.DosDate));
        if (!OnRead) break;
        OnRead(this, Integer(item->Offset), pos);
    }
}

namespace {

// The gzip member writer of TGZip, used for the one member of a .tar.gz.
class TTarGzipMember : public TGZip {
public:
    using TGZip::WriteMember;
};

}  // namespace

// Does nothing for a plain tar. Otherwise it compresses the finished tar into the target as a
// single gzip member.
void TTar::FinishArchive() {
    if (compressMethod_ != TCompressMethod::cmTarGzip) return;
    const String target = GetArchiveFile();
    const String tar = OutputFileName;
    // Reports the error and then throws, so nothing after a call to it runs.
    auto fail = [&](Integer code) {
        ReportArchiveError(target, "", VolumeName, code);
        throw E_RAISE(rtl::LoadStr(code));
    };
    std::unique_ptr<TFileStream32> in;
    try {
        in = std::make_unique<TFileStream32>(tar, file_mode::kOpenRead | file_mode::kShareDenyNone);
    } catch (...) {
        // An exception from opening is treated like a negative handle, so both end in the same
        // reported error.
        in.reset();
    }
    if (!in || in->Handle() < 0) fail(errors::kOpenError);
    TTarGzipMember gz;
    // The compressor watches the outer cancel flag if there is one, else this object's own.
    gz.CancelTarget = CancelTarget ? CancelTarget : &CancelFlag;
    gz.DeflateType = DeflateType;
    const String folder = rtl::ExtractFileDir(target);
    // The member is written beside the target and renamed onto it only when
    // complete: an existing .tar.gz stays as it was until then.
    TTempFileStream out(this, file_mode::kCreate, target, folder.empty() ? "./" : folder + "/");
    if (out.Handle() < 0) fail(errors::kCreateError);
    // The name stored in the gzip header is that of the tar inside: "a.tar.gz" and "a.tgz" both
    // give "a.tar". Other names stay as they are.
    String inner = rtl::ExtractFileName(target);
    if (inner.size() > 3 && rtl::SameText(inner.substr(inner.size() - 3), ".gz")) inner.resize(inner.size() - 3);
    else if (inner.size() > 4 && rtl::SameText(inner.substr(inner.size() - 4), ".tgz")) inner = inner.substr(0, inner.size() - 4) + ".tar";
    uint32_t crc = 0;
    bool cancelled = false;
    const Int64 now = std::max<Int64>(DateTimeToUnixTime(rtl::Now()), 0);
    if (!gz.WriteMember(*in, out, inner, uint32_t(now), crc, cancelled) || GetCancel()) {
        out.Mode = 0;
        fail(cancelled || GetCancel() ? errors::kUserCanceled : errors::kWriteError);
    }
    in.reset();
    try {
        out.Commit();
    } catch (...) {
        // The temporary file is removed when it could not take the target's place, so no partial
        // result stays beside it.
        std::remove(out.TempName.c_str());
        fail(errors::kCreateError);
    }
}

}  // namespace vornix
