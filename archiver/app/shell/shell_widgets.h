#pragma once
// File-system browsing controls of the workbench's windows: a folder tree, a
// folder list with four view styles and a combo of the folder chain and the
// places. All of them show one shared QFileSystemModel through a proxy of
// their own, so each keeps its own mask and hidden-item choice while the
// folders are read (and watched for changes) once.
//
// Folders are native paths without a trailing "/" (except "/" itself). The
// list has one folder that is not on disk: the computer, which holds the
// home folder and the mount points of the real file systems.
#include <QComboBox>
#include <QIcon>
#include <QTreeView>
#include <QWidget>
#include <string>
#include <vector>

class QAbstractItemView;
class QFileInfo;
class QFileSystemModel;
class QListView;
class QModelIndex;
class QStackedWidget;
class QStandardItemModel;

namespace vornix {

// The model every shell control shows unless given another one. It lists
// files and folders, hidden ones included, and takes its icons from
// ShellIconFor.
QFileSystemModel* SharedShellModel();

// The icon of a file or folder: the desktop's icon theme by the MIME type
// (its specific icon, then its generic one), our own drawing when the theme
// has neither.
QIcon ShellIconFor(const QFileInfo& info);
// Our own drawings, used where the theme has no icon.
QIcon FallbackFolderIcon();
QIcon FallbackFileIcon();

// The user's desktop folder (the XDG user folder, else ~/Desktop).
std::string ShellDesktopFolder();

// One entry of the computer folder.
struct TShellPlace {
    std::string Name;  // what the list shows
    std::string Path;  // the folder it opens
};
// The home folder first, then the mount points of real file systems ("/"
// always among them) in mount order; pseudo file systems, kernel folders
// and mount points that are not folders are left out.
std::vector<TShellPlace> ComputerPlaces();
// The same from mountinfo text (for tests).
std::vector<TShellPlace> ComputerPlacesFrom(const std::string& mountInfo, const std::string& home);

// Whether `name` matches one of `masks`, separated by ";" (blanks around each
// ignored), compared ignoring case. "*" and "*.*" match every name; an empty
// mask list matches every name too.
bool MatchesShellMask(const std::string& name, const std::string& masks);

// The list's view styles, numbered as the settings store them.
enum class TShellViewStyle : int { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

class TShellProxy;

// The folder tree: folders only, from "/" down.
class TPTShellTree : public QTreeView {
    Q_OBJECT

public:
    explicit TPTShellTree(QWidget* parent = nullptr, QFileSystemModel* model = nullptr);
    ~TPTShellTree() override;

    // The selected folder, "" when none.
    std::string Folder() const;
    // Selects `path` (expanding its ancestors); false when it is not a folder.
    bool SetFolder(const std::string& path);
    // Selects the parent of the selected folder; false at "/".
    bool UpOneLevel();
    bool ShowHidden() const;
    void SetShowHidden(bool show);
    // Creates a new folder in the selected one ("New Folder", "New Folder 2"
    // ...), selects it and starts editing its name. Created receives its path.
    bool CreateNewFolder(std::string* Created = nullptr);
    // Reads the selected folder again.
    void Refresh();
    QFileSystemModel* FileSystemModel() const { return FModel; }

signals:
    // The selected folder changed (by the user or by SetFolder).
    void FolderChanged(const QString& path);

private:
    void OnCurrentChanged(const QModelIndex& current);

    QFileSystemModel* FModel;
    TShellProxy* FProxy;
    QString FLastFolder;
};

// The folder list: the entries of one folder (or of the computer) in one of
// four view styles. Folders are never masked; double-clicking a folder
// enters it.
class TPTShellList : public QWidget {
    Q_OBJECT

public:
    explicit TPTShellList(QWidget* parent = nullptr, QFileSystemModel* model = nullptr);
    ~TPTShellList() override;

    // The folder shown; "" while the computer is shown.
    std::string Folder() const;
    bool IsComputer() const { return FComputer; }
    // Shows `path`; false (nothing changes) when it is not a folder.
    bool SetFolder(const std::string& path);
    void GoToComputer();
    void GoToDesktop();
    // The parent folder; from "/" the computer; false at the computer.
    bool UpOneLevel();
    // Reads the folder again (a new listing).
    void Refresh();
    // True once the folder's entries have been read (they arrive a moment
    // after SetFolder; the signal FolderLoaded says when).
    bool Loaded() const;

    TShellViewStyle ViewStyle() const { return FStyle; }
    void SetViewStyle(TShellViewStyle style);
    // Masks separated by ";" ("" or "*" for all files).
    std::string FileFilter() const;
    void SetFileFilter(const std::string& masks);
    bool ShowHidden() const;
    void SetShowHidden(bool show);
    void SetMultiSelect(bool multi);
    // Selection boxes: each item shows a check box, ticked while selected,
    // and a click ticks or unticks it.
    void SetCheckBoxes(bool on);

    // The current item's path, "" when none; whether it is a folder.
    std::string SelectedPath() const;
    bool SelectedIsFolder() const;
    // Every selected item's path, in list order.
    std::vector<std::string> SelectedPaths() const;
    // Selects the item of that name (or none with "").
    bool SelectName(const std::string& name);
    // The names of the items shown, in list order: files, folders or both.
    std::vector<std::string> ItemNames(bool files, bool folders) const;
    // Creates a new folder here ("New Folder", "New Folder 2" ...), selects it
    // and starts editing its name. Created receives its path.
    bool CreateNewFolder(std::string* Created = nullptr);

    // The view that shows the current style (a list view or, for the report,
    // a tree view).
    QAbstractItemView* View() const;

signals:
    void FolderChanged(const QString& path);  // "" for the computer
    void FolderLoaded(const QString& path);
    // The current or selected items changed.
    void SelectionChanged();
    // A file was double-clicked or got Enter.
    void FileActivated(const QString& path);
    void ItemClicked();

private:
    void AttachModel(QAbstractItemModel* model, const QModelIndex& root);
    void OnActivated(const QModelIndex& index);
    QModelIndex CurrentSourceIndex() const;
    std::string PathOf(const QModelIndex& viewIndex) const;
    bool IsFolderIndex(const QModelIndex& viewIndex) const;

    QFileSystemModel* FModel;
    TShellProxy* FProxy;
    QStandardItemModel* FComputerModel;
    QStackedWidget* FStack;
    QListView* FListView;
    QTreeView* FReportView;
    TShellViewStyle FStyle = TShellViewStyle::vsReport;
    QString FFolder;
    bool FComputer = false;
    bool FLoaded = false;
};

// The folder chain of the current folder (each ancestor by its path, "/"
// first) followed by the places: the desktop, then the computer's places
// (the home folder among them). Choosing an item emits FolderChanged.
class TPTShellCombo : public QComboBox {
    Q_OBJECT

public:
    explicit TPTShellCombo(QWidget* parent = nullptr);

    std::string Folder() const { return FFolder.toStdString(); }
    // Shows `path` as the current folder (no signal).
    void SetFolder(const std::string& path);
    // Emits FolderChanged with the parent of the current folder; false at "/".
    bool UpOneLevel();

signals:
    void FolderChanged(const QString& path);

private:
    void Rebuild();
    void OnChosen(int index);

    QString FFolder;
    bool FRebuilding = false;
};

}  // namespace vornix
