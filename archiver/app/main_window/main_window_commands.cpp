// The main window's commands on the open archive and the buttons that open
// the other windows: new, open, close, add, extract, delete, refresh, repair,
// virus scan, e-mail, scripts, settings, the Explorer panel, help and the
// keyboard rules.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QWindowStateChangeEvent>
#include <filesystem>

#include "archiver/app/automation_seams.h"
#include "archiver/app/dialogs/add_files_dialog.h"
#include "archiver/app/dialogs/file_dialog.h"
#include "archiver/app/dialogs/form_config.h"
#include "archiver/app/dropped_errors.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/message_box.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/prompts/progress_window.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "archiver/app/shell_routines.h"
#include "ui/sounds.h"
#include "archiver/app/text_routines.h"
#include "archiver/app/watcher/espiao.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "platform/hooks.h"
#include "platform/process.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// The link itself is tested, not its target, so a dangling link counts as something there and its
// name is not offered as free for a new archive. An empty path gives false.
bool PathExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

// Tells a recognised archive from the four values that stand for none. mnuAdicionar1Click uses it
// to choose between "this type cannot be added to" and "open or create an archive first".
bool IsRealType(TArcType t) {
    return t != TArcType::atNA && t != TArcType::atUnsupported && t != TArcType::atFileOpenErr &&
           t != TArcType::atUnknown;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Runs `after` when the scope ends, also through an exception.
template <class F>
class TFinally {
public:
    // The callable is kept by value, but what it captures by reference must outlive the guard.
    // Locals declared before the guard do, since locals are destroyed in reverse order.
    explicit TFinally(F f) : f_(std::move(f)) {}
    // A destructor is noexcept by default, so an exception leaving f_ here would end the program.
    // What is passed in has to keep its errors to itself.
    ~TFinally() { f_(); }
    // A copy would run the callable a second time when it went out of scope.
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F f_;
};

// The area itself counts as within, and a null pointer on either side gives false, so callers can
// pass a failed cast or a widget that is not there.
bool Within(const QWidget* w, const QWidget* area) { return w && area && (w == area || area->isAncestorOf(w)); }

// An item view edits a cell in an editor inside its viewport; the key goes
// to that editor.
bool Editing(const QWidget* w, const QAbstractItemView* view) {
    // With the focus on the view or on its bare viewport nothing is being edited, so only widgets
    // below the viewport count as editors.
    return w && view && w != view->viewport() && view->viewport()->isAncestorOf(w);
}

// The window's keyboard rules and its restore flag, seen before the focused
// control gets a key: letters start commands, Delete in the grid deletes.
class TWindowCommandKeys : public QObject {
public:
    // The form is the Qt parent, so the filter is deleted with the window it points to and needs
    // no delete of its own.
    explicit TWindowCommandKeys(TFormPrincipal* form) : QObject(form), form_(form) {}

    // Sits on the application object, so events of other windows and of objects that are no
    // widgets come through here too. Returning true swallows the event, false lets it go on to its
    // receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: return KeyPress(watched, static_cast<QKeyEvent*>(event));
        case QEvent::WindowStateChange:
            if (watched == form_) StateChange(static_cast<QWindowStateChangeEvent*>(event));
            return false;
        default: return false;
        }
    }

private:
    // Returns true in one case, a Delete that the grid's command has taken. A letter that started
    // a command still returns false.
    bool KeyPress(QObject* watched, QKeyEvent* key) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The cast drops receivers that are not widgets. Keys typed in another window or while a
        // modal dialog is up must not start commands of this one.
        if (!w || w->window() != form_ || QApplication::activeModalWidget()) return false;
        // Shift and the keypad flag are ignored, so "a" and "A" start the same command. With Ctrl,
        // Alt or Meta held the key is left alone, which keeps shortcuts such as Ctrl+C out of
        // these rules.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (mods != Qt::NoModifier) return false;
        TFormPrincipal& f = *form_;
        if (key->key() == Qt::Key_Delete) {
            // Elsewhere, and in a cell being edited, Delete keeps its usual meaning of removing a
            // character.
            if (!Within(w, f.cxGrid1) || Editing(w, f.cxGrid1)) return false;
            Run(&TFormPrincipal::mnuExcluir1Click);
            return true;
        }
        // Qt's codes for A to Z are contiguous and do not depend on case, so this range test
        // leaves digits, arrows and function keys to the control.
        if (key->key() < Qt::Key_A || key->key() > Qt::Key_Z) return false;
        // The shell widgets (and a name edited in them) and an edit in the
        // grid keep their letters.
        if (Within(w, f.ArquivosView) || Within(w, f.ArvoreTv)) return false;
        if (Editing(w, f.cxGrid1)) return false;
        const bool pt = f.LanguageBase == kPortugueseBase, en = f.LanguageBase == kEnglishBase,
                   es = f.LanguageBase == kSpanishBase;
        // An action that does not exist counts as enabled. A disabled one blocks its letter, so
        // the keyboard cannot start what the menu refuses.
        auto enabled = [&f](const char* name) {
            QAction* a = f.Action(name);
            return !a || a->isEnabled();
        };
        // Stays null for a letter without a command in the current language, and the key then
        // passes through untouched.
        void (TFormPrincipal::*handler)() = nullptr;
        switch (key->key()) {
        case Qt::Key_N: handler = &TFormPrincipal::Novo1Click; break;
        case Qt::Key_B:
            if (pt || es) handler = &TFormPrincipal::AbrirArquivo1Click;
            break;
        case Qt::Key_O:
            if (en) handler = &TFormPrincipal::AbrirArquivo1Click;
            break;
        case Qt::Key_A:
            if (enabled("mnuAdicionar1")) handler = &TFormPrincipal::mnuAdicionar1Click;
            break;
        case Qt::Key_E:
            if (enabled("mnuExtrair1")) handler = &TFormPrincipal::mnuExtrair1Click;
            break;
        case Qt::Key_V:
            if (enabled("dxBarButton18")) handler = &TFormPrincipal::AntiVirusBtnClick;
            break;
        case Qt::Key_M: handler = &TFormPrincipal::BtnEmailClick; break;
        case Qt::Key_S: handler = &TFormPrincipal::ScriptsBtnClick; break;
        case Qt::Key_F: handler = &TFormPrincipal::ExecutaveisBtnClick; break;
        case Qt::Key_P:
            if (pt) handler = &TFormPrincipal::ProcurarBtnClick;
            break;
        case Qt::Key_I:
            if (en) handler = &TFormPrincipal::ProcurarBtnClick;
            break;
        case Qt::Key_U:
            if (es) handler = &TFormPrincipal::ProcurarBtnClick;
            break;
        case Qt::Key_C: handler = &TFormPrincipal::ConfigBtnClick; break;
        case Qt::Key_X: handler = &TFormPrincipal::ExplorerBtnClick; break;
        default: break;
        }
        if (!handler) return false;
        // ExecutaveisBtnClick plays no click of its own, unlike the other commands here. The
        // binding in ConnectWindowCommands adds the same sound for its buttons.
        if (handler == &TFormPrincipal::ExecutaveisBtnClick) PlaySoundResource("CLICK");
        Run(handler);
        // The key goes on to the control as well: the grid still finds the
        // name typed.
        return false;
    }

    // Commands started by a key go through Guarded, as those started by an action do: an exception
    // must not travel through Qt's event dispatch.
    void Run(void (TFormPrincipal::*handler)()) {
        TFormPrincipal* f = form_;
        Guarded([f, handler] { (f->*handler)(); });
    }

    // A restore from maximized is noted for the size constraint of the
    // maximized window.
    void StateChange(QWindowStateChangeEvent* change) {
        NoteWindowStateChange(*form_, *change, form_->RestoredBySystemCommand);
    }

    TFormPrincipal* form_;
};

}  // namespace

// ---- Binding ------------------------------------------------------------------------------------

void TFormPrincipal::ConnectWindowCommands() {
    // Ties one handler to several actions and skips names that have no action. Handler and sound
    // are captured by value because the connection outlives this call, so the sound has to be a
    // string literal or something that lives as long.
    auto bind = [this](std::initializer_list<const char*> names, void (TFormPrincipal::*handler)(),
                       const char* sound = nullptr) {
        for (const char* name : names) {
            QAction* a = Action(name);
            if (!a) continue;
            connect(a, &QAction::triggered, this, [this, handler, sound] {
                if (sound) PlaySoundResource(sound);
                Guarded([this, handler] { (this->*handler)(); });
            });
        }
    };
    bind({"dxBarButton1", "BtnNovo", "NovoBtn"}, &TFormPrincipal::Novo1Click);
    bind({"dxBarButton2", "BtnAbrir", "AbrirBtn"}, &TFormPrincipal::AbrirArquivo1Click);
    bind({"mnuFecharArquivo1"}, &TFormPrincipal::mnuFecharArquivo1Click);
    // Exit came bound to a plain close; it is the command's now.
    if (QAction* exit = Action("dxBarButton5")) disconnect(exit, &QAction::triggered, this, nullptr);
    // The disconnect has to come before this bind. After it, it would remove the new connection as
    // well; without it, one click would run both the old close and Sair1Click.
    bind({"dxBarButton5"}, &TFormPrincipal::Sair1Click);
    bind({"mnuAdicionar1", "BtnAdicionar", "AdicionarBtn"}, &TFormPrincipal::mnuAdicionar1Click);
    bind({"mnuExtrair1", "BtnExtrair", "ExtrairBtn", "Descompactar1"}, &TFormPrincipal::mnuExtrair1Click);
    bind({"mnuExcluir1", "Excluir1"}, &TFormPrincipal::mnuExcluir1Click);
    bind({"dxBarButton11"}, &TFormPrincipal::mnuRefresh1Click);
    bind({"mnuReparaZip"}, &TFormPrincipal::mnuReparaZipClick);
    bind({"dxBarButton18", "BtnVirus", "AntiVirusBtn"}, &TFormPrincipal::AntiVirusBtnClick);
    bind({"dxBarButton14", "BtnEmail", "EmailBtn"}, &TFormPrincipal::BtnEmailClick);
    bind({"dxBarButton12", "BtnScripts", "ScriptsBtn"}, &TFormPrincipal::ScriptsBtnClick);
    // The sound is given here because the handler plays none; for the other commands a sound here
    // would play twice.
    bind({"dxBarButton16", "BtnExecutaveis", "ExecutaveisBtn"}, &TFormPrincipal::ExecutaveisBtnClick, "CLICK");
    bind({"dxBarButton17", "BtnConfig", "ConfigBtn"}, &TFormPrincipal::ConfigBtnClick);
    bind({"dxBarButton13", "BtnExplorer", "ExplorerBtn"}, &TFormPrincipal::ExplorerBtnClick);
    bind({"UpOneLevelBtn"}, &TFormPrincipal::UpOneLevelBtnClick);
    bind({"NovaPastaBtn"}, &TFormPrincipal::NovaPastaBtnClick);
    bind({"IconsBtn"}, &TFormPrincipal::IconsBtnClick);
    bind({"dxBarButton22"}, &TFormPrincipal::ltimasAesRealizadas1Click);
    bind({"dxBarButton23"}, &TFormPrincipal::AjudadoVornix1Click);
    // F1 opens the help anywhere in the window, whatever has the focus.
    Action("dxBarButton23")->setShortcut(QKeySequence(Qt::Key_F1));
    Action("dxBarButton23")->setShortcutContext(Qt::WindowShortcut);
    bind({"AssistirVornixTVAction"}, &TFormPrincipal::AssistirVornixTVBtnClick);
    if (auto* watch = AvisosVornixTvPnl->findChild<QPushButton*>("AssistirVornixTVBtn"))
        connect(watch, &QPushButton::clicked, this, [this] { Guarded([this] { AssistirVornixTVBtnClick(); }); });

    // A click in the Explorer panel's list or tree may open an archive.
    connect(ArquivosView, &TPTShellList::ItemClicked, this, [this] { Guarded([this] { ArquivosViewClick(); }); });
    // The tree shares the handler of the list. That handler reads the selection of ArquivosView,
    // not the tree item that was clicked.
    connect(ArvoreTv, &QAbstractItemView::clicked, this, [this] { Guarded([this] { ArquivosViewClick(); }); });

    // The pop-up of the grid, on a right click while rows are selected.
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as the grid, Qt gives this position in viewport coordinates, hence
    // the mapping through the viewport and not the grid.
    connect(cxGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (CollectSelectedRecords().empty()) return;
        ArquivoPopMenu->popup(cxGrid1->viewport()->mapToGlobal(pos));
    });

    // Installed on the application and not on the window, because a filter on the window would
    // miss keys sent straight to a focused child control.
    qApp->installEventFilter(new TWindowCommandKeys(this));
}

// ---- Opening and the new-archive question ---------------------------------------------------

void TFormPrincipal::OpenArchiveInWindow(const std::string& Path) {
    // The watches belong to the entries of the archive that was open: an
    // entry edited later must never be added to another archive.
    if (Espiao1 && rtl::UpperCase(rtl::Trim(Path)) != rtl::UpperCase(rtl::Trim(ArchiveFileName))) Espiao1->StopAll();
    // The specs left by an earlier extraction or self-extractor build are replaced before the
    // archive is opened. FileSpec and ListingMask are both set to "*" so that they agree.
    Quarvo1->ExcludeSpec.Clear();
    Quarvo1->FileSpec.Clear();
    Quarvo1->FileSpec.Add("*");
    ListingMask = "*";
    // Assigned after the test above, which needs the name of the archive that was open. Set
    // earlier, the two names would be equal and the watches would go on.
    ArchiveFileName = Path;
    OpenArchive();
    ShowArchiveComment();
    UpdateCommandsAndTitle();
}

namespace {

// Gives the start folder for the file dialogs: the last one used in mode 2, the fixed one in mode
// 3, none in other modes. A folder that can no longer be reached is turned into an empty string
// too, so a fixed folder that was deleted does not reach the dialog.
std::string OpenDialogFolder(const TFormPrincipal& f) {
    std::string start;
    switch (f.OpenFolderMode) {
    case 2: start = f.LastOpenFolder; break;
    case 3: start = f.OpenFixedFolder; break;
    default: break;
    }
    if (!start.empty() && !FolderAccessible(start)) start.clear();
    return start;
}

}  // namespace

// Returns a path where nothing exists yet, or an empty string. Empty covers both a cancelled
// dialog and a name already taken, in which case the existing archive may have been opened from
// here; the caller should just stop.
std::string TFormPrincipal::AskNewArchivePath(bool ForceZip) {
    std::string chosen;
    // The zip filter is preselected: a name typed without extension gets
    // ".zip" from the dialog itself.
    ShowFileDialog(true, "", LanguageText(txtNewArchiveTitle), chosen, 2, OpenDialogFolder(*this), LanguageText(txtArchiveFilter));
    if (chosen.empty()) return {};
    // Remembered as soon as a name is chosen, even if that name turns out to be taken, and used by
    // OpenDialogFolder in mode 2.
    LastOpenFolder = rtl::ExtractFileDir(chosen);
    const std::string ext = rtl::ExtractFileExt(chosen);
    // With ForceZip "photos.rar" becomes "photos.zip". Without it a real extension is kept, while
    // "photos" and "photos.*" still become "photos.zip".
    if (ForceZip || ext.empty() || ext == ".*") chosen = rtl::ChangeFileExt(chosen, ".zip");
    // Tested after the extension is settled, so the name checked is the one that will be written.
    if (PathExists(chosen)) {
        if (ShowMessageBox(LanguageText(txtArchiveExistsOpenIt), TMessageBoxKind::mbkQuestion, kYesNoButtons) == mrYes)
            OpenArchiveInWindow(chosen);
        return {};
    }
    return chosen;
}

// ---- New, open, close, exit ---------------------------------------------------------------------

void TFormPrincipal::Novo1Click() {
    PlaySoundResource("CLICK");
    // Needed before the close below: mnuFecharArquivo1Click does nothing during an operation, and
    // going on would change ArchiveFileName under the one that is running.
    if (OperationRunning()) return;
    const std::string path = AskNewArchivePath(false);
    if (path.empty()) return;
    TAddFormat format = TAddFormat::afZip;
    bool tarGzip = false;
    // Checked before anything is closed, so a name of a type that cannot be written leaves the
    // current archive open.
    if (!FormatOfArchiveName(path, format, tarGzip)) {
        ShowMessageBox(LanguageText(txtCompressesOnlySome), TMessageBoxKind::mbkInformation, kOkButton);
        return;
    }
    // Closing clears ArchiveFileName, so the new name is set afterwards.
    mnuFecharArquivo1Click();
    ArchiveFileName = path;
    // Both counters start from zero for this add, as in mnuAdicionar1Click, so amounts from an
    // earlier one are not carried over.
    AddPackedKB = 0;
    AddUnpackedKB = 0;
    // No list of items is given here, where the command line's NewArchive passes its own. An error
    // is dropped by Guarded, and the test below then decides by whether the file exists.
    Guarded([this] { AddFilesToArchive(true, nullptr); });
    // A cancelled add leaves no archive: the window has none open then.
    if (!PathExists(ArchiveFileName)) {
        ArchiveFileName.clear();
        UpdateCommandsAndTitle();
    }
}

void TFormPrincipal::AbrirArquivo1Click() {
    PlaySoundResource("CLICK");
    std::string chosen;
    ShowFileDialog(false, "", LanguageText(txtOpenArchiveTitle), chosen, 1, OpenDialogFolder(*this),
                   LanguageText(txtAllArchivesFilter) + "|" + LanguageText(txtArchiveFilter));
    if (chosen.empty()) return;
    LastOpenFolder = rtl::ExtractFileDir(chosen);
    platform::ProcessMessages();
    // A typed name that leads to nothing ends the command without a message, and the current
    // archive stays open.
    if (PathExists(chosen)) OpenArchiveInWindow(chosen);
}

void TFormPrincipal::mnuFecharArquivo1Click() {
    // A running operation keeps its archive and components to the end.
    if (OperationRunning()) return;
    // The name goes first, since UpdateCommandsAndTitle further down has to find the window
    // without an archive.
    ArchiveFileName.clear();
    Quarvo1->SetArchiveFile("");
    CurrentCompressor = nullptr;
    CurrentExtractor = nullptr;
    // The watches belong to entries of the archive being closed, the same rule that
    // OpenArchiveInWindow keeps.
    if (Espiao1) Espiao1->StopAll();
    ListingMask = "*";
    UpdateCommandsAndTitle();
    // The model is detached before the table is handed to FreeTempTable. In the other order the
    // grid could still read rows while they are being released.
    ListingModel->Attach(nullptr, nullptr);
    FreeTempTable(ListingTable, true);
    UpdateStatusBar(false);
}

void TFormPrincipal::Sair1Click() {
    PlaySoundResource("CLICK");
    // Closing the window instead of quitting the application lets the close handling run, which
    // saves the settings.
    close();
}

// ---- Add, extract, delete, select, refresh -----------------------------------------------------

void TFormPrincipal::mnuAdicionar1Click() {
    PlaySoundResource("CLICK");
    // Three outcomes follow from the type: an archive that can be changed gets the add, a
    // recognised one that cannot is refused with a reason, and anything else is told to open or
    // create an archive first.
    const TArcType t = CurrentArchiveType();
    if (!ArchiveFileName.empty() && TypeAllowsChanges(t)) {
        SoundsAllowed = false;
        AddPackedKB = 0;
        AddUnpackedKB = 0;
        Guarded([this] { AddFilesToArchive(false, nullptr); });
    } else if (!ArchiveFileName.empty() && IsRealType(t)) {
        ShowMessageBox(LanguageText(t == TArcType::atCab ? txtCannotAddToCabinet : txtCannotAddToType), TMessageBoxKind::mbkInformation,
                       kOkButton);
    } else {
        ShowMessageBox(LanguageText(txtOpenOrCreateFirst), TMessageBoxKind::mbkInformation, kOkButton);
    }
}

void TFormPrincipal::mnuExtrair1Click() {
    PlaySoundResource("CLICK");
    const TArcType t = CurrentArchiveType();
    if (ArchiveFileName.empty() || !TypeAllowsExtract(t)) {
        ShowMessageBox(LanguageText(txtOpenArchiveFirst), TMessageBoxKind::mbkInformation, kOkButton);
        return;
    }
    if (OperationRunning()) return;
    SoundsAllowed = false;
    // Set up before the dialog, so the status bar is refreshed on each way out below: a cancelled
    // dialog, a refused cabinet warning or a finished extraction.
    TFinally status([this] { UpdateStatusBar(false); });
    std::string folder;
    // Mode 1 proposes the folder of the archive itself: for /home/a/x.zip that is /home/a. A mode
    // other than these three leaves the proposal empty.
    switch (ExtractFolderMode) {
    case 1: folder = rtl::ExtractFileDir(ArchiveFileName); break;
    case 2: folder = LastExtractFolder; break;
    case 3: folder = ExtractFixedFolder; break;
    default: break;
    }
    std::string mask = "*";
    // Rows selected in the grid preset "selected only". The dialog can change it, so the answer is
    // read again below and not taken from the grid.
    bool selectedOnly = !CollectSelectedRecords().empty();
    bool openExplorer = false, storedDirs = true;
    // The variables carry the proposals in and the answers out. Nothing is remembered in
    // LastExtractFolder when the dialog is cancelled.
    if (!AskExtractOptions(folder, mask, selectedOnly, openExplorer, storedDirs)) return;
    LastExtractFolder = folder;
    rtl::TStringList list;
    if (selectedOnly) {
        // The cabinet warning concerns a partial extraction, so it is not shown when the mask is
        // used.
        if (t == TArcType::atCab &&
            ShowMessageBox(LanguageText(txtCabinetExtractTip) + "\r\r" + LanguageText(txtContinueQuestion), TMessageBoxKind::mbkWarning,
                           kYesNoButtons) != mrYes)
            return;
        GetSelectedEntrySpecs(list);
    } else {
        // An emptied mask field means everything, the same as "*".
        list.Add(mask.empty() ? std::string("*") : mask);
    }
    Guarded([&] {
        // ExtractArchive reports through this the folder it used. This command has no use for it,
        // while the virus scan depends on it.
        std::string used;
        ExtractArchive(list, folder, storedDirs, used, OverwriteMode);
    });
    if (openExplorer) {
        BusyCursor();
        uint32_t code = 0;
        ShellExecuteWait("explore", folder, "", code, false, 1, "");
        IdleCursor();
    }
}

void TFormPrincipal::mnuExcluir1Click() {
    PlaySoundResource("CLICK");
    const TArcType t = CurrentArchiveType();
    // Tested first so that archives spread over several disks get their own explanation instead of
    // the general one at the end.
    if (t == TArcType::atZipDS || t == TArcType::atZipMV) {
        ShowMessageBox(LanguageText(txtNotInMultiDisk), TMessageBoxKind::mbkInformation, kOkButton);
        return;
    }
    // Whatever the add command can write, delete can change.
    if (!ArchiveFileName.empty() && (TypeAllowsChanges(t) || t == TArcType::atZipExe)) {
        rtl::TStringList names;
        // The selection is not checked here: whatever GetSelectedEntryNames finds is passed on to
        // DeleteFromArchive.
        GetSelectedEntryNames(names);
        Guarded([&] { DeleteFromArchive(names); });
    } else {
        ShowMessageBox(LanguageText(txtNotForThisType), TMessageBoxKind::mbkInformation, kOkButton);
    }
}

void TFormPrincipal::SelecionarTodos1Click() { cxGrid1->selectAll(); }

void TFormPrincipal::mnuRefresh1Click() {
    PlaySoundResource("CLICK");
    // Reads the same archive again with ListingMask and the specs as they are, unlike
    // OpenArchiveInWindow, which resets both.
    if (!ArchiveFileName.empty() && !OperationRunning()) OpenArchive();
}

// ---- Repair ---------------------------------------------------------------------------------------

void TFormPrincipal::mnuReparaZipClick() {
    const TArcType t = CurrentArchiveType();
    if (t != TArcType::atZip && t != TArcType::atZipExe) return;
    if (OperationRunning()) return;
    PlaySoundResource("CLICK");
    const std::string archive = ArchiveFileName;
    BusyCursor();
    bool repaired = false;
    {
        // The inner block ends before the messages below, so the normal cursor is back when a
        // message box appears.
        TFinally idle([this] { IdleCursor(); });
        // The repaired copy is written beside the archive and renamed onto
        // it: the archive is replaced in one step, and a repair that fails
        // leaves it as it was.
        std::string temp = archive + ".repair-XXXXXX";
        // mkstemp replaces the X's with a unique ending and creates the file itself, so no
        // existing file is overwritten. Being in the archive's folder keeps the later rename
        // within one file system.
        const int fd = ::mkstemp(temp.data());
        if (fd >= 0) {
            ::close(fd);
            // Starts as a failure: if an error ends the guarded part before the conversion
            // returns, the value stays -1 and the archive is not replaced.
            int32_t result = -1;
            Guarded([&] {
                // The handle has to be given the archive before XzConvertA, whose argument names
                // the file to write, not the one to read.
                ApplyConfigDefaultsXceed(XceedHandle, archive);
                result = vendorzip::XzConvertA(XceedHandle, temp);
            });
            // Runs after an error as well, so the handle, which other operations share, is no
            // longer set to this archive.
            ApplyConfigDefaultsXceed(XceedHandle, "");
            struct stat st {};
            // The archive's mode is read before the rename, because mkstemp creates its file
            // readable by the owner alone and the rename would put that mode in its place.
            if (result == 0 && ::stat(archive.c_str(), &st) == 0) {
                // The archive keeps its permissions.
                ::chmod(temp.c_str(), st.st_mode & 07777);
                repaired = std::rename(temp.c_str(), archive.c_str()) == 0;
            }
            // Covers a failed conversion, stat or rename. After a successful rename the temporary
            // name no longer exists.
            if (!repaired) {
                std::error_code ec;
                fs::remove(temp, ec);
            }
        }
    }
    if (!repaired) {
        ShowMessageBox(LanguageText(txtCannotRepair), TMessageBoxKind::mbkError, kOkButton);
        return;
    }
    // The rename put a new file under the old name, and a file opened earlier would still be the
    // replaced one. The lister therefore reopens it before the listing is built again.
    ReopenListerFile();
    OpenArchive();
    ShowMessageBox(LanguageText(txtRepaired), TMessageBoxKind::mbkInformation, kOkButton);
}

// ---- Virus scan ------------------------------------------------------------------------------------

void TFormPrincipal::AntiVirusBtnClick() {
    PlaySoundResource("CLICK");
    if (ArchiveFileName.empty() || !TypeAllowsExtract(CurrentArchiveType())) {
        ShowMessageBox(LanguageText(txtOpenArchiveFirst), TMessageBoxKind::mbkInformation, kOkButton);
        return;
    }
    if (rtl::Trim(VirusScanner).empty()) {
        if (ShowMessageBox(LanguageText(txtScannerNotConfigured) + "\r\r" + LanguageText(txtConfigureNowQuestion), TMessageBoxKind::mbkWarning,
                           kYesNoButtons) == mrYes)
            ExecuteFormConfig(true);
    }
    // Read again because the settings dialog may just have filled it in. If it is still blank, or
    // an operation is running, the scan does not start.
    const std::string scanner = rtl::Trim(VirusScanner);
    if (scanner.empty() || OperationRunning()) return;

    // Every entry, with its folders, into a folder of its own.
    rtl::TStringList all;
    all.Add("*");
    std::string folder;
    // No target folder is given; the one used comes back in the variable. It stays empty when the
    // extraction ended before setting it, and there is then nothing to scan.
    Guarded([&] { ExtractArchive(all, "", true, folder, 5); });
    if (folder.empty()) return;
    cxGrid1->clearSelection();

    // The scanner is started with its own argument vector, never through a
    // shell, and waited for: what it prints goes to the log window, since a
    // scanner for the terminal shows nothing otherwise.
    QProcess scan;
    // The folder comes first as one argument, even with blanks in it, followed by the configured
    // parameters split into words. With "-r -i" the scanner gets three arguments: the folder, -r
    // and -i.
    QStringList arguments{Q(rtl::ExcludeTrailingPathDelimiter(folder))};
    for (const std::string& p : platform::SplitCommandLine(VirusScannerParams)) arguments << Q(p);
    scan.setProgram(Q(scanner));
    scan.setArguments(arguments);
    // Errors and normal output arrive in one stream, so the log keeps them in the order they were
    // written.
    scan.setProcessChannelMode(QProcess::MergedChannels);
    // A scanner that asks a question reads end of file at once instead of waiting for an answer
    // that cannot come.
    scan.setStandardInputFile(QProcess::nullDevice());
    scan.start();
    // Waits up to 30 seconds for the start, not for the scan. A program that is missing or may not
    // be run ends here.
    if (!scan.waitForStarted(30000)) {
        ShowMessageBox(LanguageText(txtScannerFailed), TMessageBoxKind::mbkError, kOkButton);
        return;
    }
    // While the scanner runs the window pumps its events: no other
    // operation starts meanwhile.
    const bool wasActive = OperationActive;
    OperationActive = true;
    // Restores the earlier value instead of setting false, so a flag that was already set is not
    // cleared by the scan.
    TFinally active([this, wasActive] { OperationActive = wasActive; });
    ShowProgressWindow(true, false);
    bool cancelled = false;
    QMetaObject::Connection cancel;
    if (FrmProgress) {
        FrmProgress->setWindowTitle(Q(scanner));
        FrmProgress->MensagemLb->setText(Q(rtl::ExcludeTrailingPathDelimiter(folder)));
        // The lambda holds a reference to the local flag while the button belongs to the progress
        // window, so the connection is cut after the loop, before the flag goes out of scope.
        cancel = connect(FrmProgress->CancelarBtn, &QPushButton::clicked, this, [&cancelled] { cancelled = true; });
    }
    QByteArray output;
    // Counts the rounds since the scanner was asked to stop; -1 means it has not been asked.
    int sinceTerminate = -1;
    while (!scan.waitForFinished(100)) {
        // waitForFinished also returns false for a process that has already ended, and without
        // this test the loop would then not stop.
        if (scan.state() == QProcess::NotRunning) break;
        output += scan.readAll();
        // Lets the Cancel button be clicked and the window repaint while this method waits.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        // Cancelling asks politely first: terminate once, then one count per round. At the 31st
        // round, a little over three seconds with waits of 100 ms, the scanner is killed.
        if (cancelled && sinceTerminate < 0) {
            scan.terminate();
            sinceTerminate = 0;
        } else if (sinceTerminate >= 0 && ++sinceTerminate > 30) {
            scan.kill();
        }
    }
    // Picks up what the scanner wrote between the last read in the loop and its end.
    output += scan.readAll();
    if (cancel) disconnect(cancel);
    ShowProgressWindow(false, false);

    // The log then shows this scan alone, not the lines of the extraction before it.
    if (FrmUltimasAcoes) FrmUltimasAcoes->UltimasAcoesMemo->clear();
    for (const QString& line : QString::fromUtf8(output).split('\n')) {
        QString l = line;
        // Output with Windows line ends would otherwise leave a carriage return on the line:
        // "ok\r\n" is logged as "ok" followed by an empty line.
        if (l.endsWith('\r')) l.chop(1);
        AddLogLine(l.toStdString());
    }
    // A cancelled scan gets its own line instead of a code, which would just reflect the stop. A
    // scanner ended by a signal is shown the way a shell does, as 128 plus the number: signal 11
    // gives 139.
    if (cancelled)
        AddLogLine(LanguageText(txtScanCancelled));
    else
        AddLogLine(LanguageText(txtScannerExitCode) + std::to_string(scan.exitStatus() == QProcess::NormalExit
                                                                         ? scan.exitCode()
                                                                         : 128 + scan.exitCode()));
    if (FrmUltimasAcoes) FrmUltimasAcoes->Execute();
}

// ---- E-mail, scripts, settings ------------------------------------------------------------------------

void TFormPrincipal::BtnEmailClick() {
    PlaySoundResource("CLICK");
    if (!ArchiveFileName.empty() && TypeAllowsExtract(CurrentArchiveType()))
        SendArchiveByEmail(ArchiveFileName);
    else
        ShowMessageBox(LanguageText(txtOpenArchiveFirst), TMessageBoxKind::mbkInformation, kOkButton);
}

void TFormPrincipal::ScriptsBtnClick() {
    PlaySoundResource("CLICK");
    if (OperationRunning()) return;
    mnuFecharArquivo1Click();
    // The name as the close above left it. Scripts run in the modal window may change
    // ArchiveFileName, and it is put back from this copy afterwards.
    const std::string afterClose = ArchiveFileName;
    SoundsAllowed = false;
    // Cleared first, so that a name found here afterwards was left by this run of the window and
    // not by an earlier one.
    OpenAfterScripts.clear();
    Guarded([this] {
        std::unique_ptr<TFrmScripts> scripts(CreateScriptsWindow(this));
        if (!scripts) return;  // the seam has told the user
        TFrmScripts* previous = FrmScripts;
        FrmScripts = scripts.get();
        // Declared after the window's owner, so it runs first: FrmScripts is set back before the
        // window it points to is destroyed. The comparison leaves the pointer alone if something
        // else has replaced it meanwhile.
        TFinally back([&] {
            if (FrmScripts == scripts.get()) FrmScripts = previous;
        });
        RunModal(*scripts);
    });
    // From here on, state shared with the scripts is put back. It stands after Guarded and not
    // inside it, so an error in the script window does not skip it.
    SfxBuildActive = false;
    Quarvo1->Tag = ocInteractive;
    ArchiveFileName = afterClose;
    ClearListerSpecs();
    // The close above reset ListingMask to "*", so unless a script changed it the lister shows
    // everything again.
    Quarvo1->FileSpec.Add(ListingMask);
    // Comes last because it sets the archive name and the specs itself; the restoring lines above
    // would otherwise undo it.
    if (!OpenAfterScripts.empty()) OpenArchiveInWindow(OpenAfterScripts);
}

void TFormPrincipal::ConfigBtnClick() {
    PlaySoundResource("CLICK");
    SoundsAllowed = false;
    ExecuteFormConfig(false);
    if (!NoticePending && ConexaoTimer->isActive()) {
        // Stopped before its handler is called by hand, so the same work is not also done by a
        // tick.
        ConexaoTimer->stop();
        ConexaoTimerTimer();
        // A request now running stops the timer for good: one notice is
        // fetched per run of the settings.
        if (!NoticePending) ConexaoTimer->start();
    }
}

// ---- Explorer panel -------------------------------------------------------------------------------------

void TFormPrincipal::ExplorerBtnClick() {
    PlaySoundResource("CLICK");
    ShowExplorerPanel(!ExplorerPanelVisible());
}

void TFormPrincipal::UpOneLevelBtnClick() {
    PlaySoundResource("CLEK");
    // The list may have been walked on its own: the tree goes up from there.
    const std::string list = ArquivosView->Folder();
    // Brings the tree to the list's folder first. With the list in /a/b/c and the tree still at
    // /a, the step up leads to /a/b and not to the root.
    if (!list.empty() && list != ArvoreTv->Folder()) ArvoreTv->SetFolder(list);
    // When the tree cannot go up, the list tries on its own.
    if (!ArvoreTv->UpOneLevel()) ArquivosView->UpOneLevel();
}

void TFormPrincipal::NovaPastaBtnClick() {
    PlaySoundResource("CLEK");
    ArquivosView->CreateNewFolder();
}

void TFormPrincipal::IconsBtnClick() {
    PlaySoundResource("CLEK");
    QAction* icons = Action("IconsBtn");
    // Steps through four styles, 0 to 3, and then starts over: 1 gives 2, and 3 gives 0. Without
    // the action the start value 3 also gives 0. The current style is kept in the action's Tag
    // property between clicks.
    const int style = ((icons ? icons->property("Tag").toInt() : 3) + 1) % 4;
    if (icons) icons->setProperty("Tag", style);
    ArquivosView->SetViewStyle(TShellViewStyle(style));
}

void TFormPrincipal::ArquivosViewClick() {
    PlaySoundResource("CLEK");
    const std::string item = ArquivosView->SelectedPath();
    if (item.empty() || ArquivosView->SelectedIsFolder()) return;
    // The extension is a cheap first test, so clicking an ordinary file does not make the lister
    // open it.
    if (!IsArchiveExtension(item)) return;
    // A second click on the open archive must not load it again and lose the current listing. Case
    // and outer blanks are ignored.
    if (rtl::UpperCase(rtl::Trim(item)) == rtl::UpperCase(rtl::Trim(ArchiveFileName))) return;
    if (OperationRunning()) return;
    // Kept because the lister has to be pointed at the clicked file to learn its type, and a file
    // that is no archive must leave the window as it was.
    const std::string previous = ArchiveFileName;
    ArchiveFileName = item;
    Quarvo1->SetArchiveFile(item);
    const TArcType t = Quarvo1->ArcType();
    // Unlike IsRealType, this lets atUnsupported through, so such a file goes on to
    // OpenArchiveInWindow.
    if (t != TArcType::atNA && t != TArcType::atFileOpenErr && t != TArcType::atUnknown) {
        ArchiveFileName = previous;  // the open compares with the archive that was open
        OpenArchiveInWindow(item);
        // Opening may move the focus; giving it back lets the user go on through the list with the
        // arrow keys.
        ArquivosView->View()->setFocus();
    } else {
        ArchiveFileName = previous;
        // Both the name and the lister return to the earlier archive, since later commands use the
        // two together.
        Quarvo1->SetArchiveFile(previous);
    }
}

// ---- Log, help, channel ------------------------------------------------------------------------------------

void TFormPrincipal::ltimasAesRealizadas1Click() {
    PlaySoundResource("CLICK");
    if (FrmUltimasAcoes) FrmUltimasAcoes->Execute();
}

void TFormPrincipal::AjudadoVornix1Click() {
    PlaySoundResource("CLICK");
    ShowChannel(false);
}

void TFormPrincipal::AssistirVornixTVBtnClick() {
    PlaySoundResource("CLICK");
    // The notice and its toolbar go away once the user has followed them, before the channel is
    // shown.
    AvisosVornixTvPnl->hide();
    TBVornixTV->hide();
    ShowChannel(true);
}

}  // namespace vornix
