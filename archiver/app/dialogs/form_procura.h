#pragma once
// The search-in-archives dialog: a folder (or files and folders in it) picked
// in a shell list, a text read as a boolean phrase expression in one of four
// modes, and a tree of what matched: one node per archive or file, one child
// per matching member.
//
// The search runs on the GUI thread inside the Search button's handler,
// pumping events between blocks, so the Abort button works; the handler
// returns when the search is over and the summary was shown. A close asked
// for while a search runs cancels it and closes once the search has
// unwound (the form is never taken down under a running search).
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "archiver/engine/scan/file_scan.h"
#include "archiver/formats/search/turbo_search.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace vornix {

class TKvtPlacement;
class TPTShellCombo;
class TPTShellList;

class TFormProcura : public QDialog {
    Q_OBJECT

public:
    explicit TFormProcura(QWidget* parent = nullptr);
    ~TFormProcura() override;

    // ---- Controls ---------------------------------------------------------------------------
    TPTShellList* ArquivosLv = nullptr;
    QWidget* ComboDirPnl = nullptr;  // hidden
    TPTShellCombo* PTShellCombo1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* ProcuraBtn = nullptr;
    QPushButton* CancelarBtn = nullptr;
    QPushButton* cxButton3 = nullptr;
    QCheckBox* SubPastasChk = nullptr;
    QCheckBox* cbDiferencia = nullptr;
    QCheckBox* SoCompactadosChk = nullptr;
    QGroupBox* cxGroupBox1 = nullptr;
    QRadioButton* AsciiRb = nullptr;
    QRadioButton* BinarioRb = nullptr;
    QRadioButton* DecimalRb = nullptr;
    QRadioButton* HexadecimalRb = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* BackBtn = nullptr;
    QAction* ParentButton = nullptr;
    QAction* DeskTopBtn = nullptr;
    QAction* VisualBtn = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QWidget* ChannelPnl = nullptr;  // hidden
    QLabel* ChannelImg = nullptr;

    // ---- Components -------------------------------------------------------------------------
    std::unique_ptr<TTurboSearch> TurboSearch1;
    std::unique_ptr<TkqvFileScan> kqvScanner;
    TKvtPlacement* FormPlacement = nullptr;

    // ---- State ------------------------------------------------------------------------------
    // The summary's counters of the last run.
    int FilesCount() const { return FFilesCount; }
    double TotalKBytes() const { return FTotalKBytes; }
    double TotalSeconds() const { return FTotalSeconds; }
    // The visited folders ("" stands for the computer), oldest first.
    const std::vector<std::string>& FolderHistory() const { return FHistory; }
    bool Searching() const { return FSearching; }
    // The view style the next click of VisualBtn leaves (0-3).
    int ViewCounter() const { return FViewCounter; }

    // ---- Handlers ---------------------------------------------------------------------------
    // The search; returns when it is over and its summary was shown.
    void ProcuraBtnClick();
    void CancelarBtnClick();
    void FecharBtnClick();
    void BackBtnClick();
    void ParentButtonClick();
    void DeskTopBtnClick();
    void IconsBtnClick();
    void ChannelImgClick();
    void ArquivosLvFolderChanged(const std::string& folder);

    void kqvScannerScanFile(rtl::TObject* Sender, const String& FileName, Integer FilesCount, Int64 FileSize,
                            Int64 FilesSize, Int64 FileDate);
    void TurboSearch1SearchBegin(rtl::TObject* Sender, const String& FileName, Integer Count, bool& SearchThisFile);
    void TurboSearch1MatchInFile(rtl::TObject* Sender, const String& SearchFile);
    void TurboSearch1Match(rtl::TObject* Sender, const String& FileName, Int64 Offset);
    void TurboSearch1Finish(rtl::TObject* Sender, Integer Files, Integer Matches, Int64 Bytes);
    void TurboSearch1ElapsedTime(rtl::TObject* Sender, float ElapsedTime);
    void TurboSearch1GetPassword(rtl::TObject* Sender, const String& FileName, String& Password,
                                 TSeedKeyRecord& HeaderKeys, TSeedKeyRecord& DataKeys, bool& TryAgain);
    void TurboSearch1NextVolume(rtl::TObject* Sender, String& VolumeName, Integer VolumeID, bool FExists,
                                bool& Cancel);

    // The extensions searched while SoCompactadosChk is checked.
    static bool IsSearchedArchiveName(const std::string& fileName);
    // The summary text of the counters as they stand.
    std::string SummaryText() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormActivate();
    void FormClose();
    void SetStatus(const std::string& text);
    // Cancels the search and the scanner and ends the run (no more files).
    void StopRun();
    // One scan of `root` with `mask`.
    void ScanFolder(const std::string& root, const std::string& mask, bool recurse);

    QTreeWidgetItem* FCurrentNode = nullptr;
    std::vector<std::string> FHistory;
    bool FHistoryLive = false;
    int FFilesCount = 0;
    double FTotalKBytes = 0;
    Int64 FTotalBytes = 0;
    // The file the scanner offers next, as its walk listed it.
    std::string FFoundFolder;
    platform::DirEntry FFoundEntry;
    double FTotalSeconds = 0;
    int FViewCounter = 3;
    bool FShown = false;
    bool FSearching = false;
    bool FRunStopped = false;
    bool FCloseRequested = false;
    int FCloseResult = 2;
    bool FRestoreRequested = false;
    // The archive whose password prompt was answered with Ignore.
    std::string FIgnoredArchive;
};

}  // namespace vornix
