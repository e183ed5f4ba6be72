// One queued file becomes an entry: format header, stored name, extra
// fields, encryption header, stored or deflated data with its CRC, and the
// rewrite of the finished header in place.
//
// Layout of an entry as written here:
//   header block | stored name | 0x9901 field (AES) | format extra field |
//   salt + verifier (AES) or 12-byte header (traditional) | data | AES code
// Every extra field sits right behind the name, where the formats' readers
// look for it; the packed size handed to CompleteEntryHeader counts what
// follows them (encryption header, data and the AES code).
#include <algorithm>
#include <array>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/engine/streams/code_streams.h"
#include "archiver/codecs/crc.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/writer/writer_base.h"
#include "platform/file_attributes.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Sources below this size are deflated in memory first, so that data that
// does not shrink can still be stored instead.
constexpr Int64 kSmallSource = 257;
constexpr size_t kAesExtraSize = 11;

bool IsAesStrength(Byte e) { return e >= 1 && e <= 3; }
constexpr Byte kTraditional = Byte(TEncryptionMethod::emZip_V2);

// The source as the coders read it, with the CRC-32 and the count of what
// was actually read. Going back to the start begins both again.
class TCountingSource : public TStream32 {
public:
    explicit TCountingSource(TStream32& source) : source_(source) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t got = source_.Read(buffer, count);
        if (got > 0) {
            UpdateCrc32(buffer, size_t(got), crc_);
            count_ += got;
        }
        return got;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t pos = source_.Seek(offset, origin);
        if (pos == 0) {
            crc_ = 0xFFFFFFFFu;
            count_ = 0;
        }
        return pos;
    }
    int64_t Size() override { return source_.Size(); }
    void SetSize(int64_t) override {}

    uint32_t Crc() const { return crc_ ^ 0xFFFFFFFFu; }
    int64_t Count() const { return count_; }

private:
    TStream32& source_;
    uint32_t crc_ = 0xFFFFFFFFu;
    int64_t count_ = 0;
};

// The output as the AES coder writes its salt, verifier and code.
class TOutputCipherTarget : public CipherTarget {
public:
    explicit TOutputCipherTarget(TStream32& output) : output_(output) {}
    int64_t Position() override { return output_.Position(); }
    bool Seek(int64_t position) override { return output_.Seek(position, TSeekOrigin::soBeginning) == position; }
    size_t Write(const void* buffer, size_t len) override {
        const int64_t n = output_.Write(buffer, int64_t(len));
        return n > 0 ? size_t(n) : 0;
    }

private:
    TStream32& output_;
};

// The AES coder lives from the start of an AES entry's data to its end.
struct TAesCoderScope {
    std::unique_ptr<TkqvAES>& coder;
    ~TAesCoderScope() { coder.reset(); }
};

}  // namespace

std::vector<uint8_t> TCustomCClass::BuildAesField(Byte strength) const {
    std::vector<uint8_t> field(kAesExtraSize);
    rtl::PutLE16(field.data(), zip_extra::kWinZipAes);
    rtl::PutLE16(field.data() + 2, 7);
    rtl::PutLE16(field.data() + 4, 2);  // AE-2: no CRC stored
    field[6] = 'A';
    field[7] = 'E';
    field[8] = strength;
    rtl::PutLE16(field.data() + 9, MethodCode);
    return field;
}

void TCustomCClass::WriteEntryHead(TStream32& output, TCompressFileInfo& record, const std::vector<uint8_t>& aesField) {
    if (HeaderBlock && HeaderBlockLength > 0) output.WriteBuffer(HeaderBlock, HeaderBlockLength);
    const String name = ArchiveName(EntryFileName);
    output.WriteBuffer(name.data(), Int64(name.size()));
    if (!aesField.empty()) output.WriteBuffer(aesField.data(), Int64(aesField.size()));
    WriteExtraField(output, record, 0);
}

void TCustomCClass::CompressEntry(TStream32& output, Integer pos, bool& ok, TCompressHeaderObj& list) {
    ok = false;
    const String fullName = list.Names(pos);
    SourceName = fullName;
    EntryFileName = fullName;
    const size_t rootLength = size_t(std::max<Integer>(list.RootLengths(pos), 0));
    RootDir = fullName.substr(0, std::min(rootLength, fullName.size()));
    String name = fullName;
    if (!BeginEntry(name, FileCount, list)) return;
    list.GetItem(pos)->Offset = output.Size();
    try {
        ok = CompressFileData(output, pos, list);
    } catch (...) {
        EndEntry();
        throw;
    }
    EndEntry();
}

bool TCustomCClass::BeginEntry(String& name, Integer count, TCompressHeaderObj& list) {
    bool extract = true;
    if (OnBegin) OnBegin(this, name, count, extract);
    SetEntryName(name);
    const auto* item = static_cast<const TCompressFileInfo*>(CurCompressItem);
    if (extract && item && item->Action != compress_action::kRename) {
        if (item->Action == compress_action::kCompress) {
            const String finalName = list.FinalName(EntryFileName);
            if (!finalName.empty()) EntryFileName = finalName;
        } else if (OnRenameFile) {
            String answer = EntryFileName;
            OnRenameFile(this, EntryFileName, answer);
            if (!rtl::ExtractFileName(answer).empty()) EntryFileName = answer;
        }
    }
    name = EntryFileName;
    return extract;
}

bool TCustomCClass::StoreFile(TStream32& source, TStreamNotify progress, Byte crcWidth, TStream32& output) {
    MethodCode = 0;
    const auto* item = static_cast<const TCompressFileInfo*>(CurCompressItem);
    TStreamCodeParams params;
    params.BytesLeftRef = &BytesLeft;
    params.CancelRef = CancelTarget;
    params.EncryptionMethod = EntryEncrypted && item ? item->Encryption : 0;
    // An encrypted entry's CRC was computed by an earlier pass.
    if (params.EncryptionMethod != 0) params.Crc = crcWidth == 16 ? Crc16Value : Crc32Value;
    params.DataKeys = &ZipCryptKeys(ZipCryptSet::Data);
    params.AesCoder = AesCoder.get();
    TStoreStream store(&output, params, crcWidth);
    store.StoreProgressEvent = std::move(progress);
    const int64_t stored = store.StoreFrom(source);
    if (params.EncryptionMethod == 0) {
        if (crcWidth == 16)
            Crc16Value = store.Coder.Crc;
        else
            Crc32Value = store.Coder.Crc ^ 0xFFFFFFFFu;
    }
    return stored == source.Size();
}

bool TCustomCClass::StoreInsteadOfDeflated(TStream32& source, TStream32& output, TStreamNotify progress,
                                          Int64 headEnd, Byte cipher, uint32_t traditionalCrc) {
    // Deflating made the data larger than the file: it is stored instead,
    // over the place the deflated form took, with the cipher started afresh
    // so the stored bytes do not continue the deflated bytes' key stream.
    if (IsAesStrength(cipher)) {
        if (AesCoder->RestartEncrypt() != AesOk) {
            ReportArchiveError(SourceName, "", VolumeName, errors::kWriteError);
            return false;
        }
    } else {
        output.Seek(headEnd, TSeekOrigin::soBeginning);
        if (cipher == kTraditional) {
            std::array<uint8_t, ZipCryptHeaderSize> cryptHeader{};
            MakeZipCryptHeader(ZipCryptKeys(ZipCryptSet::Data), Password, traditionalCrc, cryptHeader);
            output.WriteBuffer(cryptHeader.data(), Int64(cryptHeader.size()));
        }
    }
    BytesLeft += UnpackedSize;
    if (!StoreFile(source, std::move(progress), 32, output)) return false;
    // The deflated form was longer: its tail must not stay behind the entry.
    output.SetSize(output.Position());
    return true;
}

bool TCustomCClass::CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list) {
    TCompressFileInfo& item = *list.GetItem(pos);
    const String fullName = SourceName;
    const Integer attr = FileInfo.Attr;
    InitEntryHeader(FileInfo);

    // ---- Folders ------------------------------------------------------------------------
    if (attr & platform::kAttrDirectory) {
        const bool take = (StoreEmptySubDirs && IsDirTreeEmpty(RemoveTrailingBackslash(fullName))) ||
                          (attr & (platform::kAttrHidden | platform::kAttrReadOnly)) != 0;
        if (!take) return false;
        Crc32Value = 0;
        Crc16Value = 0;
        EntryCrc = 0;
        MethodCode = 0;
        EntryEncrypted = false;
        item.Encryption = 0;
        if (EntryFileName.empty() || EntryFileName.back() != '/') EntryFileName += '/';
        CompleteEntryHeader(0, 0);
        output.Seek(0, TSeekOrigin::soEnd);
        if (HeaderBlock && HeaderBlockLength > 0) output.WriteBuffer(HeaderBlock, HeaderBlockLength);
        const String name = ArchiveName(EntryFileName);
        output.WriteBuffer(name.data(), Int64(name.size()));
        WriteHeaderKeyBlock(output, 0);
        if (GetCancel()) return false;
        StoreEntryHeader(pos, attr, list);
        return true;
    }

    // ---- The level of this run and file ---------------------------------------------------
    bool store = runStore_;
    EntryDeflateType = DeflateType;
    if (runStore_) {
        EntryDeflateType = TDeflateType::dtDeflateS;
    } else {
        const String ext = rtl::ExtractFileExt(EntryFileName);
        if (!ext.empty() && storeFilesOfType_.IndexOf(ext) >= 0) EntryDeflateType = TDeflateType::dtDeflateS;
        switch (compressMethod_) {
            case TCompressMethod::cmDeflate:
                break;
            case TCompressMethod::cmStore:
            case TCompressMethod::cmTarred:
            case TCompressMethod::cmTarGzip:
                store = true;
                break;
            default:
                // No coder for this method here: the file is refused before
                // anything of it is written.
                ReportArchiveError(fullName, "", VolumeName, errors::kUnsupportedMethod);
                return false;
        }
    }

    // ---- The source ------------------------------------------------------------------------------
    TFileStream32 file(fullName, file_mode::kOpenRead | file_mode::kShareDenyNone);
    if (file.Handle() < 0) {
        ReportArchiveError(fullName, "", VolumeName, errors::kOpenError);
        return false;
    }
    const Int64 size = file.Size();
    Byte cipher = 0;
    if (size > 0) {
        cipher = item.Encryption;
        MethodCode = store ? 0 : 8;
    } else {
        // An empty file is stored, never encrypted.
        item.Encryption = 0;
        MethodCode = 0;
    }
    if (cipher != 0 && !IsAesStrength(cipher) && cipher != kTraditional) {
        // Writing such an entry unencrypted would betray the user's intent.
        ReportArchiveError(fullName, "", VolumeName, errors::kUnsupportedCipher);
        return false;
    }
    const bool aes = IsAesStrength(cipher);
    const bool traditional = cipher == kTraditional;
    EntryEncrypted = cipher != 0;
    Crc32Value = 0xFFFFFFFFu;
    UnpackedSize = size;
    entryBytesLeft_ = BytesLeft;
    TStreamNotify progress = [this](TStream32*) {
        if (OnProgress) ReportProgress(entryBytesLeft_ - BytesLeft, UnpackedSize, BytesTotal);
    };

    // ---- Header, name, extra fields -------------------------------------------------------------
    const Int64 entryStart = output.Seek(0, TSeekOrigin::soEnd);
    std::vector<uint8_t> aesField;
    if (aes) {
        aesField = BuildAesField(cipher);
        item.Extra = aesField;
    }
    WriteEntryHead(output, item, aesField);
    WriteHeaderKeyBlock(output, 0);
    const Int64 headEnd = output.Position();

    // ---- Encryption header ----------------------------------------------------------------------
    TOutputCipherTarget cipherTarget(output);
    TAesCoderScope aesScope{AesCoder};
    uint32_t traditionalCrc = 0;
    std::array<uint8_t, ZipCryptHeaderSize> cryptHeader{};
    if (aes) {
        AesCoder = std::make_unique<TkqvAES>(nullptr, &cipherTarget);
        if (AesCoder->BeginEncrypt(Password, cipher) != AesOk) {
            ReportArchiveError(fullName, "", VolumeName, errors::kUnsupportedCipher);
            return false;
        }
    } else if (traditional) {
        // The header's check byte needs the CRC before the data.
        TStreamCodeParams crcParams;
        crcParams.CancelRef = CancelTarget;
        const uint32_t reg = CalcStreamCrc(file, crcParams, CancelTarget, progress, 0);
        if (GetCancel()) return false;
        traditionalCrc = reg ^ 0xFFFFFFFFu;
        Crc32Value = traditionalCrc;
        MakeZipCryptHeader(ZipCryptKeys(ZipCryptSet::Data), Password, traditionalCrc, cryptHeader);
        output.WriteBuffer(cryptHeader.data(), Int64(cryptHeader.size()));
    }

    // ---- Data ----------------------------------------------------------------------------------------
    TCountingSource source(file);
    TStreamCodeParams params;
    params.BytesLeftRef = &BytesLeft;
    params.CancelRef = CancelTarget;
    params.EncryptionMethod = cipher;
    params.DataKeys = &ZipCryptKeys(ZipCryptSet::Data);
    params.AesCoder = AesCoder.get();
    bool done = false;
    if (store) {
        done = StoreFile(source, progress, 32, output);
    } else if (size < kSmallSource) {
        TMemoryStream32 deflated;
        uint32_t crc = 0;
        done = DeflateStream(source, deflated, params, crc, EntryDeflateType, progress, DeflateWindowBits());
        if (cipher == 0) Crc32Value = crc;
        if (done && deflated.Size() > size) {
            done = StoreInsteadOfDeflated(source, output, progress, headEnd, cipher, traditionalCrc);
        } else if (done) {
            deflated.Seek(0, TSeekOrigin::soBeginning);
            output.WriteBuffer(deflated.Memory(), deflated.Size());
        }
    } else {
        const Int64 dataStart = output.Position();
        uint32_t crc = 0;
        done = DeflateStream(source, output, params, crc, EntryDeflateType, progress, DeflateWindowBits());
        if (cipher == 0) Crc32Value = crc;
        if (done && !GetCancel() && output.Seek(0, TSeekOrigin::soEnd) - dataStart > size)
            done = StoreInsteadOfDeflated(source, output, progress, headEnd, cipher, traditionalCrc);
    }
    if (!done || GetCancel()) return false;
    if (traditional && (source.Count() != size || source.Crc() != traditionalCrc)) {
        // The file changed after its CRC went into the encryption header.
        ReportArchiveError(fullName, "", VolumeName, source.Count() != size ? errors::kReadError : errors::kCrcFailed);
        return false;
    }
    if (aes) Crc32Value = source.Crc();
    EntryCrc = Crc32Value;

    // ---- Sizes, AES code, the finished header ---------------------------------------------
    const Int64 dataEnd = output.Seek(0, TSeekOrigin::soEnd);
    Int64 packed = dataEnd - headEnd;
    if (aes) packed += Int64(AesMacLength);
    CompleteEntryHeader(packed, source.Count());
    if (aes) {
        if (!AesCoder->EndEncrypt()) {
            ReportArchiveError(fullName, "", VolumeName, errors::kWriteError);
            return false;
        }
        AesCoder.reset();
    }
    item.PackedHigh = Word(uint64_t(packed) >> 32);
    if (aes) {
        // Names the method the data really got (0 after a fall-back to store).
        aesField = BuildAesField(cipher);
        item.Extra = aesField;
    }
    const Int64 end = output.Seek(0, TSeekOrigin::soEnd);
    output.Seek(entryStart, TSeekOrigin::soBeginning);
    WriteEntryHead(output, item, aesField);
    WriteHeaderKeyBlock(output, 0);
    const bool sameLength = output.Position() == headEnd;
    output.Seek(end, TSeekOrigin::soBeginning);
    if (!sameLength) {
        // The finished header does not fit where the first one was: the
        // entry would be unreadable.
        ReportArchiveError(fullName, "", VolumeName, errors::kWriteError);
        return false;
    }
    StoreEntryHeader(pos, attr, list);
    return true;
}

}  // namespace vornix
