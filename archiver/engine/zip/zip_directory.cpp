// The zip directory search of TRegisterQuarvo: end record, ZIP64 records,
// central directory, archive comment and the shift of data in front of the
// archive. Reads are bounded: the last 32 KiB for the end record, single
// records where they lie, at most four blocks for the forward search.
#include <algorithm>
#include <vector>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/component/register_quarvo.h"
#include "archiver/engine/zip/zip_extra_fields.h"

namespace vornix {

namespace {

constexpr Int64 kTailSize = 32768;
constexpr int kForwardBlocks = 4;

uint32_t SignatureAt(TStream32& stream, Int64 pos) {
    uint8_t b[4];
    return stream.ReadAt(pos, b, 4) == 4 ? rtl::GetLE32(b) : 0;
}

}  // namespace

Int64 TRegisterQuarvo::LocateZipDirectory(TStream32& stream, Int64 endPos, Int64 startPos) {
    const Int64 size = stream.Size();
    if (size <= 0 || size <= startPos || startPos >= endPos) return 0;
    ZipDirFlags.Clear();
    ZipEndSignature = 0;
    ZipEndPosition = ZipDirPosition = ZipCommentPosition = -1;
    ZipCommentLength = 0;
    endPos = std::min(endPos, size);

    // The tail. The file's first byte is never a candidate: an end record
    // there is an empty archive, which type detection handles by its
    // signature.
    const Int64 tailStart = size > kTailSize ? std::max<Int64>(endPos - kTailSize, 0) : 0;
    std::vector<uint8_t> tail(size_t(endPos - tailStart));
    tail.resize(size_t(std::max<int64_t>(stream.ReadAt(tailStart, tail.data(), int64_t(tail.size())), 0)));

    // Backwards for an end record that is whole within the stream.
    Int64 p = -1;
    bool encrypted = false;
    uint8_t record[zip_size::kLargeEnd] = {};
    uint32_t sig = 0;
    for (Int64 i = Int64(tail.size()) - 4; i >= 1; --i) {
        const uint32_t s = rtl::GetLE32(tail.data() + i);
        if (GetHeaderType(s, 2, encrypted) != THeaderType::htEnding) continue;
        const int64_t want = IsLargeEndRecordSig(s) ? int64_t(zip_size::kLargeEnd) : int64_t(zip_size::kEnd);
        if (stream.ReadAt(tailStart + i, record, want) != want) continue;
        p = tailStart + i;
        sig = s;
        break;
    }
    if (p < 0) return 0;

    ZipDirFlags = THeaderTypeState{THeaderType::htEnding};
    ZipEndSignature = sig;
    ZipEndPosition = p;
    const bool large = IsLargeEndRecordSig(sig);
    if (encrypted) DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), std::span<uint8_t>(record, large ? zip_size::kLargeEnd : zip_size::kEnd), sig);
    EndRecord.Clear();
    EndRecord.SetSignature(sig);
    LargeEndRecord.Clear();
    Zip64Locator.Clear();
    Zip64EndRecord.Clear();
    if (p >= Int64(zip_size::kZip64Locator) && SignatureAt(stream, p - Int64(zip_size::kZip64Locator)) ==
                                                    zip_sig::kZip64Locator) {
        ZipDirFlags.Include(THeaderType::htLocator);
        const Int64 z64 = p - Int64(zip_size::kZip64Locator + zip_size::kZip64End);
        if (z64 >= 0 && SignatureAt(stream, z64) == zip_sig::kZip64End) ZipDirFlags.Include(THeaderType::htEnding64);
    }

    // Where the directory should be, as recorded, and where it lies when it
    // runs right up to the end records (the fallback for data in front of
    // an archive whose offsets were not adjusted).
    Int64 recordedOffset = 0, dirSize = 0, recordEnd = 0, endOfDir = p;
    std::vector<Int64> candidates;
    if (large) {
        std::copy_n(record, zip_size::kLargeEnd, LargeEndRecord.bytes);
        recordEnd = p + Int64(zip_size::kLargeEnd);
        recordedOffset = Int64(LargeEndRecord.DirOffset() & 0x7FFFFFFFFFFFFFFFull);
        dirSize = LargeEndRecord.DirSize();
        candidates.push_back(recordedOffset);
    } else {
        std::copy_n(record, zip_size::kEnd, EndRecord.bytes);
        recordEnd = p + Int64(zip_size::kEnd);
        recordedOffset = EndRecord.DirOffset();
        dirSize = EndRecord.DirSize();
        if (ZipDirFlags.Contains(THeaderType::htLocator))
            stream.ReadAt(p - Int64(zip_size::kZip64Locator), Zip64Locator.bytes, zip_size::kZip64Locator);
        if (ZipDirFlags.Contains(THeaderType::htEnding64)) {
            const Int64 z64 = p - Int64(zip_size::kZip64Locator + zip_size::kZip64End);
            stream.ReadAt(z64, Zip64EndRecord.bytes, zip_size::kZip64End);
            // 63-bit values keep the arithmetic below defined for any bytes.
            const Int64 locatorOffset = Int64(Zip64Locator.EndRecordOffset() & 0x3FFFFFFFFFFFFFFFull);
            dirSize = Int64(Zip64EndRecord.DirSize() & 0x3FFFFFFFFFFFFFFFull);
            recordedOffset = Int64(Zip64EndRecord.DirOffset() & 0x3FFFFFFFFFFFFFFFull);
            endOfDir = z64;
            // As the locator says, then the record's own offset moved by as
            // much as the ZIP64 end record itself moved.
            candidates.push_back(locatorOffset - dirSize);
            candidates.push_back(recordedOffset + (z64 - locatorOffset));
        } else {
            candidates.push_back(recordedOffset);
        }
    }
    candidates.push_back(endOfDir - dirSize);

    // The comment: everything from the end of the end record to the end of
    // the range, whatever its length field says.
    if (recordEnd < endPos) {
        ZipCommentPosition = recordEnd;
        ZipCommentLength = endPos - recordEnd;
        if (MainComment) {
            stream.Seek(recordEnd, TSeekOrigin::soBeginning);
            MainComment->CopyFrom(stream, ZipCommentLength);
        }
    }

    // The first central header.
    std::vector<Int64> tries;
    for (Int64 c : candidates)
        if (std::find(tries.begin(), tries.end(), c) == tries.end()) tries.push_back(c);
    candidates = tries;
    Int64 d = -1;
    bool central = false;
    for (size_t k = 0; k < candidates.size() && !central; ++k) {
        const Int64 at = candidates[k];
        if (stream.ReadAt(at, CentralHeader.bytes, zip_size::kCentral) != int64_t(zip_size::kCentral)) {
            // A directory that cannot even be read where the fallback says
            // ends the search.
            if (k + 1 == candidates.size()) return 0;
            continue;
        }
        bool enc = false;
        if (GetHeaderType(CentralHeader.Signature(), 1, enc) == THeaderType::htCentral) {
            d = at;
            central = true;
            ArchiveShift = k == 0 ? 0 : at - recordedOffset;
        }
    }
    ZipDirPosition = d;

    if (!central) {
        ArchiveShift = 0;
        // Only local headers, perhaps: the first one from startPos on.
        const Int64 block = std::max<Int64>(Int64(tail.size()), 1);
        std::vector<uint8_t> buf(size_t(std::min<Int64>(block * kForwardBlocks, size - startPos)));
        buf.resize(size_t(std::max<int64_t>(stream.ReadAt(startPos, buf.data(), int64_t(buf.size())), 0)));
        for (size_t i = 0; i + 4 <= buf.size(); ++i) {
            bool enc = false;
            if (buf[i] == 'P' && GetHeaderType(rtl::GetLE32(buf.data() + i), 0, enc) == THeaderType::htLocal) {
                ZipDirFlags = THeaderTypeState{THeaderType::htLocal};
                return startPos + Int64(i);
            }
        }
        return -1;
    }

    ZipDirFlags.Include(THeaderType::htCentral);
    bool enc = false;
    if (GetHeaderType(CentralHeader.Signature(), 1, enc) == THeaderType::htCentral && enc) {
        DecryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), CentralHeader.bytes, CentralHeader.Signature());
        if (GetHeaderType(CentralHeader.Signature(), 1, enc) != THeaderType::htCentral) {
            ReportArchiveError(archiveFile_, "", "0", errors::kNotAnArchive);
            return -1;
        }
    }

    // The first entry's local header, its offset completed by the entry's
    // ZIP64 (or our high-size) extra field.
    TCentralHeaderRec first = CentralHeader;
    Int64 localOffset = first.LocalHeaderOffset();
    if (first.ExtraLength() > 0) {
        std::vector<uint8_t> extra(first.ExtraLength());
        const int64_t got = stream.ReadAt(d + Int64(zip_size::kCentral) + first.NameLength(), extra.data(),
                                   int64_t(extra.size()));
        extra.resize(size_t(std::max<int64_t>(got, 0)));
        TZipExtraResult r;
        ParseZipExtraBytes(extra, kExtraCentral, first.bytes, r);
        localOffset = Int64(first.LocalHeaderOffset()) | (Int64(r.Words[4]) << 32);
    }
    const Int64 l = localOffset + ArchiveShift;
    if (l < 0 || l >= size) {
        ReportArchiveError(archiveFile_, "", "0", errors::kNotAnArchive);
        return -1;
    }
    if (stream.ReadAt(l, LocalHeader.bytes, zip_size::kLocal) == int64_t(zip_size::kLocal) &&
        GetHeaderType(LocalHeader.Signature(), 0, enc) == THeaderType::htLocal)
        ZipDirFlags.Include(THeaderType::htLocal);
    return d;
}

}  // namespace vornix
