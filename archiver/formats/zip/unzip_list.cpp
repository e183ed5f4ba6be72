// The listing pass of the zip reader: the central directory (with the search
// for local headers that lie further on than the directory says), or a scan
// of the local headers when no directory was found.
#include <algorithm>
#include <optional>
#include <vector>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/zip/zip_extra_fields.h"
#include "archiver/engine/zip/zip_names.h"
#include "archiver/formats/zip/unzip.h"

namespace vornix {

namespace {

constexpr Int64 kDisplacementWindow = 32768;

// The directory of a single file is read in one block up to this size (a
// few hundred thousand entries); a bigger one is read in blocks of this
// size as it is walked.
constexpr Int64 kDirectoryBlockCap = Int64(16) << 20;

// The 64-bit value of a 32-bit header field and its high word from the
// extra field.
Int64 Wide(uint32_t low, Word high) { return Int64(low) | (Int64(high) << 32); }

}  // namespace

void TUnZip::AddListed(const TUnBaseHeaderObj::TRecord& rec, const uint8_t* blob, Word blobLen, TListedEntry entry,
                       Integer dosDate) {
    if (!list_.AddItem(rec.data(), blob, blobLen)) return;
    if (rtl::Cardinal(dosDate) > rtl::Cardinal(MaxFileDate)) MaxFileDate = dosDate;
    PackedTotal += entry.PackedSize;
    BytesTotal += entry.UnpackedSize;
    listed_.push_back(std::move(entry));
}

bool TUnZip::LocalHeaderAt(TStream32& stream, Int64 position) {
    if (position < 0 || stream.Seek(position, TSeekOrigin::soBeginning) != position) return false;
    uint8_t header[zip_size::kLocal];
    if (stream.Read(header, int64_t(sizeof header)) != int64_t(sizeof header)) return false;
    bool encrypted = false;
    return GetHeaderType(rtl::GetLE32(header), 0, encrypted) == THeaderType::htLocal;
}

Int64 TUnZip::FindLocalHeader(TStream32& stream, Int64 expected, bool firstEntry) {
    if (LocalHeaderAt(stream, expected)) return expected;
    if (!firstEntry || expected < 0) return -1;
    // Data was put in front of the archive without its offsets being
    // adjusted: the first header that reads back whole after the expected
    // place tells by how much.
    const Int64 from = expected + 1;
    if (stream.Seek(from, TSeekOrigin::soBeginning) != from) return -1;
    std::vector<uint8_t> window(size_t(kDisplacementWindow + zip_size::kLocal));
    const int64_t got = stream.Read(window.data(), int64_t(window.size()));
    for (int64_t i = 0; i + int64_t(zip_size::kLocal) <= got && i < kDisplacementWindow; ++i) {
        if (window[size_t(i)] != 'P') continue;
        bool encrypted = false;
        if (GetHeaderType(rtl::GetLE32(window.data() + i), 0, encrypted) != THeaderType::htLocal) continue;
        const Int64 found = from + i;
        displacement_ += found - expected;
        return found;
    }
    return -1;
}

Integer TUnZip::ListFromDirectory(TZipSetInput& input) {
    TZipTimerPause pause(&Timer);
    input.SetLimit(TZipSetInput::kNoLimit);

    Int64 position = ArchiveStart;
    if (IsSplitSet()) {
        // The directory may begin on an earlier part than the last.
        Integer dirDisk = EndRecord.DirDisk();
        Int64 dirOffset = EndRecord.DirOffset();
        if (IsLargeEndRecordSig(ZipEndSignature)) {
            dirDisk = LargeEndRecord.DirDisk();
            dirOffset = Int64(LargeEndRecord.DirOffset() & 0x7FFFFFFFFFFFFFFFull);
        } else if (ZipDirFlags.Contains(THeaderType::htEnding64)) {
            dirDisk = Integer(std::min<uint32_t>(Zip64EndRecord.DirDisk(), 0xFFFF));
            dirOffset = Int64(Zip64EndRecord.DirOffset() & 0x3FFFFFFFFFFFFFFFull);
        }
        if (dirDisk != currentDisk_) {
            if (!OpenDisk(dirDisk)) return 0;
            position = dirOffset;
        }
    }
    const bool wholeFile = !IsSplitSet();
    uint64_t declared = 0;
    if (wholeFile && !DirectoryWithinFile(declared)) {
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kFileListUnreadable);
        return 0;
    }
    // The directory of a single file is walked from memory, read at once
    // with the end records that end the walk, while `input` goes to each
    // entry's local header: the two never evict each other's block. A set's
    // directory may cross parts and is walked by `input`.
    std::optional<TZipSetInput> wholeDirectory;
    if (wholeFile) {
        const Int64 rest = ZipEndPosition - position + Int64(TZipSetInput::kReadAhead);
        wholeDirectory.emplace(*this, size_t(std::clamp<Int64>(rest, Int64(TZipSetInput::kReadAhead),
                                                                 kDirectoryBlockCap)));
    }
    TZipSetInput& directory = wholeFile ? *wholeDirectory : input;
    if (directory.Seek(position, TSeekOrigin::soBeginning) != position) return 0;
    // Where each listed entry's local header, name, extra field and data lie.
    struct TSpan {
        Int64 from, to;
    };
    std::vector<TSpan> spans;
    uint64_t walked = 0;
    Integer count = 0;
    bool firstEntry = true;
    while (!GetCancel()) {
        if (directory.Read(CentralHeader.bytes, int64_t(zip_size::kCentral)) != int64_t(zip_size::kCentral)) break;
        const uint32_t signature = CentralHeader.Signature();
        bool encrypted = false;
        if (GetHeaderType(signature, 1, encrypted) != THeaderType::htCentral) break;
        if (encrypted) DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), CentralHeader.bytes, signature);
        const Word nameLength = CentralHeader.NameLength();
        String raw = ReadFileNameField(directory, nameLength);
        if (raw.size() != nameLength) break;
        if (encrypted) DecryptHeaderBytes(ZipCryptKeys(ZipCryptSet::Header), raw.data(), raw.size());
        // The extra field completes the header's sizes and offset.
        const bool sizesOk = ParseZipExtraField(directory, CentralHeader.ExtraLength(), ExtraWords, kExtraCentral);
        if (!directory.Skip(CentralHeader.CommentLength())) break;
        ++walked;

        const Word flags = CentralHeader.Flags();
        TListedEntry entry;
        entry.Name = ConvertName(raw, flags, CentralHeader.VersionMadeBy() >> 8);
        if (!sizesOk || !IsEntrySelected(entry.Name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
        if (EntryEncryptionMethod(flags, true) == TEncryptionMethod::emUnsupported) {
            ReportArchiveError(entry.Name, "", VolumeName, errors::kUnsupportedCipher);
            continue;
        }
        entry.PackedSize = Wide(CentralHeader.PackedSize(), ExtraWords[2]);
        entry.UnpackedSize = Wide(CentralHeader.UnpackedSize(), ExtraWords[3]);
        Int64 offset = Wide(CentralHeader.LocalHeaderOffset(), ExtraWords[4]);
        if (wholeFile) {
            offset += ArchiveShift + displacement_;
            offset = FindLocalHeader(input, offset, firstEntry);
            firstEntry = false;
            TLocalHeaderRec local;
            const bool localRead = offset >= 0 && input.Seek(offset, TSeekOrigin::soBeginning) == offset &&
                                   input.Read(local.bytes, int64_t(zip_size::kLocal)) == int64_t(zip_size::kLocal);
            if (offset < 0 || !localRead) {
                ReportArchiveError(entry.Name, "", VolumeName, errors::kBadLocalOffset);
                continue;
            }
            const Int64 localLength =
                Int64(zip_size::kLocal) + local.NameLength() + local.ExtraLength();
            spans.push_back({offset, offset + localLength + std::max<Int64>(entry.PackedSize, 0)});
            CentralHeader.SetLocalHeaderOffset(uint32_t(offset));
        }

        TUnBaseHeaderObj::TRecord rec;
        rec.SetU32(0, CentralHeader.ExternalAttr());
        rec.SetU16(4, CentralHeader.DiskNumberStart());
        rec.SetU8(6, 0);  // from the directory
        rec.SetU64(8, uint64_t(offset));
        AddListed(rec, CentralHeader.bytes, Word(zip_size::kCentral), std::move(entry),
                  Integer(CentralHeader.DosDateTime()));
        ++count;
    }
    if (!wholeFile || GetCancel()) return count;
    // A directory that ends before the end record's count is damaged or
    // forged; what it still holds is not to be trusted either.
    if (walked < declared) {
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kFileListUnreadable);
        return 0;
    }
    // Entries sharing their bytes (many records pointing at one deflated
    // kernel) would be decoded over and over: the archive is refused before
    // any of them is. (An entry cut short, running into the directory, fails
    // by itself when its data is read.)
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.from < b.from; });
    for (size_t i = 0; i + 1 < spans.size(); ++i) {
        if (spans[i].to > spans[i + 1].from) {
            ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kBadLocalOffset);
            return 0;
        }
    }
    return count;
}

bool TUnZip::DirectoryWithinFile(uint64_t& declared) const {
    if (ZipEndPosition < 0 || ArchiveStart < 0) return false;
    Int64 dirSize = 0, dirOffset = 0, endOfDir = ZipEndPosition;
    if (IsLargeEndRecordSig(ZipEndSignature)) {
        dirSize = LargeEndRecord.DirSize();
        dirOffset = Int64(LargeEndRecord.DirOffset() & 0x3FFFFFFFFFFFFFFFull);
        declared = LargeEndRecord.EntriesTotal();
    } else if (ZipDirFlags.Contains(THeaderType::htEnding64)) {
        dirSize = Int64(Zip64EndRecord.DirSize() & 0x3FFFFFFFFFFFFFFFull);
        dirOffset = Int64(Zip64EndRecord.DirOffset() & 0x3FFFFFFFFFFFFFFFull);
        declared = Zip64EndRecord.EntriesTotal();
        endOfDir -= Int64(zip_size::kZip64Locator + zip_size::kZip64End);
    } else {
        dirSize = EndRecord.DirSize();
        dirOffset = EndRecord.DirOffset();
        declared = EndRecord.EntriesTotal();
    }
    // Data put in front of an archive moves the directory further on than
    // recorded, never nearer: the recorded place and the place found both
    // end before the end records.
    return dirOffset + dirSize <= endOfDir && ArchiveStart + dirSize <= endOfDir;
}

Integer TUnZip::ListFromLocalHeaders(TZipSetInput& input) {
    TZipTimerPause pause(&Timer);
    input.SetLimit(TZipSetInput::kNoLimit);
    Int64 position = ArchiveStart;
    // An archive of no entries is its end record alone: nothing is damaged.
    uint8_t first[4] = {};
    if (input.Seek(position, TSeekOrigin::soBeginning) == position && input.Read(first, 4) == 4 &&
        rtl::GetLE32(first) == zip_sig::kEnd)
        return 0;

    // From here on the directory is missing: whatever the scan finds or the
    // caller decides, a run that lists nothing says why.
    bool cancel = true;
    if (OnCorruptZipHeader) OnCorruptZipHeader(this, ZipDirFlags, cancel);
    if (cancel) {
        if (!GetCancel()) ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kNotAnArchive);
        return 0;
    }

    Integer count = 0;
    Integer walked = 0;
    bool damaged = false;
    auto finish = [&] {
        if (walked == 0 && !damaged && !GetCancel())
            ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kNotAnArchive);
        return count;
    };
    if (input.Seek(position, TSeekOrigin::soBeginning) != position) return finish();
    if (input.Read(LocalHeader.bytes, int64_t(zip_size::kLocal)) != int64_t(zip_size::kLocal)) return finish();
    if (LocalHeader.Signature() == zip_sig::kSpanMarker) {
        position += 4;
        if (input.Seek(position, TSeekOrigin::soBeginning) != position ||
            input.Read(LocalHeader.bytes, int64_t(zip_size::kLocal)) != int64_t(zip_size::kLocal))
            return finish();
    }
    // Data of a single file ends with the file; a set's goes on in the next
    // part.
    const Int64 fileEnd = diskCount_ == 1 ? input.Size() : -1;

    for (;;) {
        if (GetCancel()) break;
        const uint32_t signature = LocalHeader.Signature();
        bool encrypted = false;
        if (GetHeaderType(signature, 0, encrypted) != THeaderType::htLocal) break;
        if (encrypted) DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), LocalHeader.bytes, signature);
        const Word nameLength = LocalHeader.NameLength();
        const Word extraLength = LocalHeader.ExtraLength();
        String raw = ReadFileNameField(input, nameLength);
        if (raw.size() != nameLength) break;
        if (encrypted) DecryptHeaderBytes(ZipCryptKeys(ZipCryptSet::Header), raw.data(), raw.size());
        const bool sizesOk = ParseZipExtraField(input, extraLength, ExtraWords, kExtraLocal);
        const Word flags = LocalHeader.Flags();

        TListedEntry entry;
        entry.Name = ConvertName(raw, flags, kZipHostUnknown);
        entry.PackedSize = Wide(LocalHeader.PackedSize(), ExtraWords[2]);
        entry.UnpackedSize = Wide(LocalHeader.UnpackedSize(), ExtraWords[3]);
        const Int64 packed = entry.PackedSize;
        // A header without a name, or whose data would run past the end of
        // the file, is not an entry but bytes that look like one.
        const Int64 dataEnd = position + Int64(zip_size::kLocal) + nameLength + extraLength + packed;
        if (nameLength == 0 || (fileEnd >= 0 && dataEnd > fileEnd)) {
            ReportArchiveError(GetArchiveFile(), entry.Name, VolumeName, errors::kBadLocalOffset);
            damaged = true;
            break;
        }
        ++walked;
        const Integer dosDate = Integer(LocalHeader.DosDateTime());
        if (sizesOk && IsEntrySelected(entry.Name, FileSpec, RecurseDirs, ExcludeSpec)) {
            if (EntryEncryptionMethod(flags, true) == TEncryptionMethod::emUnsupported) {
                ReportArchiveError(entry.Name, "", VolumeName, errors::kUnsupportedCipher);
            } else {
                TUnBaseHeaderObj::TRecord rec;
                rec.SetU32(0, 0);  // no external attributes without a directory
                rec.SetU16(4, Word(currentDisk_));
                rec.SetU8(6, 1);  // from the local-header scan
                rec.SetU64(8, uint64_t(position));
                AddListed(rec, nullptr, 0, std::move(entry), dosDate);
                ++count;
            }
        }
        position += Int64(zip_size::kLocal) + nameLength + extraLength + packed;
        if (input.Seek(position, TSeekOrigin::soBeginning) != position) break;
        if (input.Read(LocalHeader.bytes, int64_t(zip_size::kLocal)) != int64_t(zip_size::kLocal)) break;
    }
    return finish();
}

}  // namespace vornix
