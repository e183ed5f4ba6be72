/*
 * Builds the ten data modules of the suite: sets of tables, queries and data sources that the rest
 * of the program reaches through global pointers. A constructor defines each dataset on a database
 * alias, declares its fields from the table catalogue, adds lookup and calculated fields, and then
 * wires events and data sources. Lookups cross from one module into another, so CreateDataModules
 * builds the modules in dependency order and passes the earlier ones to the later ones by
 * reference. The pointers are published only once the whole set exists, and FreeDataModules takes
 * the set down in reverse and clears them. While a module lives, its handlers fill calculated
 * fields and pass posts on to AfterPostHook.
 */
#include "suite/foundation/data_modules.h"

#include <limits>

#include "rtl/currency.h"
#include "rtl/sysutils.h"
#include "suite/data/db_error.h"
#include "suite/data/filter_text.h"
#include "suite/foundation/shared_settings.h"
#include "suite/foundation/table_catalogue.h"
#include "suite/foundation/table_routines.h"

namespace suite {

using data::FieldType;
using data::TDataSet;
using data::TField;
using rtl::Currency;

// These ten pointers own nothing. They are null before CreateDataModules has finished and again
// after FreeDataModules, and PublishPointers sets them together, so either the whole set is there
// or none of it.
TdmCadastros* dmCadastros = nullptr;
TdmCorvelParking* dmCorvelParking = nullptr;
TdmqrCorvelParking* dmqrCorvelParking = nullptr;
TdmFiscal* dmFiscal = nullptr;
TdmConsultas* dmConsultas = nullptr;
TdmCadastrosServ* dmCadastrosServ = nullptr;
TdmComercial* dmComercial = nullptr;
TdmFinanceiro* dmFinanceiro = nullptr;
TdmEstoque* dmEstoque = nullptr;
TdmCadastrosLoca* dmCadastrosLoca = nullptr;

namespace {

// The default for "no limit" on the field count. DeclareFields also stops at the end of the
// catalogue's field list, so the huge value is never used as an index.
constexpr size_t kAll = std::numeric_limits<size_t>::max();

// Turns a failed catalogue search into a database error naming the table and its alias, so the
// callers can use the result without a check. RaiseDb has to leave by an exception, because the
// last line dereferences the pointer. The names given here carry no file extension, unlike the
// table names given to Define.
const CatalogueTable& Catalogued(const std::string& alias, const std::string& table) {
    const CatalogueTable* t = FindCatalogueTable(alias, table);
    if (!t) data::RaiseDb(data::DbError::TableNotFound, {table, alias});
    return *t;
}

// Compares without regard to case, so an exception list need not match the catalogue's spelling.
bool Listed(const std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names)
        if (rtl::SameText(n, name)) return true;
    return false;
}

// Declares the table's fields in its order: the first `count`, less those in
// `except`. A query shows an AutoInc field as Long.
void DeclareFields(TDataSet& ds, const char* alias, const char* table, const std::vector<std::string>& except = {},
                   size_t count = kAll, bool query = false) {
    const auto& fields = Catalogued(alias, table).Def.Fields;
    // `count` limits positions in the catalogue, not fields declared: an excepted field inside the
    // limit is not made up for by a later one. With a count of 23 and one exception among the
    // first 23 fields, 22 are declared.
    for (size_t i = 0; i < fields.size() && i < count; ++i) {
        const auto& f = fields[i];
        // A name in `except` that matches no catalogue field has no effect and raises nothing, so
        // a misspelt exception leaves the field declared.
        if (Listed(except, f.Name)) continue;
        ds.DeclareField(f.Name, query && f.Type == FieldType::AutoInc ? FieldType::Long : f.Type, f.Size);
    }
}

// Declares the named fields in the order given, with their catalogue types;
// `nineCharTipo` declares Tipo nine characters wide.
void DeclareNamed(TDataSet& ds, const char* alias, const char* table, const std::vector<std::string>& names,
                  bool query = false) {
    // The outer loop runs over the caller's names, which is what gives the fields the caller's
    // order. The field takes the catalogue's spelling, and a name the catalogue does not have is
    // passed over without an error.
    const auto& def = Catalogued(alias, table).Def;
    for (const auto& n : names)
        for (const auto& f : def.Fields)
            if (rtl::SameText(f.Name, n))
                ds.DeclareField(f.Name, query && f.Type == FieldType::AutoInc ? FieldType::Long : f.Type, f.Size);
}

// Caixa.db as the shared master-data module declares it: every field in the
// table's order, Tipo one character wide (the program writes one letter).
void DeclareShopCashFields(TDataSet& ds) {
    // This comparison is case-sensitive, unlike the SameText used elsewhere: the catalogue must
    // spell the field exactly "Tipo" for the width of one to apply. Any other spelling keeps the
    // catalogue width.
    for (const auto& f : Catalogued("Geral", "Caixa").Def.Fields)
        ds.DeclareField(f.Name, f.Type, f.Name == "Tipo" ? 1 : f.Size);
}

// Changes the caption only; code goes on finding the field by its own name. The field must have
// been declared first, so the Label calls come after DeclareFields and the lookup helpers.
void Label(TDataSet& ds, const char* field, const char* label) { ds.FieldByName(field).DisplayLabel = label; }

// The customer lookups of a dataset whose Cliente field names a Cliente.DB record.
void CustomerLookups(TDataSet& ds, TDataSet& clientes,
                     std::initializer_list<std::tuple<const char*, const char*, FieldType, int>> list,
                     const char* key = "Cliente") {
    // A tuple reads: name of the new field, field of `clientes` it shows, type, size. The record
    // is found where `clientes`.Codigo equals the dataset's `key` field. Sizes are given by hand
    // and not taken from the catalogue, so the same customer field can have different widths in
    // different datasets.
    for (const auto& [name, result, type, size] : list) ds.DeclareLookupField(name, type, size, key, clientes, "Codigo", result);
}

// Reads the amount as fixed-point Currency and not as a double, so sums of such values pick up no
// binary fraction error.
Currency Money(TDataSet& ds, const char* field) { return ds.FieldByName(field).AsCurrency(); }

// Quantity (a Number field) times a unit price, exact and rounded once to
// ten-thousandths.
Currency Times(TDataSet& ds, const char* qty, const char* price) {
    // The quantity becomes a whole number of millionths before the multiplication, so the double
    // is rounded at one known place. A quantity of 0.125 is 125000 millionths; times a price of
    // 3.3333 that is 0.4166625, stored as 0.4167.
    return Money(ds, price).MulQuantity(rtl::QuantityMicros(ds.FieldByName(qty).AsFloat()));
}

}  // namespace

// ---- TDataModule ------------------------------------------------------------------

TDataSet* TDataModule::FindDataSet(const std::string& name) const {
    // Searches the datasets that Define registered, in that order and ignoring case, so the first
    // match wins. The result still belongs to the module.
    for (TDataSet* ds : datasets_)
        if (rtl::SameText(ds->Name, name)) return ds;
    // An unknown name gives null and not an error; the caller has to test for it.
    return nullptr;
}

// Gives a table its identity and registers it for FindDataSet. It neither opens the table nor
// declares fields, so DeclareFields or a sibling must follow. An empty index or filter text means
// that none is chosen.
void TDataModule::Define(data::TTable& t, const char* name, const char* alias, const char* table, const char* index,
                         const char* filter) {
    t.Name = name;
    t.SetDatabaseName(alias);
    t.SetTableName(table);
    t.SetIndexName(index);
    t.SetDesignFilter(filter);
    // Only the address is kept. The datasets are members of the derived module, so they must not
    // move while it lives, and they are already destroyed when the base class destructor runs:
    // nothing there may follow these pointers.
    datasets_.push_back(&t);
}

// The counterpart for queries: the SQL text is stored, not run. Ordering and restriction belong in
// that text, since there is no index or filter argument.
void TDataModule::Define(data::TQuery& q, const char* name, const char* alias, const char* sql) {
    q.Name = name;
    q.SetDatabaseName(alias);
    q.SQL().SetText(sql);
    datasets_.push_back(&q);
}

// Data sources are not entered in datasets_, so FindDataSet does not find them. A null dataset is
// allowed and leaves the source unconnected.
void TDataModule::Bind(data::TDataSource& ds, const char* name, TDataSet* dataSet) {
    ds.Name = name;
    ds.SetDataSet(dataSet);
}

// Closes in the order listed. The modules also pass tables they have not opened, so this relies on
// Close doing nothing to a closed dataset.
void TDataModule::CloseAll(std::initializer_list<TDataSet*> list) {
    for (TDataSet* ds : list) ds->Close();
}

// ---- TdmCadastros -------------------------------------------------------------------

TdmCadastros::TdmCadastros(data::TSession& session) : TDataModule(session) {
    // tbFuncion and tbClientes are set up first because the lookups of tbCxCabec name fields in
    // both. The data sources are bound last, followed by DataModuleCreate, which leaves the
    // working tables closed.
    Name = "dmCadastros";
    Define(tbFuncion, "tbFuncion", "Geral", "Vendedores.DB");
    DeclareFields(tbFuncion, "Geral", "Vendedores");
    // Unlike the masks below, this one has no ";0;_" ending, so under the VCL mask rules the
    // separators are stored with the digits. ApplyMobileMasks replaces it when one of the mobile
    // formats is switched on.
    tbFuncion.FieldByName("Cel").EditMask = "####-#### / ####-####";

    Define(tbClientes, "tbClientes", "Geral", "Cliente.DB");
    DeclareFields(tbClientes, "Geral", "Cliente");
    // Calculated fields have no column in the table and so no catalogue entry, which is why their
    // widths are written out here.
    for (const auto& [name, size] : std::initializer_list<std::pair<const char*, int>>{
             {"Aniversario", 15}, {"enderCompl_bck", 200}, {"DecliptEndereco", 100}, {"DecliptFone", 20},
             {"DecliptCelular", 20}, {"DeclipteMail", 100}, {"DecliptBairro", 50}, {"DecliptNome", 100}})
        tbClientes.DeclareCalcField(name, FieldType::String, size);
    // In the VCL mask format the part after the first semicolon says whether literals are stored:
    // 0 leaves them out, 1 keeps them. DataNascimento alone uses 1, so its slashes stay in the
    // text that is turned into a date; a Cep is handled as bare digits. The last part is the
    // character shown for a blank.
    for (const auto& [field, mask] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Ddd", "(####);0;_"},
             {"Celular", "###-###-### / ###-###-###;0;_"},
             {"Fone", "####-#### / ####-####;0;_"},
             {"DataNascimento", "!99/99/00;1;_"},
             {"CPF", "###.###.###-##;0;_"},
             {"RG", "##.###.###->aa<;0;_"},
             {"Cep", "##.###-###;0;_"}})
        tbClientes.FieldByName(field).EditMask = mask;
    // The lambda captures `this`, so the module must stay at its address while the table can raise
    // events. CreateDataModules sees to that by building each module on the heap.
    tbClientes.AfterPost = [this](TDataSet& ds) { tbClientesAfterPost(ds); };
    // The handler is shared, so deleting a record runs the same hook as posting one. Where a table
    // gets no AfterDelete assignment, its deletions do not reach the hook from here.
    tbClientes.AfterDelete = tbClientes.AfterPost;

    Define(tbCxCabec, "tbCxCabec", "Geral", "Caixa.db");
    DeclareShopCashFields(tbCxCabec);
    // CliDescr and DescrCliente both show Nome, so a form may bind to either name. These fields
    // are fetched through Cliente at run time and are not stored in the cash record.
    CustomerLookups(tbCxCabec, tbClientes,
                    {{"CliCPF", "CPF", FieldType::String, 15},
                     {"CliDescr", "Nome", FieldType::String, 40},
                     {"CliFone", "Fone", FieldType::String, 20},
                     {"CliLogr", "Logradouro", FieldType::String, 5},
                     {"CliEndereco", "Endereco", FieldType::String, 50},
                     {"CliBairro", "Bairro", FieldType::String, 25},
                     {"CliCidade", "Cidade", FieldType::String, 25},
                     {"CliUF", "UF", FieldType::String, 2},
                     {"CliCEP", "Cep", FieldType::String, 8},
                     {"CliDivida", "DividaPendente", FieldType::Logical, 0},
                     {"CliRG", "RG", FieldType::String, 15},
                     {"CliRazao", "RazaoSocial", FieldType::String, 100},
                     {"CliNumero", "Numero", FieldType::String, 8},
                     {"CliComplemento", "Complemento", FieldType::String, 30},
                     {"CliCredito", "CreditoLimite", FieldType::Money, 0},
                     {"CliDiaPgto", "DiaPgto", FieldType::Long, 0},
                     {"CliCelular", "Celular", FieldType::String, 20},
                     {"CliDDD", "Ddd", FieldType::String, 4},
                     {"CliDataNasc", "DataNascimento", FieldType::Date, 0},
                     {"DescrCliente", "Nome", FieldType::String, 40}});
    tbCxCabec.DeclareLookupField("DescrVendedor", FieldType::String, 40, "Vendedor", tbFuncion, "Codigo", "Nome");
    // A lookup field does not take over the mask of the field it shows, so the customer mask for
    // Celular is repeated here. The two have to stay alike; ApplyMobileMasks changes them
    // together.
    tbCxCabec.FieldByName("CliCelular").EditMask = "###-###-### / ###-###-###;0;_";
    tbCxCabec.DeclareCalcField("FormaPgto", FieldType::String, 20);
    tbCxCabec.DeclareCalcField("ValorTroca", FieldType::Money);
    tbCxCabec.DeclareCalcField("CartaoLiquido", FieldType::Money);
    tbCxCabec.DeclareCalcField("CartaoTaxaVlr", FieldType::Money);
    tbCxCabec.AfterPost = [this](TDataSet& ds) { tbCxCabecAfterPost(ds); };
    tbCxCabec.AfterDelete = tbCxCabec.AfterPost;

    // The last argument selects the index iNome, so records are walked in that index's order.
    Define(tbGrupos, "tbGrupos", "Geral", "Grupos.db", "iNome");
    DeclareFields(tbGrupos, "Geral", "Grupos");
    tbGrupos.AfterPost = [this](TDataSet& ds) { tbGruposAfterPost(ds); };
    tbGrupos.AfterDelete = tbGrupos.AfterPost;

    Define(tbRegApagados, "tbRegApagados", "Geral", "RegApagados.DB");
    DeclareFields(tbRegApagados, "Geral", "RegApagados");
    tbRegApagados.AfterPost = [this](TDataSet& ds) { tbNFCabecAfterPost(ds); };
    tbRegApagados.AfterDelete = tbRegApagados.AfterPost;

    Define(tbSenha, "tbSenha", "Geral", "Senhas.DB", "iUsuario");
    DeclareFields(tbSenha, "Geral", "Senhas");

    Bind(dsClientes, "dsClientes", &tbClientes);
    Bind(dsCxCabec, "dsCxCabec", &tbCxCabec);
    Bind(dsGrupos, "dsGrupos", &tbGrupos);
    Bind(dsRegApagados, "dsRegApagados", &tbRegApagados);
    Bind(dsSenha, "dsSenha", &tbSenha);
    Bind(dsFuncion, "dsFuncion", &tbFuncion);
    DataModuleCreate();
}

// The tables start out closed, and code that needs one opens it. tbSenha is not in the list, and
// the constructor does not open it either.
void TdmCadastros::DataModuleCreate() {
    CloseAll({&tbClientes, &tbCxCabec, &tbGrupos, &tbRegApagados, &tbFuncion});
}

void TdmCadastros::ApplyMobileMasks() {
    // With none of the three flags set, the masks stay as they are. Calling this again after the
    // flags have been cleared therefore does not bring back the constructor's masks.
    const TSharedSettings& s = SharedSettings();
    // Sets the three fields in one step so that they cannot drift apart. The customer mask has
    // room for two numbers with a slash between them, the staff mask for one.
    const auto set = [this](const char* customer, const char* staff) {
        tbClientes.FieldByName("Celular").EditMask = customer;
        tbCxCabec.FieldByName("CliCelular").EditMask = customer;
        tbFuncion.FieldByName("Cel").EditMask = staff;
    };
    // The three tests are independent and not an else-chain, so when several flags are set the
    // last one wins: with Cel123 and Cel12345 both on, the mask that remains is "#####-####".
    if (s.Cel123) set("###-###-### / ###-###-###;0;_", "###-###-###;0;_");
    if (s.Cel1234) set("#-####-#### / #-####-####;0;_", "#-####-####;0;_");
    if (s.Cel12345) set("#####-#### / #####-####;0;_", "#####-####;0;_");
}

// These handlers ignore the dataset they are given and pass the module's own table to the hook. If
// one is attached to another dataset, the hook still gets the table named here. tbNFCabecAfterPost
// differs: it passes on its argument.
void TdmCadastros::tbCxCabecAfterPost(TDataSet&) { AfterPostHook(tbCxCabec); }
void TdmCadastros::tbClientesAfterPost(TDataSet&) { AfterPostHook(tbClientes); }
void TdmCadastros::tbGruposAfterPost(TDataSet&) { AfterPostHook(tbGrupos); }
// Bound to the deletion log; the invoice table it is named after is not
// part of this program.
void TdmCadastros::tbNFCabecAfterPost(TDataSet& ds) { AfterPostHook(ds); }

// ---- TdmCorvelParking -----------------------------------------------------------------

namespace {

// Date and time of entry share one caption, as do those of exit. All six fields must be declared
// before this is called, which matters for a dataset that declares only part of its table.
void MovementLabels(TDataSet& ds) {
    Label(ds, "Veiculo", "Placa");
    Label(ds, "DataEnt", "Entrada");
    Label(ds, "HoraEnt", "Entrada");
    Label(ds, "DataSai", "Saída");
    Label(ds, "HoraSai", "Saída");
    Label(ds, "TempoTotal", "Tempo Total");
}

// Finds the vehicle whose Placa equals the dataset's Veiculo field. The three integers are the
// widths of model, colour and make, in that order; they have the same type, so a swapped pair
// would compile unnoticed.
void VehicleLookups(TDataSet& ds, TDataSet& veiculo, int modelo, int cor, int marca) {
    ds.DeclareLookupField("VeicModelo", FieldType::String, modelo, "Veiculo", veiculo, "Placa", "Modelo");
    ds.DeclareLookupField("VeicCor", FieldType::String, cor, "Veiculo", veiculo, "Placa", "Cor");
    ds.DeclareLookupField("VeicMarca", FieldType::String, marca, "Veiculo", veiculo, "Placa", "Marca");
}

// The part of Caixa that the parking module works with, in the order its tbCxCabec shows the
// fields. DeclareNamed skips unknown names silently, so a typing error here shows up as a missing
// field and not as a failure at this point.
const std::vector<std::string> kParkingCashFields = {
    "Codigo",   "Caixa",      "Data",       "HoraVenda", "ValorVenda", "Cliente",       "Dinheiro",  "Ticket",
    "Cartao",   "Cheque",     "Vale",       "Caderninho", "DataPgto",  "Desconto",      "Tipo",      "Vendedor",
    "QualCartao", "ParcCartao", "AutorCartao", "Depositado", "EmAberto", "Juros",       "NF",        "OBS",
    "NumCF",    "Flag",       "Cancelado",  "NumCaixa",  "Acrescimo",  "CredAntec",     "FreteValor", "Entrega",
    "ItensArqMorto", "Entregador", "EntregaReceberLocal"};

}  // namespace

TdmCorvelParking::TdmCorvelParking(data::TSession& session, TdmCadastros& cadastros) : TDataModule(session) {
    // The order follows the lookups: prices and subscribers before vehicles, vehicles and
    // agreements before the movement tables that refer to them.
    Name = "dmCorvelParking";
    // This is the table of the other module and not a copy. The lookups below are tied to it, so
    // `cadastros` has to outlive this module.
    TDataSet& clientes = cadastros.tbClientes;
    const char* P = "CorvelParking";

    Define(tbPrecos, "tbPrecos", P, "Precos.db");
    DeclareFields(tbPrecos, P, "Precos");
    Label(tbPrecos, "PrecoBase", "Preço Base");

    Define(tbMensalista, "tbMensalista", P, "Mensalistas.db");
    DeclareFields(tbMensalista, P, "Mensalistas");
    Label(tbMensalista, "CobrarPorPeriodo", "Cobrar Por Período de utilização");
    CustomerLookups(tbMensalista, clientes,
                    {{"CliNome", "Nome", FieldType::String, 50},
                     {"CliCNPJ", "CPF", FieldType::String, 20},
                     {"CliRazao", "RazaoSocial", FieldType::String, 100},
                     {"CliEndereco", "Endereco", FieldType::String, 100},
                     {"CliBairro", "Bairro", FieldType::String, 30},
                     {"CliCidade", "Cidade", FieldType::String, 50}});

    Define(tbVeiculo, "tbVeiculo", P, "Veiculos.db", "iPlaca");
    DeclareFields(tbVeiculo, P, "Veiculos");
    CustomerLookups(tbVeiculo, clientes, {{"CliNome", "Nome", FieldType::String, 50}});
    tbVeiculo.DeclareLookupField("EsqPrecoDescr", FieldType::String, 20, "EsqPreco", tbPrecos, "Codigo", "Descricao");
    // The match goes through the customer and not the vehicle: the Cliente of the vehicle is
    // compared with the Cliente of tbMensalista. Vehicles of one customer therefore show the same
    // TipoVagaVeic.
    tbVeiculo.DeclareLookupField("MensalistaTipo", FieldType::String, 1, "Cliente", tbMensalista, "Cliente",
                                 "TipoVagaVeic");

    Define(tbConvenio, "tbConvenio", P, "convenio.db");
    DeclareFields(tbConvenio, P, "Convenio");
    tbConvenio.DeclareCalcField("DescrTipoAutentica", FieldType::String, 20);
    tbConvenio.DeclareCalcField("DescrTipoDivisao", FieldType::String, 30);
    CustomerLookups(tbConvenio, clientes,
                    {{"CliNome", "Nome", FieldType::String, 50},
                     {"CliRazao", "RazaoSocial", FieldType::String, 50},
                     {"CliEndereco", "Endereco", FieldType::String, 50},
                     {"CliBairro", "Bairro", FieldType::String, 100},
                     {"CliCNPJ", "CPF", FieldType::String, 20}});
    // Fills the two Descr fields declared above from their one-letter codes; without this handler
    // they would stay blank.
    tbConvenio.OnCalcFields = [this](TDataSet& ds) { tbConvenioCalcFields(ds); };

    // Shared by tbMovimento and tbMovDiaBck so that both show the same lookups. DescrConvenio
    // takes two steps: the code leads to a record of tbConvenio, and the CliNome wanted there is
    // itself a lookup into the customers. For that reason tbConvenio needs its customer lookups
    // declared before this is used.
    const auto movementLookups = [&](data::TTable& t) {
        CustomerLookups(t, clientes, {{"CliNome", "Nome", FieldType::String, 50}});
        VehicleLookups(t, tbVeiculo, 50, 30, 50);
        t.DeclareLookupField("DescrTipoVeic", FieldType::String, 30, "TipoVeic", tbPrecos, "Codigo", "Descricao");
        t.DeclareLookupField("DescrConvenio", FieldType::String, 50, "Convenio", tbConvenio, "Codigo", "CliNome");
    };
    Define(tbMovimento, "tbMovimento", P, "Movimento.db", "iPlaca");
    DeclareFields(tbMovimento, P, "Movimento", {"Exemplo"});
    movementLookups(tbMovimento);
    tbMovimento.AfterPost = [this](TDataSet& ds) { tbMovimentoAfterPost(ds); };

    Define(tbCxCabec, "tbCxCabec", "Geral", "Caixa.db");
    // Takes the named subset with the catalogue widths, so Tipo is not narrowed to one character
    // here as it is in tbCxCabec_Bck, which opens the same table.
    DeclareNamed(tbCxCabec, "Geral", "Caixa", kParkingCashFields);
    tbCxCabec.SetFilterOptions({data::TFilterOption::foCaseInsensitive});

    // MovimentoDia.DB is opened through four separate datasets: this one for unfinished records,
    // tbMovimFinalizado for finished ones, and tbMovimentoDia and tbMovDiaBck without a filter.
    // Each has its own position and its own field list.
    Define(tbMovimentoAberto, "tbMovimentoAberto", P, "MovimentoDia.DB", "", "Finalizado<>True");
    DeclareFields(tbMovimentoAberto, P, "MovimentoDia", {"CodMensalista", "Exemplo"});
    CustomerLookups(tbMovimentoAberto, clientes, {{"CliNome", "Nome", FieldType::String, 50}});
    VehicleLookups(tbMovimentoAberto, tbVeiculo, 30, 30, 30);
    Label(tbMovimentoAberto, "VeicModelo", "Modelo");
    Label(tbMovimentoAberto, "VeicCor", "Cor do Veículo");
    Label(tbMovimentoAberto, "VeicMarca", "Marca");
    MovementLabels(tbMovimentoAberto);

    Define(tbMovimFinalizado, "tbMovimFinalizado", P, "MovimentoDia.DB", "", "Finalizado=True");
    DeclareFields(tbMovimFinalizado, P, "MovimentoDia");
    VehicleLookups(tbMovimFinalizado, tbVeiculo, 50, 50, 50);
    MovementLabels(tbMovimFinalizado);

    Define(tbMensalHoje, "tbMensalHoje", P, "MensalHoje.DB", "", "Finalizado=True");
    DeclareFields(tbMensalHoje, P, "MensalHoje");

    Define(tbMovimMensal, "tbMovimMensal", P, "Movimento.db", "", "Finalizado<>True");
    // Only the first 23 catalogue fields are declared. Veiculo and the six fields that
    // MovementLabels names must lie within them, so inserting a column early in the catalogue's
    // Movimento can push a needed field out.
    DeclareFields(tbMovimMensal, P, "Movimento", {}, 23);
    VehicleLookups(tbMovimMensal, tbVeiculo, 50, 50, 50);
    MovementLabels(tbMovimMensal);

    Define(tbVagaDinamica, "tbVagaDinamica", P, "VagaDinamica.db");
    DeclareFields(tbVagaDinamica, P, "VagaDinamica");
    Define(tbVagaDinamicaTMP, "tbVagaDinamicaTMP", P, "VagaDinamicaTmp.db");
    DeclareFields(tbVagaDinamicaTMP, P, "VagaDinamicaTmp");

    Define(tbArqMorto, "tbArqMorto", P, "Movimento_ArqMorto.DB");
    DeclareFields(tbArqMorto, P, "Movimento_ArqMorto");
    tbArqMorto.AfterPost = [this](TDataSet& ds) { tbArqMortoAfterPost(ds); };

    Define(tbMovimentoDia, "tbMovimentoDia", P, "MovimentoDia.DB", "iPlaca");
    DeclareFields(tbMovimentoDia, P, "MovimentoDia");
    VehicleLookups(tbMovimentoDia, tbVeiculo, 50, 30, 50);
    // Posts through this dataset reach the hook. tbMovDiaBck works on the same table but is given
    // no handler, so posts made there do not.
    tbMovimentoDia.AfterPost = [this](TDataSet& ds) { tbMovimentoDiaAfterPost(ds); };

    // Same table and filter as tbMovimMensal, but with the full field list and a post handler.
    Define(tbMovimRecebe, "tbMovimRecebe", P, "Movimento.db", "", "Finalizado<>True");
    DeclareFields(tbMovimRecebe, P, "Movimento");
    tbMovimRecebe.AfterPost = [this](TDataSet& ds) { tbMovimRecebeAfterPost(ds); };

    Define(tbMovDiaBck, "tbMovDiaBck", P, "MovimentoDia.DB", "iPlaca");
    DeclareFields(tbMovDiaBck, P, "MovimentoDia");
    movementLookups(tbMovDiaBck);

    Define(tbCxCabec_Bck, "tbCxCabec_Bck", "Geral", "Caixa.db");
    DeclareShopCashFields(tbCxCabec_Bck);

    Bind(dsVeiculo, "dsVeiculo", &tbVeiculo);
    Bind(dsMovimento, "dsMovimento", &tbMovimento);
    Bind(dsCxCabec, "dsCxCabec", &tbCxCabec);
    Bind(dsPrecos, "dsPrecos", &tbPrecos);
    Bind(dsMovimentoAberto, "dsMovimentoAberto", &tbMovimentoAberto);
    Bind(dsMensalista, "dsMensalista", &tbMensalista);
    Bind(dsConvenio, "dsConvenio", &tbConvenio);
    Bind(dsMovimFinalizado, "dsMovimFinalizado", &tbMovimFinalizado);
    Bind(dsMensalHoje, "dsMensalHoje", &tbMensalHoje);
    Bind(dsMovimMensal, "dsMovimMensal", &tbMovimMensal);
    Bind(dsVagaDinamica, "dsVagaDinamica", &tbVagaDinamica);
    Bind(dsVagaDinamicaTMP, "dsVagaDinamicaTMP", &tbVagaDinamicaTMP);
    Bind(dsArqMorto, "dsArqMorto", &tbArqMorto);
    Bind(dsMovimentoDia, "dsMovimentoDia", &tbMovimentoDia);
    Bind(dsMovimRecebe, "dsMovimRecebe", &tbMovimRecebe);
    Bind(dsMovDiaBck, "dsMovDiaBck", &tbMovDiaBck);
    Bind(dsCxCabec_bck, "dsCxCabec_bck", &tbCxCabec_Bck);
    DataModuleCreate();
}

// The list is written out by hand: a table added to the constructor is not closed here unless it
// is also added to the list. The constructor opens none of its tables.
void TdmCorvelParking::DataModuleCreate() {
    CloseAll({&tbVeiculo, &tbMovimento, &tbCxCabec, &tbPrecos, &tbMensalista, &tbConvenio, &tbMovimentoAberto,
              &tbMovimFinalizado, &tbMovimMensal});
}

// Translates two code letters into display text for the current record. It only writes the
// calculated fields, so it may run whenever the dataset recalculates.
void TdmCorvelParking::tbConvenioCalcFields(TDataSet& ds) {
    const std::string auth = ds.FieldByName("TipoAutenticacao").AsString();
    // The test for empty comes first because the switch reads the first character. Only that
    // character counts, and its case matters: "C" gives "Carimbo" while "c" matches nothing.
    if (!auth.empty()) {
        const char* text = nullptr;
        switch (auth[0]) {
            case '2': text = "Carimbo + Visto"; break;
            // This text has 21 characters, one more than the field's 20, so it appears as
            // "Autenticação Mecânic".
            case 'A': text = "Autenticação Mecânica"; break;
            case 'C': text = "Carimbo"; break;
            case 'M': text = "Mostrar Consumo Mínimo"; break;
            case 'T': text = "Tíquete Validação"; break;
            case 'V': text = "Visto"; break;
            // An unknown code leaves `text` null, and the field is then not assigned at all.
            default: break;
        }
        // The field holds 20 characters: the longer texts are cut there.
        if (text) ds.FieldByName("DescrTipoAutentica").SetAsString(text);
    }
    // Same method for the way of dividing. The longest text here has 14 characters and fits the
    // field's 30.
    const std::string split = ds.FieldByName("TipoDivisao").AsString();
    if (!split.empty()) {
        const char* text = nullptr;
        switch (split[0]) {
            case 'H': text = "Horas (tempo)"; break;
            case 'P': text = "Percentual (%)"; break;
            case 'V': text = "Valor"; break;
            default: break;
        }
        if (text) ds.FieldByName("DescrTipoDivisao").SetAsString(text);
    }
}

void TdmCorvelParking::tbMovimentoAfterPost(TDataSet&) { AfterPostHook(tbMovimento); }
void TdmCorvelParking::tbMovimentoDiaAfterPost(TDataSet&) { AfterPostHook(tbMovimentoDia); }
void TdmCorvelParking::tbMovimRecebeAfterPost(TDataSet&) { AfterPostHook(tbMovimRecebe); }
void TdmCorvelParking::tbArqMortoAfterPost(TDataSet&) { AfterPostHook(tbArqMorto); }

// ---- TdmqrCorvelParking ---------------------------------------------------------------

TdmqrCorvelParking::TdmqrCorvelParking(data::TSession& session, TdmCorvelParking& parking) : TDataModule(session) {
    // Read through SQL and not through tables, so DeclareFields is called with `query` true and
    // AutoInc fields are declared as Long. The `parking` module is needed for its price table.
    Name = "dmqrCorvelParking";
    const char* P = "CorvelParking";
    Define(qrMovimento, "qrMovimento", P, "Select * from Movimento.db");
    // The 26 again counts catalogue positions, so TipoVeic, the key of the lookup below, must be
    // among the first 26 fields of Movimento.
    DeclareFields(qrMovimento, P, "Movimento", {}, 26, true);
    qrMovimento.DeclareLookupField("DescrTipoVeic", FieldType::String, 30, "TipoVeic", parking.tbPrecos, "Codigo",
                                   "Descricao");
    Define(qrVeiculos, "qrVeiculos", P, "Select * from Veiculos.db");
    DeclareFields(qrVeiculos, P, "Veiculos", {"DataCadastro"}, kAll, true);
    Define(qrMensalista, "qrMensalista", P, "Select * from Mensalistas.db");
    DeclareFields(qrMensalista, P, "Mensalistas", {"DataContrato"}, kAll, true);
    // Reads Movimento.db, whereas tbMovimentoAberto of the parking module reads MovimentoDia.DB:
    // similar names, different tables. The line break inside the SQL is plain white space.
    Define(qrMovimentoAberto, "qrMovimentoAberto", P, "Select * from Movimento.db\r\nwhere not (finalizado=True)");
    DeclareFields(qrMovimentoAberto, P, "Movimento", {"Exemplo"}, kAll, true);
    Define(qrMovimFinalizado, "qrMovimFinalizado", P, "Select * from Movimento.db\r\nwhere finalizado=True");
    DeclareFields(qrMovimFinalizado, P, "Movimento", {"Exemplo"}, kAll, true);

    Bind(dsVeiculos, "dsVeiculos", &qrVeiculos);
    Bind(dsqrMovimentoAberto, "dsqrMovimentoAberto", &qrMovimentoAberto);
    Bind(dsMovimFinalizado, "dsMovimFinalizado", &qrMovimFinalizado);
    // These two sources exist by name but have no dataset yet, although qrMovimento and
    // qrMensalista are defined above. They deliver nothing until a dataset is assigned.
    Bind(dsMovimento, "dsMovimento", nullptr);
    Bind(dsMensalista, "dsMensalista", nullptr);
}

// ---- TdmFiscal ------------------------------------------------------------------------

TdmFiscal::TdmFiscal(data::TSession& session) : TDataModule(session) {
    Name = "dmFiscal";
    Define(tbMunic, "tbMunic", "CorvelFisco", "Municipios.db");
    DeclareFields(tbMunic, "CorvelFisco", "Municipios");
    tbMunic.AfterPost = [this](TDataSet& ds) { tbMunicAfterPost(ds); };
    Define(tbNFSCabec, "tbNFSCabec", "CorvelFisco", "nfsCabec.DB");
    DeclareFields(tbNFSCabec, "CorvelFisco", "nfsCabec");
    tbNFSCabec.AfterPost = [this](TDataSet& ds) { tbNFSCabecAfterPost(ds); };
    Define(tbAliqTransp, "tbAliqTransp", "CorvelFisco", "AliqTransparencia.db");
    DeclareFields(tbAliqTransp, "CorvelFisco", "AliqTransparencia");
    // The handler's name does not follow the table's: tbOperFiscalAfterPost serves tbAliqTransp
    // and passes that table to the hook.
    tbAliqTransp.AfterPost = [this](TDataSet& ds) { tbOperFiscalAfterPost(ds); };
    Define(tbProdutos_bck, "tbProdutos_bck", "Geral", "produtos.DB");
    DeclareFields(tbProdutos_bck, "Geral", "produtos");

    Bind(dsMunic, "dsMunic", &tbMunic);
    Bind(dsNFSCabec, "dsNFSCabec", &tbNFSCabec);
    Bind(dsAliqTransp, "dsAliqTransp", &tbAliqTransp);
    Bind(dsProdutos_bck, "dsProdutos_bck", &tbProdutos_bck);
    // Stored as active: opened now, so a missing table stops the start-up.
    tbAliqTransp.Open();
    // This table is missing from the list in DataModuleCreate, so it stays open once the module is
    // built, while tbAliqTransp is closed again by the next call.
    tbProdutos_bck.Open();
    DataModuleCreate();
}

void TdmFiscal::DataModuleCreate() { CloseAll({&tbMunic, &tbNFSCabec, &tbAliqTransp}); }
void TdmFiscal::tbMunicAfterPost(TDataSet&) { AfterPostHook(tbMunic); }
void TdmFiscal::tbNFSCabecAfterPost(TDataSet&) { AfterPostHook(tbNFSCabec); }
void TdmFiscal::tbOperFiscalAfterPost(TDataSet&) { AfterPostHook(tbAliqTransp); }

// ---- TdmConsultas ---------------------------------------------------------------------

TdmConsultas::TdmConsultas(data::TSession& session, TdmCadastros& cadastros) : TDataModule(session) {
    Name = "dmConsultas";
    // Restricts the table to records that are neither Inativo nor MateriaPrima. DescrProduto of
    // qrCxItens uses this same dataset as its source.
    Define(tbProdutos, "tbProdutos", "Geral", "produtos.DB", "", "Inativo<>True and MateriaPrima<>True");
    DeclareFields(tbProdutos, "Geral", "produtos");

    Define(qrCxCabec, "qrCxCabec", "Geral", "select * from caixa.db");
    DeclareFields(qrCxCabec, "Geral", "Caixa", {"EntregaReceberLocal"}, kAll, true);
    qrCxCabec.DeclareLookupField("DescrVendedor", FieldType::String, 50, "Vendedor", cadastros.tbFuncion, "Codigo",
                                 "Nome");
    qrCxCabec.DeclareLookupField("CliDescr", FieldType::String, 50, "Cliente", cadastros.tbClientes, "Codigo", "Nome");
    // Three captions are set apart from the field names: Ticket is shown as "P.I.X." and Vale as
    // "Troca". Code and SQL still have to use the field names.
    Label(qrCxCabec, "Ticket", "P.I.X.");
    Label(qrCxCabec, "Cartao", "Cartão");
    Label(qrCxCabec, "Vale", "Troca");

    Define(qrCxItens, "qrCxItens", "Geral", "select * from CaixaItems.db");
    DeclareFields(qrCxItens, "Geral", "CaixaItems", {}, kAll, true);
    qrCxItens.DeclareLookupField("DescrProduto", FieldType::String, 50, "Item", tbProdutos, "Codigo", "Descricao");
    qrCxItens.DeclareCalcField("ValorTotal", FieldType::Money);
    qrCxItens.OnCalcFields = [this](TDataSet& ds) { qrCxItensCalcFields(ds); };

    Define(qrCarnes, "qrCarnes", "Geral", "select * from CarneParcelas.db");
    DeclareFields(qrCarnes, "Geral", "CarneParcelas", {}, kAll, true);
    // An instalment has no cancel flag in its declared table fields; it takes the flag of its
    // sale, found where qrCxCabec.Codigo equals Compra. The source is itself a query, so the
    // result depends on the rows qrCxCabec holds.
    qrCarnes.DeclareLookupField("Cancelado", FieldType::Logical, 0, "Compra", qrCxCabec, "Codigo", "Cancelado");
    qrCarnes.DeclareCalcField("TotalPago", FieldType::Money);
    qrCarnes.OnCalcFields = [this](TDataSet& ds) { qrCarnesCalcFields(ds); };

    Define(qrCliPgto, "qrCliPgto", "Geral", "select * from ClitPgto.db");
    DeclareFields(qrCliPgto, "Geral", "ClitPgto", {}, kAll, true);
    Define(qrClientes, "qrClientes", "Geral", "select * from cliente.db");
    DeclareFields(qrClientes, "Geral", "Cliente", {"ChDPGL", "Flag"}, kAll, true);
    Define(qrLocaContrato, "qrLocaContrato", "CorvelDrusilo", "select * from contrato.db");
    DeclareFields(qrLocaContrato, "CorvelDrusilo", "Contrato", {}, kAll, true);

    Bind(dsProdutos, "dsProdutos", &tbProdutos);
    Bind(dsqrCxCabec, "dsqrCxCabec", &qrCxCabec);
    Bind(dsqrCxItens, "dsqrCxItens", &qrCxItens);
    Bind(dsqrCarnes, "dsqrCarnes", &qrCarnes);
    Bind(dsqrCliPgto, "dsqrCliPgto", &qrCliPgto);
    Bind(dsqrClientes, "dsqrClientes", &qrClientes);
    Bind(dsqrLocaContrato, "dsqrLocaContrato", &qrLocaContrato);
}

void TdmConsultas::qrCxItensCalcFields(TDataSet& ds) {
    // Rounded once, straight to whole cents, ties to even: 3 x 0,3333 is 1,00.
    const int64_t micros = rtl::QuantityMicros(ds.FieldByName("Qtde").AsFloat());
    // The divisor joins two scales: a million for the quantity's millionths and a hundred to go
    // from ten-thousandths to cents. For 3 x 0.3333 it computes 3333 x 3000000 / 100000000 =
    // 99.99, rounded to 100. On a tie, 0.5 x 0.05 gives 2.5, rounded to 2. Until the next line,
    // the raw value of `cents` is a count of cents and not an ordinary amount.
    const Currency cents = Money(ds, "ValorUnit").MulRatio(micros, 100'000'000);
    ds.FieldByName("ValorTotal").SetAsCurrency(Currency::FromCents(cents.Raw()));
}

void TdmConsultas::qrCarnesCalcFields(TDataSet& ds) {
    // Fixed-point amounts add exactly, so no rounding step is needed, unlike in the product above.
    ds.FieldByName("TotalPago").SetAsCurrency(Money(ds, "Valor") + Money(ds, "Multa") + Money(ds, "Juros"));
}

// ---- TdmCadastrosServ -----------------------------------------------------------------

TdmCadastrosServ::TdmCadastrosServ(data::TSession& session, TdmCadastros& cadastros) : TDataModule(session) {
    // The small tables come first because the service tables look up names in them: tbServPadrao
    // needs tbTecnico, and tbServItem needs tbServPadrao, tbTipos and tbMarcas.
    Name = "dmCadastrosServ";
    const char* S = "CorvelPelvano";
    Define(tbMarcas, "tbMarcas", S, "marcas.db");
    DeclareFields(tbMarcas, S, "marcas");
    tbMarcas.AfterPost = [this](TDataSet& ds) { tbMarcasAfterPost(ds); };
    Define(tbTipos, "tbTipos", S, "TipoAparelho.db");
    DeclareFields(tbTipos, S, "TipoAparelho");
    tbTipos.AfterPost = [this](TDataSet& ds) { tbTiposAfterPost(ds); };
    // The same Vendedores.DB as tbFuncion of TdmCadastros, limited to records with Tecnico set.
    // The lookups for technicians below go through this filtered view.
    Define(tbTecnico, "tbTecnico", "Geral", "Vendedores.DB", "", "Tecnico=True");
    DeclareFields(tbTecnico, "Geral", "Vendedores");
    tbTecnico.AfterPost = [this](TDataSet& ds) { tbTecnicoAfterPost(ds); };

    Define(tbServPadrao, "tbServPadrao", S, "ServicosPadrao.db");
    DeclareFields(tbServPadrao, S, "ServicosPadrao");
    tbServPadrao.DeclareLookupField("DescrTecnico", FieldType::String, 50, "TecnicoPref", tbTecnico, "Codigo", "Nome");

    Define(tbServItem, "tbServItem", S, "ServicoItens.db");
    DeclareFields(tbServItem, S, "ServicoItens");
    tbServItem.DeclareLookupField("DescrServico", FieldType::String, 50, "Servico", tbServPadrao, "Codigo", "Descricao");
    tbServItem.DeclareLookupField("ServicoCod", FieldType::String, 10, "Servico", tbServPadrao, "Codigo", "CodServico");
    tbServItem.DeclareLookupField("DescrTipo", FieldType::String, 50, "Tipo", tbTipos, "Codigo", "Descricao");
    tbServItem.DeclareLookupField("DescrMarca", FieldType::String, 50, "Marca", tbMarcas, "Codigo", "Descricao");
    tbServItem.DeclareCalcField("ValorTotal", FieldType::Money);
    tbServItem.OnCalcFields = [this](TDataSet& ds) { tbServItemCalcFields(ds); };

    Define(tbServico, "tbServico", S, "servicobase.DB");
    DeclareFields(tbServico, S, "servicobase");
    // CliEnderCompl is declared as a lookup of Endereco, but tbServicoCalcFields overwrites it
    // with the composed address. The other four fields keep what the lookup finds, and the handler
    // reads three of them.
    CustomerLookups(tbServico, cadastros.tbClientes,
                    {{"CliNome", "Nome", FieldType::String, 40},
                     {"CliLogradouro", "Logradouro", FieldType::String, 5},
                     {"CliEndereco", "Endereco", FieldType::String, 50},
                     {"CliNumero", "Numero", FieldType::String, 8},
                     {"CliEnderCompl", "Endereco", FieldType::String, 100}});
    tbServico.DeclareLookupField("DescrTipo", FieldType::String, 50, "Tipo", tbTipos, "Codigo", "Descricao");
    tbServico.DeclareLookupField("DescrMarca", FieldType::String, 50, "Marca", tbMarcas, "Codigo", "Descricao");
    tbServico.DeclareLookupField("DescrTecnico", FieldType::String, 40, "AtendenteTec", tbTecnico, "Codigo", "Nome");
    tbServico.DeclareCalcField("ValorTotal", FieldType::Money);
    tbServico.OnCalcFields = [this](TDataSet& ds) { tbServicoCalcFields(ds); };
    tbServico.AfterPost = [this](TDataSet& ds) { tbServicoAfterPost(ds); };

    Bind(dsMarcas, "dsMarcas", &tbMarcas);
    Bind(dsTipos, "dsTipos", &tbTipos);
    Bind(dsTecnico, "dsTecnico", &tbTecnico);
    Bind(dsServPadrao, "dsServPadrao", &tbServPadrao);
    Bind(dsServItem, "dsServItem", &tbServItem);
    Bind(dsServico, "dsServico", &tbServico);
    // Opening these three makes a table that cannot be opened fail during start-up and not at
    // first use. DataModuleCreate closes them again at once, so nothing may count on finding them
    // open.
    tbMarcas.Open();
    tbTipos.Open();
    tbServPadrao.Open();
    DataModuleCreate();
}

void TdmCadastrosServ::DataModuleCreate() {
    CloseAll({&tbMarcas, &tbTipos, &tbServico, &tbTecnico, &tbServPadrao, &tbServItem});
}

void TdmCadastrosServ::tbServItemCalcFields(TDataSet& ds) {
    // Rounds to ten-thousandths and not to cents as qrCxItensCalcFields does: 3 x 0.3333 is 0.9999
    // here but 1.00 there. Totals from the two are not interchangeable.
    ds.FieldByName("ValorTotal").SetAsCurrency(Times(ds, "Qtde", "ValorUnit"));
}

void TdmCadastrosServ::tbServicoCalcFields(TDataSet&) {
    // Whichever dataset calculates, the fields filled are tbServico's.
    TDataSet& s = tbServico;
    s.FieldByName("ValorTotal")
        .SetAsCurrency(Money(s, "Valor") + Money(s, "Pecas") + Money(s, "Extra") + Money(s, "ValorServPadrao"));
    // Logradouro "Rua", Endereco "das Flores" and Numero "12" give "Rua das Flores, Nº 12". The
    // separators are added unconditionally, so a service without a customer still shows " , Nº ".
    s.FieldByName("CliEnderCompl")
        .SetAsString(s.FieldByName("CliLogradouro").AsString() + " " + s.FieldByName("CliEndereco").AsString() +
                     ", Nº " + s.FieldByName("CliNumero").AsString());
}

void TdmCadastrosServ::tbTecnicoAfterPost(TDataSet&) { AfterPostHook(tbTecnico); }
void TdmCadastrosServ::tbServicoAfterPost(TDataSet&) { AfterPostHook(tbServico); }
void TdmCadastrosServ::tbMarcasAfterPost(TDataSet&) { AfterPostHook(tbMarcas); }
void TdmCadastrosServ::tbTiposAfterPost(TDataSet&) { AfterPostHook(tbTipos); }

// ---- TdmComercial ---------------------------------------------------------------------

TdmComercial::TdmComercial(data::TSession& session) : TDataModule(session) {
    Name = "dmComercial";
    // Besides its own data source, this table feeds the ProdPromo lookup that CreateDataModules
    // adds to tbProdutos, which reads its Produto and Ativa fields.
    Define(tbPromocaoAtiva, "tbPromocaoAtiva", "CxLocal", "PromocaoAtiva.DB");
    DeclareFields(tbPromocaoAtiva, "CxLocal", "PromocaoAtiva");
    tbPromocaoAtiva.AfterPost = [this](TDataSet& ds) { tbPromocaoAfterPost(ds); };
    tbPromocaoAtiva.AfterDelete = tbPromocaoAtiva.AfterPost;
    Bind(dsPromocaoAtiva, "dsPromocaoAtiva", &tbPromocaoAtiva);
    DataModuleCreate();
}

void TdmComercial::DataModuleCreate() { CloseAll({&tbPromocaoAtiva}); }
void TdmComercial::tbPromocaoAfterPost(TDataSet& ds) { AfterPostHook(ds); }

// ---- TdmFinanceiro --------------------------------------------------------------------

TdmFinanceiro::TdmFinanceiro(data::TSession& session) : TDataModule(session) {
    Name = "dmFinanceiro";
    // A dataset of its own on Cliente.DB, separate from tbClientes of TdmCadastros: it has neither
    // the masks nor the calculated fields set there, and it keeps its own position.
    Define(tbCliente, "tbCliente", "Geral", "Cliente.DB");
    DeclareFields(tbCliente, "Geral", "Cliente");
    tbCliente.AfterPost = [this](TDataSet& ds) { tbClienteAfterPost(ds); };
    tbCliente.AfterDelete = tbCliente.AfterPost;
    Define(tbContas, "tbContas", "Financeiro", "Contas.DB");
    DeclareFields(tbContas, "Financeiro", "Contas");
    tbContas.AfterPost = [this](TDataSet& ds) { tbContasAfterPost(ds); };
    tbContas.AfterDelete = tbContas.AfterPost;
    Define(tbBancos, "tbBancos", "Financeiro", "Bancos.DB");
    DeclareFields(tbBancos, "Financeiro", "Bancos");
    tbBancos.AfterPost = [this](TDataSet& ds) { tbBancosAfterPost(ds); };
    tbBancos.AfterDelete = tbBancos.AfterPost;
    Define(tbBandeiras, "tbBandeiras", "Financeiro", "bandeiras.db");
    DeclareFields(tbBandeiras, "Financeiro", "bandeiras");
    tbBandeiras.AfterPost = [this](TDataSet& ds) { tbBandeirasAfterPost(ds); };
    tbBandeiras.AfterDelete = tbBandeiras.AfterPost;

    Bind(dsCliente, "dsCliente", &tbCliente);
    Bind(dsContas, "dsContas", &tbContas);
    Bind(dsBancos, "dsBancos", &tbBancos);
    Bind(dsBandeiras, "dsBandeiras", &tbBandeiras);
    // All four tables are opened and then closed by DataModuleCreate, so the module ends up
    // closed, but a table that will not open is noticed during construction.
    tbCliente.Open();
    tbContas.Open();
    tbBancos.Open();
    tbBandeiras.Open();
    DataModuleCreate();
}

void TdmFinanceiro::DataModuleCreate() { CloseAll({&tbBancos, &tbBandeiras, &tbCliente, &tbContas}); }
void TdmFinanceiro::tbClienteAfterPost(TDataSet&) { AfterPostHook(tbCliente); }
void TdmFinanceiro::tbContasAfterPost(TDataSet&) { AfterPostHook(tbContas); }
void TdmFinanceiro::tbBancosAfterPost(TDataSet&) { AfterPostHook(tbBancos); }
void TdmFinanceiro::tbBandeirasAfterPost(TDataSet&) { AfterPostHook(tbBandeiras); }

// ---- TdmEstoque -----------------------------------------------------------------------

TdmEstoque::TdmEstoque(data::TSession& session) : TDataModule(session) { Name = "dmEstoque"; }

// ---- TdmCadastrosLoca -----------------------------------------------------------------

TdmCadastrosLoca::TdmCadastrosLoca(data::TSession& session, TdmCadastros& cadastros) : TDataModule(session) {
    Name = "dmCadastrosLoca";
    Define(tbLocaItems, "tbLocaItems", "CorvelDrusilo", "LocaItems.DB");
    DeclareFields(tbLocaItems, "CorvelDrusilo", "LocaItems");
    Define(tbContrato, "tbContrato", "CorvelDrusilo", "Contrato.db");
    DeclareFields(tbContrato, "CorvelDrusilo", "Contrato");
    CustomerLookups(tbContrato, cadastros.tbClientes,
                    {{"CliNome", "Nome", FieldType::String, 40},
                     {"CliCPF", "CPF", FieldType::String, 15},
                     {"CliRazao", "RazaoSocial", FieldType::String, 100}});
    tbContrato.DeclareCalcField("ValorTotalComAdendo", FieldType::Money);
    tbContrato.DeclareCalcField("LocalEnderCompl", FieldType::String, 100);
    tbContrato.OnCalcFields = [this](TDataSet& ds) { tbContratoCalcFields(ds); };
    // Moving to another contract is what changes the filter on the items. No master link is set up
    // here, so this handler is what ties the two tables together.
    tbContrato.AfterScroll = [this](TDataSet& ds) { tbContratoAfterScroll(ds); };
    tbContrato.AfterPost = [this](TDataSet& ds) { tbContratoAfterPost(ds); };
    Bind(dsContrato, "dsContrato", &tbContrato);
    Bind(dsLocaItems, "dsLocaItems", &tbLocaItems);
    DataModuleCreate();
}

void TdmCadastrosLoca::DataModuleCreate() { CloseAll({&tbLocaItems, &tbContrato}); }

void TdmCadastrosLoca::tbContratoCalcFields(TDataSet& ds) {
    // The total is assigned only for a positive addendum: 1000.00 with 200.00 gives 1200.00. With
    // zero or less the field is not assigned, so a reader cannot take it as the contract total in
    // every case.
    if (Money(ds, "ValorAdendo") > Currency())
        ds.FieldByName("ValorTotalComAdendo").SetAsCurrency(Money(ds, "ValorTotal") + Money(ds, "ValorAdendo"));
    const std::string lograd = ds.FieldByName("LocalLograd").AsString();
    const std::string ender = ds.FieldByName("LocalEndereco").AsString();
    // The space goes in only when both parts have text: "Rua" and "das Flores" give "Rua das
    // Flores", one part alone stands without a stray space, and two empty parts give an empty
    // text.
    ds.FieldByName("LocalEnderCompl")
        .SetAsString(!lograd.empty() && !ender.empty() ? lograd + " " + ender : lograd + ender);
}

void TdmCadastrosLoca::tbContratoAfterScroll(TDataSet& ds) {
    TField& code = ds.FieldByName("Codigo");
    // A contract without a code, such as a new or absent record, gets a condition meant to match
    // no item, which relies on item codes not being negative. Otherwise the items whose Contrato
    // equals the code are chosen. The two branches test different fields: Codigo is the item's own
    // number.
    tbLocaItems.SetFilter(code.IsNull() ? "Codigo<0" : data::FilterEquals("Contrato", code.Value()));
}

void TdmCadastrosLoca::tbContratoAfterPost(TDataSet&) { AfterPostHook(tbContrato); }

// ---- Start-up ---------------------------------------------------------------------------

namespace {

// Sole owner of the modules. The members stand in order of creation, so if a constructor throws
// halfway, C++ destroys those already built in reverse, and users go before the modules they refer
// to.
struct Modules {
    std::unique_ptr<TdmCadastros> cadastros;
    std::unique_ptr<TdmCorvelParking> parking;
    std::unique_ptr<TdmqrCorvelParking> qrParking;
    std::unique_ptr<TdmFiscal> fiscal;
    std::unique_ptr<TdmConsultas> consultas;
    std::unique_ptr<TdmCadastrosServ> servicos;
    std::unique_ptr<TdmComercial> comercial;
    std::unique_ptr<TdmFinanceiro> financeiro;
    std::unique_ptr<TdmEstoque> estoque;
    std::unique_ptr<TdmCadastrosLoca> locacao;
};

// The modules of the one program run; their global pointers are the way in.
std::unique_ptr<Modules> gModules;

// Copies the owned addresses to the global pointers, or sets them to null when there is no set. It
// must run after each change of gModules; a new module needs a line here as well as in the
// creating, freeing and naming functions below.
void PublishPointers() {
    Modules* m = gModules.get();
    dmCadastros = m ? m->cadastros.get() : nullptr;
    dmCorvelParking = m ? m->parking.get() : nullptr;
    dmqrCorvelParking = m ? m->qrParking.get() : nullptr;
    dmFiscal = m ? m->fiscal.get() : nullptr;
    dmConsultas = m ? m->consultas.get() : nullptr;
    dmCadastrosServ = m ? m->servicos.get() : nullptr;
    dmComercial = m ? m->comercial.get() : nullptr;
    dmFinanceiro = m ? m->financeiro.get() : nullptr;
    dmEstoque = m ? m->estoque.get() : nullptr;
    dmCadastrosLoca = m ? m->locacao.get() : nullptr;
}

}  // namespace

void CreateDataModules(data::TSession& session) {
    // A second call rebuilds everything. The old set goes first, so if construction then fails,
    // there are no modules and the global pointers are null.
    FreeDataModules();
    // The set is built in a local variable and the global pointers stay null meanwhile. A
    // constructor must therefore reach other modules through its arguments and never through
    // dmCadastros and the like.
    auto m = std::make_unique<Modules>();
    // Has to come first: parking, consultas, servicos and locacao receive a reference to it. In
    // the same way parking has to precede qrParking.
    m->cadastros = std::make_unique<TdmCadastros>(session);
    m->parking = std::make_unique<TdmCorvelParking>(session, *m->cadastros);
    m->qrParking = std::make_unique<TdmqrCorvelParking>(session, *m->parking);
    m->fiscal = std::make_unique<TdmFiscal>(session);
    m->consultas = std::make_unique<TdmConsultas>(session, *m->cadastros);
    m->servicos = std::make_unique<TdmCadastrosServ>(session, *m->cadastros);
    m->comercial = std::make_unique<TdmComercial>(session);
    m->financeiro = std::make_unique<TdmFinanceiro>(session);
    m->estoque = std::make_unique<TdmEstoque>(session);
    m->locacao = std::make_unique<TdmCadastrosLoca>(session, *m->cadastros);
    // A lookup into a module created later is linked once all exist.
    m->consultas->tbProdutos.DeclareLookupField("ProdPromo", FieldType::Logical, 0, "Codigo",
                                                m->comercial->tbPromocaoAtiva, "Produto", "Ativa");
    // The set becomes visible only now that it is complete, so other code never sees a partly
    // built one.
    gModules = std::move(m);
    PublishPointers();
}

void FreeDataModules() {
    // Makes repeated calls harmless, including the one CreateDataModules makes before the first
    // set exists.
    if (!gModules) return;
    Modules& m = *gModules;
    // Reverse order of creation: the modules that were given references to cadastros or parking go
    // before those two.
    m.locacao.reset();
    m.estoque.reset();
    m.financeiro.reset();
    m.comercial.reset();
    m.servicos.reset();
    m.consultas.reset();
    m.fiscal.reset();
    m.qrParking.reset();
    m.parking.reset();
    m.cadastros.reset();
    gModules.reset();
    // Until this line the global pointers still hold the old addresses, so code that runs while a
    // module is being destroyed must not use them.
    PublishPointers();
}

// Lists the modules in creation order, or gives an empty list when there are none.
std::vector<std::string> DataModuleNames() {
    std::vector<std::string> out;
    if (!gModules) return out;
    const Modules& m = *gModules;
    // The pointers are followed without a null check. That holds because gModules is filled only
    // with a complete set.
    for (const TDataModule* d : std::initializer_list<const TDataModule*>{
             m.cadastros.get(), m.parking.get(), m.qrParking.get(), m.fiscal.get(), m.consultas.get(),
             m.servicos.get(), m.comercial.get(), m.financeiro.get(), m.estoque.get(), m.locacao.get()})
        out.push_back(d->Name);
    return out;
}

void ApplyMobileMasks() {
    // Does nothing before the modules exist. It has to be called after the shared settings have
    // their values, and can be called again when they change.
    if (dmCadastros) dmCadastros->ApplyMobileMasks();
}

}  // namespace suite
