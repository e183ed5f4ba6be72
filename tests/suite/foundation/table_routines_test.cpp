// The table routines over a suite database made from the catalogue, with the
// prompter and the status bar scripted: the edge cases of opening, closing,
// posting, deleting with its log, clearing flags, emptying, the combo texts,
// and an export read back by python3's csv module.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "suite/data/db_error.h"
#include "suite/foundation/regional.h"
#include "suite/foundation/table_routines.h"
#include "tests/suite/foundation/foundation_test_support.h"
#include "tests/suite/foundation/suite_db_fixture.h"

namespace foundationtest {
namespace {

using suite::data::TDataSetState;
using suite::data::TTable;

// Keeps the calls in one ordered list, with simple text marked "S:" and panel text marked "P" plus
// its index, so one comparison checks the texts, their order and the switches between simple and
// panel mode.
class RecordingBar : public suite::StatusBar {
public:
    void SetSimpleText(const std::string& text) override { log.push_back("S:" + text); }
    void SetSimplePanel(bool simple) override { log.push_back(simple ? "simple" : "panels"); }
    void SetPanelText(int index, const std::string& text) override {
        log.push_back("P" + std::to_string(index) + ":" + text);
    }
    std::vector<std::string> log;
};

// The database is shared by the whole suite, while the table objects, prompter and bar are new for
// each test. Filters, indexes and recorded prompts therefore cannot carry over, but rows can,
// which is why SetUp empties the four tables.
class Routines : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new SuiteDatabase(); }
    static void TearDownTestSuite() { delete db_; }
    void SetUp() override {
        previous_ = platform::SetPrompter(&prompter);
        previousBar_ = suite::SetMainStatusBar(&mainBar);
        clientes = Table("tbClientes", "Geral", "Cliente.DB");
        veiculos = Table("tbVeiculo", "CorvelParking", "Veiculos.db");
        movimento = Table("tbMovimento", "CorvelParking", "Movimento.db");
        log = Table("tbRegApagados", "Geral", "RegApagados.DB");
        for (TTable* t : {clientes.get(), veiculos.get(), movimento.get(), log.get()}) t->EmptyTable();
    }
    // The prompter and the bar are members of the fixture, so the global pointers to them must be
    // put back before it is destroyed.
    void TearDown() override {
        platform::SetPrompter(previous_);
        suite::SetMainStatusBar(previousBar_);
    }
    // The table comes back closed and belongs to the caller. It works on the shared session, so it
    // must be gone before TearDownTestSuite deletes the database.
    std::unique_ptr<TTable> Table(const char* name, const char* alias, const char* table) {
        auto t = std::make_unique<TTable>(*db_->session);
        t->Name = name;
        t->SetDatabaseName(alias);
        t->SetTableName(table);
        return t;
    }
    // Returns the Codigo of the new row, which is not set here but read after Post, and before a
    // possible Close while the record is still current. The table is left open or closed as it was
    // found.
    int64_t AddCustomer(const std::string& name, const std::string& flag = {}) {
        const bool wasOpen = clientes->Active();
        if (!wasOpen) clientes->Open();
        clientes->Append();
        clientes->FieldByName("Nome").SetAsString(name);
        clientes->FieldByName("Flag").SetAsString(flag);
        clientes->Post();
        const int64_t code = clientes->FieldByName("Codigo").AsInteger();
        if (!wasOpen) clientes->Close();
        return code;
    }
    // Counts through a second, unfiltered table object on the same table, so neither the filter
    // nor the cursor of t affects the result or is disturbed by it.
    int Count(TTable& t) {
        auto c = Table("", t.DatabaseName().c_str(), t.TableName().c_str());
        c->Open();
        return c->RecordCount();
    }
    // Texts of everything the prompter was shown, questions as well as messages, in the order they
    // came.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& a : prompter.asked()) out.push_back(a.text);
        return out;
    }
    static SuiteDatabase* db_;
    platform::ScriptedPrompter prompter;
    RecordingBar mainBar;
    std::unique_ptr<TTable> clientes, veiculos, movimento, log;

private:
    platform::Prompter* previous_ = nullptr;
    suite::StatusBar* previousBar_ = nullptr;
};
SuiteDatabase* Routines::db_ = nullptr;

TEST_F(Routines, OpenTableFilteredKeepsOrReplacesTheFilter) {
    AddCustomer("Ana");
    AddCustomer("Bia");
    AddCustomer("Caio");
    RecordingBar bar;
    struct Case {
        const char* before;  // filter set on the closed table, filtering on
        // "-" keeps the filter already set, an empty string removes it and turns filtering off,
        // and any other text replaces it.
        const char* filter;
        // "-" asks for no particular index. The customers are added in alphabetical order, so the
        // expected names are the same by code or by name.
        const char* index;
        std::vector<std::string> names;
        bool filtered;
    };
    // In the third row the table starts with a filter that shows only Bia and is opened with its
    // opposite, so Ana and Caio must appear. If the two filters were combined, the list would be
    // empty.
    const Case cases[] = {
        {"Nome='Bia'", "-", "-", {"Bia"}, true},
        {"Nome='Bia'", "", "-", {"Ana", "Bia", "Caio"}, false},
        {"Nome='Bia'", "Nome<>'Bia'", "iNome", {"Ana", "Caio"}, true},
        {"", "-", "-", {"Ana", "Bia", "Caio"}, false},
    };
    for (const auto& c : cases) {
        // The previous case left the table open; closing it makes each case start from a closed
        // table with just its own filter.
        clientes->Close();
        clientes->SetFilter(c.before);
        clientes->SetFiltered(*c.before != 0);
        bar.log.clear();
        suite::OpenTableFiltered(*clientes, c.filter, c.index, &bar);
        std::vector<std::string> names;
        for (clientes->First(); !clientes->Eof(); clientes->Next())
            names.push_back(clientes->FieldByName("Nome").AsString());
        EXPECT_EQ(names, c.names) << c.filter;
        EXPECT_EQ(clientes->Filtered(), c.filtered) << c.filter;
        // After the call calculated fields stay switched off, while the controls must be enabled
        // again.
        EXPECT_FALSE(clientes->AutoCalcFields);
        EXPECT_FALSE(clientes->ControlsDisabled());
        EXPECT_EQ(bar.log, (std::vector<std::string>{"S:Abrindo Tabela \"tbClientes\".  Aguarde . . .",
                                                     std::string("S:") + suite::SupportContactText}));
    }
    EXPECT_TRUE(prompter.asked().empty());
    // A refresh of an open table keeps its filter with "-".
    suite::OpenTableFiltered(*clientes, "Nome='Bia'", "-", nullptr);
    // This second call finds the table already open. One record out of three shows that the filter
    // from the first call still applies.
    suite::OpenTableFiltered(*clientes, "-", "-", nullptr);
    EXPECT_EQ(clientes->RecordCount(), 1);

    // Three failing calls in a row: an unknown index, an unknown field in the filter, and a
    // missing table. Each must report once and return without throwing, so the messages can be
    // checked by position.
    suite::OpenTableFiltered(*clientes, "-", "iNada", nullptr);
    suite::OpenTableFiltered(*clientes, "Nada=1", "-", nullptr);
    auto missing = Table("tbSumiu", "Geral", "Sumiu.db");
    suite::OpenTableFiltered(*missing, "-", "-", nullptr);
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 3u);
    // rfind with position 0 tests only how the text begins, so whatever detail follows the fixed
    // part is left open.
    EXPECT_EQ(texts[0].rfind("Problemas na abertura do índice iNada\rda tabela tbClientes\r", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("Problemas na definição do filtro Nada=1\rda tabela tbClientes\r", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2].rfind("Problema ao abrir a tabela tbSumiu\r", 0), 0u) << texts[2];
    // Failing to open the table is shown as an error, a bad index only as a plain message.
    EXPECT_EQ(prompter.asked()[2].kind, platform::MessageKind::Error);
    EXPECT_EQ(prompter.asked()[0].kind, platform::MessageKind::Plain);
}

TEST_F(Routines, CloseTableClearsFilterAndIndexWithItsProgressTexts) {
    AddCustomer("Ana");
    suite::OpenTableFiltered(*clientes, "Nome='Ana'", "iNome", nullptr);
    RecordingBar bar;
    suite::CloseTable(*clientes, &bar);
    EXPECT_FALSE(clientes->Active());
    EXPECT_EQ(clientes->Filter(), "");
    EXPECT_FALSE(clientes->Filtered());
    EXPECT_EQ(clientes->IndexName(), "");
    // The order is part of the check: panel mode first, three steps written to panel 0, then
    // simple mode again with the support contact text.
    EXPECT_EQ(bar.log, (std::vector<std::string>{"panels", "P0:Fechando Tabela tbClientes",
                                                 "P0:Zerando Filtro tbClientes", "P0:Zerando Índice tbClientes",
                                                 "simple", std::string("S:") + suite::SupportContactText}));
}

TEST_F(Routines, PostRecordChecked) {
    const int64_t ana = AddCustomer("Ana");
    const int64_t bia = AddCustomer("Bia");
    clientes->Open();
    // The table is open but nothing is being edited, so there is nothing to post: the result is
    // false and no message appears.
    EXPECT_FALSE(suite::PostRecordChecked(0, *clientes)) << "browse state";
    EXPECT_TRUE(prompter.asked().empty());

    // The cursor is put on Ana while the call below expects Bia's code, which imitates a form
    // whose table has moved to another record.
    ASSERT_TRUE(clientes->Locate("Codigo", {rtl::Variant(ana)}));
    clientes->Edit();
    clientes->FieldByName("Nome").SetAsString("Errado");
    EXPECT_FALSE(suite::PostRecordChecked(bia, *clientes));
    ASSERT_EQ(Texts(), (std::vector<std::string>{"Registro está sendo gravado indevidamente\rO processo de gravação "
                                                 "será interrompido.\rConfira os dados e tente novamente."}));
    EXPECT_EQ(clientes->State(), TDataSetState::dsEdit) << "the expected record is put in edit again";
    EXPECT_EQ(clientes->FieldByName("Codigo").AsInteger(), bia);
    // The dataset is now editing Bia, so this change goes to her record and the same expected code
    // is accepted.
    clientes->FieldByName("Nome").SetAsString("Bianca");
    EXPECT_TRUE(suite::PostRecordChecked(bia, *clientes));
    ASSERT_TRUE(clientes->Locate("Codigo", {rtl::Variant(ana)}));
    EXPECT_EQ(clientes->FieldByName("Nome").AsString(), "Ana") << "the wrong change was cancelled";
}

// Follows the results of the routine: -1 when refused, declined or failed, 0 when there is nothing
// to delete or dependent records exist, and the record's code on success.
TEST_F(Routines, DeleteRecordChecked) {
    const std::vector<TTable*> deps = {movimento.get(), veiculos.get()};
    // Runs parallel to deps: keys[i] is the column of deps[i] that holds the customer's code.
    const std::vector<std::string> keys = {"Cliente", "Cliente"};
    clientes->Open();
    // No right: refused before anything else.
    EXPECT_EQ(suite::DeleteRecordChecked(*clientes, *log, int64_t{1}, "Nome", false, deps, keys), -1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Atenção!\rEste usuário não tem autorização para deletar itens"}));
    // Empty: nothing asked.
    EXPECT_EQ(suite::DeleteRecordChecked(*clientes, *log, int64_t{1}, "Nome", true, deps, keys), 0);
    // Still only the refusal from the call before, so the empty table caused no question.
    EXPECT_EQ(prompter.asked().size(), 1u);

    const int64_t ana = AddCustomer("Ana");
    const int64_t bia = AddCustomer("Bia");
    veiculos->Open();
    veiculos->Append();
    veiculos->FieldByName("Placa").SetAsString("ANA0001");
    veiculos->FieldByName("Cliente").SetAsInteger(ana);
    veiculos->Post();
    // This filter would hide ANA0001. The refusal further down therefore also proves that the
    // search for dependent records does not go through a filter left on the table.
    veiculos->SetFilter("Placa='X'");  // left closed and unfiltered whatever it was
    veiculos->SetFiltered(true);

    // Answered No.
    prompter.Push(platform::PromptAnswer::No);
    ASSERT_TRUE(clientes->Locate("Codigo", {rtl::Variant(ana)}));
    EXPECT_EQ(suite::DeleteRecordChecked(*clientes, *log, ana, "Nome", true, deps, keys), -1);
    EXPECT_EQ(prompter.asked().back().text,
              "Deseja realmente apagar este registro?\rda tabela \"tbClientes\"\rcujo \"Nome\" seja \"Ana\"");

    // A dependent record: nothing deleted, no log row, the list names the
    // second table only.
    prompter.Push(platform::PromptAnswer::Yes);
    // Ana has a vehicle but no movement, so of the two tables searched only Veiculos.db is listed.
    EXPECT_EQ(suite::DeleteRecordChecked(*clientes, *log, ana, "Nome", true, deps, keys), 0);
    EXPECT_EQ(prompter.asked().back().text,
              "Atenção!!!\rEste registro não pode ser deletado, \r[Ana]\rpois há registros, em outras tabelas, "
              "ligados a ele.\r - [Veiculos.db]\r\rPor favor, primeiro resolva estes outros registros para apagar "
              "este principal.");
    EXPECT_EQ(clientes->FieldByName("Codigo").AsInteger(), ana) << "back on its record";
    EXPECT_EQ(Count(*clientes), 2);
    EXPECT_EQ(Count(*log), 0);
    for (TTable* d : deps) {
        EXPECT_FALSE(d->Active());
        EXPECT_FALSE(d->Filtered());
        EXPECT_EQ(d->Filter(), "");
    }

    // Success: exactly one log row.
    prompter.Push(platform::PromptAnswer::Yes);
    // No vehicle or movement refers to Bia, so the same dependency search lets her be deleted.
    ASSERT_TRUE(clientes->Locate("Codigo", {rtl::Variant(bia)}));
    EXPECT_EQ(suite::DeleteRecordChecked(*clientes, *log, bia, "Nome", true, deps, keys), bia);
    EXPECT_EQ(Count(*clientes), 1);
    EXPECT_FALSE(log->Active());
    // The routine leaves the log closed, so it has to be opened to read the row.
    log->Open();
    ASSERT_EQ(log->RecordCount(), 1);
    EXPECT_EQ(log->FieldByName("Tabela").AsString(), "tbClientes");
    EXPECT_EQ(log->FieldByName("Descricao").AsString(), "Bia");
    EXPECT_EQ(log->FieldByName("CodOrig").AsInteger(), bia);
    EXPECT_EQ(log->FieldByName("Data").AsDateTime().Value, suite::BusinessDate().Value);
    // The three scripted answers, No, Yes and Yes, were all used up. The calls that were refused
    // or found the table empty took none.
    EXPECT_EQ(prompter.pending(), 0u);
}

TEST_F(Routines, DeleteRecordCheckedLeavesBothOrNeither) {
    // A log that cannot take the row (here its dataset wants an Operador the
    // routine does not fill): the record stays, and nothing of the work is kept.
    const int64_t ana = AddCustomer("Ana");
    // A second table object on the same log table. The required Operador exists only in this
    // object's field list, so its post fails while the plain log object can still count the rows.
    auto strictLog = Table("tbRegApagados", "Geral", "RegApagados.DB");
    for (const char* f : {"Tabela", "Descricao", "Operador"})
        strictLog->DeclareField(f, suite::data::FieldType::String, 50);
    strictLog->DeclareField("Data", suite::data::FieldType::Date);
    strictLog->DeclareField("CodOrig", suite::data::FieldType::Long);
    strictLog->FieldByName("Operador").SetRequired(true);
    clientes->Open();
    ASSERT_TRUE(clientes->Locate("Codigo", {rtl::Variant(ana)}));
    prompter.Push(platform::PromptAnswer::Yes);
    EXPECT_EQ(suite::DeleteRecordChecked(*clientes, *strictLog, ana, "Nome", true, {}, {}), -1);
    EXPECT_EQ(Count(*clientes), 1);
    EXPECT_EQ(Count(*log), 0);
    EXPECT_EQ(clientes->RecordCount(), 1) << "the view shows it again";
    EXPECT_FALSE(strictLog->Active());
    // The failed attempt must also end its transaction, or later work on the shared session would
    // run inside it.
    EXPECT_FALSE(db_->session->InTransaction());
}

// Builds its own database instead of using the fixture, because the alias layout differs. It must
// therefore install and restore the prompter itself.
TEST(DeleteAcrossDatabases, ARecordWhoseLogCannotShareItsTransactionStays) {
    // The parking tables in a file of their own: the deletion and its log
    // row cannot commit as one, so the record is not deleted.
    SuiteDatabase db({}, "[Aliases]\nCorvelParking=parking.db\nGeral=\nCxLocal=\nCorvelPelvano=\n"
                         "CorvelFisco=\nCorvelDrusilo=\nFinanceiro=\nEstoque=\nComercial=\n");
    // Precondition of the test: if both aliases led to the same database, one transaction could
    // cover both tables and the deletion would be allowed.
    EXPECT_NE(db.session->AliasDatabase("CorvelParking"), db.session->AliasDatabase("Geral"));
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous = platform::SetPrompter(&prompter);
    TTable veiculos(*db.session), log(*db.session);
    veiculos.Name = "tbVeiculo";
    veiculos.SetDatabaseName("CorvelParking");
    veiculos.SetTableName("Veiculos.db");
    log.SetDatabaseName("Geral");
    log.SetTableName("RegApagados.DB");
    veiculos.Open();
    veiculos.Append();
    veiculos.FieldByName("Placa").SetAsString("XYZ9A87");
    veiculos.Post();
    prompter.Push(platform::PromptAnswer::Yes);
    EXPECT_EQ(suite::DeleteRecordChecked(veiculos, log, veiculos.FieldByName("Codigo").Value(), "Placa", true, {}, {}),
              -1);
    EXPECT_EQ(veiculos.RecordCount(), 1);
    log.Open();
    EXPECT_EQ(log.RecordCount(), 0);
    EXPECT_FALSE(db.session->InTransaction());
    platform::SetPrompter(previous);
}

TEST_F(Routines, ClearFlagColumn) {
    struct Case {
        const char* flag;
        std::vector<std::string> left;  // flags still set afterwards, by name order
    };
    // With "DUPL" only Ana's flag is cleared and Caio keeps OUTRO; with an empty flag every value
    // is cleared.
    const Case cases[] = {{"DUPL", {"", "", "OUTRO"}}, {"", {"", "", ""}}};
    for (const auto& c : cases) {
        clientes->Close();
        clientes->EmptyTable();
        AddCustomer("Ana", "DUPL");
        AddCustomer("Bia", "");
        AddCustomer("Caio", "OUTRO");
        // The filter matches all three customers, so it hides nothing. It is there, with the
        // index, to be found unchanged after the call.
        suite::OpenTableFiltered(*clientes, "Nome<>'Zeca'", "iNome", nullptr);
        suite::ClearFlagColumn(*clientes, c.flag);
        EXPECT_TRUE(clientes->Active()) << "open again, as it was";
        EXPECT_EQ(clientes->Filter(), "Nome<>'Zeca'");
        EXPECT_TRUE(clientes->Filtered());
        EXPECT_EQ(clientes->IndexName(), "iNome");
        std::vector<std::string> flags;
        for (clientes->First(); !clientes->Eof(); clientes->Next())
            flags.push_back(clientes->FieldByName("Flag").AsString());
        EXPECT_EQ(flags, c.left) << c.flag;
    }
    clientes->Close();
    suite::ClearFlagColumn(*clientes, "OUTRO");
    EXPECT_FALSE(clientes->Active()) << "closed, as it was";
    EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(Routines, EmptyTableRecords) {
    AddCustomer("Ana");
    AddCustomer("Bia");
    // Only Ana is visible through this filter, yet Count must reach 0, so Bia has to go as well.
    suite::OpenTableFiltered(*clientes, "Nome='Ana'", "-", nullptr);
    suite::EmptyTableRecords(*clientes);
    EXPECT_TRUE(clientes->Active());
    EXPECT_EQ(Count(*clientes), 0);

    // Held open elsewhere: the records go one by one.
    AddCustomer("Caio");
    AddCustomer("Dani");
    auto other = Table("tbOutra", "Geral", "Cliente.DB");
    other->Open();
    clientes->Close();
    // Dani is outside this filter. Deleting record by record must look past it, or she would
    // remain.
    clientes->SetFilter("Nome='Caio'");
    clientes->SetFiltered(true);
    suite::EmptyTableRecords(*clientes);
    EXPECT_EQ(Count(*clientes), 0);
    EXPECT_FALSE(clientes->Active());
    EXPECT_TRUE(clientes->Filtered()) << "its filtered flag given back";
}

TEST_F(Routines, ExportReadsBackAsCsv) {
    // Each name tests one thing: a plain value, the separator, quotes, a line break inside a
    // value, and a record that the export filter leaves out.
    const std::vector<std::string> names = {"Ana", "Bia; Filha", "Caio \"Junior\"", "Dani\r\nSegunda", "Eva"};
    std::vector<int64_t> codes;
    for (const auto& n : names) codes.push_back(AddCustomer(n));
    clientes->Open();
    // The column heading contains the separator too, so the heading row needs the same quoting as
    // the data.
    clientes->FieldByName("Nome").DisplayLabel = "Nome; completo";
    const std::string file = (db_->Dir() / "clientes.txt").string();
    suite::ExportToTextFile(clientes.get(), nullptr, ';', "Codigo;Nome;UF", "", "Nome<>'Eva'", "iNome", file);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"Arquivo exportado em formato texto, gravado em \r" + file}));
    EXPECT_EQ(clientes->Filter(), "") << "the filter text it had before";

    const std::string out = Python(R"(
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f, delimiter=";"):
        print(repr(row))
)",
                                   {}, {file});
    // Builds what Python's repr prints for each row. The names hold no single quotes, so only the
    // line break characters need escaping.
    std::ostringstream want;
    want << "['Codigo', 'Nome; completo', 'UF']\n";
    // Stops one short of the end, because the last name, Eva, is excluded by the filter.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        std::string repr;
        for (char ch : names[i]) {
            if (ch == '\r') repr += "\\r";
            else if (ch == '\n') repr += "\\n";
            else repr += ch;
        }
        want << "['" << codes[i] << "', '" << repr << "', 'SP']\n";
    }
    EXPECT_EQ(out, want.str());

    // An ordinary value is written as it is.
    std::ifstream in(file, std::ios::binary);
    // Read in binary so that the "\r\n" line ending reaches the comparison unchanged.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(";Ana;SP\r\n"), std::string::npos) << text;

    suite::data::TQuery q(*db_->session);
    // Passing a table and a query together is refused with a message.
    suite::ExportToTextFile(clientes.get(), &q, ';', "Nome", "", "-", "-", file);
    EXPECT_EQ(Texts().back(), "Escolha apenas 1 origem de dados, uma Table ou uma Query");
}

TEST_F(Routines, ExportTakesAHeaderAndManyFields) {
    AddCustomer("Ana");
    std::string fields;
    // Alternates UF and Nome to give 60 entries. The list is always split at ";", although the
    // file itself is written with commas.
    for (int i = 0; i < 60; ++i) fields += (i ? ";" : "") + std::string(i % 2 ? "Nome" : "UF");
    const std::string file = (db_->Dir() / "muitos.txt").string();
    suite::ExportToTextFile(clientes.get(), nullptr, ',', fields, "Cabeçalho", "-", "-", file);
    std::ifstream in(file, std::ios::binary);
    std::string header, line;
    std::getline(in, header);
    std::getline(in, line);
    // getline removes only the "\n", so the "\r" of the line ending stays in the header.
    EXPECT_EQ(header, "Cabeçalho\r");
    size_t commas = 0;
    for (char c : line) commas += c == ',';
    // 60 fields need 59 separators; a smaller number would mean that the list was cut short.
    EXPECT_EQ(commas, 59u);
}

TEST(ComboItems, CodeAndTextTravelTogether) {
    const std::string item = suite::ComboItemText("Centro", "7");
    EXPECT_EQ(item, "Centro |:7:|");
    EXPECT_EQ(suite::ComboItemPart(item, true), "7");
    EXPECT_EQ(suite::ComboItemPart(item, false), "Centro");
    // Without the "|:" and ":|" marks both parts are empty, even the text part.
    EXPECT_EQ(suite::ComboItemPart("Sem código", true), "");
    EXPECT_EQ(suite::ComboItemPart("Sem código", false), "");
    // The first entry has no code. It is passed over in the search, and its index 0 is also the
    // result when nothing matches.
    const std::vector<std::string> items = {"(todos)", "Norte |:3:|", "Centro |:7:|", "Sul |:9:|"};
    int selected = -1;
    EXPECT_EQ(suite::ComboIndexOfCode(items, 7, selected), 2);
    EXPECT_EQ(selected, 2);
    // Code 42 is not in the list: the result is 0, but selected ends at 3, the last index. The two
    // values agree only when the code is found.
    EXPECT_EQ(suite::ComboIndexOfCode(items, 42, selected), 0);
    EXPECT_EQ(selected, 3) << "the last item stays selected";
    // Codes are compared as numbers, so a marked code that is not a number raises an error instead
    // of being skipped.
    EXPECT_THROW(suite::ComboIndexOfCode({"X |:a:|"}, 1, selected), rtl::EConvertError);
}

}  // namespace
}  // namespace foundationtest
