/*
 * Turns the statement text into what the dataset opens: the table, the order by column index, and
 * one filter with its parameter values put in. The parameter list follows the text lazily:
 * accessors that call SyncParams parse again when the text differs from the last one seen.
 * PrepareView then feeds the values into the filter.
 */
#include "suite/data/query.h"

#include "rtl/sysutils.h"
#include "suite/data/db_error.h"

namespace suite::data {

void TQuery::SyncParams() {
    const std::string text = sql_.Text();
    if (parsed_ && text == parsedText_) return;
    std::vector<std::string> names;
    try {
        names = ParseQuery(text).Where.ParamNames();
    } catch (const EDatabaseError&) {
        // A statement still being assembled has no parameters yet; opening
        // it reports the fault.
    }
    std::vector<TParam> next;
    for (const auto& n : names) {
        TParam p(n);
        // A value set before the edit is kept when its name survives, so params_ is replaced only
        // once the new list is complete.
        if (const TParam* old = FindParam(n); old && old->Bound()) p.SetValue(old->Value());
        next.push_back(std::move(p));
    }
    params_ = std::move(next);
    parsedText_ = text;
    parsed_ = true;
}

int TQuery::ParamCount() {
    SyncParams();
    return int(params_.size());
}

TParam& TQuery::Params(int i) {
    SyncParams();
    return params_.at(size_t(i));
}

// Searches the list as last synced without parsing, since SyncParams calls it while rebuilding.
TParam* TQuery::FindParam(const std::string& name) {
    for (auto& p : params_)
        if (rtl::SameText(p.Name, name)) return &p;
    return nullptr;
}

TParam& TQuery::ParamByName(const std::string& name) {
    SyncParams();
    TParam* p = FindParam(name);
    if (!p) RaiseDb(DbError::ParamNotFound, {name});
    return *p;
}

std::string TQuery::ViewTable() { return ParseQuery(sql_.Text()).Table; }

TDataSet::ViewDef TQuery::PrepareView(const TableInfo& table) {
    SyncParams();
    QueryText q = ParseQuery(sql_.Text());
    ViewDef v;
    for (const auto& o : q.OrderBy) {
        const int col = table.FieldIndex(o.Field);
        if (col < 0)
            RaiseDb(DbError::QuerySyntax, {"campo '" + o.Field + "' desconhecido", std::to_string(o.Position)});
        v.Order.push_back({col, o.Descending});
    }
    v.Where = FilterExpr::And(q.Where, FilterExpr::Parse(DesignFilter(), ExprMode::Filter));
    v.Where.Resolve(table.Fields);
    v.Where.BindParams([this](const std::string& name) -> const rtl::Variant* {
        TParam* p = FindParam(name);
        if (!p) return nullptr;
        // A parameter set to null counts as bound; one never set raises.
        if (!p->Bound()) RaiseDb(DbError::ParamNotSet, {name});
        return &p->Value();
    });
    return v;
}

}  // namespace suite::data
