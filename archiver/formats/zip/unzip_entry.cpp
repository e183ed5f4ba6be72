// The extraction pass of the zip reader: each listed entry from its local
// header, its cipher, its output, the method dispatcher and the verdict.
#include <algorithm>
#include <vector>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/codecs/crc.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/codecs/explode.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/codecs/inflate.h"
#include "archiver/codecs/inflate64.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/files/safe_paths.h"
#include "archiver/engine/zip/zip_extra_fields.h"
#include "archiver/engine/zip/zip_names.h"
#include "archiver/codecs/unreduce.h"
#include "archiver/codecs/unshrink.h"
#include "archiver/formats/zip/unzip.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

constexpr Integer kAttrArchiveOnly = 0x20;
constexpr size_t kAesVendorVersionOffset = 4;
constexpr size_t kAesStrengthOffset = 8;
constexpr size_t kAesMethodOffset = 9;

// Big blocks: the cost of a block is a read or write call, a CRC pass and a
// progress report, so fewer of them is what keeps extraction quick.
constexpr size_t kCopyBlock = size_t(1) << 20;
constexpr size_t kInflateInBlock = size_t(256) << 10;
constexpr size_t kInflateOutBlock = size_t(1) << 20;

Int64 Wide(uint32_t low, Word high) { return Int64(low) | (Int64(high) << 32); }

bool EndsWithSeparator(const String& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// The methods this reader decodes. Anything else is refused before its
// output opens.
bool DecodedMethod(rtl::Cardinal method) { return method <= 6 || method == 8 || method == 9; }

}  // namespace

// ---- The two lists -----------------------------------------------------------------------

bool TUnZip::ReadLocalHeader(TZipSetInput& input, int index, int host, String& localName) {
    const auto* rec = list_.GetItem(index);
    if (!rec) return false;
    const Int64 offset = Int64(rec->U64(8));
    input.SetLimit(TZipSetInput::kNoLimit);
    if (offset < 0 || input.Seek(offset, TSeekOrigin::soBeginning) != offset) return false;
    if (input.Read(LocalHeader.bytes, int64_t(zip_size::kLocal)) != int64_t(zip_size::kLocal)) return false;
    const uint32_t signature = LocalHeader.Signature();
    bool encrypted = false;
    if (GetHeaderType(signature, 0, encrypted) != THeaderType::htLocal) return false;
    if (encrypted) DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), LocalHeader.bytes, signature);
    String raw = ReadFileNameField(input, LocalHeader.NameLength());
    if (raw.size() != LocalHeader.NameLength()) return false;
    if (encrypted) DecryptHeaderBytes(ZipCryptKeys(ZipCryptSet::Header), raw.data(), raw.size());
    ParseZipExtraField(input, LocalHeader.ExtraLength(), ExtraWords, kExtraLocal);
    localName = ConvertName(raw, LocalHeader.Flags(), host);
    SetEncryptionMethod(EntryEncryptionMethod(LocalHeader.Flags(), false));
    return true;
}

void TUnZip::ExtractDirectoryList(TZipSetInput& input, std::unique_ptr<TStream32>& base) {
    BytesLeft = BytesTotal;
    for (int i = 0; i < list_.Count() && !GetCancel(); ++i) {
        const auto* rec = list_.GetItem(i);
        const TListedEntry& listed = listed_[size_t(i)];
        TCentralHeaderRec central;
        std::copy_n(list_.GetBlob(i), zip_size::kCentral, central.bytes);

        EntryInfo = TEntryInfo{};
        EntryInfo.Flags = central.Flags();
        EntryInfo.Method = central.Method();
        EntryInfo.PackedSize = listed.PackedSize;
        EntryInfo.UnpackedSize = listed.UnpackedSize;
        EntryInfo.TotalSize = BytesTotal;

        if (ArcType() == TArcType::atZipDS && i == 0 && !OpenDisk(rec->U16(4))) break;
        if (ArcType() == TArcType::atZipMV && !OpenDisk(rec->U16(4))) break;

        String localName;
        if (!ReadLocalHeader(input, i, central.VersionMadeBy() >> 8, localName)) {
            ReportArchiveError(listed.Name, "", VolumeName, errors::kBadLocalOffset);
            SkipEntryProgress(EntryInfo);
            continue;
        }
        // The name written is the one the directory shows and the selection
        // matched; a local header that says otherwise is worth a word.
        if (localName != listed.Name) ReportArchiveError(listed.Name, localName, VolumeName, errors::kLocalHeaderMismatch);

        MethodCode = Word(central.Method());
        PackedSize = listed.PackedSize;
        UnpackedSize = listed.UnpackedSize;
        EntryCrc = central.Crc();
        EntryAttr = Integer(central.ExternalAttr());
        // A Unix host keeps the mode in the high half; some tools leave it
        // zero, and then the DOS attributes are all there is.
        const uint32_t unixMode = central.ExternalAttr() >> 16;
        const bool unixHost = (central.VersionMadeBy() >> 8) == kZipHostUnix && unixMode != 0;
        if (unixHost) EntryUnixMode = unixMode & 0777;
        else EntryUnixMode.reset();
        unixLink_ = unixHost && (unixMode & 0170000) == 0120000;
        EntryDate = FileDateToDateTime(Integer(central.DosDateTime()));
        VersionMadeBy = central.VersionMadeBy();
        VersionNeeded = central.VersionNeeded();
        InternalAttr = central.InternalAttr();
        // The traditional header's check byte comes from the local CRC,
        // which entries with a data descriptor leave at 0.
        localCrc_ = LocalHeader.Crc() != 0 ? LocalHeader.Crc() : central.Crc();

        if (!SetEntryName(listed.Name)) {
            SkipEntryProgress(EntryInfo);
            continue;
        }
        ExtractEntry(input, base, Integer(rec->U32(0)), central.Crc(), Integer(central.DosDateTime()));
    }
}

void TUnZip::ExtractLocalList(TZipSetInput& input, std::unique_ptr<TStream32>& base) {
    BytesLeft = BytesTotal;
    for (int i = 0; i < list_.Count() && !GetCancel(); ++i) {
        const TListedEntry& listed = listed_[size_t(i)];
        EntryInfo = TEntryInfo{};
        EntryInfo.PackedSize = listed.PackedSize;
        EntryInfo.UnpackedSize = listed.UnpackedSize;
        EntryInfo.TotalSize = BytesTotal;
        String localName;
        if (!ReadLocalHeader(input, i, kZipHostUnknown, localName)) {
            ReportArchiveError(listed.Name, "", VolumeName, errors::kBadLocalOffset);
            SkipEntryProgress(EntryInfo);
            continue;
        }
        EntryInfo.Flags = LocalHeader.Flags();
        EntryInfo.Method = LocalHeader.Method();
        EntryInfo.PackedSize = Wide(LocalHeader.PackedSize(), ExtraWords[2]);
        EntryInfo.UnpackedSize = Wide(LocalHeader.UnpackedSize(), ExtraWords[3]);
        MethodCode = LocalHeader.Method();
        PackedSize = EntryInfo.PackedSize;
        UnpackedSize = EntryInfo.UnpackedSize;
        EntryCrc = LocalHeader.Crc();
        EntryDate = FileDateToDateTime(Integer(LocalHeader.DosDateTime()));
        VersionNeeded = LocalHeader.VersionNeeded();
        localCrc_ = LocalHeader.Crc();
        // Without a directory there are no attributes; a name ending in a
        // separator is all that tells a folder.
        const Integer attr = EndsWithSeparator(localName) ? zip_attr::kFolder : 0;
        EntryAttr = attr;
        EntryUnixMode.reset();
        unixLink_ = false;
        if (!SetEntryName(localName)) {
            SkipEntryProgress(EntryInfo);
            continue;
        }
        ExtractEntry(input, base, attr, LocalHeader.Crc(), Integer(LocalHeader.DosDateTime()));
    }
}

// ---- One entry ------------------------------------------------------------------------------

void TUnZip::ExtractEntry(TZipSetInput& input, std::unique_ptr<TStream32>& base, Integer attr,
                          rtl::Cardinal storedCrc, Integer dosDate) {
    // A jar keeps no attributes worth trusting; its names say what is a
    // folder. Decided first, since a folder is extracted silently.
    if (AttributesFromName()) attr = EndsWithSeparator(StoredName) ? zip_attr::kFolder : kAttrArchiveOnly;
    const bool folder = (attr & zip_attr::kFolder) != 0;
    // Other kinds of output take a link's data as the bytes it is.
    if (unixLink_ && !folder && WritesToFiles()) {
        ExtractUnixLink(input, storedCrc);
        return;
    }
    // The coder reads through this entry's input; it goes with the entry,
    // however the entry ends.
    struct DropCoder {
        TUnZip& z;
        ~DropCoder() { z.AesCoder.reset(); }
    } dropCoder{*this};
    TEntryJob job;
    job.folder = folder;
    job.attr = attr;
    job.dosDate = dosDate;
    job.crcWidth = 32;
    job.storedCrc = storedCrc;
    if (folder)
        job.settle = [this, attr] {
            EntryEncrypted = false;
            return MakeFolderEntry(attr);
        };
    job.refusal = [&]() -> Integer {
        EntryEncrypted = (EntryInfo.Flags & zip_flag::kEncrypted) != 0;
        DecryptFailed = false;
        input.SetLimit(std::max<Int64>(EntryInfo.PackedSize, 0));
        if (EntryEncrypted) {
            if ((EntryInfo.Flags & zip_flag::kStrongCrypt) != 0) {
                SetEncryptionMethod(TEncryptionMethod::emUnsupported);
                DecryptFailed = true;
            } else if (EncryptionMethod() == TEncryptionMethod::emNone) {
                SetEncryptionMethod(TEncryptionMethod::emZip_V2);
            }
            if (EncryptionMethod() == TEncryptionMethod::emUnsupported) DecryptFailed = true;
        }
        // Whatever can be refused without reading the data is refused here,
        // before a password is asked for.
        if (!(EntryEncrypted && DecryptFailed)) {
            if (const Integer refusal = EntryRefusal(); refusal != 0) return refusal;
        }
        if (EntryEncrypted && !DecryptFailed) GetValidPassword(&input);
        return 0;
    };
    // An error raised inside the data ends the run.
    job.raiseEndsRun = true;
    job.decode = [&](TStream32* out) {
        // Data that cannot be decrypted had no output opened for it.
        if (EntryEncrypted && DecryptFailed) {
            if (FileCount > 0) --FileCount;
            SkipEntryProgress(EntryInfo);
            return false;
        }
        ExtractEntryData(input, out);
        return true;
    };
    RunEntry(base, job);
}

void TUnZip::ExtractUnixLink(TZipSetInput& input, rtl::Cardinal storedCrc) {
    // A target longer than any path, an encrypted or unreadable one, or one
    // whose CRC fails is no target: the base refuses the empty one.
    constexpr Int64 kMaxTarget = 4095;
    String target;
    EntryEncrypted = (EntryInfo.Flags & zip_flag::kEncrypted) != 0;
    const Int64 size = EntryInfo.UnpackedSize;
    if (!EntryEncrypted && EntryRefusal() == 0 && size > 0 && size <= kMaxTarget) {
        String bytes(size_t(size), '\0');
        const Byte kind = OutputKind;
        const bool ascii = AsciiTranslation;
        uint8_t* const cursor = OutputCursor;
        const Int64 capacity = OutputCapacity;
        struct Restore {
            TUnZip& z;
            Byte kind;
            bool ascii;
            uint8_t* cursor;
            Int64 capacity;
            ~Restore() {
                z.OutputKind = kind;
                z.AsciiTranslation = ascii;
                z.OutputCursor = cursor;
                z.OutputCapacity = capacity;
            }
        };
        {
            Restore restore{*this, kind, ascii, cursor, capacity};
            OutputKind = output_kind::kMemory;
            AsciiTranslation = false;
            SetOutputMemory(reinterpret_cast<uint8_t*>(bytes.data()), size);
            input.SetLimit(std::max<Int64>(EntryInfo.PackedSize, 0));
            ExtractEntryData(input, nullptr);
            if (OutputCapacity == 0 && (Crc32Value ^ 0xFFFFFFFFu) == storedCrc) target = bytes;
        }
    }
    EntryEncrypted = false;
    ExtractLinkEntry(false, target);
}

Int64 TUnZip::PayloadSize() const {
    Int64 packed = EntryInfo.PackedSize;
    if (EntryEncrypted) {
        const bool aes = HasAesExtra && LocalHeader.Method() == zip_method::kAes;
        packed -= aes ? Int64(AesSaltLength(AesExtra.U8(kAesStrengthOffset)) + AesVerifierLength + AesMacLength)
                      : Int64(ZipCryptHeaderSize);
    }
    return std::max<Int64>(packed, 0);
}

Integer TUnZip::EntryRefusal() const {
    rtl::Cardinal method = EntryInfo.Method;
    if (method == zip_method::kAes) {
        // Only a WinZip-AES wrapper says what method it holds.
        if (!EntryEncrypted || !HasAesExtra) return errors::kUnsupportedMethod;
        method = AesExtra.U16(kAesMethodOffset);
    }
    if (!DecodedMethod(method)) return errors::kUnsupportedMethod;
    // Stored data is its own unpacked form: sizes that disagree mean a
    // damaged or forged header, whose data is not to be trusted either way.
    if (method == 0 && PayloadSize() != EntryInfo.UnpackedSize) return errors::kBadBlock;
    return 0;
}

void TUnZip::ReportDecodeError(Integer code) {
    FailEntryCrc();
    ReportArchiveError(CurrentEntryName(), "", VolumeName, code);
    if (!GetCancel()) ShowRaisedError(rtl::LoadStr(code));
}

void TUnZip::ShowRaisedError(const String& message) {
    // Through the prompter: a headless run (command line, script, tester,
    // search) gets an answer that never blocks.
    platform::CurrentPrompter().Message(platform::MessageKind::Error, CurrentEntryName(), message);
}

// ---- Entry data -------------------------------------------------------------------------------

void TUnZip::ExtractEntryData(TZipSetInput& input, TStream32* out) {
    ResetEntryOutput();
    Crc32Value = 0xFFFFFFFFu;
    const bool aes = EntryEncrypted && HasAesExtra && LocalHeader.Method() == zip_method::kAes;
    const Int64 packed = PayloadSize();
    const Int64 unpacked = std::max<Int64>(EntryInfo.UnpackedSize, 0);
    // The decoders see the payload only; the AES code stays behind it.
    input.SetLimit(packed);

    rtl::Cardinal method = EntryInfo.Method;
    if (method == zip_method::kAes && HasAesExtra) method = AesExtra.U16(kAesMethodOffset);

    EntryDecodeCallbacks cb = EntryCallbacks();
    cb.read = [this, &input](uint8_t* buf, uint32_t count, bool decrypt) -> uint32_t {
        const Integer n = ReadProc(&input, buf, decrypt, 0, Integer(count));
        return n > 0 ? uint32_t(n) : 0;
    };
    // No decoder writes past the declared size: a forged entry could
    // otherwise fill the disk before its CRC fails. The short write ends the
    // decode as a failed write.
    Int64 room = unpacked;
    bool overrun = false;
    cb.write = [this, out, &room, &overrun](const uint8_t* buf, uint32_t count) -> uint32_t {
        uint32_t take = count;
        if (Int64(count) > room) {
            take = uint32_t(std::max<Int64>(room, 0));
            overrun = true;
        }
        const Integer n = take > 0 ? WriteProc(out, const_cast<uint8_t*>(buf), false, 32, Integer(take), 1) : 0;
        if (n > 0) room -= n;
        return n > 0 ? uint32_t(n) : 0;
    };
    EntryRecord rec;
    rec.Flags = Word(EntryInfo.Flags);
    rec.PackedSize = packed;
    rec.UnpackedSize = unpacked;

    int status = kEntryOk;
    // Set only when the data was decoded to its end: nothing else may pass.
    bool decoded = false;
    try {
        switch (method) {
            case 0:
                decoded = CopyStored(input, out, packed);
                break;
            case 1:
                Unshrink(cb, rec, &status);
                break;
            case 2:
            case 3:
            case 4:
            case 5:
                Unreduce(cb, rec, int(method) - 1, &status);
                break;
            case 6:
                ExplodeEntry(cb, rec, &status);
                break;
            case 8:
                decoded = InflateEntryData(input, out, packed, unpacked, overrun);
                break;
            case 9:
                rec.UseDeflate64 = true;
                Inflate64Entry(cb, rec, &status);
                break;
            default:
                // Refused before the output opened; kept for safety.
                ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kUnsupportedMethod);
                status = kEntryInvalidData;
                break;
        }
        if (method != 0 && method != 8) decoded = status == kEntryOk;
        if (overrun) {
            ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kBadBlock);
            decoded = false;
        }
        if (status == kEntryInvalidData && method == 1) ReportDecodeError(errors::kBadBlock);
        else if (status == kEntryStackOverflow) ReportDecodeError(errors::kStackOverflow);
        if (!decoded) FailEntryCrc();
    } catch (const E_RAISE& e) {
        // OnError has fired where it was raised.
        FailEntryCrc();
        if (!GetCancel()) ShowRaisedError(e.Message);
    }

    if (aes) {
        // The code covers every byte of the payload, read or not.
        std::vector<uint8_t> rest(64 << 10);
        while (input.Left() > 0) {
            const Integer n = ReadProc(&input, rest.data(), true, 0,
                                       Integer(std::min<Int64>(input.Left(), Int64(rest.size()))));
            if (n <= 0) break;
        }
        input.SetLimit(Int64(AesMacLength));
        const bool good = AesCoder && AesCoder->EndDecrypt();
        if (!good) FailEntryCrc();
        // AE-2 keeps no CRC: its code passes the entry, but only when the
        // data was decoded to its end as well.
        else if (decoded && AesExtra.U16(kAesVendorVersionOffset) != 1) PassEntryCrc();
        // AE-1 keeps its CRC: a good code is followed by the CRC check.
    }
}

bool TUnZip::CopyStored(TZipSetInput& input, TStream32* out, Int64 packed) {
    std::vector<uint8_t>& buffer = outBuffer_;
    const size_t want0 = size_t(std::clamp<Int64>(packed, 1, Int64(kCopyBlock)));
    if (buffer.size() < want0) buffer.resize(want0);
    Int64 left = packed, done = 0;
    while (left > 0 && !GetCancel()) {
        const Integer want = Integer(std::min<Int64>(left, Int64(buffer.size())));
        const Integer got = ReadProc(&input, buffer.data(), EntryEncrypted, 0, want);
        if (got <= 0) break;
        left -= got;
        done += got;
        const Integer written = WriteProc(out, buffer.data(), false, 32, got, 1);
        BytesLeft -= got;
        ReportProgress(done, packed, BytesTotal);
        platform::ProcessMessages();
        if (written < got) return false;
    }
    return left == 0;
}

bool TUnZip::InflateEntryData(TZipSetInput& input, TStream32* out, Int64 packed, Int64 unpacked, bool& overrun) {
    // The push interface over our own big buffers: the input comes through
    // the block reader (decryption, parts of a split set) like every other
    // method's.
    TZStreamRec z;
    z.UseDeflate64 = false;  // method 8; method 9 goes to Inflate64Entry
    if (InflateInit2(z, DeflateWindowBits(), kZStreamRecSize) != kInflateOk) return false;
    // Sized by the entry, up to the block sizes, and kept for the next one.
    const size_t inSize = size_t(std::clamp<Int64>(packed, 1, Int64(kInflateInBlock)));
    const size_t outSize = size_t(std::clamp<Int64>(unpacked, 1, Int64(kInflateOutBlock)));
    if (inBuffer_.size() < inSize) inBuffer_.resize(inSize);
    if (outBuffer_.size() < outSize) outBuffer_.resize(outSize);
    uint8_t* const in = inBuffer_.data();
    uint8_t* const outBuf = outBuffer_.data();
    Int64 inLeft = packed, outLeft = unpacked, done = 0;
    bool ok = false;
    auto refill = [&] {
        if (z.AvailIn != 0 || inLeft <= 0) return;
        const Integer n = ReadProc(&input, in, EntryEncrypted, 0, Integer(std::min<Int64>(inLeft, Int64(inSize))));
        if (n > 0) {
            inLeft -= n;
            z.NextIn = in;
            z.AvailIn = uint32_t(n);
        } else {
            inLeft = 0;
        }
    };
    while (!GetCancel()) {
        if (outLeft <= 0) {
            // The declared size is reached: the stream must end here. One
            // byte of room tells a stream that would go on (a bomb declaring
            // a small size with the CRC of its first bytes) from one whose
            // end-of-block code is all that is left.
            while (!GetCancel()) {
                refill();
                uint8_t probe = 0;
                const uint32_t availIn = z.AvailIn;
                z.NextOut = &probe;
                z.AvailOut = 1;
                const int rc = Inflate(z, kInflateNoFlush);
                if (z.AvailOut == 0) {
                    overrun = true;
                    break;
                }
                if (rc == kInflateStreamEnd) {
                    ok = true;
                    break;
                }
                if (rc < 0 && rc != kInflateBufError) break;
                if (z.AvailIn == 0 && inLeft == 0) break;
                if (z.AvailIn == availIn && rc == kInflateBufError) break;
            }
            break;
        }
        refill();
        const uint32_t room = uint32_t(std::min<Int64>(outLeft, Int64(outSize)));
        const uint32_t availIn = z.AvailIn;
        z.NextOut = outBuf;
        z.AvailOut = room;
        const int rc = Inflate(z, kInflateNoFlush);
        const uint32_t produced = room - z.AvailOut;
        if (produced > 0) {
            const Integer written = WriteProc(out, outBuf, false, 32, Integer(produced), 1);
            BytesLeft -= produced;
            outLeft -= produced;
            done += produced;
            ReportProgress(done, unpacked, BytesTotal);
            platform::ProcessMessages();
            if (written < Integer(produced)) break;
        }
        if (rc == kInflateStreamEnd) {
            ok = outLeft == 0;
            break;
        }
        if (rc == kInflateBufError) {
            // No progress: only more input can help.
            if (z.AvailIn == 0 && inLeft == 0) break;
            if (produced == 0 && z.AvailIn == availIn && z.AvailIn != 0) break;
        } else if (rc < 0) {
            break;
        }
    }
    InflateEnd(z);
    return ok;
}

}  // namespace vornix
