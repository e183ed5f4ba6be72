// Construction and settings of the zip writers, and the headers of a new
// entry: the local header written in front of the data (twice: once before,
// once with the final sizes) and the central header kept in the list.
#include "archiver/formats/zip/zip_writer.h"

#include <algorithm>

#include "archiver/codecs/crc.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/zip/zip_names.h"
#include "platform/file_attributes.h"
#include "platform/volumes.h"

namespace vornix {

namespace {

constexpr Word kVersion20 = 20;
constexpr Word kVersionZip64 = 45;
constexpr size_t kAesFieldSize = 11;
constexpr size_t kZip64LocalFieldSize = 20;

bool IsPlainAscii(const String& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ---- TZipBase ------------------------------------------------------------------------------

TZipBase::TZipBase(rtl::TComponent* owner) : TCompBase(owner) {
    mainComment_ = std::make_unique<TMainCommentStream>();
    MainComment = mainComment_.get();
    SeedDataKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Data);
    SeedHeaderKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Header);
    AllowedMethods = TCompressMethods{TCompressMethod::cmStore, TCompressMethod::cmDeflate};
    compressMethod_ = TCompressMethod::cmDeflate;
    HeaderBlock = block_.data();
    HeaderBlockLength = Cardinal(zip_size::kLocal);
    arcType_ = TArcType::atZip;
}

TZipBase::~TZipBase() { MainComment = nullptr; }

void TZipBase::SetArcType(TArcType) {
    arcType_ = dynamic_cast<TJar*>(this) ? TArcType::atJar : TArcType::atZip;
    ApplyDefaultExt();
}

Integer TZipBase::Compress() {
    SetArcType(TArcType::atNA);
    // An archive comment edited before the run goes into the new archive;
    // otherwise the old archive's comment (loaded when its directory is
    // located) is kept, and a new archive has none.
    pendingComment_.reset();
    if (MainComment->Changed) {
        std::string text;
        Word len = 0;
        MainComment->GetComment(text, len);
        pendingComment_ = text;
    }
    MainComment->Clear();
    MainComment->Changed = false;
    rawNames_.clear();
    written_.clear();
    spanned_ = false;
    oldArchive_ = nullptr;
    commentEditing_ = false;

    const Integer result = TCompBase::Compress();
    oldArchive_ = nullptr;
    if (pendingComment_) {
        // Not written: the comment stays pending for the next run.
        MainComment->SetComment(*pendingComment_);
        MainComment->Changed = !ArchiveReplaced;
        pendingComment_.reset();
    }
    return result;
}

void TZipBase::MoveTempToArchive(TZipCommon* writer, const String& archive, bool sameVolume,
                                 const String& tempFileName) {
    // The set is on the disks; the temporary output only goes away.
    if (spanned_) return;
    TCompBase::MoveTempToArchive(writer, archive, sameVolume, tempFileName);
}

String TZipBase::PlainStoredName(const String& storedName) const {
    if (IsPlainAscii(storedName)) return AnsiToArchiveName(storedName, TranslateOemChar, OemCodePage());
    // Not every character has an OEM form: UTF-8, flagged in bit 11.
    return BackslashToSlash(storedName);
}

String TZipBase::ArchiveName(const String& storedName) const {
    String name = PlainStoredName(storedName);
    if (encryptNextName_) {
        // The name continues the key stream of the header block in front
        // of it.
        encryptNextName_ = false;
        EncryptHeaderBytes(ZipCryptKeys(ZipCryptSet::Header), name.data(), name.size());
    }
    return name;
}

void TZipBase::RefreshHeaderBlock() {
    std::copy_n(local_.bytes, zip_size::kLocal, block_.bytes);
    encryptNextName_ = false;
    if (EncryptHeaders) {
        EncryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), block_.bytes, zip_sig::kLocalEncrypted);
        encryptNextName_ = true;
    }
}

bool TZipBase::NeedsLocalZip64(Int64 unpacked) const {
    // Decided before the data is written, since the header must keep its
    // length: room for deflate's worst growth and an encryption header.
    const uint64_t u = uint64_t(std::max<Int64>(unpacked, 0));
    return Over(u) || Over(u + (u >> 10) + 65536);
}

void TZipBase::InitEntryHeader(const TCompressEntryInfo& info) {
    local_.Clear();
    entryIsFolder_ = (info.Attr & Integer(platform::kAttrDirectory)) != 0;
    entryUtf8_ = !IsPlainAscii(EntryFileName);
    localZip64_ = !entryIsFolder_ && NeedsLocalZip64(info.UnpackedSize);
    entryPacked_ = 0;
    entryUnpacked_ = std::max<Int64>(info.UnpackedSize, 0);
    TLocalHeaderRec h;
    h.SetSignature(EncryptHeaders ? zip_sig::kLocalEncrypted : zip_sig::kLocal);
    h.SetVersionNeeded(localZip64_ ? kVersionZip64 : kVersion20);
    h.SetFlags(entryUtf8_ ? zip_flag::kUtf8Name : 0);
    h.SetDosDateTime(uint32_t(ApplyDateAttribute(info.DosDate)));
    h.SetUnpackedSize(localZip64_ ? kZip64Marker : uint32_t(uint64_t(entryUnpacked_)));
    h.SetPackedSize(localZip64_ ? kZip64Marker : 0);
    h.SetNameLength(Word(PlainStoredName(EntryFileName).size()));
    h.SetExtraLength(localZip64_ ? Word(kZip64LocalFieldSize) : 0);
    std::copy_n(h.bytes, zip_size::kLocal, local_.bytes);
    RefreshHeaderBlock();
}

void TZipBase::CompressEntry(TStream32& output, Integer pos, bool& ok, TCompressHeaderObj& list) {
    HeaderBlock = block_.data();
    HeaderBlockLength = Cardinal(zip_size::kLocal);
    if (CompressMethod() == TCompressMethod::cmStore) DeflateType = TDeflateType::dtDeflateS;
    TCompBase::CompressEntry(output, pos, ok, list);
}

void TZipBase::CompleteEntryHeader(Int64 packedSize, Int64 unpackedSize) {
    const auto* item = static_cast<const TCompressFileInfo*>(CurCompressItem);
    const bool aes = EntryEncrypted && item && item->Encryption >= 1 && item->Encryption <= 3;
    entryPacked_ = std::max<Int64>(packedSize, 0);
    entryUnpacked_ = std::max<Int64>(unpackedSize, 0);
    entryUtf8_ = !IsPlainAscii(EntryFileName);

    TLocalHeaderRec h;
    std::copy_n(local_.bytes, zip_size::kLocal, h.bytes);
    Word flags = EntryEncrypted ? 1 : 0;
    if (MethodCode == 8) flags = DeflateTypeFlags(flags);
    if (entryUtf8_) flags |= zip_flag::kUtf8Name;
    h.SetFlags(flags);
    h.SetMethod(aes ? zip_method::kAes : MethodCode);
    h.SetCrc(aes ? 0 : EntryCrc);
    h.SetPackedSize(localZip64_ ? kZip64Marker : uint32_t(uint64_t(entryPacked_)));
    h.SetUnpackedSize(localZip64_ ? kZip64Marker : uint32_t(uint64_t(entryUnpacked_)));
    h.SetNameLength(Word(PlainStoredName(EntryFileName).size()));
    h.SetExtraLength(Word((aes ? kAesFieldSize : 0) + (localZip64_ ? kZip64LocalFieldSize : 0)));
    std::copy_n(h.bytes, zip_size::kLocal, local_.bytes);
    RefreshHeaderBlock();
}

void TZipBase::WriteExtraField(TStream32& output, TCompressFileInfo&, Integer kind) {
    if (kind != 0 || !localZip64_) return;
    uint8_t field[kZip64LocalFieldSize];
    rtl::PutLE16(field, zip_extra::kZip64);
    rtl::PutLE16(field + 2, 16);
    rtl::PutLE64(field + 4, uint64_t(entryUnpacked_));
    rtl::PutLE64(field + 12, uint64_t(entryPacked_));
    output.WriteBuffer(field, Int64(sizeof field));
}

void TZipBase::StoreEntryHeader(Integer pos, Integer attr, TCompressHeaderObj& list) {
    TCompressFileInfo* item = list.GetItem(pos);
    if (!item) return;
    TLocalHeaderRec l;
    std::copy_n(local_.bytes, zip_size::kLocal, l.bytes);
    TCentralHeaderRec c;
    c.SetSignature(item->HeaderEncrypted ? zip_sig::kCentralEncrypted : zip_sig::kCentral);
    // Host 3 (Unix), as Info-ZIP zip writes on Linux: the file's mode in
    // the high half of the external attributes, the DOS attributes in the
    // low byte. Unzip tools on Linux then keep the permission bits and read
    // a UTF-8 flagged name as UTF-8.
    c.SetVersionMadeBy(Word((kZipHostUnix << 8) | (localZip64_ ? kVersionZip64 : kVersion20)));
    c.SetVersionNeeded(l.VersionNeeded());
    c.SetFlags(l.Flags());
    c.SetMethod(l.Method());
    c.SetDosDateTime(l.DosDateTime());
    c.SetCrc(l.Crc());
    // The real low parts; the directory writer puts in the ZIP64 markers.
    c.SetPackedSize(uint32_t(uint64_t(entryPacked_)));
    c.SetUnpackedSize(uint32_t(uint64_t(entryUnpacked_)));
    c.SetNameLength(l.NameLength());
    c.SetExtraLength(item->ExtraLength());
    c.SetCommentLength(0);
    c.SetDiskNumberStart(0);
    // Nothing here knows whether a file is text: not flagged as such.
    c.SetInternalAttr(0);
    const bool folder = (attr & Integer(platform::kAttrDirectory)) != 0;
    const uint32_t mode = (folder ? 0040000u : 0100000u) |
                          uint32_t(platform::SourcePermissionBits(-1, RemoveTrailingBackslash(SourceName), folder));
    c.SetExternalAttr((mode << 16) | (uint32_t(attr) & 0xFFFF));
    c.SetLocalHeaderOffset(uint32_t(uint64_t(item->Offset)));
    list.Extras(pos).assign(c.bytes, c.bytes + zip_size::kCentral);
    item->SizeHigh = Word(uint64_t(entryUnpacked_) >> 32);
    item->PackedHigh = Word(uint64_t(entryPacked_) >> 32);
    if (written_.size() <= size_t(pos)) written_.resize(size_t(pos) + 1, -1);
    written_[size_t(pos)] = Int64(zip_size::kLocal) + l.NameLength() + l.ExtraLength() + entryPacked_;
}

void TZipBase::FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) {
    if (header.size() < zip_size::kCentral) header.resize(zip_size::kCentral, 0);
    TCentralHeaderRec c;
    std::copy_n(header.data(), zip_size::kCentral, c.bytes);
    c.SetDosDateTime(uint32_t(info.DosDate));
    c.SetUnpackedSize(uint32_t(uint64_t(info.UnpackedSize)));
    c.SetPackedSize(uint32_t(uint64_t(info.PackedSize)));
    // A Unix mode already there stays; the DOS attributes are the low half.
    const uint32_t unixMode = (c.VersionMadeBy() >> 8) == kZipHostUnix ? c.ExternalAttr() & 0xFFFF0000u : 0;
    c.SetExternalAttr(unixMode | (uint32_t(info.Attr) & 0xFFFF));
    std::copy_n(c.bytes, zip_size::kCentral, header.data());
}

void TZipBase::HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo& record,
                                TCompressEntryInfo& info) {
    info = TCompressEntryInfo{};
    if (header.size() < zip_size::kCentral) return;
    TCentralHeaderRec c;
    std::copy_n(header.data(), zip_size::kCentral, c.bytes);
    info.UnpackedSize = Int64(c.UnpackedSize()) | (Int64(record.SizeHigh) << 32);
    info.PackedSize = Int64(c.PackedSize()) | (Int64(record.PackedHigh) << 32);
    info.DosDate = Integer(c.DosDateTime());
    info.Attr = FilterFileAttributes(Integer(c.ExternalAttr()));
}

void TZipBase::WriteEmptyArchive(TStream32& output) {
    TEndRecordRec end;
    end.SetSignature(zip_sig::kEnd);
    output.Seek(0, TSeekOrigin::soEnd);
    output.WriteBuffer(end.bytes, Int64(zip_size::kEnd));
}

void TZipBase::EndEntry() {
    // A cancelled entry never reaches the archive: it has no verdict to
    // give (the cancel itself was reported).
    if (!OnEnd || GetCancel()) return;
    TLocalHeaderRec h;
    std::copy_n(local_.bytes, zip_size::kLocal, h.bytes);
    // A WinZip-AES entry stores no CRC: its authentication code, written
    // by the cipher, is what vouches for the data.
    const bool pass = h.Method() == zip_method::kAes || EntryCrc == h.Crc();
    OnEnd(this, EntryFileName, pass);
}

bool TZipBase::WriteVolumeLabel(const String& drive, const String& label) {
    return platform::CurrentVolumeService().WriteLabel(drive, label);
}

// ---- TZip, TJar -----------------------------------------------------------------------------

TZip::TZip(rtl::TComponent* owner) : TZipBase(owner) {
    arcType_ = TArcType::atZip;
    SetClassDefaultExt(".kqv");
}

void TZip::SetCompressMethod(TCompressMethod value) {
    if (value == TCompressMethod::cmBZip2) {
        // There is no bzip2 coder, and writing method 12 without one would
        // make entries nobody can read.
        if (loudBzip2Refusal_) ReportArchiveError(GetArchiveFile(), "bzip2", VolumeName, errors::kUnsupportedMethod);
        return;
    }
    TCompBase::SetCompressMethod(value);
}

TJar::TJar(rtl::TComponent* owner) : TZip(owner) {
    arcType_ = TArcType::atJar;
    SetClassDefaultExt(".jar");
    loudBzip2Refusal_ = false;
}

}  // namespace vornix
