#pragma once
// The command line's sink: what a verb's operation tells and asks, shown in
// the progress window (when the verb shows it) and the log, with the
// questions asked through the program's dialogs and boxes (which a run
// without a display answers for itself).
#include <functional>
#include <string>

#include "archiver/app/operations/operation_sink.h"

class QWidget;

namespace vornix {

class TCommandLineSink : public TOperationSink {
public:
    // Log: where the run's log lines go (the window's log, the terminal);
    // ShowLog: shows the lines of the run when the user asks to see them
    // after a failure.
    TCommandLineSink(std::function<void(const std::string&, bool)> Log, std::function<void()> ShowLog,
                     QWidget* Parent = nullptr);

    void RunEnd(TOperationRun& Run) override;
    void Refused(TOperationRun& Run, const std::string& Text) override;
    void EntryBegin(TOperationRun& Run, const std::string& Name, int32_t Count) override;
    void Progress(TOperationRun& Run, uint8_t ByFile, uint8_t ByArchive, bool CopyingTemp) override;
    void LogLine(TOperationRun& Run, const std::string& Line, bool Error) override;
    void FileExists(TOperationRun& Run, const std::string& FileName, std::string& NewName,
                    TOverwriteMode& Mode) override;
    bool Password(TOperationRun& Run, const std::string& FileName, std::string& Password, TSeedKeyRecord& DataKeys,
                  bool& Cancel) override;
    void FolderNotWritable(TOperationRun& Run, const std::string& Text) override;
    void InsertDisk(TOperationRun& Run, TDisk Disk, const std::string& Volume, bool& Cancel) override;

private:
    std::function<void(const std::string&, bool)> log_;
    std::function<void()> showLog_;
    QWidget* parent_;
};

// Tells the user of a failure of a run (an error box, or standard error
// without a display); the names in it are shown escaped.
void ShowRunFailure(const std::string& Text);

}  // namespace vornix
