// The parts of TDataSet that link it to other objects: lookup and calculated
// fields, the dataset events, data sources and master-detail.
#include <algorithm>

#include "rtl/strings.h"
#include "rtl/sysutils.h"
#include "suite/data/data_source.h"
#include "suite/data/dataset.h"
#include "suite/data/db_error.h"
#include "suite/data/filter_text.h"

namespace suite::data {

// A lookup whose result is itself a lookup field goes one level further per
// step; a definition that loops ends here instead of recursing for ever.
constexpr int kMaxLookupDepth = 8;

// DisplayValues holds the two texts split by a semicolon: with "Yes;No" a true value shows "Yes"
// and a false one "No". Without a semicolon, true shows the whole text and false shows nothing.
std::string TField::DisplayText() const {
    if (def_.Type == FieldType::Logical && !DisplayValues.empty() && !IsNull()) {
        const std::string::size_type semi = DisplayValues.find(';');
        if (AsBoolean()) return DisplayValues.substr(0, semi);
        return semi == std::string::npos ? std::string() : DisplayValues.substr(semi + 1);
    }
    return AsString();
}

// Clears the pointers held at the other end of both kinds of link, so neither the data sources nor
// the master source keeps the address of a dead dataset.
TDataSet::~TDataSet() {
    for (TDataSource* s : sources_) s->dataSet_ = nullptr;
    if (masterSource_) std::erase(masterSource_->details_, this);
}

// Builds on DeclareCalcField for the closed and duplicate-name checks, then changes the kind.
// KeyFields belong to this dataset and LookupKeyFields to the other; they pair up by position. The
// other dataset is only pointed to, not owned.
TField& TDataSet::DeclareLookupField(const std::string& name, FieldType type, int size, const std::string& keyFields,
                                     TDataSet& lookupDataSet, const std::string& lookupKeyFields,
                                     const std::string& lookupResultField) {
    TField& f = DeclareCalcField(name, type, size);
    f.kind_ = TFieldKind::fkLookup;
    f.KeyFields = keyFields;
    f.LookupDataSet = &lookupDataSet;
    f.LookupKeyFields = lookupKeyFields;
    f.LookupResultField = lookupResultField;
    return f;
}

TField& TDataSet::DeclareCalcField(const std::string& name, FieldType type, int size) {
    CheckClosed();
    if (FindField(name)) RaiseDb(DbError::BadDefinition, {Name + "." + name});
    FieldDef d;
    d.Name = name;
    d.Type = type;
    d.Size = size;
    // Each field lives in its own heap block, so the reference returned below stays valid when
    // fields_ grows.
    fields_.push_back(std::make_unique<TField>(this, d));
    fields_.back()->kind_ = TFieldKind::fkCalculated;
    hasVirtualFields_ = true;
    return *fields_.back();
}

rtl::Variant TDataSet::Lookup(const std::string& keyFields, const std::vector<rtl::Variant>& values,
                              const std::string& resultField) {
    return LookupAt(keyFields, values, resultField, 0);
}

// Finds one value by key: a result that is a lookup field is passed on to its dataset, anything
// else becomes a one-row SELECT. Null comes back for a null key, no matching row, an unconvertible
// key or too many levels; unknown field names raise.
rtl::Variant TDataSet::LookupAt(const std::string& keyFields, const std::vector<rtl::Variant>& values,
                                const std::string& resultField, int depth) {
    if (depth > kMaxLookupDepth) return {};
    const auto names = SplitFieldNames(keyFields);
    if (names.empty() || names.size() != values.size()) RaiseDb(DbError::FieldNotFound, {keyFields, Name});
    for (const auto& v : values)
        if (v.IsNull()) return {};

    // The result may be a lookup of this dataset: find this table's key
    // values for it, then ask the dataset it reads.
    if (TField* rf = FindField(resultField); rf && rf->kind_ == TFieldKind::fkLookup) {
        std::vector<rtl::Variant> inner;
        // Each key of the inner lookup is fetched by its own LookupAt on this dataset, so a
        // two-field key costs two queries before the final one.
        for (const auto& k : SplitFieldNames(rf->KeyFields)) inner.push_back(LookupAt(keyFields, values, k, depth + 1));
        if (!rf->LookupDataSet) return {};
        return rf->LookupDataSet->LookupAt(rf->LookupKeyFields, inner, rf->LookupResultField, depth + 1);
    }

    // A closed dataset can still be searched: its table definition is found on the first lookup
    // and kept in lookupTable_ for later ones.
    if (!Active() && !lookupTable_) lookupTable_ = session_.FindTable(databaseName_, ViewTable());
    const TableInfo& t = Active() ? table_ : *lookupTable_;
    Connection& c = Active() ? *conn_ : session_.ConnectionFor(databaseName_);
    const int result = t.FieldIndex(resultField);
    if (result < 0) RaiseDb(DbError::FieldNotFound, {resultField, t.Name});

    std::vector<std::string> columns;
    for (const auto& f : t.Fields) columns.push_back(QuoteName(f.Name));
    std::vector<StorageValue> binds;
    std::string where;
    for (size_t i = 0; i < names.size(); ++i) {
        const int col = t.FieldIndex(names[i]);
        if (col < 0) RaiseDb(DbError::FieldNotFound, {names[i], t.Name});
        const FieldDef& f = t.Fields[size_t(col)];
        StorageValue v;
        try {
            // Size 0 turns cutting off, so a key longer than the field stays whole and cannot
            // match a row by its shortened form.
            v = ToStorage(values[i], f.Type, 0, f.Name);
        } catch (const EDatabaseError& e) {
            // A key that cannot be a value of this field matches nothing.
            if (e.Code() == DbError::ValueConversion) return {};
            throw;
        }
        // Blank text turns into null for most types, and in SQL "= NULL" matches no row, so the
        // query is skipped.
        if (IsNullValue(v)) return {};
        where += columns[size_t(col)] + " = ? AND ";
        binds.push_back(std::move(v));
    }
    // The text in where already ends in AND, so the filter's SQL has to be a complete condition
    // even when designFilter_ is empty. Its values must follow the key values in binds, in the
    // order of the question marks.
    FilterExpr design = FilterExpr::Parse(designFilter_, ExprMode::Filter);
    design.Resolve(t.Fields);
    where += design.ToSql(columns, binds, false, c.Dialect());
    // Ordering by the key column makes the choice repeatable when several rows match: the one with
    // the lowest key wins.
    auto s = c.Prepare("SELECT " + columns[size_t(result)] + " FROM " + QuoteName(t.Stored) + " WHERE " + where +
                       " ORDER BY " + QuoteName(t.KeyColumn) + " LIMIT 1");
    // Parameters count from 1 while the vector counts from 0.
    for (size_t i = 0; i < binds.size(); ++i) s->Bind(int(i + 1), binds[i]);
    if (!s->Step()) return {};
    return FromStorage(s->Column(0), t.Fields[size_t(result)].Type);
}

// Works in three steps: set every virtual field to null, fill the lookup fields, then let
// OnCalcFields finish. The calculating_ flag turns a nested call, say from the handler, into a
// no-op.
void TDataSet::CalculateFields() {
    if (!hasVirtualFields_ || calculating_) return;
    calculating_ = true;
    // Resets the flag on every way out, including the early return and exceptions; otherwise one
    // failed lookup would stop all later calculation.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{calculating_};
    for (auto& f : fields_)
        if (f->kind_ != TFieldKind::fkData) f->calc_ = StorageValue{};
    // With no keys and no insert under way the virtual fields stay null and the handler is not
    // called.
    if (keys_.empty() && state_ != TDataSetState::dsInsert) return;
    for (auto& f : fields_) {
        if (f->kind_ != TFieldKind::fkLookup || !f->LookupDataSet) continue;
        std::vector<rtl::Variant> keys;
        bool empty = false;
        for (const auto& k : SplitFieldNames(f->KeyFields)) {
            keys.push_back(FieldByName(k).Value());
            empty = empty || keys.back().IsNull();
        }
        // One null key field is enough to leave the lookup field null, without a query.
        if (empty || keys.empty()) continue;
        const rtl::Variant v = f->LookupDataSet->Lookup(f->LookupKeyFields, keys, f->LookupResultField);
        try {
            f->calc_ = ToStorage(v, f->def_.Type, f->def_.Type == FieldType::String ? f->def_.Size : 0, f->FieldName());
        } catch (const EDatabaseError& e) {
            // A result that does not fit the declared type leaves the field null, as cleared
            // above; other database errors go on to the caller.
            if (e.Code() != DbError::ValueConversion) throw;
        }
    }
    if (OnCalcFields) OnCalcFields(*this);
}

// DoEvent runs before the user's handler. Events without a case here reach DoEvent alone.
void TDataSet::Fire(TDataEvent e) {
    DoEvent(e);
    const TDataSetNotifyEvent* h = nullptr;
    switch (e) {
        case TDataEvent::BeforePost: h = &BeforePost; break;
        case TDataEvent::AfterPost: h = &AfterPost; break;
        case TDataEvent::BeforeInsert: h = &BeforeInsert; break;
        case TDataEvent::AfterInsert: h = &AfterInsert; break;
        case TDataEvent::BeforeDelete: h = &BeforeDelete; break;
        case TDataEvent::AfterDelete: h = &AfterDelete; break;
        case TDataEvent::BeforeCancel: h = &BeforeCancel; break;
        case TDataEvent::AfterScroll: h = &AfterScroll; break;
        default: break;
    }
    if (h && *h) (*h)(*this);
}

void TDataSet::SetState(TDataSetState s) {
    if (state_ == s) return;
    // Stored before the watchers are told, so a handler that reads the state sees the new one.
    state_ = s;
    NotifySources(true, false, nullptr);
}

void TDataSet::NotifySources(bool state, bool data, TField* field) {
    if (ControlsDisabled()) return;
    // A watcher may unhook itself (or another) while it is told.
    const std::vector<TDataSource*> sources = sources_;
    for (TDataSource* s : sources) {
        // Checks the live list before touching the pointer, because a source unhooked during this
        // loop may already be destroyed. A source added meanwhile is not told in this round.
        if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) continue;
        if (state) s->StateChanged();
        if (data) s->DataChanged(field);
    }
}

// Calls nest: only the outermost one records the state, for EnableControls to compare with.
void TDataSet::DisableControls() {
    if (disableCount_++ == 0) disabledState_ = state_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    // Only the call that brings the count back to 0 notifies. A change from browse to edit and
    // back in between reports no state change, but an active dataset still reports its data.
    if (--disableCount_ == 0) NotifySources(state_ != disabledState_, Active(), nullptr);
}

void TDataSet::SetMasterSource(TDataSource* source) {
    if (masterSource_ == source) return;
    // Refuses a dataset that would be its own master, since each refresh would then trigger the
    // next.
    if (source && source->DataSet() == this) RaiseDb(DbError::BadDefinition, {Name + ": MasterSource"});
    if (masterSource_) std::erase(masterSource_->details_, this);
    masterSource_ = source;
    if (source) source->details_.push_back(this);
    MasterChanged();
}

void TDataSet::SetMasterFields(const std::string& names) {
    masterFields_ = names;
    MasterChanged();
}

// Pairs master fields with this dataset's key fields by position and joins the equalities with
// "and". When there are fewer key fields than master fields, the master's names are used on both
// sides. Without an active master the condition is empty.
FilterExpr TDataSet::MasterCondition() {
    if (!masterSource_ || masterFields_.empty()) return {};
    TDataSet* master = masterSource_->DataSet();
    if (!master || !master->Active()) return {};
    const auto from = SplitFieldNames(masterFields_);
    auto to = DetailKeyFields();
    if (to.size() < from.size()) to = from;
    std::string text;
    for (size_t i = 0; i < from.size(); ++i)
        text += (text.empty() ? "" : " and ") + FilterEquals(to[i], master->FieldByName(from[i]).Value());
    return FilterExpr::Parse(text, ExprMode::Filter);
}

void TDataSet::MasterChanged() {
    // Outside browse state nothing moves, so a record being edited or inserted is not pulled away
    // when the master scrolls.
    if (!Active() || state_ != TDataSetState::dsBrowse) return;
    Reorder();
    First();
}

// Explicit index fields win over a named index. The primary index, an unknown one or none gives an
// empty list, which makes MasterCondition fall back to the master's field names.
std::vector<std::string> TTable::DetailKeyFields() const {
    if (!indexFieldNames_.empty()) return SplitFieldNames(indexFieldNames_);
    if (!indexName_.empty() && !rtl::SameText(indexName_, "primary"))
        if (const IndexDef* ix = Table().FindIndex(indexName_)) return ix->Fields;
    return {};
}

// ---- TDataSource ----------------------------------------------------------------

TDataSource::~TDataSource() {
    // Unhooks from the dataset first, then clears the details' back pointers directly, so they are
    // not refreshed through a dying source.
    SetDataSet(nullptr);
    for (TDataSet* d : details_) d->masterSource_ = nullptr;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_) std::erase(dataSet_->sources_, this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->sources_.push_back(this);
    StateChanged();
    // A newly linked dataset that is open counts as a move to another record, so details follow at
    // once.
    if (dataSet_ && dataSet_->Active()) DataChanged(nullptr);
}

void TDataSource::DataChanged(TField* field) {
    // A disabled source also stops its details from following the master.
    if (!Enabled) return;
    if (OnDataChange) OnDataChange(*this, field);
    // Details follow a move to another record, not the typing in a field.
    if (!field) {
        // Loops over a copy, since a detail that relinks during its refresh would change details_.
        const std::vector<TDataSet*> details = details_;
        for (TDataSet* d : details) d->MasterChanged();
    }
}

void TDataSource::StateChanged() {
    if (!Enabled) return;
    if (OnStateChange) OnStateChange(*this);
}

}  // namespace suite::data
