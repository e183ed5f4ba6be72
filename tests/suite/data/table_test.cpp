// TTable: navigation, index searches, records leaving a filtered view, record
// numbers, AutoInc codes, field rules, exclusive use and transactions.
#include <gtest/gtest.h>

#include "tests/suite/data/data_fixture.h"

namespace datatest {
namespace {

class Plates : public ::testing::Test {
protected:
    // The five records are chosen so that each order differs. Two plates start with "a" in
    // different case, which separates a case-blind order from a byte order, and days 1 and 3 occur
    // twice, so HoraEnt has to break the tie. Codes 2 and 4 carry the flag "DUPL".
    void SetUp() override {
        TableDef def = MovimentoDef();
        def.Indexes.push_back({"iPlacaixx", {"Veiculo"}});
        db.session->CreateTable("CorvelParking", def);
        t = OpenTable(*db.session, "CorvelParking", "MovimentoDia.DB");
        // Codes 1..5 in this order.
        const char* plates[] = {"BBB1111", "aaa2222", "CCC3333", "AAA1111", "BBB2222"};
        const int days[] = {3, 1, 2, 1, 3};
        for (int i = 0; i < 5; ++i) {
            t->Append();
            t->FieldByName("Veiculo").SetAsString(plates[i]);
            t->FieldByName("DataEnt").SetAsDateTime(rtl::TDateTime(46000 + days[i]));
            t->FieldByName("HoraEnt").SetAsDateTime(rtl::TDateTime((i + 1) / 10.0));
            t->FieldByName("Flag").SetAsString(i % 2 ? "DUPL" : "");
            // Codes 1 to 4 get null and not False, so filters on this field meet records that have
            // no value; code 5 alone is True.
            t->FieldByName("Finalizado").SetValue(i == 4 ? rtl::Variant(true) : rtl::Variant());
            t->Post();
        }
    }
    // Walking moves the shared cursor and leaves it at the end, so a test that needs a position
    // must set one afterwards.
    std::vector<std::string> Walk() {
        std::vector<std::string> out;
        for (t->First(); !t->Eof(); t->Next()) out.push_back(t->FieldByName("Veiculo").AsString());
        return out;
    }
    std::string Plate() { return t->FieldByName("Veiculo").AsString(); }
    // Members are destroyed in reverse order, so the table declared below goes before the session
    // it works on.
    Db db;
    std::unique_ptr<TTable> t;
};

TEST_F(Plates, IndexesOrderIgnoringCaseAndDescendingForIxx) {
    EXPECT_EQ(Walk(), (std::vector<std::string>{"BBB1111", "aaa2222", "CCC3333", "AAA1111", "BBB2222"}));
    t->SetIndexName("iPlaca");
    // In byte order "aaa2222" would come last, after "CCC3333"; with case ignored it follows
    // "AAA1111".
    EXPECT_EQ(Walk(), (std::vector<std::string>{"AAA1111", "aaa2222", "BBB1111", "BBB2222", "CCC3333"}));
    t->SetIndexName("iPlacaixx");
    EXPECT_EQ(Walk(), (std::vector<std::string>{"CCC3333", "BBB2222", "BBB1111", "aaa2222", "AAA1111"}));
    t->SetIndexFieldNames("DataEnt;HoraEnt");
    // The two records of day 46001 are ordered by time: aaa2222 was given 0.2 of a day and AAA1111
    // 0.4. The same holds for BBB1111 (0.1) and BBB2222 (0.5) on day 46003.
    EXPECT_EQ(Walk(), (std::vector<std::string>{"aaa2222", "AAA1111", "CCC3333", "BBB1111", "BBB2222"}));
    EXPECT_DB_ERROR(t->SetIndexName("iNada"), DbError::IndexNotFound);
}

// FindNearest goes to the first record at or after the key in index order, or to the last record
// when the key lies beyond them all. FindKey needs a whole match and otherwise does not move. Both
// follow the current index, including its disregard of case and its direction.
TEST_F(Plates, FindNearestAndFindKeyOnTheCurrentIndex) {
    t->SetIndexName("iPlaca");
    struct Case {
        const char* key;
        const char* nearest;
        bool found;
    };
    const Case cases[] = {
        {"A", "AAA1111", false},      {"aab", "BBB1111", false}, {"bbb1111", "BBB1111", true},
        {"BBB2", "BBB2222", false},   {"ZZZ", "CCC3333", false}, {"aaa2222", "aaa2222", true},
    };
    for (const auto& c : cases) {
        t->First();
        t->FindNearest({c.key});
        EXPECT_EQ(Plate(), c.nearest) << c.key;
        // Starting from the last record makes a miss recognisable, because the cursor must still
        // be on "CCC3333". For "aab", FindNearest passes "aaa2222" and stops at "BBB1111", while
        // FindKey finds nothing.
        t->Last();
        EXPECT_EQ(t->FindKey({c.key}), c.found) << c.key;
        EXPECT_EQ(Plate(), c.found ? c.nearest : "CCC3333") << c.key;  // a miss stays put
    }
    t->SetIndexName("iPlacaixx");
    // In descending order "at or after" means equal or smaller: "CCC3333" is still above "BBB3",
    // so the first record that qualifies is "BBB2222".
    t->FindNearest({"BBB3"});
    EXPECT_EQ(Plate(), "BBB2222");
    t->SetIndexName("iData");
    // iData covers DataEnt and HoraEnt, but one value is enough: it is matched against the leading
    // field.
    EXPECT_TRUE(t->FindKey({rtl::TDateTime(46002)}));
    EXPECT_EQ(Plate(), "CCC3333");
    t->SetIndexName("");
    // Keys are now codes: 4 is the fourth record added, AAA1111, and no record has the code 40.
    EXPECT_TRUE(t->FindKey({int64_t{4}}));
    EXPECT_EQ(Plate(), "AAA1111");
    EXPECT_FALSE(t->FindKey({int64_t{40}}));
}

// Unlike FindKey on a text index, Locate distinguishes case unless told otherwise. Among several
// matches it takes the first in the current order: with iPlaca, "aaa" finds "aaa2222" when case
// counts, but "AAA1111" when it does not.
TEST_F(Plates, LocateIgnoresCaseAndMatchesPartlyWhenAsked) {
    t->SetIndexName("iPlaca");
    struct Case {
        const char* value;
        TLocateOptions options;
        const char* found;  // "" when not found
    };
    const TLocateOptions both{TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey};
    const Case cases[] = {
        {"aaa2222", {}, "aaa2222"},
        {"AAA2222", {}, ""},
        {"AAA2222", {TLocateOption::loCaseInsensitive}, "aaa2222"},
        {"aaa", {TLocateOption::loPartialKey}, "aaa2222"},
        {"aaa", both, "AAA1111"},
        {"bbb2", both, "BBB2222"},
        {"bbb22222", both, ""},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        // A miss must leave the cursor where it was, so each case starts on "CCC3333", which none
        // of them looks for. "bbb22222" fails because a partial key may be shorter than the field
        // text but not longer.
        t->Last();
        const bool ok = t->Locate("Veiculo", {c.value}, c.options);
        EXPECT_EQ(ok, *c.found != 0) << c.value;
        EXPECT_EQ(Plate(), *c.found ? c.found : "CCC3333") << c.value;
    }
    // Several fields are separated by semicolons and take their values in the same order. Both
    // must match: BBB1111 has the same day 46003 but another plate.
    EXPECT_TRUE(t->Locate("veiculo;DataEnt", {"bbb2222", rtl::TDateTime(46003)}, both));
    EXPECT_EQ(Plate(), "BBB2222");
    t->SetFilter("DataEnt=01/12/2025");  // 46002..; nothing on that day
    t->SetFiltered(true);
    // CCC3333 is still in the table, but Locate searches just the filtered view, which is empty
    // here.
    EXPECT_FALSE(t->Locate("Veiculo", {"CCC3333"}));
}

// When a post or a delete takes the current record out of the view, the following record moves
// into its place and becomes current. The clearing loops further down depend on exactly this.
TEST_F(Plates, APostedRecordThatLeavesTheFilterMakesTheNextOneCurrent) {
    t->SetFilter("Finalizado<>True");
    t->SetFiltered(true);
    // The first four records have null in Finalizado and still pass "<>True". A plain SQL
    // comparison would drop them, since null <> true is not true.
    ASSERT_EQ(Walk(), (std::vector<std::string>{"BBB1111", "aaa2222", "CCC3333", "AAA1111"}));
    t->First();
    t->Next();
    t->Edit();
    t->FieldByName("Finalizado").SetAsBoolean(true);
    t->Post();
    EXPECT_EQ(t->RecordCount(), 3);
    // aaa2222 was record 2 of 4. Once it is gone CCC3333 takes number 2, so the cursor keeps its
    // number while the record under it changes.
    EXPECT_EQ(Plate(), "CCC3333");
    EXPECT_EQ(t->RecNo(), 2);
    t->Last();
    t->Delete();
    EXPECT_EQ(Plate(), "CCC3333");  // no record follows the last: the one before it
    t->First();
    t->Delete();
    EXPECT_EQ(Plate(), "CCC3333");
    EXPECT_EQ(t->RecordCount(), 1);

    // The flag-clearing walk: every marked record leaves the view in turn.
    t->SetFilter("Flag<>''");
    // The new filter replaces the old one while filtering stays on. aaa2222 was finished above and
    // would fail the earlier condition, yet it is listed now.
    EXPECT_EQ(Walk(), std::vector<std::string>{"aaa2222"});
    auto all = OpenTable(*db.session, "CorvelParking", "MovimentoDia");
    all->SetFilter("Flag=''");
    all->SetFiltered(true);
    all->First();
    // There is no Next in this loop: the post removes the record from the view and so brings up
    // the following one. Calling Next as well would skip every second record. Eof ends the loop
    // when the view is empty.
    while (!all->Eof()) {
        all->Edit();
        all->FieldByName("Flag").SetAsString("X");
        all->Post();
    }
    all->SetFilter("Flag<>''");
    // These are the two records just marked "X" plus aaa2222 with its original "DUPL".
    EXPECT_EQ(all->RecordCount(), 3);
    all->First();
    while (!all->Eof()) {
        all->Edit();
        all->FieldByName("Flag").Clear();
        all->Post();
    }
    all->SetFiltered(false);
    EXPECT_EQ(all->RecordCount(), 3);
    for (all->First(); !all->Eof(); all->Next()) EXPECT_TRUE(all->FieldByName("Flag").IsNull());
}

// Append does not fix a place in the order; the position follows from the key once the record is
// posted. "bab0000" sorts after both "a" plates and before "BBB1111", so it becomes record 3
// although the cursor stood on the last one.
TEST_F(Plates, AnInsertedRecordLandsAtItsPlaceInTheIndex) {
    t->SetIndexName("iPlaca");
    t->Last();
    t->Append();
    EXPECT_EQ(t->State(), TDataSetState::dsInsert);
    t->FieldByName("Veiculo").SetAsString("bab0000");
    t->Post();
    EXPECT_EQ(t->RecNo(), 3);
    // The code is given by the store and can be read from the same object after the post: five
    // records exist, so this is 6.
    EXPECT_EQ(t->FieldByName("Codigo").AsInteger(), 6);
    t->Next();
    EXPECT_EQ(Plate(), "BBB1111");
    t->Append();
    t->FieldByName("Veiculo").SetAsString("ZZZ");
    t->Cancel();
    EXPECT_EQ(t->RecordCount(), 6);
    // Cancel drops the new record and returns to the one that was current before Append.
    EXPECT_EQ(Plate(), "BBB1111");
}

TEST_F(Plates, RecNoBookmarksAndTheEnds) {
    t->SetRecNo(3);
    EXPECT_EQ(Plate(), "CCC3333");
    // The bookmark identifies the record and not the open cursor, so it still works after Close
    // and Open, though reopening itself starts at record 1.
    const TBookmark b = t->GetBookmark();
    t->Close();
    t->Open();
    EXPECT_EQ(t->RecNo(), 1);
    EXPECT_TRUE(t->Bof());
    EXPECT_TRUE(t->BookmarkValid(b));
    t->GotoBookmark(b);
    EXPECT_EQ(t->RecNo(), 3);
    t->Last();
    // Last sets Eof at once, while the cursor is still on a valid record. Prior clears it again.
    EXPECT_TRUE(t->Eof());
    t->Prior();
    EXPECT_FALSE(t->Eof());
    EXPECT_EQ(t->RecNo(), 4);
    // The first Next goes from record 4 to 5; the second finds nothing further, stays on 5 and
    // sets Eof.
    t->Next();
    t->Next();
    EXPECT_TRUE(t->Eof());
    EXPECT_EQ(t->RecNo(), 5);
    // The result is the distance really covered: from record 5 it can go back four places and not
    // ten.
    EXPECT_EQ(t->MoveBy(-10), -4);
    EXPECT_TRUE(t->Bof());
    t->SetFilter("Codigo<0");
    t->SetFiltered(true);
    EXPECT_TRUE(t->IsEmpty());
    EXPECT_TRUE(t->Eof() && t->Bof());
    // Record numbers start at 1, so 0 says that there is no current record. A bookmark to a record
    // outside the filter is invalid too, though the record still exists.
    EXPECT_EQ(t->RecNo(), 0);
    EXPECT_FALSE(t->BookmarkValid(b));
    EXPECT_DB_ERROR(t->Delete(), DbError::EmptyDataset);
}

// Other tables may still refer to an old code, so deleting the newest record must not free its
// number. Code 5 is deleted and the next record gets 6; after EmptyTable the count goes on with 7
// and does not restart at 1.
TEST_F(Plates, AutoIncCodesAreNotReusedAfterDeletingTheLast) {
    t->Last();
    EXPECT_EQ(t->FieldByName("Codigo").AsInteger(), 5);
    t->Delete();
    t->Append();
    t->Post();
    EXPECT_EQ(t->FieldByName("Codigo").AsInteger(), 6);
    t->Close();
    // Exclusive use is asked for while the table is closed and takes effect at the next Open.
    t->SetExclusive(true);
    t->Open();
    t->EmptyTable();
    EXPECT_TRUE(t->IsEmpty());
    t->Append();
    t->Post();
    EXPECT_EQ(t->FieldByName("Codigo").AsInteger(), 7);
}

TEST(TableFields, TextIsCutDefaultsGoInRequiredAndKeysAreChecked) {
    Db db;
    TableDef def;
    def.Name = "Precos";
    def.Fields = {F("Codigo", FieldType::AutoInc), F("Descricao", FieldType::String, 8),
                  F("PrecoUnico", FieldType::Logical, 0, false), F("QtdeFracao", FieldType::Short, 0, int64_t{5}),
                  F("AvRapido", FieldType::Money, 0, rtl::Currency::FromCents(250)), F("Obs", FieldType::Memo, 10)};
    def.Fields[1].Required = true;
    db.session->CreateTable("CorvelParking", def);
    auto t = OpenTable(*db.session, "CorvelParking", "precos.db");
    EXPECT_DB_ERROR(t->FieldByName("Descricao").SetAsString("x"), DbError::NotEditing);
    t->Append();
    EXPECT_FALSE(t->FieldByName("PrecoUnico").AsBoolean());
    EXPECT_FALSE(t->FieldByName("PrecoUnico").IsNull());
    // Defaults are visible as soon as Append starts the record, before any post, so code that
    // fills the record can read them.
    EXPECT_EQ(t->FieldByName("QtdeFracao").AsInteger(), 5);
    EXPECT_EQ(t->FieldByName("AvRapido").AsCurrency(), rtl::Currency::FromCents(250));
    // Text uses a decimal comma and drops trailing zeros: 2.50 reads as "2,5".
    EXPECT_EQ(t->FieldByName("AvRapido").AsString(), "2,5");
    // The refused post leaves the record in insert state, so the values set below still go into
    // it.
    EXPECT_DB_ERROR(t->Post(), DbError::FieldRequired);
    EXPECT_DB_ERROR(t->FieldByName("Codigo").SetAsInteger(9), DbError::AutoIncReadOnly);
    // 70000 is beyond the 32767 that a 16-bit field can hold; it is refused, not wrapped or
    // clipped.
    EXPECT_DB_ERROR(t->FieldByName("QtdeFracao").SetAsInteger(70000), DbError::ValueConversion);
    // The size counts characters and not bytes: ten accented letters are cut to eight. Eight bytes
    // of UTF-8 would hold just four of them.
    t->FieldByName("Descricao").SetAsString("ÁÉÍÓÚÇÃÕÂÊ");
    t->FieldByName("Obs").SetAsString(std::string(300, 'm'));  // a memo keeps everything
    // Money keeps four decimals and rounds the rest: 1.23456 is 12345.6 ten-thousandths and
    // becomes 12346.
    t->FieldByName("AvRapido").SetAsString("1,23456");
    t->Post();
    EXPECT_EQ(t->FieldByName("Descricao").AsString(), "ÁÉÍÓÚÇÃÕ");
    EXPECT_EQ(t->FieldByName("Obs").AsString().size(), 300u);
    EXPECT_EQ(t->FieldByName("AvRapido").AsCurrency().Raw(), 12346);
    t->Edit();
    t->FieldByName("Descricao").SetAsString("");
    EXPECT_TRUE(t->FieldByName("Descricao").IsNull());  // empty text is an empty field
    EXPECT_DB_ERROR(t->Post(), DbError::FieldRequired);
    EXPECT_EQ(t->State(), TDataSetState::dsEdit);
    t->Cancel();
    EXPECT_EQ(t->FieldByName("Descricao").AsString(), "ÁÉÍÓÚÇÃÕ");
    t->ReadOnly = true;
    EXPECT_DB_ERROR(t->Edit(), DbError::ReadOnlyDataset);
}

// Two sessions stand for two users of one table. An open table blocks exclusive use, and exclusive
// use blocks opening, each with its own error so the caller can tell which side it is on. Close
// releases the hold in both directions.
TEST(TableUse, ExclusiveIsRefusedWhileTheTableIsInUseElsewhere) {
    Db db;
    db.session->CreateTable("Geral", CaixaDef());
    auto other = db.NewSession();
    auto shared = OpenTable(*other, "Geral", "Caixa");
    TTable ex(*db.session);
    ex.SetDatabaseName("Geral");
    ex.SetTableName("Caixa");
    ex.SetExclusive(true);
    EXPECT_DB_ERROR(ex.Open(), DbError::TableInUse);
    EXPECT_DB_ERROR(ex.EmptyTable(), DbError::TableInUse);
    shared->Close();
    ex.Open();
    TTable again(*other);
    again.SetDatabaseName("Geral");
    again.SetTableName("Caixa");
    EXPECT_DB_ERROR(again.Open(), DbError::TableLockedExclusive);
    ex.Close();
    again.Open();
    EXPECT_TRUE(again.Active());
}

// Changes to tables of two aliases must be kept or dropped together. The rollback pass runs first,
// so a record it left behind would make the count 2 after the commit pass.
TEST(Transactions, OneTransactionCoversTwoAliasesOfTheDatabase) {
    Db db;
    db.session->CreateTable("CorvelParking", MovimentoDef());
    db.session->CreateTable("Geral", CaixaDef());
    auto mov = OpenTable(*db.session, "CorvelParking", "MovimentoDia");
    auto cx = OpenTable(*db.session, "Geral", "Caixa");
    mov->Append();
    mov->FieldByName("Veiculo").SetAsString("AAA0001");
    mov->Post();

    for (const bool commit : {false, true}) {
        db.session->StartTransaction({"CorvelParking", "Geral"});
        // Transactions do not nest. The refused start leaves the first one running, and the work
        // below belongs to it.
        EXPECT_DB_ERROR(db.session->StartTransaction(), DbError::TransactionActive);
        cx->Append();
        cx->FieldByName("Tipo").SetAsString("T");
        cx->FieldByName("ValorVenda").SetAsCurrency(rtl::Currency::FromUnits(12));
        cx->Post();
        mov->Edit();
        mov->FieldByName("Finalizado").SetAsBoolean(true);
        mov->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromUnits(12));
        mov->Post();
        if (commit)
            db.session->Commit();
        else
            db.session->Rollback();
        // A session opened after the end of the transaction shows what was really stored, not what
        // this session's own tables still hold.
        auto other = db.NewSession();
        auto c2 = OpenTable(*other, "Geral", "Caixa");
        auto m2 = OpenTable(*other, "CorvelParking", "MovimentoDia");
        EXPECT_EQ(c2->RecordCount(), commit ? 1 : 0);
        EXPECT_EQ(m2->FieldByName("Finalizado").AsBoolean(), commit);
        // The tables of this session took part in the transaction, so they are read again before
        // the next pass edits through them.
        cx->Refresh();
        mov->Refresh();
    }
    EXPECT_DB_ERROR(db.session->Commit(), DbError::NoTransaction);
}

}  // namespace
}  // namespace datatest
