/*
 * Cuts a zip archive into parts of a fixed size, copying each entry's local header and data as
 * they stand and writing a new central directory and end records. RunSplit checks the request,
 * then takes one TSplitRun through Prepare, Plan, Write and Commit, in that order. Prepare reads
 * the source's directory and local headers into entries_. Plan runs Layout dry to learn where each
 * entry lands, and Write runs the same Layout with writing_ set, so both passes must take the same
 * decisions. Parts grow in temporary files and get their final names in Commit; whatever was not
 * renamed is removed with the run.
 */
#include "archiver/formats/zip/archive_splitter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/zip/zip_extra_fields.h"
#include "archiver/engine/zip/zip_records.h"
#include "platform/hooks.h"
#include "platform/os_error.h"
#include "platform/replace_file.h"
#include "platform/temp_files.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// A copy looks for cancellation after each block, so this size also bounds how much is written
// before a cancel takes effect.
constexpr Int64 kCopyBlock = 128 * 1024;
// The disk number of a central record is 16 bits; a set of more parts
// would need ZIP64 disk numbers, which no part size worth having calls for.
constexpr Int64 kMaxParts = 0xFFFF;
// These two records stand directly before the ordinary end record, so the source's directory has
// to end this much earlier and the new tail grows by as much.
constexpr Int64 kZip64Tail = Int64(zip_size::kZip64End + zip_size::kZip64Locator);
constexpr Integer kSizeTooSmall = 25298;  // "Size to small"

// Device and inode name a file however its path is spelled, so a link to the source is recognised
// as the source.
struct TFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool valid = false;
};

// Follows symbolic links. An empty name or a failed stat gives an id that is not valid.
TFileId IdOf(const String& name) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

// Two ids that are not valid do not match, so a target that does not exist yet is not mistaken for
// the source.
bool SameFile(const TFileId& a, const TFileId& b) { return a.valid && b.valid && a.dev == b.dev && a.ino == b.ino; }

// Uses lstat, so a symbolic link counts as itself even when what it points to is gone. Anything
// but a directory counts as existing.
bool RegularFileExists(const String& name) {
    struct stat st {};
    return !name.empty() && ::lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Where a field of the ZIP64 extra field (0x0001) of a central record sits,
// as far as the field holds it; -1 when it does not.
struct TZip64Slots {
    Int64 fieldAt = -1;  // offset of the field's id within the extra field
    Int64 fieldSize = 0;
    // A slot stays -1 when the record's own field is not at its marker, and also when the ZIP64
    // field ends too early.
    Int64 unpacked = -1, packed = -1, offset = -1, disk = -1;  // within the extra field
};

// The ZIP64 field holds just those values whose own field in the record is at its marker, in a
// fixed order, so the positions depend on `h`. With the field at 0 and only the offset marked, the
// offset sits at 4; with the unpacked size marked as well, it sits at 12.
TZip64Slots FindZip64Slots(const std::vector<uint8_t>& extra, const TCentralHeaderRec& h) {
    TZip64Slots s;
    size_t pos = 0;
    // The size below is cut to what is left, so `pos` cannot pass the end and this unsigned
    // subtraction cannot wrap.
    while (extra.size() - pos >= 4) {
        const uint16_t id = rtl::GetLE16(extra.data() + pos);
        // A field that declares more than remains is cut: 20 declared bytes at the start of a
        // 10-byte extra field count as 6.
        const size_t size = std::min<size_t>(rtl::GetLE16(extra.data() + pos + 2), extra.size() - pos - 4);
        if (id == zip_extra::kZip64) {
            s.fieldAt = Int64(pos);
            s.fieldSize = Int64(size);
            Int64 at = Int64(pos) + 4;
            const Int64 end = at + Int64(size);
            auto take = [&](bool present, Int64 width, Int64& slot) {
                if (!present) return;
                // A value that does not fit keeps its slot at -1 but still moves `at` on, so the
                // values after it fail too instead of being read from the wrong bytes. In a
                // 12-byte field with both sizes marked, the unpacked size is found and the packed
                // size is not.
                if (at + width <= end) slot = at;
                at += width;
            };
            take(h.UnpackedSize() == kZip64Marker, 8, s.unpacked);
            take(h.PackedSize() == kZip64Marker, 8, s.packed);
            take(h.LocalHeaderOffset() == kZip64Marker, 8, s.offset);
            take(h.DiskNumberStart() == 0xFFFF, 4, s.disk);
            return s;
        }
        pos += 4 + size;
    }
    return s;
}

// The position of our own high-size field (0x0064) within the extra field
// when it holds the offset word, else -1.
Int64 FindHighSizeOffsetWord(const std::vector<uint8_t>& extra) {
    size_t pos = 0;
    while (extra.size() - pos >= 4) {
        const uint16_t id = rtl::GetLE16(extra.data() + pos);
        const size_t declared = rtl::GetLE16(extra.data() + pos + 2);
        const size_t size = std::min<size_t>(declared, extra.size() - pos - 4);
        // The id and size take four bytes and four payload bytes come before the word, so the
        // payload must have at least 6 bytes to hold it whole. A field at position 0 gives 8.
        if (id == zip_extra::kHighSizes && size >= 6) return Int64(pos + 4 + 4);
        pos += 4 + size;
    }
    return -1;
}

// Tells just whether the field is present, not whether its values are complete. ReadLocalHeaders
// uses the answer to choose the likely width of a data descriptor.
bool HasZip64Field(const std::vector<uint8_t>& extra) {
    size_t pos = 0;
    while (extra.size() - pos >= 4) {
        if (rtl::GetLE16(extra.data() + pos) == zip_extra::kZip64) return true;
        pos += 4 + std::min<size_t>(rtl::GetLE16(extra.data() + pos + 2), extra.size() - pos - 4);
    }
    return false;
}

String ThousandsText(Int64 value) {
    const char* sep = std::localeconv() ? std::localeconv()->thousands_sep : nullptr;
    // The plain "C" locale has an empty separator, so a comma stands in for it.
    const String separator = sep && *sep ? String(sep) : String(",");
    String digits = rtl::IntToStr(value < 0 ? -value : value);
    String out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in wherever the digits still to come are a multiple of three: 1457664
        // gets one before its 2nd and its 5th digit and becomes 1,457,664.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

}  // namespace

// ---- One split --------------------------------------------------------------------------

class TArchiveSplitter::TSplitRun {
public:
    // The splitter and the stream are held by reference and must outlive the run.
    TSplitRun(TArchiveSplitter& s, TStream32& source, const String& target, Int64 partSize, const TFileId& sourceId)
        : s_(s), src_(source), target_(target), size_(partSize), sourceId_(sourceId) {}
    // Runs on early returns and exceptions too, which is how the temporary files of a failed or
    // cancelled split are removed.
    ~TSplitRun() { Discard(); }

    // Reads the directory and every entry's local header; false (reported)
    // for an archive that cannot be split as it stands.
    bool Prepare();
    // Lays the set out without writing; then the names. False (reported)
    // when the set cannot be made with this part size.
    bool Plan();
    // Writes the parts as planned into temporary files.
    bool Write();
    // Gives the parts their names, the last one last.
    bool Commit();
    Int64 Parts() const { return parts_; }
    bool CopyRange(Int64 from, Int64 count);

private:
    // Filled in stages: ReadDirectory sets the record and its signature, ReadLocalHeaders the
    // source position and lengths, and the dry layout the new place. `newDisk` counts from 0, and
    // `newOffset` counts from the start of that part.
    struct TEntry {
        std::vector<uint8_t> central;  // record, name, extra field, comment; deciphered
        uint32_t signature = 0;        // as met ("PK" or "PL")
        Int64 localStart = 0;
        Int64 headerLength = 0;        // local header, name and extra field
        Int64 dataLength = 0;          // packed data and data descriptor
        Int64 newOffset = 0;
        Int64 newDisk = 0;
    };

    // Reports the first failure and stays silent afterwards, so an error met deep in a call is not
    // reported again on the way out. The result is false so that callers can return it directly.
    bool Fail(Integer code, const String& volume = "0") {
        if (!failed_) s_.ReportArchiveError(s_.GetArchiveFile(), "", volume, code);
        failed_ = true;
        return false;
    }
    bool ReadDirectory();
    bool ReadLocalHeaders();
    Int64 DescriptorLength(const TEntry& e, const TCentralHeaderRec& h, Int64 packed, Int64 unpacked,
                           bool localZip64, Int64 dataEnd);
    bool Layout();
    bool OpenNextPart();
    bool FinishPart();
    bool WriteBytes(const uint8_t* data, Int64 count);
    // Marks the run failed without a report, so a later Fail in the same run stays silent as well.
    bool Cancelled() {
        if (s_.GetCancel()) failed_ = true;
        return s_.GetCancel();
    }
    // The central record of `e` with its new offset and disk (ZIP64 slot
    // added when the offset needs one), enciphered again for "PL" archives.
    bool BuildCentral(const TEntry& e, std::vector<uint8_t>& out);
    void BuildDirectory();
    std::vector<uint8_t> BuildTail();
    void Discard();

    TArchiveSplitter& s_;
    TStream32& src_;
    // The set's name as the split began (a handler may change the
    // component's while the split runs).
    const String target_;
    const Int64 size_;
    const TFileId sourceId_;
    bool failed_ = false;

    std::vector<TEntry> entries_;
    std::vector<uint8_t> comment_;
    // Also the upper bound for local headers and their data: an entry that reaches past it is
    // refused.
    Int64 dirPosition_ = 0;  // in the source
    bool sourceZip64_ = false;

    // The layout: a dry pass fills it, the writing pass follows it.
    bool writing_ = false;
    bool single_ = false;   // fits one part: a plain zip without the marker
    bool zip64_ = false;    // ZIP64 end records in the last part
    Int64 parts_ = 0;       // parts opened so far in this pass
    Int64 pos_ = 0;         // bytes in the current part
    std::vector<uint8_t> directory_;
    std::vector<Int64> recordStarts_;  // within directory_
    // Disk numbers count from 0, and each offset counts from the start of its own part.
    Int64 dirDisk_ = 0, dirOffset_ = 0, tailDisk_ = 0, tailOffset_ = 0, entriesOnLastDisk_ = 0;

    std::vector<String> names_;  // final names, part 1 first
    // An emptied name marks a part that already has its final name, and Discard passes over it.
    std::vector<String> temps_;  // temporary files written, part 1 first
    std::unique_ptr<THandleStream32> part_;
};

// Detection has to come first, because ReadDirectory works from the positions and end records held
// by the component. ReadLocalHeaders in turn needs the entries and the directory position that
// ReadDirectory sets.
bool TArchiveSplitter::TSplitRun::Prepare() {
    // The type, directory and end records as the file is now.
    const TArcType type = s_.DetectArchiveType(src_);
    if (type != TArcType::atZip && type != TArcType::atZipExe && type != TArcType::atJar &&
        type != TArcType::atJarExe)
        return Fail(errors::kUnsupportedType);
    return ReadDirectory() && ReadLocalHeaders();
}

bool TArchiveSplitter::TSplitRun::ReadDirectory() {
    if (!s_.ZipDirFlags.Contains(THeaderType::htCentral) || s_.ZipDirPosition < 0 || s_.ZipEndPosition < 0)
        return Fail(errors::kFileListUnreadable);
    // The declared directory must lie between where it was found and the
    // records that end it; entries past the declared count are not trusted.
    const uint32_t endSig = s_.ZipEndSignature;
    // The directory may reach as far as the end record; the ZIP64 form below moves this limit
    // back.
    Int64 dirSize = 0, endOfDirectory = s_.ZipEndPosition;
    // The mask cuts the comparison down to the bits the end record can hold. With a 16-bit count,
    // 70000 entries are declared as 4464 and still agree; the ZIP64 count is compared in full.
    uint64_t declared = 0, declaredMask = ~uint64_t(0);
    Int64 commentLength = 0;
    if (IsLargeEndRecordSig(endSig)) {
        dirSize = s_.LargeEndRecord.DirSize();
        declared = s_.LargeEndRecord.EntriesTotal();
        declaredMask = 0xFFFF;
        commentLength = s_.LargeEndRecord.CommentLength();
    } else if (s_.ZipDirFlags.Contains(THeaderType::htEnding64)) {
        sourceZip64_ = true;
        // Clearing the top two bits keeps the value from turning negative as an Int64, which the
        // range check below relies on.
        dirSize = Int64(s_.Zip64EndRecord.DirSize() & 0x3FFFFFFFFFFFFFFFull);
        declared = s_.Zip64EndRecord.EntriesTotal();
        endOfDirectory -= kZip64Tail;
        commentLength = s_.EndRecord.CommentLength();
    } else {
        dirSize = s_.EndRecord.DirSize();
        declared = s_.EndRecord.EntriesTotal();
        declaredMask = 0xFFFF;
        commentLength = s_.EndRecord.CommentLength();
    }
    dirPosition_ = s_.ZipDirPosition;
    // The position is tested before the subtraction, so the room left is not negative, and no sum
    // of two values from the file is formed that could overflow.
    if (dirSize <= 0 || dirPosition_ > endOfDirectory || dirSize > endOfDirectory - dirPosition_)
        return Fail(errors::kFileListUnreadable);

    // The comment as far as the file holds it.
    if (commentLength > 0 && s_.ZipCommentPosition >= 0) {
        comment_.resize(size_t(std::min<Int64>(commentLength, s_.ZipCommentLength)));
        if (src_.ReadAt(s_.ZipCommentPosition, comment_.data(), Int64(comment_.size())) != Int64(comment_.size()))
            return Fail(errors::kReadError);
    }

    Int64 pos = 0;
    // Stops when too little is left for a fixed record. Bytes that remain after the last record
    // are tolerated, provided the count agrees at the end.
    while (dirSize - pos >= Int64(zip_size::kCentral)) {
        TCentralHeaderRec h;
        if (src_.ReadAt(dirPosition_ + pos, h.bytes, Int64(zip_size::kCentral)) != Int64(zip_size::kCentral))
            return Fail(errors::kReadError);
        bool encrypted = false;
        const uint32_t sig = h.Signature();
        // A different record ends the walk without an error here; the count check after the loop
        // decides whether it ended too early.
        if (GetHeaderType(sig, 1, encrypted) != THeaderType::htCentral) break;
        // The fixed part must be deciphered before its name, extra field and comment lengths are
        // read, since they give the size of the whole record.
        if (encrypted) DecryptHeaderRecord(s_.ZipCryptKeys(ZipCryptSet::Header), h.bytes, sig);
        const Int64 length =
            Int64(zip_size::kCentral) + h.NameLength() + h.ExtraLength() + h.CommentLength();
        // Checked before memory is taken for the record, so its size stays within the directory.
        if (length > dirSize - pos) return Fail(errors::kFileListUnreadable);
        TEntry e;
        e.signature = sig;
        e.central.resize(size_t(length));
        std::memcpy(e.central.data(), h.bytes, zip_size::kCentral);
        const Int64 rest = length - Int64(zip_size::kCentral);
        const Int64 restAt = dirPosition_ + pos + Int64(zip_size::kCentral);
        if (rest > 0 && src_.ReadAt(restAt, e.central.data() + zip_size::kCentral, rest) != rest)
            return Fail(errors::kReadError);
        // The name is deciphered here, while the extra field and comment are taken as they stand.
        // BuildCentral enciphers the same two pieces again.
        if (encrypted)
            DecryptHeaderBytes(s_.ZipCryptKeys(ZipCryptSet::Header), e.central.data() + zip_size::kCentral,
                               h.NameLength());
        entries_.push_back(std::move(e));
        pos += length;
        if (Cancelled()) return false;
    }
    // An empty directory is refused as well, so the later steps can count on at least one entry.
    if (entries_.empty() || (uint64_t(entries_.size()) & declaredMask) != (declared & declaredMask))
        return Fail(errors::kFileListUnreadable);
    return true;
}

// The caller has checked that the packed data ends at or before the directory, so `dataEnd` does
// not lie past dirPosition_ and the length to read is not negative.
Int64 TArchiveSplitter::TSplitRun::DescriptorLength(const TEntry&, const TCentralHeaderRec& h, Int64 packed,
                                                    Int64 unpacked, bool localZip64, Int64 dataEnd) {
    // The descriptor's forms: with or without its signature, with 32- or
    // 64-bit sizes. The one whose CRC and sizes agree with the central
    // record wins; without agreement the local header's ZIP64 field and the
    // signature decide.
    uint8_t b[24] = {};
    // 24 bytes hold the longest form: signature, CRC and two 64-bit sizes. The read stops at the
    // directory, so its bytes cannot pass for a descriptor.
    const Int64 got = src_.ReadAt(dataEnd, b, std::min<Int64>(24, dirPosition_ - dataEnd));
    struct TForm {
        bool signature, wide;
    };
    // The order settles ties. For an empty entry with CRC 0, a 24-byte descriptor with signature
    // also matches the 16-byte form, as its sizes are all zeros; the width that the local header
    // suggests is tried first and wins.
    const TForm forms[] = {{true, localZip64}, {true, !localZip64}, {false, localZip64}, {false, !localZip64}};
    for (const TForm& f : forms) {
        const Int64 at = f.signature ? 4 : 0;
        const Int64 length = at + (f.wide ? 20 : 12);
        if (length > got) continue;
        if (f.signature && rtl::GetLE32(b) != zip_sig::kDataDescriptor) continue;
        if (rtl::GetLE32(b + at) != h.Crc()) continue;
        // The 32-bit form is compared with the low halves of the sizes, so a packed size of
        // 5368709120 matches a stored 1073741824.
        const bool sizes = f.wide ? rtl::GetLE64(b + at + 4) == uint64_t(packed) &&
                                        rtl::GetLE64(b + at + 12) == uint64_t(unpacked)
                                  : rtl::GetLE32(b + at + 4) == uint32_t(packed) &&
                                        rtl::GetLE32(b + at + 8) == uint32_t(unpacked);
        if (sizes) return length;
    }
    // Nothing agreed, so this length is an assumption and may run past the directory;
    // ReadLocalHeaders checks it before use.
    const bool signature = got >= 4 && rtl::GetLE32(b) == zip_sig::kDataDescriptor;
    return (signature ? 4 : 0) + (localZip64 ? 20 : 12);
}

// Finds the exact range of source bytes that belongs to each entry: local header, packed data and,
// where the header's flag says so, the data descriptor. Sizes and offset come from the central
// record, since a local header followed by a descriptor need not hold them.
bool TArchiveSplitter::TSplitRun::ReadLocalHeaders() {
    struct TSpan {
        Int64 from, to;
    };
    std::vector<TSpan> spans;
    spans.reserve(entries_.size());
    for (TEntry& e : entries_) {
        TCentralHeaderRec h;
        std::memcpy(h.bytes, e.central.data(), zip_size::kCentral);
        const std::vector<uint8_t> extra(e.central.begin() + Int64(zip_size::kCentral) + h.NameLength(),
                                         e.central.begin() + Int64(zip_size::kCentral) + h.NameLength() +
                                             h.ExtraLength());
        TZipExtraResult r;
        if (!ParseZipExtraBytes(extra, kExtraCentral, h.bytes, r)) return Fail(errors::kMaxFileSize);
        // The record gives the low 32 bits and the parsed extra field the bits above them. A low
        // offset of 16 with a high word of 1 gives 4294967312.
        const Int64 packed = Int64(h.PackedSize()) | (Int64(r.Words[2]) << 32);
        const Int64 unpacked = Int64(h.UnpackedSize()) | (Int64(r.Words[3]) << 32);
        const Int64 offset = Int64(h.LocalHeaderOffset()) | (Int64(r.Words[4]) << 32);
        // The shift turns a recorded offset into a position in this file. New offsets count from
        // the start of a part, so the shift is not carried into the set.
        e.localStart = offset + s_.ArchiveShift;
        // A whole fixed local header must fit before the directory, or the read below would run
        // into it.
        if (e.localStart < 0 || e.localStart > dirPosition_ - Int64(zip_size::kLocal))
            return Fail(errors::kBadLocalOffset);

        TLocalHeaderRec local;
        if (src_.ReadAt(e.localStart, local.bytes, Int64(zip_size::kLocal)) != Int64(zip_size::kLocal))
            return Fail(errors::kReadError);
        bool encrypted = false;
        const uint32_t sig = local.Signature();
        if (GetHeaderType(sig, 0, encrypted) != THeaderType::htLocal) return Fail(errors::kBadLocalOffset);
        // Deciphered just to learn the lengths and flags. Layout copies the header from the
        // source, so it reaches the part still enciphered.
        if (encrypted) DecryptHeaderRecord(s_.ZipCryptKeys(ZipCryptSet::Header), local.bytes, sig);
        e.headerLength = Int64(zip_size::kLocal) + local.NameLength() + local.ExtraLength();
        const Int64 dataStart = e.localStart + e.headerLength;
        // The first test keeps the subtraction in the second from going below zero.
        if (dataStart > dirPosition_ || packed > dirPosition_ - dataStart) return Fail(errors::kLocalHeaderMismatch);
        e.dataLength = packed;
        if (local.Flags() & zip_flag::kDescriptor) {
            // The extra field is the last piece of the local header and so ends where the data
            // starts. It is read for its ZIP64 field, which hints at the descriptor's width.
            std::vector<uint8_t> localExtra(local.ExtraLength());
            const Int64 want = Int64(localExtra.size());
            if (want > 0 && src_.ReadAt(dataStart - want, localExtra.data(), want) != want)
                return Fail(errors::kReadError);
            const Int64 d = DescriptorLength(e, h, packed, unpacked, HasZip64Field(localExtra), dataStart + packed);
            if (d > dirPosition_ - dataStart - packed) return Fail(errors::kLocalHeaderMismatch);
            e.dataLength += d;
        }
        // `to` is the first byte after the entry, so entries that merely touch do not overlap.
        spans.push_back({e.localStart, dataStart + e.dataLength});
        if (Cancelled()) return false;
    }
    // Entries sharing their bytes would be copied once for every record: a
    // small forged archive could fill a disk. Such an archive is refused.
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.from < b.from; });
    // With the spans sorted by start, comparing neighbours is enough. Ranges 0 to 100 and 100 to
    // 150 pass, while 0 to 120 and 100 to 150 are refused, as are two records for the same entry.
    for (size_t i = 0; i + 1 < spans.size(); ++i)
        if (spans[i].to > spans[i + 1].from) return Fail(errors::kBadLocalOffset);
    return true;
}

// Makes the record for the set out of the one read from the source, changing just the offset, the
// disk number and what depends on them. It needs the entry's new place, so it runs after the dry
// pass has placed the entries.
bool TArchiveSplitter::TSplitRun::BuildCentral(const TEntry& e, std::vector<uint8_t>& out) {
    TCentralHeaderRec h;
    std::memcpy(h.bytes, e.central.data(), zip_size::kCentral);
    const size_t nameAt = zip_size::kCentral;
    const size_t extraAt = nameAt + h.NameLength();
    const size_t commentAt = extraAt + h.ExtraLength();
    std::vector<uint8_t> extra(e.central.begin() + Int64(extraAt), e.central.begin() + Int64(commentAt));

    // Has to happen while `h` still holds its old markers, because they say which values the ZIP64
    // field contains.
    const TZip64Slots slots = FindZip64Slots(extra, h);
    const uint64_t offset = uint64_t(e.newOffset);
    // A record that already keeps its offset in a ZIP64 slot goes on doing so, even for a small
    // offset. Dropping the marker would change how the field's remaining values are read.
    if (h.LocalHeaderOffset() == kZip64Marker && slots.offset >= 0) {
        rtl::PutLE64(extra.data() + slots.offset, offset);
    } else if (offset < kZip64Marker) {
        h.SetLocalHeaderOffset(uint32_t(offset));
    } else {
        // The offset needs 64 bits and the record has no room for it: its
        // ZIP64 field is made again with the values it held and the offset.
        std::vector<uint8_t> field;
        auto put64 = [&field](uint64_t v) {
            uint8_t b[8];
            rtl::PutLE64(b, v);
            field.insert(field.end(), b, b + 8);
        };
        // A value that is marked but that the old field did not hold is written as 0, so the
        // values after it keep their places.
        auto slot = [&extra](Int64 at) { return at >= 0 ? rtl::GetLE64(extra.data() + at) : 0; };
        // The order is fixed: unpacked size, packed size, offset, disk number, each present just
        // when its marker is set. A record that needs nothing but the offset gets 8 bytes of
        // values and a 12-byte field.
        if (h.UnpackedSize() == kZip64Marker) put64(slot(slots.unpacked));
        if (h.PackedSize() == kZip64Marker) put64(slot(slots.packed));
        put64(offset);
        if (h.DiskNumberStart() == 0xFFFF) {
            uint8_t b[4];
            rtl::PutLE32(b, uint32_t(e.newDisk));
            field.insert(field.end(), b, b + 4);
        }
        std::vector<uint8_t> rebuilt;
        uint8_t head[4];
        rtl::PutLE16(head, zip_extra::kZip64);
        rtl::PutLE16(head + 2, uint16_t(field.size()));
        rebuilt.insert(rebuilt.end(), head, head + 4);
        rebuilt.insert(rebuilt.end(), field.begin(), field.end());
        // The new field takes the place of the old one, so the other extra fields keep their
        // order; without an old one it goes to the end.
        if (slots.fieldAt >= 0) {
            extra.erase(extra.begin() + slots.fieldAt, extra.begin() + slots.fieldAt + 4 + slots.fieldSize);
            extra.insert(extra.begin() + slots.fieldAt, rebuilt.begin(), rebuilt.end());
        } else {
            extra.insert(extra.end(), rebuilt.begin(), rebuilt.end());
        }
        // The record stores this length in 16 bits, so a longer extra field cannot be written.
        if (extra.size() > 0xFFFF) return Fail(errors::kMaxFileSize);
        // The marker must be set before the slots are searched again below, or the offset would be
        // skipped and the disk number looked for eight bytes too early.
        h.SetLocalHeaderOffset(kZip64Marker);
        h.SetExtraLength(uint16_t(extra.size()));
    }
    // The disk number (the record's own 16 bits unless it points at a ZIP64
    // slot; a set never has more parts than 16 bits count).
    const TZip64Slots after = FindZip64Slots(extra, h);
    // Rebuilding the field may have moved the slots, hence the second search. Parts are limited to
    // 65535, so the highest disk number is 65534 and does not collide with the marker 0xFFFF.
    if (h.DiskNumberStart() == 0xFFFF && after.disk >= 0) rtl::PutLE32(extra.data() + after.disk, uint32_t(e.newDisk));
    else h.SetDiskNumberStart(uint16_t(e.newDisk));
    // Our own high-size field keeps the offset's high word in step.
    const Int64 word = FindHighSizeOffsetWord(extra);
    // Below 4 GiB this writes 0 over whatever high word the old offset had; a new offset of
    // 5368709120 gives 1.
    if (word >= 0) rtl::PutLE16(extra.data() + word, uint16_t(offset >> 32));

    // Name and comment come from the saved record, whose positions still hold although the extra
    // field may have changed its length.
    out.assign(h.bytes, h.bytes + zip_size::kCentral);
    out.insert(out.end(), e.central.begin() + Int64(nameAt), e.central.begin() + Int64(extraAt));
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), e.central.begin() + Int64(commentAt), e.central.end());
    bool encrypted = false;
    GetHeaderType(e.signature, 1, encrypted);
    // Enciphering comes last, since the lengths and offsets set above could not be changed
    // afterwards. The signature first met is used, so the record keeps its kind.
    if (encrypted) {
        EncryptHeaderRecord(s_.ZipCryptKeys(ZipCryptSet::Header), std::span<uint8_t>(out.data(), zip_size::kCentral),
                            e.signature);
        EncryptHeaderBytes(s_.ZipCryptKeys(ZipCryptSet::Header), out.data() + nameAt, extraAt - nameAt);
    }
    return true;
}

// A record that cannot be built stops the work and sets failed_, which Layout checks because
// nothing is returned here. The writing pass reuses this directory, so it must already hold the
// final offsets and disks.
void TArchiveSplitter::TSplitRun::BuildDirectory() {
    directory_.clear();
    recordStarts_.clear();
    std::vector<uint8_t> record;
    for (const TEntry& e : entries_) {
        if (!BuildCentral(e, record)) return;
        recordStarts_.push_back(Int64(directory_.size()));
        directory_.insert(directory_.end(), record.begin(), record.end());
    }
}

// Reads the disk, offset and count members, so Layout must set them first. The result has to be
// exactly as long as the tailLength that Layout made room for.
std::vector<uint8_t> TArchiveSplitter::TSplitRun::BuildTail() {
    const uint64_t count = entries_.size();
    const uint64_t dirSize = directory_.size();
    const Int64 lastDisk = parts_ - 1;
    std::vector<uint8_t> tail;
    tail.reserve(zip_size::kZip64End + zip_size::kZip64Locator + zip_size::kEnd + comment_.size());
    if (zip64_) {
        TZip64EndRecordRec z;
        z.SetU32(0, zip_sig::kZip64End);
        // The size stored in this record leaves out its signature and the size field itself, 12
        // bytes together, so a 56-byte record states 44.
        z.SetU64(4, zip_size::kZip64End - 12);
        z.SetU16(12, 45);
        z.SetU16(14, 45);
        z.SetU32(16, uint32_t(lastDisk));
        z.SetU32(20, uint32_t(dirDisk_));
        z.SetU64(24, uint64_t(entriesOnLastDisk_));
        z.SetU64(32, count);
        z.SetU64(40, dirSize);
        z.SetU64(48, uint64_t(dirOffset_));
        tail.insert(tail.end(), z.bytes, z.bytes + zip_size::kZip64End);
        TZip64LocatorRec l;
        l.SetU32(0, zip_sig::kZip64Locator);
        l.SetU32(4, uint32_t(tailDisk_));
        l.SetU64(8, uint64_t(tailOffset_));
        // This is a number of parts, not an index: a set of three has 3 here and 2 as its last
        // disk.
        l.SetU32(16, uint32_t(parts_));
        tail.insert(tail.end(), l.bytes, l.bytes + zip_size::kZip64Locator);
    }
    // Values too large for their field become its marker, which sends the reader to the ZIP64
    // records: 70000 entries are written as 0xFFFF and 65534 as itself.
    auto fit16 = [](uint64_t v) { return uint16_t(v >= 0xFFFF ? 0xFFFF : v); };
    auto fit32 = [](uint64_t v) { return uint32_t(v >= kZip64Marker ? kZip64Marker : v); };
    TEndRecordRec end;
    end.SetSignature(zip_sig::kEnd);
    end.SetDiskNumber(fit16(uint64_t(lastDisk)));
    end.SetDirDisk(fit16(uint64_t(dirDisk_)));
    end.SetEntriesOnDisk(fit16(uint64_t(entriesOnLastDisk_)));
    end.SetEntriesTotal(fit16(count));
    end.SetDirSize(fit32(dirSize));
    end.SetDirOffset(fit32(uint64_t(dirOffset_)));
    end.SetCommentLength(uint16_t(comment_.size()));
    tail.insert(tail.end(), end.bytes, end.bytes + zip_size::kEnd);
    tail.insert(tail.end(), comment_.begin(), comment_.end());
    return tail;
}

// Closes the current part and starts the next. The dry pass returns after counting, so both passes
// number the parts alike without the first touching the disk.
bool TArchiveSplitter::TSplitRun::OpenNextPart() {
    if (!FinishPart()) return false;
    if (parts_ >= kMaxParts) return Fail(kSizeTooSmall);
    ++parts_;
    pos_ = 0;
    if (!writing_) return true;
    const Integer index = Integer(parts_ - 1);
    const Integer volumes = s_.VolumeCount;
    // VolumeCount is the index of the last part here, and the quotient is rounded. In a set of
    // four, where it is 3, the parts start at 0, 33, 67 and 100 percent; a single part reports 0.
    const Byte percent =
        volumes <= 0 ? 0 : Byte(std::clamp<Int64>((Int64(index) * 100 + volumes / 2) / volumes, 0, 100));
    if (s_.OnProgress) s_.OnProgress(&s_, percent, percent);
    const String folder = rtl::ExtractFileDir(target_);
    String temp;
    // The temporary file is made in the target's own folder, because a rename works only within
    // one file system.
    const int fd = platform::CreateTempFile(folder.empty() ? String(".") : folder, temp);
    if (fd < 0) return Fail(errors::kOpenError, rtl::IntToStr(parts_));
    // Noted before the stream is created, so that Discard finds the file even if that step throws.
    temps_.push_back(temp);
    part_ = std::make_unique<THandleStream32>(fd);
    // The handler gets an index from 0 and the final name, although the bytes go to the temporary
    // file until Commit. It may also cancel, which is why the result is asked for afterwards.
    if (s_.OnSplitNewVolume) s_.OnSplitNewVolume(&s_, rtl::Cardinal(index), names_.at(size_t(index)));
    return !Cancelled();
}

// With no part open, as in the dry pass or before the first part, there is nothing to close and
// the call succeeds. An error that shows up only on closing still counts as a failed write.
bool TArchiveSplitter::TSplitRun::FinishPart() {
    if (!part_) return true;
    try {
        part_->Finish();
    } catch (const rtl::EWriteError&) {
        part_.reset();
        return Fail(errors::kWriteError, rtl::IntToStr(parts_));
    }
    part_.reset();
    return true;
}

bool TArchiveSplitter::TSplitRun::WriteBytes(const uint8_t* data, Int64 count) {
    while (count > 0) {
        // The next part is opened when there are more bytes to place, not as soon as one is full.
        // With parts of 100 bytes and 90 used, 25 bytes go as 10 and 15, while 10 bytes leave the
        // part full and still current.
        if (pos_ >= size_ && !OpenNextPart()) return false;
        const Int64 n = std::min(count, size_ - pos_);
        if (writing_) {
            // Cleared first so that a disk-full code found after a short write comes from this
            // write and not from an earlier call.
            platform::SetLastOsError(platform::kErrorSuccess);
            if (part_->Write(data, n) != n)
                return Fail(platform::GetLastOsError() == platform::kErrorDiskFull ? errors::kDiskFull
                                                                                   : errors::kWriteError,
                            rtl::IntToStr(parts_));
        }
        pos_ += n;
        data += n;
        count -= n;
    }
    return true;
}

// Places a range of the source in the set, across as many parts as it takes. The dry pass advances
// the position and opens parts by the same rule as the writing pass but reads nothing.
bool TArchiveSplitter::TSplitRun::CopyRange(Int64 from, Int64 count) {
    if (!writing_) {
        // The layout needs only where the bytes land.
        while (count > 0) {
            if (pos_ >= size_ && !OpenNextPart()) return false;
            const Int64 n = std::min(count, size_ - pos_);
            pos_ += n;
            count -= n;
        }
        return true;
    }
    std::vector<uint8_t> buffer(size_t(std::min(count, kCopyBlock)));
    while (count > 0) {
        if (pos_ >= size_ && !OpenNextPart()) return false;
        // Limited to the room in the current part as well, so the WriteBytes call below does not
        // cross into another part.
        const Int64 n = std::min({count, size_ - pos_, kCopyBlock});
        try {
            if (src_.ReadAt(from, buffer.data(), n) != n) return Fail(errors::kReadError);
        } catch (const rtl::EReadError&) {
            return Fail(errors::kReadError);
        }
        if (!WriteBytes(buffer.data(), n)) return false;
        from += n;
        count -= n;
        // Lets the application handle its events, among them a request to cancel, before that is
        // checked.
        platform::ProcessMessages();
        if (Cancelled()) return false;
    }
    return true;
}

// Walks the whole set once: marker, entries, directory, end records. It starts from zero each
// time, so Plan can repeat it after changing single_ or zip64_, and Write can follow the result.
bool TArchiveSplitter::TSplitRun::Layout() {
    parts_ = 0;
    pos_ = 0;
    if (!OpenNextPart()) return false;
    // The marker fills the first four bytes of part 1, so the first entry of a set starts at
    // offset 4 and that of a plain zip at 0.
    if (!single_) {
        uint8_t marker[4];
        rtl::PutLE32(marker, zip_sig::kSpanMarker);
        if (!WriteBytes(marker, 4)) return false;
    }
    // Only the entries' own ranges are copied; source bytes before the first entry or between
    // entries do not reach the set.
    for (TEntry& e : entries_) {
        // A local header is never cut between two parts.
        if (e.headerLength > size_) return Fail(kSizeTooSmall);
        // With parts of 1000 bytes and 980 used, a 45-byte header opens a new part and 20 bytes
        // stay unused. Packed data has no such rule and may run on from part to part.
        if (pos_ + e.headerLength > size_ && !OpenNextPart()) return false;
        // The dry pass records the place. The writing pass has to arrive at the same one, because
        // the directory with these offsets is already built.
        if (!writing_) {
            e.newDisk = parts_ - 1;
            e.newOffset = pos_;
        } else if (e.newDisk != parts_ - 1 || e.newOffset != pos_) {
            return Fail(errors::kUnknownError);
        }
        if (!CopyRange(e.localStart, e.headerLength + e.dataLength)) return false;
    }
    // The offsets are known once the entries are placed, so the directory can be built from here
    // on and not earlier.
    if (!writing_) {
        BuildDirectory();
        if (failed_) return false;
    }
    const Int64 dirLength = Int64(directory_.size());
    const Int64 tailLength = (zip64_ ? kZip64Tail : 0) + Int64(zip_size::kEnd) + Int64(comment_.size());
    // The end records and the comment stay together in the last part.
    if (tailLength > size_) return Fail(kSizeTooSmall);
    // The directory goes whole into one part where it can.
    if (pos_ + dirLength + tailLength > size_) {
        // With parts of 1000 bytes, 900 used and a tail of 22, a directory of 300 moves to a new
        // part, while one of 2000 starts here and runs on. A full part is left in either case, so
        // that dirDisk_ and dirOffset_ name the place where the first directory byte really lands.
        if (dirLength + tailLength <= size_ || pos_ >= size_) {
            if (!OpenNextPart()) return false;
        }
    }
    // Taken before the directory is written, as that moves the position; the record count below
    // needs it.
    const Int64 firstRoom = size_ - pos_;
    dirDisk_ = parts_ - 1;
    dirOffset_ = pos_;
    if (!WriteBytes(directory_.data(), dirLength)) return false;
    if (pos_ + tailLength > size_ && !OpenNextPart()) return false;
    tailDisk_ = parts_ - 1;
    tailOffset_ = pos_;
    entriesOnLastDisk_ = 0;
    for (Int64 start : recordStarts_) {
        // Finds the part in which a record begins. With 100 bytes of room in the first part and
        // parts of 1000, a record at 50 is on dirDisk_, one at 100 on the next part and one at
        // 1100 on the part after that. A record cut by a boundary counts where it begins.
        const Int64 disk = start < firstRoom ? dirDisk_ : dirDisk_ + 1 + (start - firstRoom) / size_;
        if (disk == tailDisk_) ++entriesOnLastDisk_;
    }
    // Built here because the tail's own place and the record count have just been settled.
    const std::vector<uint8_t> tail = BuildTail();
    if (!WriteBytes(tail.data(), Int64(tail.size()))) return false;
    return FinishPart();
}

// Up to three dry passes find a layout that agrees with its own end records, since adding ZIP64
// records or leaving out the marker moves what follows. The names come last, when the number of
// parts is final.
bool TArchiveSplitter::TSplitRun::Plan() {
    writing_ = false;
    single_ = false;
    zip64_ = sourceZip64_ || entries_.size() >= 0xFFFF;
    if (!Layout()) return false;
    // These limits depend on where things landed, so they can be tested only after a pass.
    const bool needZip64 = entries_.size() >= 0xFFFF || uint64_t(directory_.size()) >= kZip64Marker ||
                           uint64_t(dirOffset_) >= kZip64Marker || dirDisk_ >= 0xFFFF || parts_ - 1 >= 0xFFFF;
    // The ZIP64 records make the tail 76 bytes longer, which can push it or the directory into
    // another part, so the set is laid out again.
    if (needZip64 && !zip64_) {
        zip64_ = true;
        if (!Layout()) return false;
    }
    if (parts_ == 1) {
        // Everything fits one part: a plain zip, no set.
        single_ = true;
        // Without the marker each offset drops by four, so the offsets and the directory have to
        // be made again.
        if (!Layout()) return false;
    }
    names_.clear();
    for (Int64 k = 1; k <= parts_; ++k) {
        // Three parts get volume names for parts 1 and 2, and the target's own name goes to part
        // 3, which holds the end records.
        names_.push_back(k < parts_ ? ZipVolumeName(Integer(k), target_) : target_);
        // A part must never take the place of the archive being split.
        if (SameFile(IdOf(names_.back()), sourceId_)) return Fail(errors::kSameInputOutput);
    }
    return true;
}

// Needs a completed Plan, which supplies the names, the offsets and the directory that this pass
// writes.
bool TArchiveSplitter::TSplitRun::Write() {
    writing_ = true;
    return Layout();
}

// Goes in order, so the file under the target's name is replaced after the other parts are in
// place. Each finished name is emptied, which keeps Discard to the files still waiting when a
// later part fails.
bool TArchiveSplitter::TSplitRun::Commit() {
    for (size_t k = 0; k < temps_.size(); ++k) {
        if (!platform::ReplaceFile(temps_[k], names_.at(k)))
            return Fail(errors::kWriteError, rtl::IntToStr(Int64(k + 1)));
        temps_[k].clear();
    }
    temps_.clear();
    return true;
}

// Closes the open part before removing files. After a complete Commit the list is empty and
// nothing is removed.
void TArchiveSplitter::TSplitRun::Discard() {
    part_.reset();
    for (const String& t : temps_)
        if (!t.empty()) ::unlink(t.c_str());
    temps_.clear();
}

// ---- The component --------------------------------------------------------------------------

TArchiveSplitter::TArchiveSplitter(rtl::TComponent* owner) : TZipCommon(owner) {
    // The names stand in the same order as the sizes in TablePartSize.
    for (const char* n : {"1.0mb", "1.2mb floppy", "1.44mb floppy", "2.88mb floppy", "100mb ZipDisk", "250mb ZipDisk",
                          "650mb CD-Rom", "700mb CD-Rom", "Other Size"})
        partTypeNames_.Add(n);
}

TArchiveSplitter::~TArchiveSplitter() = default;

// An empty name clears the file and its type here, without going through the base class.
void TArchiveSplitter::SetArchiveFile(const String& value) {
    if (value.empty()) {
        archiveFile_.clear();
        arcType_ = TArcType::atNA;
        return;
    }
    TZipCommon::SetArchiveFile(value);
}

// The value counts just for ptOtherSize, in units of CustomSizeType and with negatives raised to
// 0. For the other types the table's size is stored instead, so PartType has to be set first.
void TArchiveSplitter::SetPartSize(Int64 value) {
    if (PartType == TPartType::ptOtherSize) partSize_ = std::max<Int64>(value, 0);
    else partSize_ = TablePartSize(PartType);
}

void TArchiveSplitter::SetPartTypeNames(const rtl::TStrings& names) { partTypeNames_.Assign(names); }

// Gives the part size in bytes, or 0 when there is no usable one. A custom megabyte is 1000 times
// 1024 bytes, so 5 of them make 5120000.
Int64 TArchiveSplitter::TablePartSize(TPartType type) const {
    switch (type) {
        case TPartType::pt1mb: return 1024000;
        case TPartType::ptFloppy_120mb: return 1213952;
        case TPartType::ptFloppy_144mb: return 1457664;
        case TPartType::ptFloppy_288mb: return 2915328;
        case TPartType::ptZipDisk_100mb: return 102400000;
        case TPartType::ptZipDisk_250mb: return 256000000;
        case TPartType::ptCDRom_650mb: return 665600000;
        case TPartType::ptCDRom_700mb: return 716800000;
        case TPartType::ptOtherSize: {
            Int64 unit = 1;
            if (CustomSizeType == TCustomSizeType::stKB) unit = 1024;
            else if (CustomSizeType == TCustomSizeType::stMB) unit = 1024000;
            // 64 bits: parts of 4 GiB and more are allowed; the product is
            // kept from overflowing.
            if (partSize_ > INT64_MAX / unit) return INT64_MAX;
            const Int64 bytes = partSize_ * unit;
            // Custom sizes up to 65535 bytes count as none: 60 KB, or 61440 bytes, gives 0, while
            // 64 KB passes with 65536.
            return bytes <= 65535 ? 0 : bytes;
        }
        default: return 0;
    }
}

// For a zip type, a part size of 0 or one larger than the archive yields the archive's own size.
// RunSplit then sees that nothing would be split: an archive of 500000 bytes with parts of 1024000
// gives 500000.
Int64 TArchiveSplitter::GetPartSizeBytes(TPartType type) const {
    const Int64 size = TablePartSize(type);
    if (size != 0 && ArchiveSize >= size) return size;
    return IsZipArcType(ArcType()) ? ArchiveSize : size;
}

String TArchiveSplitter::GetPartSizeText() { return ThousandsText(GetPartSizeBytes(PartType)); }

// An estimate that also sets VolumeCount. It is meant as the index of the last part, so 2500 bytes
// in parts of 1000 give 2 for a set of three. RunSplit puts the real figure in its place after
// planning.
Integer TArchiveSplitter::CalcVolumeCount() {
    const Int64 size = GetPartSizeBytes(PartType);
    Int64 count = 0;
    if (size != 0 && ArchiveSize > size && IsZipArcType(ArcType())) count = ArchiveSize / size;
    VolumeCount = Integer(std::min<Int64>(count, INT32_MAX));
    return VolumeCount;
}

// A wrong archive type is reported, while a part size that is too small just returns false.
bool TArchiveSplitter::IsSplittable() {
    switch (ArcType()) {
        case TArcType::atJar:
        case TArcType::atJarExe:
        case TArcType::atZip:
        case TArcType::atZipExe:
            return GetPartSizeBytes(PartType) > 99;
        default:
            ReportArchiveError(GetArchiveFile(), "", "0", errors::kUnsupportedType);
            return false;
    }
}

bool TArchiveSplitter::DeleteVolume(Integer index) { return DeletePart(SplitArchiveFile, index); }

// True means that the file was there and is now gone. RunSplit relies on this to stop at the first
// number without a file.
bool TArchiveSplitter::DeletePart(const String& target, Integer index) {
    if (index < 0 || target.empty()) return false;
    // Part index + 1 under its .zNN name: the set's last part carries
    // the set's own name and is never taken for a stale one.
    const String name = ZipVolumeName(index + 1, target);
    if (!RegularFileExists(name)) return false;
    // Without a handler the file goes the recoverable way. With one the choice starts as final
    // deletion, and the handler must set the flag to have the file recycled.
    bool recycle = !OnSplitDeleteVolume;
    if (OnSplitDeleteVolume) OnSplitDeleteVolume(this, name, recycle);
    return DeleteFileOrRecycle(name, recycle ? TDeleteOptions::doAllowUndo : TDeleteOptions::doFinal) &&
           !RegularFileExists(name);
}

// Works just while a split is running, when run_ is set. The bytes go through the run's own
// CopyRange and take up room in the current part.
bool TArchiveSplitter::CopyData(Int64 position, Int64 count) {
    if (!run_) return false;
    return run_->CopyRange(position, count);
}

// Handlers and message processing run during a split and could call this again, so busy_ turns a
// second call away. The guard object resets it on each way out, exceptions included. E_RAISE ends
// the split without a further report here, while other exceptions are reported.
bool TArchiveSplitter::SplitArchive() {
    if (busy_) return false;
    busy_ = true;
    struct Clear {
        bool& b;
        ~Clear() { b = false; }
    } clear{busy_};
    try {
        return RunSplit();
    } catch (const E_RAISE&) {
    } catch (const std::exception& e) {
        ReportArchiveError(GetArchiveFile(), e.what(), "0", errors::kUnknownError);
    } catch (...) {
        ReportArchiveError(GetArchiveFile(), "", "0", errors::kUnknownError);
    }
    return false;
}

// Checks come before events: a refused request returns without starting the timer or calling
// OnBegin. Once OnBegin has been called, a split that returns normally also reaches OnEnd, whether
// it succeeded or not.
bool TArchiveSplitter::RunSplit() {
    const String archive = GetArchiveFile();
    const String target = SplitArchiveFile;
    auto refuse = [&](Integer code, const String& ext = "") {
        ReportArchiveError(archive, ext, "0", code);
        return false;
    };
    if (archive.empty() || !IsZipArcType(ArcType())) return refuse(errors::kUnsupportedType);
    if (SplitArchiveFile.empty()) return refuse(errors::kNoFilesFound);
    const TFileId sourceId = IdOf(archive);
    // Comparing names catches the plain case even if the file cannot be examined; comparing ids
    // catches another path or a link to the same file.
    if (SplitArchiveFile == archive || SameFile(IdOf(SplitArchiveFile), sourceId))
        return refuse(errors::kSameInputOutput);
    const Int64 size = GetPartSizeBytes(PartType);
    if (size < MinimumPartSize) return refuse(kSizeTooSmall);
    // GetPartSizeBytes gives back the archive's size when the parts would be larger, so the second
    // test means the archive already fits one part.
    if (size == 0 || size >= ArchiveSize) return refuse(errors::kNoFilesFound);
    if (!IsSplittable()) return false;

    if (RegularFileExists(SplitArchiveFile)) {
        // Replaced only when the handler allows it, and only once the new
        // set is complete.
        if (!OnFileExists) return refuse(errors::kRequiredEvent, "OnFileExists");
        // Starts as false, so a handler that leaves it alone keeps the existing file.
        bool overwrite = false;
        OnFileExists(this, SplitArchiveFile, overwrite);
        if (!overwrite) return refuse(errors::kUserCanceled);
    }

    // Clears a cancel left from an earlier split, before any handler of this one can set a new
    // one.
    SetCancel(false);
    Timer.Start();
    CalcVolumeCount();
    auto endTimer = [this] {
        Timer.Stop();
        if (OnElapsedTime) OnElapsedTime(this, Timer.ElapsedTime());
    };
    TFileStream32 source(archive, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    if (source.Handle() < 0) {
        refuse(errors::kOpenError);
        endTimer();
        return false;
    }
    if (OnBegin) OnBegin(this);

    bool ok = false;
    {
        // This block ends before OnEnd is called, so by then the run is gone and leftover
        // temporary files have been dealt with. `detach` is declared after `run` and is destroyed
        // first, so run_ does not point at a dying object.
        TSplitRun run(*this, source, target, size, sourceId);
        run_ = &run;
        struct Detach {
            TSplitRun*& r;
            ~Detach() { r = nullptr; }
        } detach{run_};
        ok = run.Prepare() && run.Plan();
        if (ok) {
            // Progress counts the parts the set really has.
            VolumeCount = Integer(run.Parts() - 1);
            // Planning is complete before the first temporary file is made, so a part size that
            // cannot work is refused without writing anything.
            ok = run.Write() && run.Commit();
        }
        // OnEnd receives 0 after a failure, not the estimate or the planned figure.
        if (!ok) VolumeCount = 0;
    }
    if (ok) {
        // Parts of an earlier, larger set under the same name.
        for (Integer k = VolumeCount; k < Integer(kMaxParts); ++k) {
            // The archive just split is never taken for a stale part.
            if (SameFile(IdOf(ZipVolumeName(k + 1, target)), sourceId)) break;
            if (!DeletePart(target, k)) break;
        }
    }
    if (OnEnd) OnEnd(this, rtl::Cardinal(VolumeCount));
    endTimer();
    return ok;
}

}  // namespace vornix
