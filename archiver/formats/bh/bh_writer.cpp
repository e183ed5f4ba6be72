/*
 * Packs files and folders into BH entries, renames entries while copying their data, and turns
 * kept headers back into listing facts. For a file, CompressFileData writes a provisional header,
 * then the data, and goes back to overwrite the header once the sizes, CRC and method are known.
 * record_ is the shared state: InitEntryHeader clears it, CompleteEntryHeader finishes it,
 * WriteHead writes it and StoreEntryHeader copies it into the list. That order matters, because
 * each step uses what the one before left there. ReadHeader loads record_ from an old archive
 * instead, with NextHeaderOffset as its place in the walk.
 */
#include "archiver/formats/bh/bh_writer.h"

#include <algorithm>
#include <cstring>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/lzh_encode.h"
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/streams/code_streams.h"
#include "archiver/engine/streams/file_streams.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

// The header copy kept per entry is the entry's 37-byte header as written.

namespace vornix {

namespace {

constexpr Integer kAttrFolder = 0x10;
constexpr Int64 kCopyBlock = 64 * 1024;
constexpr Byte kVersionByte = 0xD5;  // low byte of the pack version 2005

// Copies in blocks of at most 64 KiB: 150000 bytes go as 65536, 65536 and 18928. A short read
// returns false with the earlier blocks already written, so the caller must treat the output as
// spoiled. A count of zero succeeds without reading.
bool CopyBytes(TStream32& from, TStream32& to, Int64 count) {
    std::vector<uint8_t> buf(size_t(std::clamp<Int64>(count, 1, kCopyBlock)));
    while (count > 0) {
        const Int64 want = std::min<Int64>(count, Int64(buf.size()));
        if (from.Read(buf.data(), want) != want) return false;
        to.WriteBuffer(buf.data(), want);
        count -= want;
    }
    return true;
}

// The entry's packed bytes on their way to the archive: encrypted with the
// data keys when the entry is, then written.
class TBhDataSink : public TStream32 {
public:
    // A null keys pointer means plain output. Otherwise the caller's key state is used in place
    // and advances with each byte, so the data must pass through once and in order.
    TBhDataSink(TStream32& target, ZipCryptKeyState* keys) : target_(target), keys_(keys) {}
    int64_t Read(void*, int64_t) override { return -1; }
    int64_t Write(const void* buffer, int64_t count) override {
        if (count <= 0) return 0;
        const auto* p = static_cast<const uint8_t*>(buffer);
        if (!keys_) return target_.Write(p, count);
        // The caller's buffer is const and belongs to the encoder, so the encryption works on a
        // copy.
        buf_.assign(p, p + count);
        ZipCryptEncrypt(*keys_, buf_.data(), buf_.size());
        return target_.Write(buf_.data(), count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return target_.Seek(offset, origin); }
    int64_t Size() override { return target_.Size(); }
    // Ignored here: CompressFileData truncates the output stream itself when it drops a packing
    // attempt.
    void SetSize(int64_t) override {}

private:
    TStream32& target_;
    ZipCryptKeyState* keys_;
    std::vector<uint8_t> buf_;
};

}  // namespace

TBlakHole::TBlakHole(rtl::TComponent* owner) : TCompBase(owner) {
    arcType_ = TArcType::atBh;
    SetClassDefaultExt(".bh");
    AllowedMethods = TCompressMethods{TCompressMethod::cmStore, TCompressMethod::cmDeflate, TCompressMethod::cmFuse};
    compressMethod_ = TCompressMethod::cmDeflate;
    SeedDataKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Data);
    SeedHeaderKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Header);
}

void TBlakHole::SetEncryptionMethod(TEncryptionMethod value) {
    if (value != TEncryptionMethod::emNone && value != TEncryptionMethod::emUnsupported)
        value = TEncryptionMethod::emZip_V2;
    TCompBase::SetEncryptionMethod(value);
}

// The result can differ in byte length from the name passed in, so callers check the limits on
// what this returns.
String TBlakHole::BhName(const String& storedName) const {
    String name = AnsiToOemName(storedName, TranslateOemChar, OemCodePage());
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The level sits in bits 1 and 2 of the flags byte, which leaves bit 0 free for the encryption
// mark.
Byte TBlakHole::DeflateBits() const {
    switch (DeflateType) {
        case TDeflateType::dtDeflateS: return 6;
        case TDeflateType::dtDeflateF: return 4;
        case TDeflateType::dtDeflateX: return 2;
        case TDeflateType::dtDeflateN: break;
    }
    return 0;
}

void TBlakHole::InitEntryHeader(const TCompressEntryInfo& info) {
    // Clearing the whole record keeps fields of the previous entry, or of an old header read by
    // ReadHeader, out of this one.
    record_ = {};
    record_.SetU32(0, 0x07054842);
    record_.bytes[6] = Byte(kBhFixedHeader);
    record_.bytes[7] = kVersionByte;
    record_.bytes[8] = 0;
    record_.SetU32(11, uint32_t(info.DosDate));
    record_.SetU16(27, uint16_t(info.Attr));
    record_.SetU32(19, uint32_t(info.UnpackedSize));
    record_.SetU16(35, 0);
    // A placeholder, as are the sizes: CompleteEntryHeader sets the method that was really used.
    record_.bytes[10] = bh_method::kDeflate;
}

// Relies on entryMethod_, entryEncrypted_ and EntryCrc being set for this entry beforehand.
// packedSize must leave out the encryption header, which is added here.
void TBlakHole::CompleteEntryHeader(Int64 packedSize, Int64 unpackedSize) {
    // An entry without data leaves the CRC register at its start value. Zero is what EndEntry
    // expects for it, matching the zero CRC in the header.
    if (Crc32Value == 0xFFFFFFFFu) Crc32Value = 0;
    record_.SetU32(19, uint32_t(unpackedSize));
    record_.SetU16(35, 0);
    record_.SetU32(23, EntryCrc);
    Byte flags = entryEncrypted_ ? 1 : 0;
    // Method 3 carries the level bits only when encrypted. An encrypted deflate entry of type
    // dtDeflateF gets 1 | 4 = 5, and a plain one gets 4.
    if (entryMethod_ == bh_method::kDeflate || (entryMethod_ == bh_method::kFuse3 && entryEncrypted_))
        flags |= DeflateBits();
    record_.bytes[9] = flags;
    record_.bytes[10] = entryMethod_;
    // The stored packed size covers the encryption header: 1000 packed bytes are recorded as 1012
    // when encrypted.
    record_.SetU32(15, uint32_t(packedSize + (entryEncrypted_ ? Int64(ZipCryptHeaderSize) : 0)));
}

// Runs twice for a file, first to reserve the space and then to put the final fields there. Both
// calls must get the same name, or the second would run into the data or leave a gap.
void TBlakHole::WriteHead(TStream32& output, const String& name) {
    record_.SetU16(33, uint16_t(name.size()));
    // The total header length, 46 for a 9-byte name. No extra field is counted, since entries made
    // here have an extra length of zero.
    record_.SetU16(4, uint16_t(kBhFixedHeader + name.size()));
    if (output.Write(record_.bytes, kBhFixedHeader) != kBhFixedHeader ||
        output.Write(name.data(), Int64(name.size())) != Int64(name.size()))
        RaiseWriteError();
}

bool TBlakHole::WriteFolderEntry(TStream32& output, Integer pos, TCompressHeaderObj& list, Integer attr) {
    // A folder earns an entry of its own when it is an empty tree and StoreEmptySubDirs is on, or
    // when it is hidden or read-only. For others the method returns false and writes nothing.
    const bool take = (StoreEmptySubDirs && IsDirTreeEmpty(RemoveTrailingBackslash(SourceName))) ||
                      (attr & (platform::kAttrHidden | platform::kAttrReadOnly)) != 0;
    if (!take) return false;
    // EntryFileName keeps its trailing slash, while the stored name goes without one. The folder
    // bit set in the attributes below marks the entry, and ReadHeader puts the slash back.
    if (EntryFileName.empty() || EntryFileName.back() != '/') EntryFileName += '/';
    String name = BhName(EntryFileName);
    while (!name.empty() && name.back() == '/') name.pop_back();
    // The header length field has 16 bits and includes the 37 fixed bytes, so a name may take at
    // most 65498 bytes.
    if (name.empty() || name.size() > size_t(0xFFFF - kBhFixedHeader)) return false;
    entryMethod_ = bh_method::kStored;
    entryEncrypted_ = false;
    EntryCrc = 0;
    Crc32Value = 0;
    record_.SetU16(27, uint16_t(attr | kAttrFolder));
    CompleteEntryHeader(0, 0);
    output.Seek(0, TSeekOrigin::soEnd);
    WriteHead(output, name);
    StoreEntryHeader(pos, attr, list);
    return true;
}

// Returns true only when a complete entry stands in the output and its header is in the list.
// Folders branch off early, and a file goes through an optional CRC pass, one packing attempt, the
// stored fallback if needed, and the header rewrite.
bool TBlakHole::CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list) {
    const String fullName = SourceName;
    const Integer attr = FileInfo.Attr;
    InitEntryHeader(FileInfo);
    if (attr & platform::kAttrDirectory) return WriteFolderEntry(output, pos, list, attr);

    const String name = BhName(EntryFileName);
    if (name.empty() || name.size() > size_t(0xFFFF - kBhFixedHeader)) {
        ReportArchiveError(fullName, "", VolumeName, errors::kInvalidFileName);
        return false;
    }
    TFileStream32 file(fullName, file_mode::kOpenRead | file_mode::kShareDenyNone);
    if (file.Handle() < 0) {
        ReportArchiveError(fullName, "", VolumeName, errors::kOpenError);
        return false;
    }
    const Int64 size = file.Size();
    // The packed size field has 32 bits, and the worst case is stored data plus 12 bytes of
    // encryption header. The largest file accepted is therefore 4294967283 bytes.
    if (size > Int64(0xFFFFFFFFu) - Int64(ZipCryptHeaderSize)) {
        ReportArchiveError(fullName, "", VolumeName, errors::kMaxFileSize);
        return false;
    }
    UnpackedSize = size;
    record_.SetU32(19, uint32_t(size));
    bool* cancel = CancelTarget ? CancelTarget : &CancelFlag;
    auto progress = [this](uint8_t byFile, uint8_t byArchive) {
        FilePercent = byFile;
        ArchivePercent = byArchive;
        if (ProgressProc) ProgressProc(byFile, byArchive);
        platform::ProcessMessages();
    };

    // An empty file is stored plain, whatever the password.
    entryEncrypted_ = !Password.empty() && size > 0;
    Byte method = compressMethod_ == TCompressMethod::cmFuse    ? bh_method::kFuse3
                  : compressMethod_ == TCompressMethod::cmStore ? bh_method::kStored
                                                                : bh_method::kDeflate;
    const String ext = rtl::ExtractFileExt(EntryFileName);
    // The extension list overrides the chosen method, and an empty file has nothing to pack.
    if (size == 0 || (!ext.empty() && storeFilesOfType_.IndexOf(ext) >= 0)) method = bh_method::kStored;

    // The encryption header needs the data's CRC before the data.
    uint32_t preCrc = 0;
    if (entryEncrypted_) {
        std::vector<uint8_t> buf(static_cast<size_t>(kCopyBlock));
        uint32_t c = 0xFFFFFFFFu;
        Int64 got = 0;
        for (;;) {
            if (GetCancel()) return false;
            const int64_t n = file.Read(buf.data(), Int64(buf.size()));
            // A read error and the end of the file both stop the loop; comparing got with size
            // afterwards tells them apart.
            if (n <= 0) break;
            UpdateCrc32(buf.data(), size_t(n), c);
            got += n;
        }
        if (got != size) {
            ReportArchiveError(fullName, "", VolumeName, errors::kReadError);
            return false;
        }
        preCrc = ~c;
        // The data pass reads the same handle, so it has to start from the beginning again.
        file.Seek(0, TSeekOrigin::soBeginning);
    }

    const Int64 entryStart = output.Seek(0, TSeekOrigin::soEnd);
    entryMethod_ = method;
    WriteHead(output, name);
    // The fallback truncates to this point, which keeps the provisional header and drops
    // everything behind it.
    const Int64 headEnd = output.Position();
    ZipCryptKeyState& keys = ZipCryptKeys(ZipCryptSet::Data);
    // Called once before packing and again before storing. The packing attempt has advanced the
    // keys, so stored data encrypted without a new start could not be decrypted from its header.
    auto beginData = [&]() {
        if (!entryEncrypted_) return;
        uint8_t head[ZipCryptHeaderSize];
        MakeZipCryptHeader(keys, Password, preCrc, std::span<uint8_t, ZipCryptHeaderSize>(head));
        output.WriteBuffer(head, Int64(ZipCryptHeaderSize));
    };
    beginData();
    // Taken behind the encryption header, so sizes measured from here count packed data alone.
    const Int64 dataStart = output.Position();
    TBhDataSink sink(output, entryEncrypted_ ? &keys : nullptr);
    // The encoders count BytesLeft down as they read. The fallback reads the file again and needs
    // the old value, or the entry would be counted twice in the archive's progress.
    const Int64 entryBytesLeft = BytesLeft;
    uint32_t crc = 0xFFFFFFFFu;
    bool packed = false;

    if (method == bh_method::kFuse3) {
        StaticLzhParams params;
        StaticLzhEncoderParams(StaticLzhCaller::Bh3, params);
        Int64 inputLeft = size;
        LzhEncodeCallbacks cb;
        // The CRC is taken from the plain bytes as the encoder pulls them in, before the sink
        // encrypts anything.
        cb.read = [&file, &crc](uint8_t* buf, uint32_t count) -> uint32_t {
            const int64_t n = file.Read(buf, count);
            if (n <= 0) return 0;
            UpdateCrc32(buf, size_t(n), crc);
            return uint32_t(n);
        };
        cb.write = [&sink](const uint8_t* buf, uint32_t count) -> uint32_t {
            const int64_t n = sink.Write(buf, count);
            return n > 0 ? uint32_t(n) : 0;
        };
        cb.progress = progress;
        cb.inputSize = size;
        cb.inputLeft = &inputLeft;
        cb.bytesLeft = &BytesLeft;
        cb.bytesTotal = BytesTotal;
        cb.cancel = cancel;
        LzhEncodeResult result;
        EncodeStaticLzhStream(params, cb, result);
        // Cancelling is tested before the status, so a user's stop is not reported as a write
        // error.
        if (result.status == kEntryCancelled || GetCancel()) return false;
        if (result.status != kEntryOk) {
            ReportArchiveError(fullName, "", VolumeName, errors::kWriteError);
            return false;
        }
        const Int64 n = output.Seek(0, TSeekOrigin::soEnd) - dataStart;
        // The attempt counts only if the encoder took in the whole file and came out strictly
        // smaller. A 1000-byte file that packs to 1000 bytes is stored.
        packed = !result.unpackable && result.inputSize == size && n < size;
    } else if (method == bh_method::kDeflate) {
        TStreamCodeParams params;
        params.BytesLeftRef = &BytesLeft;
        params.CancelRef = cancel;
        uint32_t finished = 0;
        if (!DeflateStream(file, sink, params, finished, DeflateType, nullptr, DeflateWindowBits())) return false;
        if (GetCancel()) return false;
        // DeflateStream hands back the finished CRC, whereas the other paths keep the running
        // register. Inverting it here lets the one inversion behind the branches serve all three.
        crc = ~finished;
        const Int64 n = output.Seek(0, TSeekOrigin::soEnd) - dataStart;
        packed = n < size;
    }
    // Also the normal route for method 0, where no attempt was made and the truncation changes
    // nothing.
    if (!packed) {
        // Stored: from the start again, with a fresh encryption header.
        method = entryMethod_ = bh_method::kStored;
        BytesLeft = entryBytesLeft;
        // The entry's end is later taken from the end of the stream. If 1000 bytes had packed to
        // 1010, the 10 bytes left over would be counted as data.
        output.SetSize(headEnd);
        output.Seek(headEnd, TSeekOrigin::soBeginning);
        file.Seek(0, TSeekOrigin::soBeginning);
        beginData();
        crc = 0xFFFFFFFFu;
        std::vector<uint8_t> buf(size_t(std::clamp<Int64>(size, 1, kCopyBlock)));
        Int64 done = 0;
        while (done < size) {
            if (GetCancel()) return false;
            // Capped at the size measured at the start, so a file that grows meanwhile contributes
            // no more than the header declares. One that shrinks fails the check behind the loop.
            const int64_t n = file.Read(buf.data(), std::min<Int64>(Int64(buf.size()), size - done));
            if (n <= 0) break;
            UpdateCrc32(buf.data(), size_t(n), crc);
            if (sink.Write(buf.data(), n) != n) RaiseWriteError();
            done += n;
            BytesLeft -= n;
            progress(Percent64(done, size), Percent64(BytesTotal - BytesLeft, BytesTotal));
        }
        if (done != size) {
            ReportArchiveError(fullName, "", VolumeName, errors::kReadError);
            return false;
        }
    }
    EntryCrc = size == 0 ? 0 : ~crc;
    // What the encryption header promised must be what was written.
    if (entryEncrypted_ && EntryCrc != preCrc) {
        ReportArchiveError(fullName, "", VolumeName, errors::kReadError);
        return false;
    }
    // Kept as the running register, not the finished CRC; EndEntry inverts it before comparing.
    Crc32Value = crc;
    const Int64 end = output.Seek(0, TSeekOrigin::soEnd);
    CompleteEntryHeader(end - dataStart, size);
    // The final header goes over the provisional one. The position then returns to the end, so
    // that later output does not land on the data.
    output.Seek(entryStart, TSeekOrigin::soBeginning);
    WriteHead(output, name);
    output.Seek(end, TSeekOrigin::soBeginning);
    StoreEntryHeader(pos, attr, list);
    return true;
}

// Replaces whatever header the list held at pos. ReportEntries and GetEntryLength work from such
// copies, so this has to follow CompleteEntryHeader.
void TBlakHole::StoreEntryHeader(Integer pos, Integer, TCompressHeaderObj& list) {
    if (!list.GetItem(pos)) return;
    list.Extras(pos).assign(record_.bytes, record_.bytes + kRecordSize);
}

void TBlakHole::EndEntry() {
    // Zero stays zero, which makes folders and empty files compare equal to their zero CRC.
    if (OnEnd) OnEnd(this, EntryFileName, (Crc32Value == 0 ? 0 : ~Crc32Value) == record_.U32(23));
}

// Nothing is written: the archive simply ends after the data of its last entry.
bool TBlakHole::WriteArchiveTrailer(TStream32&, TCompressHeaderObj&) { return true; }

// Changes the date, attributes and two sizes alone; CRC, method, flags and lengths stay as they
// are. A header that is too short is padded with zeros first.
void TBlakHole::FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) {
    if (header.size() < kRecordSize) header.resize(kRecordSize, 0);
    rtl::PutLE32(header.data() + 11, uint32_t(info.DosDate));
    rtl::PutLE16(header.data() + 27, uint16_t(info.Attr));
    rtl::PutLE32(header.data() + 19, uint32_t(info.UnpackedSize));
    rtl::PutLE32(header.data() + 15, uint32_t(info.PackedSize));
}

void TBlakHole::HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo&,
                                 TCompressEntryInfo& info) {
    info = TCompressEntryInfo{};
    // A short header yields an entry of zeros rather than a read past its end. PackedSize comes
    // back as stored, with the encryption header still included.
    if (header.size() < kRecordSize) return;
    const uint8_t* h = header.data();
    info.PackedSize = rtl::GetLE32(h + 15);
    info.UnpackedSize = rtl::GetLE32(h + 19);
    info.DosDate = Integer(rtl::GetLE32(h + 11));
    info.Attr = rtl::GetLE16(h + 27);
}

// The distance from this header to the next: with a 9-byte name, no extra field and 1012 packed
// bytes it is 37 + 9 + 0 + 1012 = 1058. Starting from an Int64 keeps large packed sizes from
// wrapping.
Int64 TBlakHole::GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo&) {
    if (header.size() < kRecordSize) return 0;
    const uint8_t* h = header.data();
    return Int64(kBhFixedHeader) + rtl::GetLE16(h + 33) + rtl::GetLE16(h + 35) + rtl::GetLE32(h + 15);
}

bool TBlakHole::ReadHeader(String& name, TStream32& oldStream, Integer&) {
    const Int64 at = NextHeaderOffset;
    // Cleared before parsing, so a failed or finished walk leaves zero behind and not the offset
    // of an entry already read.
    NextHeaderOffset = 0;
    const TReadAt readAt = StreamReadAt(oldStream);
    TBhHeader h;
    const TBhParse r = ParseBhHeader(readAt, at, oldStream.Size(), h);
    if (r != TBhParse::kOk) {
        // Reaching the end is the normal way out; any other failure marks the old archive as
        // damaged.
        OldWalkDamaged = r != TBhParse::kEnd;
        return false;
    }
    std::copy_n(h.Fixed, kBhFixedHeader, record_.bytes);
    name = BhNameToUtf8(h.Name, TranslateOemChar, OemCodePage());
    if (h.IsFolder() && !name.empty() && name.back() != '/') name += '/';
    NextHeaderOffset = h.Next;
    return true;
}

void TBlakHole::ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) {
    ReadSequentialEntries(oldStream, list);
}

// Writes a new header with the new name, then copies the rest of the entry unchanged. Neither the
// CRC nor the encryption depends on the name, so nothing is unpacked and no password is needed.
void TBlakHole::RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) {
    TCompressFileInfo* item = list.GetItem(pos);
    if (!item) return RaiseWriteError();
    const TReadAt readAt = StreamReadAt(oldStream);
    TBhHeader h;
    if (ParseBhHeader(readAt, item->Offset, oldStream.Size(), h) != TBhParse::kOk) return RaiseWriteError();
    String newName = list.Names(pos);
    while (!newName.empty() && newName.back() == '/') newName.pop_back();
    const String stored = BhName(newName);
    // Name, extra field and fixed part share the 16-bit header length. With 100 bytes of extra
    // field the name may take 65398.
    if (stored.empty() || Int64(stored.size()) > Int64(0xFFFF - kBhFixedHeader) - h.ExtraLength()) {
        ReportArchiveError(newName, "", VolumeName, errors::kInvalidFileName);
        return RaiseWriteError();
    }
    uint8_t fixed[kBhFixedHeader];
    std::copy_n(h.Fixed, kBhFixedHeader, fixed);
    rtl::PutLE16(fixed + 33, uint16_t(stored.size()));
    rtl::PutLE16(fixed + 4, uint16_t(kBhFixedHeader + stored.size() + h.ExtraLength()));
    output.WriteBuffer(fixed, kBhFixedHeader);
    output.WriteBuffer(stored.data(), Int64(stored.size()));
    // The extra field and the packed data stay as they were.
    const Int64 from = h.Offset + kBhFixedHeader + h.NameLength();
    // The source position skips the old name, whose length can differ from the new one.
    if (oldStream.Seek(from, TSeekOrigin::soBeginning) != from ||
        !CopyBytes(oldStream, output, Int64(h.ExtraLength()) + h.PackedSize()))
        return RaiseWriteError();
    std::vector<uint8_t>& rec = list.Extras(pos);
    // Keeps the list's copy in step with the written header, or lengths computed from it would
    // still use the old name.
    if (rec.size() >= kRecordSize) std::copy_n(fixed, kBhFixedHeader, rec.data());
}

// Publishes each kept entry through the component's own fields and then calls OnRead. The next
// turn overwrites those fields, so a handler must take what it needs during the call.
void TBlakHole::ReportEntries(TCompressHeaderObj& list) {
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        const TCompressFileInfo* item = list.GetItem(pos);
        if (!item || item->Action == compress_action::kDrop) continue;
        const std::vector<uint8_t>& h = list.Extras(pos);
        if (h.size() < kRecordSize) continue;
        const bool encrypted = (h[9] & 1) != 0;
        const Int64 packed = rtl::GetLE32(h.data() + 15);
        EntryFileName = list.Names(pos);
        // Reports the data without its encryption header, 1012 becoming 1000. A damaged size below
        // 12 is left alone, so the result never turns negative.
        PackedSize = encrypted && packed >= Int64(ZipCryptHeaderSize) ? packed - Int64(ZipCryptHeaderSize) : packed;
        UnpackedSize = rtl::GetLE32(h.data() + 19);
        EntryCrc = rtl::GetLE32(h.data() + 23);
        EntryEncrypted = encrypted;
        MethodCode = h[10];
        MethodName = GetMethodName(MethodCode, h[9]);
        EntryAttr = rtl::GetLE16(h.data() + 27);
        EntryRatio = CompressRatio64(UnpackedSize, PackedSize);
        const Integer dos = Integer(rtl::GetLE32(h.data() + 11));
        if (dos > 0) EntryDate = DosDateTimeToDateTime(rtl::Cardinal(dos));
        if (!OnRead) break;
        OnRead(this, Integer(item->Offset), pos);
    }
}

}  // namespace vornix
