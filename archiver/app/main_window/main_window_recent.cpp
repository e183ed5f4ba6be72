// Recent archives, the Explorer panel and the grid's selection.
#include <QAction>
#include <QMenu>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolBar>
#include <filesystem>

#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/message_box.h"
#include "ui/sounds.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/app/shell/shell_widgets.h"
#include "platform/places.h"
#include "platform/registry.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Keeps a list of recently opened archives, lays out the Explorer panel and toolbars, and turns
// the grid's selection into entry names. The actions of the Reabrir1 menu are the working copy of
// the recent list; the registry is read to fill that menu and written when a new archive joins it.
// Selected grid rows become sorted record numbers, then archive paths, and, for the readers, masks
// anchored at the root.
constexpr const char* kRecentKey = "\\Software\\Vornix\\UltimosArquivos";
constexpr int kMaxRecent = 10;

// Comparison key for paths, so that " C:\a.zip" and "c:\A.ZIP" count as the same archive.
std::string UpperTrim(const std::string& s) { return rtl::UpperCase(rtl::Trim(s)); }

}  // namespace

// Reads the paths back from each action's data, in menu order, which is newest addition first.
std::vector<std::string> TFormPrincipal::RecentArchives() const {
    std::vector<std::string> out;
    for (QAction* a : Reabrir1->actions()) out.push_back(a->data().toString().toStdString());
    return out;
}

namespace {

void FillRecentMenu(TFormPrincipal& form, QMenu& menu, const std::vector<std::string>& items) {
    // Clearing first makes this a full rebuild, so callers pass the whole list, not just the new
    // item.
    menu.clear();
    for (const std::string& path : items) {
        QAction* a = menu.addAction(QString::fromStdString(path));
        a->setData(QString::fromStdString(path));
        // The lambda holds its own copy of path, because the items vector is gone by the time the
        // user clicks.
        QObject::connect(a, &QAction::triggered, &form, [&form, path] { form.Reabrir1Click(path); });
    }
}

}  // namespace

void TFormPrincipal::LoadRecentArchives() {
    std::vector<std::string> items;
    try {
        platform::Registry reg;
        if (reg.OpenKey(kRecentKey, false)) {
            for (int i = 0; i < kMaxRecent; ++i) {
                const std::string value = reg.ReadString("C" + std::to_string(i)).value_or("");
                // Blank or absent values are skipped and the gap closes: with only C0 and C2 set,
                // the menu gets two entries.
                if (!value.empty()) items.push_back(value);
            }
        }
    } catch (...) {
    }
    FillRecentMenu(*this, *Reabrir1, items);
}

// An archive already listed, whatever its case or outer spaces, leaves menu and registry
// untouched. A new one goes to the front.
void TFormPrincipal::AddRecentArchive() {
    if (rtl::Trim(ArchiveFileName).empty()) return;
    std::vector<std::string> items = RecentArchives();
    const std::string key = UpperTrim(ArchiveFileName);
    for (const std::string& item : items)
        if (UpperTrim(item) == key) return;  // it keeps its place
    items.insert(items.begin(), ArchiveFileName);
    // With ten entries stored, the insertion makes eleven and the last one, the oldest, drops off.
    if (items.size() > size_t(kMaxRecent)) items.resize(kMaxRecent);
    // The menu is filled before the registry is tried, so a failed write still leaves the new
    // entry there for this session.
    FillRecentMenu(*this, *Reabrir1, items);
    try {
        platform::Registry reg;
        // Every value is rewritten because the insertion at the front shifts each older path by
        // one: the former C0 becomes C1.
        if (reg.OpenKey(kRecentKey, true))
            for (size_t i = 0; i < items.size(); ++i) reg.WriteString("C" + std::to_string(i), items[i]);
    } catch (...) {
    }
}

void TFormPrincipal::Reabrir1Click(const std::string& Path) {
    CloseListing();
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be checked is reported like a
    // missing one.
    if (!std::filesystem::exists(Path, ec)) {
        ShowMessageBox(LanguageText(txtCannotOpenArchive) + "\r" + Path, TMessageBoxKind::mbkError, kOkButton);
        return;
    }
    ArchiveFileName = Path;
    // The filters are reset before OpenArchive so that masks left from the previous archive do not
    // narrow the new listing.
    Quarvo1->FileSpec.Clear();
    Quarvo1->FileSpec.Add("*");
    Quarvo1->ExcludeSpec.Clear();
    ListingMask = "*";
    OpenArchive();
    ShowArchiveComment();
    UpdateCommandsAndTitle();
}

void TFormPrincipal::LimparHistoricoMainMenuClick() {
    Reabrir1->clear();
    try {
        platform::Registry reg;
        reg.DeleteKey(kRecentKey);
    } catch (...) {
    }
}

// ---- Explorer panel ------------------------------------------------------------------------------

bool TFormPrincipal::ExplorerPanelVisible() const { return !PanelExplorer->isHidden(); }

void TFormPrincipal::ShowExplorerPanel(bool Show) {
    setUpdatesEnabled(false);
    ArvoreTv->SetShowHidden(Show);
    ArquivosView->SetShowHidden(Show);
    if (Show) {
        ArvoreTv->Refresh();
        // The home folder is only a starting point; a folder already chosen is kept when the panel
        // reopens.
        if (ArvoreTv->Folder().empty()) ArvoreTv->SetFolder(platform::HomeDir());
    }
    // The height must be taken before setVisible below, since this test fails once the panel is
    // hidden.
    if (!Show && !PanelExplorer->isHidden() && PanelExplorer->height() > 0) explorerHeight_ = PanelExplorer->height();
    PanelExplorer->setVisible(Show);
    if (Show) {
        // A usable height: the one it had (or was saved with), else a third
        // of the window; the tree's names show in it.
        const int total = std::max(Splitter2->height(), height() / 2);
        const int wanted = explorerHeight_ >= kMinExplorerHeight ? explorerHeight_ : std::max(kMinExplorerHeight, height() / 3);
        // The panel yields so that the lower part keeps its minimum. If that minimum were 100, a
        // 600 high window with a 500 high splitter and no saved height would want 200 and split
        // 200 to 300.
        const int panel = std::min(wanted, std::max(kMinExplorerHeight, total - kMinExplorerHeight));
        Splitter2->setSizes({panel, std::max(kMinExplorerHeight, total - panel)});
    }
    ArrangeToolbars();
    setUpdatesEnabled(true);
}

void TFormPrincipal::ArrangeToolbars() {
    // The large bars hold every button and the language list: they stay
    // whenever they fit beside each other; only a window too narrow for them
    // while the Explorer panel is open takes the small ones.
    const int large = ToolBar->sizeHint().width() + ToolBarAvancada->sizeHint().width();
    // Exactly one set of bars shows at a time. If the large bars need 900 and the window is 800
    // wide, the small ones appear, but only while the panel is open.
    const bool small = ExplorerPanelVisible() && large > width();
    ToolBar->setVisible(!small);
    ToolBarAvancada->setVisible(!small);
    ToolBarMini->setVisible(small);
    ToolbarAvancada1Mini->setVisible(small);
    ToolbarAvancada2Mini->setVisible(small);
}

void TFormPrincipal::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A resize can arrive before the toolbars exist, hence the test.
    if (ToolBar) ArrangeToolbars();
}

void TFormPrincipal::ArvoreBtnClick() {
    const bool on = Action("ArvoreBtn")->isChecked();
    ArvoreTv->setVisible(on);
    // The handle shrinks to nothing with the tree, leaving no empty strip beside the grid.
    Splitter1->setHandleWidth(on ? 7 : 0);
}

// ---- Selection --------------------------------------------------------------------------------------

void TFormPrincipal::cxGridTVSelectionChanged() {
    PlaySoundResource("CLEK");
    UpdateStatusBar(true);
}

void TFormPrincipal::dxStatusBar1Click() {
    cxGrid1->clearSelection();
    UpdateStatusBar(false);
}

std::vector<int> TFormPrincipal::CollectSelectedRecords() const {
    std::vector<int> out;
    if (!ListingTable || !cxGrid1->selectionModel()) return out;
    // The grid has no group rows: every selected row is one record.
    for (const QItemSelectionRange& range : cxGrid1->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) out.push_back(ListingModel->RecordOfRow(row));
    // Ranges may cover the same row more than once, so duplicates are removed. The result follows
    // record order, not the order shown in the grid.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string TFormPrincipal::StripEncryptedMark(const std::string& Name) {
    // Names without an asterisk return unchanged, surrounding spaces included; only marked names
    // are trimmed.
    if (Name.find('*') == std::string::npos) return Name;
    std::string s = rtl::Trim(Name);
    if (!s.empty() && s.back() == '*') s.pop_back();
    return s;
}

// Joins folder and name into a path without a leading separator: "\docs" and "a.txt*" give
// "docs/a.txt". Without a listing, or for a record out of range, the result is empty.
std::string TFormPrincipal::EntryNameOfRecord(int RecordIndex) const {
    if (!ListingTable || RecordIndex < 0 || RecordIndex >= ListingTable->RecordCount()) return {};
    const TListingRow& row = ListingTable->Rows[size_t(RecordIndex)];
    std::string name = StripEncryptedMark(row.Arquivo);
    if (!row.Caminho.empty()) {
        std::string folder = row.Caminho;
        if (folder.back() != '/' && folder.back() != '\\') folder += '/';
        name = folder + name;
    }
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
    return name;
}

void TFormPrincipal::GetSelectedEntryNames(rtl::TStringList& List) const {
    List.Clear();
    for (int r : CollectSelectedRecords()) List.Add(EntryNameOfRecord(r));
}

std::string TFormPrincipal::EntrySpecOfName(const std::string& Name) {
    // The readers recurse into folders, where a mask without a folder part
    // picks that name in every folder: a selected a.txt would bring
    // docs/a.txt along. A leading separator anchors the mask at the root.
    return Name.empty() ? Name : "/" + Name;
}

// Same records and order as GetSelectedEntryNames, but each name becomes an anchored mask, "a.txt"
// turning into "/a.txt".
void TFormPrincipal::GetSelectedEntrySpecs(rtl::TStringList& List) const {
    List.Clear();
    for (int r : CollectSelectedRecords()) List.Add(EntrySpecOfName(EntryNameOfRecord(r)));
}

}  // namespace vornix
