// Arbitrary bytes as a query statement: either the layer's error or a table
// name, a condition and an order whose names the resolver checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "suite/data/db_error.h"
#include "suite/data/filter_expr.h"

// Parses the input, checks the parsed parts, then resolves the condition against a fixed
// three-column table and renders it as SQL, aborting when an invariant breaks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suite::data;
    const std::string sql(reinterpret_cast<const char*>(data), size);
    QueryText q;
    try {
        q = ParseQuery(sql);
    } catch (const EDatabaseError& e) {
        if (e.Code() != DbError::QuerySyntax) std::abort();
        return 0;
    }
    if (q.Table.empty()) std::abort();
    // Positions count from 1: for a 20-byte statement 1 to 20 pass, while 0 and 21 abort.
    for (const auto& o : q.OrderBy)
        if (o.Field.empty() || o.Position == 0 || o.Position > size) std::abort();
    std::vector<FieldDef> fields(3);
    fields[0].Name = "Codigo";
    fields[0].Type = FieldType::AutoInc;
    fields[1].Name = "Veiculo";
    fields[1].Type = FieldType::String;
    fields[1].Size = 8;
    fields[2].Name = "DataSai";
    fields[2].Type = FieldType::Date;
    // Unlike in the parse, an EDatabaseError with any code ends the run quietly here.
    try {
        q.Where.Resolve(fields);
        const rtl::Variant value(int64_t{46009});
        // Each parameter asked for gets the same integer, whatever its name; `value` is handed out
        // by address and stays alive through ToSql.
        q.Where.BindParams([&](const std::string&) { return &value; });
        std::vector<std::string> columns = {"\"Codigo\"", "\"Veiculo\"", "\"DataSai\""};
        std::vector<StorageValue> binds;
        const std::string where = q.Where.ToSql(columns, binds, false, SqlDialect{});
        size_t marks = 0;
        // Each '?' adds one, so two marks need exactly two binds.
        for (char c : where) marks += c == '?';
        if (marks != binds.size()) std::abort();
    } catch (const EDatabaseError&) {
    }
    return 0;
}
