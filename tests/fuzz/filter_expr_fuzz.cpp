// Arbitrary bytes as a filter text: parsing either fails with the layer's
// error or gives a tree whose SQL the engine accepts and whose answer over a
// few rows (empty values among them) is the in-memory evaluator's answer.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "suite/data/db_error.h"
#include "suite/data/filter_expr.h"

namespace {

using namespace suite::data;

FieldDef Field(const char* name, FieldType t, int size = 0) {
    FieldDef f;
    f.Name = name;
    f.Type = t;
    f.Size = size;
    return f;
}

// The order here is a contract: the INSERT names no columns and values are matched by position, so
// these fields, the columns of table t and the values in each of Rows() must stay in step.
const std::vector<FieldDef>& Fields() {
    static const std::vector<FieldDef> fields = {
        Field("Codigo", FieldType::AutoInc), Field("Veiculo", FieldType::String, 8), Field("Valor", FieldType::Money),
        Field("DataEnt", FieldType::Date),   Field("Finalizado", FieldType::Logical), Field("TipoVeic", FieldType::Number),
        Field("HoraEnt", FieldType::Time)};
    return fields;
}

const std::vector<std::vector<StorageValue>>& Rows() {
    // Rows 1 and 2 hold "ABC" and "abc", so case-sensitive and case-blind comparisons can give
    // different answers. Row 3 leaves most values empty, while its 0.0 and 0 check that zero is
    // kept apart from empty.
    static const std::vector<std::vector<StorageValue>> rows = {
        {int64_t{1}, std::string("ABC"), int64_t{105000}, int64_t{46009}, int64_t{1}, 2.5, int64_t{3600000}},
        {int64_t{2}, std::string("abc"), int64_t{0}, int64_t{46008}, int64_t{0}, {}, {}},
        {int64_t{3}, {}, {}, {}, {}, 0.0, int64_t{0}},
        {int64_t{4}, std::string("Zé"), int64_t{-5}, int64_t{0}, {}, -1.0, int64_t{86399999}},
    };
    return rows;
}

sqlite3* Db() {
    // Built on the first call and kept for the whole process. Later inputs only run a SELECT on
    // it, so no state passes from one input to the next.
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_exec(d,
                     "CREATE TABLE t (Codigo INTEGER PRIMARY KEY, Veiculo TEXT, Valor INTEGER, DataEnt INTEGER, "
                     "Finalizado INTEGER, TipoVeic REAL, HoraEnt INTEGER) STRICT",
                     nullptr, nullptr, nullptr);
        for (const auto& r : Rows()) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(d, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &s, nullptr);
            for (size_t i = 0; i < r.size(); ++i) {
                // SQLite numbers parameters from 1. An empty value matches none of the branches
                // below, and a parameter left unbound is NULL.
                const int k = int(i + 1);
                if (const auto* v = std::get_if<int64_t>(&r[i])) sqlite3_bind_int64(s, k, *v);
                else if (const auto* d2 = std::get_if<double>(&r[i])) sqlite3_bind_double(s, k, *d2);
                else if (const auto* t = std::get_if<std::string>(&r[i])) sqlite3_bind_text(s, k, t->c_str(), -1, SQLITE_TRANSIENT);
            }
            sqlite3_step(s);
            sqlite3_finalize(s);
        }
        return d;
    }();
    return db;
}

// Runs the same resolved tree twice, as SQL over table t and through Evaluate over Rows(), and
// aborts unless both select the same Codigo values.
void Check(const FilterExpr& e, bool ci) {
    std::vector<std::string> columns;
    for (const auto& f : Fields()) columns.push_back(QuoteName(f.Name));
    std::vector<StorageValue> binds;
    const std::string where = e.ToSql(columns, binds, ci, SqlDialect{});
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT Codigo FROM t WHERE " + where + " ORDER BY Codigo";
    // Any tree that parsed and resolved must give SQL the engine can prepare, so a failure here is
    // a finding and not a rejected input.
    if (sqlite3_prepare_v2(Db(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) std::abort();
    for (size_t i = 0; i < binds.size(); ++i) {
        const int k = int(i + 1);
        // Text is bound with its explicit length, since it can come from the fuzz input and a
        // length of -1 would cut it at the first NUL.
        if (const auto* v = std::get_if<int64_t>(&binds[i])) sqlite3_bind_int64(s, k, *v);
        else if (const auto* d = std::get_if<double>(&binds[i])) sqlite3_bind_double(s, k, *d);
        else if (const auto* t = std::get_if<std::string>(&binds[i]))
            sqlite3_bind_text(s, k, t->data(), int(t->size()), SQLITE_TRANSIENT);
        else if (const auto* b = std::get_if<Blob>(&binds[i]))
            sqlite3_bind_blob(s, k, b->Bytes.data(), int(b->Bytes.size()), SQLITE_TRANSIENT);
    }
    std::vector<int64_t> viaSql, inMemory;
    while (sqlite3_step(s) == SQLITE_ROW) viaSql.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    // Rows() is listed by ascending Codigo, matching the ORDER BY, so the two lists compare
    // directly without sorting.
    for (const auto& r : Rows())
        if (e.Evaluate(r, ci)) inMemory.push_back(std::get<int64_t>(r[0]));
    if (viaSql != inMemory) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const ExprMode mode : {ExprMode::Filter, ExprMode::Query}) {
        FilterExpr e;
        try {
            e = FilterExpr::Parse(text, mode);
            e.Resolve(Fields());
            if (!e.ParamNames().empty()) {
                // One value answers every parameter name. It lives only until the end of this
                // block, and the callback hands out a pointer to it.
                const rtl::Variant value("7");
                e.BindParams([&](const std::string&) { return &value; });
            }
        } catch (const EDatabaseError&) {
            // A rejection while parsing, resolving or binding is a valid outcome, and the other
            // mode still gets its turn. Any other exception type escapes and ends the run.
            continue;
        }
        Check(e, false);
        Check(e, true);
    }
    return 0;
}
