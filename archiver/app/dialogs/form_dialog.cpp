/*
 * Runs a modal-style file dialog for both opening and saving, on top of a shared folder-browsing
 * form. The folder combo drives the file list, and the list feeds its file names and selection
 * back into the name box. Callers set the title, mode, start folder, filter and suggested name
 * first, because they are read once, at the first show. Every way of closing passes through done,
 * which asks FormCloseQuery to turn the typed text into a full path in FileName, or to keep the
 * dialog open. The tree's width and visibility are kept in the registry between uses.
 */
#include "archiver/app/dialogs/form_dialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

#include "archiver/app/dialogs/shell_pictures.h"
#include "ui/form_placement.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/translate_form.h"
#include "platform/places.h"
#include "platform/registry.h"

namespace vornix {

namespace {

const char* const kDialogKey = "Software\\Vornix\\Posicoes\\Form Dialog";

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Utf8(const QString& s) { return s.toStdString(); }

// A path ending in a slash gives an empty name.
std::string NamePart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash, so "/a.zip" gives "/" and not an empty string, which here means that
// no folder was typed.
std::string FolderPart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Trim(const std::string& s) { return Utf8(Q(s).trimmed()); }

// The extension a save takes from a mask list: its first mask's, when that
// is a plain one.
std::string MaskExtension(const std::string& masks) {
    // Without a semicolon, find returns npos and substr takes the whole list as the first mask.
    std::string first = Trim(masks.substr(0, masks.find(';')));
    std::string name = NamePart(first);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    // Only the last dot counts: "*.tar.gz" gives ".gz".
    std::string ext = name.substr(dot);
    if (ext == ".*" || HasWildcards(ext)) return {};
    return ext;
}

template <class W>
W* Named(W* w, const char* name, int tag) {
    w->setObjectName(name);
    w->setProperty("Tag", tag);
    return w;
}

}  // namespace

bool HasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The captions start as text numbers, so the form is translated only after every control exists.
// The tree starts hidden; FormShow opens it again if the stored settings say so.
TFormDialog::TFormDialog(QWidget* parent)
    : TShellBrowseForm(parent, 7, {"back", "up", "desktop", "new", "tree", "view"}) {
    setObjectName("FormDialog");
    setSizeGripEnabled(true);

    LookInTxt = Named(new QLabel("761", this), "LookInTxt", 761);
    PTShellCombo1 = new TPTShellCombo(this);
    PTShellCombo1->setObjectName("PTShellCombo1");
    LookInTxt->setBuddy(PTShellCombo1);

    FileNameTxt = Named(new QLabel("762", this), "FileNameTxt", 762);
    FileNameEdt = new QComboBox(this);
    FileNameEdt->setObjectName("FileNameEdt");
    FileNameEdt->setEditable(true);
    // The drop-down holds the file names of the current folder, so pressing Enter must not add the
    // typed text to it.
    FileNameEdt->setInsertPolicy(QComboBox::NoInsert);
    FileNameTxt->setBuddy(FileNameEdt);
    FilesOfTypeTxt = Named(new QLabel("763", this), "FilesOfTypeTxt", 763);
    FileTypesCbx = new QComboBox(this);
    FileTypesCbx->setObjectName("FileTypesCbx");
    FilesOfTypeTxt->setBuddy(FileTypesCbx);
    OpenBtn = Named(new QPushButton("1", this), "OpenBtn", 1);
    OpenBtn->setDefault(true);
    OpenBtn->setAutoDefault(false);
    CancelBtn = Named(new QPushButton("546", this), "CancelBtn", 546);
    CancelBtn->setAutoDefault(false);
    ChannelImg = new QLabel(this);
    ChannelImg->setObjectName("ChannelImg");
    ChannelImg->setPixmap(ChannelPicture(40));
    ChannelImg->setCursor(Qt::PointingHandCursor);
    ChannelImg->installEventFilter(this);

    // The labels take the width their language needs and the boxes start
    // 8 pixels to their right.
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(LookInTxt);
    top->addWidget(PTShellCombo1, 1);
    top->addWidget(ToolBar1);
    auto* bottom = new QGridLayout;
    bottom->setHorizontalSpacing(8);
    bottom->addWidget(FileNameTxt, 0, 0);
    bottom->addWidget(FileNameEdt, 0, 1);
    bottom->addWidget(OpenBtn, 0, 2);
    bottom->addWidget(FilesOfTypeTxt, 1, 0);
    bottom->addWidget(FileTypesCbx, 1, 1);
    bottom->addWidget(CancelBtn, 1, 2);
    bottom->addWidget(ChannelImg, 0, 3, 2, 1);
    bottom->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Splitter1, 1);
    layout->addLayout(bottom);

    // Result 1 is the only one FormCloseQuery checks; others, such as the 2 used by Cancel, close
    // at once.
    connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(FileTypesCbx, &QComboBox::activated, this, [this] { FileTypesCbxSelEndOk(); });
    connect(ArquivosLv, &TPTShellList::SelectionChanged, this, [this] { ArquivosLvChange(); });
    connect(ArquivosLv, &TPTShellList::FolderLoaded, this, [this] { ArquivosLvFolderChanged(); });
    connect(ArquivosLv, &TPTShellList::FileActivated, this, [this] { OpenBtnClick(); });  // ArquivosLvDblClickOpen
    connect(PTShellCombo1, &TPTShellCombo::FolderChanged, this,
            [this](const QString& path) { ArquivosLv->SetFolder(Utf8(path)); });

    // FormCreate.
    TranslateForm(this);
    LabelBareButtons();
    FixFormScaling(*this);
    QScreen* screen = QGuiApplication::primaryScreen();
    resize(screen && screen->geometry().width() > 700 ? QSize(714, 514) : QSize(620, 440));
    SetDesignMinimumSize(460, 320);
    ArvoreTv->setVisible(false);
    Splitter1->setHandleWidth(0);
    SetTreeWidth(150);
    PlaceForm("Posicoes\\Form Dialog");
    FormPlacement->Options = TPlacementOptions{TPlacementOption::fpState, TPlacementOption::fpPosition,
                                               TPlacementOption::fpActiveControl};
}

TFormDialog::~TFormDialog() = default;  // FormDestroy: the filter records go with the form

// Takes "description|masks" pairs: "Zip|*.zip|All|*" makes two entries. A last description without
// masks gets an empty mask, and a bar at the very end adds nothing.
void TFormDialog::SetFilter(const std::string& Filter) {
    FileTypesCbx->clear();
    FFilters.clear();
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < Filter.size()) {
        size_t bar = Filter.find('|', start);
        if (bar == std::string::npos) bar = Filter.size();
        parts.push_back(Filter.substr(start, bar - start));
        start = bar + 1;
    }
    for (size_t i = 0; i < parts.size(); i += 2) {
        auto rec = std::make_unique<TFilterItemRec>();
        rec->Mask = i + 1 < parts.size() ? parts[i + 1] : std::string();
        // The item data is the index of the record pushed just below, so the item must be added
        // before the push.
        FileTypesCbx->addItem(Q(parts[i]), int(FFilters.size()));
        FFilters.push_back(std::move(rec));
    }
}

// Index counts from 1, so 2 selects the combo's item 1.
void TFormDialog::SetFilterIndex(int Index) {
    if (Index >= 1 && Index <= FilterCount()) {
        FileTypesCbx->setCurrentIndex(Index - 1);
        // The combo's activated signal comes only from the user's choice, so the mask has to be
        // applied by hand here.
        FileTypesCbxSelEndOk();
    } else if (FilterCount() > 0) {
        FileTypesCbx->setCurrentIndex(0);
    }
}

// Null when there is no filter entry. The record belongs to FFilters, so the pointer dies at the
// next SetFilter.
const TFilterItemRec* TFormDialog::SelectedFilter() const {
    int i = FileTypesCbx->currentIndex();
    if (i < 0 || i >= FilterCount()) return nullptr;
    return FFilters[size_t(FileTypesCbx->itemData(i).toInt())].get();
}

void TFormDialog::FileTypesCbxSelEndOk() {
    const TFilterItemRec* rec = SelectedFilter();
    if (!rec) return;
    // This also wipes a name when the filter is set before the first show; FormActivate fills it
    // in later from FileName.
    FileNameEdt->setEditText(QString());
    ArquivosLv->SetFileFilter(rec->Mask);
    ArquivosLv->Refresh();
}

void TFormDialog::showEvent(QShowEvent* event) {
    TShellBrowseForm::showEvent(event);
    // Show events can come again, for instance after the dialog was hidden. Running the setup
    // twice would replace the user's folder and typed name.
    if (FActivated) return;
    FActivated = true;
    FormShow();
    FormActivate();
}

void TFormDialog::FormShow() {
    setWindowTitle(Q(Title));
    if (SaveMode) OpenBtn->setText(Q(LanguageText(txtSaveButton)));
    std::string start = InitialDir;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    // A missing start folder, or a path to a plain file, falls back to the home folder.
    if (start.empty() || !QFileInfo(Q(start)).isDir()) start = platform::HomeDir();
    ArvoreTv->SetFolder(start);
    PTShellCombo1->SetFolder(start);
    ArquivosLv->SetFolder(start);

    platform::Registry reg;
    if (reg.OpenKey(kDialogKey, false)) {
        if (auto width = reg.ReadInteger("LarguraTree")) SetTreeWidth(*width);
        if (auto visible = reg.ReadInteger("VisibleTree"); visible && *visible != 0) {
            // setChecked doesn't emit clicked, so the handler is called directly.
            ArvoreBtn->setChecked(true);
            ArvoreBtnClick(false);
        }
    }
    // Checked last so that it also catches a bad stored width: 30 becomes 150.
    if (TreeWidth() < 50) SetTreeWidth(150);
}

void TFormDialog::FormActivate() {
    FileNameEdt->setEditText(Q(NamePart(FileName)));
    StartHistory();
    FileNameEdt->setFocus();
    // Set last: until then ArquivosLvChange ignores selections, so filling the list can't
    // overwrite the suggested name.
    FHistoryActive = true;
}

void TFormDialog::ListFolderChanged(const std::string& folder) {
    if (!folder.empty()) PTShellCombo1->SetFolder(folder);
}

void TFormDialog::ArquivosLvChange() {
    if (!FHistoryActive) return;
    // Selecting a folder, or nothing, keeps the typed name, so a name for a save survives
    // browsing.
    if (ArquivosLv->SelectedPath().empty() || ArquivosLv->SelectedIsFolder()) return;
    FileNameEdt->setEditText(Q(NamePart(ArquivosLv->SelectedPath())));
}

void TFormDialog::ArquivosLvFolderChanged() {
    // Clearing and refilling an editable combo changes its edit text, so what the user typed is
    // saved first and put back at the end.
    QString text = FileNameEdt->currentText();
    FileNameEdt->clear();
    for (const std::string& name : ArquivosLv->ItemNames(true, false)) FileNameEdt->addItem(Q(name));
    FileNameEdt->setEditText(text);
}

void TFormDialog::OpenBtnClick() { done(1); }

void TFormDialog::ChannelImgClick() { ShowChannel(false); }

void TFormDialog::UpOneLevelBtnClick() { PTShellCombo1->UpOneLevel(); }

void TFormDialog::NovaPastaBtnClick() {
    // The new folder goes into the tree when that has the keyboard focus, otherwise into the list.
    if (ArvoreTv->hasFocus())
        ArvoreTv->CreateNewFolder();
    else
        ArquivosLv->CreateNewFolder();
}

// Decides whether the dialog may close. FileName is emptied first and set only on the last step,
// so it stays empty after a cancel or a refusal.
bool TFormDialog::FormCloseQuery(int result) {
    FileName.clear();
    if (result != 1) return true;
    std::string text = Utf8(FileNameEdt->currentText());
    std::string name = NamePart(text);
    // A typed mask is a request to filter, not a file: "*.txt" narrows the list and leaves the
    // dialog open with the text selected for overtyping. The choice in the type combo doesn't
    // change.
    if (HasWildcards(name)) {
        ArquivosLv->SetFileFilter(name);
        ArquivosLv->Refresh();
        FileNameEdt->setEditText(Q(name));
        FileNameEdt->lineEdit()->selectAll();
        return false;
    }
    std::string trimmed = Trim(text);
    // A blank name closes nothing, in either mode: a save needs a name.
    if (trimmed.empty()) return false;
    std::string folderPart = FolderPart(trimmed);
    std::string path;
    // A typed folder that exists is used as written. Otherwise only the name is kept and joined to
    // the listed folder: "none/a.zip" while showing "/home/u" gives "/home/u/a.zip".
    if (!folderPart.empty() && QFileInfo(Q(folderPart)).isDir()) {
        path = trimmed;
    } else {
        std::string folder = ArquivosLv->Folder();
        if (folder.empty()) return false;  // the computer holds no files
        // The root already ends in a slash; adding another would give "//a.zip".
        path = (folder == "/" ? folder : folder + "/") + Trim(name);
    }
    QFileInfo info(Q(path));
    // Opening needs an existing file, so a folder's name is refused too.
    if (!SaveMode && !(info.exists() && !info.isDir())) return false;
    // Only a name without any dot gets an extension: with the masks "*.zip;*.rar", "backup"
    // becomes "backup.zip", while "backup.old" stays as it is.
    if (SaveMode && NamePart(path).find('.') == std::string::npos) {
        const TFilterItemRec* rec = SelectedFilter();
        std::string ext = rec ? MaskExtension(rec->Mask) : std::string();
        // DefaultExt is appended unchanged, so it must bring its own dot. It serves when no filter
        // is selected or the first mask has no plain extension.
        path += ext.empty() ? DefaultExt : ext;
    }
    FileName = path;
    return true;
}

void TFormDialog::done(int result) {
    // Returning without calling the base class is what keeps the dialog open.
    if (!FormCloseQuery(result)) return;
    FormClose();
    TShellBrowseForm::done(result);
}

// Runs only once closing is certain, on cancel as well, so the tree layout is stored either way
// for the next FormShow.
void TFormDialog::FormClose() {
    FHistoryActive = false;
    platform::Registry reg;
    if (reg.OpenKey(kDialogKey, true)) {
        reg.WriteInteger("LarguraTree", TreeWidth());
        reg.WriteInteger("VisibleTree", TreeShown() ? 1 : 0);
    }
    StopHistory();
    FolderHistory.clear();
}

bool TFormDialog::eventFilter(QObject* watched, QEvent* event) {
    // A label has no clicked signal, so the mouse release is caught through the filter installed
    // in the constructor.
    if (watched == ChannelImg && event->type() == QEvent::MouseButtonRelease) {
        ChannelImgClick();
        return true;
    }
    return TShellBrowseForm::eventFilter(watched, event);
}

void TFormDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ShowChannel(false);
        return;
    }
    TShellBrowseForm::keyPressEvent(event);
}

}  // namespace vornix
