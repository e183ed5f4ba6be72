/*
 * Builds a dialog whose captions, hints and combo items are text ids, runs TranslateForm over it
 * and compares each control with the text table. Ids reach the form by three routes: the dynamic
 * property "Tag" for captions, tooltips written as numbers, and numeric window titles or combo
 * items. Controls with Tag -1, non-numeric hints or special toolbar roles pin down what has to
 * stay untouched. The fixture switches the shared text base before the form is built and restores
 * it afterwards, so the same checks run once per language.
 */
#include "ui/translate_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "tests/support/ui/test_texts.h"
#include "tests/support/ui/screenshots.h"

namespace {

using namespace vornix;

// Texts of the table the form below uses.
const int kCancel = 121, kYes = 232, kNo = 233, kOk = 187, kAbort = 284, kRepeat = 285, kIgnore = 286,
          kAll = 287, kHelp = 288, kWarning = 289, kError = 290, kInfo = 291, kConfirm = 292;

// Builds a control with its caption id in "Tag" and, when given, its hint id as the tooltip. An
// empty hint leaves the tooltip unset. The parent owns the result.
template <class W>
W* Make(QWidget* parent, const char* name, int tag, const QString& hint = {}) {
    auto* w = new W(parent);
    w->setObjectName(name);
    w->setProperty("Tag", tag);
    if (!hint.isEmpty()) w->setToolTip(hint);
    return w;
}

// Counterpart of Make for actions, which are not widgets and take their designed text at
// construction.
QAction* MakeAction(QObject* parent, const char* name, int tag, const QString& text, const QString& hint = {}) {
    auto* a = new QAction(text, parent);
    a->setObjectName(name);
    a->setProperty("Tag", tag);
    if (!hint.isEmpty()) a->setToolTip(hint);
    return a;
}

// A form with one control of each kind, designed with text ids.
class TFormSample : public QDialog {
public:
    TFormSample() {
        setObjectName("FormSample");
        // A window title has no Tag of its own here; the id is the title itself, so "292" has to
        // become the text of 292.
        setWindowTitle(QString::number(kConfirm));
        auto* layout = new QVBoxLayout(this);
        auto* bar = new QMenuBar(this);
        layout->setMenuBar(bar);
        Menu = Make<QMenu>(bar, "mnuArquivo", kAll);
        bar->addMenu(Menu);
        MenuItem = MakeAction(this, "mnuSair", kCancel, "x", QString::number(kHelp));
        Menu->addAction(MenuItem);
        // Tag -1 means no caption id, so the designed text has to survive on this menu item.
        MenuKept = MakeAction(this, "mnuKept", -1, "Designed");
        Menu->addAction(MenuKept);
        auto* tools = new QToolBar(this);
        layout->addWidget(tools);
        ToolAction = MakeAction(this, "BtnNovo", kOk, "x", QString::number(kHelp));
        tools->addAction(ToolAction);
        // Tag -1 does not protect a large button: its caption is still looked up, as UiText(-1),
        // and its hint is translated too.
        Large = MakeAction(this, "BtnAbrir", -1, "x", QString::number(kWarning));
        Large->setProperty("LargeButton", true);
        tools->addAction(Large);
        // The 3 here and the 2 on IconsBtn are not text ids, so both captions have to stay
        // although the buttons are large.
        VisualBtn = MakeAction(this, "VisualBtn", 3, "View");
        VisualBtn->setProperty("LargeButton", true);
        tools->addAction(VisualBtn);
        IconsBtn = MakeAction(this, "IconsBtn", 2, "Icons");
        IconsBtn->setProperty("LargeButton", true);
        tools->addAction(IconsBtn);

        Label = Make<QLabel>(this, "Label1", kWarning, QString::number(kError));
        layout->addWidget(Label);
        // The caption id is valid but the hint is not, which shows that a bad hint does not undo
        // the caption.
        BadHint = Make<QLabel>(this, "Label2", kInfo, "not a number");
        layout->addWidget(BadHint);
        // With Tag -1 even a numeric hint is left alone: the tooltip is expected to remain the
        // string "290".
        Kept = Make<QLabel>(this, "Label3", -1, QString::number(kError));
        Kept->setText("Designed text");
        layout->addWidget(Kept);
        // A list has no caption to receive its Tag, so only the hint changes and the items are
        // kept.
        List = Make<QListWidget>(this, "ListBox1", kYes, QString::number(kNo));
        List->addItem("item stays");
        layout->addWidget(List);
        Button = Make<QPushButton>(this, "OkBtn", kOk, QString::number(kHelp));
        layout->addWidget(Button);
        // A plain frame shows no text; its translated caption is expected in the accessible name.
        Panel = Make<QFrame>(this, "Panel1", kAbort);
        layout->addWidget(Panel);
        Group = Make<QGroupBox>(this, "GroupBox1", kRepeat, QString::number(kIgnore));
        auto* gl = new QVBoxLayout(Group);
        Radio = Make<QRadioButton>(Group, "RadioButton1", kYes, QString::number(kNo));
        gl->addWidget(Radio);
        Check = Make<QCheckBox>(Group, "CheckBox1", kNo, QString::number(kYes));
        gl->addWidget(Check);
        layout->addWidget(Group);
        Tabs = new QTabWidget(this);
        // The page starts without a parent because addTab hands it to the tab widget. Its Tag
        // supplies the tab's caption, while the tab's hint is stored on the tab widget by index.
        Page = Make<QWidget>(nullptr, "TabSheet1", kIgnore);
        Tabs->addTab(Page, "designed");
        Tabs->setTabToolTip(0, QString::number(kAll));
        layout->addWidget(Tabs);
        Combo = Make<QComboBox>(this, "ComboBox1", 0, QString::number(kCancel));
        Combo->addItems({QString::number(kYes), QString::number(kNo)});
        layout->addWidget(Combo);
        // Items are translated in order up to the first that is not a number. Here 187 becomes
        // text, "English" stays, and 233 after it stays as digits.
        BadCombo = Make<QComboBox>(this, "ComboBox2", 0);
        BadCombo->addItems({QString::number(kOk), "English", QString::number(kNo)});
        layout->addWidget(BadCombo);
        Untagged = new QLabel("no tag", this);
        layout->addWidget(Untagged);
    }
    // The pointers are borrowed: Qt's parent chain owns the objects, so they are good for as long
    // as the form lives.
    QMenu* Menu;
    QAction *MenuItem, *MenuKept, *ToolAction, *Large, *VisualBtn, *IconsBtn;
    QLabel *Label, *BadHint, *Kept, *Untagged;
    QListWidget* List;
    QPushButton* Button;
    QFrame* Panel;
    QGroupBox* Group;
    QRadioButton* Radio;
    QCheckBox* Check;
    QTabWidget* Tabs;
    QWidget* Page;
    QComboBox *Combo, *BadCombo;
};

class TranslateFormTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        // The base is shared by whatever reads the text table, so it is saved here and put back in
        // TearDown.
        saved_ = uitest::Texts().Base;
        uitest::Texts().Base = GetParam();
    }
    void TearDown() override { uitest::Texts().Base = saved_; }
    int32_t saved_ = 0;
};

TEST_P(TranslateFormTest, EveryKindOfControl) {
    // Looks expected texts up under the base set by SetUp, so one list of checks serves both
    // languages.
    auto T = [](int id) { return QString::fromStdString(UiText(id)); };
    // An empty table would make untranslated, empty captions compare equal, so the table is
    // checked first.
    ASSERT_FALSE(T(kOk).isEmpty());
    TFormSample f;
    TranslateForm(&f);

    EXPECT_EQ(f.windowTitle(), T(kConfirm));
    EXPECT_EQ(f.Label->text(), T(kWarning));
    EXPECT_EQ(f.Label->toolTip(), T(kError));
    // A hint that is not a number stops that control after its caption.
    EXPECT_EQ(f.BadHint->text(), T(kInfo));
    EXPECT_EQ(f.BadHint->toolTip(), "not a number");
    EXPECT_EQ(f.Kept->text(), "Designed text");
    EXPECT_EQ(f.Kept->toolTip(), QString::number(kError));
    EXPECT_EQ(f.List->toolTip(), T(kNo));
    EXPECT_EQ(f.List->item(0)->text(), "item stays");
    EXPECT_EQ(f.Button->text(), T(kOk));
    EXPECT_EQ(f.Button->toolTip(), T(kHelp));
    EXPECT_EQ(f.Panel->accessibleName(), T(kAbort));
    EXPECT_EQ(f.Group->title(), T(kRepeat));
    EXPECT_EQ(f.Group->toolTip(), T(kIgnore));
    EXPECT_EQ(f.Radio->text(), T(kYes));
    EXPECT_EQ(f.Radio->toolTip(), T(kNo));
    EXPECT_EQ(f.Check->text(), T(kNo));
    EXPECT_EQ(f.Check->toolTip(), T(kYes));
    EXPECT_EQ(f.Tabs->tabText(0), T(kIgnore));
    EXPECT_EQ(f.Tabs->tabToolTip(0), T(kAll));
    EXPECT_EQ(f.Combo->toolTip(), T(kCancel));
    EXPECT_EQ(f.Combo->itemText(0), T(kYes));
    EXPECT_EQ(f.Combo->itemText(1), T(kNo));
    EXPECT_EQ(f.BadCombo->itemText(0), T(kOk));
    EXPECT_EQ(f.BadCombo->itemText(1), "English");
    EXPECT_EQ(f.BadCombo->itemText(2), QString::number(kNo));
    EXPECT_EQ(f.Untagged->text(), "no tag");

    EXPECT_EQ(f.Menu->title(), T(kAll));
    EXPECT_EQ(f.MenuItem->text(), T(kCancel));
    EXPECT_EQ(f.MenuItem->toolTip(), QString::number(kHelp));  // menu items keep their hint
    EXPECT_EQ(f.MenuKept->text(), "Designed");
    EXPECT_EQ(f.ToolAction->text(), T(kOk));
    EXPECT_EQ(f.ToolAction->toolTip(), T(kHelp));
    // Large toolbar buttons: translated whatever their Tag...
    EXPECT_EQ(f.Large->text(), QString::fromStdString(UiText(-1)));
    EXPECT_EQ(f.Large->toolTip(), T(kWarning));
    // ...except the two whose Tag holds a view style.
    EXPECT_EQ(f.VisualBtn->text(), "View");
    EXPECT_EQ(f.IconsBtn->text(), "Icons");
    // Translating must leave the Tag readable, since its number still carries the view style.
    EXPECT_EQ(f.VisualBtn->property("Tag").toInt(), 3);

    f.resize(420, 640);
    EXPECT_NE(uitest::SaveScreenshot(f, "TFormSample"), "");
}

// The suffix names each run after its language instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Languages, TranslateFormTest, ::testing::Values(kPortugueseBase, kEnglishBase),
                         [](const auto& info) { return info.param == kEnglishBase ? "English" : "Portuguese"; });

}  // namespace
