#pragma once
// TQuery: a read-only dataset over the small statement dialect the suite's
// programs write: "select * from T [where <condition>] [order by f [desc],
// ...]", with T as the programs name it ("movimentoDia.db"), the condition
// in the filter grammar plus ":name" parameters and "in (...)", and the
// order-by names fields of T. The text is parsed, never handed to the engine.
#include <string>
#include <vector>

#include "rtl/strings.h"
#include "suite/data/dataset.h"

namespace suite::data {

class TParam {
public:
    explicit TParam(std::string name) : Name(std::move(name)) {}
    std::string Name;

    const rtl::Variant& Value() const { return value_; }
    void SetValue(const rtl::Variant& v) {
        value_ = v;
        bound_ = true;
    }
    bool Bound() const { return bound_; }
    bool IsNull() const { return value_.IsNull(); }
    void Clear() { SetValue(rtl::Variant()); }

    void SetAsString(const std::string& v) { SetValue(v); }
    void SetAsInteger(int64_t v) { SetValue(v); }
    void SetAsFloat(double v) { SetValue(v); }
    void SetAsCurrency(rtl::Currency v) { SetValue(v); }
    void SetAsBoolean(bool v) { SetValue(v); }
    void SetAsDate(rtl::TDateTime v) { SetValue(rtl::TDateTime(double(DateTimeToDays(v)))); }
    void SetAsDateTime(rtl::TDateTime v) { SetValue(v); }

private:
    rtl::Variant value_;
    bool bound_ = false;
};

class TQuery : public TDataSet {
public:
    explicit TQuery(TSession& session) : TDataSet(session) { ReadOnly = true; }

    // The statement's lines; the parameters follow the text when it changes.
    rtl::TStringList& SQL() { return sql_; }

    int ParamCount();
    TParam& Params(int i);
    TParam& ParamByName(const std::string& name);
    TParam* FindParam(const std::string& name);

protected:
    std::string ViewTable() override;
    ViewDef PrepareView(const TableInfo& table) override;

private:
    void SyncParams();

    rtl::TStringList sql_;
    std::string parsedText_;
    bool parsed_ = false;
    std::vector<TParam> params_;
};

}  // namespace suite::data
