/*
 * Gives the folder tree, the file list and the folder combo of the shell dialogs. Tree and list
 * read one shared QFileSystemModel, which fetches folders in the background, and each puts its own
 * TShellProxy over it for filtering and sorting. Paths are brought to one clean absolute form
 * first, because folders are matched by comparing strings. The list can swap the proxy for a small
 * model of the computer's places. A change of folder is announced by FolderChanged, and the list
 * adds FolderLoaded once the entries are there.
 */
#include "archiver/app/shell/shell_widgets.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "archiver/app/language_texts.h"
#include "archiver/app/system_routines.h"
#include "archiver/app/text_ids.h"
#include "archiver/engine/scan/file_masks.h"
#include "platform/places.h"
#include "platform/volumes.h"

namespace vornix {

namespace {

// Role under which GoToComputer stores a place's path on its first column; PathOf reads it back.
constexpr int kPathRole = Qt::UserRole + 1;

// Makes the path absolute and drops "..", doubled and trailing slashes: "/home/user/../x/" gives
// "/home/x". Symbolic links stay unresolved. FFolder, the proxy's Folder and the load tracker all
// hold this form, so plain string comparison works between them.
QString CleanFolder(const QString& path) {
    if (path.isEmpty()) return {};
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Steps up by text alone: "/home/user" gives "/home", then "/", then an empty string, which
// callers take as the top. Pass an absolute path: a relative one ends at ".", whose parent is "."
// again.
QString ParentFolder(const QString& folder) {
    if (folder == "/" || folder.isEmpty()) return {};
    QString parent = QFileInfo(folder).path();
    return parent.isEmpty() ? QString("/") : parent;
}

// Paints on a transparent 32x32 pixmap, either a folder with its tab or a page with a folded
// corner. It needs a running GUI application, since it uses QPixmap.
QIcon DrawnIcon(bool folder) {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    if (folder) {
        p.setPen(QColor(150, 110, 20));
        p.setBrush(QColor(240, 200, 90));
        p.drawRoundedRect(QRectF(2, 6, 12, 6), 2, 2);
        p.drawRoundedRect(QRectF(2, 9, 28, 19), 2, 2);
    } else {
        p.setPen(QColor(90, 90, 90));
        p.setBrush(Qt::white);
        QPolygonF page;
        page << QPointF(7, 2) << QPointF(20, 2) << QPointF(26, 8) << QPointF(26, 30) << QPointF(7, 30);
        p.drawPolygon(page);
        p.drawLine(QPointF(20, 2), QPointF(20, 8));
        p.drawLine(QPointF(20, 8), QPointF(26, 8));
    }
    return QIcon(pix);
}

// Theme icons first, ours where the theme has none.
class TShellIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override {
        switch (type) {
        case Folder: return QIcon::fromTheme("folder", FallbackFolderIcon());
        case Drive: return QIcon::fromTheme("drive-harddisk", FallbackFolderIcon());
        case Desktop: return QIcon::fromTheme("user-desktop", FallbackFolderIcon());
        case Computer: return QIcon::fromTheme("computer", FallbackFolderIcon());
        default: return FallbackFileIcon();
        }
    }
    // Entries of the model get their icon here, by file type; the overload above serves the
    // generic kinds.
    QIcon icon(const QFileInfo& info) const override { return ShellIconFor(info); }
};

// Which folders of the shared model have been read once: the model reads a
// folder in the background and says so only the first time.
class TShellLoadTracker : public QObject {
public:
    // Being a child of the model, the tracker lives exactly as long as the folders it remembers.
    explicit TShellLoadTracker(QFileSystemModel* model) : QObject(model) {
        setObjectName("ShellLoadTracker");
        connect(model, &QFileSystemModel::directoryLoaded, this,
                [this](const QString& path) { Loaded.insert(CleanFolder(path)); });
    }
    // Clean paths of the folders read so far. SetFolder of the list looks here to learn whether it
    // still has to wait for directoryLoaded.
    QSet<QString> Loaded;
};

// Finds the model's tracker or makes it, so a model passed in by a caller gets one too. The class
// has no Q_OBJECT, so the object name is what singles it out; it must match the one set in the
// constructor.
TShellLoadTracker* TrackerOf(QFileSystemModel* model) {
    auto* t = model->findChild<TShellLoadTracker*>("ShellLoadTracker", Qt::FindDirectChildrenOnly);
    return t ? t : new TShellLoadTracker(model);
}

QFileSystemModel* NewShellModel(QObject* parent) {
    // Offscreen and bare sessions name no icon theme; the desktop's usual
    // one then serves (only where nothing else was chosen).
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == "hicolor") {
        // A fallback theme is consulted only for icons the current theme lacks, so a chosen theme
        // keeps its own look.
        if (QFileInfo::exists("/usr/share/icons/Adwaita")) QIcon::setFallbackThemeName("Adwaita");
    }
    // The icons are drawn before the model's reader thread may ask for them.
    FallbackFolderIcon();
    FallbackFileIcon();
    auto* model = new QFileSystemModel(parent);
    auto* provider = new TShellIconProvider;
    model->setIconProvider(provider);
    // The model doesn't take ownership of its icon provider, so the provider is deleted when the
    // model goes.
    QObject::connect(model, &QObject::destroyed, [provider] { delete provider; });
    // Hidden and system entries are let in here because the model is shared: each proxy then
    // decides for its own control whether to show them.
    model->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Items of a read-only model can't be edited, and both controls open the name editor on a new
    // folder.
    model->setReadOnly(false);
    model->setResolveSymlinks(true);
    // The tracker must be connected before setRootPath starts the first read, or the loading of
    // "/" could go unrecorded.
    TrackerOf(model);
    model->setRootPath("/");
    return model;
}

std::string Utf8(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The proxy that gives each control its own view of the shared model: the
// tree keeps folders only; the list applies its masks and hidden choice to
// the entries of its folder and lets every ancestor through.
class TShellProxy : public QSortFilterProxyModel {
public:
    TShellProxy(QFileSystemModel* model, bool foldersOnly, QObject* parent)
        : QSortFilterProxyModel(parent), FModel(model), FFoldersOnly(foldersOnly) {
        setSourceModel(model);
        // Entries arrive in batches from the background read; dynamic sorting puts each at its
        // place without a new call to sort.
        setDynamicSortFilter(true);
        setSortCaseSensitivity(Qt::CaseInsensitive);
    }

    // The folder whose entries are filtered, in clean form. Only the list sets it; the tree's
    // proxy never looks at it.
    QString Folder;
    // Masks separated by semicolons; they apply to files, not to folders.
    std::string Masks;
    bool ShowHidden = true;
    // With check boxes each item shows a box ticked while it is selected:
    // the ticks are the view's selection (whose model this proxy is).
    bool CheckBoxes = false;
    // Either of the list's two views would do, as they share one selection model.
    QAbstractItemView* SelectionView = nullptr;

    void Reapply() { invalidateFilter(); }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
        if (CheckBoxes && index.column() == 0) f |= Qt::ItemIsUserCheckable;
        return f;
    }
    // The tick isn't stored anywhere: it is worked out from the selection at each paint. The check
    // on the selection's model matters while the list shows the computer's places, when the view's
    // selection belongs to another model and can't be asked about this proxy's rows.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::CheckStateRole && CheckBoxes && index.column() == 0) {
            const QItemSelectionModel* selection = SelectionView ? SelectionView->selectionModel() : nullptr;
            const bool ticked = selection && selection->model() == this && selection->isRowSelected(index.row(), index.parent());
            return ticked ? Qt::Checked : Qt::Unchecked;
        }
        return QSortFilterProxyModel::data(index, role);
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        // A click on the box itself reaches the selection here; one on the
        // rest of the item toggles it through the view.
        if (role == Qt::CheckStateRole && CheckBoxes) {
            QItemSelectionModel* selection = SelectionView ? SelectionView->selectionModel() : nullptr;
            if (!selection || selection->model() != this) return false;
            const bool tick = value.toInt() == Qt::Checked;
            // Whole rows are selected because isRowSelected, which data uses for the tick, wants
            // every column of the row.
            selection->select(index, (tick ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                         QItemSelectionModel::Rows);
            emit dataChanged(index, index, {Qt::CheckStateRole});
            return true;
        }
        return QSortFilterProxyModel::setData(index, value, role);
    }

protected:
    // Decides by the row's parent. For the list, entries outside Folder pass unchecked: were an
    // ancestor filtered out, mapFromSource would give an invalid index for the folder, and the
    // view would show the top level instead. Inside Folder, a folder needs only the hidden check,
    // while a file must also match a mask.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        QModelIndex index = FModel->index(row, 0, parent);
        if (!index.isValid()) return false;
        if (FFoldersOnly) {
            if (!FModel->isDir(index)) return false;
            // The top row "/" has no valid parent and is kept whatever its hidden state, as the
            // whole tree hangs from it.
            return ShowHidden || !parent.isValid() || !FModel->fileInfo(index).isHidden();
        }
        if (FModel->filePath(parent) != Folder) return true;
        if (!ShowHidden && FModel->fileInfo(index).isHidden()) return false;
        if (FModel->isDir(index)) return true;
        return MatchesShellMask(Utf8(FModel->fileName(index)), Masks);
    }

    // Compares by the clicked column: 1 is the size, 2 the type and 3 the time of change. Equal
    // values fall through to the name without regard to case, then to the exact name, so "README"
    // and "readme" still get a fixed order.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        bool leftDir = FModel->isDir(left), rightDir = FModel->isDir(right);
        if (leftDir != rightDir) return leftDir;  // folders first, whatever the order
        switch (left.column()) {
        case 1:
            if (FModel->size(left) != FModel->size(right)) return FModel->size(left) < FModel->size(right);
            break;
        case 3:
            if (FModel->lastModified(left) != FModel->lastModified(right))
                return FModel->lastModified(left) < FModel->lastModified(right);
            break;
        case 2: {
            int c = FModel->type(left).compare(FModel->type(right), Qt::CaseInsensitive);
            if (c != 0) return c < 0;
            break;
        }
        default: break;
        }
        int c = FModel->fileName(left).compare(FModel->fileName(right), Qt::CaseInsensitive);
        if (c != 0) return c < 0;
        return FModel->fileName(left) < FModel->fileName(right);
    }

private:
    QFileSystemModel* FModel;
    bool FFoldersOnly;
};

// Made on first use and owned by the application object. The QPointer turns null when the
// application deletes the model, so a later call makes a new one instead of returning a dangling
// pointer.
QFileSystemModel* SharedShellModel() {
    static QPointer<QFileSystemModel> model;
    if (!model) model = NewShellModel(QCoreApplication::instance());
    return model;
}

QIcon FallbackFolderIcon() {
    static const QIcon* icon = new QIcon(DrawnIcon(true));  // kept to the end: drawn once, on the GUI thread
    return *icon;
}

QIcon FallbackFileIcon() {
    static const QIcon* icon = new QIcon(DrawnIcon(false));
    return *icon;
}

// Tries the theme's icon for the exact type, then the one for its general kind, then plain text,
// then the drawn page.
QIcon ShellIconFor(const QFileInfo& info) {
    if (info.isDir()) return QIcon::fromTheme("folder", FallbackFolderIcon());
    QMimeDatabase db;
    // Matching by extension alone avoids opening each file, which would be slow in large folders
    // or on network mounts.
    QMimeType mime = db.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull()) icon = QIcon::fromTheme("text-x-generic", FallbackFileIcon());
    return icon;
}

std::string ShellDesktopFolder() { return GetShellFolderPath(CSIDL_DESKTOP, true); }

// Works on the text of a mount table, so it can be run on any table. The home folder comes first,
// then the mounts in table order; "/" is appended at the end if the table didn't list it.
std::vector<TShellPlace> ComputerPlacesFrom(const std::string& mountInfo, const std::string& home) {
    static const std::set<std::string> kRealFileSystems = {
        "ext2",  "ext3",    "ext4",   "xfs",     "btrfs",  "vfat",    "msdos", "exfat", "ntfs", "ntfs3",
        "fuseblk", "iso9660", "udf",  "f2fs",    "jfs",    "reiserfs", "zfs",  "hfs",   "hfsplus",
        "nfs",   "nfs4",    "cifs",   "smb3",    "fuse.sshfs"};
    static const char* const kSystemPrefixes[] = {"/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib",
                                                  "/etc"};
    std::vector<TShellPlace> places;
    std::set<std::string> seen;
    // The path is the key, so the first entry wins: a home folder that is also a mount point
    // appears once, under its home name.
    auto add = [&](const std::string& name, const std::string& path) {
        if (!seen.insert(path).second) return;
        places.push_back({name, path});
    };
    // The last part of the path is the label: "/home/user" shows as "user".
    if (!home.empty()) add(Utf8(QDir(Q(home)).dirName()), Utf8(CleanFolder(Q(home))));
    bool rootSeen = false;
    for (const platform::MountEntry& m : platform::ParseMountInfo(mountInfo)) {
        const std::string& point = m.mountPoint;
        // The root is taken before the file system test, so a root on an overlay, which isn't in
        // the list, still appears.
        if (point == "/") {
            if (!rootSeen) add("/", "/");
            rootSeen = true;
            continue;
        }
        if (!kRealFileSystems.count(m.fileSystem)) continue;
        bool system = false;
        for (const char* prefix : kSystemPrefixes) {
            std::string p = prefix;
            // The added slash keeps the match to whole path parts: "/boot/efi" counts as below
            // "/boot", but "/bootdisk" does not.
            if (point == p || point.rfind(p + "/", 0) == 0) system = true;
        }
        // Such a mount was just marked as system by the "/run" prefix, so this exception has to
        // come after the loop. "/run/media/user/STICK" is then listed as "STICK".
        if (point.rfind("/run/media/", 0) == 0) system = false;  // where desktops mount removable disks
        if (system || !QFileInfo(Q(point)).isDir()) continue;
        std::string name = Utf8(QDir(Q(point)).dirName());
        add(name.empty() ? point : name, point);
    }
    if (!rootSeen) add("/", "/");
    return places;
}

// If the mount table can't be opened, the text handed on is simply empty.
std::vector<TShellPlace> ComputerPlaces() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return ComputerPlacesFrom(text.str(), platform::HomeDir());
}

// Cuts the list at semicolons and trims each piece. For "*.c; *.h" the pieces are "*.c" and "*.h",
// and one match is enough. Empty pieces are skipped, and a list with nothing else in it, such as
// "" or ";", accepts every name.
bool MatchesShellMask(const std::string& name, const std::string& masks) {
    bool any = false;
    size_t start = 0;
    while (start <= masks.size()) {
        size_t end = masks.find(';', start);
        if (end == std::string::npos) end = masks.size();
        std::string mask = Utf8(Q(masks.substr(start, end - start)).trimmed());
        start = end + 1;
        if (mask.empty()) continue;
        any = true;
        // "*.*" is taken as everything, so a name without a dot, such as "Makefile", passes too.
        if (mask == "*" || mask == "*.*") return true;
        if (TInternalMask(mask).Matches(name)) return true;
    }
    return !any;
}

namespace {

// A name for a new folder inside `parent` that is not taken yet.
QString FreeFolderName(const QString& parent) {
    // Tries the plain text first, then the same text with " 2", " 3" and so on. An existing file
    // blocks a name just as a folder does.
    QString base = Q(LanguageText(txtNewFolderName));
    QDir dir(parent);
    if (!dir.exists(base)) return base;
    for (int n = 2;; ++n) {
        QString name = base + " " + QString::number(n);
        if (!dir.exists(name)) return name;
    }
}

}  // namespace

// ---------------------------------------------------------------- tree

TPTShellTree::TPTShellTree(QWidget* parent, QFileSystemModel* model)
    : QTreeView(parent), FModel(model ? model : SharedShellModel()), FProxy(new TShellProxy(FModel, true, this)) {
    setModel(FProxy);
    // Columns 1 and up hold size, type and date, which the tree doesn't show.
    for (int c = 1; c < FProxy->columnCount(); ++c) hideColumn(c);
    setHeaderHidden(true);
    setSortingEnabled(false);
    // Sorting by header is off, so the proxy is told once to order by name; dynamic sorting keeps
    // it that way.
    FProxy->sort(0);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // setModel creates a new selection model, so this connection has to follow it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });
}

TPTShellTree::~TPTShellTree() = default;

std::string TPTShellTree::Folder() const {
    QModelIndex current = currentIndex();
    if (!current.isValid()) return {};
    return Utf8(FModel->filePath(FProxy->mapToSource(current.sibling(current.row(), 0))));
}

// Returns false and leaves the current folder alone if the path is no folder or the proxy filters
// it out, as it does for a folder under a hidden one while ShowHidden is false.
bool TPTShellTree::SetFolder(const std::string& path) {
    QString folder = CleanFolder(Q(path));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QModelIndex source = FModel->index(folder);
    if (!source.isValid()) return false;
    QModelIndex index = FProxy->mapFromSource(source);
    if (!index.isValid()) return false;
    for (QModelIndex a = index.parent(); a.isValid(); a = a.parent()) expand(a);
    // This triggers OnCurrentChanged, so FolderChanged is emitted before SetFolder returns if the
    // folder differs from the last one.
    setCurrentIndex(index);
    scrollTo(index);
    return true;
}

// From "/home/user" it goes to "/home"; at "/" or with no current folder it returns false.
bool TPTShellTree::UpOneLevel() {
    QString parent = ParentFolder(Q(Folder()));
    return !parent.isEmpty() && SetFolder(Utf8(parent));
}

bool TPTShellTree::ShowHidden() const { return FProxy->ShowHidden; }

void TPTShellTree::SetShowHidden(bool show) {
    FProxy->ShowHidden = show;
    FProxy->Reapply();
}

// Creates the folder under the current one and opens the name editor on it. Created receives the
// path as made; the user may rename the folder afterwards, and the string doesn't follow.
bool TPTShellTree::CreateNewFolder(std::string* Created) {
    QString parent = Q(Folder());
    if (parent.isEmpty()) return false;
    QModelIndex made = FModel->mkdir(FModel->index(parent), FreeFolderName(parent));
    if (!made.isValid()) return false;
    if (Created) *Created = Utf8(FModel->filePath(made));
    QModelIndex index = FProxy->mapFromSource(made);
    if (index.isValid()) {
        // The new row must be visible in an open parent before the editor can be placed on it.
        expand(index.parent());
        setCurrentIndex(index);
        edit(index);
    }
    return true;
}

void TPTShellTree::Refresh() { FProxy->Reapply(); }

void TPTShellTree::OnCurrentChanged(const QModelIndex& current) {
    if (!current.isValid()) return;
    QString path = FModel->filePath(FProxy->mapToSource(current.sibling(current.row(), 0)));
    // Only a real change of path is passed on, so making the same folder current again stays
    // silent.
    if (path == FLastFolder) return;
    FLastFolder = path;
    emit FolderChanged(path);
}

// ---------------------------------------------------------------- list

TPTShellList::TPTShellList(QWidget* parent, QFileSystemModel* model)
    : QWidget(parent),
      FModel(model ? model : SharedShellModel()),
      FProxy(new TShellProxy(FModel, false, this)),
      FComputerModel(new QStandardItemModel(this)),
      FStack(new QStackedWidget(this)),
      FListView(new QListView(FStack)),
      FReportView(new QTreeView(FStack)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FStack);
    FStack->addWidget(FListView);
    FStack->addWidget(FReportView);
    setFocusProxy(FReportView);
    FListView->setObjectName("ShellListView");
    FReportView->setObjectName("ShellReportView");
    FReportView->setRootIsDecorated(false);
    FReportView->setItemsExpandable(false);
    FReportView->setUniformRowHeights(true);
    FReportView->setSortingEnabled(true);
    FReportView->setAllColumnsShowFocus(true);
    FReportView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // selectedRows and isRowSelected count a row only when all its columns are selected. The list
    // view shows just the first column, so without this a click there would select one cell and no
    // row.
    FListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FListView),
                                    static_cast<QAbstractItemView*>(FReportView)}) {
        view->setEditTriggers(QAbstractItemView::EditKeyPressed);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { OnActivated(i); });
        connect(view, &QAbstractItemView::clicked, this, [this] { emit ItemClicked(); });
    }
    FProxy->sort(0);
    // The shared model reports every folder any control has it read, so all but this list's own
    // folder are ignored.
    connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
        if (FComputer || CleanFolder(path) != FFolder) return;
        FLoaded = true;
        emit FolderLoaded(FFolder);
    });
    AttachModel(FProxy, {});
    SetViewStyle(TShellViewStyle::vsReport);
}

TPTShellList::~TPTShellList() = default;

// Points both views at a model and a root index, which must belong to that model; an invalid root
// means its top level. Selection models are bound to one model, so a swap replaces them, while a
// mere change of folder keeps them.
void TPTShellList::AttachModel(QAbstractItemModel* model, const QModelIndex& root) {
    if (FReportView->model() != model) {
        // Both views share one selection, so a change of style keeps it.
        QItemSelectionModel* old = FReportView->selectionModel();
        FReportView->setSortingEnabled(false);  // else setModel sorts the computer's places too
        FReportView->setModel(model);
        FListView->setModel(model);
        // Each setModel call made a selection model for its view. The list's own is dropped in
        // favour of the report view's, and the previous shared one is deleted once; the comparison
        // guards against deleting the same object twice.
        QItemSelectionModel* listOwn = FListView->selectionModel();
        FListView->setSelectionModel(FReportView->selectionModel());
        if (listOwn != old) delete listOwn;
        delete old;
        // These connections die with the old selection model and so are made anew at each swap.
        connect(FReportView->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this] { emit SelectionChanged(); });
        // Selection boxes follow the selection as it changes.
        connect(FReportView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            if (!FProxy->CheckBoxes) return;
            FListView->viewport()->update();
            FReportView->viewport()->update();
        });
        // A single click can change both the current item and the selection, so SelectionChanged
        // may come twice; handlers should read the state rather than count signals.
        connect(FReportView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { emit SelectionChanged(); });
        // The computer keeps its own order; files sort by the clicked column.
        if (model == FProxy) {
            FReportView->setSortingEnabled(true);
            FReportView->header()->setSectionResizeMode(0, QHeaderView::Interactive);
            FReportView->setColumnWidth(0, 220);
            // Coming back from the computer's places thus starts again with names ascending.
            FReportView->sortByColumn(0, Qt::AscendingOrder);
        }
    }
    FReportView->setRootIndex(root);
    FListView->setRootIndex(root);
}

std::string TPTShellList::Folder() const { return FComputer ? std::string() : Utf8(FFolder); }

// Checks the path before touching any state, so a failed call leaves the list where it was.
bool TPTShellList::SetFolder(const std::string& path) {
    QString folder = CleanFolder(Q(path));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QModelIndex source = FModel->index(folder);
    if (!source.isValid()) return false;
    FComputer = false;
    FFolder = folder;
    // The proxy must know the new folder before its index is mapped. Going from "/a" to "/a/.b"
    // with hidden entries off, the old filter would reject ".b" and the mapping would fail; with
    // the new Folder, the rows of "/a" are mere ancestors and pass.
    FProxy->Folder = folder;
    FProxy->Reapply();
    AttachModel(FProxy, FProxy->mapFromSource(source));
    if (FModel->canFetchMore(source)) FModel->fetchMore(source);
    // A folder read earlier won't be reported by directoryLoaded again, so FolderLoaded is then
    // emitted here, after FolderChanged. Otherwise it comes later, from the handler in the
    // constructor.
    FLoaded = TrackerOf(FModel)->Loaded.contains(folder);
    emit FolderChanged(folder);
    if (FLoaded) emit FolderLoaded(folder);
    return true;
}

// Fills the two-column model of places and shows it. In this state Folder() is empty, and both
// signals carry an empty string; nothing is left to load.
void TPTShellList::GoToComputer() {
    FComputerModel->clear();
    // clear also removes the headers, so they are set again each time.
    FComputerModel->setHorizontalHeaderLabels({QString(), QString()});
    for (const TShellPlace& place : ComputerPlaces()) {
        // Both sides are clean paths, so a trailing slash in the home folder doesn't hide the
        // match.
        bool home = place.Path == Utf8(CleanFolder(Q(platform::HomeDir())));
        auto* name = new QStandardItem(QIcon::fromTheme(home ? "user-home" : "drive-harddisk", FallbackFolderIcon()),
                                       Q(place.Name));
        name->setData(Q(place.Path), kPathRole);
        name->setEditable(false);
        auto* path = new QStandardItem(Q(place.Path));
        path->setEditable(false);
        FComputerModel->appendRow({name, path});
    }
    FComputer = true;
    FFolder.clear();
    FLoaded = true;
    AttachModel(FComputerModel, {});
    emit FolderChanged(QString());
    emit FolderLoaded(QString());
}

void TPTShellList::GoToDesktop() {
    std::string desktop = ShellDesktopFolder();
    if (!SetFolder(desktop)) SetFolder(platform::HomeDir());
}

// Above "/" comes the list of the computer's places, and above that nothing, hence false.
bool TPTShellList::UpOneLevel() {
    if (FComputer) return false;
    QString parent = ParentFolder(FFolder);
    if (parent.isEmpty()) {
        GoToComputer();
        return true;
    }
    return SetFolder(Utf8(parent));
}

void TPTShellList::Refresh() {
    if (FComputer) {
        // Reads the mount table again, and so also emits FolderChanged and FolderLoaded again.
        GoToComputer();
        return;
    }
    FProxy->Reapply();
}

bool TPTShellList::Loaded() const { return FLoaded; }

void TPTShellList::SetCheckBoxes(bool on) {
    FProxy->CheckBoxes = on;
    FProxy->SelectionView = FReportView;
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(FListView), static_cast<QAbstractItemView*>(FReportView)}) {
        // In MultiSelection a click toggles one item and leaves the others, as a tick box should.
        // SetMultiSelect sets the same property, so the later of the two calls decides.
        v->setSelectionMode(on ? QAbstractItemView::MultiSelection : QAbstractItemView::ExtendedSelection);
        v->viewport()->update();
    }
}

void TPTShellList::SetViewStyle(TShellViewStyle style) {
    // Must be read before FStyle changes, because View() picks the view by FStyle.
    QModelIndex current = View()->currentIndex();
    FStyle = style;
    if (style == TShellViewStyle::vsReport) {
        FStack->setCurrentWidget(FReportView);
        setFocusProxy(FReportView);
    } else {
        if (style == TShellViewStyle::vsIcon) {
            FListView->setViewMode(QListView::IconMode);
            FListView->setIconSize(QSize(32, 32));
            FListView->setGridSize(QSize(96, 64));
            FListView->setFlow(QListView::LeftToRight);
        } else {
            FListView->setViewMode(QListView::ListMode);
            FListView->setIconSize(QSize(16, 16));
            // An invalid size turns the grid off that icon style had set.
            FListView->setGridSize(QSize());
            // Small icons fill row by row, the list style column by column.
            FListView->setFlow(style == TShellViewStyle::vsSmallIcon ? QListView::LeftToRight
                                                                      : QListView::TopToBottom);
        }
        FListView->setWrapping(true);
        // Icon mode would by default let the user drag items to other places.
        FListView->setMovement(QListView::Static);
        FListView->setResizeMode(QListView::Adjust);
        FListView->setWordWrap(style == TShellViewStyle::vsIcon);
        FStack->setCurrentWidget(FListView);
        setFocusProxy(FListView);
    }
    // The report view may have had another column current; the list view shows only the first.
    if (current.isValid()) View()->setCurrentIndex(current.sibling(current.row(), 0));
}

std::string TPTShellList::FileFilter() const { return FProxy->Masks; }

// "*.zip;*.7z" leaves those files and all folders in view; an empty string shows every file.
void TPTShellList::SetFileFilter(const std::string& masks) {
    FProxy->Masks = masks;
    FProxy->Reapply();
}

bool TPTShellList::ShowHidden() const { return FProxy->ShowHidden; }

void TPTShellList::SetShowHidden(bool show) {
    FProxy->ShowHidden = show;
    FProxy->Reapply();
}

void TPTShellList::SetMultiSelect(bool multi) {
    auto mode = multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    FListView->setSelectionMode(mode);
    FReportView->setSelectionMode(mode);
}

QAbstractItemView* TPTShellList::View() const {
    return FStyle == TShellViewStyle::vsReport ? static_cast<QAbstractItemView*>(FReportView)
                                               : static_cast<QAbstractItemView*>(FListView);
}

// Takes an index of any column and goes to the first, where the computer model keeps its path
// role.
std::string TPTShellList::PathOf(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) return {};
    QModelIndex index = viewIndex.sibling(viewIndex.row(), 0);
    if (FComputer) return Utf8(index.data(kPathRole).toString());
    return Utf8(FModel->filePath(FProxy->mapToSource(index)));
}

bool TPTShellList::IsFolderIndex(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) return false;
    if (FComputer) return true;
    return FModel->isDir(FProxy->mapToSource(viewIndex.sibling(viewIndex.row(), 0)));
}

std::string TPTShellList::SelectedPath() const {
    QModelIndex current = View()->currentIndex();
    // An item can stay current after it was deselected, so being current isn't enough to count as
    // selected.
    if (!current.isValid() || !View()->selectionModel()->isSelected(current.sibling(current.row(), 0))) return {};
    return PathOf(current);
}

bool TPTShellList::SelectedIsFolder() const {
    QModelIndex current = View()->currentIndex();
    if (!current.isValid() || !View()->selectionModel()->isSelected(current.sibling(current.row(), 0)))
        return false;
    return IsFolderIndex(current);
}

std::vector<std::string> TPTShellList::SelectedPaths() const {
    QModelIndexList rows = View()->selectionModel()->selectedRows(0);
    // selectedRows promises no order, so the rows are put in the order shown. Comparing row
    // numbers suffices because they all lie under the one root.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> paths;
    for (const QModelIndex& row : rows) paths.push_back(PathOf(row));
    return paths;
}

// Compares exactly, with case, against the rows present now. While a folder is still being read, a
// name may be missing and the result false, so call it once FolderLoaded has come. An empty name
// clears the selection and counts as success.
bool TPTShellList::SelectName(const std::string& name) {
    QAbstractItemView* view = View();
    if (name.empty()) {
        view->clearSelection();
        return true;
    }
    QAbstractItemModel* model = view->model();
    QModelIndex root = view->rootIndex();
    for (int r = 0; r < model->rowCount(root); ++r) {
        QModelIndex index = model->index(r, 0, root);
        std::string path = PathOf(index);
        std::string itemName = FComputer ? Utf8(index.data().toString()) : Utf8(QFileInfo(Q(path)).fileName());
        if (itemName == name) {
            view->setCurrentIndex(index);
            view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view->scrollTo(index);
            return true;
        }
    }
    return false;
}

std::vector<std::string> TPTShellList::ItemNames(bool files, bool folders) const {
    std::vector<std::string> names;
    QAbstractItemView* view = View();
    QAbstractItemModel* model = view->model();
    QModelIndex root = view->rootIndex();
    for (int r = 0; r < model->rowCount(root); ++r) {
        QModelIndex index = model->index(r, 0, root);
        bool folder = IsFolderIndex(index);
        // Each row is tested against the flag of its own kind: with files true and folders false,
        // folders are skipped.
        if (folder ? !folders : !files) continue;
        names.push_back(FComputer ? Utf8(index.data().toString()) : Utf8(FModel->fileName(FProxy->mapToSource(index))));
    }
    return names;
}

// Refuses while the computer's places are shown, as there is no folder to create in. As in the
// tree, Created keeps the first name even if the user then edits it.
bool TPTShellList::CreateNewFolder(std::string* Created) {
    if (FComputer || FFolder.isEmpty()) return false;
    QModelIndex made = FModel->mkdir(FModel->index(FFolder), FreeFolderName(FFolder));
    if (!made.isValid()) return false;
    if (Created) *Created = Utf8(FModel->filePath(made));
    QModelIndex index = FProxy->mapFromSource(made);
    if (index.isValid()) {
        View()->setCurrentIndex(index);
        View()->scrollTo(index);
        View()->edit(index);
    }
    return true;
}

// The result belongs to the shared model, not to the proxy; places of the computer have no index
// there, so it is invalid for them.
QModelIndex TPTShellList::CurrentSourceIndex() const {
    QModelIndex current = View()->currentIndex();
    if (!current.isValid() || FComputer) return {};
    return FProxy->mapToSource(current.sibling(current.row(), 0));
}

// Folders are entered and files only reported, so what opening a file means is left to the
// receiver. Places count as folders, which is how the user leaves the computer view.
void TPTShellList::OnActivated(const QModelIndex& index) {
    std::string path = PathOf(index);
    if (path.empty()) return;
    if (IsFolderIndex(index)) {
        SetFolder(path);
        return;
    }
    emit FileActivated(Q(path));
}

// ---------------------------------------------------------------- combo

TPTShellCombo::TPTShellCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(20);
    // activated comes only from a choice by the user, not from the setCurrentIndex in Rebuild.
    connect(this, &QComboBox::activated, this, [this](int index) { OnChosen(index); });
    Rebuild();
}

// Follows a folder set elsewhere and emits nothing, unlike UpOneLevel and a choice by the user.
// Two controls can thus be kept in step without calling each other in a circle.
void TPTShellCombo::SetFolder(const std::string& path) {
    FFolder = CleanFolder(Q(path));
    Rebuild();
}

bool TPTShellCombo::UpOneLevel() {
    QString parent = ParentFolder(FFolder);
    if (parent.isEmpty()) return false;
    FFolder = parent;
    Rebuild();
    emit FolderChanged(parent);
    return true;
}

// Lists the current folder's ancestors, a separator, the desktop and the places. A path may occur
// in both parts; the current item is the one in the chain.
void TPTShellCombo::Rebuild() {
    FRebuilding = true;
    clear();
    QIcon folderIcon = QIcon::fromTheme("folder", FallbackFolderIcon());
    int current = -1;
    if (!FFolder.isEmpty()) {
        QStringList chain;
        // For "/home/user" the chain is "/", "/home", "/home/user", so current becomes 2 and the
        // separator gets index 3. The loop ends because FFolder is absolute.
        for (QString f = FFolder; !f.isEmpty(); f = ParentFolder(f)) chain.prepend(f);
        for (const QString& f : chain) addItem(folderIcon, f, f);
        current = count() - 1;
        insertSeparator(count());
    }
    QString desktop = CleanFolder(Q(ShellDesktopFolder()));
    if (QFileInfo(desktop).isDir()) addItem(QIcon::fromTheme("user-desktop", folderIcon), desktop, desktop);
    for (const TShellPlace& place : ComputerPlaces()) {
        QString path = Q(place.Path);
        addItem(QIcon::fromTheme(place.Path == "/" ? "drive-harddisk" : "folder", folderIcon), path, path);
    }
    // With no folder set this is -1, and the box shows no choice.
    setCurrentIndex(current);
    FRebuilding = false;
}

void TPTShellCombo::OnChosen(int index) {
    if (FRebuilding || index < 0) return;
    QString path = itemData(index).toString();
    // The separator carries no path and is ignored.
    if (path.isEmpty()) return;
    FFolder = path;
    // The items are rebuilt before the signal, so a handler finds the combo already on the new
    // folder.
    Rebuild();
    emit FolderChanged(path);
}

}  // namespace vornix
