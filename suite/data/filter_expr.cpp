/*
 * Turns a filter text or a small select statement into a tree of conditions, then renders the tree
 * as SQL with bound values or tests it against a record in memory. ExprParser splits the text into
 * tokens and its recursive descent appends nodes that refer to their children by index. Resolve
 * must follow: it finds the columns, converts literals and fills types_, which BindParams, NodeSql
 * and NodeEval read. NodeSql and NodeEval apply the same rules, so a change to one belongs in the
 * other.
 */
#include "suite/data/filter_expr.h"

#include "rtl/strings.h"
#include "rtl/sysutils.h"
#include "suite/data/db_error.h"

namespace suite::data {

namespace {

// Deep or long expressions are refused rather than risk the stack or the
// engine's own expression limits.
constexpr int kMaxDepth = 64;
// Counted by ExprParser::Count: each comparison, in test, and, or and not, plus each value of an
// in list. A long chain of ands builds a left-leaning tree without raising the parser's depth, so
// this also bounds the recursion of NodeSql and NodeEval.
constexpr size_t kMaxItems = 500;

enum class Tok { End, Ident, String, Number, Date, Param, Op, LParen, RParen, Comma, Star };

struct Token {
    Tok T = Tok::End;
    std::string Text;
    size_t Pos = 0;  // 1-based
};

bool IdentStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IdentChar(unsigned char c) { return IdentStart(c) || (c >= '0' && c <= '9') || c == '.'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

class ExprParser {
public:
    // Lexes the whole text at once, so a bad character near the end is reported before a syntax
    // error nearer the start. Fail needs mode_, which is set by then.
    ExprParser(const std::string& text, ExprMode mode) : mode_(mode) { Lex(text); }

    [[noreturn]] void Fail(const std::string& what, size_t pos) const {
        RaiseDb(mode_ == ExprMode::Filter ? DbError::FilterSyntax : DbError::QuerySyntax, {what, std::to_string(pos)});
    }
    [[noreturn]] void Unexpected() const {
        const Token& t = Peek();
        if (t.T == Tok::End) Fail("fim inesperado do texto", t.Pos);
        Fail("'" + t.Text + "' inesperado", t.Pos);
    }

    const Token& Peek() const { return toks_[i_]; }
    // The End token is never passed, so Peek stays valid however often this is called.
    Token Next() {
        Token t = toks_[i_];
        if (i_ + 1 < toks_.size()) ++i_;
        return t;
    }
    bool IsWord(const char* w) const { return Peek().T == Tok::Ident && rtl::SameText(Peek().Text, w); }
    bool AcceptWord(const char* w) {
        if (!IsWord(w)) return false;
        Next();
        return true;
    }
    void ExpectWord(const char* w) {
        if (!AcceptWord(w)) Unexpected();
    }

    // The three levels give the precedence: or binds loosest, then and, then not. For "a=1 or b=2
    // and c=3" the nodes are 0 (a=1), 1 (b=2), 2 (c=3), 3 (And of 1 and 2) and 4 (Or of 0 and 3);
    // 4 is returned as the root.
    int ParseOr(FilterExpr& e, int depth) {
        int left = ParseAnd(e, depth);
        while (AcceptWord("or")) left = Add(e, FilterExpr::Kind::Or, left, ParseAnd(e, depth));
        return left;
    }

    int ParseAnd(FilterExpr& e, int depth) {
        int left = ParseNot(e, depth);
        while (AcceptWord("and")) left = Add(e, FilterExpr::Kind::And, left, ParseNot(e, depth));
        return left;
    }

    // Takes a not, a bracketed expression or a single comparison. A not applies to the next such
    // item alone, so "not a=1 and b=2" means (not a=1) and b=2.
    int ParseNot(FilterExpr& e, int depth) {
        // Brackets and nots are the two ways to nest, and both pass depth + 1, so this one test
        // covers them: 64 levels are accepted, the 65th fails.
        if (depth > kMaxDepth) Fail("expressão aninhada demais", Peek().Pos);
        if (AcceptWord("not")) return Add(e, FilterExpr::Kind::Not, ParseNot(e, depth + 1), -1);
        if (Peek().T == Tok::LParen) {
            Next();
            const int inner = ParseOr(e, depth + 1);
            if (Peek().T != Tok::RParen) Unexpected();
            Next();
            return inner;
        }
        return ParseComparison(e);
    }

    FilterExpr::Operand ParseOperand() {
        FilterExpr::Operand o;
        const Token t = Peek();
        o.Position = t.Pos;
        o.Text = t.Text;
        switch (t.T) {
            case Tok::Ident:
                if (rtl::SameText(t.Text, "null")) {
                    o.Kind = FilterExpr::OperandKind::Null;
                } else if (rtl::SameText(t.Text, "true") || rtl::SameText(t.Text, "false")) {
                    o.Kind = FilterExpr::OperandKind::Literal;
                    o.IsBoolLiteral = true;
                    // One fixed spelling, since ResolveCompare tells the two apart by comparing
                    // with "True".
                    o.Text = rtl::SameText(t.Text, "true") ? "True" : "False";
                } else if (IsKeyword(t.Text)) {
                    Unexpected();
                } else {
                    o.Kind = FilterExpr::OperandKind::Field;
                }
                break;
            case Tok::String:
            case Tok::Number:
            case Tok::Date: o.Kind = FilterExpr::OperandKind::Literal; break;
            case Tok::Param:
                if (mode_ != ExprMode::Query) Unexpected();
                o.Kind = FilterExpr::OperandKind::Param;
                break;
            default: Unexpected();
        }
        Next();
        return o;
    }

    int ParseComparison(FilterExpr& e) {
        FilterExpr::Node n;
        n.Ops.push_back(ParseOperand());
        if (mode_ == ExprMode::Query && AcceptWord("in")) {
            n.K = FilterExpr::Kind::In;
            if (Peek().T != Tok::LParen) Unexpected();
            Next();
            // At least one value is required, as ParseOperand runs before the closing bracket is
            // looked for, so "in ()" fails. NodeSql relies on this: an empty list would make it
            // write "()".
            for (;;) {
                n.Ops.push_back(ParseOperand());
                Count();
                if (Peek().T == Tok::Comma) {
                    Next();
                    continue;
                }
                if (Peek().T != Tok::RParen) Unexpected();
                Next();
                break;
            }
        } else {
            if (Peek().T != Tok::Op) Unexpected();
            const std::string op = Next().Text;
            n.K = FilterExpr::Kind::Compare;
            n.O = op == "=" ? FilterExpr::Op::Eq
                  : op == "<>" || op == "!=" ? FilterExpr::Op::Ne
                  : op == "<"  ? FilterExpr::Op::Lt
                  : op == "<=" ? FilterExpr::Op::Le
                  : op == ">"  ? FilterExpr::Op::Gt
                               : FilterExpr::Op::Ge;
            n.Ops.push_back(ParseOperand());
        }
        Count();
        e.nodes_.push_back(std::move(n));
        return int(e.nodes_.size()) - 1;
    }

    // Children are in nodes_ before their parent, so a child's index is lower than its parent's.
    // Indexes are used because push_back may move the nodes, which would leave pointers dangling.
    int Add(FilterExpr& e, FilterExpr::Kind k, int a, int b) {
        Count();
        FilterExpr::Node n;
        n.K = k;
        n.A = a;
        n.B = b;
        e.nodes_.push_back(std::move(n));
        return int(e.nodes_.size()) - 1;
    }

    void Count() {
        if (++items_ > kMaxItems) Fail("expressão longa demais", Peek().Pos);
    }

    static bool IsKeyword(const std::string& w) {
        for (const char* k : {"and", "or", "not", "in", "select", "from", "where", "order", "by", "asc", "desc"})
            if (rtl::SameText(w, k)) return true;
        return false;
    }

    ExprMode mode_;

private:
    void Lex(const std::string& s) {
        size_t i = 0;
        while (i < s.size()) {
            const unsigned char c = (unsigned char)s[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            Token t;
            t.Pos = i + 1;
            if (IdentStart(c)) {
                size_t j = i;
                while (j < s.size() && IdentChar((unsigned char)s[j])) ++j;
                t.T = Tok::Ident;
                t.Text = s.substr(i, j - i);
                i = j;
            } else if (Digit(char(c)) || (c == '-' && i + 1 < s.size() && Digit(s[i + 1]))) {
                size_t j = i + 1;
                while (j < s.size() && Digit(s[j])) ++j;
                // Checks just the shape with two slashes; the number of digits and whether such a
                // day exists are not looked at here.
                if (c != '-' && j < s.size() && s[j] == '/') {
                    // An unquoted dd/mm/yyyy date.
                    ++j;
                    while (j < s.size() && Digit(s[j])) ++j;
                    if (j >= s.size() || s[j] != '/') Fail("data inválida", t.Pos);
                    ++j;
                    while (j < s.size() && Digit(s[j])) ++j;
                    t.T = Tok::Date;
                } else {
                    // The point is taken only with a digit after it, so 1.25 is one token while
                    // "5." stops at the 5 and then fails on the point.
                    if (j + 1 < s.size() && s[j] == '.' && Digit(s[j + 1])) {
                        j += 2;
                        while (j < s.size() && Digit(s[j])) ++j;
                    }
                    t.T = Tok::Number;
                }
                if (j < s.size() && IdentStart((unsigned char)s[j])) Fail("número inválido", t.Pos);
                t.Text = s.substr(i, j - i);
                i = j;
            } else if (c == '\'' || c == '"') {
                // Both quote characters give a String, so a double-quoted word in a condition is a
                // value, not a field. Doubling escapes the quote: 'it''s' yields it's.
                size_t j = i + 1;
                for (;;) {
                    if (j >= s.size()) Fail("texto sem fim", t.Pos);
                    if ((unsigned char)s[j] == c) {
                        if (j + 1 < s.size() && (unsigned char)s[j + 1] == c) {
                            t.Text += char(c);
                            j += 2;
                            continue;
                        }
                        ++j;
                        break;
                    }
                    t.Text += s[j++];
                }
                t.T = Tok::String;
                i = j;
            } else if (c == ':') {
                size_t j = i + 1;
                while (j < s.size() && IdentChar((unsigned char)s[j]) && s[j] != '.') ++j;
                if (j == i + 1) Fail("parâmetro sem nome", t.Pos);
                t.T = Tok::Param;
                t.Text = s.substr(i + 1, j - i - 1);
                i = j;
            } else if (c == '=' || c == '<' || c == '>' || c == '!') {
                size_t j = i + 1;
                if (j < s.size() && (s[j] == '=' || (c == '<' && s[j] == '>'))) ++j;
                t.Text = s.substr(i, j - i);
                if (t.Text == "!") Fail("'!' inesperado", t.Pos);
                t.T = Tok::Op;
                i = j;
            } else if (c == '(' || c == ')' || c == ',' || c == '*') {
                t.T = c == '(' ? Tok::LParen : c == ')' ? Tok::RParen : c == ',' ? Tok::Comma : Tok::Star;
                t.Text = std::string(1, char(c));
                ++i;
            } else {
                Fail("caractere '" + std::string(1, char(c)) + "' inesperado", t.Pos);
            }
            toks_.push_back(std::move(t));
        }
        // Added even for an empty text, so toks_ has at least one entry and a fault at the end has
        // a position, one past the last byte.
        Token end;
        end.Pos = s.size() + 1;
        toks_.push_back(end);
    }

    std::vector<Token> toks_;
    size_t i_ = 0;
    size_t items_ = 0;
};

FilterExpr FilterExpr::Parse(const std::string& text, ExprMode mode) {
    FilterExpr e;
    e.mode_ = mode;
    ExprParser p(text, mode);
    // Nothing but blanks: nodes_ stays empty and root_ stays -1, which ToSql and Evaluate treat as
    // a condition that holds.
    if (p.Peek().T == Tok::End) return e;
    e.root_ = p.ParseOr(e, 0);
    // ParseOr stops at the first token it can't use. "a=1 b=2" stops at b and fails at position 5
    // instead of dropping the rest.
    if (p.Peek().T != Tok::End) p.Unexpected();
    return e;
}

QueryText ParseQuery(const std::string& sql) {
    QueryText q;
    ExprParser p(sql, ExprMode::Query);
    p.ExpectWord("select");
    if (p.Peek().T != Tok::Star) p.Unexpected();
    p.Next();
    p.ExpectWord("from");
    if ((p.Peek().T != Tok::Ident || ExprParser::IsKeyword(p.Peek().Text)) && p.Peek().T != Tok::String)
        p.Unexpected();
    // A quoted name may be empty; a table's may not.
    if (p.Peek().Text.empty()) p.Unexpected();
    q.Table = p.Next().Text;
    q.Where.mode_ = ExprMode::Query;
    if (p.AcceptWord("where")) q.Where.root_ = p.ParseOr(q.Where, 0);
    if (p.AcceptWord("order")) {
        p.ExpectWord("by");
        for (;;) {
            if (p.Peek().T != Tok::Ident || ExprParser::IsKeyword(p.Peek().Text)) p.Unexpected();
            QueryText::Order o;
            o.Position = p.Peek().Pos;
            o.Field = p.Next().Text;
            // The direction belongs to the one field before it: in "a, b desc" a stays ascending.
            // The word asc is read and changes nothing.
            if (p.AcceptWord("desc"))
                o.Descending = true;
            else
                p.AcceptWord("asc");
            q.OrderBy.push_back(o);
            if (p.Peek().T != Tok::Comma) break;
            p.Next();
        }
    }
    if (p.Peek().T != Tok::End) p.Unexpected();
    return q;
}

// Appends the subtree under node to dst and returns its new index. Children go first, since the
// copied parent must carry their places in dst, not the old ones.
int FilterExpr::CopyInto(FilterExpr& dst, int node) const {
    Node n = nodes_[size_t(node)];
    if (n.A >= 0) n.A = CopyInto(dst, n.A);
    if (n.B >= 0) n.B = CopyInto(dst, n.B);
    dst.nodes_.push_back(std::move(n));
    return int(dst.nodes_.size()) - 1;
}

// Two single comparisons land at 0 and 1, with the And at 2 as root. The joined tree has no
// types_, so it must go through Resolve even if both sides already had. With one side empty the
// other is returned whole, types_ included.
FilterExpr FilterExpr::And(const FilterExpr& a, const FilterExpr& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    FilterExpr e;
    e.mode_ = a.mode_ == ExprMode::Query || b.mode_ == ExprMode::Query ? ExprMode::Query : ExprMode::Filter;
    const int ra = a.CopyInto(e, a.root_);
    const int rb = b.CopyInto(e, b.root_);
    Node n;
    n.K = Kind::And;
    n.A = ra;
    n.B = rb;
    e.nodes_.push_back(std::move(n));
    e.root_ = int(e.nodes_.size()) - 1;
    return e;
}

namespace {

[[noreturn]] void Fault(ExprMode mode, const std::string& what, size_t pos) {
    RaiseDb(mode == ExprMode::Filter ? DbError::FilterSyntax : DbError::QuerySyntax, {what, std::to_string(pos)});
}

bool Comparable(FieldType a, FieldType b) {
    const auto numeric = [](FieldType t) { return CompatibilityGroup(t) == 1 || t == FieldType::Number; };
    if (numeric(a) && numeric(b)) return true;
    return CompatibilityGroup(a) == CompatibilityGroup(b);
}

}  // namespace

// Brings a node to the form later steps depend on: a field in Ops[0] with its Column set, and a
// converted Value in each literal.
void FilterExpr::ResolveCompare(Node& n, const std::vector<FieldDef>& fields) {
    for (auto& o : n.Ops) {
        if (o.Kind != OperandKind::Field) continue;
        // Cleared first, so resolving again can't keep a column of an earlier field list.
        o.Column = -1;
        for (size_t i = 0; i < fields.size(); ++i)
            if (rtl::SameText(fields[i].Name, o.Text)) o.Column = int(i);
        if (o.Column < 0) Fault(mode_, "campo '" + o.Text + "' desconhecido", o.Position);
        if (fields[size_t(o.Column)].Type == FieldType::Graphic)
            Fault(mode_, "o campo '" + o.Text + "' não pode ser comparado", o.Position);
    }
    if (n.K == Kind::Compare && n.Ops[0].Kind != OperandKind::Field && n.Ops[1].Kind == OperandKind::Field) {
        // Keep the field on the left; the comparison is mirrored.
        std::swap(n.Ops[0], n.Ops[1]);
        // "10 < Total" becomes "Total > 10". Eq and Ne read the same both ways and stay.
        switch (n.O) {
            case Op::Lt: n.O = Op::Gt; break;
            case Op::Le: n.O = Op::Ge; break;
            case Op::Gt: n.O = Op::Lt; break;
            case Op::Ge: n.O = Op::Le; break;
            default: break;
        }
    }
    // Refuses "1=1" and ":p=5": without a field there is no type to convert the values to and no
    // column for NodeSql and NodeEval.
    if (n.Ops[0].Kind != OperandKind::Field) Fault(mode_, "comparação sem campo", n.Ops[0].Position);
    const FieldDef& f = fields[size_t(n.Ops[0].Column)];
    for (size_t i = 1; i < n.Ops.size(); ++i) {
        Operand& o = n.Ops[i];
        switch (o.Kind) {
            case OperandKind::Field:
                if (n.K == Kind::In || !Comparable(f.Type, fields[size_t(o.Column)].Type))
                    Fault(mode_, "campos de tipos diferentes", o.Position);
                break;
            case OperandKind::Literal:
                if (o.IsBoolLiteral && f.Type == FieldType::Logical)
                    o.Value = int64_t{o.Text == "True" ? 1 : 0};
                else
                    o.Value = TextToStorage(o.Text, f.Type, 0, f.Name);
                break;
            case OperandKind::Null: o.Value = {}; break;
            case OperandKind::Param: break;
        }
    }
}

void FilterExpr::Resolve(const std::vector<FieldDef>& fields) {
    types_.clear();
    for (const auto& f : fields) types_.push_back(f.Type);
    for (auto& n : nodes_)
        if (n.K == Kind::Compare || n.K == Kind::In) ResolveCompare(n, fields);
}

std::vector<std::string> FilterExpr::ParamNames() const {
    std::vector<std::string> out;
    for (const auto& n : nodes_)
        for (const auto& o : n.Ops) {
            if (o.Kind != OperandKind::Param) continue;
            bool seen = false;
            for (const auto& s : out) seen = seen || rtl::SameText(s, o.Text);
            if (!seen) out.push_back(o.Text);
        }
    return out;
}

// Needs Resolve first, for Ops[0].Column and types_. A parameter used twice is looked up and
// converted at each place, for the field it meets there. Operands stay of kind Param, so a later
// call can bind new values.
void FilterExpr::BindParams(const std::function<const rtl::Variant*(const std::string&)>& lookup) {
    for (auto& n : nodes_) {
        for (size_t i = 1; i < n.Ops.size(); ++i) {
            Operand& o = n.Ops[i];
            if (o.Kind != OperandKind::Param) continue;
            const rtl::Variant* v = lookup(o.Text);
            if (!v) RaiseDb(DbError::ParamNotFound, {o.Text});
            const int col = n.Ops[0].Column;
            o.Value = ToStorage(*v, types_.at(size_t(col)), 0, o.Text);
        }
    }
}

// binds is appended to, not cleared, so values for earlier placeholders may already be in it.
std::string FilterExpr::ToSql(const std::vector<std::string>& columns, std::vector<StorageValue>& binds,
                              bool caseInsensitive, const SqlDialect& dialect) const {
    if (Empty()) return "TRUE";
    return NodeSql(root_, columns, binds, caseInsensitive, dialect, true);
}

// positive tells that no Not lies above the node; once false it stays false, even under a second
// Not. Just the ordering comparisons look at it.
std::string FilterExpr::NodeSql(int node, const std::vector<std::string>& columns, std::vector<StorageValue>& binds,
                                bool ci, const SqlDialect& d, bool positive) const {
    const Node& n = nodes_[size_t(node)];
    switch (n.K) {
        case Kind::And:
        case Kind::Or: {
            // One after the other: the values are bound in the order the
            // placeholders appear.
            const std::string a = NodeSql(n.A, columns, binds, ci, d, positive);
            const std::string b = NodeSql(n.B, columns, binds, ci, d, positive);
            return "(" + a + (n.K == Kind::And ? " AND " : " OR ") + b + ")";
        }
        case Kind::Not: return "(NOT " + NodeSql(n.A, columns, binds, ci, d, false) + ")";
        default: break;
    }
    const int col = n.Ops[0].Column;
    const bool fold = ci && StorageClassOf(types_.at(size_t(col))) == StorageClass::Text;
    const auto side = [&](const std::string& e) { return fold ? d.Fold(e) : e; };
    const std::string lhs = side(columns.at(size_t(col)));
    // Writes one ? and pushes one value together, or neither for a field. Call it once per
    // placeholder, in the order they appear in the text.
    const auto rhs = [&](const Operand& o) {
        if (o.Kind == OperandKind::Field) return side(columns.at(size_t(o.Column)));
        binds.push_back(o.Value);
        return side("?");
    };
    // A chain of null-safe tests rather than SQL's IN, where a null entry never matches; here "x
    // in (1,null)" also finds the records whose x is empty.
    if (n.K == Kind::In) {
        std::string s = "(";
        for (size_t i = 1; i < n.Ops.size(); ++i) s += (i > 1 ? " OR " : "") + lhs + d.NullSafeEqual + rhs(n.Ops[i]);
        return s + ")";
    }
    const Operand& r = n.Ops[1];
    // A null value is kept out because the folded = would give unknown and lose the empty fields
    // that the null-safe test finds.
    if (n.O == Op::Eq && !fold && r.Kind != OperandKind::Field && !IsNullValue(r.Value) &&
        StorageClassOf(types_.at(size_t(col))) == StorageClass::Text) {
        // The same test folded as well: it changes no answer (an exact match
        // also matches folded) but lets the engine use the case-insensitive
        // index of the field.
        const std::string exact = "(" + lhs + d.NullSafeEqual + rhs(r);
        // The second ? needs its own entry, so this one comparison binds the same value twice.
        binds.push_back(r.Value);
        return exact + " AND " + d.Fold(lhs) + " = " + d.Fold("?") + ")";
    }
    switch (n.O) {
        case Op::Eq: return "(" + lhs + d.NullSafeEqual + rhs(n.Ops[1]) + ")";
        case Op::Ne: return "(" + lhs + d.NullSafeNotEqual + rhs(n.Ops[1]) + ")";
        default: break;
    }
    // An empty side makes the ordering comparisons false, also under "not".
    // Outside any "not" the engine's unknown already counts as false, and
    // the bare comparison lets it use an index for ranges.
    const char* op = n.O == Op::Lt ? " < " : n.O == Op::Le ? " <= " : n.O == Op::Gt ? " > " : " >= ";
    if (positive) return "(" + lhs + op + rhs(n.Ops[1]) + ")";
    // Take "not (Valor<5)" on an empty Valor: the comparison is unknown, coalesce makes it FALSE
    // and the Not around it gives true, as in NodeEval. Left unknown, the Not would be unknown too
    // and the record would drop out.
    return "coalesce(" + lhs + op + rhs(n.Ops[1]) + ", FALSE)";
}

bool FilterExpr::Evaluate(const std::vector<StorageValue>& row, bool caseInsensitive) const {
    if (Empty()) return true;
    return NodeEval(root_, row, caseInsensitive);
}

bool FilterExpr::NodeEval(int node, const std::vector<StorageValue>& row, bool ci) const {
    const Node& n = nodes_[size_t(node)];
    switch (n.K) {
        case Kind::And: return NodeEval(n.A, row, ci) && NodeEval(n.B, row, ci);
        case Kind::Or: return NodeEval(n.A, row, ci) || NodeEval(n.B, row, ci);
        case Kind::Not: return !NodeEval(n.A, row, ci);
        default: break;
    }
    const int col = n.Ops[0].Column;
    const bool nocase = ci && StorageClassOf(types_.at(size_t(col))) == StorageClass::Text;
    const StorageValue& l = row.at(size_t(col));
    const auto value = [&](const Operand& o) -> const StorageValue& {
        return o.Kind == OperandKind::Field ? row.at(size_t(o.Column)) : o.Value;
    };
    // Null-safe equality: two empties are the same, an empty and a value are not. CompareStorage
    // is reached only with two real values.
    const auto same = [&](const StorageValue& r) {
        if (IsNullValue(l) || IsNullValue(r)) return IsNullValue(l) && IsNullValue(r);
        return CompareStorage(l, r, nocase) == 0;
    };
    if (n.K == Kind::In) {
        for (size_t i = 1; i < n.Ops.size(); ++i)
            if (same(value(n.Ops[i]))) return true;
        return false;
    }
    const StorageValue& r = value(n.Ops[1]);
    if (n.O == Op::Eq) return same(r);
    if (n.O == Op::Ne) return !same(r);
    // Comes before the comparison so that an empty side answers false for all four orderings,
    // matching the unknown or the coalesce in NodeSql.
    if (IsNullValue(l) || IsNullValue(r)) return false;
    const int c = CompareStorage(l, r, nocase);
    switch (n.O) {
        case Op::Lt: return c < 0;
        case Op::Le: return c <= 0;
        case Op::Gt: return c > 0;
        default: return c >= 0;
    }
}

}  // namespace suite::data
