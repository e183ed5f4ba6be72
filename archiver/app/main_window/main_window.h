#pragma once
// TFormPrincipal: the archiver's main window. It owns one instance of every
// archive component the build has, the settings (TVornixSettings), the open
// archive's path and listing, the temporary items of the run, and the
// operation tag by which the engine events it handles are routed.
//
// Sources: main_window.cpp (creation, show, activation, close, bars and
// actions), main_window_listing.cpp (opening, the listing, the status bar,
// title and commands), main_window_recent.cpp (recent archives, Explorer
// panel, language), main_window_selection.cpp (the grid's selection).
#include <QMainWindow>
#include <QPointer>
#include <QTableView>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archiver/app/command_line/run_outcome.h"
#include "archiver/app/main_window/listing_table.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "rtl/strings.h"
#include "rtl/component.h"
#include "rtl/types.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;

namespace rtl {
class TComponent;
}

namespace vornix {

class TQuarvo;
class TZipCommon;
class TZip;
class TJar;
class TLha;
class TGZip;
class TUnZip;
class TUnJar;
class TUnLha;
class TUnGZip;
class TZipCheck;
class TArchiveSplitter;
class TkqvFileScan;
class TKvtPlacement;
class TFrmUltimasAcoes;
class TEspiao;
class THttpCli;
class TPTShellTree;
class TPTShellList;
class TfrmAddFiles;

namespace vendorzip {
struct TXzEventRecord;
struct TXzListingEntry;
struct TXzNameEvent;
struct TXzInsertDisk;
struct TXzFileWarning;
struct TXzGlobalStatus;
struct TXzPreviewTotals;
struct TXzPassword;
struct TXzReplaceFile;
}  // namespace vendorzip

// Who runs the operation the shared engine events belong to (the lister's Tag).
enum TOperationContext : int {
    ocInteractive = 0,
    ocSfxBuild = 10,
    ocCommandLine = 25,
    ocTest = 33,
    ocScriptRun = 50,
};

// The listing grid: a table view that paints a text in its empty area and
// searches the file-name column as the user types.
class TListingView : public QTableView {
    Q_OBJECT
public:
    explicit TListingView(QWidget* parent = nullptr);
    QString EmptyText;
    void keyboardSearch(const QString& search) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString searchText_;
    qint64 lastKeyMs_ = 0;
};

class TFormPrincipal : public QMainWindow, public TVornixSettings {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate with the program's arguments
    // (without the program name).
    explicit TFormPrincipal(const std::vector<std::string>& arguments = {}, QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    // ---- Fields ---------------------------------------------------------------
    std::string ArchiveFileName;
    std::string ListingMask = "*";
    rtl::TStringList TempItems;          // files, and folders ending in the separator, deleted at close
    rtl::TStringList ListingIconIndexes;  // sorted, duplicates ignored
    std::unique_ptr<TListingTable> ListingTable;
    std::unique_ptr<TAddedFilesTable> AddedFilesTable;
    std::array<std::string, kArcTypeCount> ArcTypeNames;
    std::array<uint32_t, 3> DefaultSeedKeys{};
    int32_t XceedHandle = 0;
    int32_t OverwriteMode = 0;
    bool SfxBuildActive = false;
    bool DiskFullDuringScript = false;
    int32_t FreeSpaceKB = 0;
    int32_t PreviewSizeKB = 0;
    std::string OpenAfterScripts;
    std::string OpenedEntryFolder;
    bool UpdatingFromWatcher = false;
    std::string LastPasswordFile;
    std::string LastPassword;
    std::string LastEnginePassword;
    bool RestoreRequested = false;
    bool CommandLineMode = false;
    // The process's exit code as the run leaves it (167 once the window was
    // activated or the run was handled at creation).
    int ExitCode = 0;
    std::vector<std::string> Arguments;
    // The archive totals the lister computed in the last listing.
    int64_t ListedUnpackedTotal = 0;
    int64_t ListedPackedTotal = 0;

    // ---- Components (owned; null where this build has no such format yet:
    // ACE, the tester and the splitter) -------------------------------------------
    std::unique_ptr<rtl::TComponent> ComponentOwner;
    TQuarvo* Quarvo1 = nullptr;
    TZip* Zip1 = nullptr;
    TJar* Jar1 = nullptr;
    TLha* Lha1 = nullptr;
    TZipCommon* BlakHole1 = nullptr;
    TZipCommon* MakeCAB1 = nullptr;
    TGZip* GZip1 = nullptr;
    TZipCommon* Tar1 = nullptr;
    TUnZip* UnZip1 = nullptr;
    TUnJar* UnJar1 = nullptr;
    TZipCommon* UnACE1 = nullptr;
    TZipCommon* UnRAR1 = nullptr;
    TZipCommon* UnARJ1 = nullptr;
    TZipCommon* UnARC1 = nullptr;
    TZipCommon* UnZOO1 = nullptr;
    TZipCommon* UnTAR1 = nullptr;
    TUnLha* UnLHA1 = nullptr;
    TZipCommon* UnCAB1 = nullptr;
    TZipCommon* UnBH1 = nullptr;
    TUnGZip* UnGZIP1 = nullptr;
    TZipCheck* ZipCheck1 = nullptr;
    TArchiveSplitter* ArchiveSplitter1 = nullptr;
    TkqvFileScan* kqvScanner2 = nullptr;
    // The writers, in the order the settings hand them TempDir.
    std::vector<TZipCommon*> Writers() const;
    // The component that writes or reads a type in this build (null: none).
    TZipCommon* WriterOfType(TArcType type) const;
    TZipCommon* ReaderOfType(TArcType type) const;
    // Every reader component the window has, one per format that reads.
    std::vector<TZipCommon*> Readers() const;
    // The component a format descriptor names ("UnZip1"); null: none.
    TZipCommon* ComponentOfFormat(const std::string& name) const;

    // ---- Widgets ----------------------------------------------------------------
    TListingView* cxGrid1 = nullptr;  // the grid and its one table view
    TListingView* cxGridTV = nullptr;
    TListingModel* ListingModel = nullptr;
    TFileTypeCache FileTypes;
    QStatusBar* dxStatusBar1 = nullptr;
    std::array<QLabel*, 5> StatusPanels{};
    QWidget* AvisosVornixTvPnl = nullptr;
    QLabel* VornixTVLastLbl = nullptr;
    QLabel* VornixTvLbl = nullptr;
    QWidget* PanelExplorer = nullptr;
    QSplitter* Splitter2 = nullptr;  // between the Explorer panel and the grid
    QSplitter* Splitter1 = nullptr;  // between the tree and the list
    TPTShellTree* ArvoreTv = nullptr;
    TPTShellList* ArquivosView = nullptr;
    QComboBox* mnuIdiomaCb = nullptr;
    QTimer* ConexaoTimer = nullptr;
    QTimer* NoticiasTimer = nullptr;
    THttpCli* HttpCli1 = nullptr;
    TKvtPlacement* FormPlacement = nullptr;
    QMenu* Reabrir1 = nullptr;
    QMenu* ArquivoPopMenu = nullptr;
    QToolBar* MainMenuBar = nullptr;  // unused: the menu bar is QMainWindow's
    QToolBar* ToolBar = nullptr;
    QToolBar* ToolBarMini = nullptr;
    QToolBar* ToolBarAvancada = nullptr;
    QToolBar* ToolbarAvancada1Mini = nullptr;
    QToolBar* ToolbarAvancada2Mini = nullptr;
    QToolBar* TBVornixTV = nullptr;
    // Every named action of the bars, menus and pop-up, by its name.
    QAction* Action(const std::string& name) const;

    // ---- Lifecycle ---------------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    // Set when FormCreate decided the run is over.
    bool RunEnded = false;

    // ---- Settings on the window -----------------------------------------------------
    void ApplySettingsToWindow() override;
    // One bit per optional column the settings switch on.
    uint32_t FilledColumns() const;
    void ApplyLanguageCaptions();
    void mnuIdiomaCbChange();
    void SetColumnVisibility();
    void ApplyGridLines();

    // ---- Listing ----------------------------------------------------------------------
    void OpenArchive();
    void Quarvo1Read(rtl::TComponent* Sender, int32_t Offset, int32_t Filenum);
    void Quarvo1Activate(rtl::TComponent* Sender);
    void Quarvo1Deactivate(rtl::TComponent* Sender);
    void UpdateStatusBar(bool SelectedOnly);
    void UpdateCommandsAndTitle();
    void ShowArchiveComment();
    void GetZipComment(TZipCommon* Component, std::string& Text);
    bool TypeAllowsChanges(TArcType T) const;
    bool TypeAllowsExtract(TArcType T) const;
    TArcType CurrentArchiveType() const;
    void ClearListerSpecs();
    void ReopenListerFile();
    void BusyCursor();
    void IdleCursor();
    void DeleteTempItems();
    void FillArcTypeNames();
    // Closes the open archive's listing (the part of the close command the
    // window itself needs: title, table, status bar).
    void CloseListing();

    // ---- Recent archives and the Explorer panel ---------------------------------------
    void LoadRecentArchives();
    void AddRecentArchive();
    void Reabrir1Click(const std::string& Path);
    void LimparHistoricoMainMenuClick();
    std::vector<std::string> RecentArchives() const;
    void ShowExplorerPanel(bool Show);
    // The large toolbars where they fit, else (with the Explorer panel open)
    // the small ones.
    void ArrangeToolbars();
    void ArvoreBtnClick();
    bool ExplorerPanelVisible() const;

    // ---- Grid handlers and selection --------------------------------------------------
    void cxGridTVSelectionChanged();
    void dxStatusBar1Click();
    // Record indexes of the selected rows, in record order.
    std::vector<int> CollectSelectedRecords() const;
    std::string EntryNameOfRecord(int RecordIndex) const;
    static std::string StripEncryptedMark(const std::string& Name);
    void GetSelectedEntryNames(rtl::TStringList& List) const;
    // The extraction masks that select exactly the selected entries: each
    // stored name anchored at the archive's root.
    void GetSelectedEntrySpecs(rtl::TStringList& List) const;
    static std::string EntrySpecOfName(const std::string& Name);

    // ---- Archive operations (main_window_operations.cpp) -------------------------------
    // Each chooses its component (or the vendor zip library), sets it up from
    // scratch and clears the password, cipher, seed keys, part size and the
    // current-component reference afterwards, so that nothing of one run
    // reaches the next. While an operation runs, a second one does nothing.
    bool SelectCompressor();
    bool SelectDecompressor();
    void ExtractArchive(const rtl::TStringList& FileSpecs, const std::string& Destination, bool UseStoredDirs,
                        std::string& UsedFolder, int32_t OverwriteMode);
    void AddToArchive(const rtl::TStringList& Files, bool Recurse, bool UseVendorLibrary, const std::string& AttrFlags,
                      int32_t OverwriteMode, int64_t SplitSize, const std::string& Password, TSwitch Switch,
                      TStoredDirNames StoredDirNames, bool SpanDisks);
    // Either list may be null. Level 0 stores, 1-3 deflate fast, normal, maximum.
    // Returns the writer's result.
    int32_t AddToZipArchive(const rtl::TStringList* FileSpecs, const rtl::TStringList* ExcludeSpecs, bool Recurse,
                            const std::string& AttrFlags, int32_t OverwriteMode, int64_t SplitSize,
                            const std::string& Password, int Level, TSwitch Switch, TStoredDirNames StoredDirNames);
    int32_t XceedZipOrRemove(int32_t Handle, const rtl::TStringList& Files, const rtl::TStringList& Excluded,
                             bool Recurse, bool PreservePaths, bool SpanDisks, bool Remove, int Level,
                             const std::string& Password);
    void DeleteFromArchive(const rtl::TStringList& Names);
    bool AskExtractOptions(std::string& Folder, std::string& Mask, bool& SelectedOnly, bool& OpenExplorer,
                           bool& UseStoredDirs);
    void SendArchiveByEmail(const std::string& Path);
    // True while an operation started by the window runs.
    bool OperationRunning() const;
    // Set by the operations above for the length of their run.
    bool OperationActive = false;
    // Set once the writers' temporary-file hand-over runs ArchiveSplitter1;
    // until then a split size is refused before anything is written, never
    // turned into one unsplit archive.
    bool SplitterConnected = false;
    // The archive's folder when it lies on another file system than
    // TempFolder and is not on a removable disk (the finished archive is then
    // renamed into place instead of copied), else TempFolder.
    std::string WriterTempDir() const;
    // FreeSpaceKB := the free KB of the archive's file system.
    void MeasureFreeSpace();
    // TempFolder with one trailing separator (the system's when not set).
    std::string TempFolderPath() const;
    // Vendor zip binding (main_window_vendor.cpp).
    void ApplyConfigDefaultsXceed(int32_t Handle, const std::string& ArchivePath);
    // The receiver of the vendor library's events: the handler of each event
    // number, routed by who runs the operation (Quarvo1's Tag).
    void XceedNotify(int32_t Event, vendorzip::TXzEventRecord& Record);
    void XceedListingEntry(vendorzip::TXzListingEntry& Record);
    void XceedCurrentFile(vendorzip::TXzNameEvent& Record);
    void XceedInsertDisk(vendorzip::TXzInsertDisk& Record);
    void XceedSfxStoredName(vendorzip::TXzNameEvent& Record);
    void XceedFileWarning(vendorzip::TXzFileWarning& Record);
    void XceedDeletingFile(vendorzip::TXzNameEvent& Record);
    void XceedFileStatus(vendorzip::TXzNameEvent& Record);
    void XceedGlobalStatus(vendorzip::TXzGlobalStatus& Record);
    void XceedPreviewTotals(vendorzip::TXzPreviewTotals& Record);
    void XceedWarning(vendorzip::TXzFileWarning& Record);
    void XceedPassword(vendorzip::TXzPassword& Record);
    void XceedReplaceFile(vendorzip::TXzReplaceFile& Record);

    // ---- Engine event handlers (main_window_events.cpp) ----------------------------------
    // The writer questions the operations hand to the writer they run.
    void Zip1ReplaceFile(rtl::TObject* Sender, rtl::String& FileName, const rtl::String& NewFileName,
                         rtl::TDateTime Date, rtl::TDateTime NewDate, rtl::Int64 FileSize, rtl::Int64 NewFileSize,
                         rtl::Integer Attr, rtl::Integer NewAttr, bool& Replace);
    void Zip1RenameFile(rtl::TObject* Sender, const rtl::String& FileName, rtl::String& NewFileName);
    // The other handlers, bound to the components in BindEngineEvents; each
    // looks at the operation tag (Quarvo1->Tag) first.
    void Quarvo1Error(rtl::TObject* Sender, const rtl::String& FileName, const rtl::String& ExtendedMsg,
                      const rtl::String& VolumeID, rtl::Integer ECode);
    void UnZip1Activate(rtl::TObject* Sender);
    void UnZip1Deactivate(rtl::TObject* Sender);
    void LogEntriesNotReached(rtl::TObject* Sender);
    void UnZip1Begin(rtl::TObject* Sender, const rtl::String& FileName, rtl::Integer Count, bool& Extract);
    void UnZip1End(rtl::TObject* Sender, const rtl::String& FileName, bool CRC_PASS);
    void UnZip1FileExists(rtl::TObject* Sender, const rtl::String& FileName, rtl::String& NewFileName,
                          TOverwriteMode& Mode);
    void UnZip1GetPassword(rtl::TObject* Sender, const rtl::String& FileName, rtl::String& Password,
                           TSeedKeyRecord& HeaderKeys, TSeedKeyRecord& DataKeys, bool& TryAgain);
    void UnZip1Progress(rtl::TObject* Sender, rtl::Byte ByFile, rtl::Byte ByArchive);
    void UnZip1NextVolume(rtl::TObject* Sender, rtl::String& VolumeName, rtl::Integer VolumeID, bool FExists,
                          bool& Cancel);
    void Zip1Activate(rtl::TObject* Sender);
    void Zip1Deactivate(rtl::TObject* Sender);
    void Zip1Begin(rtl::TObject* Sender, const rtl::String& FileName, rtl::Integer Count, bool& Extract);
    void Zip1End(rtl::TObject* Sender, const rtl::String& FileName, bool CRC_PASS);
    void Zip1NonWriteableArchive(rtl::TObject* Sender, const rtl::String& ArchiveFile, bool& WriteToFile);
    // A folder the reader or writer cannot write in: said with the system's
    // reason, and the operation cancelled (the output never goes elsewhere
    // than where the user asked).
    void Zip1LimitedUser(rtl::TObject* Sender, const rtl::String& ProtectedDir, rtl::String& UserDir, bool& Cancel);
    void Zip1RecurseDir(rtl::TObject* Sender, const rtl::String& Directory);
    void Zip1RenameDupeFile(rtl::TObject* Sender, const rtl::String& FileName, rtl::String& NewFileName,
                            bool& Rename);
    void Zip1DiskInDrvErr(rtl::TObject* Sender, bool& Abort);
    void Zip1DiskWriteProtectErr(rtl::TObject* Sender, bool& Abort);
    void Zip1DiskSpanFileExists(rtl::TObject* Sender, const rtl::String& FileName, rtl::TDateTime FileDate,
                                TOverwriteMode& Mode);
    void Zip1InsertDisk(rtl::TObject* Sender, const rtl::String& VolumeName, bool& Cancel);
    void Zip1FileScanStatus(rtl::TObject* Sender, const rtl::String& FileName, rtl::Integer FilesCount,
                            rtl::Int64 FileSize, rtl::Int64 FilesSize, rtl::Int64 FileDate);
    void Zip1TmpFileMoveBegin(rtl::TObject* Sender, const rtl::String& Archive, const rtl::String& TempFileName,
                              bool& Cancel);
    void Quarvo1NextVolume(rtl::TObject* Sender, rtl::String& VolumeName, rtl::Integer VolumeID, bool FExists,
                           bool& Cancel);
    void Quarvo1GetZipFirstDisk(rtl::TObject* Sender, bool& Cancel);
    void Quarvo1GetZipNextDisk(rtl::TObject* Sender, const rtl::String& VolumeName, bool& Cancel);
    void Quarvo1GetZipLastDisk(rtl::TObject* Sender, bool& Cancel);
    void UnZip1CorruptZipHeader(rtl::TObject* Sender, THeaderTypeState HeadFlag, bool& Cancel);
    void GZip1FileExists(rtl::TObject* Sender, const rtl::String& FileName, rtl::TDateTime FileDate,
                         TOverwriteMode& Mode);
    void kqvScanner2ScanFile(rtl::TObject* Sender, const rtl::String& FileName, rtl::Integer FilesCount,
                             rtl::Int64 FileSize, rtl::Int64 FilesSize, rtl::Int64 FileDate);
    // What the handlers keep between events of one operation. ErrorsLogged:
    // an error or a failed entry was logged since the operation activated.
    // NestedTarPending: the gzip reader met a tar inside. AddPackedKB and
    // AddUnpackedKB: KB totals of the entries the running add wrote (the add
    // command zeroes them before it starts).
    bool ErrorsLogged = false;
    bool NestedTarPending = false;
    int32_t AddPackedKB = 0;
    int32_t AddUnpackedKB = 0;
    // The add dialog's insert-path box while that dialog is open (null
    // otherwise); the stored-name handler reads it.
    QComboBox* AddDialogInsertPath = nullptr;
    // The last-actions log, made with the window and kept for its lifetime.
    TFrmUltimasAcoes* FrmUltimasAcoes = nullptr;
    // Watches the entries the user opened from the archive.
    TEspiao* Espiao1 = nullptr;
    // Adds one line to the last-actions log; Error marks a line that tells
    // of a failure.
    void AddLogLine(const std::string& Line, bool Error = false);
    // Where a run nobody sees passes its log lines on as they are added
    // (the per-entry lines to standard output, the failures to standard
    // error); empty when nobody needs them.
    std::function<void(const std::string& Line, bool Error)> LogEcho;
    // The outcome of the command-line run in progress, null when none runs
    // (see run_outcome.h). Whatever sees a failure of the run calls
    // NoteRunFailure; the engine's events do so for every error, failed
    // entry and cancel they report.
    TRunOutcome* RunOutcome = nullptr;
    void NoteRunFailure() {
        if (RunOutcome) RunOutcome->Fail();
    }
    void NoteEntryFound() {
        if (RunOutcome) RunOutcome->EntryFound();
    }
    // Tells the user of a failure of the run in progress (an error box, or
    // standard error without a display) and notes it.
    void ReportRunFailure(const std::string& Text);
    // Set while a writer copies its finished temporary file over the archive
    // (its OnTmpFileProgress), which the progress handler shows apart.
    bool TmpFileCopying = false;

    // ---- Add flow (main_window_add.cpp) ------------------------------------------------------
    // NewArchive: ArchiveFileName names an archive to create; Items (may be
    // null): paths put into the dialog's add list at once (its short form).
    void AddFilesToArchive(bool NewArchive, const rtl::TStringList* Items);
    // The add dialog while AddFilesToArchive has it (its insert-path text
    // is read by the stored-name handler); null otherwise.
    TfrmAddFiles* AddFilesDialog = nullptr;

    // ---- Command line (main_window_command_line.cpp) ------------------------------------------
    // Runs the verb of Arguments (command-line mode) and ends the event loop.
    void RunCommandLine();
    // The self-extractor command: the wizard for the open archive, or text
    // 759 when its type cannot be extracted.
    void ExecutaveisBtnClick();

    // ---- Window commands (main_window_commands.cpp) ---------------------------------------------
    // Binds the bars', menus' and pop-up's actions, the Explorer panel's
    // buttons and the keyboard rules to the commands below.
    void ConnectWindowCommands();
    void Novo1Click();
    void AbrirArquivo1Click();
    void mnuFecharArquivo1Click();
    void Sair1Click();
    void mnuAdicionar1Click();
    void mnuExtrair1Click();
    void mnuExcluir1Click();
    void SelecionarTodos1Click();
    void mnuRefresh1Click();
    void mnuReparaZipClick();
    void AntiVirusBtnClick();
    void BtnEmailClick();
    void ScriptsBtnClick();
    void ConfigBtnClick();
    void ExplorerBtnClick();
    void UpOneLevelBtnClick();
    void NovaPastaBtnClick();
    void IconsBtnClick();
    void ArquivosViewClick();
    void ltimasAesRealizadas1Click();
    void AjudadoVornix1Click();
    void AssistirVornixTVBtnClick();
    // Opening an archive in the window: the lister's specs reset, the path
    // becomes ArchiveFileName, then the listing, comment, commands and title.
    void OpenArchiveInWindow(const std::string& Path);
    // The new-archive question of New (and of a drop on an empty window):
    // the save dialog, ".zip" for a name without extension (ForceZip: always),
    // the existing-file question (Yes opens it). Returns the path of the
    // archive to create, or "" when the command ends here.
    std::string AskNewArchivePath(bool ForceZip);
    // Set by a Restore system command; handed to the constrained-resize rule.
    bool RestoredBySystemCommand = false;

    // ---- Opening entries (main_window_open_entry.cpp) -------------------------------------------
    void ConnectEntryCommands();
    // Extracts the selected entry (every entry in InstallMode or for the
    // install names) into a new temporary folder and opens it; an entry is
    // never executed.
    void OpenSelectedEntry(bool InstallMode);
    void Abrircom1Click();
    void InstalarBtnClick();
    void Espiao1ArquivoModificado(rtl::TObject* Sender, const std::string& FileName, int64_t FileTime);
    // Steps shared by opening and open-with: the selected entry (every entry
    // with AllEntries, or with InstallNames when the entry is SETUP.EXE,
    // INSTALL.EXE or INSTALA.EXE) extracted into a new temporary folder,
    // which becomes OpenedEntryFolder; File is the selected entry's file
    // there. False when nothing (or not exactly one file row) is selected or
    // it was not extracted.
    bool ExtractSelectedEntry(bool AllEntries, bool InstallNames, std::string& File);
    // Hands an extracted file to the desktop's application for its type, or
    // to the viewer (programs, scripts, desktop entries and types without an
    // application); text 73 when neither can be started.
    void OpenExtractedFile(const std::string& File);
    // Watches an opened file when the archive's type can be written.
    void WatchOpenedEntry(const std::string& File);
    // What is known of each watched entry: the folder it was extracted into,
    // the archive it came from and the password that archive took. A change
    // is added back with these, whichever entry was opened last.
    struct TOpenedEntry {
        std::string File;
        std::string Folder;
        std::string Archive;
        std::string Password;
    };
    std::vector<TOpenedEntry> OpenedEntries;
    // Set while the changed-entry question is open: a second report waits.
    bool AskingAboutChange = false;

    // ---- Drag and drop, notice check (main_window_drag.cpp, main_window_notice.cpp) -------------
    void ConnectDragAndNotice();
    // The paths dropped on the grid, as the drop target hands them over.
    void DFArquivosLvTargetDop(const std::vector<std::string>& Paths);
    // The temporary folder of the last drag out.
    std::string DragFolder;
    // Drags the selected entries out of the grid (copy only); the grid
    // takes no drop while the drag runs.
    void cxGridTVStartDrag();
    // What a drag out delivers: Names are extracted, without their stored
    // folders, into a new DragFolder (queued in TempItems); returns the paths
    // of the folder's top-level items (empty when nothing was extracted).
    std::vector<std::string> DragEntriesOut(const rtl::TStringList& Names);
    // Set while a drag out of the grid runs.
    bool DragOutRunning = false;
    // The filter on the grid's viewport that starts drags and takes drops
    // (TGridDragDrop, main_window_drag.h).
    QObject* GridDragDrop = nullptr;
    // A notice request is running.
    bool NoticePending = false;
    void ConexaoTimerTimer();
    void HttpCli1RequestDone();
    void HttpCli1SocketError();
    // The body of the running notice request.
    std::string NoticeBody;
    // The value "Last" of the channel key of the window's language (the
    // last notice the channel window showed); empty when missing.
    std::string LastShownNotice() const;
    // The notice page under a server setting for a language base (10000
    // Portuguese, 20000 English; others keep previousUrl); a server without
    // a scheme is reached over http. Empty for an empty server.
    static std::string NoticeUrl(const std::string& server, int32_t languageBase, const std::string& previousUrl);
    // The server setting names this machine (localhost, 127.x, ::1).
    static bool IsLoopbackServer(const std::string& server);

    // ---- Test command and the tester's events (main_window_test_command.cpp) --------------------
    void ConnectTestCommand();
    void estarArquivo1Click();
    void ZipCheck1Status(rtl::TObject* Sender, const rtl::String& FileName, bool PassFail);
    void UnGZIP1NestedTarFile(rtl::TObject* Sender, const rtl::String& FileName, bool& DoUnTar);
    // The part size of the running zip add in bytes (0: one archive), set
    // by the add routines for the length of the writer's run; the writer's
    // temporary-file hand-over (Zip1TmpFileMoveBegin) splits by it.
    int64_t CompressorSplitSize = 0;
    // Set by that hand-over when the finished archive became a split set
    // (the writer then reports its hand-over as refused).
    bool LastAddSplit = false;
    // Writes the split set of the finished zip `Source` under the name
    // `Target` (its last part; the others .z01, .z02, ...) with parts of
    // `PartSize` bytes, through ArchiveSplitter1. Whatever stands at Target
    // is replaced. True when the set is in place.
    bool SplitFinishedArchive(const std::string& Source, const std::string& Target, int64_t PartSize);
    // The vendor library's split hook: the zip it finished, split in place
    // when it is at least one part long. 0 or a library result code.
    int32_t XceedSplitZip(const std::string& ZipFile, int64_t PartSize);

    // ---- Search dialog (main_window_find.cpp) ----------------------------------------------------
    void ConnectFindCommand();
    void ProcurarBtnClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    void BindEngineEvents();
    // The handlers of main_window_events.cpp, bound by BindEngineEvents.
    void BindOperationEvents();
    void CreateWidgets();
    void CreateActions();
    QAction* NewAction(const std::string& name, int textId, const std::string& hint = {}, bool large = false);
    void SetGridCaptions();
    void ReadExplorerSettings();
    void WriteExplorerSettings();

    std::vector<QAction*> actions_;
    TVornixSettings* previousSettings_ = nullptr;
    bool shownOnce_ = false;
    bool closed_ = false;
    // A close asked for while an operation ran: the operation is cancelled
    // and the window closes once it has ended.
    void CloseWhenIdle();
    static constexpr int kCloseRetryMs = 50;
    bool closeRequested_ = false;
    int64_t cabinetFileSize_ = 0;
    bool listingCabinet_ = false;
    bool archiveIsTgz_ = false;
    std::vector<bool> iconSeen_;  // icon indexes already in ListingIconIndexes
    // The source file of the entry the running add is writing.
    std::string currentSourceFile_;
    // The last error reported for the entry being extracted, so that the
    // entry's end does not report the same failure twice.
    std::string entryErrorFile_;
    int32_t entryErrorCode_ = 0;
    // The entries an extraction has begun, so that a cancelled run still
    // logs a line for each selected entry it never reached.
    std::set<std::string> entriesBegun_;
    // The optional columns the listing filled (FilledColumns when listed).
    uint32_t listedColumns_ = 0;
    // The Explorer panel's height when last open (or as saved).
    int explorerHeight_ = 0;
    static constexpr int kMinExplorerHeight = 60;
};

// The main window, once it exists (FormPrincipal points at it as settings).
extern TFormPrincipal* MainForm;

// The type of the archive open in the main window; atNA without a window.
TArcType CurrentArchiveType();

// The split size in bytes of a preset text or of a number followed by
// " bytes", " KB" or " MB"; 0 for anything else (size_text.cpp).
int64_t ParseSizeText(const std::string& Text);
// Sets the attribute filters of an archive component or a file scanner from
// a six-character "1"/"0" text; other components are left alone.
void ApplyAttributeFlags(rtl::TComponent* Component, const std::string& Flags);
// The message for a vendor library result or status code (empty for 0 and
// below), with " (Context)" appended when both are non-empty.
std::string XceedResultText(int32_t Code, const std::string& Context);
// 1 for true, 0 for false: every boolean handed to the vendor library.
int16_t XceedBool(bool Value);
// Hands the lines of List (each followed by CR LF; none for null or empty)
// to the library as the files to process (Process) or to exclude.
void SetXceedFileList(int32_t Handle, const rtl::TStringList* List, bool Process);
// The part of Text before its first NUL; "" when it has none.
std::string CutAtNul(const std::string& Text);

}  // namespace vornix
