/*
 * Keeps a folder tree and a folder list on the same folder by passing each one's change signal to
 * the other; both handlers compare folders first, which ends the echo. Visited folders are
 * recorded only in the tree's handler, so a move made in the list enters the history through the
 * tree. Recording waits for StartHistory unless a subclass overrides HistoryActive. The tree's
 * width lives in FTreeWidth while the tree is hidden or the dialog is not yet laid out, and is
 * applied to the splitter once there is room.
 */
#include "archiver/app/dialogs/shell_browse_form.h"

#include <QAction>
#include <QEvent>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>

#include "archiver/app/dialogs/shell_pictures.h"
#include "ui/form_placement.h"
#include "ui/sounds.h"

namespace vornix {

// Buttons not named in `order` keep their null pointers, so the other methods test a button before
// they use it.
TShellBrowseForm::TShellBrowseForm(QWidget* parent, int splitterWidth, const std::vector<std::string>& order)
    : QDialog(parent), FSplitterWidth(splitterWidth) {
    ArvoreTv = new TPTShellTree(this);
    ArvoreTv->setObjectName("ArvoreTv");
    ArquivosLv = new TPTShellList(this);
    ArquivosLv->setObjectName("ArquivosLv");
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(ArvoreTv);
    Splitter1->addWidget(ArquivosLv);
    // Stretch factors 0 and 1 give the room gained by a resize to the list, while the tree keeps
    // its width.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    ArvoreTv->setMinimumWidth(20);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        if (ArvoreTv->isVisibleTo(this)) FTreeWidth = Splitter1->sizes().value(0, FTreeWidth);
    });

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(20, 20));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const std::string& item : order) {
        if (item == "back") {
            BackBtn = NavAction(this, "BackBtn", 760, "go-previous", "back");
            connect(BackBtn, &QAction::triggered, this, [this] { BackBtnClick(); });
            ToolBar1->addAction(BackBtn);
        } else if (item == "up") {
            UpOneLevelBtn = NavAction(this, "UpOneLevelBtn", 154, "go-up", "up");
            connect(UpOneLevelBtn, &QAction::triggered, this, [this] { UpOneLevelBtnClick(); });
            ToolBar1->addAction(UpOneLevelBtn);
        } else if (item == "desktop") {
            DeskTopBtn = NavAction(this, "DeskTopBtn", 764, "user-desktop", "desktop");
            connect(DeskTopBtn, &QAction::triggered, this, [this] { DeskTopBtnClick(); });
            ToolBar1->addAction(DeskTopBtn);
        } else if (item == "view") {
            VisualBtn = NavAction(this, "VisualBtn", 755, "view-list-icons", "view");
            connect(VisualBtn, &QAction::triggered, this, [this] { VisualBtnClick(); });
            ToolBar1->addAction(VisualBtn);
        } else if (item == "tree") {
            ArvoreBtn = NavAction(this, "ArvoreBtn", 155, "view-list-tree", "tree");
            ArvoreBtn->setCheckable(true);
            // A checkable action flips its state before it emits triggered, so the handler already
            // reads the new state. setChecked does not emit triggered; code that restores a stored
            // state has to call ArvoreBtnClick(false) itself.
            connect(ArvoreBtn, &QAction::triggered, this, [this] { ArvoreBtnClick(true); });
            ToolBar1->addAction(ArvoreBtn);
        } else if (item == "new") {
            NovaPastaBtn = NavAction(this, "NovaPastaBtn", 156, "folder-new", "new");
            connect(NovaPastaBtn, &QAction::triggered, this, [this] { NovaPastaBtnClick(); });
            ToolBar1->addAction(NovaPastaBtn);
        }
    }
    if (BackBtn) BackBtn->setEnabled(false);

    connect(ArvoreTv, &TPTShellTree::FolderChanged, this, [this](const QString& p) { OnTreeFolder(p); });
    connect(ArquivosLv, &TPTShellList::FolderChanged, this, [this](const QString& p) { OnListFolder(p); });
    connect(ArvoreTv, &QAbstractItemView::clicked, this, [] { PlaySoundResource("CLEK"); });
    connect(ArquivosLv, &TPTShellList::ItemClicked, this, [] { PlaySoundResource("CLEK"); });
}

// Must run after the hints are translated: NavAction stores the hint as a number, so an earlier
// call would put "155" on a button. The tree button gets its text with or without an icon.
void TShellBrowseForm::LabelBareButtons() {
    for (QAction* a : {BackBtn, UpOneLevelBtn, DeskTopBtn, VisualBtn, ArvoreBtn, NovaPastaBtn})
        if (a && a->icon().isNull()) a->setText(a->toolTip());
    if (ArvoreBtn && !ArvoreBtn->icon().isNull()) ArvoreBtn->setText(ArvoreBtn->toolTip());
}

void TShellBrowseForm::PlaceForm(const std::string& section) {
    FormPlacement = new TKvtPlacement(this);
    FormPlacement->UseRegistry = true;
    FormPlacement->IniFileName = "Software\\Vornix";
    FormPlacement->IniSection = section;
}

void TShellBrowseForm::SetDesignMinimumSize(int width, int height) {
    FMinWidth = width;
    FMinHeight = height;
    setMinimumSize(width, height);
}

// The splitter's sizes count only while both dialog and tree are visible; otherwise the remembered
// width is the answer.
int TShellBrowseForm::TreeWidth() const {
    if (ArvoreTv->isVisibleTo(this) && isVisible()) return Splitter1->sizes().value(0, FTreeWidth);
    return FTreeWidth;
}

// The width is stored first, even when it cannot be applied yet. The sum of both panes stays the
// same: with 600 pixels in total, a width of 169 gives 169 and 431. Before the layout the sum may
// be too small, and the splitter is then left alone until showEvent calls this again.
void TShellBrowseForm::SetTreeWidth(int width) {
    FTreeWidth = width;
    if (ArvoreTv->isVisibleTo(this)) {
        QList<int> sizes = Splitter1->sizes();
        int total = sizes.value(0) + sizes.value(1);
        if (total > width) Splitter1->setSizes({width, total - width});
    }
}

bool TShellBrowseForm::TreeShown() const { return ArvoreTv->isVisibleTo(this); }

void TShellBrowseForm::SetViewCounter(int counter) {
    // A counter out of range becomes 3 rather than the nearest bound, so -1 and 7 both give 3. The
    // cast relies on TShellViewStyle having its values in the counter's order.
    FViewCounter = (counter < 0 || counter > 3) ? 3 : counter;
    ArquivosLv->SetViewStyle(static_cast<TShellViewStyle>(FViewCounter));
}

void TShellBrowseForm::StartHistory() {
    FolderHistory.clear();
    std::string folder = ArvoreTv->Folder();
    // The starting folder is the base entry, so the first move to another folder makes two entries
    // and enables the back button.
    if (!folder.empty()) FolderHistory.push_back(folder);
    if (BackBtn) BackBtn->setEnabled(false);
    FHistoryStarted = true;
}

void TShellBrowseForm::OnTreeFolder(const QString& path) {
    std::string folder = path.toStdString();
    // The list can stand at the computer while the tree keeps its old folder, so IsComputer is
    // tested besides the folder names.
    if (ArquivosLv->IsComputer() || ArquivosLv->Folder() != folder) ArquivosLv->SetFolder(folder);
    if (HistoryActive()) {
        // A repeated signal for the same folder adds nothing: [A] becomes [A, B] on a move to B
        // and stays so on a second signal for B.
        if (FolderHistory.empty() || FolderHistory.back() != folder) FolderHistory.push_back(folder);
        if (BackBtn) BackBtn->setEnabled(FolderHistory.size() > 1);
    }
    TreeFolderChanged(folder);
}

void TShellBrowseForm::OnListFolder(const QString& path) {
    std::string folder = path.toStdString();
    // An empty path leaves the tree where it is, but the hook below still receives it.
    if (!folder.empty() && ArvoreTv->Folder() != folder) ArvoreTv->SetFolder(folder);
    ListFolderChanged(folder);
}

// The last entry is the current folder and the one before it is the target. From [A, B, C], C and
// then B are taken out, the tree opens B, and B is added again, which leaves [A, B].
void TShellBrowseForm::BackBtnClick() {
    if (!FolderHistory.empty()) FolderHistory.pop_back();
    if (BackBtn) BackBtn->setEnabled(FolderHistory.size() > 1);
    if (FolderHistory.empty()) return;
    std::string folder = FolderHistory.back();
    FolderHistory.pop_back();  // opening it adds it again
    if (!ArvoreTv->SetFolder(folder) || ArvoreTv->Folder() != folder) return;
    // The tree may already stand there (the list was at the computer): the
    // list follows it all the same.
    if (ArquivosLv->IsComputer() || ArquivosLv->Folder() != folder) ArquivosLv->SetFolder(folder);
    // Needed when the tree sent no signal or the history is not active; the comparison prevents a
    // second entry after OnTreeFolder has already added the folder.
    if (FolderHistory.empty() || FolderHistory.back() != folder) FolderHistory.push_back(folder);
    if (BackBtn) BackBtn->setEnabled(FolderHistory.size() > 1);
}

void TShellBrowseForm::VisualBtnClick() { SetViewCounter((FViewCounter + 1) % 4); }

void TShellBrowseForm::ArvoreBtnClick(bool sound) {
    if (sound) PlaySoundResource("CLEK");
    ApplyTreeButton();
}

void TShellBrowseForm::ApplyTreeButton() {
    bool shown = ArvoreBtn && ArvoreBtn->isChecked();
    // The width has to be read before the tree is hidden, because a splitter reports 0 for a
    // hidden pane.
    if (!shown && ArvoreTv->isVisibleTo(this) && isVisible()) FTreeWidth = Splitter1->sizes().value(0, FTreeWidth);
    ArvoreTv->setVisible(shown);
    Splitter1->setHandleWidth(shown ? FSplitterWidth : 0);
    if (shown) SetTreeWidth(FTreeWidth);
}

void TShellBrowseForm::DeskTopBtnClick() { ArquivosLv->GoToDesktop(); }

void TShellBrowseForm::UpOneLevelBtnClick() { ArquivosLv->UpOneLevel(); }

void TShellBrowseForm::NovaPastaBtnClick() { ArquivosLv->CreateNewFolder(); }

void TShellBrowseForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The splitter has its room only now: the stored width applies.
    if (ArvoreTv->isVisibleTo(this)) SetTreeWidth(FTreeWidth);
}

void TShellBrowseForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // The event arrives with the new state already set, so comparing it with oldState catches
        // just the step out of the maximized state.
        auto* e = static_cast<QWindowStateChangeEvent*>(event);
        if (e->oldState().testFlag(Qt::WindowMaximized) && !isMaximized()) RestoreRequested = true;
    }
    QDialog::changeEvent(event);
}

}  // namespace vornix
