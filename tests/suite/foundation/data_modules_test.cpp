// The ten data modules over a suite database made from the catalogue: their
// creation (stored-active datasets opened and closed, a missing table stopping
// it), and the edge cases of their lookups, calculated fields and filters.
#include <gtest/gtest.h>

#include "suite/data/db_error.h"
#include "suite/foundation/data_modules.h"
#include "suite/foundation/shared_settings.h"
#include "tests/suite/foundation/suite_db_fixture.h"

namespace foundationtest {
namespace {

using suite::data::TDataSet;
using suite::data::TTable;
using rtl::Currency;

// Opens a table straight from its alias and file name, past the modules, so a test can write rows
// without using the dataset it is about to check. The table comes back open and belongs to the
// caller; the session passed in has to outlive it.
std::unique_ptr<TTable> Plain(suite::data::TSession& s, const char* alias, const char* table) {
    auto t = std::make_unique<TTable>(s);
    t->SetDatabaseName(alias);
    t->SetTableName(table);
    t->Open();
    return t;
}

// Walks the dataset from first to last and leaves its cursor at the end. Values keep the dataset's
// own order, so comparing the result with a vector checks order and count as well as content.
std::vector<std::string> Column(TDataSet& ds, const char* field) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(field).AsString());
    return out;
}

// One database and one set of modules serve all the tests of this fixture. The modules are reached
// through global pointers, so rows, filters and open datasets left by one test are visible to the
// next; hence the explicit closing and emptying in the tests.
class Modules : public ::testing::Test {
protected:
    // The database has to exist first, because the modules are created on its session.
    static void SetUpTestSuite() {
        db_ = new SuiteDatabase();
        suite::CreateDataModules(*db_->session);
    }
    // Reverse of the set-up: the modules go while the session they were created on still exists.
    static void TearDownTestSuite() {
        suite::FreeDataModules();
        delete db_;
    }
    suite::data::TSession& S() { return *db_->session; }
    // Static because the suite-level hooks are static and each test runs on a new fixture object.
    static SuiteDatabase* db_;
};
SuiteDatabase* Modules::db_ = nullptr;

TEST_F(Modules, AreCreatedInOrderWithOnlyTheBackupProductsOpen) {
    // Vectors are compared element by element, so this fixes the creation order and not just the
    // set of names.
    EXPECT_EQ(suite::DataModuleNames(),
              (std::vector<std::string>{"dmCadastros", "dmCorvelParking", "dmqrCorvelParking", "dmFiscal",
                                        "dmConsultas", "dmCadastrosServ", "dmComercial", "dmFinanceiro", "dmEstoque",
                                        "dmCadastrosLoca"}));
    const suite::TDataModule* modules[] = {suite::dmCadastros,     suite::dmCorvelParking, suite::dmqrCorvelParking,
                                           suite::dmFiscal,        suite::dmConsultas,     suite::dmCadastrosServ,
                                           suite::dmComercial,     suite::dmFinanceiro,    suite::dmEstoque,
                                           suite::dmCadastrosLoca};
    // The count and the name check work together: the loop demands that an open dataset has the
    // expected name, and the total of 1 rules out both none and several.
    int open = 0;
    for (const auto* m : modules) {
        // Stops the test here, since the next loop dereferences the module.
        ASSERT_NE(m, nullptr);
        for (const TDataSet* ds : m->DataSets()) {
            if (ds->Active()) {
                ++open;
                EXPECT_EQ(ds->Name, "tbProdutos_bck") << m->Name;
            }
        }
    }
    EXPECT_EQ(open, 1);
    // Addresses are compared, so the source must be bound to this very member and not to another
    // dataset on the same table.
    EXPECT_EQ(suite::dmCorvelParking->dsMovimentoDia.DataSet(), &suite::dmCorvelParking->tbMovimentoDia);
    EXPECT_EQ(suite::dmCorvelParking->dsCxCabec_bck.DataSet(), &suite::dmCorvelParking->tbCxCabec_Bck);
    // This source starts with no dataset, unlike the two above.
    EXPECT_EQ(suite::dmqrCorvelParking->dsMovimento.DataSet(), nullptr);
    EXPECT_EQ(suite::dmCorvelParking->FindDataSet("tbConvenio"), &suite::dmCorvelParking->tbConvenio);
}

TEST_F(Modules, ConvenioDescriptions) {
    struct Case {
        const char* auth;
        const char* split;
        const char* authText;
        const char* splitText;
    };
    // The clipped texts are intended: "Autenticação Mecânic" and "Mostrar Consumo Míni" are
    // exactly 20 characters long, counted as characters and not as bytes, since both contain
    // accented letters. "Tíquete Validação" has 17 and stays whole.
    const Case cases[] = {
        {"A", "P", "Autenticação Mecânic", "Percentual (%)"},
        {"X", "", "", ""},
        {"2", "H", "Carimbo + Visto", "Horas (tempo)"},
        {"M", "V", "Mostrar Consumo Míni", "Valor"},
        {"C", "Z", "Carimbo", ""},
        {"T", "", "Tíquete Validação", ""},
        {"V", "", "Visto", ""},
        {"", "P", "", "Percentual (%)"},
    };
    TTable& t = suite::dmCorvelParking->tbConvenio;
    t.Open();
    for (const auto& c : cases) {
        t.Append();
        t.FieldByName("TipoAutenticacao").SetAsString(c.auth);
        t.FieldByName("TipoDivisao").SetAsString(c.split);
        t.Post();
        // Read right after Post, with the cursor still on the new row, so the descriptions must
        // already follow the codes without reopening the table.
        EXPECT_EQ(t.FieldByName("DescrTipoAutentica").AsString(), c.authText) << c.auth;
        EXPECT_EQ(t.FieldByName("DescrTipoDivisao").AsString(), c.splitText) << c.split;
    }
    t.Close();
}

TEST_F(Modules, AnEmptyFinalizadoCountsAsOpen) {
    auto dia = Plain(S(), "CorvelParking", "MovimentoDia.DB");
    auto hist = Plain(S(), "CorvelParking", "Movimento.db");
    // An unset value, false and true, paired by index with the plates below.
    const rtl::Variant states[] = {rtl::Variant(), false, true};
    const char* plates[] = {"VAZIO01", "FALSO01", "FECHA01"};
    // Both tables get the same three rows, so the table and query views opened below can be held
    // to the same expected plates.
    for (int i = 0; i < 3; ++i)
        for (TTable* t : {dia.get(), hist.get()}) {
            t->Append();
            t->FieldByName("Veiculo").SetAsString(plates[i]);
            t->FieldByName("Finalizado").SetValue(states[i]);
            t->Post();
        }
    auto& p = *suite::dmCorvelParking;
    // The views are opened after the rows are posted, so the result does not depend on refreshing
    // an open dataset.
    p.tbMovimentoAberto.Open();
    p.tbMovimFinalizado.Open();
    suite::dmqrCorvelParking->qrMovimentoAberto.Open();
    suite::dmqrCorvelParking->qrMovimFinalizado.Open();
    // The open and finished lists together hold the three plates once each: the unset row falls on
    // the open side and is neither lost nor listed twice.
    EXPECT_EQ(Column(p.tbMovimentoAberto, "Veiculo"), (std::vector<std::string>{"VAZIO01", "FALSO01"}));
    EXPECT_EQ(Column(p.tbMovimFinalizado, "Veiculo"), (std::vector<std::string>{"FECHA01"}));
    EXPECT_EQ(Column(suite::dmqrCorvelParking->qrMovimentoAberto, "Veiculo"),
              (std::vector<std::string>{"VAZIO01", "FALSO01"}));
    EXPECT_EQ(Column(suite::dmqrCorvelParking->qrMovimFinalizado, "Veiculo"), (std::vector<std::string>{"FECHA01"}));
    // The labels shown to the user differ from the field names.
    EXPECT_EQ(p.tbMovimentoAberto.FieldByName("Veiculo").DisplayLabel, "Placa");
    EXPECT_EQ(p.tbMovimentoAberto.FieldByName("VeicCor").DisplayLabel, "Cor do Veículo");
    // The views close before the tables are emptied, because exclusive use of a table cannot
    // coexist with another open cursor on it.
    p.tbMovimentoAberto.Close();
    p.tbMovimFinalizado.Close();
    suite::dmqrCorvelParking->qrMovimentoAberto.Close();
    suite::dmqrCorvelParking->qrMovimFinalizado.Close();
    // Tidy for the other tests.
    dia->Close();
    // Exclusive mode is set between Close and EmptyTable: the table is released first, then
    // claimed for the emptying.
    dia->SetExclusive(true);
    dia->EmptyTable();
    hist->Close();
    hist->SetExclusive(true);
    hist->EmptyTable();
}

TEST_F(Modules, LookupsWithoutAMatchAreEmpty) {
    auto& p = *suite::dmCorvelParking;
    auto clientes = Plain(S(), "Geral", "Cliente.DB");
    clientes->Append();
    clientes->FieldByName("Nome").SetAsString("Empresa Alfa");
    clientes->Post();
    // The test never sets Codigo; the table assigns it, so it can be read only after Post. The
    // group and agreement codes below are obtained the same way.
    const int64_t cliente = clientes->FieldByName("Codigo").AsInteger();
    p.tbPrecos.Open();
    p.tbPrecos.Append();
    p.tbPrecos.FieldByName("Descricao").SetAsString("Utilitário");
    p.tbPrecos.Post();
    const int64_t grupo = p.tbPrecos.FieldByName("Codigo").AsInteger();
    p.tbVeiculo.Open();
    p.tbVeiculo.Append();
    p.tbVeiculo.FieldByName("Placa").SetAsString("ABC1D23");
    p.tbVeiculo.FieldByName("Marca").SetAsString("Fiat");
    p.tbVeiculo.FieldByName("Modelo").SetAsString("Uno");
    p.tbVeiculo.FieldByName("Cor").SetAsString("Prata");
    p.tbVeiculo.Post();
    p.tbConvenio.Open();
    p.tbConvenio.Append();
    // The agreement carries no name of its own, just the customer's code, which forces the
    // two-step lookup checked further down.
    p.tbConvenio.FieldByName("Cliente").SetAsInteger(cliente);
    p.tbConvenio.Post();
    const int64_t convenio = p.tbConvenio.FieldByName("Codigo").AsInteger();
    // Every dataset the lookups read is closed again: they read the tables.
    p.tbPrecos.Close();
    p.tbVeiculo.Close();
    p.tbConvenio.Close();

    TTable& m = p.tbMovimento;
    m.Open();
    m.Append();
    m.FieldByName("Veiculo").SetAsString("ABC1D23");
    // The group code was read as an integer and is stored here as a double, so the lookup has to
    // match keys across the two numeric types.
    m.FieldByName("TipoVeic").SetAsFloat(double(grupo));
    m.FieldByName("Cliente").SetAsInteger(cliente);
    m.FieldByName("Convenio").SetAsInteger(convenio);
    m.Post();
    EXPECT_EQ(m.FieldByName("VeicMarca").AsString(), "Fiat");
    EXPECT_EQ(m.FieldByName("VeicModelo").AsString(), "Uno");
    EXPECT_EQ(m.FieldByName("VeicCor").AsString(), "Prata");
    EXPECT_EQ(m.FieldByName("DescrTipoVeic").AsString(), "Utilitário");
    EXPECT_EQ(m.FieldByName("CliNome").AsString(), "Empresa Alfa");
    // Two hops: the movement's Convenio finds the agreement, and the agreement's Cliente finds the
    // name.
    EXPECT_EQ(m.FieldByName("DescrConvenio").AsString(), "Empresa Alfa") << "the agreement's own customer lookup";

    // Two ways to miss in one row: the plate and the type have values that match nothing, while
    // Cliente and Convenio are left unset.
    m.Append();
    m.FieldByName("Veiculo").SetAsString("SEM0000");
    m.FieldByName("TipoVeic").SetAsFloat(9999);
    m.Post();
    // Asks for null and not for an empty text, so a missing match stays distinguishable from a
    // match on a blank value.
    for (const char* f : {"VeicMarca", "VeicModelo", "VeicCor", "DescrTipoVeic", "CliNome", "DescrConvenio"})
        EXPECT_TRUE(m.FieldByName(f).IsNull()) << f;
    m.Close();
}

// Writes two extra fields through one dataset, edits the row through another that does not declare
// CodMensalista, then reads them back through the first. An edit that rebuilt the record from
// declared fields alone would lose the value.
TEST_F(Modules, FieldsADatasetDoesNotDeclareSurviveItsEdits) {
    auto& p = *suite::dmCorvelParking;
    p.tbMovimentoDia.Open();
    p.tbMovimentoDia.Append();
    p.tbMovimentoDia.FieldByName("Veiculo").SetAsString("EXT0001");
    p.tbMovimentoDia.FieldByName("CodMensalista").SetAsInteger(7);
    p.tbMovimentoDia.FieldByName("Exemplo").SetAsBoolean(true);
    p.tbMovimentoDia.Post();
    p.tbMovimentoDia.Close();

    TTable& open = p.tbMovimentoAberto;
    open.Open();
    // Establishes the premise: if this dataset did declare the field, the rest of the test would
    // prove nothing.
    EXPECT_EQ(open.FindField("CodMensalista"), nullptr);
    // The row is visible here because its Finalizado was left unset, which counts as open. Without
    // a match, the edit below would change some other row.
    ASSERT_TRUE(open.Locate("Veiculo", {"EXT0001"}));
    open.Edit();
    open.FieldByName("Veiculo").SetAsString("EXT0002");
    open.Post();
    open.Close();

    p.tbMovimentoDia.Open();
    // Finding the row by its new plate shows that the edit reached the table before the untouched
    // fields are checked.
    ASSERT_TRUE(p.tbMovimentoDia.Locate("Veiculo", {"EXT0002"}));
    EXPECT_EQ(p.tbMovimentoDia.FieldByName("CodMensalista").AsInteger(), 7);
    EXPECT_TRUE(p.tbMovimentoDia.FieldByName("Exemplo").AsBoolean());
    // Removes the row, since the other tests share this table.
    p.tbMovimentoDia.Delete();
    p.tbMovimentoDia.Close();
}

TEST_F(Modules, CashItemTotalsRoundOnceToCents) {
    struct Case {
        double qty;
        int64_t unitRaw;     // ten-thousandths
        int64_t totalCents;  // ValorTotal of the query (cents, ties to even)
        int64_t exactRaw;    // the same product kept to ten-thousandths (service items)
    };
    // Each product is expected in two precisions. For half of 0,0003 the exact product is 1.5
    // ten-thousandths, a tie that goes to the even 2, while the same amount in cents is 0. The
    // negative row mirrors the first: rounding is symmetric around zero.
    const Case cases[] = {
        {3, 3333, 100, 9999},     // 0,9999 -> 1,00
        {2.5, 100, 2, 250},       // 0,025 -> 0,02 (even cent)
        {1, 10150, 102, 10150},   // 1,015 -> 1,02 (even cent)
        {1, 10050, 100, 10050},   // 1,005 -> 1,00
        {0.5, 3, 0, 2},           // 0,00015 -> 0,0002 kept; 0,00 in cents
        {-3, 3333, -100, -9999},
    };
    auto items = Plain(S(), "Geral", "CaixaItems.DB");
    auto servItems = Plain(S(), "CorvelPelvano", "ServicoItens.db");
    for (const auto& c : cases) {
        // The same rows feed both datasets, so one case index serves the two expectations below.
        for (TTable* t : {items.get(), servItems.get()}) {
            t->Append();
            t->FieldByName("Qtde").SetAsFloat(c.qty);
            t->FieldByName("ValorUnit").SetAsCurrency(Currency::FromRaw(c.unitRaw));
            t->Post();
        }
    }
    auto& q = suite::dmConsultas->qrCxItens;
    q.Open();
    auto& s = suite::dmCadastrosServ->tbServItem;
    s.Open();
    size_t i = 0;
    // Query and table advance in step with the case array, which relies on both returning rows in
    // insertion order with no earlier rows in front.
    for (q.First(), s.First(); !q.Eof() && i < std::size(cases); q.Next(), s.Next(), ++i) {
        EXPECT_EQ(q.FieldByName("ValorTotal").AsCurrency(), Currency::FromCents(cases[i].totalCents)) << i;
        EXPECT_EQ(s.FieldByName("ValorTotal").AsCurrency(), Currency::FromRaw(cases[i].exactRaw)) << i;
    }
    // The loop ends quietly if the query runs out early; this check turns missing rows into a
    // failure.
    EXPECT_EQ(i, std::size(cases));
    q.Close();
    s.Close();
}

TEST_F(Modules, InstalmentTotalAndServiceOrderAddress) {
    auto carnes = Plain(S(), "Geral", "CarneParcelas.db");
    carnes->Append();
    // In ten-thousandths: 1000100 + 3 - 100 = 1000003. The trailing 3 survives, so this total is
    // not rounded to cents, unlike ValorTotal of the cash items.
    carnes->FieldByName("Valor").SetAsCurrency(Currency::FromCents(10001));
    carnes->FieldByName("Multa").SetAsCurrency(Currency::FromRaw(3));
    carnes->FieldByName("Juros").SetAsCurrency(Currency::FromCents(-1));
    carnes->Post();
    auto& q = suite::dmConsultas->qrCarnes;
    q.Open();
    EXPECT_EQ(q.FieldByName("TotalPago").AsCurrency(), Currency::FromRaw(1000003));
    q.Close();

    auto clientes = Plain(S(), "Geral", "Cliente.DB");
    clientes->Append();
    clientes->FieldByName("Nome").SetAsString("Bruno");
    clientes->FieldByName("Logradouro").SetAsString("Rua");
    clientes->FieldByName("Endereco").SetAsString("das Flores");
    clientes->FieldByName("Numero").SetAsString("12");
    clientes->Post();
    auto& os = suite::dmCadastrosServ->tbServico;
    os.Open();
    os.Append();
    // The customer table is still open on the row just posted, so its code can be read directly.
    os.FieldByName("Cliente").SetAsInteger(clientes->FieldByName("Codigo").AsInteger());
    os.FieldByName("Valor").SetAsCurrency(Currency::FromUnits(10));
    os.FieldByName("Pecas").SetAsCurrency(Currency::FromRaw(1));
    os.Post();
    EXPECT_EQ(os.FieldByName("CliEnderCompl").AsString(), "Rua das Flores, Nº 12");
    // 10 units are 100000 ten-thousandths, plus 1 for the parts: again no rounding to cents.
    EXPECT_EQ(os.FieldByName("ValorTotal").AsCurrency(), Currency::FromRaw(100001));
    os.Close();
}

TEST_F(Modules, ContractsFilterTheirItemsAndComposeTheAddress) {
    auto& loca = *suite::dmCadastrosLoca;
    loca.tbContrato.Open();
    loca.tbContrato.Append();
    loca.tbContrato.FieldByName("LocalEndereco").SetAsString("Av. Brasil");
    // The addendum is an explicit zero while ValorTotal is never set on this row; the combined
    // total is then expected to be null, not zero.
    loca.tbContrato.FieldByName("ValorAdendo").SetAsCurrency(Currency());
    loca.tbContrato.Post();
    const int64_t code = loca.tbContrato.FieldByName("Codigo").AsInteger();
    // With no LocalLograd the address is the street alone, without a leading separator.
    EXPECT_EQ(loca.tbContrato.FieldByName("LocalEnderCompl").AsString(), "Av. Brasil");
    EXPECT_TRUE(loca.tbContrato.FieldByName("ValorTotalComAdendo").IsNull());
    loca.tbContrato.Edit();
    loca.tbContrato.FieldByName("LocalLograd").SetAsString("Av.");
    loca.tbContrato.FieldByName("LocalEndereco").SetAsString("Paulista");
    loca.tbContrato.FieldByName("ValorTotal").SetAsCurrency(Currency::FromUnits(100));
    loca.tbContrato.FieldByName("ValorAdendo").SetAsCurrency(Currency::FromCents(1));
    loca.tbContrato.Post();
    EXPECT_EQ(loca.tbContrato.FieldByName("LocalEnderCompl").AsString(), "Av. Paulista");
    EXPECT_EQ(loca.tbContrato.FieldByName("ValorTotalComAdendo").AsCurrency(), Currency::FromCents(10001));

    loca.tbLocaItems.Open();
    for (int i = 0; i < 2; ++i) {
        loca.tbLocaItems.Append();
        loca.tbLocaItems.FieldByName("Contrato").SetAsInteger(code);
        loca.tbLocaItems.Post();
    }
    // This only switches filtering on. The filter text is never set by the test; it comes from
    // moving through the contracts.
    loca.tbLocaItems.SetFiltered(true);
    // Moving the contract cursor makes the items' filter follow the current contract, here the one
    // contract added above.
    loca.tbContrato.First();
    EXPECT_EQ(loca.tbLocaItems.Filter(), "Contrato='" + std::to_string(code) + "'");
    EXPECT_EQ(loca.tbLocaItems.RecordCount(), 2);
    // A contract being inserted has no code to filter by yet, so the filter switches to a
    // condition that no item meets.
    loca.tbContrato.Append();
    EXPECT_EQ(loca.tbLocaItems.Filter(), "Codigo<0");
    EXPECT_EQ(loca.tbLocaItems.RecordCount(), 0) << "a new contract has no items";
    loca.tbContrato.Cancel();
    loca.tbContrato.Close();
    loca.tbLocaItems.Close();
    // The module is shared, so filtering is switched off again for later tests.
    loca.tbLocaItems.SetFiltered(false);
}

TEST_F(Modules, MobileMasksFollowTheLastFlagSet) {
    auto& s = suite::SharedSettings();
    // A copy, while s is a reference to the shared object; assigning the copy back at the end
    // restores the settings for the whole program.
    const auto saved = s;
    auto& c = *suite::dmCadastros;
    s.Cel123 = false;
    s.Cel1234 = true;
    s.Cel12345 = false;
    suite::ApplyMobileMasks();
    // Celular holds two numbers and repeats the pattern on both sides of the slash; Cel of the
    // employees holds one.
    EXPECT_EQ(c.tbClientes.FieldByName("Celular").EditMask, "#-####-#### / #-####-####;0;_");
    EXPECT_EQ(c.tbCxCabec.FieldByName("CliCelular").EditMask, "#-####-#### / #-####-####;0;_");
    EXPECT_EQ(c.tbFuncion.FieldByName("Cel").EditMask, "#-####-####;0;_");
    // All three flags are now set, Cel1234 from before included. The expected mask is that of
    // Cel12345, so a later flag overrides the earlier ones.
    s.Cel123 = true;
    s.Cel12345 = true;
    suite::ApplyMobileMasks();
    EXPECT_EQ(c.tbClientes.FieldByName("Celular").EditMask, "#####-#### / #####-####;0;_");
    EXPECT_EQ(c.tbFuncion.FieldByName("Cel").EditMask, "#####-####;0;_");
    s.Cel123 = s.Cel1234 = s.Cel12345 = false;
    suite::ApplyMobileMasks();
    EXPECT_EQ(c.tbClientes.FieldByName("Celular").EditMask, "#####-#### / #####-####;0;_") << "none set: unchanged";
    // Restores the flags only; the fields keep the mask applied last.
    s = saved;
}

// Stands outside the fixture because it needs its own incomplete database and creates the global
// modules itself.
TEST(ModuleCreation, AMissingStoredActiveTableStopsIt) {
    // The argument names the table to leave out.
    SuiteDatabase db("Financeiro.Contas");
    try {
        suite::CreateDataModules(*db.session);
        // Reached only if creation did not throw; without it the test would pass silently.
        ADD_FAILURE() << "created without Contas.DB";
    } catch (const suite::data::EDatabaseError& e) {
        EXPECT_EQ(e.Code(), suite::data::DbError::TableNotFound) << e.Message;
    }
    // dmCadastros comes first in the creation order, before dmFinanceiro, so a null here means a
    // failed creation leaves no half-built set behind.
    EXPECT_EQ(suite::dmCadastros, nullptr);
    EXPECT_EQ(suite::dmFinanceiro, nullptr);
}

}  // namespace
}  // namespace foundationtest
