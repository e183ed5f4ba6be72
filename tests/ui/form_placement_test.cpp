/*
 * Checks that a form's position, size, state and focused control carry over from one showing to
 * the next. A TKvtPlacement is attached before the form is shown; showing restores the stored
 * values, and an accepted close or the form's destruction writes them. Tests fill a store by hand,
 * or show and close a form, and then look at the store or at a second form. The PlacementTest
 * cases run once against a registry kept in a file and once against an INI file, and the helper
 * routines are tested at the end.
 */
#include "ui/form_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <memory>

#include "platform/ini_file.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;

// With AllowClose off the close event is ignored, so close() returns false and the form stays
// open.
class TFormTeste : public QWidget {
public:
    bool AllowClose = true;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (AllowClose)
            e->accept();
        else
            e->ignore();
    }
};

struct StoreKind {
    bool registry;
};

// The parameter picks the store: true for the registry, false for the INI file. Each test has its
// own temporary folder, so no placement leaks from one test to another.
class PlacementTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        registryFile_ = (dir_ / "registry.txt").string();
        iniFile_ = (dir_ / "Vornix.INI").string();
    }
    // Must be called before show(), because the restore happens when the form is shown.
    // IniFileName holds the registry key when UseRegistry is on, and a file path otherwise.
    TKvtPlacement* Place(QWidget& form) {
        auto* p = new TKvtPlacement(&form);
        p->UseRegistry = GetParam();
        p->IniFileName = GetParam() ? "Software\\Vornix" : iniFile_;
        p->RegistryFileForTesting = registryFile_;
        p->IniSection = "Posicoes\\Form Teste";
        p->OnSavePlacement = [this](QObject*) { ++saves_; };
        return p;
    }
    // Opens the same place under the same names as Place, so a test can prepare or read values
    // without going through a form.
    std::unique_ptr<TPlacementStore> Store() {
        if (GetParam()) return std::make_unique<TRegistryPlacementStore>("Software\\Vornix", registryFile_);
        return std::make_unique<TIniPlacementStore>(iniFile_);
    }
    testsupport::TempDir dir_;
    std::string registryFile_, iniFile_;
    int saves_ = 0;
    const std::string section_ = "Posicoes\\Form Teste";
};

TEST_P(PlacementTest, RoundTripAndTheStoredValues) {
    {
        TFormTeste form;
        Place(form);
        form.show();
        // Set after show(), so the restore cannot overwrite it.
        form.setGeometry(100, 120, 700, 500);
        form.close();
    }
    EXPECT_EQ(saves_, 1);
    auto store = Store();
    std::string suffix = ResolutionSuffix();
    // NormPos holds the edges, not the size: left 100, top 120, right 100 + 700 = 800, bottom 120
    // + 500 = 620. It is written twice, plain and with the screen resolution in the name.
    EXPECT_EQ(StoreReadText(store.get(), section_, "NormPos", ""), "100,120,800,620");
    EXPECT_EQ(StoreReadText(store.get(), section_, "NormPos" + suffix, ""), "100,120,800,620");
    EXPECT_EQ(StoreReadText(store.get(), section_, "ShowCmd", ""), "1");
    EXPECT_EQ(StoreReadText(store.get(), section_, "FormVersion", ""), "0");
    // The form is no longer visible when an accepted close stores it; compare the form destroyed
    // while open, which stores 1.
    EXPECT_EQ(StoreReadText(store.get(), section_, "Visible", ""), "0");
    EXPECT_EQ(StoreReadNumber(store.get(), section_, "PixelsPerInch", 0), ScreenPixelsPerInch());
    TFormTeste again;
    Place(again);
    again.show();
    EXPECT_EQ(again.geometry(), QRect(100, 120, 700, 500));
}

TEST_P(PlacementTest, AnotherScreenSizeUsesThePlainNames) {
    auto store = Store();
    std::string ppi = std::to_string(ScreenPixelsPerInch());
    StoreWriteText(store.get(), section_, "PixelsPerInch", ppi);
    StoreWriteText(store.get(), section_, "NormPos", "10,20,410,320");
    // An entry for some other screen size, which must be passed over. With no entry for the
    // current size, the plain NormPos gives 410 - 10 = 400 by 320 - 20 = 300.
    StoreWriteText(store.get(), section_, "NormPos(1x1)", "50,50,60,60");
    // The hand-written store is released before the form opens its own on the same file.
    store.reset();
    TFormTeste form;
    Place(form);
    form.show();
    EXPECT_EQ(form.geometry(), QRect(10, 20, 400, 300));
}

TEST_P(PlacementTest, AnotherDensityIsNotApplied) {
    auto store = Store();
    // A density 24 above the real one, for example 120 on a screen of 96, makes the stored
    // coordinates unusable.
    StoreWriteText(store.get(), section_, "PixelsPerInch", std::to_string(ScreenPixelsPerInch() + 24));
    StoreWriteText(store.get(), section_, "NormPos", "10,20,410,320");
    StoreWriteText(store.get(), section_, "ShowCmd", "3");
    store.reset();
    TFormTeste form;
    form.setGeometry(200, 200, 300, 250);
    Place(form);
    form.show();
    EXPECT_EQ(form.size(), QSize(300, 250));
    // The state still is.
    EXPECT_TRUE(form.windowState().testFlag(Qt::WindowMaximized));
}

TEST_P(PlacementTest, ADialogBorderKeepsItsSize) {
    auto store = Store();
    StoreWriteText(store.get(), section_, "NormPos", "30,40,1000,900");
    store.reset();
    QDialog form;
    // A fixed-size dialog takes only the corner 30,40 from the store; the stored edges would have
    // made it 970 by 860.
    form.setFixedSize(320, 200);
    Place(form);
    form.show();
    EXPECT_EQ(form.geometry(), QRect(30, 40, 320, 200));
}

TEST_P(PlacementTest, ARefusedCloseStoresNothingALaterOneStoresOnce) {
    {
        TFormTeste form;
        Place(form);
        form.show();
        form.AllowClose = false;
        EXPECT_FALSE(form.close());
        EXPECT_EQ(saves_, 0);
        form.AllowClose = true;
        EXPECT_TRUE(form.close());
        EXPECT_EQ(saves_, 1);
    }
    // Destroying it did not store again.
    EXPECT_EQ(saves_, 1);
    // A form destroyed without closing stores on its way out, marked visible.
    {
        TFormTeste form;
        Place(form);
        form.show();
    }
    EXPECT_EQ(saves_, 2);
    EXPECT_EQ(StoreReadText(Store().get(), section_, "Visible", ""), "1");
}

TEST_P(PlacementTest, ADialogClosedByItsResultStoresOnce) {
    {
        QDialog form;
        Place(form);
        form.show();
        form.done(1);
        EXPECT_EQ(saves_, 1);
    }
    // The dialog's destruction after done() must not add a second store.
    EXPECT_EQ(saves_, 1);
}

TEST_P(PlacementTest, NothingIsStoredBeforeARestore) {
    {
        TFormTeste form;
        TKvtPlacement* p = Place(form);
        // The form was never shown, so nothing was restored, and neither this call nor the
        // destruction may write its default geometry over a stored one.
        p->StorePlacement();
    }
    EXPECT_EQ(saves_, 0);
}

TEST_P(PlacementTest, AMinimumTrackSizeHolds) {
    TFormTeste form;
    TKvtPlacement* p = Place(form);
    TWinMinMaxInfo m;
    m.MinTrackWidth = 640;
    m.MinTrackHeight = 480;
    p->SetMinMaxInfo(m);
    form.show();
    form.resize(300, 200);
    EXPECT_GE(form.width(), 640);
    EXPECT_GE(form.height(), 480);
    // Pins the form at the size it has now and takes away the maximize button; the resize that
    // follows has no effect.
    p->SetPreventResize(true);
    QSize fixed = form.size();
    form.resize(fixed.width() + 100, fixed.height() + 100);
    EXPECT_EQ(form.size(), fixed);
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_P(PlacementTest, ActiveControlAndVersions) {
    {
        TFormTeste form;
        auto* edit = new QLineEdit(&form);
        edit->setObjectName("NomeEdit");
        new QLineEdit(&form);
        TKvtPlacement* p = Place(form);
        p->Options = TPlacementOptions{TPlacementOption::fpState, TPlacementOption::fpPosition,
                                       TPlacementOption::fpActiveControl};
        form.show();
        // Qt gives keyboard focus only inside the active window, so the form is activated before
        // the edit is focused.
        QApplication::setActiveWindow(&form);
        edit->setFocus();
        form.close();
    }
    auto store = Store();
    EXPECT_EQ(StoreReadText(store.get(), section_, "ActiveControl", ""), "NomeEdit");
    // A newer version ignores the stored placement.
    StoreWriteText(store.get(), section_, "NormPos", "1,2,301,202");
    store.reset();
    TFormTeste form;
    form.setGeometry(50, 60, 400, 300);
    TKvtPlacement* p = Place(form);
    // The first form stored version 0. Since that is not 2, the restore is skipped, its callback
    // stays silent and the form keeps its own size.
    p->Version = 2;
    int restores = 0;
    p->OnRestorePlacement = [&](QObject*) { ++restores; };
    form.show();
    EXPECT_EQ(restores, 0);
    EXPECT_EQ(form.size(), QSize(400, 300));
}

// The name generator makes the runs show up as Registry and IniFile instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Stores, PlacementTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Registry" : "IniFile"; });

TEST(PlacementRoutines, WordsSectionsAndQuoting) {
    // Positions count from 1 and a run of separators counts as one: in "  ab, cd" the words start
    // at 3 and 7. Zero means there is no such word.
    EXPECT_EQ(NthWordStart(1, "  ab, cd", " ,"), 3);
    EXPECT_EQ(NthWordStart(2, "  ab, cd", " ,"), 7);
    EXPECT_EQ(NthWordStart(3, "  ab, cd", " ,"), 0);
    EXPECT_EQ(NthWord(2, "10,20,30,40", ","), "20");
    EXPECT_EQ(NthWord(5, "10,20,30,40", ","), "");
    EXPECT_EQ(NthWord(1, "", ","), "");

    QWidget form;
    form.setObjectName("Form1");
    auto* edit = new QLineEdit(&form);
    edit->setObjectName("NomeEdit");
    auto* placement = new QObject(&form);
    placement->setObjectName("FormPlacement");
    EXPECT_EQ(PlacementSectionFor(nullptr), "");
    // The section starts with the form's class name, not its object name Form1. A child control's
    // name is appended directly, that of a plain object after a dot.
    EXPECT_EQ(PlacementSectionFor(&form), "QWidget");
    EXPECT_EQ(PlacementSectionFor(edit), "QWidgetNomeEdit");
    EXPECT_EQ(PlacementSectionFor(placement), "QWidget.FormPlacement");
    EXPECT_EQ(PlacementIniFileName().substr(PlacementIniFileName().size() - 4), ".INI");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(PlacementRegistryKey().rfind("Software\\", 0), 0u);

    testsupport::TempDir dir;
    std::string ini = (dir / "p.ini").string();
    {
        TIniPlacementStore store(ini);
        // A value that already has quotes is written inside a second pair, so that reading, which
        // strips one pair, gives it back whole. Plain values are written as they are.
        store.WriteText("S", "Quoted", "\"x\"");
        store.WriteText("S", "Single", "'y'");
        store.WriteText("S", "Plain", "z");
        EXPECT_EQ(store.ReadText("S", "Quoted").value_or(""), "\"x\"");
        EXPECT_EQ(store.ReadText("S", "Single").value_or(""), "'y'");
        EXPECT_FALSE(store.ReadText("S", "Missing").has_value());
    }
    // Read only after the store has gone out of scope, so that the file is complete.
    std::string bytes = testsupport::ReadFile(ini);
    EXPECT_NE(bytes.find("Quoted=\"\"x\"\""), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Plain=z"), std::string::npos) << bytes;
    // A store of neither kind reads the default.
    EXPECT_EQ(StoreReadText(nullptr, "S", "n", "def"), "def");
}

}  // namespace
