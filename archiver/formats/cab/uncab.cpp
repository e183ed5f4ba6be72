#include "archiver/formats/cab/uncab.h"

#include <mspack.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/reader/data_ranges.h"
#include "archiver/formats/cab/cab_library.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Integer kAttrFolder = 0x10;
constexpr Integer kAttrNameIsUtf8 = 0x80;
constexpr Integer kNeedsFirstCabinet = 25901;  // "Extraction of this cabinet requires first disk of set"

// The file-name part of a next-cabinet name: a cabinet names its successor
// for the folder it lies in, never another one.
String CabinetFileName(const String& stored) {
    const size_t cut = stored.find_last_of("/\\:");
    String name = cut == String::npos ? stored : stored.substr(cut + 1);
    if (name == "." || name == "..") name.clear();
    return name;
}

mscabd_folder* LastFolder(mscabd_cabinet* cab) {
    mscabd_folder* f = cab->folders;
    while (f && f->next) f = f->next;
    return f;
}

// A file in the last folder of a cabinet that goes on may need the next
// cabinet: the folder's last block may itself be split between the two.
bool MayCrossIntoNext(mscabd_cabinet* first, mscabd_file* file) { return file->folder == LastFolder(first); }

bool RegularFileExists(const String& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool CabFilesShareData(mscabd_cabinet* first) {
    std::map<mscabd_folder*, std::vector<TDataRange>> folders;
    for (mscabd_file* f = first->files; f; f = f->next) folders[f->folder].push_back({f->offset, f->length});
    return std::any_of(folders.begin(), folders.end(), [](auto& entry) { return DataRangesOverlap(entry.second); });
}

String CabNameToUtf8(std::string_view raw, bool utf8, bool translate, int codePage) {
    if (!utf8) return OemToAnsiName(raw, translate, codePage);
    String name(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

TUnCab::TUnCab(rtl::TComponent* owner) : TUnBase(owner) {}

TUnCab::~TUnCab() = default;

TCabFileInfo TUnCab::InfoOf(const mscabd_file* file) const {
    TCabFileInfo info;
    info.Name = CabNameToUtf8(file->filename ? file->filename : "", (file->attribs & kAttrNameIsUtf8) != 0,
                              TranslateOemChar, OemCodePage());
    info.Size = file->length;
    info.Attr = file->attribs & 0xFF & ~kAttrNameIsUtf8;
    const uint32_t date = uint32_t(std::clamp(file->date_y - 1980, 0, 127)) << 9 | uint32_t(file->date_m & 15) << 5 |
                          uint32_t(file->date_d & 31);
    const uint32_t time =
        uint32_t(file->time_h & 31) << 11 | uint32_t(file->time_m & 63) << 5 | uint32_t((file->time_s & 63) / 2);
    info.DosDate = Integer(date << 16 | time);
    return info;
}

void TUnCab::FdiCabinetInfo(mscabd_cabinet* cab) {
    nextName_ = (cab->flags & MSCAB_HDR_NEXTCAB) && cab->nextname ? cab->nextname : "";
    nextDisk_ = (cab->flags & MSCAB_HDR_NEXTCAB) && cab->nextinfo ? cab->nextinfo : "";
    setId_ = cab->set_id;
    cabinetNumber_ = cab->set_index;
}

bool TUnCab::FdiNextCabinet(String& path) {
    // As AskNextVolume, but a refusal only ends the set: the files the
    // cabinets in hand hold alone are still extracted, and nothing of it is
    // an error.
    for (;;) {
        const bool exists = RegularFileExists(path);
        if (!OnNextVolume) {
            if (exists) break;
            ReportRequiredEvent("OnNextVolume");
            return false;
        }
        bool cancel = false;
        OnNextVolume(this, path, *VolumeCounter + 1, exists, cancel);
        if (cancel) {
            userAbort_ = true;
            return false;
        }
        if (RegularFileExists(path)) break;
    }
    ++*VolumeCounter;
    return true;
}

void TUnCab::CountFiles(mscabd_cabinet* first, size_t from) {
    size_t i = 0;
    for (mscabd_file* f = first->files; f; f = f->next, ++i) {
        if (i < from) continue;
        const TCabFileInfo info = InfoOf(f);
        if (!IsEntrySelected(info.Name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
        BytesTotal += info.Size;
        PackedTotal += info.Size;
        BytesLeft += info.Size;
        if (rtl::Cardinal(info.DosDate) > rtl::Cardinal(MaxFileDate)) MaxFileDate = info.DosDate;
    }
}

void TUnCab::ExtractEntries(std::unique_ptr<TStream32>&, std::unique_ptr<TStream32>& base) {
    userAbort_ = false;
    walked_.clear();
    const String archive = GetArchiveFile();
    TCabLibrary lib;
    if (!lib.Ready()) {
        ReportArchiveError(archive, "", VolumeName, errors::kOutOfMemory);
        return;
    }
    mscabd_cabinet* first = lib.Open(archive, ArchiveStart);
    if (!first) {
        const int e = lib.LastError();
        switch (e) {
            case cab_lib_error::kOpen:
                ReportArchiveError(archive, "", VolumeName, errors::kOpenError);
                return;
            case cab_lib_error::kRead:
            case cab_lib_error::kSignature:
            case cab_lib_error::kDataFormat:
            case cab_lib_error::kChecksum:
            case cab_lib_error::kDecrunch:
                ReportArchiveError(archive, "", VolumeName, errors::kCorruptInput);
                return;
            default: {
                // Anything else the library says has no text of its own.
                const ECabinetError error(e, 0);
                ReportArchiveError(archive, error.Message, VolumeName, errors::kUnknownError);
                return;
            }
        }
    }
    walked_.push_back(archive);
    mscabd_cabinet* last = first;
    // Opened at a later cabinet of a set: the set is read from its first
    // cabinet when the ones before lie beside it, else nothing of it can be
    // (its first folder would start in the middle of a stream).
    if ((first->flags & MSCAB_HDR_PREVCAB) && !JoinPreviousCabinets(lib, first)) {
        ReportArchiveError(archive, "", VolumeName, kNeedsFirstCabinet);
        return;
    }
    FdiCabinetInfo(last);
    if (CabFilesShareData(first)) {
        ReportArchiveError(archive, "", VolumeName, errors::kBadLocalOffset);
        return;
    }
    BytesLeft = 0;
    size_t counted = 0;
    auto countNew = [&] {
        CountFiles(first, counted);
        counted = 0;
        for (mscabd_file* f = first->files; f; f = f->next) ++counted;
    };
    countNew();

    // The files in joined order; `done` of them are behind us. The files
    // that may go on in the next cabinet wait until that one is joined.
    size_t done = 0;
    while (!GetCancel()) {
        mscabd_file* f = first->files;
        for (size_t i = 0; f && i < done; ++i) f = f->next;
        for (; f && !GetCancel(); f = f->next) {
            if ((last->flags & MSCAB_HDR_NEXTCAB) && MayCrossIntoNext(first, f)) break;
            ExtractFile(lib, f, base);
            ++done;
        }
        if (GetCancel() || !(last->flags & MSCAB_HDR_NEXTCAB)) break;
        // Without the next cabinet the set ends here.
        if (!JoinNextCabinet(lib, first, last)) break;
        // The cabinet joined may not share data with the set either.
        if (CabFilesShareData(first)) {
            ReportArchiveError(VolumeName, "", GetArchiveFile(), errors::kBadLocalOffset);
            break;
        }
        countNew();
    }
    // A refused next cabinet ends the run; it is no failure.
    if (userAbort_) userAbort_ = false;
}

bool TUnCab::JoinPreviousCabinets(TCabLibrary& lib, mscabd_cabinet*& first) {
    while (first->flags & MSCAB_HDR_PREVCAB) {
        const String name = CabinetFileName(first->prevname ? first->prevname : "");
        if (name.empty()) return false;
        const String folder = rtl::ExtractFileDir(walked_.front());
        const String path = folder.empty() ? name : JoinPath(folder, name);
        // A chain leading back to a cabinet already joined would loop.
        if (std::any_of(walked_.begin(), walked_.end(), [&](const String& w) { return rtl::SameText(w, path); }))
            return false;
        if (!RegularFileExists(path)) return false;
        mscabd_cabinet* prev = lib.Open(path, 0);
        if (!prev || !lib.Prepend(first, prev)) return false;
        walked_.insert(walked_.begin(), path);
        first = prev;
    }
    return true;
}

bool TUnCab::JoinNextCabinet(TCabLibrary& lib, mscabd_cabinet*, mscabd_cabinet*& last) {
    const String archive = GetArchiveFile();
    const String name = CabinetFileName(nextName_);
    if (name.empty()) {
        ReportArchiveError(nextName_, "", archive, errors::kInvalidFileName);
        return false;
    }
    const String folder = rtl::ExtractFileDir(walked_.back());
    String path = folder.empty() ? name : JoinPath(folder, name);
    // A chain leading back to a cabinet already joined would loop.
    auto loops = [this, &archive](const String& p) {
        const bool seen =
            std::any_of(walked_.begin(), walked_.end(), [&](const String& w) { return rtl::SameText(w, p); });
        if (seen) ReportArchiveError(p, "", archive, errors::kBrokenChain);
        return seen;
    };
    if (loops(path)) return false;
    if (!FdiNextCabinet(path)) return false;
    if (loops(path)) return false;
    walked_.push_back(path);
    VolumeName = path;
    mscabd_cabinet* next = lib.Open(path, 0);
    if (!next) {
        const int e = lib.LastError();
        ReportArchiveError(path, "", archive, e == cab_lib_error::kOpen ? errors::kOpenError : errors::kNotAnArchive);
        return false;
    }
    if (!lib.Append(last, next)) {
        ReportArchiveError(path, "", archive, errors::kCorruptInput);
        return false;
    }
    last = next;
    FdiCabinetInfo(next);
    return true;
}

void TUnCab::ExtractFile(TCabLibrary& lib, mscabd_file* file, std::unique_ptr<TStream32>& base) {
    const TCabFileInfo info = InfoOf(file);
    if (!IsEntrySelected(info.Name, FileSpec, RecurseDirs, ExcludeSpec)) return;
    SetEntryFacts({.method = rtl::Cardinal(file->folder ? MSCABD_COMP_METHOD(file->folder->comp_type) : 0),
                   .packed = info.Size,
                   .unpacked = info.Size,
                   .attr = info.Attr,
                   .date = FileDateToDateTime(info.DosDate)});
    methodUnknown_ = EntryInfo.Method > MSCAB_COMP_LZX;
    EntryEncrypted = false;
    if (!SetEntryName(info.Name)) {
        SkipEntryProgress(EntryInfo);
        return;
    }
    if (!FdiCopyFile(info, base)) return;
    const Int64 entryBytesLeft = BytesLeft;
    TStream32* out = base.get();
    Int64 written = 0;
    bool writeFailed = false;
    const TCabLibrary::TSink sink = [&](const uint8_t* data, Integer count) {
        if (GetCancel()) return false;
        if (count <= 0) return true;
        const Integer n = WriteProc(out, const_cast<uint8_t*>(data), false, 32, count, 1);
        if (n != count) {
            writeFailed = true;
            return false;
        }
        written += count;
        BytesLeft = entryBytesLeft - written;
        ReportProgress(written, info.Size, BytesTotal);
        platform::ProcessMessages();
        return !GetCancel();
    };
    int rc = cab_lib_error::kOk;
    try {
        rc = lib.Extract(file, sink);
    } catch (...) {
        FdiCloseFileInfo(info, base, false);
        throw;
    }
    if (rc == cab_lib_error::kOk && written != info.Size) rc = cab_lib_error::kDataFormat;
    if (rc != cab_lib_error::kOk) BytesLeft = entryBytesLeft - info.Size;
    (void)writeFailed;
    FdiCloseFileInfo(info, base, rc == cab_lib_error::kOk);
}

// The cabinet keeps no checksum of a file of its own: the library checks
// the data (block checksums, the decoded length).
TEntryJob TUnCab::EntryJob(const TCabFileInfo& file) const {
    TEntryJob job;
    job.folder = (file.Attr & kAttrFolder) != 0;
    job.attr = file.Attr;
    job.dosDate = file.DosDate;
    // Refused before its output opens, like every reader's unknown method.
    job.refusal = [unknown = methodUnknown_] { return unknown ? errors::kUnsupportedMethod : 0; };
    return job;
}

bool TUnCab::FdiCopyFile(const TCabFileInfo& file, std::unique_ptr<TStream32>& base) {
    if (GetCancel()) return false;
    // A file that cannot be opened is lost; the others still come.
    return OpenEntry(base, EntryJob(file)) == TEntryStep::Opened;
}

void TUnCab::FdiCloseFileInfo(const TCabFileInfo& file, std::unique_ptr<TStream32>& base, bool ok) {
    if (ok) PassEntryCrc();
    else FailEntryCrc();
    CloseEntry(base, EntryJob(file));
}

}  // namespace vornix
