// The old archive as the zip writer reads it: the walk over its central
// directory (or, without one, over its local headers), the length of each
// old entry as it is copied, and the copy of an entry under a new name.
// Old entries are copied byte for byte, data descriptors included.
#include <algorithm>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/zip/zip_extra_fields.h"
#include "archiver/engine/zip/zip_names.h"
#include "archiver/formats/zip/zip_writer.h"

namespace vornix {

namespace {

// Reads an existing zip archive into the entry list and carries its entries over to the new one.
// ReadArchiveEntries drives the walk: ReadFirstHeader finds the start and sets NextHeaderOffset,
// then ReadHeader uses up that offset, fills read_ and sets the next one. The list, rawNames_ and
// oldArchive_ keep what the copying needs later. GetEntryLength and RenameEntry note in written_
// how many bytes an entry takes in the new archive, and the trailer derives its offsets from these
// lengths.
constexpr Int64 kCopyBlock = 65536;

// Reads exactly `n` bytes at `pos`; false when they are not all there.
bool ReadExact(TStream32& s, Int64 pos, void* buffer, Int64 n) {
    // Zero bytes succeed at any position without a seek.
    if (n == 0) return true;
    if (pos < 0 || s.Seek(pos, TSeekOrigin::soBeginning) != pos) return false;
    return s.Read(buffer, n) == n;
}


bool IsPlainAscii(const String& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ---- Walking the old archive ----------------------------------------------------------

bool TZipBase::ReadFirstHeader(String& name, TStream32& oldStream, TCompressHeaderObj&, Integer& kind) {
    // The comment was loaded with the type; a second search must not load
    // it again over an edited one.
    TMainCommentStream* const comment = MainComment;
    MainComment = nullptr;
    try {
        const Int64 at = LocateZipDirectory(oldStream, oldStream.Size(), 0);
        // Put back here on success and in the catch after a throw, so the loaded comment is not
        // lost either way.
        MainComment = comment;
        // The central directory wins whenever it was found; local headers are walked only if the
        // search found nothing else. kind, 2 or 1, selects the branch in ReadHeader, and
        // centralWalk_ keeps the choice for the checks after the walk.
        if (ZipDirFlags.Contains(THeaderType::htCentral) && ZipDirPosition >= 0) {
            centralWalk_ = true;
            kind = 2;
            NextHeaderOffset = ZipDirPosition;
        } else if (ZipDirFlags == THeaderTypeState{THeaderType::htLocal} && at >= 0) {
            centralWalk_ = false;
            kind = 1;
            NextHeaderOffset = at;
        } else {
            return false;
        }
        return ReadHeader(name, oldStream, kind);
    } catch (...) {
        MainComment = comment;
        return false;
    }
}

bool TZipBase::ReadHeader(String& name, TStream32& oldStream, Integer& kind) {
    const Int64 at = NextHeaderOffset;
    // Cleared first, so a header that cannot be read leaves 0 and no stale offset to walk on from.
    NextHeaderOffset = 0;
    read_ = ReadState{};
    read_.offset = at;
    // The name (decrypted for "PL" records) and the extra field that follow
    // either header, with the extra field parsed.
    auto readNameAndExtra = [&](Word nameLength, Word extraLength, bool enc) {
        // Name and extra field directly follow the fixed part in both headers, so these reads go
        // on from the current stream position. Only the name is decrypted; the extra field is
        // stored plain.
        read_.rawName.assign(nameLength, '\0');
        if (oldStream.Read(read_.rawName.data(), nameLength) != nameLength) return false;
        if (enc) DecryptHeaderBytes(ZipCryptKeys(ZipCryptSet::Header), read_.rawName.data(), read_.rawName.size());
        read_.extra.resize(extraLength);
        return oldStream.Read(read_.extra.data(), extraLength) == extraLength;
    };
    auto parseExtra = [&](Integer where, std::span<uint8_t> header, TZipExtraResult& r) {
        if (ParseZipExtraBytes(read_.extra, where, header, r)) return true;
        ReportArchiveError(GetArchiveFile(), read_.rawName, "0", errors::kMaxFileSize);
        return false;
    };
    try {
        if (kind == 1) {
            TLocalHeaderRec h;
            if (!ReadExact(oldStream, at, h.bytes, Int64(zip_size::kLocal))) return false;
            bool enc = false;
            const uint32_t sig = h.Signature();
            // The type is tested on the signature as stored, which also tells whether the record
            // is encrypted. The length fields can be used only after the decryption below.
            if (GetHeaderType(sig, 0, enc) != THeaderType::htLocal) return false;
            if (enc) DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), h.bytes, sig);
            if (!readNameAndExtra(h.NameLength(), h.ExtraLength(), enc)) return false;
            TZipExtraResult r;
            if (!parseExtra(kExtraLocal, h.bytes, r)) return false;
            LocalHeader = h;
            // The words hold the high 32 bits of 64-bit values: word 2 for the packed size, 3 for
            // the unpacked size and 4 for the offset.
            std::copy(std::begin(r.Words), std::end(r.Words), read_.words);
            read_.encrypted = enc;
            read_.aesStrength = r.HasAesExtra ? r.AesExtra.U8(8) : 0;
            // The directory form of the local header.
            TCentralHeaderRec& c = read_.header;
            c.SetSignature(zip_sig::kCentral);
            c.SetVersionMadeBy(h.VersionNeeded());
            c.SetVersionNeeded(h.VersionNeeded());
            // Bytes 6 to 29 of a local header are flags, method, time, CRC, both sizes and both
            // lengths. A central header has them in the same order from byte 8, so one copy moves
            // them all.
            std::copy_n(h.bytes + 6, 24, c.bytes + 8);
            c.SetLocalHeaderOffset(uint32_t(uint64_t(at)));
            const Int64 packed = Int64(h.PackedSize()) | (Int64(read_.words[2]) << 32);
            const Int64 dataEnd = at + Int64(zip_size::kLocal) + h.NameLength() + h.ExtraLength() + packed;
            if ((h.Flags() & zip_flag::kDescriptor) && packed == 0) {
                // The sizes are only behind the data: nothing says where the
                // next header is.
                NextHeaderOffset = 0;
            } else {
                // DescriptorLength needs the directory form and the high halves of the sizes, so
                // both are prepared from the header just read.
                TCompressFileInfo rec;
                rec.PackedHigh = read_.words[2];
                rec.SizeHigh = read_.words[3];
                const std::vector<uint8_t> copy(c.bytes, c.bytes + zip_size::kCentral);
                NextHeaderOffset =
                    dataEnd + ((h.Flags() & zip_flag::kDescriptor) ? DescriptorLength(oldStream, dataEnd, copy, rec) : 0);
            }
        } else {
            TCentralHeaderRec h;
            if (!ReadExact(oldStream, at, h.bytes, Int64(zip_size::kCentral))) return false;
            bool enc = false;
            const uint32_t sig = h.Signature();
            if (GetHeaderType(sig, 1, enc) != THeaderType::htCentral) return false;
            if (enc) DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), h.bytes, sig);
            if (!readNameAndExtra(h.NameLength(), h.ExtraLength(), enc)) return false;
            // The entry comment comes last in the record, so it can be read only after name and
            // extra field.
            read_.comment.resize(h.CommentLength());
            if (oldStream.Read(read_.comment.data(), h.CommentLength()) != h.CommentLength()) return false;
            TZipExtraResult r;
            if (!parseExtra(kExtraCentral, h.bytes, r)) return false;
            CentralHeader = h;
            read_.header = h;
            std::copy(std::begin(r.Words), std::end(r.Words), read_.words);
            read_.encrypted = enc;
            read_.aesStrength = r.HasAesExtra ? r.AesExtra.U8(8) : 0;
            // Directory records follow each other without gaps: one at 1000 with an 8-byte name
            // and nothing else puts the next at 1000 + 46 + 8 = 1054.
            NextHeaderOffset = at + Int64(zip_size::kCentral) + h.NameLength() + h.ExtraLength() + h.CommentLength();
        }
    } catch (const rtl::EReadError&) {
        return false;
    }
    // A local header names no host (its "version made by" above is the
    // version needed).
    const int host = kind == 1 ? kZipHostUnknown : read_.header.VersionMadeBy() >> 8;
    // Only name gets the decoded text. rawName keeps the stored bytes, which DirectoryName writes
    // back for kept entries.
    name = BackslashToSlash(
        DecodeZipEntryName(read_.rawName, read_.header.Flags(), host, read_.extra, TranslateOemChar ? OemCodePage() : 0));
    return true;
}

// Fills the list with the old entries and raises an error rather than accept a partial list,
// because the new archive is built from this list alone.
void TZipBase::ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) {
    if (!commentEditing_ && (ArcType() == TArcType::atZipMV || ArcType() == TArcType::atZipDS)) {
        // Sets over several files or disks are rebuilt by the splitter, not
        // updated in place.
        RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kUnsupportedType);
        return;
    }
    // The stream is borrowed, not owned, and must stay usable while GetEntryLength measures
    // entries. WriteArchiveTrailer clears the pointer.
    oldArchive_ = &oldStream;
    // ReadHeader overwrites both members, so their values are saved here and put back after the
    // walk.
    const TLocalHeaderBytes savedLocal = LocalHeader;
    const TCentralHeaderBytes savedCentral = CentralHeader;
    auto restore = [&]() {
        LocalHeader = savedLocal;
        CentralHeader = savedCentral;
    };

    String name;
    Integer kind = 0;
    bool more = ReadFirstHeader(name, oldStream, list, kind);
    if (!more) {
        restore();
        // An archive without entries is only an end record.
        bool empty = false;
        uint8_t sig[4] = {};
        try {
            const Int64 start = ArchiveStart < 0 ? 0 : ArchiveStart;
            // Two signs of an empty archive: an end record right at the start, or a search that
            // found only an end record with 0 entries.
            empty = (ReadExact(oldStream, start, sig, 4) && rtl::GetLE32(sig) == zip_sig::kEnd) ||
                    (ZipDirFlags == THeaderTypeState{THeaderType::htEnding} && EndRecord.EntriesTotal() == 0 &&
                     !IsLargeEndRecordSig(ZipEndSignature));
        } catch (const rtl::EReadError&) {
        }
        // Rewriting an archive whose entries cannot be read would lose them.
        if (!empty) RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kFileListUnreadable);
        return;
    }

    uint64_t count = 0;
    Int64 stoppedAt = 0;
    while (more) {
        ++count;
        // With ArchiveReplaced set the list gets only names, without a header copy, offset or raw
        // name.
        if (ArchiveReplaced) {
            TCompressFileInfo rec;
            rec.Action = compress_action::kKeep;
            list.AddItem(rec, name, 0, nullptr, 0);
        } else {
            TCompressFileInfo rec;
            rec.Action = compress_action::kKeep;
            const Word flags = read_.header.Flags();
            rec.HeaderEncrypted = read_.encrypted ? 1 : 0;
            // The AES strength is tested first because AES entries have flag bit 0 set as well;
            // the bit alone would make them look like classic encryption.
            rec.Encryption = read_.aesStrength != 0 ? read_.aesStrength
                             : (flags & 1)        ? Byte(TEncryptionMethod::emZip_V2)
                                                  : 0;
            rec.PackedHigh = read_.words[2];
            rec.SizeHigh = read_.words[3];
            rec.Extra = read_.extra;
            if (centralWalk_) {
                // A low half of 16 with a high word of 1 gives 4294967312. Adding ArchiveShift
                // turns the directory's number into a position in this stream, where
                // GetEntryLength and RenameEntry read.
                rec.Offset = (Int64(read_.header.LocalHeaderOffset()) | (Int64(read_.words[4]) << 32)) + ArchiveShift;
                rec.Comment = read_.comment;
            } else {
                rec.Offset = read_.offset;
            }
            // A selected entry is marked, not left out of the list; later loops skip it by its
            // action.
            if (Switch == TSwitch::swDelete && IsNameSelected(*this, name, FileSpec, ExcludeSpec)) {
                rec.Action = compress_action::kDrop;
                ++FilesDeleted;
            }
            // rawNames_ runs parallel to the list, so the bytes go to the position just added, and
            // only if the list took the entry.
            if (list.AddItem(rec, name, 0, read_.header.bytes, Integer(zip_size::kCentral))) {
                const size_t pos = size_t(list.Count() - 1);
                if (rawNames_.size() <= pos) rawNames_.resize(pos + 1);
                rawNames_[pos] = read_.rawName;
            }
        }
        // Saved before the next read can change it; after the loop it tells where the last header
        // said the walk should go on.
        stoppedAt = NextHeaderOffset;
        more = ReadNextHeader(name, oldStream, kind);
    }
    restore();

    bool complete = true;
    if (centralWalk_) {
        // Every entry the end records count must have been read.
        if (ZipDirFlags.Contains(THeaderType::htEnding64))
            complete = count == Zip64EndRecord.EntriesTotal();
        else if (IsLargeEndRecordSig(ZipEndSignature))
            complete = (count & 0xFFFF) == LargeEndRecord.EntriesTotal();
        else
            complete = (count & 0xFFFF) == EndRecord.EntriesTotal();
    } else {
        // The local walk must end where the archive's other records begin.
        uint8_t sig[4] = {};
        try {
            const Int64 size = oldStream.Size();
            // The end of the file is accepted. Otherwise the next four bytes must be the signature
            // of a directory or end record, since anything else may be an entry that was not read.
            complete = stoppedAt > 0 && (stoppedAt >= size || (ReadExact(oldStream, stoppedAt, sig, 4) && [&] {
                                                                   bool e = false;
                                                                   const uint32_t s = rtl::GetLE32(sig);
                                                                   return GetHeaderType(s, 1, e) == THeaderType::htCentral ||
                                                                          GetHeaderType(s, 2, e) == THeaderType::htEnding ||
                                                                          s == zip_sig::kZip64End;
                                                               }()));
        } catch (const rtl::EReadError&) {
            complete = false;
        }
    }
    if (!complete) RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kFileListUnreadable);
}

// ---- Old entries in the new archive ------------------------------------------------------

Int64 TZipBase::DescriptorLength(TStream32& stream, Int64 dataEnd, const std::vector<uint8_t>& header,
                                 const TCompressFileInfo& record) {
    // 12 is the shortest form: a CRC and two 32-bit sizes.
    if (header.size() < zip_size::kCentral) return 12;
    TCentralHeaderRec c;
    std::copy_n(header.data(), zip_size::kCentral, c.bytes);
    const uint32_t crc = c.Crc();
    const uint64_t packed = uint64_t(c.PackedSize()) | (uint64_t(record.PackedHigh) << 32);
    const uint64_t unpacked = uint64_t(c.UnpackedSize()) | (uint64_t(record.SizeHigh) << 32);
    // 24 bytes hold the longest form: signature, CRC and two 8-byte sizes. A shorter read near the
    // end of the file is allowed, and got limits what is compared.
    uint8_t b[24] = {};
    Int64 got = 0;
    try {
        if (stream.Seek(dataEnd, TSeekOrigin::soBeginning) == dataEnd) got = stream.Read(b, Int64(sizeof b));
    } catch (const rtl::EReadError&) {
        got = 0;
    }
    // With or without its signature, with 32-bit or ZIP64 sizes: the form
    // whose values match the entry's.
    const bool signed_ = got >= 16 && rtl::GetLE32(b) == zip_sig::kDataDescriptor && rtl::GetLE32(b + 4) == crc;
    const uint8_t* p = signed_ ? b + 4 : b;
    const Int64 left = signed_ ? got - 4 : got;
    const Int64 base = signed_ ? 4 : 0;
    // For a ZIP64 descriptor with sizes 5 and 9, the second 32-bit value is the high half of the
    // 5, so 0 instead of 9. This test fails, the next one matches, and the length is 20, or 24
    // with a signature.
    if (left >= 12 && rtl::GetLE32(p + 4) == uint32_t(packed) && rtl::GetLE32(p + 8) == uint32_t(unpacked))
        return base + 12;
    if (left >= 20 && rtl::GetLE64(p + 4) == packed && rtl::GetLE64(p + 12) == unpacked) return base + 20;
    // No form matched, so 32-bit sizes are assumed: 12 bytes, or 16 with a signature.
    return base + 12;
}

// Measures an old entry from its local header to the end of its descriptor. It depends on
// oldArchive_, so it works only after ReadArchiveEntries and before WriteArchiveTrailer.
Int64 TZipBase::GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo& record) {
    if (!oldArchive_ || header.size() < zip_size::kCentral) {
        RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kReadError);
        return 0;
    }
    TLocalHeaderRec l;
    bool enc = false;
    try {
        if (!ReadExact(*oldArchive_, record.Offset, l.bytes, Int64(zip_size::kLocal))) {
            RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kReadError);
            return 0;
        }
    } catch (const rtl::EReadError&) {
        RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kReadError);
        return 0;
    }
    const uint32_t sig = l.Signature();
    if (GetHeaderType(sig, 0, enc) != THeaderType::htLocal) {
        // Copying nothing would leave the directory pointing at another
        // entry.
        RaiseArchiveError(GetArchiveFile(), "", VolumeName, errors::kBadLocalOffset);
        return 0;
    }
    if (enc) DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), l.bytes, sig);
    TCentralHeaderRec c;
    std::copy_n(header.data(), zip_size::kCentral, c.bytes);
    // The directory's sizes: a local header with a data descriptor has none.
    const Int64 packed = Int64(c.PackedSize()) | (Int64(record.PackedHigh) << 32);
    // Name and extra lengths are the local header's own, as the directory's extra field can have
    // another length. An 8-byte name, no extra field, 100 packed bytes and a signed 32-bit
    // descriptor make 30 + 8 + 100 + 16 = 154.
    const Int64 dataEnd = record.Offset + Int64(zip_size::kLocal) + l.NameLength() + l.ExtraLength() + packed;
    Int64 length = dataEnd - record.Offset;
    if (l.Flags() & zip_flag::kDescriptor) length += DescriptorLength(*oldArchive_, dataEnd, header, record);
    // FileCount - 1 is used as the list position, so the entry must be counted before it is
    // measured. Skipped positions are filled with -1, which EntryLength hands on as unknown.
    const Integer pos = FileCount - 1;
    if (pos >= 0) {
        if (written_.size() <= size_t(pos)) written_.resize(size_t(pos) + 1, -1);
        written_[size_t(pos)] = length;
    }
    return length;
}

// Writes the entry at the end of output with a new fixed header and name; what follows the old
// name is copied without unpacking. Offset, header copy and length in the list change only after
// the whole copy succeeded.
void TZipBase::RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) {
    TCompressFileInfo* item = list.GetItem(pos);
    if (!item || list.Extras(pos).size() < zip_size::kCentral) {
        RaiseWriteError();
        return;
    }
    std::vector<uint8_t>& header = list.Extras(pos);
    TCentralHeaderRec c;
    std::copy_n(header.data(), zip_size::kCentral, c.bytes);
    const String newName = PlainStoredName(list.Names(pos));
    const bool utf8 = !IsPlainAscii(list.Names(pos));

    TLocalHeaderRec l;
    bool enc = false;
    try {
        if (!ReadExact(oldStream, item->Offset, l.bytes, Int64(zip_size::kLocal))) {
            RaiseWriteError();
            return;
        }
    } catch (const rtl::EReadError&) {
        RaiseWriteError();
        return;
    }
    const uint32_t sig = l.Signature();
    if (GetHeaderType(sig, 0, enc) != THeaderType::htLocal) {
        RaiseWriteError();
        return;
    }
    if (enc) DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), l.bytes, sig);
    const Int64 packed = Int64(c.PackedSize()) | (Int64(item->PackedHigh) << 32);
    const Int64 restStart = item->Offset + Int64(zip_size::kLocal) + l.NameLength();
    const Int64 dataEnd = restStart + l.ExtraLength() + packed;
    const Int64 descriptor =
        (l.Flags() & zip_flag::kDescriptor) ? DescriptorLength(oldStream, dataEnd, header, *item) : 0;
    // All that follows the old name. An extra field of 20, data of 1000 and no descriptor give
    // 1020, whatever the two names' lengths.
    const Int64 rest = l.ExtraLength() + packed + descriptor;

    l.SetNameLength(Word(newName.size()));
    c.SetNameLength(Word(newName.size()));
    // The flag is only ever added here: an ASCII name leaves it as the old entry had it.
    if (utf8) {
        l.SetFlags(l.Flags() | zip_flag::kUtf8Name);
        c.SetFlags(c.Flags() | zip_flag::kUtf8Name);
    }
    String nameOut = newName;
    // An encrypted header stays encrypted, under the signature it had. Flags and name length must
    // be set before this, as the fields are unreadable afterwards.
    if (enc) {
        EncryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), l.bytes, sig);
        EncryptHeaderBytes(ZipCryptKeys(ZipCryptSet::Header), nameOut.data(), nameOut.size());
    }
    const Int64 newOffset = output.Seek(0, TSeekOrigin::soEnd);
    try {
        output.WriteBuffer(l.bytes, Int64(zip_size::kLocal));
        output.WriteBuffer(nameOut.data(), Int64(nameOut.size()));
        // At most 64 KB, so a large entry is not held in memory whole, and at least one byte. With
        // rest 0 the loop below does not run.
        std::vector<uint8_t> buffer(size_t(std::min<Int64>(std::max<Int64>(rest, 1), kCopyBlock)));
        if (oldStream.Seek(restStart, TSeekOrigin::soBeginning) != restStart) {
            RaiseWriteError();
            return;
        }
        for (Int64 left = rest; left > 0;) {
            const Int64 n = std::min<Int64>(left, Int64(buffer.size()));
            if (oldStream.Read(buffer.data(), n) != n) {
                RaiseWriteError();
                return;
            }
            output.WriteBuffer(buffer.data(), n);
            left -= n;
        }
    } catch (const rtl::EReadError&) {
        RaiseWriteError();
        return;
    } catch (const rtl::EWriteError&) {
        RaiseWriteError();
        return;
    }
    // PlaceEntries compares this offset with its own running count, so it must be the position
    // where the local header really went.
    item->Offset = newOffset;
    c.SetLocalHeaderOffset(uint32_t(uint64_t(newOffset)));
    header.assign(c.bytes, c.bytes + zip_size::kCentral);
    if (written_.size() <= size_t(pos)) written_.resize(size_t(pos) + 1, -1);
    // The new name's length replaces the old one: 30 + 9 + 1020 gives 1059.
    written_[size_t(pos)] = Int64(zip_size::kLocal) + Int64(newName.size()) + rest;
    // The old stored name no longer belongs to this entry, so it is emptied and DirectoryName
    // cannot return it.
    if (size_t(pos) < rawNames_.size()) rawNames_[size_t(pos)].clear();
}

}  // namespace vornix
