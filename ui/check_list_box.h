#pragma once
// TKvtCustomListBox: a list box over an item model of ours (texts with a
// user object each), with the selection queries of a classic list box.
// TKvtCheckListBox adds a check state (unchecked, checked, grayed) and an
// enabled flag per item, drawn as check boxes, radio buttons or check marks
// with the style's primitives, toggled by a click in the check area, the
// space bar, "+" and "-".
//
// Indexes are item numbers from 0. An index outside the list raises
// rtl::EStringListError ("Erro: <index>").
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vornix {

enum class TCheckBoxState : int { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };
static_assert(int(TCheckBoxState::cbGrayed) == 2);

enum class TCheckKind : int { ckCheckBoxes = 0, ckRadioButtons = 1, ckCheckMarks = 2 };

// One item's check record; an item without one reads as unchecked and
// enabled. The record is made on the first write.
struct TCheckListBoxItem {
    TCheckBoxState State = TCheckBoxState::cbUnchecked;
    bool Enabled = true;
    void* Data = nullptr;  // the user's object of the item
};

// The rows of a list box: text, user object and (for the check list) the
// check record.
class TKvtListBoxModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { StateRole = Qt::UserRole + 1, EnabledRole };
    struct Row {
        QString Text;
        std::unique_ptr<TCheckListBoxItem> Check;
    };
    explicit TKvtListBoxModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    std::vector<Row> Rows;
    // Tells the views that `row` changed.
    void RowChanged(int row);
    void InsertRow(int at, Row row);
    void RemoveRowAt(int at);
    void ClearRows();
    void SwapRows(int a, int b);
    void MoveRow(int from, int to);
    // Sorts the rows by text, ignoring case (stable).
    void SortRows();
};

class TKvtCustomListBox : public QListView {
    Q_OBJECT
public:
    explicit TKvtCustomListBox(QWidget* parent = nullptr);
    ~TKvtCustomListBox() override;

    // ---- Items ----------------------------------------------------------------------
    int Count() const;
    std::string Item(int index) const;
    void SetItem(int index, const std::string& text);
    // The user's object of the item.
    void* Object(int index) const;
    void SetObject(int index, void* object);
    // Appends (or, when Sorted, puts the text in its sorted place); returns
    // the item's index.
    int AddItem(const std::string& text, void* object = nullptr);
    void InsertItem(int index, const std::string& text, void* object = nullptr);
    void DeleteItem(int index);
    void Clear();
    // Swaps two items, their check state and enabled flag with them.
    void Exchange(int a, int b);
    // Moves an item (with its state and flag) to `to`.
    void Move(int from, int to);
    // The first item of that text, compared ignoring case; -1 when none.
    int IndexOf(const std::string& text) const;
    void BeginUpdate();
    void EndUpdate();

    // ---- Settings ----------------------------------------------------------------------
    bool Sorted() const { return FSorted; }
    // Sorting an existing list re-sorts it.
    void SetSorted(bool sorted);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool multi);
    bool ExtendedSelect() const { return FExtendedSelect; }
    void SetExtendedSelect(bool extended);
    // A selected item is drawn on the button face while the control has no
    // focus.
    bool GraySelection = false;
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);

    // ---- Selection queries -------------------------------------------------------------
    int GetItemIndex() const;
    void SetItemIndex(int index);
    int GetSelCount() const;
    bool GetSelected(int index) const;
    void SetSelected(int index, bool selected);
    // The item under a point of the viewport: -1 outside the viewport, the
    // count below the last item (-1 there when `existing`).
    int ItemAtPos(const QPoint& pos, bool existing) const;
    // The item's rectangle in the viewport; the count gives the rectangle
    // below the last item, beyond that an empty one.
    QRect ItemRect(int index) const;
    // The widest item's width (the horizontal extent the scroll bar covers).
    int HorizontalExtent() const;

    TKvtListBoxModel* Model() const { return FModel; }

protected:
    void CheckIndex(int index) const;
    // The extra width of an item in front of its text (the check area).
    virtual int ItemIndent() const { return 0; }
    void ApplySelectionMode();

    TKvtListBoxModel* FModel;
    bool FSorted = false;
    bool FMultiSelect = false;
    bool FExtendedSelect = true;
    int FItemHeight = 16;
    int FUpdateCount = 0;
};

class TKvtCheckListBox;

// Paints an item: the check image in the check area, the text beside it
// (gray for a disabled item).
class TCheckListBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TCheckListBoxDelegate(TKvtCheckListBox* owner);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TKvtCheckListBox* FOwner;
};

class TKvtCheckListBox : public TKvtCustomListBox {
    Q_OBJECT
public:
    using TChangeStateEvent = std::function<void(TKvtCheckListBox* Sender, int Index)>;
    using TNotifyEvent = std::function<void(TKvtCheckListBox* Sender)>;

    explicit TKvtCheckListBox(QWidget* parent = nullptr);
    ~TKvtCheckListBox() override;

    bool AllowGrayed = false;
    TCheckKind CheckKind() const { return FCheckKind; }
    // Becoming radio buttons checks CheckedIndex (or item 0) so exactly one
    // item is checked.
    void SetCheckKind(TCheckKind kind);
    // With radio buttons the first checked item, else -1.
    int CheckedIndex() const;
    // With radio buttons and items present, checks item max(value, 0).
    void SetCheckedIndex(int value);

    TCheckBoxState GetState(int index) const;
    void SetState(int index, TCheckBoxState state);
    bool GetChecked(int index) const;
    void SetChecked(int index, bool checked);
    bool GetItemEnabled(int index) const;
    void SetItemEnabled(int index, bool enabled);
    // Check boxes and check marks only: every item (or every enabled one).
    void SetAllStates(TCheckBoxState state, bool enabledOnly);

    // After every state change made by SetState.
    TChangeStateEvent OnStateChange;
    // After a user toggle and after "+" and "-".
    TNotifyEvent OnClickCheck;

    // The check image's side and the check area (image + 2) of an item.
    int CheckImageSize() const;
    int CheckAreaWidth() const { return CheckImageSize() + 2; }
    // The check area of the item's rectangle (at the right for right to left).
    QRect CheckArea(const QRect& itemRect) const;
    // Paints the check image of a state into `area`, centred.
    void DrawCheck(QPainter* painter, const QRect& area, TCheckBoxState state, bool enabled) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    int ItemIndent() const override { return CheckAreaWidth(); }

private:
    TCheckListBoxItem& Record(int index);
    void ToggleClickCheck(int index);
    void RepairRadio();

    TCheckKind FCheckKind = TCheckKind::ckCheckBoxes;
    bool FRadioRepair = false;
};

}  // namespace vornix
