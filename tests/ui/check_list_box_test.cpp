// The check-list box driven with Qt Test: clicks in and beside the check
// area, the space bar, "+" and "-", radio buttons, disabled items, and the
// list operations that must keep each item's state with its text.
#include "ui/check_list_box.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "rtl/exceptions.h"

namespace {

using namespace vornix;
using S = TCheckBoxState;

// Each test gets its own fixture and so a fresh four-item box. The two callbacks record into
// changes and clickChecks, which lets a test tell a click on the check area from a plain
// selection.
class CheckListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        box.resize(240, 200);
        for (const char* t : {"zero", "one", "two", "three"}) box.AddItem(t);
        box.OnStateChange = [this](TKvtCheckListBox*, int i) { changes.push_back(i); };
        box.OnClickCheck = [this](TKvtCheckListBox*) { ++clickChecks; };
        box.show();
        // The item rectangles and the simulated clicks need a window that is really on screen. If
        // it is never exposed, the fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    }
    // The point is in viewport coordinates, which is why ClickCheck sends its click to
    // box.viewport() and not to the box.
    QPoint CheckPoint(int i) { return box.CheckArea(box.ItemRect(i)).center(); }
    // Twenty pixels past the check area on the row's middle line: still on the item, but outside
    // the part that toggles it.
    QPoint TextPoint(int i) {
        QRect r = box.ItemRect(i);
        return QPoint(r.left() + box.CheckAreaWidth() + 20, r.center().y());
    }
    void ClickCheck(int i) { QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, CheckPoint(i)); }
    // Reads all rows in index order, so one comparison also catches a neighbour that changed by
    // mistake.
    std::vector<S> States() {
        std::vector<S> out;
        for (int i = 0; i < box.Count(); ++i) out.push_back(box.GetState(i));
        return out;
    }
    TKvtCheckListBox box;
    std::vector<int> changes;
    int clickChecks = 0;
};

TEST_F(CheckListBoxTest, RadioButtonsKeepExactlyOneChecked) {
    box.SetCheckKind(TCheckKind::ckRadioButtons);
    // Becoming radio buttons checks item 0.
    EXPECT_EQ(States(), (std::vector<S>{S::cbChecked, S::cbUnchecked, S::cbUnchecked, S::cbUnchecked}));
    EXPECT_EQ(box.CheckedIndex(), 0);
    ClickCheck(2);
    EXPECT_EQ(States(), (std::vector<S>{S::cbUnchecked, S::cbUnchecked, S::cbChecked, S::cbUnchecked}));
    EXPECT_EQ(box.CheckedIndex(), 2);
    // Unchecking the checked one is refused, by click and by code.
    ClickCheck(2);
    box.SetChecked(2, false);
    EXPECT_EQ(box.CheckedIndex(), 2);
    // Grayed is never reached, even when allowed.
    box.AllowGrayed = true;
    // The new item goes straight to checked and item 2 loses its mark in the same click.
    ClickCheck(1);
    EXPECT_EQ(box.GetState(1), S::cbChecked);
    EXPECT_EQ(box.GetState(2), S::cbUnchecked);
    // A negative index does not clear the group: the mark moves from item 1 back to item 0.
    box.SetCheckedIndex(-5);
    EXPECT_EQ(box.CheckedIndex(), 0);
    // "+" and "-" do nothing to radio buttons.
    box.setFocus();
    QTest::keyClick(&box, '+');
    QTest::keyClick(&box, '-');
    EXPECT_EQ(box.CheckedIndex(), 0);
}

TEST_F(CheckListBoxTest, CheckMarksWithGrayedCycleOnTheCheckArea) {
    box.SetCheckKind(TCheckKind::ckCheckMarks);
    box.AllowGrayed = true;
    box.SetMultiSelect(true);
    std::vector<S> seen;
    // Three clicks walk the whole cycle from the initial unchecked state: grayed, checked, then
    // unchecked again.
    for (int k = 0; k < 3; ++k) {
        ClickCheck(1);
        seen.push_back(box.GetState(1));
    }
    EXPECT_EQ(seen, (std::vector<S>{S::cbGrayed, S::cbChecked, S::cbUnchecked}));
    EXPECT_EQ(clickChecks, 3);
    // The callback gets the index of the changed item, once for each click, hence three ones.
    EXPECT_EQ(changes, (std::vector<int>{1, 1, 1}));
    // Without AllowGrayed the cycle is unchecked, checked.
    box.AllowGrayed = false;
    ClickCheck(3);
    EXPECT_EQ(box.GetState(3), S::cbChecked);
    ClickCheck(3);
    EXPECT_EQ(box.GetState(3), S::cbUnchecked);
}

TEST_F(CheckListBoxTest, ClickOnTheTextSelectsWithoutToggling) {
    box.SetCheckKind(TCheckKind::ckCheckBoxes);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, TextPoint(2));
    EXPECT_EQ(box.GetItemIndex(), 2);
    EXPECT_TRUE(box.GetSelected(2));
    EXPECT_EQ(box.GetSelCount(), 1);
    EXPECT_EQ(box.GetState(2), S::cbUnchecked);
    EXPECT_EQ(clickChecks, 0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(CheckListBoxTest, DisabledItemsIgnoreClicksSpacePlusAndMinus) {
    box.SetCheckKind(TCheckKind::ckCheckMarks);
    // Disabling stops the mouse and the keys only. SetChecked further down still changes the item.
    box.SetItemEnabled(1, false);
    EXPECT_FALSE(box.GetItemEnabled(1));
    EXPECT_TRUE(box.GetItemEnabled(0));
    ClickCheck(1);
    EXPECT_EQ(box.GetState(1), S::cbUnchecked);
    box.setFocus();
    // Makes the disabled item current, so that the space bar is aimed at it.
    box.SetItemIndex(1);
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(box.GetState(1), S::cbUnchecked);
    QTest::keyClick(&box, '+');
    // Plus checks every enabled item and steps over item 1.
    EXPECT_EQ(States(), (std::vector<S>{S::cbChecked, S::cbUnchecked, S::cbChecked, S::cbChecked}));
    box.SetChecked(1, true);  // code may still set it
    QTest::keyClick(&box, '-');
    // All four were checked before the minus. Item 1 keeps the mark that code gave it, because
    // minus skips disabled items too.
    EXPECT_EQ(States(), (std::vector<S>{S::cbUnchecked, S::cbChecked, S::cbUnchecked, S::cbUnchecked}));
    // The plus alone changed three items, so a total of two shows that such a key is not counted
    // once per item.
    EXPECT_EQ(clickChecks, 2);
    // The space bar toggles an enabled current item and is swallowed.
    box.SetItemIndex(2);
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(box.GetState(2), S::cbChecked);
    EXPECT_EQ(box.GetItemIndex(), 2);
}

TEST_F(CheckListBoxTest, ExchangeMoveAndSortKeepStatesWithTheirTexts) {
    box.SetCheckKind(TCheckKind::ckCheckMarks);
    box.AllowGrayed = true;
    box.SetState(0, S::cbGrayed);
    box.SetState(3, S::cbChecked);
    box.SetItemEnabled(3, false);
    int object = 7;
    box.SetObject(0, &object);
    // The order becomes three, one, two, zero. The enabled flag and the attached object must
    // travel along with the state.
    box.Exchange(0, 3);
    EXPECT_EQ(box.Item(0), "three");
    EXPECT_EQ(box.GetState(0), S::cbChecked);
    EXPECT_FALSE(box.GetItemEnabled(0));
    EXPECT_EQ(box.Item(3), "zero");
    EXPECT_EQ(box.GetState(3), S::cbGrayed);
    EXPECT_EQ(box.Object(3), &object);
    // Move takes "zero" out and puts it back at 1, giving three, zero, one, two; "one" is pushed
    // down to index 2.
    box.Move(3, 1);
    EXPECT_EQ(box.Item(1), "zero");
    EXPECT_EQ(box.GetState(1), S::cbGrayed);
    EXPECT_EQ(box.Item(2), "one");
    // Sorting gives one, three, two, zero, so both marked items change rows once more.
    box.SetSorted(true);
    EXPECT_EQ(box.Item(0), "one");
    EXPECT_EQ(box.Item(3), "zero");
    EXPECT_EQ(box.GetState(3), S::cbGrayed);
    EXPECT_EQ(box.Item(1), "three");
    EXPECT_EQ(box.GetState(1), S::cbChecked);
    // In a sorted list AddItem returns the place where the text was inserted, not the end.
    // Everything else moves down one, which puts "zero" at 4; the lookup ignores case.
    EXPECT_EQ(box.AddItem("alpha"), 0);
    EXPECT_EQ(box.IndexOf("ZERO"), 4);
    EXPECT_THROW(box.GetState(9), rtl::EStringListError);
    EXPECT_THROW(box.Exchange(0, -1), rtl::EStringListError);
}

TEST_F(CheckListBoxTest, PositionsRectanglesAndExtent) {
    const int count = box.Count();
    EXPECT_EQ(box.ItemAtPos(TextPoint(2), true), 2);
    // The index one past the last item is valid here and gives the empty row just below it; one
    // further gives an empty rectangle.
    const QRect below = box.ItemRect(count);
    EXPECT_EQ(below.top(), box.ItemRect(count - 1).bottom() + 1);
    EXPECT_EQ(box.ItemAtPos(below.center(), true), -1);
    // The second argument decides what a point below the last item means: true gives -1, false
    // gives the item count. A point left of the box is -1 even with false.
    EXPECT_EQ(box.ItemAtPos(below.center(), false), count);
    EXPECT_EQ(box.ItemAtPos(QPoint(-3, 5), false), -1);
    EXPECT_TRUE(box.ItemRect(count + 1).isEmpty());
    EXPECT_GE(box.ItemRect(0).height(), box.CheckImageSize());
    const int before = box.HorizontalExtent();
    // The extent follows the text width, so one very long item must widen it.
    box.AddItem(std::string(200, 'W'));
    EXPECT_GT(box.HorizontalExtent(), before);
    EXPECT_GT(box.HorizontalExtent(), box.CheckAreaWidth());
    // Multi-select: ctrl-clicks on the text select several items.
    box.SetMultiSelect(true);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, TextPoint(0));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ControlModifier, TextPoint(2));
    EXPECT_EQ(box.GetSelCount(), 2);
    EXPECT_TRUE(box.GetSelected(0) && box.GetSelected(2) && !box.GetSelected(1));
}

TEST_F(CheckListBoxTest, SetAllStatesOnlyForBoxesAndMarks) {
    box.SetCheckKind(TCheckKind::ckCheckBoxes);
    box.SetItemEnabled(2, false);
    // With true as second argument the disabled item 2 is left alone; the later call with false
    // reaches it as well.
    box.SetAllStates(S::cbChecked, true);
    EXPECT_EQ(States(), (std::vector<S>{S::cbChecked, S::cbChecked, S::cbUnchecked, S::cbChecked}));
    box.SetAllStates(S::cbGrayed, false);
    EXPECT_EQ(States(), (std::vector<S>(4, S::cbGrayed)));
    box.SetCheckKind(TCheckKind::ckRadioButtons);
    // Radio buttons must keep one item checked, so the request to uncheck everything leaves item 0
    // as it was.
    box.SetAllStates(S::cbUnchecked, false);
    EXPECT_EQ(box.CheckedIndex(), 0);
}

}  // namespace
