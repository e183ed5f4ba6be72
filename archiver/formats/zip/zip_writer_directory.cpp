// How a zip archive ends: every written entry placed, the central
// directory, the end records with ZIP64 forms where a value needs them, the
// archive comment; on a removable drive the spanned copy. And the report of
// the new archive's entries afterwards.
#include <algorithm>

#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/formats/zip/zip_writer.h"

namespace vornix {

namespace {

// Turns the entry list into the tail of a zip archive. WriteArchiveTrailer settles the entry
// offsets through PlaceEntries, then sends the central records and the end records to a
// TZipRecordSink, which hides where the bytes go. WriteDirectoryRecords leaves its results in a
// summary and in recordDisks_, and WriteEndRecords reads both, so the directory has to be written
// first. Entry lengths come from written_, which must be filled while the entries are copied.
// ReportEntries works on the finished list and passes the new entries to OnRead.
constexpr Word kVersionZip64 = 45;
constexpr size_t kZip64EndSize = zip_size::kZip64End;
constexpr size_t kZip64LocatorSize = zip_size::kZip64Locator;

// Records written to one stream at its current position.
class TStreamRecordSink : public TZipRecordSink {
public:
    explicit TStreamRecordSink(TStream32& stream) : stream_(stream) {}
    bool EnsureRoom(Int64) override { return true; }
    // A short write and an EWriteError both come back as false, so callers test one result. An
    // empty block counts as written without touching the stream.
    bool Put(const void* data, Int64 length) override {
        try {
            return length <= 0 || stream_.Write(data, length) == length;
        } catch (const rtl::EWriteError&) {
            return false;
        }
    }
    Int64 Position() override { return stream_.Position(); }
    // One stream is one disk, numbered 0, so the disk fields of the records become 0 and the count
    // for this disk equals the total.
    Word Disk() const override { return 0; }

private:
    TStream32& stream_;
};

void Append(std::vector<uint8_t>& out, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

}  // namespace

// ---- Central records -----------------------------------------------------------------

std::vector<uint8_t> TZipBase::CentralExtra(const TCompressFileInfo& record, uint64_t unpacked, uint64_t packed,
                                            uint64_t offset) const {
    std::vector<uint8_t> out;
    // WriteDirectoryRecords picks its 32-bit markers with the same Over tests. Both must agree,
    // since a reader takes a value from this field only where the header holds the marker.
    const bool u = Over(unpacked), p = Over(packed), o = Over(offset);
    if (u || p || o) {
        // Room for the largest case: 4 bytes of id and length plus three 8-byte values. The format
        // fixes the order unpacked, packed, offset, and an absent value leaves no gap. With only
        // the packed size over, n ends at 12 and the length field says 8.
        uint8_t field[28];
        size_t n = 4;
        if (u) rtl::PutLE64(field + n, unpacked), n += 8;
        if (p) rtl::PutLE64(field + n, packed), n += 8;
        if (o) rtl::PutLE64(field + n, offset), n += 8;
        rtl::PutLE16(field, zip_extra::kZip64);
        rtl::PutLE16(field + 2, Word(n - 4));
        Append(out, field, n);
    }
    // The entry's other fields as they were; an old ZIP64 or high-size
    // field is replaced by the values above.
    const std::vector<uint8_t>& blob = record.Extra;
    size_t pos = 0;
    // A field is stepped over only after its size was checked, so pos cannot pass the end and the
    // unsigned subtraction cannot wrap.
    while (blob.size() - pos >= 4) {
        const Word id = rtl::GetLE16(blob.data() + pos);
        const size_t size = rtl::GetLE16(blob.data() + pos + 2);
        // A field that claims more than is left ends the walk, and the remaining bytes are not
        // carried over.
        if (size > blob.size() - pos - 4) break;
        // The total has to fit the 16-bit extra length. A field that would pass 65535 is left out,
        // while a shorter one behind it may still fit.
        if (id != zip_extra::kZip64 && id != zip_extra::kHighSizes && out.size() + 4 + size <= 0xFFFF)
            Append(out, blob.data() + pos, 4 + size);
        pos += 4 + size;
    }
    return out;
}

String TZipBase::DirectoryName(TCompressHeaderObj& list, Integer pos) const {
    const TCompressFileInfo* item = list.GetItem(pos);
    // A kept entry keeps the name bytes its local header has.
    if (item && item->Action == compress_action::kKeep && size_t(pos) < rawNames_.size() &&
        !rawNames_[size_t(pos)].empty())
        return rawNames_[size_t(pos)];
    return PlainStoredName(list.Names(pos));
}

// Writes one record for each entry that is not dropped. The result is false on a failed write or a
// header copy that is too short, and also when there is nothing to list: an empty list or one with
// every entry dropped.
bool TZipBase::WriteDirectoryRecords(TZipRecordSink& sink, TCompressHeaderObj& list, DirectorySummary& summary) {
    summary = DirectorySummary{};
    recordDisks_.clear();
    droppedCount_ = 0;
    bool first = true;
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        const TCompressFileInfo* item = list.GetItem(pos);
        if (item->Action == compress_action::kDrop) {
            ++droppedCount_;
            continue;
        }
        const std::vector<uint8_t>& copy = list.Extras(pos);
        if (copy.size() < zip_size::kCentral) return false;
        TCentralHeaderRec c;
        std::copy_n(copy.data(), zip_size::kCentral, c.bytes);
        const String name = DirectoryName(list, pos);
        // The header copy holds the low 32 bits and the item the high ones: low 5 with SizeHigh 1
        // gives 4294967301.
        const uint64_t unpacked = uint64_t(c.UnpackedSize()) | (uint64_t(item->SizeHigh) << 32);
        const uint64_t packed = uint64_t(c.PackedSize()) | (uint64_t(item->PackedHigh) << 32);
        const uint64_t offset = uint64_t(std::max<Int64>(item->Offset, 0));
        const std::vector<uint8_t> extra = CentralExtra(*item, unpacked, packed, offset);
        const size_t commentLength = std::min<size_t>(item->Comment.size(), 0xFFFF);
        c.SetUnpackedSize(Over(unpacked) ? kZip64Marker : uint32_t(unpacked));
        c.SetPackedSize(Over(packed) ? kZip64Marker : uint32_t(packed));
        c.SetLocalHeaderOffset(Over(offset) ? kZip64Marker : uint32_t(offset));
        if (Over(unpacked) || Over(packed) || Over(offset)) {
            c.SetVersionNeeded(std::max<Word>(c.VersionNeeded(), kVersionZip64));
            // Only the low byte is a version; the high byte names the host system and must
            // survive. 0x0314, host 3 with version 20, becomes 0x032D, host 3 with version 45.
            c.SetVersionMadeBy(Word((c.VersionMadeBy() & 0xFF00) | std::max<Word>(c.VersionMadeBy() & 0xFF, kVersionZip64)));
        }
        // The name is appended by this capped length below, so field and bytes agree even for a
        // name over 65535 bytes.
        c.SetNameLength(Word(std::min<size_t>(name.size(), 0xFFFF)));
        c.SetExtraLength(Word(extra.size()));
        c.SetCommentLength(Word(commentLength));
        const uint32_t sig = item->HeaderEncrypted ? zip_sig::kCentralEncrypted : zip_sig::kCentral;
        c.SetSignature(sig);

        std::vector<uint8_t> record;
        record.reserve(zip_size::kCentral + name.size() + extra.size() + commentLength);
        Append(record, c.bytes, zip_size::kCentral);
        Append(record, name.data(), c.NameLength());
        if (item->HeaderEncrypted) {
            // Encryption waits until all fields are final. It works on the copy in record, so c
            // stays plain and its NameLength is still usable. Extra field and comment follow
            // unencrypted, as ReadHeader expects them.
            EncryptHeaderRecord(ZipCryptKeys(ZipCryptSet::Header), std::span<uint8_t>(record.data(), zip_size::kCentral), sig);
            EncryptHeaderBytes(ZipCryptKeys(ZipCryptSet::Header), record.data() + zip_size::kCentral, c.NameLength());
        }
        Append(record, extra.data(), extra.size());
        Append(record, item->Comment.data(), commentLength);

        // Room is asked for before Position and Disk are read, since a sink may move to another
        // disk to make room.
        if (!sink.EnsureRoom(Int64(record.size()))) return false;
        if (first) {
            summary.offset = sink.Position();
            summary.firstDisk = sink.Disk();
            first = false;
        }
        recordDisks_.push_back(sink.Disk());
        if (!sink.Put(record.data(), Int64(record.size()))) return false;
        ++summary.count;
        summary.size += Int64(record.size());
    }
    // An empty directory still needs a place: it starts at the current position with size 0.
    if (first) {
        summary.offset = sink.Position();
        summary.firstDisk = sink.Disk();
    }
    return droppedCount_ < list.Count();
}

std::string TZipBase::ArchiveCommentBytes() const {
    std::string text;
    // A pending comment wins over the loaded one even when its text is empty.
    if (pendingComment_) {
        text = *pendingComment_;
    } else if (MainComment) {
        Word len = 0;
        MainComment->GetComment(text, len);
    }
    // The end record stores the length in 16 bits. Cutting here means the cast to Word in
    // WriteEndRecords loses nothing.
    if (text.size() > 0xFFFF) text.resize(0xFFFF);
    return text;
}

// Builds all end records in one buffer and asks for room for them together, so a single Put writes
// them. The summary and recordDisks_ must come from the same directory run.
bool TZipBase::WriteEndRecords(TZipRecordSink& sink, const DirectorySummary& summary, bool withComment) {
    const std::string comment = withComment ? ArchiveCommentBytes() : std::string();
    const uint64_t size = uint64_t(summary.size);
    const uint64_t offset = uint64_t(summary.offset);
    const bool manyEntries = summary.count >= Zip64CountLimit;
    // One value out of range is enough to add the ZIP64 records; the values that do fit keep their
    // real numbers in the classic record too.
    const bool zip64 = manyEntries || Over(size) || Over(offset);
    const size_t total = (zip64 ? kZip64EndSize + kZip64LocatorSize : 0) + zip_size::kEnd + comment.size();
    if (!sink.EnsureRoom(Int64(total))) return false;
    const Word thisDisk = sink.Disk();
    const uint64_t onThisDisk = uint64_t(std::count(recordDisks_.begin(), recordDisks_.end(), thisDisk));
    auto count16 = [this](uint64_t v) { return v >= Zip64CountLimit ? Word(0xFFFF) : Word(v); };

    std::vector<uint8_t> out;
    out.reserve(total);
    if (zip64) {
        // The ZIP64 end record comes first in the buffer, so the position before the write is its
        // own offset, which the locator needs.
        const Int64 at = sink.Position();
        rtl::TRecordBytes<kZip64EndSize> e;
        e.SetU32(0, zip_sig::kZip64End);
        // The size field leaves out the signature and itself, 4 + 8 bytes: 56 - 12 gives 44.
        e.SetU64(4, kZip64EndSize - 12);
        e.SetU16(12, kVersionZip64);
        e.SetU16(14, kVersionZip64);
        e.SetU32(16, thisDisk);
        e.SetU32(20, summary.firstDisk);
        e.SetU64(24, onThisDisk);
        e.SetU64(32, summary.count);
        e.SetU64(40, size);
        e.SetU64(48, offset);
        Append(out, e.bytes, kZip64EndSize);
        rtl::TRecordBytes<kZip64LocatorSize> l;
        l.SetU32(0, zip_sig::kZip64Locator);
        l.SetU32(4, thisDisk);
        l.SetU64(8, uint64_t(at));
        // Disks count from 0, so the total is the last number plus one: a single file has disk 0
        // and total 1.
        l.SetU32(16, uint32_t(thisDisk) + 1);
        Append(out, l.bytes, kZip64LocatorSize);
    }
    TEndRecordRec end;
    end.SetSignature(zip_sig::kEnd);
    end.SetDiskNumber(thisDisk);
    end.SetDirDisk(summary.firstDisk);
    end.SetEntriesOnDisk(count16(onThisDisk));
    end.SetEntriesTotal(count16(summary.count));
    end.SetDirSize(Over(size) ? kZip64Marker : uint32_t(size));
    end.SetDirOffset(Over(offset) ? kZip64Marker : uint32_t(offset));
    end.SetCommentLength(Word(comment.size()));
    Append(out, end.bytes, zip_size::kEnd);
    Append(out, comment.data(), comment.size());
    return sink.Put(out.data(), Int64(out.size()));
}

bool TZipBase::WriteCentralDirectory(TStream32& output, TCompressHeaderObj& list) {
    TStreamRecordSink sink(output);
    return WriteDirectoryRecords(sink, list, summary_);
}

// ---- The spanned copy's view ---------------------------------------------------------------

bool TZipBase::WriteDirectoryTo(TZipRecordSink& sink, TCompressHeaderObj& list) {
    return WriteDirectoryRecords(sink, list, summary_);
}

// Relies on the summary_ that WriteDirectoryTo left, so it has to be called second.
bool TZipBase::WriteEndRecordsTo(TZipRecordSink& sink) { return WriteEndRecords(sink, summary_, true); }

// -1 stands for a position out of range or an entry whose length was not recorded; PlaceEntries
// treats it as a failure.
Int64 TZipBase::EntryLength(Integer pos) const {
    return pos >= 0 && size_t(pos) < written_.size() ? written_[size_t(pos)] : -1;
}

// Adds up record sizes without writing anything. One entry with a 10-byte name and no extra field
// or comment, in an archive without a comment, gives 46 + 10 + 22 = 78.
Int64 TZipBase::DirectorySize(TCompressHeaderObj& list) {
    Int64 total = 0;
    uint64_t count = 0;
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        const TCompressFileInfo* item = list.GetItem(pos);
        if (item->Action == compress_action::kDrop || list.Extras(pos).size() < zip_size::kCentral) continue;
        TCentralHeaderRec c;
        std::copy_n(list.Extras(pos).data(), zip_size::kCentral, c.bytes);
        const uint64_t unpacked = uint64_t(c.UnpackedSize()) | (uint64_t(item->SizeHigh) << 32);
        const uint64_t packed = uint64_t(c.PackedSize()) | (uint64_t(item->PackedHigh) << 32);
        total += Int64(zip_size::kCentral + DirectoryName(list, pos).size() +
                       CentralExtra(*item, unpacked, packed, 0).size() + std::min<size_t>(item->Comment.size(), 0xFFFF));
        ++count;
    }
    const bool zip64 = count >= Zip64CountLimit || Over(uint64_t(total));
    return total + Int64(zip64 ? kZip64EndSize + kZip64LocatorSize : 0) + Int64(zip_size::kEnd) +
           Int64(ArchiveCommentBytes().size());
}

// ---- The trailer ------------------------------------------------------------------------------

bool TZipBase::PlaceEntries(TStream32& output, TCompressHeaderObj& list) {
    // The start of the first entry is found backwards from the file's end, so the sum of all
    // lengths is needed before any offset can be set.
    Int64 sum = 0;
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        if (list.GetItem(pos)->Action == compress_action::kDrop) continue;
        const Int64 length = EntryLength(pos);
        if (length < 0) return false;
        sum += length;
    }
    const Int64 size = output.Size();
    // Whatever lies in front of the entries (a self-extractor's stub).
    Int64 cursor = size - sum;
    // With a 1000-byte file and entries of 300 and 200 bytes, the cursor starts at 500, the
    // entries get 500 and 800, and the walk ends at 1000. A negative start means the lengths
    // cannot be right.
    if (cursor < 0) return false;
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        TCompressFileInfo* item = list.GetItem(pos);
        if (item->Action == compress_action::kDrop) continue;
        if (item->Action == compress_action::kCompress || item->Action == compress_action::kRename) {
            // New and renamed entries already hold the offset they were written at, so they check
            // the lengths counted so far. Others still hold their old archive's offset and take
            // the computed one.
            if (item->Offset != cursor) return false;
        } else {
            item->Offset = cursor;
        }
        std::vector<uint8_t>& copy = list.Extras(pos);
        if (copy.size() < zip_size::kCentral) return false;
        TCentralHeaderRec c;
        std::copy_n(copy.data(), zip_size::kCentral, c.bytes);
        // Only the low 32 bits fit here; WriteDirectoryRecords takes the full offset from the
        // item.
        c.SetLocalHeaderOffset(uint32_t(uint64_t(cursor)));
        c.SetDiskNumberStart(0);
        std::copy_n(c.bytes, zip_size::kCentral, copy.data());
        cursor += EntryLength(pos);
    }
    return cursor == size;
}

bool TZipBase::WriteArchiveTrailer(TStream32& output, TCompressHeaderObj& list) {
    oldArchive_ = nullptr;
    droppedCount_ = 0;
    // A cancelled run ends nothing: the old archive stays as it was.
    if (GetCancel()) return false;
    ReportProgress(0, 0, 0);
    ArchiveReplaced = false;
    if (FileCount == 0) return true;
    // In a comment edit the entries are not placed again and the stream is not moved to its end:
    // the records go where the caller left the position.
    if (!commentEditing_ && !PlaceEntries(output, list)) {
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kWriteError);
        return false;
    }
    if (!commentEditing_ && SpanRemovableDisks && DiskManager->DriveType == drive_type::kRemovable) {
        bool ok = false;
        WriteSpannedSet(output, list, ok);
        if (!ok) {
            FilesAdded = 0;
            // An emptied list keeps ReportEntries from reporting entries of a set that was not
            // finished.
            list.Clear();
            return false;
        }
        spanned_ = true;
        return true;
    }
    // Without this test WriteDirectoryRecords would return false for a fully deleted archive, and
    // the run would end as a write error.
    if (Switch == TSwitch::swDelete) {
        bool allDropped = true;
        for (Integer i = 0; i < list.Count() && allDropped; ++i)
            allDropped = list.GetItem(i)->Action == compress_action::kDrop;
        if (allDropped) return true;
    }
    if (!commentEditing_) output.Seek(0, TSeekOrigin::soEnd);
    TStreamRecordSink sink(output);
    if (!WriteDirectoryRecords(sink, list, summary_) || !WriteEndRecords(sink, summary_, true)) {
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kWriteError);
        return false;
    }
    return true;
}

// span_ lives only for this call and is released on an exception too, when ok keeps the value the
// caller gave it.
void TZipBase::WriteSpannedSet(TStream32& output, TCompressHeaderObj& list, bool& ok) {
    span_ = std::make_unique<TDiskSpanObj>(*this, *this);
    try {
        ok = span_->WriteSet(output, list);
    } catch (...) {
        span_.reset();
        throw;
    }
    span_.reset();
}

// ---- Report ----------------------------------------------------------------------------------

void TZipBase::ReportEntries(TCompressHeaderObj& list) {
    if (GetCancel()) return;
    PackedTotal = 0;
    BytesTotal = 0;
    if (Switch == TSwitch::swDelete) {
        bool allDropped = true;
        for (Integer i = 0; i < list.Count() && allDropped; ++i)
            allDropped = list.GetItem(i)->Action == compress_action::kDrop;
        if (allDropped) return;
    }
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        const TCompressFileInfo* item = list.GetItem(pos);
        if (item->Action == compress_action::kDrop || list.Extras(pos).size() < zip_size::kCentral) continue;
        std::copy_n(list.Extras(pos).data(), zip_size::kCentral, CentralHeader.bytes);
        EntryFileName = list.Names(pos);
        const Int64 packed = Int64(CentralHeader.PackedSize()) | (Int64(item->PackedHigh) << 32);
        const Int64 unpacked = Int64(CentralHeader.UnpackedSize()) | (Int64(item->SizeHigh) << 32);
        PackedTotal += packed;
        BytesTotal += unpacked;
        // Kept and renamed entries are not announced, and a delete run announces none.
        if (item->Action != compress_action::kCompress || Switch == TSwitch::swDelete) continue;

        VersionMadeBy = CentralHeader.VersionMadeBy();
        VersionNeeded = CentralHeader.VersionNeeded();
        EntryEncrypted = (CentralHeader.Flags() & 1) != 0;
        PackedSize = packed;
        UnpackedSize = unpacked;
        ClearExtraState();
        if (EntryEncrypted && item->Encryption == Byte(TEncryptionMethod::emZip_V2)) {
            // Classic zip encryption puts a 12-byte header before the data, and the stored size
            // includes it: 112 packed bytes are reported as 100.
            PackedSize = packed - 12;
        } else if (EntryEncrypted && item->Encryption >= 1 && item->Encryption <= 3) {
            // The AES field is put together again from the item. Its 7 data bytes are version (2),
            // vendor (2), strength (1) and real method (2).
            ExtraWords[0] = zip_extra::kWinZipAes;
            ExtraWords[1] = 7;
            AesExtra.SetU16(0, zip_extra::kWinZipAes);
            AesExtra.SetU16(2, 7);
            AesExtra.SetU16(4, 2);
            AesExtra.SetU16(6, zip_extra::kAesVendorId);
            AesExtra.SetU8(8, item->Encryption);
            // The real method sits at bytes 9 and 10, behind 4 bytes of field header and 5 of
            // data, so the extra field must have at least 11.
            if (item->Extra.size() >= 11) AesExtra.SetU16(9, rtl::GetLE16(item->Extra.data() + 9));
            HasAesExtra = true;
        }
        EntryCrc = CentralHeader.Crc();
        MethodCode = CentralHeader.Method();
        MethodName = GetMethodName(MethodCode, CentralHeader.Flags());
        EntryAttr = Integer(CentralHeader.ExternalAttr());
        InternalAttr = CentralHeader.InternalAttr();
        EntryRatio = CompressRatio64(unpacked, packed);
        if (Integer(CentralHeader.DosDateTime()) > 0) EntryDate = DosDateTimeToDateTime(CentralHeader.DosDateTime());
        // 0x10 is the DOS directory attribute. The slash is added only where the name does not end
        // in one already.
        if ((EntryAttr & 0x10) && (EntryFileName.empty() || EntryFileName.back() != '/')) EntryFileName += '/';
        if (!OnRead) break;
        OnRead(this, Integer(uint32_t(uint64_t(item->Offset))), pos);
    }
}

}  // namespace vornix
