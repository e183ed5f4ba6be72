// The block routines every decoder and encoder hands entry data through:
// reading with decryption and CRC, writing to the output kind in use with the
// optional LF -> CR LF translation, and the copy of stored entries.
#include <algorithm>
#include <cstring>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/codecs/crc.h"
#include "archiver/engine/component/zip_common.h"
#include "platform/os_error.h"

namespace vornix {

namespace {

// Moves entry data in blocks of at most this many bytes between an input stream and the output
// that OutputKind selects. Reads decrypt first and then run the CRC; writes encrypt or decrypt in
// place, then meet in WriteToOutput, which translates line ends, calls PutBytes, judges failures
// and updates the CRC. The cipher keys, CRC values and last-output fields carry over from block to
// block, so the blocks of an entry must pass through in order, each deciphered once.
// ResetEntryOutput has to run between entries.
constexpr Integer kCopyBlock = 32768;

// A range test, so it holds only while the AES values stay adjacent in the enum, with these two at
// the ends.
bool IsEncryptionAes(TEncryptionMethod m) {
    // AE-1 and AE-2 of every strength: emAes2_128 .. emAes1_256.
    return m >= TEncryptionMethod::emAes2_128 && m <= TEncryptionMethod::emAes1_256;
}

}  // namespace

// Continues the running CRC of the given width. A width other than 16 or 32 leaves both values
// alone, which is how callers pass 0 to switch the CRC off.
void TZipCommon::UpdateCrc(Integer width, const uint8_t* buffer, Integer count) {
    if (count <= 0) return;
    if (width == 16) UpdateCrc16(buffer, size_t(count), Crc16Value);
    else if (width == 32) UpdateCrc32(buffer, size_t(count), Crc32Value);
}

// Returns the number of bytes placed in buffer, already decrypted if asked. A failed read, the end
// of the stream and a null stream all give 0, so a caller's loop needs just one end test.
Integer TZipCommon::ReadBlock(TStream32* stream, uint8_t* buffer, bool decrypt, Integer crcWidth, Integer count) {
    if (count <= 0 || !stream) return 0;
    Integer n = 0;
    try {
        n = Integer(stream->Read(buffer, count));
    } catch (const rtl::EReadError&) {
        // A device that fails mid-entry ends the entry's data here.
        n = 0;
    }
    if (n < 0) n = 0;
    // Decryption comes first because the CRC is taken over the plain bytes; swapping the two would
    // make encrypted entries fail their check.
    DecryptBlock(decrypt, buffer, n);
    UpdateCrc(crcWidth, buffer, n);
    return n;
}

// Works in place and advances the cipher state by count bytes, so a block must not be passed
// twice. The order of the tests picks the cipher: BH types first, then the AES extra field, and
// the traditional cipher last.
void TZipCommon::DecryptBlock(bool decrypt, uint8_t* buffer, Integer count) {
    if (!decrypt || count <= 0) return;
    TArcType t = ArcType();
    if (IsBhArcType(t)) {
        ZipCryptDecrypt(ZipCryptKeys(ZipCryptSet::Data), buffer, size_t(count));
        return;
    }
    if (!IsZipFamily(t)) return;
    // An entry with the AES field never falls through to the traditional cipher: if its method or
    // vendor id does not match, the bytes are left as they are.
    if (HasAesExtra) {
        if (LocalHeader.U16(8) == zip_method::kAes && AesExtra.U16(6) == zip_extra::kAesVendorId)
            AesDecryptBuffer(AesCoder.get(), buffer, size_t(count));
        return;
    }
    // Strong encryption is not decoded here; its entries are refused earlier.
    if (HasStrongCryptExtra) return;
    ZipCryptDecrypt(ZipCryptKeys(ZipCryptSet::Data), buffer, size_t(count));
}

// For callers whose data was read undecrypted, as CopyStoredData does with zip entries. Only
// blocks with isEntryData equal to 1 are deciphered, and it happens before WriteToOutput so that
// the CRC and the output both see plain bytes.
Integer TZipCommon::WriteBlock(TStream32* stream, uint8_t* buffer, bool decrypt, Integer crcWidth, Integer count,
                               Integer isEntryData) {
    if (decrypt && isEntryData == 1 && count > 0) {
        TArcType t = ArcType();
        if (IsZipFamily(t)) {
            if (IsEncryptionAes(EncryptionMethod())) DecryptBlock(true, buffer, count);
            else if (EncryptionMethod() == TEncryptionMethod::emZip_V2)
                ZipCryptDecrypt(ZipCryptKeys(ZipCryptSet::Data), buffer, size_t(count));
        } else if (IsBhArcType(t)) {
            // Stored BH entries use the same traditional cipher as zip ones.
            ZipCryptDecrypt(ZipCryptKeys(ZipCryptSet::Data), buffer, size_t(count));
        }
    }
    return WriteToOutput(stream, buffer, crcWidth, count, isEntryData);
}

// The caller's buffer holds cipher text afterwards. WriteToOutput then sees that cipher text, so a
// CRC of the plain data has to be taken before this call.
Integer TZipCommon::EncryptAndWrite(TStream32* stream, uint8_t* buffer, bool encrypt, Integer crcWidth,
                                    Integer count, Integer isEntryData) {
    if (encrypt && isEntryData == 1 && count > 0 && IsZipCryptArcType(ArcType()))
        ZipCryptEncrypt(ZipCryptKeys(ZipCryptSet::Data), buffer, size_t(count));
    return WriteToOutput(stream, buffer, crcWidth, count, isEntryData);
}

// Gives an identity to compare, not something to write to. Memory output yields null, so two
// entries written to memory look alike here and are told apart only by ResetEntryOutput.
const void* TZipCommon::OutputTarget(TStream32* stream) const {
    switch (OutputKind) {
        case output_kind::kFile: return stream;
        case output_kind::kStream1: return OutputStream1;
        case output_kind::kStream2: return OutputStream2;
        default: return nullptr;
    }
}

// Needed even though WriteToOutput notices a new target: consecutive entries can share one stream
// or reuse a freed stream's address, and would then inherit the CR state and the failure mark.
void TZipCommon::ResetEntryOutput() {
    lastTarget_ = nullptr;
    lastWasCR_ = false;
    entryWriteFailed_ = false;
}

// Returns how many bytes the output took, from 0 to count. Exceptions and missing outputs become
// 0, and WriteToOutput turns a short result into an error.
Int64 TZipCommon::PutBytes(TStream32* stream, const uint8_t* buffer, Int64 count) {
    if (count <= 0) return 0;
    TStream32* dest = nullptr;
    switch (OutputKind) {
        case output_kind::kFile: dest = stream; break;
        case output_kind::kStream1: dest = OutputStream1; break;
        case output_kind::kStream2: dest = OutputStream2; break;
        case output_kind::kMemory: {
            if (!OutputCursor) return 0;
            // Memory output is cut to the room left: with 100 bytes free and 300 offered, 100 are
            // copied and returned, and the next call returns 0.
            Int64 n = std::min(count, OutputCapacity);
            if (n <= 0) return 0;
            std::memcpy(OutputCursor, buffer, size_t(n));
            OutputCursor += n;
            OutputCapacity -= n;
            return n;
        }
        default: return 0;
    }
    if (!dest) return 0;
    try {
        Int64 n = dest->Write(buffer, count);
        return n < 0 ? 0 : n;
    } catch (const rtl::EWriteError&) {
        return 0;
    }
}

// Returns the bytes written after translation, so the result can exceed count: "a\nb" goes in as 3
// bytes and comes back as 4.
Integer TZipCommon::WriteToOutput(TStream32* stream, const uint8_t* buffer, Integer crcWidth, Integer count,
                                  Integer isEntryData) {
    if (count < 0) count = 0;
    const Byte kind = OutputKind;
    Int64 expected = 0, written = 0;
    if (kind <= output_kind::kMemory) {
        const void* target = OutputTarget(stream);
        if (target != lastTarget_) {
            // Another output: another entry.
            entryWriteFailed_ = false;
            lastWasCR_ = false;
            lastTarget_ = target;
        }
        // Cleared so that a disk-full code left by some earlier call is not taken for the cause of
        // a short write below.
        platform::SetLastOsError(platform::kErrorSuccess);
        if (AsciiTranslation) {
            // Every LF not already preceded by CR (in this block, or at the
            // end of the previous one) goes out as CR LF.
            expanded_.clear();
            // The worst case is a block of nothing but LF, which doubles in size.
            expanded_.reserve(size_t(count) * 2);
            bool prevCR = lastWasCR_;
            for (Integer i = 0; i < count; ++i) {
                uint8_t c = buffer[i];
                if (c == '\n' && !prevCR) expanded_.push_back('\r');
                expanded_.push_back(c);
                prevCR = c == '\r';
            }
            // An empty block keeps the old state. If one block ends in CR and the next starts with
            // LF, the pair goes out as it is, without a second CR.
            if (count > 0) lastWasCR_ = prevCR;
            expected = Int64(expanded_.size());
            written = PutBytes(stream, expanded_.data(), expected);
        } else {
            expected = count;
            written = PutBytes(stream, buffer, count);
        }
    } else if (kind == output_kind::kTest) {
        // Testing writes nothing but counts as complete, so the CRC is still computed.
        expected = written = count;
    }

    if (written < expected) {
        if (platform::GetLastOsError() == platform::kErrorDiskFull) {
            // What reached the disk is not the entry: it never stays.
            entryWriteFailed_ = true;
            FileCount = 0;
            RaiseArchiveError(GetArchiveFile(), EntryFileName, "0", errors::kDiskFull);
        } else {
            // One failing entry costs one file, however many blocks fail.
            if (!entryWriteFailed_) {
                entryWriteFailed_ = true;
                if (FileCount > 0) --FileCount;
            }
            ReportArchiveError(EntryFileName, "", GetArchiveFile(), errors::kWriteError);
        }
    } else if (isEntryData == 1) {
        // Over the bytes as handed on, before any line-end expansion.
        UpdateCrc(crcWidth, buffer, count);
    }
    return Integer(written);
}

// Copies info.UnpackedSize bytes and returns how many were not read, so 0 means the whole entry
// was read. A size of 70000 goes through as blocks of 32768, 32768 and 4464.
Int64 TZipCommon::CopyStoredData(TStream32* stream, TStream32* outStream, TEntryInfo& info,
                                 [[maybe_unused]] const String& name, Integer crcWidth) {
    const TArcType t = ArcType();
    const bool encrypted = (info.Flags & 1) != 0;
    // ARJ data is decrypted while reading and the ZipCrypt types while writing. Since the cipher
    // state advances with each byte, a type that took both routes would be garbled.
    const bool readDecrypt = encrypted && (t == TArcType::atArj || t == TArcType::atArjExe);
    const bool writeDecrypt = encrypted && IsZipCryptArcType(t);
    // At least one byte is allocated even for an empty entry, and small entries do not pay for a
    // full block.
    std::vector<uint8_t> buf(size_t(std::min<Int64>(std::max<Int64>(info.UnpackedSize, 1), kCopyBlock)));
    Int64 remaining = info.UnpackedSize, done = 0;
    while (remaining > 0) {
        Integer want = Integer(std::min<Int64>(remaining, kCopyBlock));
        // CRC width 0 here, because WriteProc takes the CRC; passing crcWidth to both would count
        // each byte twice.
        Integer got = ReadProc(stream, buf.data(), readDecrypt, 0, want);
        if (got <= 0) break;
        BytesLeft -= got;
        WriteProc(outStream, buf.data(), writeDecrypt, crcWidth, got, 1);
        remaining -= got;
        done += got;
        ReportProgress(done, info.UnpackedSize, BytesTotal);
        if (GetCancel()) break;
    }
    return remaining;
}

// Returns the bytes actually read, so a truncated header gives a shorter name, and a failed read
// an empty one.
String TZipCommon::ReadFileNameField(TStream32& stream, Integer len) {
    if (len <= 0) return {};
    String s(size_t(len), '\0');
    Int64 n = 0;
    try {
        n = stream.Read(s.data(), len);
    } catch (const rtl::EReadError&) {
        n = 0;
    }
    s.resize(size_t(n < 0 ? 0 : n));
    return s;
}

// Only file output is finished and released here; the other outputs are left untouched. An
// exception from Finish becomes false, and the stream is released in either case.
bool TZipCommon::CloseOutput(std::unique_ptr<TStream32>& stream) {
    ResetEntryOutput();
    switch (OutputKind) {
        case output_kind::kFile: {
            bool ok = true;
            try {
                if (stream) stream->Finish();
            } catch (...) {
                ok = false;
            }
            stream.reset();
            return ok;
        }
        case output_kind::kStream1:
        case output_kind::kStream2:
        case output_kind::kMemory:
            return true;
        default:
            return false;
    }
}

}  // namespace vornix
