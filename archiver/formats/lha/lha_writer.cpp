/*
 * Writes new LHA entries with level-0 headers and carries existing entries of levels 0 to 2
 * through an update, renaming them within their own level. The working state is record_, one
 * entry's header copy: CompressFileData fills it, WriteLevel0 turns it into header bytes and notes
 * the lengths, and StoreEntryHeader saves it in the list. For an old archive ReadHeader fills the
 * same record, and NextHeaderOffset carries the walk from one header to the next. Lengths, file
 * information and reports are later taken from the saved copy without reading the archive, so code
 * that changes a header must change its record too, as RenameEntry does.
 */
#include "archiver/formats/lha/lha_writer.h"

#include <algorithm>
#include <cstring>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/lzh_encode.h"
#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/files/pack_files.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

// The header copy kept per entry (kRecordSize bytes):
//   0-21   the entry's fixed header as stored (level at 20; a level-2
//          header's bytes 0-1 are its 16-bit size)
//   22-23  CRC-16 of the data
//   24-31  bytes from the header's start to the data (extended headers included)
//   32-35  bytes of packed data
//   36     operating-system id (0 for level 0)

namespace vornix {

namespace {

constexpr Integer kAttrFolder = 0x10;
// These offsets hold for the record only. In an archive's level-0 or level-1 header the name
// starts at byte 22, so just the first 22 bytes of a record may be copied to or from a real
// header.
constexpr size_t kCrcAt = 22, kHeadLenAt = 24, kPackedAt = 32, kOsAt = 36;
constexpr Int64 kCopyBlock = 64 * 1024;

// The five id bytes at 2 to 6 have no terminating zero, hence the explicit length.
std::string MethodId(const uint8_t* rec) { return std::string(reinterpret_cast<const char*>(rec + 2), 5); }

bool ReadAll(TStream32& s, Int64 pos, void* buffer, Int64 count) {
    if (s.Seek(pos, TSeekOrigin::soBeginning) != pos) return false;
    return s.Read(buffer, count) == count;
}

// Copies `count` bytes from the stream's position; false when it ended first.
bool CopyBytes(TStream32& from, TStream32& to, Int64 count) {
    // The clamp keeps the buffer at one byte or more, so a count of 0 reads nothing and succeeds.
    // A count of 150000 goes in steps of 65536, 65536 and 18928.
    std::vector<uint8_t> buf(size_t(std::clamp<Int64>(count, 1, kCopyBlock)));
    while (count > 0) {
        const Int64 want = std::min<Int64>(count, Int64(buf.size()));
        if (from.Read(buf.data(), want) != want) return false;
        to.WriteBuffer(buf.data(), want);
        count -= want;
    }
    return true;
}

}  // namespace

TLha::TLha(rtl::TComponent* owner) : TCompBase(owner) {
    arcType_ = TArcType::atLha;
    SetClassDefaultExt(".lha");
    // cmStore gives "-lh0-", cmFrozen5 "-lh5-" and cmFrozen6 "-lh6-". CompressFileData treats
    // whatever is neither of the first two as "-lh6-", so a method added here needs a branch there
    // as well.
    AllowedMethods = TCompressMethods{TCompressMethod::cmStore, TCompressMethod::cmFrozen5, TCompressMethod::cmFrozen6};
    compressMethod_ = TCompressMethod::cmFrozen6;
}

// Gives the name bytes as they stand in the header. Callers measure this result and not the
// original text, because the conversion can change the number of bytes.
String TLha::Level0Name(const String& storedName) const {
    String name = AnsiToOemName(storedName, TranslateOemChar, OemCodePage());
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// Builds the header from record_ and writes it at the output's current position, so the method id,
// sizes, stamp, attribute and CRC must be set before the call. For the name "a.txt" the header has
// 24 + 5 = 29 bytes and its size byte is 27, as that byte leaves out the first two. Both lengths
// are single bytes, which is why callers check the name's length first.
void TLha::WriteLevel0(TStream32& output, const String& name) {
    std::vector<uint8_t> h(24 + name.size());
    std::copy_n(record_.bytes, 22, h.data());
    h[0] = uint8_t(22 + name.size());
    h[20] = 0;
    h[21] = uint8_t(name.size());
    std::memcpy(h.data() + 22, name.data(), name.size());
    rtl::PutLE16(h.data() + 22 + name.size(), record_.U16(kCrcAt));
    // The checksum comes last: it sums bytes 2 to size + 1, so the size byte, name and CRC must
    // already be in place.
    h[1] = LhaHeaderChecksum(h.data(), h[0]);
    if (output.Write(h.data(), Int64(h.size())) != Int64(h.size())) RaiseWriteError();
    // The record takes over what was really written, since GetEntryLength and the reports rely on
    // the header length kept here.
    record_.bytes[0] = h[0];
    record_.bytes[1] = h[1];
    record_.bytes[20] = 0;
    record_.bytes[21] = h[21];
    record_.SetU64(kHeadLenAt, uint64_t(h.size()));
    record_.bytes[kOsAt] = 0;
}

// Folders get an entry of their own only when they are empty and StoreEmptySubDirs is on, or when
// they are hidden or read-only. Otherwise the result is false with no error reported, and nothing
// has been written.
bool TLha::WriteFolderEntry(TStream32& output, Integer pos, TCompressHeaderObj& list, Integer attr) {
    const String fullName = SourceName;
    const bool take = (StoreEmptySubDirs && IsDirTreeEmpty(RemoveTrailingBackslash(fullName))) ||
                      (attr & (platform::kAttrHidden | platform::kAttrReadOnly)) != 0;
    if (!take) return false;
    // The closing '/' is added to EntryFileName itself, so later users of that field see the
    // folder form too. Level0Name turns it into '\', and a name that is nothing but that separator
    // is refused below.
    if (EntryFileName.empty() || EntryFileName.back() != '/') EntryFileName += '/';
    const String name = Level0Name(EntryFileName);
    if (name.empty() || name == "\\") return false;
    if (name.size() > kMaxLevel0Name) {
        ReportArchiveError(fullName, "", VolumeName, errors::kInvalidFileName);
        return false;
    }
    Crc16Value = 0;
    EntryCrc = 0;
    std::memcpy(record_.bytes + 2, "-lhd-", 5);
    record_.SetU32(7, 0);
    record_.SetU32(11, 0);
    record_.bytes[19] = uint8_t(kAttrFolder);
    record_.SetU16(kCrcAt, 0);
    record_.SetU32(kPackedAt, 0);
    output.Seek(0, TSeekOrigin::soEnd);
    WriteLevel0(output, name);
    StoreEntryHeader(pos, attr, list);
    return true;
}

// Adds one file or folder at the end of the output. The header goes out twice: first to reserve
// its space, then over itself once the method, packed size and CRC are known. False means that no
// entry was completed; bytes already written may still stand in the output.
bool TLha::CompressFileData(TStream32& output, Integer pos, TCompressHeaderObj& list) {
    const String fullName = SourceName;
    const Integer attr = FileInfo.Attr;
    // Clearing the record keeps the previous entry's sizes, CRC and lengths out of this one.
    record_ = {};
    record_.SetU32(15, uint32_t(FileInfo.DosDate));
    record_.bytes[19] = uint8_t(attr);
    if (attr & platform::kAttrDirectory) return WriteFolderEntry(output, pos, list, attr);

    const String name = Level0Name(EntryFileName);
    if (name.empty() || name.size() > kMaxLevel0Name) {
        ReportArchiveError(fullName, "", VolumeName, errors::kInvalidFileName);
        return false;
    }
    TFileStream32 file(fullName, file_mode::kOpenRead | file_mode::kShareDenyNone);
    if (file.Handle() < 0) {
        ReportArchiveError(fullName, "", VolumeName, errors::kOpenError);
        return false;
    }
    const Int64 size = file.Size();
    // A file of 4294967295 bytes still fits the field; one byte more is refused before anything is
    // written.
    if (size > Int64(0xFFFFFFFFu)) {
        // A level-0 header has 32-bit sizes.
        ReportArchiveError(fullName, "", VolumeName, errors::kMaxFileSize);
        return false;
    }
    record_.SetU32(11, uint32_t(size));
    UnpackedSize = size;
    // BytesLeft counts down over the whole run. Its value at the entry's start lets the progress
    // callback work out this entry's share as a difference, and lets the fallback to storing begin
    // the count again.
    const Int64 entryBytesLeft = BytesLeft;
    auto progress = [this, entryBytesLeft](TStream32*) {
        if (OnProgress) ReportProgress(entryBytesLeft - BytesLeft, UnpackedSize, BytesTotal);
    };

    bool store = size == 0 || compressMethod_ == TCompressMethod::cmStore;
    const String ext = rtl::ExtractFileExt(EntryFileName);
    if (!ext.empty() && storeFilesOfType_.IndexOf(ext) >= 0) store = true;
    const bool lh5 = compressMethod_ == TCompressMethod::cmFrozen5;

    // A placeholder header first; the finished one has the same length.
    const Int64 entryStart = output.Seek(0, TSeekOrigin::soEnd);
    // The id and the zero sizes are provisional. Only the length matters now, and that depends on
    // the name alone.
    std::memcpy(record_.bytes + 2, "-lh0-", 5);
    WriteLevel0(output, name);
    const Int64 headEnd = output.Position();
    uint32_t crc = 0;

    if (!store) {
        StaticLzhParams params;
        StaticLzhEncoderParams(lh5 ? StaticLzhCaller::Lh5 : StaticLzhCaller::Lh6, params);
        Int64 inputLeft = size;
        LzhEncodeCallbacks cb;
        // The CRC is taken over the unpacked bytes as the encoder asks for them, which saves a
        // second pass over the file. An error and the end of the file both reach the encoder as 0
        // bytes.
        cb.read = [&file, &crc](uint8_t* buf, uint32_t count) -> uint32_t {
            const int64_t n = file.Read(buf, count);
            if (n <= 0) return 0;
            UpdateCrc16(buf, size_t(n), crc);
            return uint32_t(n);
        };
        cb.write = [&output](const uint8_t* buf, uint32_t count) -> uint32_t {
            const int64_t n = output.Write(buf, count);
            return n > 0 ? uint32_t(n) : 0;
        };
        cb.progress = [this](uint8_t byFile, uint8_t byArchive) {
            FilePercent = byFile;
            ArchivePercent = byArchive;
            if (ProgressProc) ProgressProc(byFile, byArchive);
            platform::ProcessMessages();
        };
        cb.inputSize = size;
        cb.inputLeft = &inputLeft;
        cb.bytesLeft = &BytesLeft;
        cb.bytesTotal = BytesTotal;
        // A CancelTarget, when set, takes the place of this component's own flag, so the encoder
        // watches just one of them.
        cb.cancel = CancelTarget ? CancelTarget : &CancelFlag;
        LzhEncodeResult result;
        EncodeStaticLzhStream(params, cb, result);
        // Cancelling is tested before the status check, so that it ends the entry without being
        // reported as a write error.
        if (result.status == kEntryCancelled || GetCancel()) return false;
        if (result.status != kEntryOk) {
            // The entry is cut back by the driver; the run goes on.
            ReportArchiveError(fullName, "", VolumeName, errors::kWriteError);
            return false;
        }
        const Int64 packed = output.Seek(0, TSeekOrigin::soEnd) - headEnd;
        // The packed data must save more than the header costs. With 100 bytes of input and a
        // 29-byte header, 70 packed bytes give 99 and are kept; 71 give 100 and the file is
        // stored. An input count that differs from the size measured at the start also leads to
        // storing.
        if (result.unpackable || result.inputSize != size || packed + (headEnd - entryStart) >= size) {
            // Does not pay: stored instead, from the start.
            store = true;
            BytesLeft = entryBytesLeft;
            // The packed bytes are cut off before the stored data is written: they may be longer
            // than the file, and a leftover tail would be counted when the end of the output is
            // sought below.
            output.SetSize(headEnd);
            output.Seek(headEnd, TSeekOrigin::soBeginning);
            file.Seek(0, TSeekOrigin::soBeginning);
        } else {
            std::memcpy(record_.bytes + 2, lh5 ? "-lh5-" : "-lh6-", 5);
            // Packed data that is kept is smaller than the file, whose size was checked above, so
            // it fits in 32 bits.
            record_.SetU32(7, uint32_t(packed));
        }
    }
    if (store) {
        // The CRC starts afresh here, and the one collected during a failed packing attempt is
        // replaced by Crc16Value below.
        Crc16Value = 0;
        if (size > 0 && !StoreFile(file, progress, 16, output)) return false;
        if (GetCancel()) return false;
        crc = Crc16Value;
        std::memcpy(record_.bytes + 2, "-lh0-", 5);
        record_.SetU32(7, uint32_t(size));
    }
    Crc16Value = crc;
    EntryCrc = crc;
    record_.SetU16(kCrcAt, uint16_t(crc));
    // In a level-0 entry the header field at 7 and the record's packed size are equal. They are
    // kept apart because a level-1 field also counts the extended headers.
    record_.SetU32(kPackedAt, record_.U32(7));
    const Int64 end = output.Seek(0, TSeekOrigin::soEnd);
    output.Seek(entryStart, TSeekOrigin::soBeginning);
    WriteLevel0(output, name);
    // Rewriting the header leaves the position just behind it, so the output is put back at its
    // end for whatever follows.
    output.Seek(end, TSeekOrigin::soBeginning);
    StoreEntryHeader(pos, attr, list);
    return true;
}

// Must run after WriteLevel0, which puts the header length into the record. A position without a
// list item is passed over.
void TLha::StoreEntryHeader(Integer pos, Integer, TCompressHeaderObj& list) {
    if (!list.GetItem(pos)) return;
    list.Extras(pos).assign(record_.bytes, record_.bytes + kRecordSize);
}

void TLha::EndEntry() {
    // EntryCrc is wider than the stored field, so it is cut to 16 bits for the comparison.
    if (OnEnd) OnEnd(this, EntryFileName, uint16_t(EntryCrc) == record_.U16(kCrcAt));
}

void TLha::FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) {
    if (header.size() < kRecordSize) header.resize(kRecordSize, 0);
    rtl::PutLE32(header.data() + 15, uint32_t(info.DosDate));
    header[19] = uint8_t(info.Attr);
    rtl::PutLE32(header.data() + 11, uint32_t(info.UnpackedSize));
    rtl::PutLE32(header.data() + kPackedAt, uint32_t(info.PackedSize));
}

void TLha::HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo&, TCompressEntryInfo& info) {
    info = TCompressEntryInfo{};
    if (header.size() < kRecordSize) return;
    const uint8_t* h = header.data();
    info.PackedSize = rtl::GetLE32(h + kPackedAt);
    info.UnpackedSize = rtl::GetLE32(h + 11);
    const uint32_t stamp = rtl::GetLE32(h + 15);
    // A level-2 header holds Unix seconds and the lower levels a DOS date-time; the level byte
    // decides, so that DosDate has one meaning for callers.
    info.DosDate = Integer(h[20] == 2 ? rtl::DateTimeToDos(UnixTimeToDateTime(Int64(stamp))) : stamp);
    // The folder bit is added for "-lhd-" entries, whose stored attribute byte need not contain
    // it.
    info.Attr = h[19] | (MethodId(h) == "-lhd-" ? kAttrFolder : 0);
}

Int64 TLha::GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo&) {
    if (header.size() < kRecordSize) return 0;
    // Header plus data, so a 29-byte header with 70 packed bytes gives 99. The header length
    // includes extended headers, while the packed size leaves them out, so nothing is counted
    // twice.
    return Int64(rtl::GetLE64(header.data() + kHeadLenAt)) + rtl::GetLE32(header.data() + kPackedAt);
}

// Reads the header at NextHeaderOffset and moves that offset on to the following one. The offset
// is cleared first, so it is 0 after the walk stops. A header whose own CRC does not match stops
// the walk too, as only kOk goes on.
bool TLha::ReadHeader(String& name, TStream32& oldStream, Integer&) {
    const Int64 at = NextHeaderOffset;
    NextHeaderOffset = 0;
    const TReadAt readAt = StreamReadAt(oldStream);
    TLhaHeader h;
    const TLhaParse r = ParseLhaHeader(readAt, at, oldStream.Size(), h);
    // The update record keeps 32-bit sizes: an entry of 4 GiB or more is
    // not copied cut short, the walk stops as on damage.
    if (r != TLhaParse::kOk || h.PackedSize > Int64(UINT32_MAX)) {
        // Only the proper end of the archive counts as undamaged; an entry too large for the
        // record sets the flag although its header was parsed.
        OldWalkDamaged = r != TLhaParse::kEnd;
        return false;
    }
    record_ = {};
    // The fixed bytes are kept as stored, so for level 1 the field at 7 still counts the extended
    // headers. The data size alone is written separately below.
    readAt(at, record_.bytes, kLhaFixedHeader);
    record_.SetU16(kCrcAt, h.Crc);
    record_.SetU64(kHeadLenAt, uint64_t(h.HeaderBytes()));
    record_.SetU32(kPackedAt, uint32_t(h.PackedSize));
    record_.bytes[kOsAt] = h.OsId;
    // Folder entries skip the OEM conversion and keep their name bytes, apart from the separators.
    name = LhaNameToUtf8(h.StoredName(), TranslateOemChar && !h.IsFolderEntry(), OemCodePage());
    NextHeaderOffset = h.Next;
    return true;
}

void TLha::ReadArchiveEntries(TStream32& oldStream, TCompressHeaderObj& list) {
    ReadSequentialEntries(oldStream, list);
}

// Writes the entry under its new name from the list: a rebuilt header of the same level, then the
// packed data byte for byte. The old header is parsed again from the old archive, as the record
// lacks its name and extended headers.
void TLha::RenameEntry(TStream32& oldStream, TStream32& output, TCompressHeaderObj& list, Integer pos) {
    TCompressFileInfo* item = list.GetItem(pos);
    if (!item) return RaiseWriteError();
    const TReadAt readAt = StreamReadAt(oldStream);
    TLhaHeader h;
    if (ParseLhaHeader(readAt, item->Offset, oldStream.Size(), h) != TLhaParse::kOk) return RaiseWriteError();
    std::vector<uint8_t> old(size_t(h.HeaderBytes()));
    if (!ReadAll(oldStream, h.Offset, old.data(), Int64(old.size()))) return RaiseWriteError();

    String newName = list.Names(pos);
    const bool folder = h.IsFolderEntry();
    // The closing separator is taken off here and put back below in the form each level uses: '\'
    // for level 0, 0xFF for the others.
    if (folder && !newName.empty() && newName.back() == '/') newName.pop_back();
    std::vector<uint8_t> out;
    if (h.Level == 0) {
        // The whole name stands in the base header.
        String stored = Level0Name(newName);
        if (folder) stored += '\\';
        if (stored.size() > kMaxLevel0Name) {
            ReportArchiveError(newName, "", VolumeName, errors::kInvalidFileName);
            return RaiseWriteError();
        }
        const size_t n = old[21];
        out.assign(old.begin(), old.begin() + 22);
        out.insert(out.end(), stored.begin(), stored.end());
        // The CRC and any extra bytes behind the old name stay.
        out.insert(out.end(), old.begin() + Int64(22 + n), old.end());
        // Going from a 3-byte to a 5-byte name takes a plain level-0 header from 27 to 29 bytes
        // and its size byte from 25 to 27.
        out[0] = uint8_t(out.size() - 2);
        out[21] = uint8_t(stored.size());
        out[1] = LhaHeaderChecksum(out.data(), out[0]);
    } else {
        // Levels 1 and 2: the base name in extended header 0x01 (level 2) or
        // the base field (level 1), the folder in extended header 0x02 with
        // 0xFF between its parts; other extended headers stay as they were.
        const size_t cut = newName.find_last_of('/');
        const String base = cut == String::npos ? newName : newName.substr(cut + 1);
        String dir = cut == String::npos ? String() : newName.substr(0, cut);
        if (folder) {
            dir = newName;
        }
        // Levels 1 and 2 come from Unix tools here: names stay as they are.
        std::string dirField = dir;
        std::replace(dirField.begin(), dirField.end(), '/', char(0xFF));
        // "a/b" becomes a, 0xFF, b, 0xFF. FolderText drops empty parts, so the closing separator
        // adds nothing when the name is read back.
        if (!dirField.empty()) dirField += char(0xFF);
        const std::string baseField = folder ? std::string() : base;
        // The old extended headers, without the name and folder ones.
        std::vector<std::vector<uint8_t>> exts;
        size_t extStart = 0, firstSizeAt = 0;
        if (h.Level == 1) {
            // A level-1 base header has size byte + 2 bytes and ends in the first extended size,
            // so the size byte is also that field's offset. For a plain header with a 5-byte name
            // it is 30, and the extended headers start at 32.
            firstSizeAt = size_t(old[0]);
            extStart = firstSizeAt + 2;
        } else {
            firstSizeAt = 24;
            extStart = 26;
        }
        size_t at = extStart;
        size_t size = rtl::GetLE16(old.data() + firstSizeAt);
        while (size != 0 && at + size <= old.size() && size >= 3) {
            const uint8_t type = old[at];
            // The last two bytes of each old header hold the size of the next one. They are left
            // out, since the chain gets new sizes below.
            if (type != 0x01 && type != 0x02) exts.emplace_back(old.begin() + Int64(at), old.begin() + Int64(at + size - 2));
            const size_t next = rtl::GetLE16(old.data() + at + size - 2);
            at += size;
            size = next;
        }
        auto extOf = [](uint8_t type, const std::string& body) {
            std::vector<uint8_t> e(1 + body.size());
            e[0] = type;
            std::copy(body.begin(), body.end(), e.begin() + 1);
            return e;
        };
        // Level 2 has no name field in its base, so the name header is written even when it is
        // empty, as for a folder.
        if (h.Level == 2) exts.push_back(extOf(0x01, baseField));
        if (!dirField.empty()) exts.push_back(extOf(0x02, dirField));
        std::vector<uint8_t> chain;
        for (const auto& e : exts) {
            uint8_t b[2];
            // Each size stands in front of its header but counts the two bytes of the next size
            // behind it: a name of 5 bytes gives 1 + 5 + 2 = 8. The first size thus fills the base
            // header's last field, and the two zeros end the chain.
            rtl::PutLE16(b, uint16_t(e.size() + 2));
            chain.insert(chain.end(), b, b + 2);
            chain.insert(chain.end(), e.begin(), e.end());
        }
        chain.push_back(0);
        chain.push_back(0);
        if (h.Level == 1) {
            if (baseField.size() > 255) return RaiseWriteError();
            const size_t n = old[21];
            out.assign(old.begin(), old.begin() + 22);
            out.insert(out.end(), baseField.begin(), baseField.end());
            // CRC, OS id and anything else of the base header up to the first size.
            out.insert(out.end(), old.begin() + Int64(22 + n), old.begin() + Int64(firstSizeAt));
            out[21] = uint8_t(baseField.size());
            const size_t baseLen = out.size();  // up to the first size field
            out.insert(out.end(), chain.begin(), chain.end());
            out[0] = uint8_t(baseLen);  // the size byte counts up to and with the first size, less 2
            const Int64 extBytes = Int64(out.size()) - Int64(baseLen + 2);
            // Level 1 counts the extended headers as packed data. With 1000 data bytes and one
            // 8-byte extended header the field holds 1008, and the parser takes the 8 off again.
            // It must be set before the checksum, which covers it.
            rtl::PutLE32(out.data() + 7, uint32_t(h.PackedSize + extBytes));
            out[1] = LhaHeaderChecksum(out.data(), out[0]);
        } else {
            out.assign(old.begin(), old.begin() + 24);
            out.insert(out.end(), chain.begin(), chain.end());
            if (out.size() > 0xFFFF) return RaiseWriteError();
            // The new total goes in before the CRC is worked out, because the CRC covers these two
            // bytes as well.
            rtl::PutLE16(out.data(), uint16_t(out.size()));
            // The header CRC (extended header 0x00) covers the header with
            // its own field zeroed.
            size_t p = 24;
            size_t s = rtl::GetLE16(out.data() + p);
            p += 2;
            while (s >= 3 && p + s - 2 <= out.size()) {
                // A CRC header needs 5 bytes: the type, the CRC and the next size. The search ends
                // at the first one, and a header without one gets none.
                if (out[p] == 0x00 && s >= 5) {
                    out[p + 1] = out[p + 2] = 0;
                    uint32_t c = 0;
                    UpdateCrc16(out.data(), out.size(), c);
                    rtl::PutLE16(out.data() + p + 1, uint16_t(c));
                    break;
                }
                const size_t next = rtl::GetLE16(out.data() + p + s - 2);
                p += s;
                s = next;
            }
        }
    }
    output.WriteBuffer(out.data(), Int64(out.size()));
    // The data is copied without unpacking, so its packed size and CRC stay valid, and only the
    // record's fixed bytes and header length are updated below.
    if (oldStream.Seek(h.DataStart, TSeekOrigin::soBeginning) != h.DataStart ||
        !CopyBytes(oldStream, output, h.PackedSize))
        return RaiseWriteError();
    std::vector<uint8_t>& rec = list.Extras(pos);
    if (rec.size() >= kRecordSize) {
        std::copy_n(out.data(), 22, rec.data());
        rtl::PutLE64(rec.data() + kHeadLenAt, uint64_t(out.size()));
    }
}

// Loads the component's entry fields from each saved record before calling OnRead, so a handler
// reads the current entry there. Dropped items and items without a full record are passed over.
void TLha::ReportEntries(TCompressHeaderObj& list) {
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        const TCompressFileInfo* item = list.GetItem(pos);
        if (!item || item->Action == compress_action::kDrop) continue;
        const std::vector<uint8_t>& h = list.Extras(pos);
        if (h.size() < kRecordSize) continue;
        EntryFileName = list.Names(pos);
        PackedSize = rtl::GetLE32(h.data() + kPackedAt);
        UnpackedSize = rtl::GetLE32(h.data() + 11);
        EntryCrc = rtl::GetLE16(h.data() + kCrcAt);
        EntryEncrypted = false;
        // Byte 5 is the fourth character of the method id, so "-lh5-" gives the character '5' and
        // not the number 5.
        MethodCode = h[5];
        MethodName = GetMethodName(MethodCode, 0);
        EntryAttr = h[19] | (MethodId(h.data()) == "-lhd-" ? kAttrFolder : 0);
        EntryRatio = CompressRatio64(UnpackedSize, PackedSize);
        TCompressEntryInfo info;
        // Going through HeaderToFileInfo brings level-2 stamps into DOS form before the conversion
        // below.
        HeaderToFileInfo(h, *item, info);
        if (info.DosDate > 0) EntryDate = DosDateTimeToDateTime(rtl::Cardinal(info.DosDate));
        if (!OnRead) break;
        OnRead(this, Integer(item->Offset), pos);
    }
}

}  // namespace vornix
