// Filters: the suite's empty-value rules through SQL and through the
// in-memory evaluator, syntax errors with their positions, and a
// differential run of random filters over random rows.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "suite/data/filter_expr.h"
#include "tests/suite/data/data_fixture.h"

namespace datatest {
namespace {

using Rows = std::vector<std::vector<StorageValue>>;

// Every stored row with its key, straight from the engine.
Rows ReadRows(TSession& s, const TableInfo& t, std::vector<int64_t>& keys) {
    // Columns come in the order of t.Fields with the key last, so rows[i][n] belongs to
    // t.Fields[n]. InMemory resolves names against that same list, so the two orders must stay
    // equal.
    std::string cols;
    for (const auto& f : t.Fields) cols += QuoteName(f.Name) + ", ";
    auto st = s.ConnectionFor(t.Alias).Prepare("SELECT " + cols + QuoteName(t.KeyColumn) + " FROM " +
                                               QuoteName(t.Stored) + " ORDER BY 1");
    Rows rows;
    // keys[i] must name rows[i], so old contents go first and both vectors grow by one per step.
    keys.clear();
    while (st->Step()) {
        std::vector<StorageValue> r;
        for (size_t i = 0; i < t.Fields.size(); ++i) r.push_back(st->Column(int(i)));
        // With the ten fields of MovimentoDef, columns 0 to 9 are the fields and column 10 is the
        // key. std::get throws if the key comes back as anything but an integer.
        keys.push_back(std::get<int64_t>(st->Column(int(t.Fields.size()))));
        rows.push_back(std::move(r));
    }
    return rows;
}

// Puts the filter on the open table and walks what is left, collecting bookmarks, which the tests
// compare with the stored keys. A set makes the walking order irrelevant. The filter stays on the
// table afterwards, and the next call replaces it.
std::set<int64_t> ThroughSql(TTable& t, const std::string& filter, bool ci) {
    t.SetFilterOptions(ci ? TFilterOptions{TFilterOption::foCaseInsensitive} : TFilterOptions{});
    t.SetFilter(filter);
    t.SetFiltered(true);
    std::set<int64_t> out;
    for (t.First(); !t.Eof(); t.Next()) out.insert(t.GetBookmark());
    return out;
}

// Parses once, binds the names to the field list, then evaluates row by row without touching the
// database. Resolve has to come before Evaluate, and rows and keys must be the parallel vectors
// ReadRows filled. Case folding is chosen at evaluation, not at parsing.
std::set<int64_t> InMemory(const TableInfo& info, const Rows& rows, const std::vector<int64_t>& keys,
                           const std::string& filter, bool ci) {
    FilterExpr e = FilterExpr::Parse(filter, ExprMode::Filter);
    e.Resolve(info.Fields);
    std::set<int64_t> out;
    for (size_t i = 0; i < rows.size(); ++i)
        if (e.Evaluate(rows[i], ci)) out.insert(keys[i]);
    return out;
}

// Posts four rows into an empty database, so their automatic keys are 1 to 4 in the order written.
// The expected sets below are those keys: reordering or inserting rows in SetUp changes the
// meaning of every case.
class FilterRules : public ::testing::Test {
protected:
    void SetUp() override {
        db.session->CreateTable("CorvelParking", MovimentoDef());
        auto t = OpenTable(*db.session, "CorvelParking", "MovimentoDia.DB");
        struct R {
            const char* veiculo;
            rtl::Variant fin, valor, data, cliente, tipo;
        };
        // The result is dereferenced directly, so d must be a day that December has.
        const auto day = [](int d) { return rtl::Variant(*rtl::TryEncodeDate(2026, 12, d)); };
        // Row 2 holds a Valor of zero while row 3 has none, and row 3 holds a Cliente of zero
        // while row 2 has none. These pairs show whether a filter confuses zero with empty.
        const R rows[] = {
            {"ABC1234", true, rtl::Currency::FromCents(1050), day(18), int64_t{5}, 2.5},
            {"abc1234", false, rtl::Currency::FromCents(0), day(17), {}, {}},
            {"", {}, {}, {}, int64_t{0}, {}},
            {"XYZ9999", {}, rtl::Currency::FromUnits(5), day(18), int64_t{12}, 1.0},
        };
        for (const auto& r : rows) {
            t->Append();
            t->FieldByName("Veiculo").SetAsString(r.veiculo);
            t->FieldByName("Finalizado").SetValue(r.fin);
            t->FieldByName("Valor").SetValue(r.valor);
            t->FieldByName("DataEnt").SetValue(r.data);
            t->FieldByName("Cliente").SetValue(r.cliente);
            t->FieldByName("TipoVeic").SetValue(r.tipo);
            t->Post();
        }
        table = std::move(t);
        info = db.session->FindTable("CorvelParking", "MovimentoDia");
        // Read after the last Post, so the snapshot holds the same four rows the open table shows.
        rows_ = ReadRows(*db.session, info, keys);
    }
    // Members are destroyed in reverse order, so db stays first: the table must go before the
    // session it was opened on.
    Db db;
    std::unique_ptr<TTable> table;
    TableInfo info;
    Rows rows_;
    std::vector<int64_t> keys;
};

// An empty value fails =, < and > against a real value but passes <>. The outcome is plain true or
// false, so "not" turns it round completely: Valor<1 finds only row 2, and not (Valor<1) finds 1,
// 3 and 4, the empty row 3 included.
TEST_F(FilterRules, EmptyValuesFollowTheSuiteRulesInSqlAndInMemory) {
    struct Case {
        const char* filter;
        bool ci;
        std::set<int64_t> want;
    };
    const Case cases[] = {
        {"Finalizado=True", false, {1}},
        {"Finalizado<>True", false, {2, 3, 4}},
        {"not (finalizado=True)", false, {2, 3, 4}},
        {"Finalizado=False", false, {2}},
        {"Finalizado<>False", false, {1, 3, 4}},
        {"Finalizado=null", false, {3, 4}},
        {"Finalizado<>null", false, {1, 2}},
        {"Veiculo='ABC1234'", false, {1}},
        {"Veiculo='ABC1234'", true, {1, 2}},
        {"veiculo<>'abc1234'", true, {3, 4}},
        {"Veiculo=''", false, {3}},
        {"Veiculo<>''", false, {1, 2, 4}},
        {"Valor>5", false, {1}},
        {"Valor>='5'", false, {1, 4}},
        {"Valor<1", false, {2}},
        {"not (Valor<1)", false, {1, 3, 4}},
        {"Valor=10.5", false, {1}},
        {"Cliente='5'", false, {1}},
        {"Cliente=5 or Cliente=12", false, {1, 4}},
        {"Cliente<>5", false, {2, 3, 4}},
        {"DataEnt='18/12/2026'", false, {1, 4}},
        {"DataEnt=18/12/2026", false, {1, 4}},
        {"DataEnt<18/12/2026", false, {2}},
        {"TipoVeic=2.5", false, {1}},
        {"(Finalizado<>True) and (Valor>1)", false, {4}},
        {"Codigo<0", false, {}},
        {"Veiculo=\"XYZ9999\" and not Finalizado=True", false, {4}},
    };
    // Both paths are held to a written answer, not just to each other, so a mistake they share
    // still shows.
    for (const auto& c : cases) {
        EXPECT_EQ(ThroughSql(*table, c.filter, c.ci), c.want) << c.filter;
        EXPECT_EQ(InMemory(info, rows_, keys, c.filter, c.ci), c.want) << c.filter;
    }
}

// Positions count from 1. "Finalizado=" has eleven characters and its missing value is reported at
// 12, just past the end; in "Valor>>1" the second sign is at 7.
TEST_F(FilterRules, FaultsNameTheirPositionAndKeepTheOldFilter) {
    table->SetFilter("Finalizado=True");
    table->SetFiltered(true);
    struct Case {
        const char* filter;
        DbError code;
        const char* position;
    };
    const Case cases[] = {
        {"Finalizado=", DbError::FilterSyntax, "12"},
        {"Veiculo='abc", DbError::FilterSyntax, "9"},
        {"Nome=1", DbError::FilterSyntax, "1"},
        {"Valor>1 and", DbError::FilterSyntax, "12"},
        {"(Valor>1", DbError::FilterSyntax, "9"},
        {"Valor>>1", DbError::FilterSyntax, "7"},
        {"Cliente=:p", DbError::FilterSyntax, "9"},
        {"Cliente in (1,2)", DbError::FilterSyntax, "9"},
        {"1=1", DbError::FilterSyntax, "1"},
        {"Cliente='x'", DbError::ValueConversion, ""},
        {"DataEnt='31/02/2026'", DbError::ValueConversion, ""},
        {"Veiculo=Cliente", DbError::FilterSyntax, "9"},
        {"Valor=1; drop table x", DbError::FilterSyntax, "8"},
    };
    for (const auto& c : cases) {
        try {
            table->SetFilter(c.filter);
            ADD_FAILURE() << "accepted: " << c.filter;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Number, int32_t(c.code)) << c.filter << ": " << e.Message;
            // An empty position marks the conversion errors, where only the code is checked.
            if (*c.position) {
                EXPECT_NE(e.Message.find(std::string("posição ") + c.position), std::string::npos) << e.Message;
            }
        }
    }
    // The thirteen refused filters must leave both the old text and its effect: row 1 is the one
    // finished stay.
    EXPECT_EQ(table->Filter(), "Finalizado=True");
    EXPECT_EQ(table->RecordCount(), 1);
}

// There are no written answers here: the two paths check each other over 200 rows and 400 filters.
// Values come from small ranges so that comparisons often hit equal, neighbouring and empty
// values.
TEST(FilterDifferential, RandomFiltersOverRandomRowsAgreeInSqlAndInMemory) {
    Db db;
    db.session->CreateTable("CorvelParking", MovimentoDef());
    // A fixed seed repeats the same draws on the next run, so a reported filter can be reproduced.
    // Adding or moving a pick call changes everything drawn after it.
    std::mt19937 rng(20261218);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Holds pairs that differ only in case, prefixes of one another and an empty text. The pick(8)
    // calls below rely on there being eight entries.
    const char* texts[] = {"abc", "ABC", "Abd", "b", "", "ab", "ABCD", "z"};
    {
        auto t = OpenTable(*db.session, "CorvelParking", "MovimentoDia");
        for (int i = 0; i < 200; ++i) {
            t->Append();
            // Leaves about one value in four empty.
            const auto maybe = [&](const rtl::Variant& v) { return pick(4) == 0 ? rtl::Variant() : v; };
            t->FieldByName("Veiculo").SetValue(maybe(texts[pick(8)]));
            t->FieldByName("Cliente").SetValue(maybe(int64_t(pick(7) - 2)));
            t->FieldByName("DataEnt").SetValue(maybe(rtl::TDateTime(46000 + pick(5))));
            t->FieldByName("Valor").SetValue(maybe(rtl::Currency::FromCents(pick(5) * 50)));
            t->FieldByName("Finalizado").SetValue(maybe(pick(2) == 0));
            t->FieldByName("TipoVeic").SetValue(maybe(double(pick(5)) / 2));
            t->FieldByName("Flag").SetValue(maybe(texts[pick(8)]));
            t->Post();
        }
    }
    const TableInfo info = db.session->FindTable("CorvelParking", "MovimentoDia");
    std::vector<int64_t> keys;
    const Rows rows = ReadRows(*db.session, info, keys);

    const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
    // Depths 0 to 3 may draw a connective, four chances in nine; depth 4 is forced to a
    // comparison, which ends the recursion and caps a filter at 16 comparisons. "and" and "or" get
    // no brackets of their own, so precedence is tested too.
    std::function<std::string(int)> gen = [&](int depth) -> std::string {
        const int k = depth > 3 ? 5 : pick(9);
        if (k == 0) return gen(depth + 1) + " and " + gen(depth + 1);
        if (k == 1) return gen(depth + 1) + " or " + gen(depth + 1);
        if (k == 2) return "not (" + gen(depth + 1) + ")";
        if (k == 3) return "(" + gen(depth + 1) + ")";
        const std::string op = ops[pick(6)];
        switch (pick(8)) {
            case 0: return "Veiculo" + op + "'" + texts[pick(8)] + "'";
            case 1: return "Cliente" + op + std::to_string(pick(7) - 2);
            case 2: {
                // Days 46000..46004 are 9..13/12/2025.
                const std::string d = std::to_string(8 + pick(7)) + "/12/2025";
                return "DataEnt" + op + (pick(2) ? "'" + d + "'" : d);
            }
            case 3: return "Valor" + op + std::to_string(pick(3)) + (pick(2) ? ".5" : "");
            case 4: return std::string("Finalizado") + op + (pick(3) == 0 ? "null" : pick(2) ? "True" : "False");
            case 5: return "TipoVeic" + op + "'" + std::to_string(pick(3)) + "'";
            // Compares two text fields, or uses null with any of the six operators, the ordering
            // ones included.
            case 6: return "Flag" + op + (pick(2) ? "Veiculo" : "null");
            default: return "Cliente" + op + "TipoVeic";
        }
    };
    auto t = OpenTable(*db.session, "CorvelParking", "MovimentoDia");
    int nonTrivial = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string f = gen(0);
        const bool ci = pick(2) == 0;
        const auto viaSql = ThroughSql(*t, f, ci);
        const auto viaMemory = InMemory(info, rows, keys, f, ci);
        ASSERT_EQ(viaSql, viaMemory) << f << (ci ? " (case-insensitive)" : "");
        // Counts the filters that keep some rows but not all.
        nonTrivial += !viaSql.empty() && viaSql.size() < rows.size();
    }
    // Two paths that agreed on nothing but empty or full results would prove little, so over a
    // quarter of the filters must really divide the rows.
    EXPECT_GT(nonTrivial, 100);
}

// Keywords match in any case and across line breaks, and the table name keeps its extension. A
// parameter is accepted here, although FilterRules shows a plain filter refusing one.
TEST(FilterText, QueriesParseIntoTableConditionAndOrder) {
    QueryText q = ParseQuery(" select * From movimentoDia.db\n where finalizado=true\n and DataSai= :pDataSaida order by Veiculo desc, Codigo");
    EXPECT_EQ(q.Table, "movimentoDia.db");
    // Stops the test here if the count is wrong, since the next checks index into the list.
    ASSERT_EQ(q.OrderBy.size(), 2u);
    EXPECT_EQ(q.OrderBy[0].Field, "Veiculo");
    EXPECT_TRUE(q.OrderBy[0].Descending);
    EXPECT_FALSE(q.OrderBy[1].Descending);
    EXPECT_EQ(q.Where.ParamNames(), std::vector<std::string>{"pDataSaida"});
    EXPECT_DB_ERROR(ParseQuery("select Codigo from Movimento.db"), DbError::QuerySyntax);
    EXPECT_DB_ERROR(ParseQuery("select * from Movimento.db where"), DbError::QuerySyntax);
    EXPECT_DB_ERROR(ParseQuery("select * from Movimento.db order by"), DbError::QuerySyntax);
    EXPECT_DB_ERROR(ParseQuery("select * from Movimento.db; delete from x"), DbError::QuerySyntax);
    std::string deep(200, '(');
    EXPECT_DB_ERROR(FilterExpr::Parse(deep + "a=1", ExprMode::Filter), DbError::FilterSyntax);
    // All 601 comparisons are well formed, so what is refused is the length of the chain. The name
    // "a" needs no field, because names are looked up in Resolve, not in Parse.
    std::string longChain = "a=1";
    for (int i = 0; i < 600; ++i) longChain += " and a=1";
    EXPECT_DB_ERROR(FilterExpr::Parse(longChain, ExprMode::Filter), DbError::FilterSyntax);
}

}  // namespace
}  // namespace datatest
