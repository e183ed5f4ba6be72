/*
 * Shows a table as a list of row keys in view order plus a buffer holding one current row, and
 * moves, searches and edits through that pair. Opening binds the fields, takes a use of the table
 * and reads the keys; GoTo and Load then fetch a single row by its key. Edits change the buffer
 * until Post writes them, and updates and deletes match on a version counter, so a row changed by
 * another writer raises an error instead of being overwritten. A posted key is put back in order
 * by binary search. Code that changes keys_ while open must reset the position map.
 */
#include "suite/data/dataset.h"

#include <cmath>

#include "rtl/strings.h"
#include "rtl/sysutils.h"
#include "suite/data/db_error.h"
#include "suite/data/filter_text.h"

namespace suite::data {

namespace {

// Selected after the table's own fields, so its index in a fetched row equals the field count.
// Updates add one to it, and updates and deletes match on it.
constexpr const char* kVersion = "vx_version";

std::string DisplayName(const TDataSet& ds, const std::string& table) { return ds.Name.empty() ? table : ds.Name; }

}  // namespace

// ---- TField -----------------------------------------------------------------

const StorageValue& TField::Stored() const {
    // The result is a reference, so a field without a value needs a null that outlives the call.
    static const StorageValue null;
    if (kind_ != TFieldKind::fkData) return ds_->Active() ? calc_ : null;
    // Open enters browse state before a row is loaded, so an active dataset can still have an
    // empty buffer; that reads as null instead of indexing past its end.
    if (!ds_->Active() || column_ < 0 || ds_->buffer_.empty()) return null;
    return ds_->buffer_.at(size_t(column_));
}

bool TField::IsNull() const { return IsNullValue(Stored()); }

rtl::Variant TField::Value() const { return FromStorage(Stored(), def_.Type); }

void TField::SetValue(const rtl::Variant& v) { ds_->SetFieldValue(*this, v); }

std::string TField::AsString() const { return StorageToText(Stored(), def_.Type); }

int64_t TField::AsInteger() const {
    const StorageValue& s = Stored();
    if (IsNullValue(s)) return 0;
    // Rounds by the current floating-point mode, which by default sends ties to the even number:
    // 2.5 gives 2 and 3.5 gives 4.
    if (const auto* d = std::get_if<double>(&s)) return int64_t(std::nearbyint(*d));
    if (const auto* i = std::get_if<int64_t>(&s)) {
        // Money is stored in ten-thousandths, so a raw 123400 is 12.34 and comes back as 12.
        if (def_.Type == FieldType::Money) return int64_t(std::nearbyint(double(*i) / 10000.0));
        return *i;
    }
    const auto v = TextToStorage(AsString(), FieldType::Long, 0, def_.Name);
    return IsNullValue(v) ? 0 : std::get<int64_t>(v);
}

namespace {

// Text falls through to 0, so callers have to parse text themselves before coming here.
double AsDouble(const StorageValue& s, FieldType t) {
    if (IsNullValue(s)) return 0;
    if (const auto* d = std::get_if<double>(&s)) return *d;
    if (std::holds_alternative<int64_t>(s)) {
        // A stored integer may stand for money, a date, a logical or a plain number; the
        // conversion by field type tells them apart. Raw money 12500 becomes 1.25.
        const rtl::Variant v = FromStorage(s, t);
        if (v.Holds<rtl::Currency>()) return double(v.Get<rtl::Currency>().Raw()) / 10000.0;
        if (v.Holds<rtl::TDateTime>()) return v.Get<rtl::TDateTime>().Value;
        if (v.Holds<bool>()) return v.Get<bool>() ? 1 : 0;
        return double(std::get<int64_t>(s));
    }
    return 0;
}

}  // namespace

double TField::AsFloat() const {
    const StorageValue& s = Stored();
    if (StorageClassOf(def_.Type) == StorageClass::Text) {
        // Text is parsed here because AsDouble would return 0 for it. Text that parses to null
        // counts as 0.
        const auto v = TextToStorage(AsString(), FieldType::Number, 0, def_.Name);
        return IsNullValue(v) ? 0 : std::get<double>(v);
    }
    return AsDouble(s, def_.Type);
}

rtl::Currency TField::AsCurrency() const {
    const StorageValue& s = Stored();
    if (IsNullValue(s)) return {};
    // Must come before the integer branch below: raw money is already scaled, and that branch
    // would take it for whole units.
    if (def_.Type == FieldType::Money) return rtl::Currency::FromRaw(std::get<int64_t>(s));
    if (const auto* i = std::get_if<int64_t>(&s)) return rtl::Currency::FromUnits(*i);
    // Doubles and text go through the money conversion (ties to even).
    const auto m = StorageClassOf(def_.Type) == StorageClass::Text
                       ? TextToStorage(AsString(), FieldType::Money, 0, def_.Name)
                       : ToStorage(AsDouble(s, def_.Type), FieldType::Money, 0, def_.Name);
    return rtl::Currency::FromRaw(std::get<int64_t>(m));
}

bool TField::AsBoolean() const {
    const StorageValue& s = Stored();
    if (IsNullValue(s)) return false;
    if (const auto* i = std::get_if<int64_t>(&s)) return *i != 0;
    if (const auto* d = std::get_if<double>(&s)) return *d != 0;
    const auto v = TextToStorage(AsString(), FieldType::Logical, 0, def_.Name);
    return !IsNullValue(v) && std::get<int64_t>(v) != 0;
}

rtl::TDateTime TField::AsDateTime() const {
    // Null gives the default date. A value that is not a date is read as a number through AsFloat
    // and taken as the date's own number.
    const rtl::Variant v = Value();
    if (v.Holds<rtl::TDateTime>()) return v.Get<rtl::TDateTime>();
    if (v.IsNull()) return {};
    return rtl::TDateTime(AsFloat());
}

// ---- TDataSet: definition -----------------------------------------------------

void TDataSet::CheckActive() const {
    if (!Active()) RaiseDb(DbError::DatasetClosed, {Name});
}

void TDataSet::CheckClosed() const {
    if (Active()) {
        // Changing what a dataset is made of while it is open would leave its
        // keys and fields describing another table.
        RaiseDb(DbError::BadDefinition, {Name + ": aberta"});
    }
}

void TDataSet::SetDatabaseName(const std::string& alias) {
    CheckClosed();
    databaseName_ = alias;
}

TField& TDataSet::DeclareField(const std::string& name, FieldType type, int size) {
    CheckClosed();
    // From here on Open binds just the declared fields instead of creating one per table column,
    // and Close keeps them.
    declared_ = true;
    FieldDef d;
    d.Name = name;
    d.Type = type;
    d.Size = size;
    // Each field has its own allocation, so the returned reference stays valid when later
    // declarations make the vector grow.
    fields_.push_back(std::make_unique<TField>(this, d));
    return *fields_.back();
}

// The name is matched without regard to case, and the first match wins. Null means there is no
// such field; FieldByName raises instead.
TField* TDataSet::FindField(const std::string& name) {
    for (auto& f : fields_)
        if (rtl::SameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) {
    TField* f = FindField(name);
    if (!f) RaiseDb(DbError::FieldNotFound, {name, DisplayName(*this, table_.Name)});
    return *f;
}

// ---- Opening and the view -----------------------------------------------------

void TDataSet::Open() {
    if (Active()) return;
    conn_ = &session_.ConnectionFor(databaseName_);
    table_ = session_.FindTable(databaseName_, ViewTable());
    if (declared_) {
        for (auto& f : fields_) {
            // Lookup and calculated fields have no column in this table to bind or check.
            if (f->kind_ != TFieldKind::fkData) continue;
            const int col = table_.FieldIndex(f->FieldName());
            if (col < 0) RaiseDb(DbError::FieldNotFound, {f->FieldName(), table_.Name});
            const FieldDef& stored = table_.Fields[size_t(col)];
            // The declared type need not equal the stored one; it is enough that both fall in the
            // same compatibility group.
            if (CompatibilityGroup(stored.Type) != CompatibilityGroup(f->def_.Type))
                RaiseDb(DbError::FieldTypeMismatch, {f->FieldName(), table_.Name});
            f->column_ = col;
            f->def_.Name = stored.Name;
            f->def_.Required = f->def_.Required || stored.Required;
            // A declared size of 10 over a stored 30 stays 10 and cuts text on assignment, while a
            // declared 0 takes the 30. A memo takes the stored size in either case.
            if (f->def_.Type == FieldType::Memo || f->def_.Size == 0) f->def_.Size = stored.Size;
            f->def_.Default = stored.Default;
        }
    } else {
        // Every field of the table, then the lookup and calculated ones.
        std::vector<std::unique_ptr<TField>> virtuals = std::move(fields_);
        fields_.clear();
        for (size_t i = 0; i < table_.Fields.size(); ++i) {
            fields_.push_back(std::make_unique<TField>(this, table_.Fields[i]));
            // The same number indexes table_.Fields, columnSql_, buffer_ and modified_, so these
            // have to stay in step.
            fields_.back()->column_ = int(i);
        }
        for (auto& f : virtuals) fields_.push_back(std::move(f));
    }
    // Held until Close, so that other users are refused exclusive use while this dataset is open,
    // or refused altogether when it is exclusive.
    use_ = conn_->UseTable(table_.Id, Exclusive());
    if (!use_) RaiseDb(Exclusive() ? DbError::TableInUse : DbError::TableLockedExclusive, {table_.Name});

    columnSql_.clear();
    std::string cols;
    for (const auto& f : table_.Fields) {
        columnSql_.push_back(QuoteName(f.Name));
        cols += QuoteName(f.Name) + ", ";
    }
    const std::string from = " FROM " + QuoteName(table_.Stored);
    const std::string key = QuoteName(table_.KeyColumn);
    // The list in cols already ends with a comma, so the version column follows directly. The
    // select order is the order in which Load fills the buffer.
    fetchSql_ = "SELECT " + cols + kVersion + from + " WHERE " + key + " = ?";
    try {
        state_ = TDataSetState::dsBrowse;
        OpenView();
    } catch (...) {
        // A view that cannot be built, for instance because of a faulty filter, must not leave the
        // dataset active or the table held.
        state_ = TDataSetState::dsInactive;
        use_.reset();
        throw;
    }
    NotifySources(true, false, nullptr);
    First();
    // Fired after First, so a handler already sees the first row.
    Fire(TDataEvent::AfterOpen);
}

void TDataSet::OpenView() {
    // The view supplies the order and the fixed condition, and a master condition is joined to
    // that. The user's filter stays apart in filterExpr_, because it can be switched off and has
    // its own case setting. Reorder runs this again without reopening the table.
    view_ = PrepareView(table_);
    view_.Where = FilterExpr::And(view_.Where, MasterCondition());
    view_.Where.Resolve(table_.Fields);
    filterExpr_ = FilterExpr();
    if (filtered_ && !filter_.empty()) {
        filterExpr_ = FilterExpr::Parse(filter_, ExprMode::Filter);
        filterExpr_.Resolve(table_.Fields);
    }
    std::string orderCols;
    for (const auto& o : view_.Order) orderCols += (orderCols.empty() ? "" : ", ") + columnSql_[size_t(o.Column)];
    const std::string key = QuoteName(table_.KeyColumn);
    keysSql_ = "SELECT " + key + " FROM " + QuoteName(table_.Stored);
    // Fetches the order values of one row for the binary searches. It stays empty when the view is
    // ordered by the key alone, which OrderValues and FindOrdered rely on.
    orderSql_ = view_.Order.empty() ? "" : "SELECT " + orderCols + " FROM " + QuoteName(table_.Stored) + " WHERE " + key + " = ?";
    BuildKeys();
}

void TDataSet::BuildKeys() {
    std::vector<StorageValue> binds;
    const bool ci = filterOptions_.Contains(TFilterOption::foCaseInsensitive);
    // ToSql appends its values to binds as it writes placeholders, so conditions must be rendered
    // in the order in which they stand in the statement.
    std::string where = view_.Where.ToSql(columnSql_, binds, view_.WhereCaseInsensitive, conn_->Dialect());
    if (!filterExpr_.Empty()) where += " AND " + filterExpr_.ToSql(columnSql_, binds, ci, conn_->Dialect());
    std::string order;
    for (const auto& o : view_.Order) {
        // Text sorts folded because CompareOrder compares that way; if the two disagreed, the
        // binary searches over keys_ would miss rows.
        const bool text = StorageClassOf(table_.Fields[size_t(o.Column)].Type) == StorageClass::Text;
        const std::string& c = columnSql_[size_t(o.Column)];
        order += (text ? conn_->Dialect().Fold(c) : c) + (o.Descending ? " DESC" : "") + ", ";
    }
    // The key breaks ties, ascending even under a descending order, so equal rows have one fixed
    // sequence. Place applies the same rule.
    order += QuoteName(table_.KeyColumn);
    auto s = conn_->Prepare(keysSql_ + " WHERE " + where + " ORDER BY " + order);
    for (size_t i = 0; i < binds.size(); ++i) s->Bind(int(i + 1), binds[i]);
    keys_.clear();
    while (s->Step()) keys_.push_back(std::get<int64_t>(s->Column(0)));
    ResetPositions();
}

void TDataSet::Close() {
    if (!Active()) return;
    // Fired while the dataset is still active, so a handler can read the current row.
    Fire(TDataEvent::BeforeClose);
    // A pending edit is dropped, as closing always did.
    keys_.clear();
    buffer_.clear();
    modified_.clear();
    use_.reset();
    conn_ = nullptr;
    eof_ = bof_ = true;
    // Fields that Open created end here, and pointers to them with them. Declared, lookup and
    // calculated fields live on for the next Open.
    std::erase_if(fields_, [this](const std::unique_ptr<TField>& f) {
        return !declared_ && f->kind_ == TFieldKind::fkData;
    });
    for (auto& f : fields_) f->calc_ = StorageValue{};
    SetState(TDataSetState::dsInactive);
}

void TDataSet::Refresh() {
    CheckActive();
    CheckBrowseMode();
    // Taken after CheckBrowseMode, because posting a pending edit can make another record current.
    const int64_t current = key_;
    const size_t oldPos = pos_;
    BuildKeys();
    // Follows the record by key, wherever it now stands. If it is gone, the old position is kept
    // within range: position 4 with four keys left becomes 3.
    if (auto p = PositionOf(current))
        GoTo(*p);
    else
        GoTo(std::min(oldPos, keys_.empty() ? 0 : keys_.size() - 1));
}

void TDataSet::Reorder() {
    // A closed dataset needs nothing here, since Open builds the view from the current settings.
    if (!Active()) return;
    CheckBrowseMode();
    const int64_t current = key_;
    OpenView();
    if (auto p = PositionOf(current))
        GoTo(*p);
    else
        First();
}

void TDataSet::SetDesignFilter(const std::string& text) {
    CheckClosed();
    designFilter_ = text;
}

void TDataSet::SetFilter(const std::string& text) {
    if (Active() && filtered_) {
        // Parse before taking it, so a faulty text leaves the old filter working.
        FilterExpr e = FilterExpr::Parse(text, ExprMode::Filter);
        e.Resolve(table_.Fields);
    }
    // When closed or unfiltered, the text is taken without parsing, so a fault in it appears once
    // filtering is on and the view is built.
    filter_ = text;
    if (Active() && filtered_) {
        Reorder();
        // Reorder stays on the old record if it still passes; a new filter is meant to start at
        // its first match.
        First();
    }
}

void TDataSet::SetFiltered(bool v) {
    if (filtered_ == v) return;
    filtered_ = v;
    if (Active()) {
        try {
            Reorder();
        } catch (...) {
            // The filter text may never have been parsed while filtering was off. If it fails now,
            // the flag goes back and the view is rebuilt as it was before the error travels on.
            filtered_ = !v;
            Reorder();
            throw;
        }
        First();
    }
}

void TDataSet::SetFilterOptions(TFilterOptions v) {
    filterOptions_ = v;
    if (Active() && filtered_) {
        Reorder();
        First();
    }
}

// ---- Positions ----------------------------------------------------------------

std::optional<size_t> TDataSet::PositionOf(int64_t key) {
    // The map is rebuilt on the first question after a change, so several changes in a row cost
    // one pass over the keys.
    if (posDirty_) {
        posOf_.clear();
        for (size_t i = 0; i < keys_.size(); ++i) posOf_.emplace(keys_[i], i);
        posDirty_ = false;
    }
    auto it = posOf_.find(key);
    if (it == posOf_.end()) return std::nullopt;
    return it->second;
}

// Fills the buffer from the row at pos_, and returns false when no row is left. True does not
// promise the same record: with keys 7, 9, 12 at position 1 and row 9 gone, 12 slides into its
// place; with 12 gone at position 2, the position falls back to 9. Callers that need a certain
// record must compare key_ afterwards.
bool TDataSet::Load() {
    // A row deleted by someone else since the keys were read drops out here.
    while (!keys_.empty()) {
        if (pos_ >= keys_.size()) pos_ = keys_.size() - 1;
        auto s = conn_->Prepare(fetchSql_);
        s->Bind(1, keys_[pos_]);
        if (s->Step()) {
            const size_t n = table_.Fields.size();
            buffer_.assign(n, StorageValue{});
            for (size_t i = 0; i < n; ++i) buffer_[i] = s->Column(int(i));
            version_ = std::get<int64_t>(s->Column(int(n)));
            key_ = keys_[pos_];
            // The buffer now equals the stored row, so Post has nothing to write until a field is
            // set.
            modified_.assign(n, false);
            CalculateFields();
            return true;
        }
        keys_.erase(keys_.begin() + std::ptrdiff_t(pos_));
        ResetPositions();
    }
    // With no row, the buffer still has full width, so fields read null and index lookups stay in
    // range.
    buffer_.assign(table_.Fields.size(), StorageValue{});
    modified_.assign(table_.Fields.size(), false);
    key_ = kNoBookmark;
    pos_ = 0;
    CalculateFields();
    return false;
}

void TDataSet::GoTo(size_t pos) {
    pos_ = pos;
    Load();
    // Both end flags are cleared unless the view is empty. First and Last therefore set theirs
    // after this call, not before.
    eof_ = bof_ = keys_.empty();
    Fire(TDataEvent::AfterScroll);
    NotifySources(false, true, nullptr);
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    // If the post fails, its error leaves here before the caller moves, and the edit is still
    // pending.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
}

void TDataSet::First() {
    CheckBrowseMode();
    GoTo(0);
    bof_ = true;
}

void TDataSet::Last() {
    CheckBrowseMode();
    GoTo(keys_.empty() ? 0 : keys_.size() - 1);
    eof_ = true;
}

void TDataSet::Next() {
    CheckBrowseMode();
    if (pos_ + 1 < keys_.size()) {
        GoTo(pos_ + 1);
    } else {
        // The end is flagged only by a step beyond the last record, which stays current, so a loop
        // that runs until eof_ still handles that record.
        eof_ = true;
    }
}

void TDataSet::Prior() {
    CheckBrowseMode();
    if (pos_ > 0 && !keys_.empty()) {
        GoTo(pos_ - 1);
    } else {
        bof_ = true;
    }
}

int TDataSet::MoveBy(int distance) {
    int moved = 0;
    while (distance > 0 && !eof_) {
        Next();
        // The step that merely hits the end is not counted: from record 3 of 5, a distance of 10
        // returns 2 and leaves eof_ set.
        if (!eof_) ++moved;
        --distance;
    }
    while (distance < 0 && !bof_) {
        Prior();
        if (!bof_) --moved;
        ++distance;
    }
    return moved;
}

int TDataSet::RecNo() const {
    // An insert reports -1 because the new record has no position yet; a closed or empty dataset
    // reports 0.
    if (!Active() || keys_.empty() || state_ == TDataSetState::dsInsert) return state_ == TDataSetState::dsInsert ? -1 : 0;
    return int(pos_) + 1;
}

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    if (keys_.empty()) return;
    // Record numbers count from 1 and are held in range: with 10 records, 0 goes to the first and
    // 99 to the tenth.
    GoTo(size_t(std::clamp(recNo, 1, int(keys_.size())) - 1));
}

// The bookmark is the row's key, not its position, so it survives a refresh or a change of order.
TBookmark TDataSet::GetBookmark() const { return Active() && !keys_.empty() ? key_ : kNoBookmark; }

bool TDataSet::BookmarkValid(TBookmark b) const {
    if (!Active() || b == kNoBookmark) return false;
    // PositionOf may rebuild its cached map, which changes nothing a caller can see, hence the
    // cast.
    return const_cast<TDataSet*>(this)->PositionOf(b).has_value();
}

void TDataSet::GotoBookmark(TBookmark b) {
    CheckBrowseMode();
    auto p = PositionOf(b);
    if (!p) RaiseDb(DbError::BookmarkNotFound);
    GoTo(*p);
}

// ---- Order and search -----------------------------------------------------------

std::vector<StorageValue> TDataSet::OrderValues(int64_t key) {
    std::vector<StorageValue> out;
    if (orderSql_.empty()) return out;
    auto s = conn_->Prepare(orderSql_);
    s->Bind(1, key);
    if (s->Step())
        for (size_t i = 0; i < view_.Order.size(); ++i) out.push_back(s->Column(int(i)));
    return out;
}

// Compares order values the way the ORDER BY sorts them; `a` may be a prefix.
int TDataSet::CompareOrder(const std::vector<StorageValue>& a, const std::vector<StorageValue>& b) const {
    // Only the common prefix counts, so searching a two-field order with one value matches every
    // row that starts with it.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int c = CompareStorage(a[i], b[i], true);
        // Turned round per item, so a negative result still means earlier in the view.
        if (view_.Order[i].Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

// Finds the first row that does not sort before the values, or keys_.size() when there is none.
// Each probe runs a query for one row, so a thousand keys take about ten queries.
size_t TDataSet::LowerBound(const std::vector<StorageValue>& values) {
    size_t lo = 0, hi = keys_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const auto row = OrderValues(keys_[mid]);
        if (CompareOrder(row, values) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool TDataSet::FindOrdered(const std::vector<StorageValue>& want, bool exact) {
    if (keys_.empty()) return false;
    size_t pos;
    if (view_.Order.empty()) {
        // Ordered by the key alone.
        if (want.empty() || !std::holds_alternative<int64_t>(want[0])) return false;
        const int64_t k = std::get<int64_t>(want[0]);
        // Valid because without order items BuildKeys sorts by the key alone, ascending.
        pos = size_t(std::lower_bound(keys_.begin(), keys_.end(), k) - keys_.begin());
        if (exact && (pos >= keys_.size() || keys_[pos] != k)) return false;
    } else {
        pos = LowerBound(want);
        // Letters compare folded, as the order sorts them.
        if (exact && (pos >= keys_.size() || CompareOrder(want, OrderValues(keys_[pos])) != 0)) return false;
    }
    // Reached past the end only by a nearest search, which then settles on the last record.
    if (pos >= keys_.size()) pos = keys_.size() - 1;
    GoTo(pos);
    return true;
}

// Repeats in memory the tests BuildKeys puts into SQL, each with its own case setting, so a posted
// row can be judged without a query. The two must agree, or a record would vanish or appear at the
// next refresh.
bool TDataSet::Passes(const std::vector<StorageValue>& row) const {
    if (!view_.Where.Evaluate(row, view_.WhereCaseInsensitive)) return false;
    return filterExpr_.Empty() ||
           filterExpr_.Evaluate(row, filterOptions_.Contains(TFilterOption::foCaseInsensitive));
}

// Puts a posted record where the order wants it, or lets it leave the view
// (the record that followed it becomes current).
void TDataSet::Place(int64_t key, const std::vector<StorageValue>& row, bool isNew) {
    const size_t oldPos = pos_;
    // The posted record is the current one (an edit) or not in the list yet
    // (an insert); only a record moved meanwhile needs the position map,
    // whose rebuild costs a pass over every key.
    std::optional<size_t> at;
    if (!isNew) at = pos_ < keys_.size() && keys_[pos_] == key ? std::optional<size_t>(pos_) : PositionOf(key);
    if (at) {
        // Taken out before the search below, because its stored values have already changed and
        // the list would no longer be sorted around it.
        keys_.erase(keys_.begin() + std::ptrdiff_t(*at));
        ResetPositions();
    }
    if (!Passes(row)) {
        GoTo(std::min(oldPos, keys_.empty() ? 0 : keys_.size() - 1));
        return;
    }
    std::vector<StorageValue> values;
    for (const auto& o : view_.Order) values.push_back(row[size_t(o.Column)]);
    // Equal order values fall back to the key, as the ORDER BY does.
    size_t lo = 0, hi = keys_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        int c = CompareOrder(OrderValues(keys_[mid]), values);
        // With keys 4 and 9 sharing the same order values, a posted key 6 lands between them.
        if (c == 0) c = keys_[mid] < key ? -1 : keys_[mid] > key ? 1 : 0;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    keys_.insert(keys_.begin() + std::ptrdiff_t(lo), key);
    ResetPositions();
    GoTo(lo);
}

bool TDataSet::Locate(const std::string& keyFields, const std::vector<rtl::Variant>& values, TLocateOptions options) {
    CheckBrowseMode();
    const auto names = SplitFieldNames(keyFields);
    // Each field needs its value; a count that differs is refused before any SQL is built.
    if (names.empty() || names.size() != values.size()) RaiseDb(DbError::FieldNotFound, {keyFields, table_.Name});
    std::vector<StorageValue> binds;
    std::string where;
    const bool ci = options.Contains(TLocateOption::loCaseInsensitive);
    const bool partial = options.Contains(TLocateOption::loPartialKey);
    for (size_t i = 0; i < names.size(); ++i) {
        const int col = table_.FieldIndex(names[i]);
        if (col < 0) RaiseDb(DbError::FieldNotFound, {names[i], table_.Name});
        const FieldDef& f = table_.Fields[size_t(col)];
        const StorageValue v = ToStorage(values[i], f.Type, 0, f.Name);
        const std::string& c = columnSql_[size_t(col)];
        const bool text = StorageClassOf(f.Type) == StorageClass::Text;
        // Applied to both sides of a comparison, since folding one alone would make equal texts
        // differ.
        const auto side = [&](const std::string& e) { return ci && text ? conn_->Dialect().Fold(e) : e; };
        if (!where.empty()) where += " AND ";
        // In SQL a comparison with null using = is never true, so null needs its own test and
        // binds no value.
        if (IsNullValue(v)) {
            where += c + " IS NULL";
        } else if (partial && text) {
            const std::string& s = std::get<std::string>(v);
            int64_t chars = 0;
            // Counts characters by skipping UTF-8 continuation bytes, because substr counts
            // characters too: "São" has 4 bytes but 3 characters.
            for (unsigned char ch : s) chars += (ch & 0xC0) != 0x80;
            where += side("substr(" + c + ", 1, ?)") + " = " + side("?");
            // The length goes first, as its placeholder stands before that of the text.
            binds.push_back(chars);
            binds.push_back(v);
        } else {
            where += side(c) + " = " + side("?");
            binds.push_back(v);
        }
    }
    const bool fci = filterOptions_.Contains(TFilterOption::foCaseInsensitive);
    // The view's conditions follow the search terms so that rows outside the view do not match;
    // their values join binds after the search values.
    std::string sql = keysSql_ + " WHERE " + where + " AND " +
                      view_.Where.ToSql(columnSql_, binds, view_.WhereCaseInsensitive, conn_->Dialect());
    if (!filterExpr_.Empty()) sql += " AND " + filterExpr_.ToSql(columnSql_, binds, fci, conn_->Dialect());
    std::optional<size_t> best;
    {
        // The block ends the cursor before GoTo runs other statements on the connection.
        auto s = conn_->Prepare(sql);
        for (size_t i = 0; i < binds.size(); ++i) s->Bind(int(i + 1), binds[i]);
        // The first match in the view's order: matches are few, positions cheap.
        while (s->Step()) {
            auto p = PositionOf(std::get<int64_t>(s->Column(0)));
            // A row added by someone else since the keys were read has no position here and is
            // passed over.
            if (p && (!best || *p < *best)) best = p;
        }
    }
    if (!best) return false;
    GoTo(*best);
    return true;
}

// ---- Editing ------------------------------------------------------------------

void TDataSet::SetFieldValue(TField& f, const rtl::Variant& v) {
    // A lookup field takes a value only from a calculation, which may put its
    // own in place of the looked-up one; written from outside it changes
    // nothing, least of all the looked-up table.
    if (f.kind_ == TFieldKind::fkLookup && !calculating_) return;
    if (f.kind_ != TFieldKind::fkData) {
        // Goes to the field's own value, so it needs no edit state and marks nothing for Post.
        f.calc_ = ToStorage(v, f.def_.Type, f.def_.Type == FieldType::String ? f.def_.Size : 0, f.FieldName());
        return;
    }
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) RaiseDb(DbError::NotEditing);
    // The key comes from the engine, so it cannot be set even during an insert.
    if (f.def_.Type == FieldType::AutoInc || (table_.KeyIsField && f.column_ >= 0 &&
                                              rtl::SameText(table_.Fields[size_t(f.column_)].Name, table_.KeyColumn)))
        RaiseDb(DbError::AutoIncReadOnly, {f.FieldName()});
    // Text is cut to the size the dataset declares.
    const int size = f.def_.Type == FieldType::String ? f.def_.Size : 0;
    // Converted to the table's type rather than the declared one, because Post binds the buffer to
    // the stored columns as it is.
    const FieldType storedType = table_.Fields[size_t(f.column_)].Type;
    StorageValue s = ToStorage(v, storedType == FieldType::String ? FieldType::String : storedType,
                               storedType == FieldType::String ? size : 0, f.FieldName());
    buffer_[size_t(f.column_)] = std::move(s);
    modified_[size_t(f.column_)] = true;
    // Runs before the calculation, so values the handler sets in other fields are taken into the
    // calculated ones.
    if (f.OnChange) f.OnChange(f);
    if (AutoCalcFields) CalculateFields();
    NotifySources(false, true, &f);
}

// Leaves keys_ and pos_ alone, so Cancel can return to the record that was current. Append and
// Insert are the same here, as the order decides the place of the record at Post.
void TDataSet::StartInsert() {
    CheckBrowseMode();
    if (ReadOnly) RaiseDb(DbError::ReadOnlyDataset, {DisplayName(*this, table_.Name)});
    Fire(TDataEvent::BeforeInsert);
    const size_t n = table_.Fields.size();
    buffer_.assign(n, StorageValue{});
    modified_.assign(n, false);
    for (size_t i = 0; i < n; ++i) {
        const FieldDef& f = table_.Fields[i];
        if (!f.Default.IsNull()) {
            buffer_[i] = ToStorage(f.Default, f.Type, f.Size, f.Name);
            // Marked as modified so that Post writes the default the user saw, unless it is
            // changed first.
            modified_[i] = true;
        }
    }
    // The state changes before the events, so a NewRecord handler may already set fields.
    SetState(TDataSetState::dsInsert);
    CalculateFields();
    Fire(TDataEvent::NewRecord);
    Fire(TDataEvent::AfterInsert);
    Fire(TDataEvent::AfterScroll);
    NotifySources(false, true, nullptr);
}

void TDataSet::Append() { StartInsert(); }
void TDataSet::Insert() { StartInsert(); }

void TDataSet::Edit() {
    CheckActive();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
    if (ReadOnly) RaiseDb(DbError::ReadOnlyDataset, {DisplayName(*this, table_.Name)});
    if (keys_.empty()) {
        // With no record to edit, editing starts a new one.
        Append();
        return;
    }
    // No lock is taken: the change counter read here decides at Post.
    const int64_t wanted = key_;
    // Rereads the values and the version, so just the changes made between here and Post count as
    // a conflict. Load may slide to a neighbour, hence the key comparison.
    const bool loaded = Load();
    if (!loaded || key_ != wanted) {
        // Gone since it was read: the view has dropped it, and editing the
        // record that took its place would change the wrong one.
        eof_ = bof_ = keys_.empty();
        RaiseDb(DbError::RecordDeleted);
    }
    SetState(TDataSetState::dsEdit);
}

// Called when a write matched no row. If the key can still be fetched, its version has moved on;
// otherwise the row is gone. It does not return normally.
void TDataSet::RaiseConflict(int64_t key) {
    auto s = conn_->Prepare(fetchSql_);
    s->Bind(1, key);
    if (s->Step()) RaiseDb(DbError::RecordChanged);
    RaiseDb(DbError::RecordDeleted);
}

void TDataSet::Post() {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) RaiseDb(DbError::NotEditing);
    // Fired before the required checks, so a handler can still fill in missing values.
    Fire(TDataEvent::BeforePost);
    for (const auto& f : fields_)
        if (f->Required() && f->column_ >= 0 && IsNullValue(buffer_[size_t(f->column_)]) &&
            !(table_.KeyIsField && rtl::SameText(f->FieldName(), table_.KeyColumn)))
            RaiseDb(DbError::FieldRequired, {f->FieldName()});
    // Covers required table columns for which the dataset declared no field; the loop above cannot
    // see those.
    for (size_t i = 0; i < table_.Fields.size(); ++i)
        if (table_.Fields[i].Required && IsNullValue(buffer_[i]) &&
            !(table_.KeyIsField && rtl::SameText(table_.Fields[i].Name, table_.KeyColumn)))
            RaiseDb(DbError::FieldRequired, {table_.Fields[i].Name});

    const std::string table = QuoteName(table_.Stored);
    const std::string key = QuoteName(table_.KeyColumn);
    if (state_ == TDataSetState::dsInsert) {
        std::string cols, marks;
        std::vector<StorageValue> binds;
        for (size_t i = 0; i < table_.Fields.size(); ++i) {
            if (table_.KeyIsField && table_.Fields[i].Name == table_.KeyColumn) continue;
            // Columns left untouched are not named in the statement, so the engine gives them
            // their defaults.
            if (!modified_[i]) continue;
            cols += (cols.empty() ? "" : ", ") + columnSql_[i];
            marks += marks.empty() ? "?" : ", ?";
            binds.push_back(buffer_[i]);
        }
        // An INSERT with an empty column list is not portable SQL, so a record with nothing set
        // uses this form.
        const std::string sql = cols.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                             : "INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")";
        int64_t newKey = 0;
        session_.Write(*conn_, [&] {
            auto s = conn_->Prepare(sql);
            for (size_t i = 0; i < binds.size(); ++i) s->Bind(int(i + 1), binds[i]);
            s->Step();
            // Read within the same write, before another insert on this connection can replace it.
            newKey = conn_->LastInsertKey();
        });
        if (table_.KeyIsField) {
            const int k = table_.FieldIndex(table_.KeyColumn);
            buffer_[size_t(k)] = newKey;
        }
        version_ = 0;
        key_ = newKey;
    } else {
        std::string sets;
        std::vector<StorageValue> binds;
        for (size_t i = 0; i < table_.Fields.size(); ++i) {
            if (!modified_[i]) continue;
            sets += columnSql_[i] + " = ?, ";
            binds.push_back(buffer_[i]);
        }
        // An edit that touched nothing writes nothing and leaves the version alone, so it cannot
        // conflict.
        if (!sets.empty()) {
            const int64_t k = key_;
            const int64_t version = version_;
            session_.Write(*conn_, [&] {
                // If two users both read version 4, the first post makes it 5; the second still
                // asks for 4, matches no row and ends in RaiseConflict.
                auto s = conn_->Prepare("UPDATE " + table + " SET " + sets + kVersion + " = " + kVersion + " + 1 WHERE " +
                                        key + " = ? AND " + kVersion + " = ?");
                size_t i = 0;
                for (; i < binds.size(); ++i) s->Bind(int(i + 1), binds[i]);
                // The index runs on from the loop: with two values set, the key is placeholder 3
                // and the version 4.
                s->Bind(int(i + 1), k);
                s->Bind(int(i + 2), version);
                s->Step();
                if (conn_->Changes() == 0) RaiseConflict(k);
            });
            ++version_;
        }
    }
    // Must be read before SetState below replaces the state.
    const bool isNew = state_ == TDataSetState::dsInsert;
    SetState(TDataSetState::dsBrowse);
    // A copy, because Place ends in GoTo, which refills buffer_ from the database.
    const std::vector<StorageValue> row = buffer_;
    Place(key_, row, isNew);
    Fire(TDataEvent::AfterPost);
}

void TDataSet::Cancel() {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    Fire(TDataEvent::BeforeCancel);
    SetState(TDataSetState::dsBrowse);
    // Rereads the stored row over the edited values. After an insert this is the record that was
    // current before, since pos_ was not moved.
    Load();
    eof_ = bof_ = keys_.empty();
    Fire(TDataEvent::AfterCancel);
    NotifySources(false, true, nullptr);
}

void TDataSet::Delete() {
    CheckActive();
    if (ReadOnly) RaiseDb(DbError::ReadOnlyDataset, {DisplayName(*this, table_.Name)});
    if (state_ == TDataSetState::dsInsert) {
        // An unposted record exists only in the buffer, so dropping it touches no table.
        Cancel();
        return;
    }
    if (state_ == TDataSetState::dsEdit) Cancel();
    if (keys_.empty()) RaiseDb(DbError::EmptyDataset);
    Fire(TDataEvent::BeforeDelete);
    const int64_t k = key_;
    const int64_t version = version_;
    session_.Write(*conn_, [&] {
        auto s = conn_->Prepare("DELETE FROM " + QuoteName(table_.Stored) + " WHERE " + QuoteName(table_.KeyColumn) +
                                " = ? AND " + kVersion + " = ?");
        s->Bind(1, k);
        s->Bind(2, version);
        s->Step();
        if (conn_->Changes() == 0) RaiseConflict(k);
    });
    // The record that followed the deleted one becomes current.
    const size_t at = pos_;
    keys_.erase(keys_.begin() + std::ptrdiff_t(at));
    ResetPositions();
    // Deleting at position 2 of 5 shows the next record at 2; deleting the last one, at 4, falls
    // back to 3.
    GoTo(std::min(at, keys_.empty() ? 0 : keys_.size() - 1));
    Fire(TDataEvent::AfterDelete);
}

// ---- TTable -------------------------------------------------------------------

void TTable::SetTableName(const std::string& name) {
    CheckClosed();
    tableName_ = name;
}

void TTable::SetExclusive(bool v) {
    CheckClosed();
    exclusive_ = v;
}

void TTable::SetIndexName(const std::string& name) {
    if (Active() && !name.empty() && !rtl::SameText(name, "primary") && !Table().FindIndex(name))
        RaiseDb(DbError::IndexNotFound, {name, Table().Name});
    // Reached only when the name is known or the table is closed, so a wrong name leaves the
    // working order alone. Index name and field list replace each other. On a closed table the
    // check waits for IndexOrder at Open.
    indexName_ = name;
    indexFieldNames_.clear();
    Reorder();
}

void TTable::SetIndexFieldNames(const std::string& names) {
    if (Active())
        for (const auto& n : SplitFieldNames(names))
            if (Table().FieldIndex(n) < 0) RaiseDb(DbError::FieldNotFound, {n, Table().Name});
    indexFieldNames_ = names;
    indexName_.clear();
    Reorder();
}

std::vector<TDataSet::OrderItem> TTable::IndexOrder(const TableInfo& t) const {
    std::vector<OrderItem> order;
    const auto add = [&](const std::vector<std::string>& names, bool desc) {
        for (const auto& n : names) {
            const int col = t.FieldIndex(n);
            if (col < 0) RaiseDb(DbError::FieldNotFound, {n, t.Name});
            order.push_back({col, desc});
        }
    };
    if (!indexFieldNames_.empty()) {
        add(SplitFieldNames(indexFieldNames_), false);
    } else if (!indexName_.empty() && !rtl::SameText(indexName_, "primary")) {
        const IndexDef* ix = t.FindIndex(indexName_);
        if (!ix) RaiseDb(DbError::IndexNotFound, {indexName_, t.Name});
        // The index has one direction, which applies to each of its fields.
        add(ix->Fields, ix->Descending);
    } else if (!(t.PrimaryKey.size() == 1 && t.KeyIsField && t.PrimaryKey[0] == t.KeyColumn)) {
        // A primary key that is just the key column adds nothing and leaves the order empty,
        // because BuildKeys ends with the key in any case.
        add(t.PrimaryKey, false);
    }
    return order;
}

TDataSet::ViewDef TTable::PrepareView(const TableInfo& table) {
    ViewDef v;
    v.Order = IndexOrder(table);
    // The design filter is part of the view itself, so it holds even while the user's filter is
    // off.
    v.Where = FilterExpr::Parse(DesignFilter(), ExprMode::Filter);
    v.WhereCaseInsensitive = FilterOptions().Contains(TFilterOption::foCaseInsensitive);
    return v;
}

std::vector<StorageValue> TTable::KeyValues(const std::vector<rtl::Variant>& values) {
    const auto order = IndexOrder(Table());
    std::vector<StorageValue> out;
    if (order.empty()) {
        // The primary index of an AutoInc table is the key itself.
        if (!values.empty()) out.push_back(ToStorage(values[0], FieldType::Long, 0, Table().KeyColumn));
        return out;
    }
    // Values pair up with the order's fields by position. Fewer values make a prefix search, and
    // surplus ones are ignored.
    for (size_t i = 0; i < values.size() && i < order.size(); ++i) {
        const FieldDef& f = Table().Fields[size_t(order[i].Column)];
        out.push_back(ToStorage(values[i], f.Type, 0, f.Name));
    }
    return out;
}

bool TTable::FindKey(const std::vector<rtl::Variant>& values) {
    CheckBrowseMode();
    // When nothing matches, the current record stays where it is.
    return FindOrdered(KeyValues(values), true);
}

void TTable::FindNearest(const std::vector<rtl::Variant>& values) {
    CheckBrowseMode();
    // Goes to the first record at or after the values, or to the last if there is none; an empty
    // view is left as it is.
    FindOrdered(KeyValues(values), false);
}

void TTable::EmptyTable() {
    const auto wipe = [this](Connection& c, const TableInfo& t) {
        Session().Write(c, [&] { c.Execute("DELETE FROM " + QuoteName(t.Stored)); });
    };
    if (Active()) {
        // While open, the dataset's own use must already be the exclusive one.
        if (!exclusive_) RaiseDb(DbError::TableInUse, {Table().Name});
        CheckBrowseMode();
        wipe(Conn(), Table());
        Refresh();
        return;
    }
    const TableInfo t = Session().FindTable(DatabaseName(), tableName_);
    Connection& c = Session().ConnectionFor(DatabaseName());
    // Kept in a local so that the table stays held until the delete is done, then released on
    // return or on an error.
    const auto use = c.UseTable(t.Id, true);
    if (!use) RaiseDb(DbError::TableInUse, {t.Name});
    wipe(c, t);
}

}  // namespace suite::data
