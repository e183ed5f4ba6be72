// Dragging onto the add-files dialog's list of added items. A real mouse
// drag in the shell list starts the drag there, carrying the selection; the
// added list's drag handlers, given that drag's source, take it and add the
// selection as the add button would. A drag from anywhere else, or a drop
// from another program (no source), is refused. (The offscreen platform
// ends every drag at once without delivering it, so the drag's source is
// handed to the handlers by the test; the event route is exercised for the
// refusing side.)
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "archiver/app/dialogs/add_files_dialog.h"
#include "archiver/app/dialogs/mask_dialog.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "ui/sounds.h"
#include "archiver/app/vornix_settings.h"
#include "ui/check_list_box.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;
using S = TCheckBoxState;

bool WaitLoaded(TPTShellList& list) {
    for (int i = 0; i < 400 && !list.Loaded(); ++i) QTest::qWait(25);
    QTest::qWait(10);
    return list.Loaded();
}

std::vector<std::string> UrlPaths(const QMimeData* mime) {
    std::vector<std::string> out;
    if (mime)
        for (const QUrl& u : mime->urls()) out.push_back(u.toLocalFile().toStdString());
    return out;
}

class AddFilesDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove(SettingsFileName());
        fs::create_directories(root / "Docs/sub");
        testsupport::WriteFile(root / "Docs/a.doc", "doc");
        testsupport::WriteFile(root / "Docs/sub/b.doc", "doc too");
        testsupport::WriteFile(root / "a.txt", "hello");
        testsupport::WriteFile(root / "b.txt", "world");
        previous_ = platform::SetPrompter(&prompter);
        previousSound_ = SetSoundHook([](const std::string&, bool) {});
        FormPrincipal->LanguageBase = kEnglishBase;
        f.show();
        f.OpenStartFolder(root.string());
        ASSERT_TRUE(WaitLoaded(*f.ArquivosLv));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    }
    void TearDown() override {
        SetModalScript({});
        SetSoundHook(previousSound_);
        platform::SetPrompter(previous_);
        FormPrincipal->LanguageBase = kPortugueseBase;
    }
    std::vector<std::string> Items() {
        std::vector<std::string> out;
        for (int i = 0; i < f.AdicionadosLb->Count(); ++i) out.push_back(f.AdicionadosLb->Item(i));
        return out;
    }
    std::string P(const std::string& rel) { return (root / rel).string(); }

    // Where the shell list shows `name`, in its viewport.
    QPoint ShellItemAt(const std::string& name) {
        QAbstractItemView* view = f.ArquivosLv->View();
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            QModelIndex index = model->index(r, 0, view->rootIndex());
            if (index.data().toString().toStdString() == name) {
                view->scrollTo(index);
                return view->visualRect(index).center();
            }
        }
        ADD_FAILURE() << name << " not listed";
        return {};
    }

    // Presses the mouse on `name` in the shell list and moves it far enough
    // for a drag; returns the drag the list started (null when none did).
    QDrag* DragFromShellList(const std::string& name) {
        // A drag left from before is gone first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QAbstractItemView* view = f.ArquivosLv->View();
        const QPoint at = ShellItemAt(name);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseMove(view->viewport(), at + QPoint(3, 0));
        QTest::mouseMove(view->viewport(), at + QPoint(3 + 2 * QApplication::startDragDistance(), 2));
        QDrag* drag = view->findChild<QDrag*>();
        if (drag) {
            // What the drag carried, read before it goes.
            dragged_ = UrlPaths(drag->mimeData());
            source_ = drag->source();
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {},
                            at + QPoint(3 + 2 * QApplication::startDragDistance(), 2));
        return drag;
    }

    testsupport::TempDir dir;
    fs::path root = dir.path();
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous_ = nullptr;
    SoundHook previousSound_;
    TfrmAddFiles f;
    std::vector<std::string> dragged_;
    QObject* source_ = nullptr;
};

TEST_F(AddFilesDragTest, AFileDraggedFromTheShellListIsAddedGrayed) {
    ASSERT_TRUE(f.ArquivosLv->SelectName("a.txt"));
    ASSERT_NE(DragFromShellList("a.txt"), nullptr);
    EXPECT_EQ(dragged_, (std::vector<std::string>{P("a.txt")}));
    // The added list takes a drag from the shell list, as the drag arrives
    // and as it is dropped.
    ASSERT_TRUE(f.AdicionadosLbDragOver(source_));
    int masks = 0;
    SetModalScript([&](QDialog&) { ++masks; });
    f.AdicionadosLbDragDrop(source_);
    EXPECT_EQ(masks, 0);  // a file needs no mask
    ASSERT_EQ(Items(), (std::vector<std::string>{P("a.txt")}));
    EXPECT_EQ(f.AdicionadosLb->GetState(0), S::cbGrayed);
    EXPECT_TRUE(f.btnOK->isEnabled());
    // A copy: the file stays where it was, and so does the shell list's row.
    EXPECT_TRUE(fs::exists(root / "a.txt"));
    EXPECT_EQ(f.ArquivosLv->ItemNames(true, false), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The same file dragged again adds nothing.
    ASSERT_NE(DragFromShellList("a.txt"), nullptr);
    f.AdicionadosLbDragDrop(source_);
    EXPECT_EQ(f.AdicionadosLb->Count(), 1);
    f.btnOKClick();
    ASSERT_EQ(f.FileSpecs.Count(), 1);
    EXPECT_EQ(f.FileSpecs[0], "|" + P("a.txt"));
}

TEST_F(AddFilesDragTest, AFolderAndAFileDraggedTogetherAskForTheMask) {
    // Docs selected, then b.txt added to the selection with Ctrl; the drag
    // starts on b.txt and carries both.
    ASSERT_TRUE(f.ArquivosLv->SelectName("Docs"));
    QTest::mouseClick(f.ArquivosLv->View()->viewport(), Qt::LeftButton, Qt::ControlModifier, ShellItemAt("b.txt"));
    ASSERT_EQ(f.ArquivosLv->SelectedPaths(), (std::vector<std::string>{P("Docs"), P("b.txt")}));
    ASSERT_NE(DragFromShellList("b.txt"), nullptr);
    EXPECT_EQ(dragged_, (std::vector<std::string>{P("Docs"), P("b.txt")}));
    int masks = 0;
    SetModalScript([&](QDialog& form) {
        ++masks;
        auto* m = dynamic_cast<TFrmMascara*>(&form);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->MascaraEdit->text().toStdString(), "*.*");
        m->MascaraEdit->setText("*.doc");
        m->SubPastasChk->setChecked(false);
        QTest::mouseClick(m->OkBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(f.AdicionadosLbDragOver(source_));
    f.AdicionadosLbDragDrop(source_);
    EXPECT_EQ(masks, 1);
    ASSERT_EQ(Items(), (std::vector<std::string>{P("Docs/*.doc"), P("b.txt")}));
    EXPECT_EQ(f.AdicionadosLb->GetState(0), S::cbUnchecked);
    EXPECT_EQ(f.AdicionadosLb->GetState(1), S::cbGrayed);
    // A cancelled mask adds nothing more.
    SetModalScript([&](QDialog& form) {
        ++masks;
        QTest::mouseClick(dynamic_cast<TFrmMascara&>(form).CancelBtn, Qt::LeftButton);
    });
    ASSERT_NE(DragFromShellList("b.txt"), nullptr);
    f.AdicionadosLbDragDrop(source_);
    EXPECT_EQ(masks, 2);
    EXPECT_EQ(f.AdicionadosLb->Count(), 2);
}

TEST_F(AddFilesDragTest, DragsFromElsewhereAreRefused) {
    ASSERT_TRUE(f.ArquivosLv->SelectName("a.txt"));
    // Another window of the program, the added list itself, no source.
    QLabel other("files");
    const std::vector<QObject*> sources = {&other, f.AdicionadosLb, f.AdicionadosLb->viewport(), &f, nullptr};
    for (QObject* source : sources) {
        EXPECT_FALSE(f.AdicionadosLbDragOver(source)) << (source ? source->metaObject()->className() : "none");
        f.AdicionadosLbDragDrop(source);
    }
    EXPECT_EQ(f.AdicionadosLb->Count(), 0);
    EXPECT_FALSE(f.btnOK->isEnabled());

    // The events a drop from another program brings carry no source: the
    // added list refuses them, whatever the shell list has selected.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(P("a.txt")))});
    const QPoint at = f.AdicionadosLb->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(f.AdicionadosLb->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(f.AdicionadosLb->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(f.AdicionadosLb->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(f.AdicionadosLb->Count(), 0);
}

}  // namespace
