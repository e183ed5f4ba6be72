// Lookup and calculated fields, dataset and field events, data sources,
// master-detail, display texts, composed filters and fields added to a table.
#include <gtest/gtest.h>

#include "suite/data/data_source.h"
#include "suite/data/filter_text.h"
#include "tests/suite/data/data_fixture.h"

namespace datatest {
namespace {

TableDef PrecosDef() {
    TableDef t;
    t.Name = "Precos";
    t.Fields = {F("Codigo", FieldType::AutoInc), F("Descricao", FieldType::String, 30),
                F("Ativo", FieldType::Logical)};
    return t;
}

// precos is open with two rows, while mov is set up but still closed, so that a test can declare
// lookup or calculated fields, handlers or a master before it calls Open.
class Links : public ::testing::Test {
protected:
    void SetUp() override {
        db.session->CreateTable("CorvelParking", MovimentoDef());
        db.session->CreateTable("CorvelParking", PrecosDef());
        precos = OpenTable(*db.session, "CorvelParking", "Precos.db");
        // The automatic keys make Carro 1 and Moto 2, the numbers the tests pass as TipoVeic.
        for (const char* d : {"Carro", "Moto"}) {
            precos->Append();
            precos->FieldByName("Descricao").SetAsString(d);
            precos->Post();
        }
        mov = std::make_unique<TTable>(*db.session);
        mov->Name = "tbMovimentoDia";
        mov->SetDatabaseName("CorvelParking");
        mov->SetTableName("MovimentoDia.DB");
    }
    // Needs mov to be open. A null tipo leaves the type empty, and the new row is the current one
    // afterwards, which LookupOfALookup relies on.
    void AddStay(const char* plate, rtl::Variant tipo) {
        mov->Append();
        mov->FieldByName("Veiculo").SetAsString(plate);
        mov->FieldByName("TipoVeic").SetValue(tipo);
        mov->Post();
    }
    // Destruction runs backwards: mov goes first, then precos, which its lookup fields refer to,
    // then the session both use.
    Db db;
    std::unique_ptr<TTable> precos, mov;
};

TEST_F(Links, LookupFieldsMatchOrStayEmptyAndIgnoreWrites) {
    // The lookup reads the table: the other dataset may be closed and keeps its place.
    precos->Last();
    // The size of 4 is deliberate: "Moto" just fits, while "Carro" is cut to "Carr" further down.
    TField& descr = mov->DeclareLookupField("DescrTipoVeic", FieldType::String, 4, "TipoVeic", *precos, "Codigo",
                                            "Descricao");
    mov->Open();
    AddStay("AAA1111", 2.0);
    AddStay("BBB2222", 9.0);
    AddStay("CCC3333", rtl::Variant());
    mov->First();
    EXPECT_EQ(descr.AsString(), "Moto");
    // Still on the row Last chose, so filling the lookup did not move the other dataset.
    EXPECT_EQ(precos->RecNo(), 2);
    mov->Next();
    EXPECT_TRUE(descr.IsNull()) << "no price group 9";
    mov->Next();
    EXPECT_TRUE(descr.IsNull()) << "no key";
    precos->Close();
    mov->First();
    EXPECT_EQ(descr.AsString(), "Moto");
    // Writing to a lookup field raises no error and the Post goes through, but the value still
    // comes from the key: type 2 stays "Moto".
    mov->Edit();
    descr.SetAsString("Avião");
    mov->Post();
    precos->Open();
    // Finding "Moto" shows that the write did not reach the price row either.
    EXPECT_TRUE(precos->Locate("Descricao", {"Moto"}));
    EXPECT_EQ(descr.AsString(), "Moto");
    // Text is cut to the lookup field's size.
    mov->Edit();
    // A new key refreshes the lookup at once, before any Post.
    mov->FieldByName("TipoVeic").SetAsFloat(1);
    EXPECT_EQ(descr.AsString(), "Carr");
    mov->Cancel();
}

// The plate leads from mov to the row of other with the same Veiculo, whose own lookup leads on to
// precos: AAA1111 gives type 1, which gives "Carro". other is never opened, yet it finds the row
// because both tables read the same stored MovimentoDia.
TEST_F(Links, LookupOfALookupFollowsBothSteps) {
    auto other = std::make_unique<TTable>(*db.session);
    other->SetDatabaseName("CorvelParking");
    other->SetTableName("MovimentoDia.DB");
    other->DeclareLookupField("Descr", FieldType::String, 30, "TipoVeic", *precos, "Codigo", "Descricao");
    TField& via = mov->DeclareLookupField("ViaOutro", FieldType::String, 30, "Veiculo", *other, "Veiculo", "Descr");
    mov->Open();
    AddStay("AAA1111", 1.0);
    EXPECT_EQ(via.AsString(), "Carro");
}

TEST_F(Links, CalculatedFieldsAreClearedThenFilledAndFollowTheSwitch) {
    int calls = 0;
    TField& doubled = mov->DeclareCalcField("Dobro", FieldType::Money);
    TField& note = mov->DeclareCalcField("Nota", FieldType::String, 10);
    // The handler checks on each call that the old result is gone. Without that clearing, a row
    // with no Valor would show the amount of an earlier calculation.
    mov->OnCalcFields = [&](TDataSet& ds) {
        ++calls;
        EXPECT_TRUE(ds.FieldByName("Dobro").IsNull()) << "cleared before each calculation";
        if (!ds.FieldByName("Valor").IsNull())
            ds.FieldByName("Dobro").SetAsCurrency(ds.FieldByName("Valor").AsCurrency() * 2);
    };
    mov->Open();
    mov->Append();
    mov->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromCents(1050));
    EXPECT_EQ(doubled.AsCurrency(), rtl::Currency::FromCents(2100)) << "recalculated while editing";
    mov->Post();
    EXPECT_EQ(doubled.AsCurrency(), rtl::Currency::FromCents(2100));
    EXPECT_TRUE(note.IsNull()) << "a calculated field nobody fills stays empty";

    // With the switch off, an assignment leaves the old result standing: Valor becomes 1.00 while
    // Dobro stays at 21.00 until the Post, after which reading it gives 2.00.
    mov->AutoCalcFields = false;
    mov->Edit();
    const int before = calls;
    mov->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromUnits(1));
    EXPECT_EQ(calls, before) << "not recalculated while editing";
    EXPECT_EQ(doubled.AsCurrency(), rtl::Currency::FromCents(2100));
    mov->Post();
    EXPECT_EQ(doubled.AsCurrency(), rtl::Currency::FromUnits(2)) << "recalculated when read";
}

TEST_F(Links, EventsComeInOrder) {
    std::vector<std::string> log;
    // The returned handler outlives this call, so it copies the pointer what, which points to a
    // literal, and refers only to log, which lives as long as the test.
    const auto note = [&](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
    mov->BeforeInsert = note("BeforeInsert");
    mov->AfterInsert = note("AfterInsert");
    mov->BeforePost = note("BeforePost");
    mov->AfterPost = note("AfterPost");
    mov->BeforeDelete = note("BeforeDelete");
    mov->AfterDelete = note("AfterDelete");
    mov->BeforeCancel = note("BeforeCancel");
    mov->AfterScroll = note("AfterScroll");
    mov->Open();
    mov->FieldByName("Veiculo").OnChange = [&](TField& f) { log.push_back("OnChange " + f.AsString()); };
    // Drops whatever Open logged, so the list starts at Append.
    log.clear();
    mov->Append();
    mov->FieldByName("Veiculo").SetAsString("AAA1111");
    mov->Post();
    mov->Edit();
    mov->Cancel();
    mov->Delete();
    // Append gives the first three entries, the assignment one, Post the next three, Cancel one
    // and Delete the last three. Edit adds none because it has no handler here. AfterScroll comes
    // before AfterPost and AfterDelete, so those handlers already see the new position.
    const std::vector<std::string> want = {"BeforeInsert", "AfterInsert", "AfterScroll", "OnChange AAA1111",
                                           "BeforePost",   "AfterScroll", "AfterPost",   "BeforeCancel",
                                           "BeforeDelete", "AfterScroll", "AfterDelete"};
    EXPECT_EQ(log, want);
}

TEST_F(Links, DataSourcesTellChangesAndStaySilentWhileDisabled) {
    TDataSource ds("dsMovimento");
    int data = 0, state = 0;
    ds.OnDataChange = [&](TDataSource&, TField*) { ++data; };
    ds.OnStateChange = [&](TDataSource&) { ++state; };
    ds.SetDataSet(mov.get());
    mov->Open();
    EXPECT_GT(state, 0);
    EXPECT_GT(data, 0);
    AddStay("AAA1111", 1.0);
    AddStay("BBB2222", 1.0);
    // Counting restarts here, since the number of notices sent by opening and adding rows is not
    // fixed by this test.
    data = state = 0;
    mov->DisableControls();
    mov->First();
    mov->Next();
    mov->Edit();
    mov->FieldByName("Veiculo").SetAsString("ZZZ");
    mov->Post();
    EXPECT_EQ(data, 0);
    EXPECT_EQ(state, 0);
    mov->EnableControls();
    // Two moves, an edit, an assignment and a post are folded into a single notice.
    EXPECT_EQ(data, 1) << "one notice once enabled again";
    EXPECT_EQ(state, 0) << "the state is what it was";
    // The cursor is already on the second of two rows, so this reaches the end without changing
    // row.
    mov->Next();
    EXPECT_EQ(data, 1) << "at the end: no move";
    mov->First();
    EXPECT_EQ(data, 2);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    // The source outlives its dataset here and must drop the pointer by itself.
    mov.reset();
    EXPECT_EQ(ds.DataSet(), nullptr);
}

// mov shows the rows whose TipoVeic equals the Codigo of the current precos row, and moving precos
// is enough to change them.
TEST_F(Links, DetailFollowsItsMaster) {
    TDataSource master;
    master.SetDataSet(precos.get());
    mov->SetIndexFieldNames("TipoVeic");
    mov->SetMasterSource(&master);
    mov->SetMasterFields("Codigo");
    mov->Open();
    precos->First();
    AddStay("AAA1111", 1.0);
    // Added while the master stands on 1, this row is stored all the same and appears once the
    // master moves to 2.
    AddStay("BBB2222", 2.0);
    AddStay("CCC3333", 1.0);
    const auto plates = [&] {
        std::vector<std::string> out;
        for (mov->First(); !mov->Eof(); mov->Next()) out.push_back(mov->FieldByName("Veiculo").AsString());
        return out;
    };
    precos->First();
    EXPECT_EQ(plates(), (std::vector<std::string>{"AAA1111", "CCC3333"}));
    precos->Next();
    EXPECT_EQ(plates(), (std::vector<std::string>{"BBB2222"}));
    // Without a master all three rows return. It also detaches mov from the local source, which is
    // destroyed before the fixture's tables.
    mov->SetMasterSource(nullptr);
    EXPECT_EQ(plates().size(), 3u);
}

TEST_F(Links, LogicalDisplayValues) {
    precos->First();
    TField& f = precos->FieldByName("Ativo");
    // The text before the semicolon stands for true, the one after it for false. SetUp never fills
    // Ativo, so the first check sees an empty value, which shows as no text.
    f.DisplayValues = "Sim;Não";
    EXPECT_EQ(f.DisplayText(), "");
    precos->Edit();
    f.SetAsBoolean(true);
    EXPECT_EQ(f.DisplayText(), "Sim");
    f.SetAsBoolean(false);
    EXPECT_EQ(f.DisplayText(), "Não");
    precos->Cancel();
}

// Quotes inside a value are doubled, so they cannot end it early. If they did, the "or" part would
// hold for both rows and the count would be 2, not 0.
TEST_F(Links, ComposedFiltersKeepAValueWhole) {
    const std::string hostile = "x' or 'a'='a";
    EXPECT_EQ(FilterEquals("Veiculo", hostile), "Veiculo='x'' or ''a''=''a'");
    EXPECT_EQ(FilterEquals("Veiculo", rtl::Variant()), "Veiculo=null");
    mov->Open();
    AddStay("AAA1111", 1.0);
    AddStay(hostile.c_str(), 1.0);
    mov->SetFilter(FilterEquals("Veiculo", hostile));
    mov->SetFiltered(true);
    ASSERT_EQ(mov->RecordCount(), 0) << "the plate field keeps eight characters";
    // The first eight characters, "x' or 'a", are what the field stored, so this finds the row.
    mov->SetFilter(FilterEquals("Veiculo", hostile.substr(0, 8)));
    ASSERT_EQ(mov->RecordCount(), 1);
    mov->SetFilter(FilterEquals("TipoVeic", 1.0));
    EXPECT_EQ(mov->RecordCount(), 2) << "a quoted number against a number field";
}

TEST_F(Links, AddedFieldsKeepTheRowsAndComeLast) {
    mov->Open();
    AddStay("AAA1111", 1.0);
    mov->Close();
    FieldDef extra = F("SenhaHash", FieldType::String, 60, "x");
    db.session->AddField("CorvelParking", "MovimentoDia", extra);
    // Repeating the same definition changes nothing: the new field stays last at index 10,
    // counting from 0 after the ten original ones.
    db.session->AddField("CorvelParking", "MovimentoDia", extra);  // once only
    const TableInfo t = db.session->FindTable("CorvelParking", "MovimentoDia");
    ASSERT_EQ(t.Fields.back().Name, "SenhaHash");
    EXPECT_EQ(t.FieldIndex("SenhaHash"), int(MovimentoDef().Fields.size()));
    mov->Open();
    EXPECT_EQ(mov->FieldByName("Veiculo").AsString(), "AAA1111");
    // The row existed before the field did and reads the field's default.
    EXPECT_EQ(mov->FieldByName("SenhaHash").AsString(), "x");
    // An automatic key cannot be added to an existing table.
    EXPECT_DB_ERROR(db.session->AddField("CorvelParking", "MovimentoDia", F("Novo", FieldType::AutoInc)),
                    DbError::BadDefinition);
}

}  // namespace
}  // namespace datatest
