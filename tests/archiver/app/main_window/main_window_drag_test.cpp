// Dragging entries out of the main window's grid and dropping files and
// folders on it. Offscreen Qt runs no real drag between programs: the tests
// ask the drag's data for its URIs, as a drop target would, and deliver drag
// and drop events to the grid. Info-ZIP's zip and unzip are the oracles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <set>
#include <sstream>

#include "archiver/app/dialogs/form_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/main_window/main_window_drag.h"
#include "ui/run_modal.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The names unzip -Z1 lists, folders included.
std::set<std::string> UnzipNames(const fs::path& zip) {
    auto r = testsupport::Run({"unzip", "-Z1", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> out;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);)
        if (!line.empty()) out.insert(line);
    return out;
}

// unzip -l lists every file with its size.
std::string UnzipLong(const fs::path& zip) {
    auto r = testsupport::Run({"unzip", "-l", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

class DragDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        previous_ = platform::SetPrompter(&prompter_);
        fs::create_directories(src / "docs/deep");
        WriteFile(src / "readme.txt", testsupport::WordText(30000, 1));
        WriteFile(src / "docs/a.txt", testsupport::WordText(20000, 2));
        WriteFile(src / "docs/deep/b.bin", testsupport::RandomBytes(7000, 3));
        form = std::make_unique<TFormPrincipal>();
        form->LanguageBase = kEnglishBase;
        form->TempFolder = (dir / "temp").string() + "/";
        fs::create_directories(dir / "temp");
    }
    void TearDown() override {
        form.reset();
        SetModalScript({});
        platform::SetPrompter(previous_);
        WriteLanguageBase(kPortugueseBase);
    }

    fs::path PeerZip(const std::string& name) {
        const fs::path zip = dir / name;
        auto r = testsupport::Run({"zip", "-qr", zip.string(), "."}, src);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return zip;
    }
    void Open(const fs::path& archive) {
        form->ArchiveFileName = archive.string();
        form->ListingMask = "*";
        form->OpenArchive();
        form->UpdateCommandsAndTitle();
    }
    // Selects the rows of these stored names (folder cell + name cell).
    void SelectEntries(const std::set<std::string>& names) {
        QItemSelectionModel* sel = form->cxGrid1->selectionModel();
        sel->clearSelection();
        int found = 0;
        for (int r = 0; r < form->ListingModel->rowCount(); ++r) {
            auto cell = [&](int c) {
                return form->ListingModel->data(form->ListingModel->index(r, c), Qt::DisplayRole).toString().toStdString();
            };
            std::string folder = cell(lcCaminho);
            if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
            std::string name = folder + TFormPrincipal::StripEncryptedMark(cell(lcArquivo));
            for (char& c : name)
                if (c == '\\') c = '/';
            if (!name.empty() && name[0] == '/') name.erase(0, 1);
            if (names.count(name)) {
                sel->select(form->ListingModel->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
                ++found;
            }
        }
        ASSERT_EQ(found, int(names.size()));
    }
    // Delivers a drag over the grid and, when `drop`, the drop; returns
    // whether the grid took it. The add runs once the drop has returned.
    bool Deliver(const QMimeData& data, bool drop = true) {
        QWidget* viewport = form->cxGrid1->viewport();
        const QPoint at = viewport->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted()) return false;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        EXPECT_TRUE(move.isAccepted());
        if (!drop) return true;
        QDropEvent ev(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &ev);
        if (!ev.isAccepted()) return false;
        EXPECT_EQ(ev.dropAction(), Qt::CopyAction);
        // The drop's work is queued behind the drop event.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        return true;
    }
    static std::unique_ptr<QMimeData> UrisOf(const std::vector<std::string>& items) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const std::string& i : items)
            urls.append(i.find("://") == std::string::npos ? QUrl::fromLocalFile(QString::fromStdString(i))
                                                            : QUrl(QString::fromStdString(i)));
        data->setUrls(urls);
        return data;
    }
    std::vector<std::string> Asked() const {
        std::vector<std::string> out;
        for (const auto& a : prompter_.asked()) out.push_back(a.text);
        return out;
    }

    testsupport::TempDir dir;
    fs::path src = dir / "src";
    std::unique_ptr<TFormPrincipal> form;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previous_ = nullptr;
};

TEST_F(DragDropTest, DragOutExtractsTheSelectionOnTheFirstRequest) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    const fs::path zip = PeerZip("a.zip");
    Open(zip);
    ASSERT_GT(form->ListingModel->rowCount(), 0);

    // Nothing selected: no drag.
    form->cxGrid1->selectionModel()->clearSelection();
    EXPECT_EQ(TDragMimeData::ForSelection(*form), nullptr);

    SelectEntries({"docs/a.txt", "docs/deep/b.bin"});
    std::unique_ptr<TDragMimeData> data = TDragMimeData::ForSelection(*form);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{"text/uri-list"});
    EXPECT_TRUE(data->hasUrls());
    // Offering the format extracts nothing yet.
    EXPECT_EQ(data->Extractions(), 0);
    const int tempItems = form->TempItems.Count();

    const QList<QUrl> urls = data->urls();
    EXPECT_EQ(data->Extractions(), 1);
    ASSERT_EQ(urls.size(), 2);
    // Into a new folder under TempFolder, queued for deletion, without the
    // stored folders.
    const std::string folder = form->DragFolder;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.rfind((dir / "temp").string() + "/SZ", 0), 0u) << folder;
    EXPECT_EQ(form->TempItems.Count(), tempItems + 1);
    EXPECT_GE(form->TempItems.IndexOf(folder), 0);
    std::vector<std::string> paths;
    for (const QUrl& u : urls) {
        EXPECT_EQ(u.scheme(), "file");
        paths.push_back(u.toLocalFile().toStdString());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "a.txt", folder + "b.bin"}));
    EXPECT_EQ(ReadFile(paths[0]), ReadFile(src / "docs/a.txt"));
    EXPECT_EQ(ReadFile(paths[1]), ReadFile(src / "docs/deep/b.bin"));
    EXPECT_FALSE(fs::exists(folder + "docs"));
    EXPECT_FALSE(fs::exists(folder + "readme.txt"));

    // Later requests, in any form, give the same URIs without extracting again.
    EXPECT_EQ(data->urls(), urls);
    const QByteArray bytes = data->data("text/uri-list");
    EXPECT_EQ(bytes, urls[0].toEncoded() + "\r\n" + urls[1].toEncoded() + "\r\n");
    EXPECT_EQ(data->Extractions(), 1);
    EXPECT_EQ(form->DragFolder, folder);

    // While the drag runs the grid takes no drop, not even its own data.
    form->DragOutRunning = true;
    EXPECT_FALSE(Deliver(*data));
    EXPECT_FALSE(Deliver(*UrisOf({(src / "readme.txt").string()})));
    form->DragOutRunning = false;

    // Afterwards the extracted files dropped back on the grid are added to
    // the open archive, under their own names.
    EXPECT_TRUE(Deliver(*data));
    EXPECT_EQ(UnzipNames(zip), (std::set<std::string>{"readme.txt", "docs/", "docs/a.txt", "docs/deep/",
                                                      "docs/deep/b.bin", "a.txt", "b.bin"}));
    EXPECT_EQ(testsupport::Run({"unzip", "-tq", zip.string()}).exitCode, 0);
    EXPECT_EQ(form->ArchiveFileName, zip.string());
    EXPECT_EQ(Asked(), std::vector<std::string>{});
}

TEST_F(DragDropTest, OnlyLocalFilesAreTaken) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    const fs::path zip = PeerZip("a.zip");
    Open(zip);
    const std::set<std::string> before = UnzipNames(zip);
    WriteFile(dir / "extra.txt", "one more file\n");
    struct Case {
        std::vector<std::string> uris;
        bool taken;
    };
    const Case cases[] = {
        {{"https://example.invalid/x.txt"}, false},
        {{"ftp://example.invalid/y.txt", "sftp://host/z"}, false},
        {{"https://example.invalid/x.txt", (dir / "extra.txt").string()}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Deliver(*UrisOf(c.uris), false), c.taken) << c.uris[0];
    }
    // Plain text is no file.
    QMimeData text;
    text.setText(QString::fromStdString((dir / "extra.txt").string()));
    EXPECT_FALSE(Deliver(text, false));

    EXPECT_TRUE(Deliver(*UrisOf({"https://example.invalid/x.txt", (dir / "extra.txt").string()})));
    std::set<std::string> after = before;
    after.insert("extra.txt");
    // The open archive dropped on its own listing does not go into itself.
    const std::string bytes = ReadFile(zip);
    EXPECT_TRUE(Deliver(*UrisOf({zip.string()})));
    EXPECT_EQ(ReadFile(zip), bytes);
    EXPECT_EQ(UnzipNames(zip), after);
    EXPECT_EQ(UnzipNames(zip), after);
    // The listing shows it.
    bool listed = false;
    for (int r = 0; r < form->ListingModel->rowCount(); ++r)
        listed = listed || form->ListingModel->data(form->ListingModel->index(r, lcArquivo), Qt::DisplayRole)
                                   .toString() == "extra.txt";
    EXPECT_TRUE(listed);
}

TEST_F(DragDropTest, AFolderDroppedOnAnOpenArchiveGoesInWithItsSubfolders) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    WriteFile(dir / "one.txt", "one\n");
    WriteFile(dir / "two.txt", "two\n");
    const fs::path zip = dir / "one.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-q", zip.string(), "one.txt"}, dir.path()).exitCode, 0);
    Open(zip);
    fs::create_directories(dir / "v1.2/sub/deeper");
    WriteFile(dir / "v1.2/sub/c.txt", testsupport::WordText(900, 9));
    WriteFile(dir / "v1.2/sub/deeper/d.txt", testsupport::WordText(700, 10));
    EXPECT_TRUE(Deliver(*UrisOf({src.string(), (dir / "v1.2").string() + "/", (dir / "two.txt").string()})));
    const std::set<std::string> names = UnzipNames(zip);
    for (const char* name : {"one.txt", "two.txt", "src/readme.txt", "src/docs/a.txt", "src/docs/deep/b.bin",
                             "v1.2/sub/c.txt", "v1.2/sub/deeper/d.txt"})
        EXPECT_EQ(names.count(name), 1u) << name << " " << ::testing::PrintToString(names);
    // unzip -l: the sizes of what went in.
    const std::string listing = UnzipLong(zip);
    EXPECT_NE(listing.find("      700  "), std::string::npos) << listing;
    EXPECT_EQ(ReadFile(dir / "v1.2/sub/deeper/d.txt"),
              testsupport::Run({"unzip", "-p", zip.string(), "v1.2/sub/deeper/d.txt"}).output);
    EXPECT_EQ(testsupport::Run({"unzip", "-tq", zip.string()}).exitCode, 0);
}

TEST_F(DragDropTest, AFolderDroppedOnAnEmptyWindowMakesANewArchive) {
    REQUIRE_PEER("unzip");
    ASSERT_TRUE(form->ArchiveFileName.empty());
    // A folder whose name has a dot is still a folder.
    fs::create_directories(dir / "v1.2/sub");
    WriteFile(dir / "v1.2/sub/c.txt", testsupport::WordText(900, 9));
    const fs::path wanted = dir / "dropped";
    int dialogs = 0;
    SetModalScript([&](QDialog& d) {
        auto* f = dynamic_cast<TFormDialog*>(&d);
        ASSERT_NE(f, nullptr);
        ++dialogs;
        f->FileNameEdt->setEditText(QString::fromStdString(wanted.string()));
        f->OpenBtnClick();
    });
    EXPECT_TRUE(Deliver(*UrisOf({src.string(), (dir / "v1.2").string()})));
    SetModalScript({});
    EXPECT_EQ(dialogs, 1);
    const fs::path zip = dir / "dropped.zip";
    ASSERT_TRUE(fs::exists(zip)) << ::testing::PrintToString(Asked());
    EXPECT_EQ(form->ArchiveFileName, zip.string());
    const std::string listing = UnzipLong(zip);
    for (const char* name : {"src/readme.txt", "src/docs/a.txt", "src/docs/deep/b.bin", "v1.2/sub/c.txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    EXPECT_EQ(testsupport::Run({"unzip", "-tq", zip.string()}).exitCode, 0);
    EXPECT_GT(form->ListingModel->rowCount(), 0);

    // A name that exists is offered for opening (No here) and nothing is
    // added to it.
    form->CloseListing();
    form->ArchiveFileName.clear();
    const std::string bytes = ReadFile(zip);
    prompter_.Push(platform::PromptAnswer::No);
    SetModalScript([&](QDialog& d) {
        auto* f = dynamic_cast<TFormDialog*>(&d);
        ASSERT_NE(f, nullptr);
        f->FileNameEdt->setEditText(QString::fromStdString(wanted.string()));
        f->OpenBtnClick();
    });
    EXPECT_TRUE(Deliver(*UrisOf({(dir / "v1.2").string()})));
    SetModalScript({});
    EXPECT_EQ(ReadFile(zip), bytes);
    ASSERT_FALSE(prompter_.asked().empty());
    EXPECT_EQ(prompter_.asked().back().text, LanguageText(64));

    // Yes opens it in the window, still without the dropped folder.
    prompter_.Push(platform::PromptAnswer::Yes);
    SetModalScript([&](QDialog& d) {
        auto* f = dynamic_cast<TFormDialog*>(&d);
        ASSERT_NE(f, nullptr);
        f->FileNameEdt->setEditText(QString::fromStdString(wanted.string()));
        f->OpenBtnClick();
    });
    EXPECT_TRUE(Deliver(*UrisOf({(dir / "v1.2").string()})));
    SetModalScript({});
    EXPECT_EQ(ReadFile(zip), bytes);
    EXPECT_EQ(form->ArchiveFileName, zip.string());
    EXPECT_GT(form->ListingModel->rowCount(), 0);
    form->CloseListing();

    // Cancelling the dialog ends the drop.
    SetModalScript([&](QDialog& d) { d.reject(); });
    EXPECT_TRUE(Deliver(*UrisOf({(dir / "v1.2").string()})));
    SetModalScript({});
    EXPECT_EQ(ReadFile(zip), bytes);
}

TEST_F(DragDropTest, AMouseDragFromARowStartsACopyDrag) {
    REQUIRE_PEER("zip");
    const fs::path zip = PeerZip("a.zip");
    Open(zip);
    form->show();
    QApplication::processEvents();
    SelectEntries({"readme.txt"});
    QWidget* viewport = form->cxGrid1->viewport();
    int row = -1;
    for (int r = 0; r < form->ListingModel->rowCount(); ++r)
        if (form->cxGrid1->selectionModel()->isRowSelected(r)) row = r;
    ASSERT_GE(row, 0);
    const QPoint at = form->cxGrid1->visualRect(form->ListingModel->index(row, lcArquivo)).center();

    // The drag the press and move start: copy only, the selection's data,
    // and the grid refusing drops while it runs. A drop target then asks
    // for the URIs, which extracts the entry.
    auto* filter = static_cast<TGridDragDrop*>(form->GridDragDrop);
    ASSERT_NE(filter, nullptr);
    int drags = 0;
    bool running = false, refused = false;
    Qt::DropActions actions;
    QList<QUrl> urls;
    std::vector<std::string> names;
    filter->RunDrag = [&](QDrag& drag, Qt::DropActions supported) {
        ++drags;
        running = form->DragOutRunning;
        actions = supported;
        auto* data = dynamic_cast<TDragMimeData*>(drag.mimeData());
        ASSERT_NE(data, nullptr);
        for (int i = 0; i < data->Names().Count(); ++i) names.push_back(data->Names()[i]);
        refused = !Deliver(*UrisOf({(src / "docs/a.txt").string()}), false);
        urls = data->urls();
    };
    // A press and a move shorter than the drag distance start nothing.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    auto moveTo = [&](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), viewport->mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    moveTo(at + QPoint(1, 0));
    EXPECT_EQ(drags, 0);
    moveTo(at + QPoint(QApplication::startDragDistance() + 5, 0));
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(running);
    EXPECT_TRUE(refused);
    EXPECT_EQ(actions, Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(names, std::vector<std::string>{"readme.txt"});
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].toLocalFile().toStdString(), form->DragFolder + "readme.txt");
    EXPECT_EQ(ReadFile(form->DragFolder + "readme.txt"), ReadFile(src / "readme.txt"));
    EXPECT_FALSE(form->DragOutRunning);
    // The rest of that press drags nothing more.
    moveTo(at + QPoint(40, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at + QPoint(40, 0));
    EXPECT_EQ(drags, 1);

    // A press on no row (below the last one) starts no drag.
    const QPoint empty(at.x(), viewport->height() - 3);
    ASSERT_FALSE(form->cxGrid1->indexAt(empty).isValid());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, empty);
    moveTo(empty - QPoint(0, 30));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, empty - QPoint(0, 30));
    EXPECT_EQ(drags, 1);
}

}  // namespace
