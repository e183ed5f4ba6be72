/*
 * Builds a cabinet from source files and the entries kept from an old one, with the base class
 * driving the run and TCabBuilder collecting the data. UpdateArchive creates the builder for one
 * run; ReadArchiveEntries lists the old files as kept, CompressFileData feeds new files to the
 * builder, and WriteArchiveTrailer adds the kept ones and then flushes. Entries pass through
 * record_, a shared scratch header that is copied into the list, where its position field tells
 * old entries from new. These methods put nothing into the output stream before that flush.
 */
#include "archiver/formats/cab/make_cab.h"

#include <mspack.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/formats/cab/cab_builder.h"
#include "archiver/formats/cab/cab_library.h"
#include "archiver/formats/cab/uncab.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "rtl/datetime.h"
#include "rtl/sysutils.h"

// The header copy kept per entry (kRecordSize bytes):
//   0-3    uncompressed size
//   4-7    DOS date (high word) and time
//   8-9    DOS attributes
//   10-13  the entry's position in the old cabinet; 0xFFFFFFFF for a new file
//   14-15  the folder type it was written with

namespace vornix {

namespace {

constexpr Integer kAttrFolder = 0x10;
// What a CFFILE keeps of the DOS attributes: read-only, hidden, system,
// archive.
constexpr Integer kStoredAttr = 0x27;
// Lies outside kStoredAttr, so masking drops it and it has to be set anew from the name being
// written.
constexpr Word kAttrNameIsUtf8 = 0x80;
// Cannot collide with a real position, as a cabinet header counts its files in 16 bits.
constexpr uint32_t kNewFile = 0xFFFFFFFFu;
// Counted in bytes of the converted name, so a UTF-8 name reaches it with fewer characters.
constexpr size_t kMaxName = 255;
constexpr Int64 kReadBlock = 1 << 16;

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// ASCII. An empty string counts as ASCII.
bool IsAscii(const String& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

}  // namespace

TMakeCab::TMakeCab(rtl::TComponent* owner) : TCabInterface(owner) {
    arcType_ = TArcType::atCab;
    SetClassDefaultExt(".cab");
    AllowedMethods = TCompressMethods{TCompressMethod::cmStore, TCompressMethod::cmMsZip, TCompressMethod::cmQuantum};
    compressMethod_ = TCompressMethod::cmMsZip;
}

// Defined here because the header only declares TCabBuilder, and unique_ptr needs the complete
// type to delete it.
TMakeCab::~TMakeCab() = default;

// A value out of range moves to the nearer end and is not refused: 10 becomes 15, 30 becomes 21.
void TMakeCab::SetLzxLevel(Integer value) { lzxLevel_ = std::clamp<Integer>(value, 15, 21); }
void TMakeCab::SetQuantumLevel(Integer value) { quantumLevel_ = std::clamp<Integer>(value, 1, 7); }
void TMakeCab::SetQuantumMemory(Integer value) { quantumMemory_ = std::clamp<Integer>(value, 10, 21); }

// Describes the chosen settings, not what is written; FolderType reduces this word to a coder that
// the builder gets.
Word TMakeCab::CompressionTypeValue() const {
    switch (compressMethod_) {
        case TCompressMethod::cmStore:
            return 0;
        case TCompressMethod::cmLzx:
            return CompressionTypeLzx(lzxLevel_);
        case TCompressMethod::cmQuantum: {
            // The TCOMP number of LZX is 3 while ctLzx is 2, so the enum cannot simply be cast
            // here as MethodCodeValue does.
            const Integer type = quantumType_ == TCompressionType::ctStore   ? 0
                                 : quantumType_ == TCompressionType::ctMsZip ? 1
                                                                              : 3;
            return CompressionTypeQuantum(quantumMemory_, quantumLevel_, type);
        }
        default:
            return 1;
    }
}

String TMakeCab::MethodText() const {
    switch (compressMethod_) {
        case TCompressMethod::cmStore:
            return "Stored";
        case TCompressMethod::cmLzx:
            return "Lzx";
        case TCompressMethod::cmQuantum:
            return "Quantum";
        default:
            return "MsZIP";
    }
}

Integer TMakeCab::MethodCodeValue() const {
    switch (compressMethod_) {
        case TCompressMethod::cmStore:
            return 0;
        case TCompressMethod::cmLzx:
            return 2;
        case TCompressMethod::cmQuantum:
            // The enum's order gives the same codes as the cases around it: 0 stored, 1 MSZIP, 2
            // LZX.
            return Integer(quantumType_);
        default:
            return 1;
    }
}

// Without the mask, the level and memory bits of a Quantum word would make a stored type (low bits
// 0) look compressed.
Word TMakeCab::FolderType() const {
    // The low bits of the TCOMP word name the coder; ours writes stored and
    // MSZIP, and takes MSZIP for the types it has no encoder of.
    return (CompressionTypeValue() & 0x0F) == 0 ? cab_comp::kNone : cab_comp::kMsZip;
}

// Read once per run, when UpdateArchive sets up the builder, so kept entries are compressed again
// at the same level as new ones.
int TMakeCab::DeflateLevel() const {
    switch (DeflateType) {
        case TDeflateType::dtDeflateS:
            return 1;
        case TDeflateType::dtDeflateF:
            return 3;
        case TDeflateType::dtDeflateX:
            return 9;
        default:
            return 6;
    }
}

// Slashes are turned first, so the loop has one separator to strip: "/docs/a.txt" becomes
// "\docs\a.txt", then "docs\a.txt". A name of slashes alone ends up empty, which CompressFileData
// refuses.
String TMakeCab::CabinetName(const String& storedName, bool& utf8) const {
    String name = storedName;
    std::replace(name.begin(), name.end(), '/', '\\');
    while (!name.empty() && name.front() == '\\') name.erase(name.begin());
    // Names beyond ASCII are kept as UTF-8 and say so: every reader of
    // today takes them, and no code page loses a character.
    utf8 = !IsAscii(name);
    return name;
}

String TMakeCab::GetCabTempFile() {
    String folder = TempDir();
    // Must come before the call to back(), which is undefined on an empty string.
    if (folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    String pattern = folder + "cabXXXXXX";
    // mkstemp creates the file and writes the chosen name over the X's in pattern. The empty file
    // stays on disk after the close, and removing it falls to the caller.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return "";
    ::close(fd);
    return pattern;
}

bool TMakeCab::DoGetNextCabinet(TCCAB& cab, Integer previousEstimatedSize) {
    String name;
    // Starts as true, so a missing handler, or one that leaves the flag alone, ends the set.
    bool abort = true;
    if (OnGetNextCabinet) OnGetNextCabinet(this, cab, name, previousEstimatedSize, abort);
    if (abort) {
        cab.szCab.clear();
        cab.szCabPath.clear();
        return false;
    }
    // "/a/b2.cab" is split into "b2.cab" and "/a/". A bare file name keeps an empty path, as
    // adding the slash there would point to the root.
    cab.szCab = rtl::ExtractFileName(name);
    cab.szCabPath = rtl::ExtractFileDir(name);
    if (!cab.szCabPath.empty()) cab.szCabPath += '/';
    return true;
}

std::unique_ptr<TFileStream32> TMakeCab::GetCabOpenInfo(const String& path, Integer& attr, Integer& dosDate) {
    const uint32_t a = platform::GetFileAttributes(path);
    struct stat st {};
    if (a == platform::kInvalidFileAttributes || ::stat(path.c_str(), &st) != 0) {
        ReportArchiveError(path, "", VolumeName, errors::kOpenError);
        return nullptr;
    }
    auto file = std::make_unique<TFileStream32>(path, file_mode::kOpenRead | file_mode::kShareDenyNone);
    if (file->Handle() < 0) {
        ReportArchiveError(path, "", VolumeName, errors::kOpenError);
        return nullptr;
    }
    // Both results are set only on success; after a null return the caller's values are as they
    // were.
    attr = Integer(a);
    dosDate = ApplyDateAttribute(Integer(rtl::DateTimeToDos(UnixTimeToDateTime(st.st_mtime))));
    return file;
}

void TMakeCab::UpdateArchive(TCompressHeaderObj& list) {
    if (Switch == TSwitch::swDelete) {
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kUnsupportedType);
        return;
    }
    StoreEmptySubDirs = false;
    builder_ = std::make_unique<TCabBuilder>();
    // Drops the builder on every way out, exceptions included, so no half-built cabinet is carried
    // into the next run.
    struct DropBuilder {
        TMakeCab& z;
        ~DropBuilder() { z.builder_.reset(); }
    } drop{*this};
    // A run that only reads gets a builder object but never calls Create on it.
    if (Switch != TSwitch::swRead && !builder_->Create(TempDir(), DeflateLevel())) {
        ReportArchiveError(GetArchiveFile(), TempDir(), VolumeName, errors::kCreateError);
        return;
    }
    try {
        TCabInterface::UpdateArchive(list);
    } catch (const E_RAISE&) {
        throw;  // reported where it was raised
    } catch (const std::exception& e) {
        // The base keeps the old cabinet; the reason is told, not lost.
        ReportArchiveError(GetArchiveFile(), e.what(), VolumeName, errors::kWriteError);
        throw;
    }
}

void TMakeCab::ReadArchiveEntries(TStream32&, TCompressHeaderObj& list) {
    const String archive = GetArchiveFile();
    TCabLibrary lib;
    mscabd_cabinet* cab = lib.Ready() ? lib.Open(archive, ArchiveStart) : nullptr;
    // Rewriting a cabinet whose entries cannot all be read would lose them.
    if (!cab) RaiseArchiveError(archive, "", VolumeName, errors::kFileListUnreadable);
    // A member of a set may hold parts of files that go on in its neighbours, so it cannot be
    // rewritten by itself.
    if (cab->flags & (MSCAB_HDR_PREVCAB | MSCAB_HDR_NEXTCAB))
        RaiseArchiveError(archive, "", VolumeName, errors::kUnsupportedType);
    // Kept files are decoded again: files sharing data would be written
    // without end.
    if (CabFilesShareData(cab)) RaiseArchiveError(archive, "", VolumeName, errors::kBadLocalOffset);
    // The position in the library's file list is the link back to the data: AddOldEntries walks
    // the same list and uses it as an index.
    uint32_t index = 0;
    for (mscabd_file* f = cab->files; f; f = f->next, ++index) {
        const String name = CabNameToUtf8(f->filename ? f->filename : "", (f->attribs & kAttrNameIsUtf8) != 0,
                                          TranslateOemChar, OemCodePage());
        // Packs year, month and day as DOS does: 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
        // Years before 1980 become 1980, and those after 2107 become 2107.
        const uint32_t date = uint32_t(std::clamp(f->date_y - 1980, 0, 127)) << 9 | uint32_t(f->date_m & 15) << 5 |
                              uint32_t(f->date_d & 31);
        // Seconds are kept in steps of two, so 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 0x6DAF,
        // and an odd second is rounded down.
        const uint32_t time =
            uint32_t(f->time_h & 31) << 11 | uint32_t(f->time_m & 63) << 5 | uint32_t((f->time_s & 63) / 2);
        // The record is shared between entries and only its first 16 bytes are set below; clearing
        // it keeps the rest zero.
        record_ = {};
        record_.SetU32(0, f->length);
        record_.SetU32(4, date << 16 | time);
        record_.SetU16(8, Word(f->attribs & kStoredAttr));
        record_.SetU32(10, index);
        record_.SetU16(14, Word(f->folder ? f->folder->comp_type : 0));
        TCompressFileInfo rec;
        rec.Action = compress_action::kKeep;
        rec.Offset = 0;
        list.AddItem(rec, name, 0, record_.bytes, Integer(kRecordSize));
    }
}

// Needs no work on the streams: AddOldEntries takes a kept entry's name from the list at the time
// it writes it.
void TMakeCab::RenameEntry(TStream32&, TStream32&, TCompressHeaderObj&, Integer) {}

// Copies record_ as it stands and ignores the attribute argument, so the caller must have filled
// record_ first. A position without an item is skipped.
void TMakeCab::StoreEntryHeader(Integer pos, Integer, TCompressHeaderObj& list) {
    if (!list.GetItem(pos)) return;
    list.Extras(pos).assign(record_.bytes, record_.bytes + kRecordSize);
}

void TMakeCab::FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) {
    if (header.size() < kRecordSize) header.resize(kRecordSize, 0);
    // The field has 32 bits: a negative size is stored as 0, and one of 5 GB as 0xFFFFFFFF.
    rtl::PutLE32(header.data(), uint32_t(std::clamp<Int64>(info.UnpackedSize, 0, 0xFFFFFFFF)));
    rtl::PutLE32(header.data() + 4, uint32_t(info.DosDate));
    rtl::PutLE16(header.data() + 8, Word(info.Attr));
    rtl::PutLE32(header.data() + 10, kNewFile);
}

void TMakeCab::HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo&,
                                TCompressEntryInfo& info) {
    // Reset before the length check, so a header that is too short yields default values and not
    // those of an earlier entry.
    info = TCompressEntryInfo{};
    if (header.size() < kRecordSize) return;
    info.UnpackedSize = rtl::GetLE32(header.data());
    // A cabinet compresses whole folders and records no packed size per file, so the plain size is
    // used for both.
    info.PackedSize = info.UnpackedSize;
    info.DosDate = Integer(rtl::GetLE32(header.data() + 4));
    info.Attr = rtl::GetLE16(header.data() + 8);
}

bool TMakeCab::CompressFileData(TStream32&, Integer pos, TCompressHeaderObj& list) {
    // Cleared first, so every early return below leaves the entry marked as not passed for
    // EndEntry.
    entryPassed_ = false;
    // Cabinets hold files only.
    if (FileInfo.Attr & kAttrFolder) return false;
    const String fullName = SourceName;
    Integer attr = 0, dosDate = 0;
    std::unique_ptr<TFileStream32> file = GetCabOpenInfo(fullName, attr, dosDate);
    if (!file) return false;
    // Checked again with the attributes just read from disk, which may differ from those in
    // FileInfo.
    if (attr & kAttrFolder) return false;
    const Int64 size = file->Size();
    if (size > TCabBuilder::kMaxFolderBytes) {
        ReportArchiveError(fullName, "", VolumeName, errors::kMaxFileSize);
        return false;
    }
    bool utf8 = false;
    const String name = CabinetName(EntryFileName, utf8);
    if (name.empty() || name.size() > kMaxName) {
        ReportArchiveError(fullName, "", VolumeName, errors::kInvalidFileName);
        return false;
    }
    TCabFileRecord rec;
    rec.Name = name;
    rec.Attr = Word((attr & kStoredAttr) | (utf8 ? kAttrNameIsUtf8 : 0));
    rec.Date = Word(uint32_t(dosDate) >> 16);
    rec.Time = Word(uint32_t(dosDate) & 0xFFFF);
    TCabBuilder::TResult r = builder_->BeginFile(rec, size, FolderType());
    if (r != TCabBuilder::TResult::Ok) {
        ReportArchiveError(fullName, "", VolumeName,
                           r == TCabBuilder::TResult::TooLarge ? errors::kMaxFileSize : errors::kWriteError);
        return false;
    }
    // Whatever ends this entry early takes it out of the cabinet again.
    struct Abandon {
        // The guard is set up only after BeginFile succeeded, so a refused entry is not aborted as
        // well.
        TCabBuilder& b;
        bool keep = false;
        ~Abandon() {
            if (!keep) b.AbortFile();
        }
    } abandon{*builder_};

    UnpackedSize = size;
    const Int64 entryBytesLeft = BytesLeft;
    // An empty file still gets a one-byte buffer and skips the loop. A file of 100000 bytes gets
    // 65536 and is read as 65536 and then 34464.
    std::vector<uint8_t> buf(size_t(std::clamp<Int64>(size, 1, kReadBlock)));
    Int64 done = 0;
    while (done < size) {
        // Never asks for more than the size given to BeginFile, so a file that grows meanwhile is
        // cut at that size. One that shrinks leaves done short and is reported after the loop.
        const int64_t n = file->Read(buf.data(), std::min<Int64>(size - done, Int64(buf.size())));
        if (n <= 0) break;
        if (builder_->Write(buf.data(), size_t(n)) != TCabBuilder::TResult::Ok) {
            ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kWriteError);
            return false;
        }
        done += n;
        // Worked out from the value at the start of the entry, so the steps cannot add up to a
        // drift.
        BytesLeft = entryBytesLeft - done;
        ReportProgress(done, size, BytesTotal);
        platform::ProcessMessages();
        if (GetCancel()) return false;
    }
    if (done != size) {
        // The file changed under us.
        ReportArchiveError(fullName, "", VolumeName, errors::kReadError);
        return false;
    }
    r = builder_->EndFile();
    // Set before the result is examined: once EndFile has been called, AbortFile must not follow,
    // even if it failed.
    abandon.keep = true;
    if (r != TCabBuilder::TResult::Ok) {
        ReportArchiveError(fullName, "", VolumeName,
                           r == TCabBuilder::TResult::TooLarge ? errors::kMaxFileSize : errors::kReadError);
        return false;
    }
    record_ = {};
    record_.SetU32(0, uint32_t(size));
    record_.SetU32(4, uint32_t(dosDate));
    record_.SetU16(8, Word(attr & kStoredAttr));
    record_.SetU32(10, kNewFile);
    record_.SetU16(14, FolderType());
    StoreEntryHeader(pos, attr, list);
    PackedSize = size;
    EntryCrc = 0;
    EntryEncrypted = false;
    EntryAttr = attr;
    MethodCode = Word(MethodCodeValue());
    MethodName = MethodText();
    EntryDate = DosDateTimeToDateTime(rtl::Cardinal(dosDate));
    if (OnRead) {
        EntryRatio = 0;
        OnRead(this, 0, 0);
    }
    // Read after OnRead, so a cancel made in that handler also marks the entry as not passed,
    // though the method still returns true.
    entryPassed_ = !GetCancel();
    return true;
}

// The flag is cleared after reporting, so one entry's success cannot be told again for the next.
void TMakeCab::EndEntry() {
    if (OnEnd) OnEnd(this, SourceName, entryPassed_);
    entryPassed_ = false;
}

bool TMakeCab::AddOldEntries(TCompressHeaderObj& list) {
    std::vector<Integer> kept;
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        const TCompressFileInfo* item = list.GetItem(pos);
        // The length test has to stand before the read of bytes 10 to 13, which would otherwise
        // run past a short header.
        if (item && item->Action == compress_action::kKeep && list.Extras(pos).size() >= kRecordSize &&
            rtl::GetLE32(list.Extras(pos).data() + 10) != kNewFile)
            kept.push_back(pos);
    }
    // With nothing kept the old cabinet is not opened at all, so a run that has none does not fail
    // here.
    if (kept.empty()) return true;
    const String archive = GetArchiveFile();
    TCabLibrary lib;
    mscabd_cabinet* cab = lib.Ready() ? lib.Open(archive, ArchiveStart) : nullptr;
    if (!cab) {
        ReportArchiveError(archive, "", VolumeName, errors::kReadError);
        return false;
    }
    std::vector<mscabd_file*> files;
    for (mscabd_file* f = cab->files; f; f = f->next) files.push_back(f);
    for (Integer pos : kept) {
        if (GetCancel()) return false;
        const std::vector<uint8_t>& h = list.Extras(pos);
        const uint32_t index = rtl::GetLE32(h.data() + 10);
        // The cabinet is opened a second time here, and the stored position is trusted only if the
        // file list still reaches that far.
        if (index >= files.size()) {
            ReportArchiveError(archive, list.Names(pos), VolumeName, errors::kReadError);
            return false;
        }
        mscabd_file* f = files[index];
        bool utf8 = false;
        TCabFileRecord rec;
        // The list holds names with '/', as CabNameToUtf8 made them; this turns them back and
        // decides the UTF-8 attribute afresh.
        rec.Name = CabinetName(list.Names(pos), utf8);
        rec.Attr = Word((rtl::GetLE16(h.data() + 8) & kStoredAttr) | (utf8 ? kAttrNameIsUtf8 : 0));
        rec.Date = Word(rtl::GetLE32(h.data() + 4) >> 16);
        rec.Time = Word(rtl::GetLE32(h.data() + 4) & 0xFFFF);
        TCabBuilder::TResult r = builder_->BeginFile(rec, f->length, FolderType());
        if (r != TCabBuilder::TResult::Ok) {
            ReportArchiveError(list.Names(pos), "", VolumeName,
                               r == TCabBuilder::TResult::TooLarge ? errors::kMaxFileSize : errors::kWriteError);
            return false;
        }
        bool writeOk = true;
        // Returning false stops the decoding. writeOk separates a failed write from bad input, so
        // the report below can name the right cause; an empty block counts as written.
        const TCabLibrary::TSink sink = [this, &writeOk](const uint8_t* data, Integer count) {
            if (GetCancel()) return false;
            writeOk = count <= 0 || builder_->Write(data, size_t(count)) == TCabBuilder::TResult::Ok;
            platform::ProcessMessages();
            return writeOk && !GetCancel();
        };
        const int rc = lib.Extract(f, sink);
        if (rc != cab_lib_error::kOk || !writeOk) {
            builder_->AbortFile();
            // A cancel also ends Extract early, and is not reported as an error.
            if (!GetCancel())
                ReportArchiveError(archive, list.Names(pos), VolumeName, writeOk ? errors::kReadError : errors::kWriteError);
            return false;
        }
        r = builder_->EndFile();
        if (r != TCabBuilder::TResult::Ok) {
            ReportArchiveError(list.Names(pos), "", VolumeName,
                               r == TCabBuilder::TResult::TooLarge ? errors::kMaxFileSize : errors::kReadError);
            return false;
        }
    }
    return true;
}

bool TMakeCab::WriteArchiveTrailer(TStream32& output, TCompressHeaderObj& list) {
    // A cancelled run keeps the old cabinet as it was.
    if (GetCancel() || !builder_) return false;
    // Cancel is tested again because it may arrive during the last kept file, or with none kept;
    // the flush must not start then.
    if (!AddOldEntries(list) || GetCancel()) return false;
    output.Seek(0, TSeekOrigin::soEnd);
    if (!builder_->Flush(output)) {
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kWriteError);
        return false;
    }
    return true;
}

}  // namespace vornix
