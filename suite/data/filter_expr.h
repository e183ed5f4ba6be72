#pragma once
// Filter texts and query conditions parsed into one tree. The same tree is
// turned into parameterised SQL (nothing from the text is pasted into the
// statement: names come from the table definition, every value is bound) and
// evaluated in memory against a record, with the same answer.
//
// Comparisons follow the rules the suite's data has always had: an empty
// field equals only an empty value ('' and null are the same), differs from
// every other value, and is neither smaller nor larger than anything; so
// "Finalizado<>True" and "not (Finalizado=True)" keep records whose
// Finalizado is empty, "Finalizado=True" does not. Literals are converted to
// the type of the field they meet ('5' against a number field is 5,
// '18/12/2026' against a date field is that day).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/variant.h"
#include "suite/data/backend.h"
#include "suite/data/field_types.h"

namespace suite::data {

enum class ExprMode { Filter, Query };

struct QueryText;

class FilterExpr {
public:
    FilterExpr() = default;

    // Syntax only; EDatabaseError (FilterSyntax or QuerySyntax) naming the
    // 1-based position of the fault. Parameters (:name) and "in (...)" are
    // allowed in query mode only. An empty or blank text is an empty tree.
    static FilterExpr Parse(const std::string& text, ExprMode mode);

    bool Empty() const { return nodes_.empty(); }

    // Binds field names to the columns of `fields` (names ignore case) and
    // converts literals to their field's storage form.
    void Resolve(const std::vector<FieldDef>& fields);

    std::vector<std::string> ParamNames() const;
    // Converts each parameter's value to the storage form of the field it is
    // compared with; `lookup` returns null for an unknown parameter.
    void BindParams(const std::function<const rtl::Variant*(const std::string&)>& lookup);

    // SQL over `columns` (the quoted column expressions in field order),
    // appending the values to bind in order.
    std::string ToSql(const std::vector<std::string>& columns, std::vector<StorageValue>& binds,
                      bool caseInsensitive, const SqlDialect& dialect) const;
    bool Evaluate(const std::vector<StorageValue>& row, bool caseInsensitive) const;

    // Both trees must hold; either may be empty.
    static FilterExpr And(const FilterExpr& a, const FilterExpr& b);

private:
    enum class Kind { And, Or, Not, Compare, In };
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
    enum class OperandKind { Field, Literal, Param, Null };
    struct Operand {
        OperandKind Kind = OperandKind::Null;
        std::string Text;          // field or parameter name, literal text
        bool IsBoolLiteral = false;
        size_t Position = 0;       // 1-based
        int Column = -1;           // resolved field
        StorageValue Value;        // converted literal or parameter
    };
    struct Node {
        Kind K = Kind::Compare;
        Op O = Op::Eq;
        int A = -1, B = -1;        // child nodes (And, Or, Not)
        std::vector<Operand> Ops;  // Compare: two; In: the field then the list
    };
    friend class ExprParser;
    friend QueryText ParseQuery(const std::string& sql);

    int CopyInto(FilterExpr& dst, int node) const;
    void ResolveCompare(Node& n, const std::vector<FieldDef>& fields);
    std::string NodeSql(int node, const std::vector<std::string>& columns, std::vector<StorageValue>& binds,
                        bool ci, const SqlDialect& d, bool positive) const;
    bool NodeEval(int node, const std::vector<StorageValue>& row, bool ci) const;

    std::vector<Node> nodes_;
    int root_ = -1;
    ExprMode mode_ = ExprMode::Filter;
    std::vector<FieldType> types_;  // of the resolved fields, by column
};

// "select * from T [where <condition>] [order by f [asc|desc], ...]".
struct QueryText {
    std::string Table;  // as written ("movimentoDia.db")
    FilterExpr Where;
    struct Order {
        std::string Field;
        bool Descending = false;
        size_t Position = 0;
    };
    std::vector<Order> OrderBy;
};
QueryText ParseQuery(const std::string& sql);

}  // namespace suite::data
