/*
 * Connects the operation runner to the main window: requests for a lister, reader, writer or
 * tester are answered with the form's own objects, and the events of a run are passed on to the
 * form's handlers. TakeBoundHandlers has to see the component before the run reports anything,
 * since Progress and EntryBegin go to the handlers it kept and fall back to the form's own when
 * there are none. The kind of run decides which handlers open, close and report a test. Answers
 * from the user travel back to the runner through the reference parameters.
 */
#include "archiver/app/main_window/main_window_sink.h"

#include "archiver/app/main_window/main_window.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/tester/zip_check.h"

namespace vornix {

TQuarvo& TWindowComponents::Lister() { return *f_.Quarvo1; }
TZipCommon* TWindowComponents::ReaderOfType(TArcType type) { return f_.ReaderOfType(type); }
TZipCommon* TWindowComponents::WriterOfType(TArcType type) { return f_.WriterOfType(type); }
TZipCheck* TWindowComponents::Tester() { return f_.ZipCheck1; }

void TWindowSink::TakeBoundHandlers(TZipCommon& component) {
    BoundProgress = component.OnProgress;
    BoundBegin = component.OnBegin;
}

void TWindowSink::RunBegin(TOperationRun& Run) {
    if (Run.Kind == TOperationKind::okTest) {
        f_.Quarvo1Activate(f_.Quarvo1);
        return;
    }
    // The bh reader starts without the progress window's activation.
    if (Run.Component != f_.UnBH1) f_.UnZip1Activate(Run.Component);
}

void TWindowSink::RunEnd(TOperationRun& Run) {
    if (Run.Kind == TOperationKind::okTest) f_.Quarvo1Deactivate(f_.Quarvo1);
    else f_.UnZip1Deactivate(Run.Component);
}

void TWindowSink::Refused(TOperationRun&, const std::string& Text) { f_.ReportRunFailure(Text); }

void TWindowSink::EntryBegin(TOperationRun& Run, const std::string& Name, int32_t Count) {
    // The handler's signature needs this flag, but its value is not read afterwards, so a handler
    // cannot skip an entry through it.
    bool extract = true;
    if (BoundBegin) BoundBegin(Run.Component, Name, Count, extract);
    else f_.UnZip1Begin(Run.Component, Name, Count, extract);
}

void TWindowSink::Progress(TOperationRun& Run, uint8_t ByFile, uint8_t ByArchive, bool) {
    if (BoundProgress) BoundProgress(Run.Component, ByFile, ByArchive);
    else f_.UnZip1Progress(Run.Component, ByFile, ByArchive);
}

void TWindowSink::EntryEnd(TOperationRun& Run, const std::string& Name, bool Ok) {
    if (Run.Kind == TOperationKind::okTest) {
        f_.ZipCheck1Status(Run.Component, Name, Ok);
        return;
    }
    // The run has named a nested tar already; the window keeps the mark for
    // the entry it opens.
    f_.NestedTarPending = false;
    // UnZip1End must run with the mark cleared, or it would treat this entry as a nested tar still
    // to be named. The run's own mark is put on the form only afterwards.
    f_.UnZip1End(Run.Component, Name, Ok);
    f_.NestedTarPending = Run.NestedTarPending;
}

void TWindowSink::Error(TOperationRun& Run, const std::string& FileName, const std::string& ExtendedMsg,
                        int32_t Code) {
    f_.Quarvo1Error(Run.Component, FileName, ExtendedMsg, "0", Code);
}

void TWindowSink::FileExists(TOperationRun& Run, const std::string& FileName, std::string& NewName,
                             TOverwriteMode& Mode) {
    f_.UnZip1FileExists(Run.Component, FileName, NewName, Mode);
}

bool TWindowSink::Password(TOperationRun& Run, const std::string& FileName, std::string& Password,
                           TSeedKeyRecord& DataKeys, bool& Cancel) {
    // Header keys are asked for by the handler's signature and dropped on return; only DataKeys
    // and the password go back to the run.
    TSeedKeyRecord headerKeys{};
    bool again = false;
    f_.UnZip1GetPassword(Run.Component, FileName, Password, headerKeys, DataKeys, again);
    // The password handler has no cancel parameter, so a cancel is read from the component after
    // the call. Without a component the answer is false.
    Cancel = Run.Component && Run.Component->GetCancel();
    return again;
}

void TWindowSink::NextVolume(TOperationRun& Run, std::string& VolumeName, int32_t VolumeId, bool Exists,
                             bool& Cancel) {
    f_.UnZip1NextVolume(Run.Component, VolumeName, VolumeId, Exists, Cancel);
}

void TWindowSink::InsertDisk(TOperationRun& Run, TDisk Disk, const std::string& Volume, bool& Cancel) {
    switch (Disk) {
    case TDisk::dkFirst: f_.Quarvo1GetZipFirstDisk(Run.Component, Cancel); break;
    case TDisk::dkNext: f_.Quarvo1GetZipNextDisk(Run.Component, Volume, Cancel); break;
    case TDisk::dkLast: f_.Quarvo1GetZipLastDisk(Run.Component, Cancel); break;
    case TDisk::dkWrite: f_.Zip1InsertDisk(Run.Component, Volume, Cancel); break;
    }
}

// Provisional until the entry ends: EntryEnd overwrites this mark with the run's own.
void TWindowSink::NestedTar(TOperationRun&, const std::string&) { f_.NestedTarPending = true; }

void TWindowSink::FolderNotWritable(TOperationRun&, const std::string& Text) { f_.ReportRunFailure(Text); }

}  // namespace vornix
