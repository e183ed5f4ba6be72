#include "archiver/formats/tar/untar.h"

#include <algorithm>
#include <vector>

#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "rtl/datetime.h"

namespace vornix {

namespace {

constexpr Integer kAttrFolder = 0x10;
constexpr Integer kAttrArchive = 0x20;
constexpr Integer kListedAttr = 0x80;
// "Unknown file type": an entry we list but do not create.
constexpr Integer kUnknownFileType = 25328;

Integer TarDosDate(const TTarEntry& e) { return Integer(rtl::DateTimeToDos(UnixTimeToDateTime(e.MTime))); }

}  // namespace

void TUnTar::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    if (!stream) return;
    ExtractWalked(
        entries_, [&] {
            ListEntries(*stream);
            return true;
        },
        [&](const TTarEntry& e) {
            SetEntryFacts({.packed = e.Size,
                           .unpacked = e.FileSize(),
                           .crc = e.ChecksumField,
                           .attr = e.IsFolder() ? kAttrFolder : kListedAttr,
                           .date = UnixTimeToDateTime(e.MTime)});
            // Every tar entry comes with Unix permission bits.
            EntryUnixMode = e.Mode & 0777;
            if (!SetEntryName(TarNameToUtf8(e, TranslateOemChar, OemCodePage()))) {
                SkipEntryProgress(EntryInfo);
                return;
            }
            ExtractTarEntry(*stream, base, e);
        });
}

void TUnTar::ListEntries(TStream32& stream) {
    const TReadAt readAt = StreamReadAt(stream);
    const Int64 size = stream.Size();
    Int64 pos = 0;
    while (!GetCancel()) {
        TTarEntry e;
        const TTarParse r = ParseTarEntry(readAt, pos, size, e);
        if (r == TTarParse::kEnd) break;
        if (r != TTarParse::kOk) {
            ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            break;
        }
        // Every step moves forward: Next lies behind the header.
        pos = e.Next;
        const String name = TarNameToUtf8(e, TranslateOemChar, OemCodePage());
        if (name.empty() || !IsEntrySelected(name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
        entries_.push_back(e);
        PackedTotal += e.Size;
        BytesTotal += e.Size;
        const Integer dos = TarDosDate(e);
        if (rtl::Cardinal(dos) > rtl::Cardinal(MaxFileDate)) MaxFileDate = dos;
    }
}

bool TUnTar::CopySparseData(TStream32& stream, TStream32* out, const TTarEntry& e) {
    // A file is given its holes by seeking past them; a test has nothing to
    // check in them (tar keeps no CRC), so a map claiming a huge file costs
    // it nothing; other outputs (search, memory, streams) are handed the
    // zeros.
    const bool holes = WritesToFiles() && out != nullptr;
    const bool skipHoles = holes || OutputKind == output_kind::kTest;
    std::vector<uint8_t> zeros;
    Int64 at = 0;
    auto skipTo = [&](Int64 to) {
        if (to <= at) return true;
        if (holes && out->Seek(to - at, TSeekOrigin::soCurrent) < 0) return false;
        if (!skipHoles) {
            zeros.assign(size_t(std::min<Int64>(to - at, 64 * 1024)), 0);
            for (Int64 left = to - at; left > 0;) {
                if (GetCancel()) return false;
                const Integer n = Integer(std::min<Int64>(left, Int64(zeros.size())));
                if (WriteProc(out, zeros.data(), false, 0, n, 1) != n) return false;
                left -= n;
            }
        }
        at = to;
        return true;
    };
    if (stream.Seek(e.SparseDataStart, TSeekOrigin::soBeginning) != e.SparseDataStart) return false;
    for (const auto& [off, len] : e.SparseMap) {
        if (!skipTo(off)) return false;
        TEntryInfo part = EntryInfo;
        part.UnpackedSize = len;
        if (CopyStoredData(&stream, out, part, EntryFileName, 0) != 0) return false;
        at += len;
    }
    if (!skipTo(e.RealSize)) return false;
    // A hole at the end is the file's length, not bytes; a length the file
    // system refuses fails the entry, not the run.
    if (holes) {
        try {
            out->SetSize(e.RealSize);
        } catch (const rtl::Exception&) {
            return false;
        }
    }
    return true;
}

bool TUnTar::RefuseEntry(Integer code) {
    ReportArchiveError(CurrentEntryName(), "", VolumeName, code);
    SkipEntryProgress(EntryInfo);
    BeginEntryCrc();
    FailEntryCrc();
    return CheckEntryCRC(0, 0);
}

bool TUnTar::ExtractTarEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TTarEntry& e) {
    if (e.IsFolder()) {
        // A folder is made, not extracted: no events of its own.
        if (!WritesToFiles() || !CreateStoredDirs) return true;
        if (MakeEntryFolder(kAttrFolder)) return true;
        ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kCreateError);
        return false;
    }
    if (e.TypeFlag == '2') return ExtractLinkEntry(false, e.LinkName);
    if (e.TypeFlag == '1') {
        // A hard link names an earlier member by its stored name, read the
        // way the names are.
        TTarEntry linked = e;
        linked.Name = e.LinkName;
        return ExtractLinkEntry(true, TarNameToUtf8(linked, TranslateOemChar, OemCodePage()));
    }
    // Decided before anything is asked or opened: an entry we do not create
    // never touches a file of its name (devices and FIFOs).
    if (e.IsSpecial()) return RefuseEntry(kUnknownFileType);
    if (e.Sparse && e.SparseBad) return RefuseEntry(errors::kBadBlock);

    TEntryJob job;
    job.attr = kAttrArchive;
    job.dosDate = TarDosDate(e);
    job.decode = [&](TStream32* out) {
        // Tar keeps no check value: the bytes are copied without a CRC.
        const bool copied = e.Sparse ? CopySparseData(stream, out, e)
                                     : stream.Seek(e.DataStart, TSeekOrigin::soBeginning) == e.DataStart &&
                                           CopyStoredData(&stream, out, EntryInfo, EntryFileName, 0) == 0;
        if (!copied && !GetCancel()) ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kReadError);
        return copied;
    };
    RunEntry(base, job);
    return EntryPassed();
}

}  // namespace vornix
