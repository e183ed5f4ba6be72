/*
 * Runs a text search over archives, and optionally plain files, from a dialog with a shell list,
 * option boxes and a result tree. One click handler drives a whole run: it copies the options into
 * the search component, walks each chosen folder with the scanner, and passes every accepted file
 * from the scanner's callback to the search, whose own callbacks fill the tree and the counters.
 * Events are pumped meanwhile, so other handlers can run inside that one. FSearching and
 * FRunStopped keep this orderly: the first blocks a second run and postpones closing, the second
 * makes the remaining steps fall through.
 */
#include "archiver/app/dialogs/form_procura.h"

#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cctype>

#include "archiver/app/dialogs/shell_pictures.h"
#include "ui/form_placement.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "ui/sounds.h"
#include "archiver/app/text_routines.h"
#include "ui/translate_form.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/formats/search/turbo_search.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

const char* const kPlacementSection = "Posicoes\\Form Procura";

// The archive types searched while "only in compressed archives" is on.
const char* const kSearchedExtensions[] = {".ZIP", ".CAB", ".ZOO", ".ARJ", ".EXE", ".ARC", ".LHA",
                                           ".LZH", ".BH",  ".GZ",  ".JAR", ".TAR", ".RAR"};

// Reads the bytes as UTF-8, as QString::fromStdString does, so text taken with toStdString comes
// back unchanged.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Lets a control be created, named and tagged in one expression. In this form the tag repeats the
// number used as the control's caption, so the two must be changed together.
template <class W>
W* Named(W* w, const char* name, int tag) {
    w->setObjectName(name);
    w->setProperty("Tag", tag);
    return w;
}

// Returns a fresh set on each call, so the scanner can drop fsEncrypted from its copy while the
// search keeps the full one.
TkqvFileAttributes AllAttributes() {
    using A = TkqvFileAttribute;
    return {A::fsZeroAttr, A::fsReadOnly, A::fsHidden,     A::fsSysFile,  A::fsVolumeID,
            A::fsDirectory, A::fsArchive, A::fsCompressed, A::fsEncrypted};
}

}  // namespace

// Builds the controls, the layout, the two components and the saved placement, in that order.
// TranslateForm comes after the controls because it works on the finished form; until then
// captions and hints are bare numbers.
TFormProcura::TFormProcura(QWidget* parent) : QDialog(parent) {
    setObjectName("FormProcura");
    setWindowTitle("115");
    setProperty("HelpContext", 1014);
    // A title bar with the system menu alone; the frame still resizes.
    setSizeGripEnabled(true);

    // ---- The shell list and its toolbar ----
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(20, 20));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    BackBtn = NavAction(this, "BackBtn", 760, "go-previous", "back");
    ParentButton = NavAction(this, "ParentButton", 154, "go-up", "up");
    DeskTopBtn = NavAction(this, "DeskTopBtn", 764, "user-desktop", "desktop");
    VisualBtn = NavAction(this, "VisualBtn", 755, "view-list-icons", "view");
    for (QAction* a : {BackBtn, ParentButton, DeskTopBtn, VisualBtn}) ToolBar1->addAction(a);
    connect(BackBtn, &QAction::triggered, this, [this] { BackBtnClick(); });
    connect(ParentButton, &QAction::triggered, this, [this] { ParentButtonClick(); });
    connect(DeskTopBtn, &QAction::triggered, this, [this] { DeskTopBtnClick(); });
    connect(VisualBtn, &QAction::triggered, this, [this] { IconsBtnClick(); });

    ArquivosLv = new TPTShellList(this);
    ArquivosLv->setObjectName("ArquivosLv");
    ArquivosLv->SetShowHidden(true);
    ArquivosLv->SetFileFilter("*.*");
    ArquivosLv->SetMultiSelect(true);
    ArquivosLv->SetViewStyle(TShellViewStyle::vsReport);
    // Folder changes can arrive from here on, but ArquivosLvFolderChanged drops them until
    // FormShow has started the history.
    connect(ArquivosLv, &TPTShellList::FolderChanged, this,
            [this](const QString& path) { ArquivosLvFolderChanged(path.toStdString()); });
    connect(ArquivosLv, &TPTShellList::ItemClicked, this, [] { PlaySoundResource("CLEK"); });

    ComboDirPnl = new QWidget(this);
    ComboDirPnl->setObjectName("ComboDirPnl");
    PTShellCombo1 = new TPTShellCombo(ComboDirPnl);
    PTShellCombo1->setObjectName("PTShellCombo1");
    PTShellCombo1->setProperty("Tag", -1);
    auto* comboLayout = new QHBoxLayout(ComboDirPnl);
    comboLayout->setContentsMargins(0, 0, 0, 0);
    comboLayout->addWidget(PTShellCombo1);
    ComboDirPnl->hide();
    connect(PTShellCombo1, &QComboBox::activated, this, [] { PlaySoundResource("CLICK"); });

    // ---- The results ----
    GroupBox2 = Named(new QGroupBox("163", this), "GroupBox2", 163);
    TreeView1 = new QTreeWidget(GroupBox2);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setUniformRowHeights(true);
    auto* resultsLayout = new QVBoxLayout(GroupBox2);
    resultsLayout->addWidget(TreeView1);
    connect(TreeView1, &QTreeWidget::itemClicked, this, [] { PlaySoundResource("CLEK"); });

    // ---- What to search and how ----
    Label2 = Named(new QLabel("164", this), "Label2", 164);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Label2->setBuddy(Edit1);
    ProcuraBtn = Named(new QPushButton("165", this), "ProcuraBtn", 165);
    ProcuraBtn->setToolTip("182");
    // Enter in the text box starts the search. The other two buttons give up autoDefault, since
    // QDialog would otherwise let them take over Enter when they have the focus.
    ProcuraBtn->setDefault(true);
    CancelarBtn = Named(new QPushButton("25", this), "CancelarBtn", 25);
    CancelarBtn->setToolTip("183");
    CancelarBtn->setAutoDefault(false);
    // The hourglass is the form's; over this button the cursor stays normal
    // so the user sees it can be pressed.
    CancelarBtn->setCursor(Qt::ArrowCursor);
    cxButton3 = Named(new QPushButton("11", this), "cxButton3", 11);
    cxButton3->setToolTip("184");
    cxButton3->setAutoDefault(false);
    SubPastasChk = Named(new QCheckBox("173", this), "SubPastasChk", 173);
    SubPastasChk->setChecked(true);
    cbDiferencia = Named(new QCheckBox("174", this), "cbDiferencia", 174);
    SoCompactadosChk = Named(new QCheckBox("175", this), "SoCompactadosChk", 175);
    SoCompactadosChk->setChecked(true);
    cxGroupBox1 = Named(new QGroupBox("166", this), "cxGroupBox1", 166);
    AsciiRb = Named(new QRadioButton("167", cxGroupBox1), "AsciiRb", 167);
    BinarioRb = Named(new QRadioButton("168", cxGroupBox1), "BinarioRb", 168);
    DecimalRb = Named(new QRadioButton("169", cxGroupBox1), "DecimalRb", 169);
    HexadecimalRb = Named(new QRadioButton("170", cxGroupBox1), "HexadecimalRb", 170);
    AsciiRb->setChecked(true);
    auto* modeLayout = new QVBoxLayout(cxGroupBox1);
    for (QRadioButton* r : {AsciiRb, BinarioRb, DecimalRb, HexadecimalRb}) modeLayout->addWidget(r);

    connect(ProcuraBtn, &QPushButton::clicked, this, [this] { ProcuraBtnClick(); });
    connect(CancelarBtn, &QPushButton::clicked, this, [this] { CancelarBtnClick(); });
    connect(cxButton3, &QPushButton::clicked, this, [this] { FecharBtnClick(); });
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{SubPastasChk, cbDiferencia, SoCompactadosChk,
                                                                      AsciiRb, BinarioRb, DecimalRb, HexadecimalRb})
        connect(b, &QAbstractButton::clicked, this, [] { PlaySoundResource("CLEK"); });

    // ---- The news channel picture (its panel is not shown) ----
    ChannelPnl = new QWidget(this);
    ChannelPnl->setObjectName("ChannelPnl");
    ChannelImg = new QLabel(ChannelPnl);
    ChannelImg->setObjectName("ChannelImg");
    ChannelImg->setPixmap(ChannelPicture(32));
    ChannelImg->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the mouse release is caught in eventFilter.
    ChannelImg->installEventFilter(this);
    auto* channelLayout = new QHBoxLayout(ChannelPnl);
    channelLayout->setContentsMargins(0, 0, 0, 0);
    channelLayout->addWidget(ChannelImg);
    ChannelPnl->hide();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);

    // ---- Layout ----
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("Splitter1");
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(ArquivosLv);
    splitter->addWidget(GroupBox2);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    auto* options = new QVBoxLayout;
    options->addWidget(Label2);
    options->addWidget(Edit1);
    options->addSpacing(6);
    options->addWidget(SubPastasChk);
    options->addWidget(cbDiferencia);
    options->addWidget(SoCompactadosChk);
    options->addWidget(cxGroupBox1);
    options->addStretch(1);
    options->addWidget(ProcuraBtn);
    options->addWidget(CancelarBtn);
    options->addWidget(cxButton3);
    options->addWidget(ChannelPnl, 0, Qt::AlignHCenter);
    auto* left = new QVBoxLayout;
    left->addWidget(ToolBar1);
    left->addWidget(ComboDirPnl);
    left->addWidget(splitter, 1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addLayout(options);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(middle, 1);
    layout->addWidget(StatusBar1);

    // F1 anywhere in the form, as the form previews its keys.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { ChannelImgClick(); });

    // ---- Components ----
    TurboSearch1 = std::make_unique<TTurboSearch>();
    TurboSearch1->Name = "TurboSearch1";
    // The walk through subfolders belongs to kqvScanner; the search gets one file at a time.
    // Recursing here as well would mix the two jobs.
    TurboSearch1->RecurseDirs = false;
    TurboSearch1->Attributes = AllAttributes();
    TurboSearch1->SearchType = TkqvSearchType{TkqvSearchTypes::stDecompress};
    // The data seed stays the zip application note's triple: the search
    // hands its seed to each reader it runs, and a cleared seed would make
    // every traditionally encrypted member unreadable.
    TurboSearch1->SeedHeaderKeys->SetKeys(DefaultHeaderKeys.Key0, DefaultHeaderKeys.Key1, DefaultHeaderKeys.Key2);
    TurboSearch1->OffsetBegin = 0;
    TurboSearch1->OffsetEnd = 0;
    // The handlers capture this form and run inside the search call, on the same thread, so they
    // can touch the widgets directly.
    TurboSearch1->OnSearchBegin = [this](rtl::TObject* s, const String& f, Integer c, bool& go) {
        TurboSearch1SearchBegin(s, f, c, go);
    };
    TurboSearch1->OnMatchInFile = [this](rtl::TObject* s, const String& f) { TurboSearch1MatchInFile(s, f); };
    TurboSearch1->OnMatch = [this](rtl::TObject* s, const String& f, Int64 o) { TurboSearch1Match(s, f, o); };
    TurboSearch1->OnFinish = [this](rtl::TObject* s, Integer f, Integer m, Int64 b) { TurboSearch1Finish(s, f, m, b); };
    TurboSearch1->OnElapsedTime = [this](rtl::TObject* s, float t) { TurboSearch1ElapsedTime(s, t); };
    TurboSearch1->OnGetPassword = [this](rtl::TObject* s, const String& f, String& pw, TSeedKeyRecord& hk,
                                         TSeedKeyRecord& dk, bool& again) {
        TurboSearch1GetPassword(s, f, pw, hk, dk, again);
    };
    TurboSearch1->OnNextVolume = [this](rtl::TObject* s, String& v, Integer id, bool e, bool& cancel) {
        TurboSearch1NextVolume(s, v, id, e, cancel);
    };

    kqvScanner = std::make_unique<TkqvFileScan>();
    kqvScanner->Name = "kqvScanner";
    kqvScanner->SetSorted(TkqvSortOptions::soUnsort);
    kqvScanner->Attributes = AllAttributes();
    kqvScanner->Attributes.Exclude(TkqvFileAttribute::fsEncrypted);
    kqvScanner->IncludeHiddenDirs = true;
    kqvScanner->RecurseDirs = true;
    // Every file is handed to OnScanFile; nothing is kept in a list, so a
    // walk of a whole disk costs no memory.
    kqvScanner->FoundFileProc = [](rtl::TComponent*, TkqvFileScan*, const String&, void*,
                                   const platform::DirEntry& entry) {
        // Folders are refused as results. ScanFolder puts its own, narrower test in this place
        // before it scans.
        return (entry.attributes & platform::kAttrDirectory) == 0;
    };
    kqvScanner->OnScanFile = [this](rtl::TObject* s, const String& f, Integer n, Int64 size, Int64 total, Int64 date) {
        kqvScannerScanFile(s, f, n, size, total, date);
    };

    // ---- FormCreate ----
    TranslateForm(this);
    // The toolbar shows icons only, so an action whose icon was not found would have nothing to
    // show. Its hint becomes its text, and this has to follow TranslateForm to pick up the
    // translated hint.
    for (QAction* a : {BackBtn, ParentButton, DeskTopBtn, VisualBtn})
        if (a->icon().isNull()) a->setText(a->toolTip());
    FixFormScaling(*this);
    QScreen* screen = QGuiApplication::primaryScreen();
    // A screen 1024 wide gives 750 by 547; one of 700 or less, or no screen at all, gives 630 by
    // 470. Both sizes respect the minimum set next.
    resize(screen && screen->geometry().width() > 700 ? QSize(750, 547) : QSize(630, 470));
    setMinimumSize(630, 455);
    CancelarBtn->setEnabled(false);
    BackBtn->setEnabled(false);
    FormPlacement = new TKvtPlacement(this);
    FormPlacement->UseRegistry = true;
    FormPlacement->IniFileName = "Software\\Vornix";
    FormPlacement->IniSection = kPlacementSection;
    // The limits are read, changed and written back so that the fields not named here keep their
    // values. The two numbers repeat setMinimumSize above and should stay equal to it.
    TWinMinMaxInfo limits = FormPlacement->MinMaxInfo();
    limits.MinTrackWidth = 630;
    limits.MinTrackHeight = 455;
    FormPlacement->SetMinMaxInfo(limits);
}

// The search and the scanner are unique_ptr members, so they are destroyed after this body but
// before the QDialog base deletes the child widgets their handlers use.
TFormProcura::~TFormProcura() {
    // The components' handlers point at this form: take them away first.
    if (TurboSearch1) TurboSearch1->SetCancel(true);
    if (kqvScanner) kqvScanner->Cancel();
}

// ---- Life of the form ----------------------------------------------------------------------

void TFormProcura::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FShown) return;
    // Qt sends a show event at every showing, not just the first; the flag keeps FormShow from
    // running again and restarting the folder history.
    FShown = true;
    FormShow();
}

// Starts the history with the folder the list already stands in. From here on the last entry is
// the current place, a rule BackBtnClick and ArquivosLvFolderChanged both rely on.
void TFormProcura::FormShow() {
    FHistory.clear();
    FHistory.push_back(ArquivosLv->Folder());
    FHistoryLive = true;
    BackBtn->setEnabled(false);
}

// SearchText holds what ProcuraBtnClick last stored, so before the first search there is normally
// nothing to restore.
void TFormProcura::FormActivate() {
    // The last searched text comes back into an empty edit; what the user
    // typed is never replaced.
    if (Edit1->text().isEmpty() && !TurboSearch1->SearchText.empty()) Edit1->setText(Q(TurboSearch1->SearchText));
}

void TFormProcura::changeEvent(QEvent* event) {
    // Qt sends ActivationChange both when the window gains and when it loses activation; the
    // second test keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    if (event->type() == QEvent::WindowStateChange) {
        // FormConstrainedResize: Qt keeps a maximized form at the screen's
        // size; a restore from maximized (system command 61728) is only
        // noted.
        NoteWindowStateChange(*this, *static_cast<QWindowStateChangeEvent*>(event), FRestoreRequested);
    }
    QDialog::changeEvent(event);
}

void TFormProcura::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ChannelImgClick();
        return;
    }
    // Esc closes (through reject, as the Close button would).
    QDialog::keyPressEvent(event);
}

bool TFormProcura::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ChannelImg && event->type() == QEvent::MouseButtonRelease) {
        ChannelImgClick();
        // Returning true ends the event here, so the label does not handle the release too.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Every way of closing (Esc, the title bar, the Close button) ends up here through QDialog, which
// makes it the one place where closing can be postponed. During a search the form stays visible,
// and ProcuraBtnClick calls this again with the same result after the run has unwound.
void TFormProcura::done(int result) {
    if (FSearching) {
        // The search runs below this call: it is stopped, and the form
        // closes once it has unwound.
        FCloseRequested = true;
        // Kept so that the postponed close gives the caller the answer first asked for.
        FCloseResult = result;
        SetStatus(LanguageText(txtPromptAborting));
        StopRun();
        return;
    }
    FormClose();
    QDialog::done(result);
}

void TFormProcura::FormClose() {
    PlaySoundResource("CLICK");
    FHistory.clear();
    // With recording off, folder changes after the close no longer reach the emptied history.
    FHistoryLive = false;
}

void TFormProcura::SetStatus(const std::string& text) { StatusBar1->showMessage(Q(text)); }

// ---- The toolbar and the list ----------------------------------------------------------------

void TFormProcura::ArquivosLvFolderChanged(const std::string& folder) {
    // Changes made before the first show or after the close are not visits by the user.
    if (!FHistoryLive) return;
    FHistory.push_back(folder);
    // The last entry is the current folder, so going back needs at least two: one entry leaves the
    // button off, and a second folder turns it on.
    BackBtn->setEnabled(FHistory.size() > 1);
}

// Drops the current folder, then opens the one before it. With A, B, C recorded, C is removed, B
// is taken out and opened, and the list's change signal appends B again, leaving A, B.
void TFormProcura::BackBtnClick() {
    if (!FHistory.empty()) FHistory.pop_back();
    BackBtn->setEnabled(FHistory.size() > 1);
    if (FHistory.empty()) return;
    const std::string folder = FHistory.back();
    FHistory.pop_back();  // opening it appends it again
    bool opened = true;
    // An empty entry stands for the computer view, which has no path to hand to SetFolder.
    if (folder.empty()) ArquivosLv->GoToComputer();
    else opened = ArquivosLv->SetFolder(folder);
    // A failed open appends nothing, so the list's actual place is put back by hand. Without it
    // the history would no longer end with the current folder, and the next Back would skip one.
    if (!opened) {
        // A folder gone since the visit: the list stays where it is.
        FHistory.push_back(ArquivosLv->IsComputer() ? std::string() : ArquivosLv->Folder());
    }
    BackBtn->setEnabled(FHistory.size() > 1);
}

void TFormProcura::ParentButtonClick() {
    PlaySoundResource("CLEK");
    ArquivosLv->UpOneLevel();
}

void TFormProcura::DeskTopBtnClick() { ArquivosLv->GoToDesktop(); }

void TFormProcura::IconsBtnClick() {
    PlaySoundResource("CLEK");
    // The counter starts at 3, so the clicks give 0, 1, 2, 3 and then 0 again. The cast below
    // needs TShellViewStyle to have values for exactly this range.
    FViewCounter = (FViewCounter + 1) % 4;
    ArquivosLv->SetViewStyle(static_cast<TShellViewStyle>(FViewCounter));
}

void TFormProcura::ChannelImgClick() { ShowChannel(false); }

// ---- The search ------------------------------------------------------------------------------

bool TFormProcura::IsSearchedArchiveName(const std::string& fileName) {
    std::string ext = rtl::ExtractFileExt(fileName);
    // Compares in upper case, as the table is written: "docs.tar.gz" gives ".GZ" and is accepted,
    // "notes.txt" gives ".TXT" and is not. The unsigned char parameter matters because
    // std::toupper is undefined for negative values, which bytes of UTF-8 names can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return std::find(std::begin(kSearchedExtensions), std::end(kSearchedExtensions), ext) !=
           std::end(kSearchedExtensions);
}

std::string TFormProcura::SummaryText() const {
    // The numbers read as the window's language writes them (Portuguese
    // "12.424", English "12,424"); a total under one kilobyte shows 0.
    NumberSeparators seps;
    // Without a main form the Portuguese separators are used.
    const bool english = FormPrincipal && FormPrincipal->LanguageBase == kEnglishBase;
    seps.Thousands = english ? "," : ".";
    seps.Decimal = english ? "." : ",";
    return LanguageText(txtSearchFilesCount) + std::to_string(FFilesCount) + "\n" + LanguageText(txtSearchKBytes) +
           FormatFloatPattern("#,###,###,###,##0", FTotalKBytes, seps) + "\n\n" + LanguageText(txtSearchTime) +
           FormatFloatPattern("##0", FTotalSeconds, seps) + "s";
}

void TFormProcura::ProcuraBtnClick() {
    // Events are pumped during a run, so this handler could be entered again from within itself; a
    // second run would reset the counters and the component in use.
    if (FSearching) return;
    PlaySoundResource("BEEP");
    ProcuraBtn->setEnabled(false);
    CancelarBtn->setEnabled(true);
    const bool blank = Edit1->text().trimmed().isEmpty();
    if (blank) Edit1->setFocus();

    // Clearing deletes the items, so FCurrentNode must be reset with it; TurboSearch1Match would
    // otherwise add a child to a deleted node.
    TreeView1->clear();
    FCurrentNode = nullptr;
    FFilesCount = 0;
    FTotalKBytes = 0;
    FTotalBytes = 0;
    FTotalSeconds = 0;
    FIgnoredArchive.clear();
    FRunStopped = false;
    // Set before the first step that can pump events and cleared only after the run has unwound,
    // so done() can tell at any moment whether a search is below it on the stack.
    FSearching = true;
    setCursor(Qt::WaitCursor);

    TTurboSearch& s = *TurboSearch1;
    s.FileSpec.Clear();
    s.FileSpec.Add("*.*");
    // ASCII is the fallback when none of the other three buttons is checked.
    s.SearchMode = BinarioRb->isChecked()        ? TkqvSearchMode::smBin
                   : DecimalRb->isChecked()      ? TkqvSearchMode::smDec
                   : HexadecimalRb->isChecked()  ? TkqvSearchMode::smHex
                                                 : TkqvSearchMode::smAsc;
    s.CaseSensitive = cbDiferencia->isChecked();
    s.SetSearchTypeFlag(TkqvSearchTypes::stDecompress, true);
    s.SetSearchTypeFlag(TkqvSearchTypes::stNonArchive, !SoCompactadosChk->isChecked());
    s.SearchText = Edit1->text().toStdString();

    try {
        // A blank text searches nothing, so no folder is walked for it.
        if (!blank && !ArquivosLv->IsComputer() && !ArquivosLv->Folder().empty()) {
            SetStatus(LanguageText(txtSearchStarting));
            // Folder, selection and the subfolder option are copied before the first scan. The
            // user can still click in the list while events are pumped, and that must not change
            // the items being walked.
            const std::string folder = ArquivosLv->Folder();
            const std::vector<std::string> selected = ArquivosLv->SelectedPaths();
            const bool recurse = SubPastasChk->isChecked();
            if (selected.empty()) {
                ScanFolder(folder, "*.*", recurse);
            } else {
                for (const std::string& item : selected) {
                    // Stops the remaining items once a run was aborted; the flag stays set until
                    // the next search starts.
                    if (FRunStopped) break;
                    struct stat st {};
                    // stat follows symbolic links, so a link to a folder is searched as a folder.
                    // If stat fails, the item is taken as a file name, which the scan then simply
                    // does not find.
                    const bool isFolder = ::stat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                    // A selected folder is searched itself; a selected file
                    // is that file alone.
                    if (isFolder) ScanFolder(item, "*.*", recurse);
                    else ScanFolder(folder, rtl::ExtractFileName(item), false);
                }
            }
        }
    } catch (...) {
        // The search's own errors went to its OnError; whatever else ended
        // the run, the form comes back to idle and shows what was searched.
    }

    SetStatus("");
    unsetCursor();
    CancelarBtn->setEnabled(false);
    ProcuraBtn->setEnabled(true);
    // Has to be cleared before the postponed done() below, which would otherwise see a running
    // search and postpone the close once more.
    FSearching = false;
    // A run ended by closing the form shows no summary. One ended by the Abort button does, with
    // the counts reached so far; a blank text shows zeros.
    if (FCloseRequested) {
        FCloseRequested = false;
        done(FCloseResult);
        return;
    }
    ShowMessageBox(SummaryText(), TMessageBoxKind::mbkInformation, kOkButton);
}

// Scans synchronously: the files are searched from kqvScannerScanFile before Scan returns. A
// single selected file is expressed as its folder plus its name as the mask, without recursion.
void TFormProcura::ScanFolder(const std::string& root, const std::string& mask, bool recurse) {
    if (FRunStopped) return;
    kqvScanner->RecurseDirs = recurse;
    kqvScanner->SetRootDir(root);
    kqvScanner->SetFileMask(mask);
    // A selected file is that file alone: paths compare exactly, while the
    // scanner's masks ignore case and would bring A.ZIP along with a.zip.
    const bool literal = mask.find_first_of("*?") == std::string::npos;
    // The scanner keeps this function after ScanFolder has returned, so mask and literal are
    // captured by value; references to them would dangle.
    kqvScanner->FoundFileProc = [this, literal, mask](rtl::TComponent*, TkqvFileScan*, const String& folder, void*,
                                                      const platform::DirEntry& entry) {
        const bool take = (entry.attributes & platform::kAttrDirectory) == 0 && (!literal || entry.name == mask);
        // The file offered next is searched from this listing of it.
        if (take) {
            // Remembers the listing for kqvScannerScanFile, which receives only a path and plain
            // numbers and needs the entry for SearchEntry.
            FFoundFolder = folder;
            FFoundEntry = entry;
        }
        return take;
    };
    kqvScanner->Scan();
}

// The flag stops this form's own loops and callbacks, the two cancels stop the components.
// Cancelling the search alone would end just the current file, and the scanner would offer the
// next one.
void TFormProcura::StopRun() {
    FRunStopped = true;
    TurboSearch1->SetCancel(true);
    kqvScanner->Cancel();
}

// Runs from the event pump inside ProcuraBtnClick, so it only asks for the stop; the buttons and
// the cursor are restored there after the search has returned.
void TFormProcura::CancelarBtnClick() {
    PlaySoundResource("BEEP");
    SetStatus(LanguageText(txtPromptAborting));
    StopRun();
    SetStatus("");
}

void TFormProcura::FecharBtnClick() {
    SetStatus(LanguageText(txtPromptAborting));
    TurboSearch1->SetCancel(true);
    // Reaches done(), which closes at once when idle and otherwise stops the whole run and closes
    // later.
    close();
}

void TFormProcura::kqvScannerScanFile(rtl::TObject*, const String& FileName, Integer, Int64, Int64, Int64) {
    if (FRunStopped) return;
    // Other files pass only while the archives-only box is unchecked, matching the stNonArchive
    // flag set in ProcuraBtnClick.
    if (!IsSearchedArchiveName(FileName) && SoCompactadosChk->isChecked()) return;
    // The remembered entry is used only if it really names this file: folder "/data" and entry
    // "a.zip" must give "/data/a.zip". Any mismatch falls back to a search by path, so a stale
    // entry cannot bring in the wrong file.
    if (rtl::IncludeTrailingPathDelimiter(FFoundFolder) + FFoundEntry.name == FileName) {
        TurboSearch1->SearchEntry(FFoundFolder, FFoundEntry);
        return;
    }
    TurboSearch1->SetArchiveFile(FileName);
    TurboSearch1->Search();
}

void TFormProcura::TurboSearch1SearchBegin(rtl::TObject*, const String& FileName, Integer, bool&) {
    SetStatus(LanguageText(txtSearching) + rtl::ExtractFileName(TurboSearch1->GetArchiveFile()) + " --> " + FileName);
}

void TFormProcura::TurboSearch1MatchInFile(rtl::TObject*, const String& SearchFile) {
    platform::ProcessMessages();
    // Later matches are added below this node until the next file with a match replaces it. The
    // tree owns the item, so it is not deleted here.
    FCurrentNode = new QTreeWidgetItem(TreeView1, QStringList{Q(SearchFile)});
    FCurrentNode->setExpanded(true);
}

void TFormProcura::TurboSearch1Match(rtl::TObject*, const String& FileName, Int64) {
    // A match reported before any file node exists has no parent to go under and is dropped.
    if (!FCurrentNode) return;
    new QTreeWidgetItem(FCurrentNode, QStringList{Q(FileName)});
    FCurrentNode->setExpanded(true);
}

void TFormProcura::TurboSearch1Finish(rtl::TObject*, Integer Files, Integer, Int64 Bytes) {
    // A file in which nothing was searched counts neither as a file nor as bytes.
    if (Files <= 0) return;
    struct stat st {};
    const std::string archive = TurboSearch1->GetArchiveFile();
    // A file that can no longer be read by stat counts as 0 here, so the total falls back on the
    // bytes the search reported.
    const Int64 size = ::stat(archive.c_str(), &st) == 0 ? Int64(st.st_size) : 0;
    // Counted in bytes: small files add up to kilobytes too.
    FTotalBytes += std::max(Bytes, size);
    // The division is done on the whole sum in integers: three files of 700 bytes make 2100 bytes
    // and show 2, where dividing each file alone would give 0.
    FTotalKBytes = double(FTotalBytes / 1024);
    ++FFilesCount;
}

// Adds up, because one click can run the search once for every file offered.
void TFormProcura::TurboSearch1ElapsedTime(rtl::TObject*, float ElapsedTime) { FTotalSeconds += ElapsedTime; }

// Called when a member needs a password; TryAgain tells the search whether to try with the new
// one. OK retries, Ignore gives up this archive alone, and any other answer ends the run. The
// header keys are left as they came.
void TFormProcura::TurboSearch1GetPassword(rtl::TObject*, const String& FileName, String& Password,
                                           TSeedKeyRecord&, TSeedKeyRecord& DataKeys, bool& TryAgain) {
    const std::string archive = TurboSearch1->GetArchiveFile();
    // Once the run is stopped or this archive was ignored, no prompt appears. The name is
    // forgotten at the next search, which asks again.
    if (FRunStopped || (!FIgnoredArchive.empty() && FIgnoredArchive == archive)) {
        TryAgain = false;
        return;
    }
    TFrmSenha dialog(this);
    dialog.ArquivoSenhaLbl->setText(Q(
        ShortenPathToWidth(FileName, dialog.ArquivoSenhaLbl->fontMetrics(), dialog.ArquivoSenhaLbl->width() - 5)));
    // The three key boxes are open only for archive types that IsZipCryptArcType accepts.
    const bool keys = IsZipCryptArcType(TurboSearch1->ArcType());
    QLineEdit* boxes[3] = {dialog.SeedKey1Edit, dialog.SeedKey2Edit, dialog.SeedKey3Edit};
    QLabel* labels[3] = {dialog.SeedKey1Lbl, dialog.SeedKey2Lbl, dialog.SeedKey3Lbl};
    for (int k = 0; k < 3; ++k) {
        boxes[k]->setEnabled(keys);
        labels[k]->setEnabled(keys);
    }
    const int result = RunModal(dialog);
    if (FRunStopped) {
        // The search was stopped (or the form closed) while the prompt was up.
        TryAgain = false;
    } else if (result == mrOk) {
        TryAgain = true;
        Password = dialog.SenhaEdit->text().toStdString();
        const uint32_t defaults[3] = {DefaultDataKeys.Key0, DefaultDataKeys.Key1, DefaultDataKeys.Key2};
        uint32_t data[3];
        for (int k = 0; k < 3; ++k) {
            const std::string text = rtl::Trim(boxes[k]->text().toStdString());
            int64_t value = 0;
            // A key must be a whole number that fits 32 bits. "12" gives 12, while an empty box,
            // "-1" or "4294967296" (one above the limit) silently gives the default for that
            // position. Reading into 64 bits first is what lets the overflow be noticed.
            const bool read = !text.empty() && rtl::TryStrToInt(text, value) && value >= 0 && value <= 0xFFFFFFFFll;
            data[k] = read ? uint32_t(value) : defaults[k];
        }
        DataKeys.Key0 = data[0];
        DataKeys.Key1 = data[1];
        DataKeys.Key2 = data[2];
    } else if (result == mrIgnore) {
        // The archive is left out: the rest of it is not searched, and its
        // other members ask no more.
        TryAgain = false;
        FIgnoredArchive = archive;
        // Only the search is cancelled, and FRunStopped stays false, so the scanner goes on to the
        // next file. StopRun here would end the whole run.
        TurboSearch1->SetCancel(true);
    } else {
        TryAgain = false;
        // Cancelling or closing the prompt is taken as aborting everything, just like the Abort
        // button.
        StopRun();
    }
    platform::ProcessMessages();
}

// Volumes are not asked for: every request for a further one is answered with a cancel, and the
// volume name is left untouched.
void TFormProcura::TurboSearch1NextVolume(rtl::TObject*, String&, Integer, bool, bool& Cancel) { Cancel = true; }

}  // namespace vornix
