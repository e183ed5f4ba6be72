#pragma once
// What the extract dialog, the file dialog and the disk browser share: a
// folder tree beside a folder list kept on the same folder, a toolbar of
// navigation buttons, the history of visited folders behind the back
// button, the view-style counter and the tree toggle.
#include <QDialog>
#include <string>
#include <vector>

#include "archiver/app/shell/shell_widgets.h"

class QAction;
class QSplitter;
class QToolBar;

namespace vornix {

class TKvtPlacement;

class TShellBrowseForm : public QDialog {
    Q_OBJECT

public:
    TPTShellTree* ArvoreTv = nullptr;
    QSplitter* Splitter1 = nullptr;
    TPTShellList* ArquivosLv = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* BackBtn = nullptr;
    QAction* UpOneLevelBtn = nullptr;
    QAction* DeskTopBtn = nullptr;
    QAction* VisualBtn = nullptr;
    QAction* ArvoreBtn = nullptr;     // a toggle: the tree shows while it is down
    QAction* NovaPastaBtn = nullptr;  // null where the window has none
    TKvtPlacement* FormPlacement = nullptr;

    std::vector<std::string> FolderHistory;
    bool RestoreRequested = false;

    // The tree's width in pixels (its last width while it is hidden).
    int TreeWidth() const;
    void SetTreeWidth(int width);
    bool TreeShown() const;
    // The view counter 0..3 (icons, small icons, list, report).
    int ViewCounter() const { return FViewCounter; }
    void SetViewCounter(int counter);

    // The toolbar's handlers.
    void BackBtnClick();
    void VisualBtnClick();
    // With `sound` a click: plays "CLEK"; without it the stored state is
    // being applied.
    void ArvoreBtnClick(bool sound = true);
    void DeskTopBtnClick();
    virtual void UpOneLevelBtnClick();
    virtual void NovaPastaBtnClick();

protected:
    // `splitterWidth` is the handle's width while the tree shows; the
    // toolbar gets the buttons in `order` ("back", "up", "desktop", "view",
    // "tree", "new").
    TShellBrowseForm(QWidget* parent, int splitterWidth, const std::vector<std::string>& order);

    // FolderHistory starts again with the tree's folder; back is disabled.
    void StartHistory();
    // Whether a folder change of the tree goes into the history now.
    virtual bool HistoryActive() const { return FHistoryStarted; }
    void StopHistory() { FHistoryStarted = false; }
    // Called after each folder change of the tree (and of the list).
    virtual void TreeFolderChanged(const std::string&) {}
    virtual void ListFolderChanged(const std::string&) {}
    // Puts the placement on the form, kept in the registry stand-in under
    // "Software\Vornix\<section>".
    void PlaceForm(const std::string& section);
    // Gives the toolbar buttons without a theme icon their hint as text
    // (after translation).
    void LabelBareButtons();
    // The minimum size the form may be resized to. (A maximized window
    // already keeps the screen's size under Qt; the restore is only noted.)
    void SetDesignMinimumSize(int width, int height);

    void changeEvent(QEvent* event) override;

private:
    void OnTreeFolder(const QString& path);
    void OnListFolder(const QString& path);
    void ApplyTreeButton();

    int FSplitterWidth;
    int FTreeWidth = 169;
    int FViewCounter = 3;
    int FMinWidth = 0, FMinHeight = 0;
    bool FHistoryStarted = false;
};

}  // namespace vornix
