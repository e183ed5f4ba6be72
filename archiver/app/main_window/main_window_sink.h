#pragma once
// The main window as a caller of the operation runner: its components, and
// its sink, which hands every event of a run the window starts to the
// window's own handlers.
#include "archiver/app/operations/operation_runner.h"

namespace vornix {

class TFormPrincipal;

class TWindowComponents : public TRunComponents {
public:
    explicit TWindowComponents(TFormPrincipal& form) : f_(form) {}
    TQuarvo& Lister() override;
    TZipCommon* ReaderOfType(TArcType type) override;
    TZipCommon* WriterOfType(TArcType type) override;
    TZipCheck* Tester() override;

private:
    TFormPrincipal& f_;
};

class TWindowSink : public TOperationSink {
public:
    explicit TWindowSink(TFormPrincipal& form) : f_(form) {}
    void RunBegin(TOperationRun& Run) override;
    void RunEnd(TOperationRun& Run) override;
    void Refused(TOperationRun& Run, const std::string& Text) override;
    void EntryBegin(TOperationRun& Run, const std::string& Name, int32_t Count) override;
    void Progress(TOperationRun& Run, uint8_t ByFile, uint8_t ByArchive, bool CopyingTemp) override;
    void EntryEnd(TOperationRun& Run, const std::string& Name, bool Ok) override;
    void Error(TOperationRun& Run, const std::string& FileName, const std::string& ExtendedMsg,
               int32_t Code) override;
    // The window's handlers write the window's log themselves.
    void LogLine(TOperationRun&, const std::string&, bool) override {}
    void FileExists(TOperationRun& Run, const std::string& FileName, std::string& NewName,
                    TOverwriteMode& Mode) override;
    bool Password(TOperationRun& Run, const std::string& FileName, std::string& Password, TSeedKeyRecord& DataKeys,
                  bool& Cancel) override;
    void NextVolume(TOperationRun& Run, std::string& VolumeName, int32_t VolumeId, bool Exists,
                    bool& Cancel) override;
    void InsertDisk(TOperationRun& Run, TDisk Disk, const std::string& Volume, bool& Cancel) override;
    void FolderNotWritable(TOperationRun& Run, const std::string& Text) override;
    void NestedTar(TOperationRun&, const std::string&) override;

    // The progress handler bound on the component when the run began (the
    // window's own, or whatever replaced it); the run's progress goes there.
    TOnProgress BoundProgress;
    // The same for the start of an entry.
    TOnBegin BoundBegin;
    // Takes both from the component the run is about to use.
    void TakeBoundHandlers(TZipCommon& component);

private:
    TFormPrincipal& f_;
};

}  // namespace vornix
