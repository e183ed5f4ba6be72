#pragma once
// TDataSet and TTable: records of one table of the suite database, walked
// through a list of row keys in the current order (rows are fetched when
// they become current, so a large table costs one key per row in memory),
// edited through a record buffer and written back with a check of the row's
// change counter: a post or delete of a row that another connection changed
// or deleted since it was read fails with EDatabaseError (RecordChanged or
// RecordDeleted) and leaves the edit pending, so no update is lost silently.
//
// Lookup fields (the value of another dataset's record matched by key, read
// from its table so the other dataset need not be open or move), calculated
// fields (cleared, then filled by OnCalcFields whenever a record is read, and
// while editing when AutoCalcFields is on), the dataset and field events and
// the data sources that watch a dataset sit on top of the record buffer;
// `DoEvent` is where a subclass hooks in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/currency.h"
#include "rtl/datetime.h"
#include "rtl/set.h"
#include "rtl/variant.h"
#include "suite/data/backend.h"
#include "suite/data/field_types.h"
#include "suite/data/filter_expr.h"
#include "suite/data/session.h"

namespace suite::data {

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = rtl::TSet<TFilterOption>;
enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = rtl::TSet<TLocateOption>;
// A bookmark is the row's key.
using TBookmark = int64_t;
constexpr TBookmark kNoBookmark = INT64_MIN;

enum class TDataEvent {
    AfterOpen,
    BeforeClose,
    AfterScroll,
    AfterPost,
    AfterDelete,
    AfterCancel,
    NewRecord,
    BeforePost,
    BeforeInsert,
    AfterInsert,
    BeforeDelete,
    BeforeCancel,
};

enum class TFieldKind { fkData, fkLookup, fkCalculated };

class TDataSet;
class TDataSource;
class TField;
using TDataSetNotifyEvent = std::function<void(TDataSet& sender)>;
using TFieldNotifyEvent = std::function<void(TField& sender)>;

class TField {
public:
    TField(TDataSet* dataSet, FieldDef def) : ds_(dataSet), def_(std::move(def)) {}

    const std::string& FieldName() const { return def_.Name; }
    FieldType DataType() const { return def_.Type; }
    int Size() const { return def_.Size; }
    bool Required() const { return def_.Required; }
    void SetRequired(bool v) { def_.Required = v; }
    std::string DisplayLabel;
    // Kept for the controls that show the field: an input mask
    // ("###-###-###;0;_"), a display format, and for Logical fields the two
    // texts shown for True and False ("Sim;Não").
    std::string EditMask;
    std::string DisplayFormat;
    std::string DisplayValues;
    // The text a grid shows: DisplayValues applied to Logical fields, the
    // plain text otherwise.
    std::string DisplayText() const;

    TFieldKind FieldKind() const { return kind_; }
    // Lookup fields: this dataset's fields KeyFields (';' between names)
    // matched against LookupKeyFields of LookupDataSet, whose LookupResultField
    // gives the value; empty when nothing matches.
    std::string KeyFields;
    TDataSet* LookupDataSet = nullptr;
    std::string LookupKeyFields;
    std::string LookupResultField;

    // Runs after a value was written into a data field.
    TFieldNotifyEvent OnChange;

    bool IsNull() const;
    rtl::Variant Value() const;
    void SetValue(const rtl::Variant& v);
    void Clear() { SetValue(rtl::Variant()); }

    std::string AsString() const;
    void SetAsString(const std::string& v) { SetValue(v); }
    int64_t AsInteger() const;
    void SetAsInteger(int64_t v) { SetValue(v); }
    double AsFloat() const;
    void SetAsFloat(double v) { SetValue(v); }
    rtl::Currency AsCurrency() const;
    void SetAsCurrency(rtl::Currency v) { SetValue(v); }
    bool AsBoolean() const;
    void SetAsBoolean(bool v) { SetValue(v); }
    rtl::TDateTime AsDateTime() const;
    void SetAsDateTime(rtl::TDateTime v) { SetValue(v); }

private:
    friend class TDataSet;
    const StorageValue& Stored() const;
    TDataSet* ds_;
    FieldDef def_;
    int column_ = -1;  // in the table, set when the dataset opens
    TFieldKind kind_ = TFieldKind::fkData;
    StorageValue calc_;  // the current record's value of a lookup or calculated field
};

class TDataSet {
public:
    explicit TDataSet(TSession& session) : session_(session) {}
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    std::string Name;  // the component name, used in messages
    // The session the dataset works in (a transaction spanning datasets is
    // started there).
    TSession& DataSession() const { return session_; }

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& alias);

    // Declares a data field (the dataset then sees only the declared ones);
    // opening fails when the table lacks it or holds it with another type.
    // Without declarations the dataset sees every field of the table.
    TField& DeclareField(const std::string& name, FieldType type, int size = 0);
    // Fields that exist only in memory; declaring them leaves the data fields
    // as they are (all of the table's when none is declared).
    TField& DeclareLookupField(const std::string& name, FieldType type, int size, const std::string& keyFields,
                               TDataSet& lookupDataSet, const std::string& lookupKeyFields,
                               const std::string& lookupResultField);
    TField& DeclareCalcField(const std::string& name, FieldType type, int size = 0);

    // The value of `resultField` in the first record of this dataset's table
    // (its design filter applied) whose `keyFields` equal `values`; null when
    // none does. Works open or closed and never moves the current record. A
    // lookup field of this dataset may be the result.
    rtl::Variant Lookup(const std::string& keyFields, const std::vector<rtl::Variant>& values,
                        const std::string& resultField);

    // Off: calculated fields are not worked out again while a field is
    // edited (they still are whenever a record is read).
    bool AutoCalcFields = true;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeInsert, AfterInsert, BeforeDelete, AfterDelete, BeforeCancel,
        AfterScroll, OnCalcFields;

    // Master-detail: while set, the dataset holds only the records whose
    // fields of the current index (IndexFieldNames, else the index's fields,
    // else fields named like the master's) equal MasterFields of the master's
    // current record, and follows the master as it moves.
    TDataSource* MasterSource() const { return masterSource_; }
    void SetMasterSource(TDataSource* source);
    const std::string& MasterFields() const { return masterFields_; }
    void SetMasterFields(const std::string& names);

    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool v) { v ? Open() : Close(); }
    // Reads the keys again, staying on the current record when it is still there.
    void Refresh();
    TDataSetState State() const { return state_; }

    // The filter of the definition, always in force (set while closed).
    void SetDesignFilter(const std::string& text);
    const std::string& DesignFilter() const { return designFilter_; }
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& text);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool v);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    void SetFilterOptions(TFilterOptions v);

    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return keys_.empty(); }
    int RecNo() const;
    void SetRecNo(int recNo);
    int RecordCount() const { return int(keys_.size()); }
    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark b);
    bool BookmarkValid(TBookmark b) const;

    bool ReadOnly = false;
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    int FieldCount() const { return int(fields_.size()); }
    TField& Fields(int i) { return *fields_.at(size_t(i)); }
    TField* FindField(const std::string& name);
    TField& FieldByName(const std::string& name);

    // Moves to the first record (in the current order) whose fields equal the
    // values; names separated by ';'.
    bool Locate(const std::string& keyFields, const std::vector<rtl::Variant>& values, TLocateOptions options = {});

    // While disabled the data sources stay silent; enabling again tells them
    // once that the data (and the state, when it changed) moved on.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

protected:
    struct OrderItem {
        int Column;
        bool Descending;
    };
    // What a subclass opens: the table, a condition of its own and the order.
    struct ViewDef {
        FilterExpr Where;
        bool WhereCaseInsensitive = false;
        std::vector<OrderItem> Order;
    };
    virtual std::string ViewTable() = 0;
    virtual ViewDef PrepareView(const TableInfo& table) = 0;
    virtual bool Exclusive() const { return false; }
    virtual void DoEvent(TDataEvent) {}
    // The fields of the current order, for a master-detail link.
    virtual std::vector<std::string> DetailKeyFields() const { return {}; }

    const TableInfo& Table() const { return table_; }
    Connection& Conn() const { return *conn_; }
    TSession& Session() const { return session_; }
    void CheckActive() const;
    void CheckClosed() const;
    void CheckBrowseMode();
    // Rebuilds the view (order or filter changed), keeping the current record.
    void Reorder();
    // The first position whose order values are not below `values` (a prefix
    // of the order columns when shorter).
    size_t LowerBound(const std::vector<StorageValue>& values);
    void GoTo(size_t pos);
    // Moves to the first record whose order values are not below `want`
    // (exact: equal to it); false, staying put, when there is none.
    bool FindOrdered(const std::vector<StorageValue>& want, bool exact);
    std::unique_ptr<TableUse> use_;

private:
    friend class TField;
    friend class TDataSource;
    void Fire(TDataEvent e);
    void SetState(TDataSetState s);
    void NotifySources(bool state, bool data, TField* field);
    void CalculateFields();
    rtl::Variant LookupAt(const std::string& keyFields, const std::vector<rtl::Variant>& values,
                          const std::string& resultField, int depth);
    FilterExpr MasterCondition();
    void MasterChanged();
    void OpenView();
    void BuildKeys();
    bool Load();
    bool Passes(const std::vector<StorageValue>& row) const;
    std::vector<StorageValue> OrderValues(int64_t key);
    int CompareOrder(const std::vector<StorageValue>& a, const std::vector<StorageValue>& b) const;
    void Place(int64_t key, const std::vector<StorageValue>& row, bool isNew);
    void StartInsert();
    void SetFieldValue(TField& f, const rtl::Variant& v);
    void RaiseConflict(int64_t key);
    void ResetPositions() { posDirty_ = true; }
    std::optional<size_t> PositionOf(int64_t key);

    TSession& session_;
    std::string databaseName_;
    std::string designFilter_, filter_;
    bool filtered_ = false;
    TFilterOptions filterOptions_;
    int disableCount_ = 0;

    std::vector<std::unique_ptr<TField>> fields_;
    bool declared_ = false;

    TDataSetState state_ = TDataSetState::dsInactive;
    TableInfo table_;
    Connection* conn_ = nullptr;
    ViewDef view_;
    FilterExpr filterExpr_;
    std::string keysSql_, fetchSql_, orderSql_;
    std::vector<std::string> columnSql_;

    std::vector<int64_t> keys_;
    std::unordered_map<int64_t, size_t> posOf_;
    bool posDirty_ = true;
    size_t pos_ = 0;
    bool eof_ = true, bof_ = true;

    std::vector<StorageValue> buffer_;  // every column of the table
    std::vector<bool> modified_;
    int64_t key_ = kNoBookmark;
    int64_t version_ = 0;

    bool hasVirtualFields_ = false;
    bool calculating_ = false;
    std::vector<TDataSource*> sources_;
    TDataSource* masterSource_ = nullptr;
    std::string masterFields_;
    TDataSetState disabledState_ = TDataSetState::dsInactive;
    std::optional<TableInfo> lookupTable_;  // the table's definition while closed
};

class TTable : public TDataSet {
public:
    explicit TTable(TSession& session) : TDataSet(session) {}

    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& name);
    // "" or "primary" for the primary index.
    const std::string& IndexName() const { return indexName_; }
    void SetIndexName(const std::string& name);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& names);

    bool Exclusive() const override { return exclusive_; }
    void SetExclusive(bool v);

    // Deletes every record; needs the table to itself (open with Exclusive,
    // or closed and not in use elsewhere).
    void EmptyTable();

    // Exact match / nearest key on the leading fields of the current index.
    bool FindKey(const std::vector<rtl::Variant>& values);
    void FindNearest(const std::vector<rtl::Variant>& values);

protected:
    std::string ViewTable() override { return tableName_; }
    ViewDef PrepareView(const TableInfo& table) override;
    std::vector<std::string> DetailKeyFields() const override;

private:
    std::vector<OrderItem> IndexOrder(const TableInfo& table) const;
    std::vector<StorageValue> KeyValues(const std::vector<rtl::Variant>& values);

    std::string tableName_, indexName_, indexFieldNames_;
    bool exclusive_ = false;
};

}  // namespace suite::data
