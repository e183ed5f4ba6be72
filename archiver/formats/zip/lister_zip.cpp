// The lister's catalogue of zip and jar archives: the central directory when
// there is one, the local headers when it is missing or damaged (after
// OnCorruptZipHeader agreed), the header-encrypted "PL" records, split sets
// (atZipMV) and sets spanned over removable disks (atZipDS).
#include <algorithm>
#include <cstdio>
#include <string>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/zip/zip_extra_fields.h"
#include "archiver/engine/zip/zip_names.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

namespace {

using enum TArcType;

constexpr uint32_t kAttrVolumeLabel = 0x08;
// Bytes of the traditional cipher's header in front of entry data.
constexpr Int64 kTradHeaderSize = 12;

Int64 WithHigh(uint32_t low, Word high) { return Int64(low) | (Int64(high) << 32); }

// The size the listing shows for the data of an entry: the traditional
// cipher's 12-byte header is not part of it. AES entries keep their size
// (the central and the local walk alike).
Int64 ShownPackedSize(Int64 packed, bool encrypted, Word method) {
    if (encrypted && packed > kTradHeaderSize - 1 && method != zip_method::kAes) return packed - kTradHeaderSize;
    return packed;
}

class TZipListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override;
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    void CentralStep(TQuarvo& q);
    void LocalStep(TQuarvo& q);
    void NotAHeader(TQuarvo& q);
    // The name bytes as stored (decrypted for "PL" records) into the entry,
    // decoded by the header's flags, host and extra field.
    void TakeName(TQuarvo& q, std::span<const uint8_t> raw, bool encrypted, Word flags, int host,
                  std::span<const uint8_t> extra);
    void ParseExtra(TQuarvo& q, std::span<const uint8_t> data, Integer kind);

    bool central_ = false;
    std::string scratch_;
};

void TZipListWalker::LocateFirstHeader(TQuarvo& q) {
    const TArcType type = q.ArcType();
    if (type == atZipDS) {
        auto report = [&q](const String& f, const String& e, const String& v, Integer c) {
            q.ReportArchiveError(f, e, v, c);
        };
        auto raise = [&q](const String& f, const String& e, const String& v, Integer c) {
            q.RaiseArchiveError(f, e, v, c);
        };
        q.SpanObj->Init(&q, &q.CancelFlag, q.OnDiskInDrvErr, q.OnDiskWriteProtectErr, report, raise);
        if (!q.SpanObj->ChangeDisk(q.ListStream, 0) || !q.ListStream) {
            q.ListStream.reset();
            q.ListStreamChanged();
            return;
        }
        q.ListStreamChanged();
        q.ArchiveStart = q.ZipDirPosition >= 0 ? q.ZipDirPosition : Int64(q.EndRecord.DirOffset());
    }

    if (type == atJar || type == atJarExe || type == atZip || type == atZipExe) {
        const bool whole =
            q.ZipDirFlags.Contains(THeaderType::htEnding) && q.ZipDirFlags.Contains(THeaderType::htCentral);
        if (!whole) {
            if (!q.OnCorruptZipHeader) {
                q.ReportRequiredEvent("OnCorruptZipHeader");
                q.ForgetArcType();
                return;
            }
            bool cancel = true;
            q.OnCorruptZipHeader(&q, q.ZipDirFlags, cancel);
            if (cancel) {
                q.ArchiveStart = q.ArchiveSize;
                return;
            }
        }
    }

    q.WalkEnd = q.ArchiveSize;
    if (!q.ZipDirFlags.Contains(THeaderType::htCentral)) q.ZipDirFlags = THeaderTypeState{THeaderType::htLocal};

    if (q.ZipDirFlags == THeaderTypeState{THeaderType::htLocal}) {
        central_ = false;
        // Method names of local entries must not see a directory record.
        q.CentralHeader.Clear();
        // Neither a directory nor a whole local header: nothing to list,
        // which is said, not passed over.
        if (q.ReadAt(q.ArchiveStart, q.LocalHeader.bytes, zip_size::kLocal) != Int64(zip_size::kLocal))
            return q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        bool enc = false;
        const uint32_t sig = q.LocalHeader.Signature();
        if (sig == zip_sig::kSpanMarker) q.ArchiveStart += 4;
        else if (GetHeaderType(sig, 0, enc) != THeaderType::htLocal) return;
        q.HeaderBuffer = q.LocalHeader.bytes;
        q.HeaderReadSize = Integer(zip_size::kLocal);
    } else if (q.ZipDirFlags.Contains(THeaderType::htCentral)) {
        central_ = true;
        if (q.ReadAt(q.ArchiveStart, q.CentralHeader.bytes, zip_size::kCentral) != Int64(zip_size::kCentral)) return;
        q.HeaderBuffer = q.CentralHeader.bytes;
        q.HeaderReadSize = Integer(zip_size::kCentral);
    } else {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
    }
}

void TZipListWalker::ReadHeaders(TQuarvo& q) {
    if (central_) CentralStep(q);
    else LocalStep(q);
}

void TZipListWalker::NotAHeader(TQuarvo& q) {
    // The first record decides whether this is a zip at all; behind the
    // last entry the end records follow, which is the normal end.
    if (q.HeadersWalked == 0) q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
    q.EndWalk();
}

void TZipListWalker::TakeName(TQuarvo& q, std::span<const uint8_t> raw, bool encrypted, Word flags, int host,
                              std::span<const uint8_t> extra) {
    std::string_view name(reinterpret_cast<const char*>(raw.data()), raw.size());
    if (encrypted) {
        scratch_.assign(name);
        DecryptHeaderBytes(q.ZipCryptKeys(ZipCryptSet::Header), scratch_.data(), scratch_.size());
        name = scratch_;
    }
    q.SetEntryNameUtf8(DecodeZipEntryName(name, flags, host, extra, q.TranslateOemChar ? q.OemCodePage() : 0));
}

void TZipListWalker::ParseExtra(TQuarvo& q, std::span<const uint8_t> data, Integer kind) {
    TZipExtraResult r;
    std::span<uint8_t> header = kind == kExtraCentral ? std::span<uint8_t>(q.CentralHeader.bytes)
                                                      : std::span<uint8_t>(q.LocalHeader.bytes);
    const bool ok = ParseZipExtraBytes(data, kind, header, r);
    std::copy(std::begin(r.Words), std::end(r.Words), q.ExtraWords);
    q.AesExtra = r.AesExtra;
    q.StrongCryptExtra = r.StrongCryptExtra;
    q.HasAesExtra = r.HasAesExtra;
    q.HasStrongCryptExtra = r.HasStrongCryptExtra;
    if (!ok) q.ReportArchiveError(q.GetArchiveFile(), q.EntryFileName, "0", errors::kMaxFileSize);
}

void TZipListWalker::CentralStep(TQuarvo& q) {
    auto& h = q.CentralHeader;
    bool enc = false;
    const uint32_t sig = h.Signature();
    if (GetHeaderType(sig, 1, enc) != THeaderType::htCentral) return NotAHeader(q);
    q.HeaderEncrypted = enc;
    if (enc) DecryptHeaderRecord(q.ZipCryptKeys(ZipCryptSet::Header), h.bytes, sig);

    const size_t nameLen = h.NameLength(), extraLen = h.ExtraLength(), commentLen = h.CommentLength();
    const Int64 namePos = q.ReadPosition;
    // Name and extra field in one view (at most 128 KiB, inside the window).
    const auto v = q.ViewAt(namePos, nameLen + extraLen);
    if (v.size() < nameLen + extraLen) return q.EndWalk();  // the record runs past the end
    TakeName(q, v.first(nameLen), enc, h.Flags(), h.VersionMadeBy() >> 8, v.subspan(nameLen, extraLen));
    ParseExtra(q, v.subspan(nameLen, extraLen), kExtraCentral);
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);

    const TArcType type = q.ArcType();
    if (type != atZipDS && type != atZipMV && !q.ZipDirFlags.Contains(THeaderType::htLocal))
        q.ReportArchiveError(q.EntryFileName, "", "0", errors::kNotAnArchive);

    q.ReadPosition = namePos + Int64(nameLen + extraLen);
    // The entry comment: nobody shows it, but it is read as the record's
    // part it is; ReadZString moves over its declared length.
    if (commentLen > 0) q.ReadZString(Integer(commentLen));

    ++q.HeadersWalked;
    if (!q.EntrySelected(q.EntryFileName)) return;
    if (h.ExternalAttr() & zip_attr::kFolder) {
        if (!q.ShowEmptyDirs) return;
        ++q.FileCount;
        q.ReportEntry();
        return;
    }
    ++q.FileCount;
    q.AddTotals(WithHigh(h.UnpackedSize(), q.ExtraWords[3]), WithHigh(h.PackedSize(), q.ExtraWords[2]));
    q.ReportEntry();
}

void TZipListWalker::LocalStep(TQuarvo& q) {
    auto& h = q.LocalHeader;
    bool enc = false;
    const uint32_t sig = h.Signature();
    if (GetHeaderType(sig, 0, enc) != THeaderType::htLocal) return NotAHeader(q);
    q.HeaderEncrypted = enc;
    if (enc) DecryptHeaderRecord(q.ZipCryptKeys(ZipCryptSet::Header), h.bytes, sig);

    const size_t nameLen = h.NameLength(), extraLen = h.ExtraLength();
    const Int64 namePos = q.ReadPosition;
    // A header without a name is bytes that look like a header (a run of
    // spaces after a signature): damage to report, not an entry to list.
    if (nameLen == 0) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kBadLocalOffset);
        return q.EndWalk();
    }
    const auto v = q.ViewAt(namePos, nameLen + extraLen);
    if (v.size() < nameLen + extraLen) return q.EndWalk();
    TakeName(q, v.first(nameLen), enc, h.Flags(), kZipHostUnknown, v.subspan(nameLen, extraLen));
    ParseExtra(q, v.subspan(nameLen, extraLen), kExtraLocal);
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);

    const Int64 packed = WithHigh(h.PackedSize(), q.ExtraWords[2]);
    ++q.HeadersWalked;
    if (q.NameSelected(q.EntryFileName)) {
        ++q.FileCount;
        q.AddTotals(WithHigh(h.UnpackedSize(), q.ExtraWords[3]), packed);
        q.ReportEntry();
    }
    // Entries whose sizes stand only in a data descriptor say 0 here; the
    // next step then meets their data and ends the walk.
    q.ReadPosition = namePos + Int64(nameLen + extraLen) + packed;
}

Int64 TZipListWalker::FillEntry(TQuarvo& q) {
    if (!central_) {
        const auto& h = q.LocalHeader;
        const Int64 packed = WithHigh(h.PackedSize(), q.ExtraWords[2]);
        const Int64 unpacked = WithHigh(h.UnpackedSize(), q.ExtraWords[3]);
        q.EntryDate = DosDateTimeToDateTime(h.DosDateTime());
        q.VersionMadeBy = q.VersionNeeded = h.VersionNeeded();
        q.EntryCrc = h.Crc();
        q.EntryEncrypted = (h.Flags() & zip_flag::kEncrypted) != 0;
        q.PackedSize = ShownPackedSize(packed, q.EntryEncrypted, h.Method());
        q.UnpackedSize = unpacked;
        q.MethodName = q.GetMethodName(h.Method(), h.Flags());
        q.MethodCode = h.Method();
        q.InternalAttr = 0;
        q.EntryAttr = 0;
        q.EntryRatio = CompressRatio64(unpacked, packed);
        return q.ArchiveStart;
    }

    const auto& h = q.CentralHeader;
    const Int64 packed = WithHigh(h.PackedSize(), q.ExtraWords[2]);
    const Int64 unpacked = WithHigh(h.UnpackedSize(), q.ExtraWords[3]);
    const uint32_t ext = h.ExternalAttr();
    q.EntryDate = DosDateTimeToDateTime(h.DosDateTime());
    q.VersionMadeBy = h.VersionMadeBy();
    q.VersionNeeded = h.VersionNeeded();
    q.EntryCrc = h.Crc();
    q.EntryEncrypted = (h.Flags() & zip_flag::kEncrypted) != 0;
    q.PackedSize = ShownPackedSize(packed, q.EntryEncrypted, h.Method());
    q.UnpackedSize = unpacked;
    if (ext & (zip_attr::kFolder | kAttrVolumeLabel)) q.MethodName.clear();
    else q.MethodName = q.GetMethodName(h.Method(), h.Flags());
    q.MethodCode = h.Method();
    q.InternalAttr = h.InternalAttr();
    q.EntryAttr = Integer(ext & 0xFFFF);
    // From the whole sizes: a ZIP64 entry's 32-bit fields hold only their
    // low halves.
    q.EntryRatio = CompressRatio64(unpacked, packed);

    const Integer disk = h.DiskNumberStart();
    if (q.ArcType() == atZipDS) {
        char label[16];
        std::snprintf(label, sizeof label, "PKBACK# %03d", int(disk) + 1);
        q.VolumeName = label;
    } else if (q.ArcType() == atZipMV) {
        Integer lastDisk = q.EndRecord.DiskNumber();
        if (lastDisk == 0xFFFF && q.ZipDirFlags.Contains(THeaderType::htEnding64))
            lastDisk = Integer(std::min<uint32_t>(q.Zip64EndRecord.DiskNumber(), 0xFFFF));
        q.VolumeNumber = disk;
        Integer counter = disk;
        q.VolumeName = q.NextVolumeName(q.GetArchiveFile(), counter, true, lastDisk + 1);
    }
    // Where the local header really is: the recorded offset moved by the
    // data in front of the archive.
    return WithHigh(h.LocalHeaderOffset(), q.ExtraWords[4]) + q.ArchiveShift;
}

}  // namespace

std::vector<TFormatWalker> ZipListWalkers() {
    TListWalkerFactory f = [] { return std::make_unique<TZipListWalker>(); };
    return {{atJar, f}, {atJarExe, f}, {atZip, f}, {atZipExe, f}, {atZipDS, f}, {atZipMV, f}};
}

}  // namespace vornix
