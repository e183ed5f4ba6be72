// The entry driver: the order of one entry every reader shares, with the
// refusals decided before any output exists and the branch for an output
// that cannot be opened.
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/reader/packed_left.h"
#include "archiver/engine/reader/reader_base.h"

namespace vornix {

// Runs one entry from its header facts to its verdict. RunEntry has OpenEntry settle, refuse or
// open the entry, lets the job's decode callback write the data, then has CloseEntry finish the
// output and call Judge. The verdict lands in entryPassed_, apart from the returned step, so a
// Decoded entry may still have failed. OutputKind is shared with the output code and is switched
// to append only for the calls that need it.
void TCustomDClass::SetEntryFacts(const TEntryFacts& facts) {
    // Cleared whole first, so nothing of the entry before survives in a field not set below.
    EntryInfo = TEntryInfo{};
    EntryInfo.Flags = facts.flags;
    EntryInfo.Method = facts.method;
    EntryInfo.PackedSize = facts.packed;
    EntryInfo.UnpackedSize = facts.unpacked;
    EntryInfo.TotalSize = BytesTotal;
    MethodCode = Word(facts.method);
    PackedSize = facts.packed;
    UnpackedSize = facts.unpacked;
    EntryCrc = facts.crc;
    EntryAttr = facts.attr;
    EntryDate = facts.date;
}

bool TCustomDClass::MakeFolderEntry(Integer attr) {
    // Having nothing to create counts as success, so a folder entry passes in a test run.
    if (WritesToFiles() && CreateStoredDirs) return MakeEntryFolder(attr);
    return true;
}

bool TCustomDClass::EntryStatusOk(int status) {
    if (status == kEntryPackedLeft) ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kBadBlock);
    return status == kEntryOk;
}

bool TCustomDClass::Judge(const TEntryJob& job) {
    // An appended part is judged as what it is, so a failure takes back only
    // what it appended.
    const Byte kind = OutputKind;
    if (job.append) OutputKind = output_kind::kAppend;
    // A destructor puts the kind back, so a verdict callback that throws cannot leave the run in
    // append mode.
    struct Restore {
        TCustomDClass& z;
        Byte kind;
        ~Restore() { z.OutputKind = kind; }
    } restore{*this, kind};
    entryPassed_ = job.verdict ? job.verdict() : CheckEntryCRC(job.crcWidth, job.storedCrc);
    return entryPassed_;
}

TEntryStep TCustomDClass::OpenEntry(std::unique_ptr<TStream32>& base, const TEntryJob& job) {
    entryPassed_ = false;
    if (!job.begun && !BeginExtractEntry(job.folder || job.silent)) {
        SkipEntryProgress(EntryInfo);
        return TEntryStep::Skipped;
    }
    BeginEntryCrc();
    // Entries without data to decode end here. A settle callback takes precedence over making the
    // folder, and Settled is returned whether or not it worked.
    if (job.folder || job.settle) {
        const bool made = job.settle ? job.settle() : MakeFolderEntry(job.attr);
        if (made) PassEntryCrc();
        else FailEntryCrc();
        Judge(job);
        return TEntryStep::Settled;
    }
    // Zero goes on, a positive code is reported, a negative one refuses silently: -1 adds no
    // report but still fails the entry.
    if (const Integer refusal = job.refusal ? job.refusal() : 0; refusal != 0) {
        if (refusal > 0) ReportArchiveError(CurrentEntryName(), "", VolumeName, refusal);
        if (FileCount > 0) --FileCount;
        SkipEntryProgress(EntryInfo);
        FailEntryCrc();
        Judge(job);
        return TEntryStep::Refused;
    }
    const Byte kind = OutputKind;
    if (job.append) OutputKind = output_kind::kAppend;
    const bool opened = OpenOutput(base, EntryFileName, StoredName);
    OutputKind = kind;
    if (!opened) {
        // File output has said why already.
        if (!WritesToFiles()) ReportArchiveError(CurrentEntryName(), "", VolumeName, errors::kOpenError);
        SkipEntryProgress(EntryInfo);
        if (FileCount > 0) --FileCount;
        FailEntryCrc();
        Judge(job);
        return TEntryStep::NotOpened;
    }
    ResetEntryOutput();
    return TEntryStep::Opened;
}

bool TCustomDClass::CloseEntry(std::unique_ptr<TStream32>& base, const TEntryJob& job) {
    const Byte kind = OutputKind;
    if (job.append) OutputKind = output_kind::kAppend;
    try {
        // CloseOutput reads OutputKind to decide how to finish, so the append kind must still be
        // set here.
        CloseOutput(base, EntryFileName, job.attr, job.dosDate);
    } catch (...) {
        OutputKind = kind;
        throw;
    }
    OutputKind = kind;
    return Judge(job);
}

TEntryStep TCustomDClass::RunEntry(std::unique_ptr<TStream32>& base, const TEntryJob& job) {
    const TEntryStep step = OpenEntry(base, job);
    if (step != TEntryStep::Opened) return step;
    try {
        // The stream may be null: OpenOutput also succeeds without one, for instance when testing
        // or extracting to memory.
        if (job.decode && !job.decode(base.get())) FailEntryCrc();
    } catch (const E_RAISE&) {
        if (job.raiseEndsRun) {
            // Closed without Judge, so no verdict is given before the exception leaves.
            CloseOutput(base, EntryFileName, job.attr, job.dosDate);
            throw;
        }
        // Reported where it was raised; the entry fails, the run goes on.
        FailEntryCrc();
    } catch (...) {
        CloseOutput(base, EntryFileName, job.attr, job.dosDate);
        throw;
    }
    CloseEntry(base, job);
    return TEntryStep::Decoded;
}

}  // namespace vornix
