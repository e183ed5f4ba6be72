/*
 * Implements a list box on Qt's list view whose rows can carry a check state, an enabled flag and
 * a user pointer. The model holds the rows; the list box classes edit them directly, and a visible
 * change has to go through the model's helpers or RowChanged for the view to follow. The delegate
 * reads state and flag by role and hands the mark back to DrawCheck, placed by the same CheckArea
 * that mouse presses are tested against. Clicks and Space pass through ToggleClickCheck to
 * SetState, which keeps radio rows exclusive and raises the change event.
 */
#include "ui/check_list_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <algorithm>

#include "rtl/exceptions.h"

namespace vornix {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Check marks: a checked folder item selects its subfolders, shown green;
// a grayed mark stands for a single file.
const QColor kCheckedMarkColour(0, 128, 0);
const QColor kGrayedMarkColour(128, 128, 128);

}  // namespace

// ---- Model --------------------------------------------------------------------------------

int TKvtListBoxModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows have no children in a flat list.
    return parent.isValid() ? 0 : int(Rows.size());
}

QVariant TKvtListBoxModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(Rows.size())) return {};
    const Row& r = Rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return r.Text;
    case StateRole:
        // The Check record is optional. A row without one answers with state 0 and enabled, so
        // plain rows need no allocation.
        return r.Check ? int(r.Check->State) : 0;
    case EnabledRole:
        return r.Check ? r.Check->Enabled : true;
    default:
        return {};
    }
}

Qt::ItemFlags TKvtListBoxModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows stay enabled for Qt even when their own Enabled flag is false. They can still be
    // selected; the flag affects painting and toggling.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void TKvtListBoxModel::RowChanged(int row) {
    QModelIndex i = index(row);
    emit dataChanged(i, i);
}

// The begin and end calls must enclose the edit so that the view can adjust its indexes. A
// position equal to the row count appends.
void TKvtListBoxModel::InsertRow(int at, Row row) {
    beginInsertRows({}, at, at);
    Rows.insert(Rows.begin() + at, std::move(row));
    endInsertRows();
}

void TKvtListBoxModel::RemoveRowAt(int at) {
    beginRemoveRows({}, at, at);
    Rows.erase(Rows.begin() + at);
    endRemoveRows();
}

void TKvtListBoxModel::ClearRows() {
    beginResetModel();
    Rows.clear();
    endResetModel();
}

// Only the contents trade places. Qt sees two changed rows, not a move, so selection and current
// item stay at their positions instead of following the text.
void TKvtListBoxModel::SwapRows(int a, int b) {
    if (a == b) return;
    std::swap(Rows[size_t(a)], Rows[size_t(b)]);
    RowChanged(a);
    RowChanged(b);
}

void TKvtListBoxModel::MoveRow(int from, int to) {
    if (from == to) return;
    // Qt counts the destination before the move.
    const int dest = to > from ? to + 1 : to;
    // Moving row 1 to 3 in A B C D announces destination 4. Erasing leaves A C D, and inserting at
    // 3 gives A C D B, so the final position is the one asked for.
    beginMoveRows({}, from, from, {}, dest);
    Row r = std::move(Rows[size_t(from)]);
    Rows.erase(Rows.begin() + from);
    Rows.insert(Rows.begin() + to, std::move(r));
    endMoveRows();
}

void TKvtListBoxModel::SortRows() {
    beginResetModel();
    // The stable sort keeps the existing order of texts that differ only in case. The surrounding
    // reset makes the view drop its selection and current item.
    std::stable_sort(Rows.begin(), Rows.end(), [](const Row& a, const Row& b) {
        return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
    });
    endResetModel();
}

// ---- TKvtCustomListBox ---------------------------------------------------------------------

TKvtCustomListBox::TKvtCustomListBox(QWidget* parent) : QListView(parent), FModel(new TKvtListBoxModel(this)) {
    setModel(FModel);
    // The view may then measure one row and reuse the size, so the rows have to share one height.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    resize(121, 97);
    ApplySelectionMode();
}

TKvtCustomListBox::~TKvtCustomListBox() = default;

void TKvtCustomListBox::CheckIndex(int index) const {
    // Row access below uses the vector's unchecked operator, so the public methods call this first
    // and turn a bad index into an exception.
    if (index < 0 || index >= Count()) throw rtl::EStringListError("Erro: " + std::to_string(index));
}

int TKvtCustomListBox::Count() const { return int(FModel->Rows.size()); }

std::string TKvtCustomListBox::Item(int index) const {
    CheckIndex(index);
    return FModel->Rows[size_t(index)].Text.toStdString();
}

void TKvtCustomListBox::SetItem(int index, const std::string& text) {
    CheckIndex(index);
    // The row is changed where it stands; a sorted list is not reordered by it.
    FModel->Rows[size_t(index)].Text = Q(text);
    FModel->RowChanged(index);
}

void* TKvtCustomListBox::Object(int index) const {
    CheckIndex(index);
    const auto& r = FModel->Rows[size_t(index)];
    return r.Check ? r.Check->Data : nullptr;
}

void TKvtCustomListBox::SetObject(int index, void* object) {
    CheckIndex(index);
    auto& r = FModel->Rows[size_t(index)];
    // The record is created on first use. No change signal follows because the pointer is not
    // exposed through a model role.
    if (!r.Check) r.Check = std::make_unique<TCheckListBoxItem>();
    r.Check->Data = object;
}

int TKvtCustomListBox::AddItem(const std::string& text, void* object) {
    int at = Count();
    const QString t = Q(text);
    if (FSorted) {
        // The binary search relies on rows already being in case-insensitive order. It finds the
        // slot after equal texts: adding "b" to a, B, c gives position 2.
        auto it = std::upper_bound(FModel->Rows.begin(), FModel->Rows.end(), t,
                                   [](const QString& v, const TKvtListBoxModel::Row& r) {
                                       return v.compare(r.Text, Qt::CaseInsensitive) < 0;
                                   });
        at = int(it - FModel->Rows.begin());
    }
    InsertItem(at, text, object);
    return at;
}

void TKvtCustomListBox::InsertItem(int index, const std::string& text, void* object) {
    // The row count itself is a valid position here, unlike in CheckIndex, and appends. The
    // position is taken as given even when the list is sorted.
    if (index < 0 || index > Count()) throw rtl::EStringListError("Erro: " + std::to_string(index));
    TKvtListBoxModel::Row row;
    row.Text = Q(text);
    if (object) {
        row.Check = std::make_unique<TCheckListBoxItem>();
        row.Check->Data = object;
    }
    FModel->InsertRow(index, std::move(row));
}

void TKvtCustomListBox::DeleteItem(int index) {
    CheckIndex(index);
    FModel->RemoveRowAt(index);
}

void TKvtCustomListBox::Clear() { FModel->ClearRows(); }

void TKvtCustomListBox::Exchange(int a, int b) {
    CheckIndex(a);
    CheckIndex(b);
    FModel->SwapRows(a, b);
}

void TKvtCustomListBox::Move(int from, int to) {
    CheckIndex(from);
    CheckIndex(to);
    FModel->MoveRow(from, to);
}

// Scans from the top and ignores case, so among duplicates the first wins; -1 means no match.
int TKvtCustomListBox::IndexOf(const std::string& text) const {
    const QString t = Q(text);
    for (int i = 0; i < Count(); ++i)
        if (FModel->Rows[size_t(i)].Text.compare(t, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TKvtCustomListBox::BeginUpdate() {
    // Calls nest: only the outermost BeginUpdate stops painting, and only its matching EndUpdate
    // resumes it.
    if (FUpdateCount++ == 0) setUpdatesEnabled(false);
}

void TKvtCustomListBox::EndUpdate() {
    // A surplus EndUpdate is ignored, which keeps the counter from going negative.
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

void TKvtCustomListBox::SetSorted(bool sorted) {
    if (FSorted == sorted) return;
    FSorted = sorted;
    // Turning sorting off keeps the present order; later AddItem calls then append.
    if (!sorted) return;
    FModel->SortRows();
}

void TKvtCustomListBox::SetMultiSelect(bool multi) {
    FMultiSelect = multi;
    ApplySelectionMode();
}

void TKvtCustomListBox::SetExtendedSelect(bool extended) {
    FExtendedSelect = extended;
    ApplySelectionMode();
}

void TKvtCustomListBox::ApplySelectionMode() {
    // The extended flag counts only while multiple selection is on, but it is remembered, so the
    // two setters can be called in either order.
    if (!FMultiSelect)
        setSelectionMode(QAbstractItemView::SingleSelection);
    else
        setSelectionMode(FExtendedSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::MultiSelection);
}

void TKvtCustomListBox::SetItemHeight(int height) {
    // Heights below 1 are raised to 1. The layout is redone because the delegate's size hint reads
    // this value.
    FItemHeight = std::max(1, height);
    doItemsLayout();
}

int TKvtCustomListBox::GetItemIndex() const {
    QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TKvtCustomListBox::SetItemIndex(int index) {
    if (index == GetItemIndex()) return;
    // An index outside the list clears the current item instead of throwing, so -1 can be used to
    // mean none.
    if (index < 0 || index >= Count()) {
        setCurrentIndex({});
        return;
    }
    setCurrentIndex(FModel->index(index));
}

int TKvtCustomListBox::GetSelCount() const { return int(selectionModel()->selectedRows().size()); }

bool TKvtCustomListBox::GetSelected(int index) const {
    CheckIndex(index);
    return selectionModel()->isRowSelected(index, {});
}

void TKvtCustomListBox::SetSelected(int index, bool selected) {
    CheckIndex(index);
    // This goes to the selection model directly, so the current item reported by GetItemIndex does
    // not move.
    selectionModel()->select(FModel->index(index),
                             selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int TKvtCustomListBox::ItemAtPos(const QPoint& pos, bool existing) const {
    if (!viewport()->rect().contains(pos)) return -1;
    QModelIndex i = indexAt(pos);
    if (i.isValid()) return i.row();
    // Below the last row the caller chooses the answer: -1 for no item, or the count as the place
    // where a new one would go, such as 3 in a list of three.
    return existing ? -1 : Count();
}

QRect TKvtCustomListBox::ItemRect(int index) const {
    const int count = Count();
    // One past the end is accepted and gives the slot after the last row: a last row at top 40
    // with height 20 yields top 60. An empty list uses the viewport width and the item height.
    if (index < 0 || index > count) return {};
    if (index < count) return visualRect(FModel->index(index));
    if (count == 0) return QRect(0, 0, viewport()->width(), FItemHeight);
    QRect last = visualRect(FModel->index(count - 1));
    return last.translated(0, last.height());
}

int TKvtCustomListBox::HorizontalExtent() const {
    const QFontMetrics fm(font());
    int widest = 0;
    // The added letter leaves a margin after the text, as in the delegate's size hint. With no
    // rows only the indent remains.
    for (const auto& r : FModel->Rows) widest = std::max(widest, fm.horizontalAdvance(r.Text + "x"));
    return widest + ItemIndent();
}

// ---- Delegate ---------------------------------------------------------------------------------

TCheckListBoxDelegate::TCheckListBoxDelegate(TKvtCheckListBox* owner) : QStyledItemDelegate(owner), FOwner(owner) {}

QSize TCheckListBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics fm(option.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    // The row must fit the font, the mark and the configured height, so the largest wins: 17, 13
    // and 20 give 20.
    const int height = std::max({fm.boundingRect("Wg").height(), FOwner->CheckImageSize(), FOwner->ItemHeight()});
    return QSize(fm.horizontalAdvance(text + "x") + FOwner->CheckAreaWidth() + 2, height);
}

void TCheckListBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const auto state = TCheckBoxState(index.data(TKvtListBoxModel::StateRole).toInt());
    const bool enabled = index.data(TKvtListBoxModel::EnabledRole).toBool();
    const QRect area = FOwner->CheckArea(option.rect);
    painter->save();
    // The mark's strip gets the plain background, so a selected row is highlighted beside the mark
    // and not under it.
    painter->fillRect(area, option.palette.base());
    FOwner->DrawCheck(painter, area, state, enabled);
    painter->restore();

    QStyleOptionViewItem textOption(option);
    initStyleOption(&textOption, index);
    // The text area shrinks on the side where CheckArea puts the mark. With an area 17 wide, a
    // left-to-right row starting at 0 gets its text from 17.
    if (option.direction == Qt::RightToLeft)
        textOption.rect.setRight(option.rect.right() - FOwner->CheckAreaWidth());
    else
        textOption.rect.setLeft(option.rect.left() + FOwner->CheckAreaWidth());
    const bool selected = textOption.state & QStyle::State_Selected;
    // Without focus the highlight takes the button colours. This precedes the disabled case, which
    // may then replace the text colour again.
    if (FOwner->GraySelection && selected && !FOwner->hasFocus()) {
        textOption.palette.setColor(QPalette::Highlight, textOption.palette.color(QPalette::Button));
        textOption.palette.setColor(QPalette::HighlightedText, textOption.palette.color(QPalette::ButtonText));
    }
    if (!enabled) {
        const QColor gray = textOption.palette.color(QPalette::Disabled, QPalette::Text);
        textOption.palette.setColor(QPalette::Text, gray);
        if (selected)
            textOption.palette.setColor(QPalette::HighlightedText,
                                        textOption.palette.color(QPalette::Inactive, QPalette::HighlightedText)
                                            .darker(120));
    }
    // The option may carry no widget, in which case the application's style draws the row.
    QStyle* style = textOption.widget ? textOption.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &textOption, painter, textOption.widget);
}

// ---- TKvtCheckListBox -------------------------------------------------------------------------

TKvtCheckListBox::TKvtCheckListBox(QWidget* parent) : TKvtCustomListBox(parent) {
    // Qt does not take ownership of an item delegate; the constructor passes this list box as its
    // parent, which frees it.
    setItemDelegate(new TCheckListBoxDelegate(this));
    setUniformItemSizes(true);
}

TKvtCheckListBox::~TKvtCheckListBox() = default;

int TKvtCheckListBox::CheckImageSize() const {
    const QStyle* s = style();
    // Taking the larger of the check box and radio sizes keeps the mark area steady when the kind
    // changes, and 13 is the lower limit.
    return std::max({s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                     s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this), 13});
}

QRect TKvtCheckListBox::CheckArea(const QRect& itemRect) const {
    const int w = CheckAreaWidth();
    // QRect::right() is the last pixel inside, hence the added 1. A row from 0 to 99 with a width
    // of 17 gives an area from 83 to 99.
    if (layoutDirection() == Qt::RightToLeft)
        return QRect(itemRect.right() - w + 1, itemRect.top(), w, itemRect.height());
    return QRect(itemRect.left(), itemRect.top(), w, itemRect.height());
}

void TKvtCheckListBox::DrawCheck(QPainter* painter, const QRect& area, TCheckBoxState state, bool enabled) const {
    const int side = CheckImageSize();
    QStyleOptionButton opt;
    opt.initFrom(this);
    // The square is centred in the area: a side of 13 in a width of 17 leaves 2 pixels on the
    // left.
    opt.rect = QRect(area.left() + (area.width() - side) / 2, area.top() + (area.height() - side) / 2, side, side);
    // initFrom copies the state of the whole list box, so focus and hover are removed and the
    // row's own flag decides whether the mark looks enabled.
    opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (enabled)
        opt.state |= QStyle::State_Enabled;
    else
        opt.state &= ~QStyle::State_Enabled;
    // Radio buttons have no third look. GetState reports the same mapping, and the stored value is
    // kept, so it can show again under another kind.
    if (FCheckKind == TCheckKind::ckRadioButtons && state == TCheckBoxState::cbGrayed)
        state = TCheckBoxState::cbUnchecked;
    switch (state) {
    case TCheckBoxState::cbUnchecked: opt.state |= QStyle::State_Off; break;
    case TCheckBoxState::cbChecked: opt.state |= QStyle::State_On; break;
    case TCheckBoxState::cbGrayed: opt.state |= QStyle::State_NoChange; break;
    }
    switch (FCheckKind) {
    case TCheckKind::ckCheckBoxes:
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, painter, this);
        break;
    case TCheckKind::ckRadioButtons:
        style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &opt, painter, this);
        break;
    case TCheckKind::ckCheckMarks: {
        if (state == TCheckBoxState::cbUnchecked) break;
        // A bare mark: green for checked, gray for grayed, faded when the
        // item is disabled.
        QColor c = state == TCheckBoxState::cbChecked ? kCheckedMarkColour : kGrayedMarkColour;
        if (!enabled) c = c.lighter(170);
        // The mark is drawn as on and enabled whatever the row's state, leaving the colour to
        // carry the difference. It is set for several palette roles because styles differ in which
        // one they read.
        opt.state = (opt.state & ~(QStyle::State_Off | QStyle::State_NoChange)) | QStyle::State_On |
                    QStyle::State_Enabled;
        for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
            opt.palette.setColor(role, c);
        style()->drawPrimitive(QStyle::PE_IndicatorMenuCheckMark, &opt, painter, this);
        break;
    }
    }
}

// Returns the row's record, creating it if needed. The index is not checked here, so callers do
// that first.
TCheckListBoxItem& TKvtCheckListBox::Record(int index) {
    auto& r = FModel->Rows[size_t(index)];
    if (!r.Check) r.Check = std::make_unique<TCheckListBoxItem>();
    return *r.Check;
}

TCheckBoxState TKvtCheckListBox::GetState(int index) const {
    CheckIndex(index);
    const auto& r = FModel->Rows[size_t(index)];
    if (!r.Check) return TCheckBoxState::cbUnchecked;
    if (FCheckKind == TCheckKind::ckRadioButtons && r.Check->State == TCheckBoxState::cbGrayed)
        return TCheckBoxState::cbUnchecked;
    return r.Check->State;
}

void TKvtCheckListBox::SetState(int index, TCheckBoxState state) {
    CheckIndex(index);
    const auto& row = FModel->Rows[size_t(index)];
    const TCheckBoxState current = row.Check ? row.Check->State : TCheckBoxState::cbUnchecked;
    // An unchanged state raises no event. RepairRadio lifts this exit because it has to run the
    // clearing loop even for a row that is already checked.
    if (current == state && !FRadioRepair) return;
    const bool radio = FCheckKind == TCheckKind::ckRadioButtons;
    // A checked radio row cannot be cleared directly; it gives way only when another row is
    // checked.
    if (radio && current == TCheckBoxState::cbChecked && state != TCheckBoxState::cbChecked) return;
    Record(index).State = state;
    if (radio && state == TCheckBoxState::cbChecked) {
        for (int i = 0; i < Count(); ++i) {
            if (i == index) continue;
            auto& other = FModel->Rows[size_t(i)];
            if (other.Check && other.Check->State == TCheckBoxState::cbChecked) {
                // The other row is written directly, since SetState would refuse to clear it. It
                // gets a repaint but no OnStateChange.
                other.Check->State = TCheckBoxState::cbUnchecked;
                FModel->RowChanged(i);
            }
        }
    }
    FModel->RowChanged(index);
    // The event comes last, so a handler already finds the other radio rows cleared.
    if (OnStateChange) OnStateChange(this, index);
}

bool TKvtCheckListBox::GetChecked(int index) const { return GetState(index) == TCheckBoxState::cbChecked; }

void TKvtCheckListBox::SetChecked(int index, bool checked) {
    SetState(index, checked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

bool TKvtCheckListBox::GetItemEnabled(int index) const {
    CheckIndex(index);
    const auto& r = FModel->Rows[size_t(index)];
    return r.Check ? r.Check->Enabled : true;
}

void TKvtCheckListBox::SetItemEnabled(int index, bool enabled) {
    CheckIndex(index);
    // Comparing first avoids creating a record just to store the default.
    if (GetItemEnabled(index) == enabled) return;
    Record(index).Enabled = enabled;
    FModel->RowChanged(index);
}

void TKvtCheckListBox::SetAllStates(TCheckBoxState state, bool enabledOnly) {
    // Setting many rows at once would conflict with the single choice of radio rows, so nothing
    // happens for them.
    if (FCheckKind == TCheckKind::ckRadioButtons) return;
    for (int i = 0; i < Count(); ++i)
        if (!enabledOnly || GetItemEnabled(i)) SetState(i, state);
}

void TKvtCheckListBox::SetCheckKind(TCheckKind kind) {
    if (FCheckKind == kind) return;
    FCheckKind = kind;
    // The repair must follow the assignment, because CheckedIndex and SetState look at the new
    // kind. Switching away from radio buttons leaves the stored states as they are.
    if (kind == TCheckKind::ckRadioButtons) RepairRadio();
    viewport()->update();
}

// Brings existing states down to one checked row. With rows 1 and 3 checked, row 1 stays and row 3
// is cleared; with none checked, row 0 is chosen. An empty list is left alone.
void TKvtCheckListBox::RepairRadio() {
    if (Count() == 0) return;
    int checked = CheckedIndex();
    FRadioRepair = true;
    // SetState can run a user handler that throws. The flag is reset on that path too, or later
    // calls with an unchanged state would keep raising events.
    try {
        SetState(std::max(checked, 0), TCheckBoxState::cbChecked);
    } catch (...) {
        FRadioRepair = false;
        throw;
    }
    FRadioRepair = false;
}

int TKvtCheckListBox::CheckedIndex() const {
    if (FCheckKind != TCheckKind::ckRadioButtons) return -1;
    for (int i = 0; i < Count(); ++i)
        if (GetState(i) == TCheckBoxState::cbChecked) return i;
    return -1;
}

void TKvtCheckListBox::SetCheckedIndex(int value) {
    if (FCheckKind != TCheckKind::ckRadioButtons || Count() == 0) return;
    // The value is clamped to the list: with three rows, 7 selects row 2 and -1 selects row 0.
    SetState(std::min(std::max(value, 0), Count() - 1), TCheckBoxState::cbChecked);
}

// With grayed allowed a row goes from unchecked to grayed to checked and back; otherwise it skips
// grayed. Indexes outside the list and disabled rows are ignored, which covers Space pressed with
// no current item.
void TKvtCheckListBox::ToggleClickCheck(int index) {
    if (index < 0 || index >= Count() || !GetItemEnabled(index)) return;
    const bool grayedAllowed = AllowGrayed && FCheckKind != TCheckKind::ckRadioButtons;
    TCheckBoxState next = TCheckBoxState::cbUnchecked;
    switch (GetState(index)) {
    case TCheckBoxState::cbUnchecked:
        next = grayedAllowed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbChecked;
        break;
    case TCheckBoxState::cbGrayed: next = TCheckBoxState::cbChecked; break;
    case TCheckBoxState::cbChecked: next = TCheckBoxState::cbUnchecked; break;
    }
    SetState(index, next);
    // Raised even when SetState changed nothing, as after a click on the radio row that is already
    // checked.
    if (OnClickCheck) OnClickCheck(this);
}

void TKvtCheckListBox::mousePressEvent(QMouseEvent* event) {
    // The base class goes first so that selection and current item are updated before any click
    // handler runs.
    TKvtCustomListBox::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const int index = ItemAtPos(pos, true);
    // The press and the item rectangle both use viewport coordinates. Only the mark's strip
    // toggles; a press on the text just selects.
    if (index >= 0 && CheckArea(ItemRect(index)).contains(pos)) ToggleClickCheck(index);
}

void TKvtCheckListBox::keyPressEvent(QKeyEvent* event) {
    const bool marks = FCheckKind != TCheckKind::ckRadioButtons;
    // Space with a modifier is not taken here and reaches the base class.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        ToggleClickCheck(GetItemIndex());
        event->accept();
        return;
    }
    const QString text = event->text();
    // Comparing the typed text instead of the key code accepts both signs from the main keys and
    // the keypad.
    if (text == "+" || text == "-") {
        if (marks) {
            SetAllStates(text == "+" ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked, true);
            // The bulk change raises one click event, while OnStateChange fires for each row that
            // really changed. Radio lists swallow the key without effect.
            if (OnClickCheck) OnClickCheck(this);
        }
        event->accept();
        return;
    }
    TKvtCustomListBox::keyPressEvent(event);
}

}  // namespace vornix
