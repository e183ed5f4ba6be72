// TQuery: the statements the parking windows write, their parameters, order
// and refusals.
#include <gtest/gtest.h>

#include "tests/suite/data/data_fixture.h"

namespace datatest {
namespace {

// Runs TQuery statements against one small table that is rebuilt for every test. SetUp fills five
// records and binds a query to the same session and alias; each test then sets the SQL text, opens
// the query and compares the plates it walks with an exact list. The expected lists depend on both
// the values and the insertion order of those records, so changing a row means reworking the
// tests.
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        db.session->CreateTable("CorvelParking", MovimentoDef("Movimento"));
        auto t = OpenTable(*db.session, "CorvelParking", "Movimento.db");
        struct R {
            const char* plate;
            rtl::Variant fin;
            int day;
        };
        // One record per case the filters must tell apart: Finalizado true, false and empty, over
        // two days, with plates in mixed case.
        const R rows[] = {{"CCC", true, 18}, {"aaa", {}, 18}, {"BBB", false, 17}, {"ddd", true, 17}, {"EEE", true, 18}};
        for (const auto& r : rows) {
            t->Append();
            t->FieldByName("Veiculo").SetAsString(r.plate);
            // SetValue takes the Variant as it is, so the empty one for "aaa" leaves the field
            // without a value instead of storing false.
            t->FieldByName("Finalizado").SetValue(r.fin);
            t->FieldByName("DataEnt").SetAsDateTime(*rtl::TryEncodeDate(2026, 12, r.day));
            t->Post();
        }
        q = std::make_unique<TQuery>(*db.session);
        q->SetDatabaseName("CorvelParking");
    }
    // Rewinds first, so it can be called again after a filter change; the query must be open, and
    // is left at its end.
    std::vector<std::string> Plates() {
        std::vector<std::string> out;
        for (q->First(); !q->Eof(); q->Next()) out.push_back(q->FieldByName("Veiculo").AsString());
        return out;
    }
    Db db;
    // Declared after db so that it is destroyed first, while the session it was built on still
    // exists.
    std::unique_ptr<TQuery> q;
};

TEST_F(Queries, StoredStatementsKeepEmptyFinalizadoAmongTheOpenStays) {
    q->SQL().SetText("Select * from Movimento.db\nwhere not (finalizado=True)");
    q->Open();
    // In SQL's three-valued logic, not (empty = True) is unknown and would drop "aaa"; the open
    // stays must include it.
    EXPECT_EQ(Plates(), (std::vector<std::string>{"aaa", "BBB"}));
    q->Close();
    q->SQL().SetText("Select * from Movimento.db\nwhere finalizado=True");
    q->Open();
    EXPECT_EQ(Plates(), (std::vector<std::string>{"CCC", "ddd", "EEE"}));
    EXPECT_DB_ERROR(q->Edit(), DbError::ReadOnlyDataset);
}

TEST_F(Queries, ParametersAreTypedAndOrderByNamesFields) {
    q->SQL().Clear();
    q->SQL().Add(" select * From movimento.db");
    q->SQL().Add(" where finalizado=true");
    q->SQL().Add(" and DataEnt= :pDataSaida");
    q->SQL().Add(" order by Veiculo desc");
    ASSERT_EQ(q->ParamCount(), 1);
    EXPECT_DB_ERROR(q->Open(), DbError::ParamNotSet);
    // The 15:30 must be dropped: the rows hold bare dates, and day 18 with Finalizado true gives
    // EEE and CCC.
    q->ParamByName("pDataSaida").SetAsDate(rtl::EncodeDateTime(2026, 12, 18, 15, 30, 0));
    q->Open();
    EXPECT_EQ(Plates(), (std::vector<std::string>{"EEE", "CCC"}));
    q->Close();
    q->SQL().SetText("select * from Movimento.db where Veiculo in ('aaa', :p, 'zzz') order by DataEnt, Veiculo");
    // New text replaces the parameter list, so the earlier name is gone.
    EXPECT_DB_ERROR(q->ParamByName("pDataSaida"), DbError::ParamNotFound);
    q->ParamByName("p").SetAsString("BBB");
    q->Open();
    // BBB entered on day 17 and aaa on day 18, so DataEnt decides before Veiculo does.
    EXPECT_EQ(Plates(), (std::vector<std::string>{"BBB", "aaa"}));
    // A run-time filter narrows a query too.
    q->SetFilter("Veiculo='aaa'");
    q->SetFiltered(true);
    EXPECT_EQ(Plates(), std::vector<std::string>{"aaa"});
    EXPECT_TRUE(q->Locate("Veiculo", {"AAA"}, {TLocateOption::loCaseInsensitive}));
}

TEST_F(Queries, FaultsAreReportedNotPassedOn) {
    struct Case {
        const char* sql;
        DbError code;
    };
    const Case cases[] = {
        {"select * from Movimento.db order by Nada", DbError::QuerySyntax},
        {"select * from Nada.db", DbError::TableNotFound},
        {"select * from Movimento.db where Nada=1", DbError::QuerySyntax},
        {"select * from Movimento.db where Veiculo='x' or 1=1", DbError::QuerySyntax},
        {"select * from Movimento.db; drop table corvelparking__movimento", DbError::QuerySyntax},
        {"select * from Movimento.db where Veiculo in ()", DbError::QuerySyntax},
        {"select * from Movimento.db where Cliente in ('x')", DbError::ValueConversion},
        {"delete from Movimento.db", DbError::QuerySyntax},
        {"select * from\"\"", DbError::QuerySyntax},
    };
    for (const auto& c : cases) {
        q->SQL().SetText(c.sql);
        try {
            q->Open();
            // Not fatal, so the remaining statements still run.
            ADD_FAILURE() << "accepted: " << c.sql;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Number, int32_t(c.code)) << c.sql << ": " << e.Message;
        }
        EXPECT_FALSE(q->Active());
    }
    // Five records remain, so neither the drop nor the delete reached the table.
    EXPECT_EQ(OpenTable(*db.session, "CorvelParking", "Movimento")->RecordCount(), 5);
}

}  // namespace
}  // namespace datatest
