// The suite database as other tools see it: integrity, declared column order
// and types, index collation and direction, values python3 reads back; the
// alias map and the catalogue's refusals.
#include <gtest/gtest.h>

#include "tests/suite/data/data_fixture.h"

namespace datatest {
namespace {

// Runs a peer tool (no shell).
testsupport::RunResult Peer(const std::vector<std::string>& argv) { return testsupport::Run(argv); }

// The same tables as psql sees them on a server: a schema per alias, the
// mapped types, identity keys never handed out twice, indexes on the folded
// text and DESC for "ixx", values in the storage form.
void ServerPeerChecks() {
    REQUIRE_PEER("psql");
    const PgServer& pg = PgServer::Get();
    // In SQL, joining null to text gives null, so coalesce turns a missing length into 0 and a
    // missing collation into empty text. Without it, columns such as Codigo would come out as
    // blank lines instead of "Codigo:bigint:0:".
    EXPECT_EQ(pg.Psql("select column_name || ':' || data_type || ':' || coalesce(character_maximum_length, 0) || ':' "
                      "|| coalesce(collation_name, '') from information_schema.columns where table_schema = "
                      "'corvelparking' and table_name = 'movimentodia' order by ordinal_position"),
              "Codigo:bigint:0:\nVeiculo:character varying:8:C\nCliente:integer:0:\nDataEnt:integer:0:\n"
              "HoraEnt:integer:0:\nValor:bigint:0:\nFinalizado:boolean:0:\nTipoVeic:double precision:0:\n"
              "DeclaracaoPertences:text:0:C\nFlag:character varying:12:C\nvx_version:bigint:0:\n");
    // With ALWAYS, PostgreSQL refuses an ordinary insert that names its own value for the key, so
    // codes come from the sequence and not from the client.
    EXPECT_EQ(pg.Psql("select is_identity || ':' || identity_generation from information_schema.columns where "
                      "table_schema = 'geral' and table_name = 'caixa' and column_name = 'Codigo'"),
              "YES:ALWAYS\n");
    // A bare underscore in LIKE matches any one character, so both are escaped to ask for the
    // literal "__" between table and index name. PostgreSQL prints its own normal form of the
    // definition, hence the casts and extra brackets in the expected text.
    EXPECT_EQ(pg.Psql("select indexdef from pg_indexes where schemaname = 'corvelparking' and indexname like '%\\_\\_%' "
                      "order by indexname"),
              "CREATE INDEX movimentodia__idata ON corvelparking.movimentodia USING btree (\"DataEnt\", \"HoraEnt\")\n"
              "CREATE INDEX movimentodia__idataixx ON corvelparking.movimentodia USING btree (\"DataEnt\" DESC)\n"
              "CREATE INDEX movimentodia__iplaca ON corvelparking.movimentodia USING btree (lower((\"Veiculo\")::text))\n"
              "CREATE INDEX movimentodia__iplacaixx ON corvelparking.movimentodia USING btree "
              "(lower((\"Veiculo\")::text) DESC)\n");
    // Money as whole ten-thousandths, dates as day numbers from 1899-12-30.
    EXPECT_EQ(pg.Psql("select \"Valor\" || ' ' || (date '1899-12-30' + \"DataEnt\") || ' ' || "
                      "coalesce(\"Finalizado\"::text, 'null') from corvelparking.movimentodia"),
              "123456 2026-12-18 null\n");
}

// One set of tables is built through the session and then read back by tools that know nothing of
// it: psql alone when the suite runs on a server, otherwise sqlite3 and python3 on the database
// file. The expected texts fix the storage format, so a change of column order, type or index
// shows up here even if the session could still read its own data.
TEST(SuiteDatabase, PeersSeeStrictTablesInDeclaredOrderWithNocaseAndDescIndexes) {
    if (!OnServer()) {
        REQUIRE_PEER("sqlite3");
    }
    Db db;
    TableDef mov = MovimentoDef();
    // Neither added index states a direction: a definition carries just a name and its fields, and
    // the "ixx" ending alone makes the index descending.
    mov.Indexes.push_back({"iDataixx", {"DataEnt"}});
    mov.Indexes.push_back({"iPlacaixx", {"Veiculo"}});
    db.session->CreateTable("CorvelParking", mov);
    db.session->CreateTable("Geral", CaixaDef());
    {
        // The table lives in its own block, so it is destroyed before another program looks at the
        // database.
        auto t = OpenTable(*db.session, "corvelparking", "MovimentoDia.DB");
        t->Append();
        t->FieldByName("Veiculo").SetAsString("ABC1234");
        // This date is stored as 46374, the days from 1899-12-30 to 2026-12-18. The raw amount on
        // the next line stands for 12.3456 and uses all four decimals, so a store that kept cents
        // would be noticed.
        t->FieldByName("DataEnt").SetAsDateTime(*rtl::TryEncodeDate(2026, 12, 18));
        t->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromRaw(123456));
        t->Post();
    }
    if (OnServer()) {
        ServerPeerChecks();
        return;
    }
    auto r = Peer({"sqlite3", db.path, "pragma integrity_check"});
    EXPECT_EQ(r.output, "ok\n");
    r = Peer({"sqlite3", db.path, "select name || ':' || type from pragma_table_info('corvelparking__movimentodia')"});
    // Money, dates, times and logicals all share INTEGER here, so the column type alone does not
    // tell how to read a value. The text lengths that the server shows as varchar(8) and
    // varchar(12) do not appear in these types.
    EXPECT_EQ(r.output,
              "Codigo:INTEGER\nVeiculo:TEXT\nCliente:INTEGER\nDataEnt:INTEGER\nHoraEnt:INTEGER\nValor:INTEGER\n"
              "Finalizado:INTEGER\nTipoVeic:REAL\nDeclaracaoPertences:TEXT\nFlag:TEXT\nvx_version:INTEGER\n");
    r = Peer({"sqlite3", db.path, "select strict from pragma_table_list where name = 'geral__caixa'"});
    EXPECT_EQ(r.output, "1\n");
    r = Peer({"sqlite3", db.path,
             "select name || ':' || coll || ':' || desc from pragma_index_xinfo('corvelparking__movimentodia__idata') "
             "where key"});
    EXPECT_EQ(r.output, "DataEnt:BINARY:0\nHoraEnt:BINARY:0\n");
    r = Peer({"sqlite3", db.path,
             "select name || ':' || coll || ':' || desc from pragma_index_xinfo('corvelparking__movimentodia__iplacaixx') "
             "where key"});
    EXPECT_EQ(r.output, "Veiculo:NOCASE:1\n");
    r = Peer({"sqlite3", db.path,
             "select name || ':' || coll || ':' || desc from pragma_index_xinfo('corvelparking__movimentodia__idataixx') "
             "where key"});
    EXPECT_EQ(r.output, "DataEnt:BINARY:1\n");

    // Money as whole ten-thousandths, dates as day numbers from 1899-12-30.
    REQUIRE_PEER("python3");
    // The type name is printed along with the value because a float would show that money had gone
    // through binary fractions. With -c, sys.argv[0] is "-c" itself, so the path is argv[1].
    r = Peer({"python3", "-c",
             "import sqlite3, datetime, sys\n"
             "c = sqlite3.connect(sys.argv[1])\n"
             "v, d = c.execute('select Valor, DataEnt from corvelparking__movimentodia').fetchone()\n"
             "print(type(v).__name__, v, datetime.date(1899, 12, 30) + datetime.timedelta(days=d))\n",
             db.path});
    EXPECT_EQ(r.output, "int 123456 2026-12-18\n");
}

// Two aliases each hold a table called Caixa in the same database, and a record posted to one must
// not appear in the other. Alias and table names match whatever their case, with or without the
// .DB ending.
TEST(SuiteDatabase, AliasesAreNamespacesAndNamesIgnoreCase) {
    Db db;
    db.session->CreateTable("Geral", CaixaDef());
    db.session->CreateTable("CxLocal", CaixaDef());
    EXPECT_TRUE(db.session->TableExists("GERAL", "caixa.DB"));
    EXPECT_FALSE(db.session->TableExists("CorvelParking", "Caixa"));
    // "geral" is the same alias as "Geral", so this is a second attempt at an existing table and
    // not a new namespace.
    EXPECT_DB_ERROR(db.session->CreateTable("geral", CaixaDef()), DbError::TableExists);
    auto a = OpenTable(*db.session, "Geral", "Caixa.db");
    auto b = OpenTable(*db.session, "cxLocal", "CAIXA");
    a->Append();
    a->FieldByName("Tipo").SetAsString("T");
    a->Post();
    // Reading again after the post makes the zero below mean that the record is not in this table,
    // rather than that the view is old.
    b->Refresh();
    EXPECT_EQ(a->RecordCount(), 1);
    EXPECT_EQ(b->RecordCount(), 0);
}

// Each step repairs the cause of the previous failure and meets the next one: alias, then table,
// then declared fields. A failed Open leaves the table closed, which is why the same object can be
// given new names and opened again.
TEST(SuiteDatabase, MissingAliasTableOrFieldFailsOpening) {
    Db db;
    db.session->CreateTable("Geral", CaixaDef());
    TTable t(*db.session);
    t.SetDatabaseName("Nenhum");
    t.SetTableName("Caixa.db");
    EXPECT_DB_ERROR(t.Open(), DbError::AliasNotFound);
    t.SetDatabaseName("Geral");
    t.SetTableName("Contas.DB");
    EXPECT_DB_ERROR(t.Open(), DbError::TableNotFound);
    t.SetTableName("Caixa.db");
    t.DeclareField("Codigo", FieldType::Long);  // a query's view of an AutoInc key
    t.DeclareField("Tipo", FieldType::String, 1);
    t.DeclareField("NumCF", FieldType::String, 9);
    // The expected error is for a column that is not there, not for a type mismatch, although
    // Codigo is declared Long over an AutoInc column.
    EXPECT_DB_ERROR(t.Open(), DbError::FieldNotFound);
    EXPECT_FALSE(t.Active());

    TTable u(*db.session);
    u.SetDatabaseName("Geral");
    u.SetTableName("Caixa.db");
    u.DeclareField("ValorVenda", FieldType::Number);
    // The column exists but holds money, and a declaration as Number is refused at opening instead
    // of being converted.
    EXPECT_DB_ERROR(u.Open(), DbError::FieldTypeMismatch);
}

// A table object with declared fields shows those alone, yet posting through it must leave the
// other columns of the record as they were. The record is written and checked through tables with
// no declarations, which show all columns.
TEST(SuiteDatabase, UndeclaredColumnsKeepTheirValuesThroughEdits) {
    Db db;
    db.session->CreateTable("Geral", CaixaDef());
    {
        auto all = OpenTable(*db.session, "Geral", "Caixa");
        all->Append();
        all->FieldByName("Cliente").SetAsInteger(77);
        all->FieldByName("Tipo").SetAsString("T");
        all->Post();
    }
    TTable t(*db.session);
    t.SetDatabaseName("Geral");
    t.SetTableName("Caixa");
    t.DeclareField("Codigo", FieldType::AutoInc);
    t.DeclareField("Tipo", FieldType::String, 1);  // narrower than stored: text is cut to it
    t.Open();
    EXPECT_EQ(t.FieldCount(), 2);
    EXPECT_EQ(t.FindField("Cliente"), nullptr);
    t.Edit();
    // "XYZ" becomes "X" because the declared size of 1 applies to this object, whatever the column
    // itself could hold.
    t.FieldByName("Tipo").SetAsString("XYZ");
    t.Post();
    auto all = OpenTable(*db.session, "Geral", "Caixa");
    EXPECT_EQ(all->FieldByName("Tipo").AsString(), "X");
    EXPECT_EQ(all->FieldByName("Cliente").AsInteger(), 77);
    EXPECT_FALSE(all->FieldByName("EntregaReceberLocal").AsBoolean());
    EXPECT_FALSE(all->FieldByName("EntregaReceberLocal").IsNull());  // the default went in
}

// An alias listed with nothing after the equals sign lives in the default database, and one with a
// file name gets that file. Once there is a map, an alias it does not list is refused and does not
// fall back to the default.
TEST(SuiteDatabase, AliasMapSendsAnAliasToItsOwnFileAndLeavesOthersOut) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "aliases.ini",
                           "[Aliases]\nCorvelParking=\nGeral=\nFinanceiro=fin.db\n[Options]\nSynchronous=FULL\n");
    SessionOptions o;
    o.DefaultDatabase = (dir / "suite.db").string();
    o.AliasFile = (dir / "aliases.ini").string();
    TSession s(o);
    EXPECT_EQ(s.AliasDatabase("geral"), (dir / "suite.db").string());
    EXPECT_EQ(s.AliasDatabase("Financeiro"), (dir / "fin.db").string());
    EXPECT_DB_ERROR(s.AliasDatabase("CxLocal"), DbError::AliasNotFound);
    // Creating the table is enough to bring fin.db into being; the test does not make the file
    // itself.
    s.CreateTable("Financeiro", CaixaDef());
    EXPECT_TRUE(std::filesystem::exists(dir / "fin.db"));
    REQUIRE_PEER("sqlite3");
    // The catalogue is read from fin.db, so a separate file carries its own list of tables, under
    // the lower-case alias__table names.
    EXPECT_EQ(Peer({"sqlite3", (dir / "fin.db").string(), "select stored from vx_catalogue"}).output,
              "financeiro__caixa\n");
    // WAL mode is recorded in the database file, which is why a separate sqlite3 process can see
    // it.
    EXPECT_EQ(Peer({"sqlite3", (dir / "fin.db").string(), "pragma journal_mode"}).output, "wal\n");
}

// The definition starts afresh from CaixaDef() for each case, so each refusal has a single cause.
TEST(SuiteDatabase, DefinitionsThatWouldMisleadAreRefused) {
    Db db;
    TableDef t = CaixaDef();
    // "codigo" differs from the existing Codigo in case alone, and field names ignore case, so a
    // lookup could not tell the two apart.
    t.Fields.push_back(F("codigo", FieldType::Long));
    EXPECT_DB_ERROR(db.session->CreateTable("Geral", t), DbError::BadDefinition);
    t = CaixaDef();
    t.Name = "Caixa\"; drop table x; --";
    EXPECT_DB_ERROR(db.session->CreateTable("Geral", t), DbError::BadDefinition);
    t = CaixaDef();
    // The stored tables carry a column of this name after the declared ones, so a definition may
    // not claim it.
    t.Fields.push_back(F("vx_version", FieldType::Long));
    EXPECT_DB_ERROR(db.session->CreateTable("Geral", t), DbError::BadDefinition);
    // A refusal must come before anything is created: after three failed attempts there is still
    // no table.
    EXPECT_FALSE(db.session->TableExists("Geral", "Caixa"));
}

}  // namespace
}  // namespace datatest
