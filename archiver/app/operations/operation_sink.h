#pragma once
// What a caller of the operation runner hears of one run, and how it answers
// the run's questions. The window, the command line and the tests each have
// a sink of their own: the sink is the caller, so nothing in the engine's
// events has to find out who started the run.
#include <cstdint>
#include <string>

#include "archiver/app/command_line/run_outcome.h"
#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/component/zip_events.h"
#include "rtl/strings.h"
#include "rtl/types.h"

namespace vornix {

class TZipCommon;
struct TSeedKeyRecord;

enum class TOperationKind { okExtract, okAdd, okDelete, okTest };

// One run as its sink sees it. The runner fills it before the run starts and
// keeps it until the run has ended; a run started inside one of its events
// has a record of its own.
struct TOperationRun {
    TOperationKind Kind = TOperationKind::okExtract;
    // The operation tag the caller gave (the lister's Tag values), for the
    // behaviour that depends on it; never used to find the caller.
    int Context = 0;
    std::string Archive;
    TArcType Type = TArcType::atNA;
    // The component running the operation (null before it was chosen).
    TZipCommon* Component = nullptr;
    // The answer policy for existing files: 0, 6 or 7 ask, 5 replace all,
    // 3 skip all, 2 cancel. The sink's questions change it.
    int32_t OverwriteMode = 7;
    // The folder an extraction writes into (a new temporary one when the
    // request named none).
    std::string Folder;
    // Counts of this run alone.
    TRunOutcome Outcome;
    // An error or a failed entry was reported since the run began.
    bool ErrorsReported = false;
    // The gzip reader met a tar inside the entry being extracted and keeps
    // it as a file; set after the entry's end when that file was named
    // ".TAR" (it came without an extension).
    bool NestedTarPending = false;
};

class TOperationSink {
public:
    virtual ~TOperationSink() = default;

    // ---- The run -----------------------------------------------------------------
    // The component is about to work, and has finished (also after a
    // failure or a cancel).
    virtual void RunBegin(TOperationRun&) {}
    virtual void RunEnd(TOperationRun&) {}
    // A failure the runner found before any component ran (no such archive,
    // a type nothing here reads or writes), in the words to show.
    virtual void Refused(TOperationRun&, const std::string&) {}

    // ---- Progress and the log -------------------------------------------------------
    virtual void EntryBegin(TOperationRun&, const std::string& /*Name*/, int32_t /*Count*/) {}
    virtual void Progress(TOperationRun&, uint8_t /*ByFile*/, uint8_t /*ByArchive*/, bool /*CopyingTemp*/) {}
    // The end of one entry: Ok when it passed its check.
    virtual void EntryEnd(TOperationRun&, const std::string& /*Name*/, bool /*Ok*/) {}
    // A numbered engine error (the runner has noted it as a failure when it
    // is one).
    virtual void Error(TOperationRun&, const std::string& /*FileName*/, const std::string& /*ExtendedMsg*/,
                       int32_t /*Code*/) {}
    // A line of the run's log; Error marks a line that tells of a failure.
    virtual void LogLine(TOperationRun&, const std::string& /*Line*/, bool /*Error*/) {}
    // The gzip reader met a tar inside the entry and keeps it as a file.
    virtual void NestedTar(TOperationRun&, const std::string& /*Name*/) {}
    // A folder the writer is scanning.
    virtual void Scanning(TOperationRun&, const std::string& /*Folder*/) {}

    // ---- Questions ----------------------------------------------------------------------
    // An extracted file is there already: Mode and NewName (which starts as
    // FileName) are the answer. Without an answer the run's policy holds.
    virtual void FileExists(TOperationRun& Run, const std::string& FileName, std::string& NewName,
                            TOverwriteMode& Mode);
    // The archive holds an entry of the name being added: Replace and the
    // stored name are the answer.
    virtual void ReplaceEntry(TOperationRun& Run, std::string& StoredName, const std::string& NewFileName,
                              rtl::TDateTime Date, rtl::TDateTime NewDate, int64_t Size, int64_t NewSize,
                              bool& Replace);
    // The stored name of a file being added (starts as the writer's).
    virtual void StoredName(TOperationRun&, const std::string& /*FileName*/, std::string& /*NewName*/) {}
    // An encrypted entry: true with a password to try, false to skip the
    // entry; Cancel to stop the run.
    virtual bool Password(TOperationRun&, const std::string& /*FileName*/, std::string& /*Password*/,
                          TSeedKeyRecord& /*DataKeys*/, bool& /*Cancel*/) {
        return false;
    }
    // A part of a set that is not there: a new name, or Cancel.
    virtual void NextVolume(TOperationRun&, std::string& /*VolumeName*/, int32_t /*VolumeId*/, bool Exists,
                            bool& Cancel) {
        Cancel = !Exists;
    }
    // A disk of a spanned set: Cancel when none comes. Volume names the
    // disk a writer wants.
    enum class TDisk { dkFirst, dkNext, dkLast, dkWrite };
    virtual void InsertDisk(TOperationRun&, TDisk /*Disk*/, const std::string& /*Volume*/, bool& Cancel) {
        Cancel = true;
    }
    // The archive cannot be written in place: true writes a new one.
    virtual bool WriteNonWriteable(TOperationRun&, const std::string& /*Archive*/) { return false; }
    // A folder that may not be written: the run stops there.
    virtual void FolderNotWritable(TOperationRun&, const std::string& /*Text*/) {}
};

}  // namespace vornix
