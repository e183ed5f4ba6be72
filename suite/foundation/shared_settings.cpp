/*
 * Loads the two shared files into the process-wide store, copies the settings this program uses
 * into SharedSettings, and writes the store back on request. Reading a setting also raises its use
 * count, so the load itself changes what the next save writes. A failure during loading sets a
 * flag that turns later saves into no-ops, which keeps the files on disk as they were.
 */
#include "suite/foundation/shared_settings.h"

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "suite/foundation/settings_store.h"
#include "suite/foundation/shared_files.h"

namespace suite {

TSharedSettings& SharedSettings() {
    static TSharedSettings settings;
    return settings;
}

// Handed out by reference so that the load can set it and the save can test it. Nothing here sets
// it back to false: after one failed load, saving stays off even if a later load succeeds.
bool& SettingsLoadFailed() {
    static bool failed = false;
    return failed;
}

namespace {

// Settings of the sibling products read only to count their use.
struct Touch {
    const char* module;
    const char* section;
    const char* name;
    rtl::Variant def;
};

// The values are thrown away; the effect wanted is the raised count inside ReadSetting. No value
// is converted here, and a setting that is absent is not created.
void TouchAll(TSettingsStore& st, std::initializer_list<Touch> list) {
    for (const Touch& t : list) (void)st.ReadSetting(t.module, t.section, t.name, t.def);
}

// Assigns field by field, so an exception partway leaves the earlier fields loaded, the later ones
// as they were, and the remaining use counts not raised.
void ReadBlock1(TSettingsStore& st, TSharedSettings& s, int screenWidth) {
    // The screen width serves only as the default; a stored scale takes precedence over it.
    s.ScreenScale = st.ReadSetting("GERL", "Tela", "Escala", int64_t{screenWidth}).AsInteger();
    s.ZebraGrids = st.ReadSetting("GERL", "GRIDS", "ZebradaGeral", true).AsBoolean();
    s.EditColors[0] = st.ReadSetting("ZMBR", "CORES", "TextoEdit", int64_t{0xFF0000}).AsInteger();
    s.EditColors[1] = st.ReadSetting("ZMBR", "CORES", "FundoEdit", int64_t{0xFFFF00}).AsInteger();
    s.PriceColors[0] = st.ReadSetting("ZMBR", "CORES", "TextoPreco", int64_t{255}).AsInteger();
    s.PriceColors[1] = st.ReadSetting("ZMBR", "CORES", "FundoPreco", int64_t{0xFFFFFF}).AsInteger();
    TouchAll(st, {
                     {"GERL", "MENU", "ControleClientesExibirCheques", true},
                     {"GERL", "MENU", "ControleClientesExibirHistorico", true},
                     {"GERL", "MENU", "ControleClientesExibirCaderninho", true},
                     {"GERL", "MENU", "ControleClientesExibirCarnes", true},
                     {"GERL", "MENU", "ControleClientesExibirOrcamentos", true},
                     {"GERL", "MENU", "ControleClientesExibirObservacoes", false},
                     {"GERL", "MENU", "ControleClientesExibirContaCorrente", false},
                     {"GERL", "MENU", "ControleClientesPadraoCheques", false},
                     {"GERL", "MENU", "ControleClientesPadraoHistorico", true},
                     {"GERL", "MENU", "ControleClientesPadraoCaderninho", true},
                     {"GERL", "MENU", "ControleClientesPadraoCarnes", true},
                     {"GERL", "MENU", "ControleClientesPadraoOrcamentos", true},
                     {"GERL", "MENU", "ControleClientesPadraoObservacoes", false},
                     {"GERL", "MENU", "ControleClientesPadraoContaCorrente", false},
                     {"GERL", "CLIENTES", "CobrarMulta", true},
                     {"GERL", "CLIENTES", "CobrarJuros", true},
                     {"GERL", "MENU", "ControleClientesMostrarAbas", true},
                     {"GERL", "MENU", "ControleClientesMostrarClientesInativos", false},
                     {"GERL", "MENU", "ControleClientesPagaAntecipada", false},
                 });
    // Both rates are read as text first and converted afterwards, so a stored text and a stored
    // number are handled alike. Both uses are counted even when a conversion then fails. If only
    // the second text is not a number, JurosDia is already set, MultaMes keeps its former value
    // and the exception leaves the block.
    const std::string juros = st.ReadSetting("FINC", "TAXAS", "JurosDia", int64_t{0}).AsString();
    const std::string multa = st.ReadSetting("FINC", "TAXAS", "MultaMes", int64_t{0}).AsString();
    s.JurosDia = rtl::StrToFloat(juros);
    s.MultaMes = rtl::StrToFloat(multa);
    TouchAll(st, {{"ZMBR", "MENU", "ProcuraCodBarraDisponivel", true}});
}

void ReadBlock2(TSettingsStore& st, TSharedSettings& s) {
    // Reads one on/off setting with its default and counts the use. A stored value that does not
    // convert to a boolean throws out of the whole block, not just this one setting.
    auto flag = [&](const char* module, const char* section, const char* name, bool def) {
        return st.ReadSetting(module, section, name, def).AsBoolean();
    };
    s.VisualizarMaximizado = flag("GERL", "Relatorios", "VisualizarMaximizado", true);
    s.VisualizarNormal = flag("GERL", "Relatorios", "VisualizarNormal", true);
    // The three sizes are separate settings read independently of each other. When none is stored,
    // the defaults leave just CabecGrande true.
    s.CabecPequeno = flag("GERL", "Relatorios", "CabecPequeno", false);
    s.CabecMedio = flag("GERL", "Relatorios", "CabecMedio", false);
    s.CabecGrande = flag("GERL", "Relatorios", "CabecGrande", true);
    s.ImprimeEnderecoCabec = flag("GERL", "Relatorios", "ImprimeEnderecoCabec", true);
    s.ImprimeFoneCabec = flag("GERL", "Relatorios", "ImprimeFoneCabec", true);
    s.CabecNomeFantasia = flag("GERL", "Relatorios", "CabecNomeFantasia", true);
    s.CabecRazaoSocial = flag("GERL", "Relatorios", "CabecRazaoSocial", false);
    s.CabecNenhumNome = flag("GERL", "Relatorios", "CabecNenhumNome", false);
    TouchAll(st, {
                     {"ZMBR", "Impressao", "ImprimeCNPJ", true},
                     {"ZMBR", "Impressao", "ImprimeInscrEst", true},
                     {"GERL", "Impressao", "RecCliTiquete", true},
                     {"GERL", "Impressao", "RecCliPaisagem12", false},
                     {"GERL", "Impressao", "RecCliRetrato12", false},
                     {"GERL", "Impressao", "RecCliInteira", false},
                     {"GERL", "Impressao", "RecClieMail", false},
                 });
    s.LargLogotipo = st.ReadSetting("ZMBR", "CAIXA", "LargLogotipo", int64_t{120}).AsInteger();
    s.Cel123 = flag("GERL", "CelularMascara", "Cel123", true);
    s.Cel1234 = flag("GERL", "CelularMascara", "Cel1234", false);
    s.Cel12345 = flag("GERL", "CelularMascara", "Cel12345", false);
    TouchAll(st, {
                     {"ZMBR", "CaixaConfig", "FreteValorPadrao", rtl::Currency()},
                     {"ZMBR", "CaixaConfig", "FreteCobraNaEntrega", false},
                     {"ZMBR", "Caixa", "CartaoMaximoParcelas", int64_t{2}},
                     {"ZMBR", "Caixa", "CartaoMinimoValorParcela", int64_t{0}},
                     {"ZMBR", "MENU", "CodBarraComum", "7899999"},
                 });
    s.AutoBackupOnExit = flag("GERL", "VORNIX", "Auto", true);
    TouchAll(st, {
                     {"ZMBR", "NFProdutos", "XMLDescricaoProd", false},
                     {"ZMBR", "NFProdutos", "XMLForneMailSemCodBar", false},
                     {"ZMBR", "NFProdutos", "XMLTransfereNFePastaMes", false},
                     {"ZMBR", "NFProdutos", "XMLAbrirPastaRecebidas", false},
                     {"ZMBR", "NFProdutos", "XMLConfereDifPreco", "15"},
                 });
    // The subfolder is appended directly, so the stored folder must end with its separator:
    // "/dados/" gives "/dados/ArqGeral/".
    s.GeneralFilesFolder = st.ReadSetting("MRVO", "NFeConfig", "RepositorioGeral", "").AsString() + "ArqGeral/";
    TouchAll(st, {
                     {"ZMBR", "NFProdutos", "PrecoCustoUltimaCompra", true},
                     {"ZMBR", "NFProdutos", "PrecoCustoMediaSimples", false},
                     {"ZMBR", "NFProdutos", "PrecoCustoMediaPonderada", false},
                     {"ZMBR", "NFProdutos", "ConfirmaPrecoVenda", false},
                 });
}

}  // namespace

void LoadSettingsFiles(int screenWidth) {
    TSettingsStore& st = SettingsStore();
    // Emptied first, so a repeated load never mixes old records with new ones, and after a failed
    // read nothing of the former contents remains.
    st.Clear();
    std::string bytes;
    try {
        // A file that does not exist is no error: its part of the store stays empty and the
        // defaults apply. If the second file cannot be read, the settings of the first are already
        // in the store, but the rethrow skips both blocks below.
        if (ReadSharedFile(SharedFilePath(kSettingsFileName), bytes)) st.LoadSettingsBytes(bytes);
        if (ReadSharedFile(SharedFilePath(kGridFileName), bytes)) st.LoadGridBytes(bytes);
    } catch (const rtl::EInOutError&) {
        // Whatever goes on after this must not replace the files that could
        // not be read with a store that lacks them.
        SettingsLoadFailed() = true;
        throw;
    }
    TSharedSettings& s = SharedSettings();
    // Each block has its own handler, so a bad value in the first does not keep the second from
    // being read. The exception ends here and the program goes on with the fields set so far; the
    // flag is the only trace of it.
    try {
        ReadBlock1(st, s, screenWidth);
    } catch (const rtl::Exception&) {
        SettingsLoadFailed() = true;
    }
    try {
        ReadBlock2(st, s);
    } catch (const rtl::Exception&) {
        SettingsLoadFailed() = true;
    }
}

void SaveSettingsFiles() {
    // Returns without an error, so the caller is not told that nothing was written.
    if (SettingsLoadFailed()) return;
    TSettingsStore& st = SettingsStore();
    // Each file is replaced atomically, but the pair is not: if this write throws, the grid file
    // is not attempted, and if the next one throws, the settings are already new.
    WriteSharedFile(SharedFilePath(kSettingsFileName), st.SettingsBytes());
    WriteSharedFile(SharedFilePath(kGridFileName), st.GridBytes());
}

}  // namespace suite
