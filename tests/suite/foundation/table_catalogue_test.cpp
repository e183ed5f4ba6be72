// The suite database made from the table catalogue, read back with python3's
// sqlite3: every table's columns in order with their stored types, the field
// types and sizes the layer records, and every index with its fields,
// direction and letter case, against the tables the suite's programs use.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "suite/data/dataset.h"
#include "suite/foundation/table_catalogue.h"
#include "tests/suite/foundation/foundation_test_support.h"
#include "tests/suite/foundation/suite_db_fixture.h"

namespace foundationtest {
namespace {

// One row per table, in a small text notation of its own. The test turns a row into the strings
// the database should yield, so an unintended change in the catalogue shows up as a difference.
// The pointers refer to string literals, which last for the whole run.
struct Expected {
    // Alias and table are lowered and joined by two underscores to give the stored name:
    // CorvelParking and Veiculos become corvelparking__veiculos.
    const char* Alias;
    const char* Table;
    // Fields are parted by a semicolon and one space, name and type by the first space. Their
    // order counts, because the columns are compared as one string. A type is A with a width, Memo
    // with a size in brackets, or a plain word.
    const char* Fields;   // "Name Type; ..." as the tables are written down
    // Here the semicolon between fields has no space after it, unlike in Fields. A middle dot with
    // a space on either side parts the indexes, and a name containing ixx stands for a descending
    // one. An empty text means the table has no index.
    const char* Indexes;  // "name: Field;Field · ..."
};

// The order of the rows is free, and so is that of the indexes in a row, which are sorted before
// the comparison. A table name may come twice under different aliases, as CaixaItems does for
// Geral and CxLocal. A table added to the catalogue needs a row here, or the last loop of the
// column test fails on it.
const Expected kExpected[] = {
    {"CorvelParking", "Veiculos",
     "Codigo AutoInc; Placa A8; Tipo A1; Cor A15; Ano Long; Marca A20; Modelo A20; Cliente Long; "
     "EsqPreco Long; Flag A12; Mensalista Logical; DataCadastro Date",
     "iPlaca: Placa · iModelo: Modelo;Cor;Ano · iCliente: Cliente;Placa"},
    {"CorvelParking", "Movimento",
     "Codigo AutoInc; Veiculo A8; Cliente Long; DataEnt Date; HoraEnt Time; DataSai Date; HoraSai Time; "
     "Valor Money; Km Long; Motorista A1; CategPreco A2; Mensalista Logical; DeclaracaoPertences Memo(10); "
     "Finalizado Logical; Desconto Money; ChaveEstacionamento Logical; TempoTotal Time; "
     "DeclaracaoAvarias Memo(10); Convenio Long; TipoVeic Number; Flag A12; CxCabec Number; ValorServ Money; "
     "ConvenioValor Money; FechaConvenio Logical; FechaMensal Logical; CodMensalista Long; Exemplo Logical",
     "iData: DataEnt;HoraEnt · iPlaca: Veiculo · iDataSaida: DataSai;HoraSai"},
    {"CorvelParking", "MovimentoDia",
     "Codigo AutoInc; Veiculo A8; Cliente Long; DataEnt Date; HoraEnt Time; DataSai Date; HoraSai Time; "
     "Valor Money; Km Long; Motorista A1; CategPreco A2; Mensalista Logical; DeclaracaoPertences Memo(10); "
     "Finalizado Logical; Desconto Money; ChaveEstacionamento Logical; TempoTotal Time; "
     "DeclaracaoAvarias Memo(10); Convenio Long; TipoVeic Number; Flag A12; CxCabec Number; ValorServ Money; "
     "ConvenioValor Money; FechaConvenio Logical; FechaMensal Logical; CodMensalista Long; Exemplo Logical",
     "iData: DataEnt;HoraEnt · iPlaca: Veiculo · iDataSaida: DataSai;HoraSai"},
    {"CorvelParking", "Movimento_ArqMorto",
     "Codigo AutoInc; Veiculo A8; Cliente Long; DataEnt Date; HoraEnt Time; DataSai Date; HoraSai Time; "
     "Valor Money; Km Long; Motorista A1; CategPreco A2; Mensalista Logical; DeclaracaoPertences Memo(10); "
     "Finalizado Logical; Desconto Money; ChaveEstacionamento Logical; TempoTotal Time; "
     "DeclaracaoAvarias Memo(10); Convenio Long; TipoVeic Number; Flag A12; CxCabec Number; ValorServ Money; "
     "ConvenioValor Money; FechaConvenio Logical; FechaMensal Logical",
     "iData: DataEnt;HoraEnt · iPlaca: Veiculo · iDataSaida: DataSai;HoraSai"},
    {"CorvelParking", "Precos",
     "Codigo AutoInc; Descricao A30; PrecoBase Logical; PrecoReferencia A1; AvPeriodo4hs Money; "
     "AvPeriodo6hs Money; AvRapido Money; Av1aHora Money; AvDemaisHs Money; AvMinuto Money; AvPernoite Money; "
     "MensPeriodo Money; MensDiaTodo Money; MensPernoite Money; MensTodaHora Money; NumVagas Number; "
     "PrecoUnico Logical; ValorPrecoUnico Money; PermitirFracao Logical; QtdeFracao Short",
     "iNome: Descricao"},
    {"CorvelParking", "Mensalistas",
     "Codigo AutoInc; Cliente Long; Periodo A2; PlacasAceitas Memo(10); FechaDia Short; VctoDia Short; "
     "TipoVagaVeic A1; Qtde Short; UsarSegSex Logical; UsarSabado Logical; UsarDomingo Logical; "
     "UsarSegSexDiaTodo Logical; UsarSegSexManha Logical; UsarSegSexTarde Logical; UsarSegSexNoite Logical; "
     "UsarSegSexMadruga Logical; UsarSabAberto Logical; UsarSabFechado Logical; UsarDomingoDia Logical; "
     "UsarDomingoNoite Logical; CobrarPorPeriodo Logical; ValorMensal Money; Cancelado Logical; "
     "DataContrato Date",
     "iCliente: Cliente"},
    {"CorvelParking", "Convenio",
     "Codigo AutoInc; NomeEmpresa A50; Responsavel A50; FoneContato A20; CNPJ A14; Endereco A50; Bairro A30; "
     "Periodo A2; ClientePaga Money; ConvenioPaga Money; TipoDivisao A1; ImagemAutenticacao Graphic; "
     "TipoAutenticacao A1; ExpedienteInicial Time; ExpedienteFinal Time; Desconto Number; "
     "MultiplaAutoriz Logical; ClientePagaH Time; ConvenioPagaH Time; ClientePagaP Number; "
     "ConvenioPagaP Number; Cliente Number; DataContrato Date; ConsumoMinimo Money",
     "iCliente: Cliente"},
    {"CorvelParking", "VagaDinamica",
     "Codigo AutoInc; Data Date; QtdeAnalise Long; QtdeDia Long",
     "iData: Data"},
    {"CorvelParking", "VagaDinamicaTmp",
     "Codigo AutoInc; Data Date; Hora Time; Tipo A1",
     "iData: Data;Hora"},
    {"CorvelParking", "MensalHoje",
     "Codigo AutoInc; Veiculo A7; Cliente Long; VagaVeiculo A1; Finalizado Logical",
     ""},
    {"Geral", "Caixa",
     "Codigo AutoInc; Data Date; ValorVenda Money; Cliente Long; Dinheiro Money; Ticket Money; Cartao Money; "
     "Cheque Money; Vale Money; Caderninho Money; DataPgto Date; Desconto Money; Caixa Long; Tipo A9; "
     "QualCartao Long; Vendedor Long; ParcCartao Short; AutorCartao A15; Depositado Logical; Juros Money; "
     "EmAberto Money; NF Long; Obs Memo(10); Flag A12; Cancelado Logical; HoraVenda Time; NumCaixa Short; "
     "Acrescimo Money; NumCF A9; CredAntec Money; FreteValor Money; Entrega Logical; ItensArqMorto Logical; "
     "Entregador Number; EntregaReceberLocal Logical",
     "iCliente: Cliente;Data · iData: Data · iCartao: QualCartao;Data · iVendedor: Vendedor;Data · "
     "iCFe: NumCF · ixxData: Data"},
    {"Geral", "CaixaItems",
     "Codigo Long; Caixa Long; Qtde Number; Item Long; ValorUnit Money; CodGrade Long; Desconto Money; "
     "Custo Money; Flag A10; Complemento A50",
     "iFlag: Flag;Caixa · iCaixa: Caixa · iProduto: Item;CodGrade"},
    {"CxLocal", "CaixaItems",
     "Codigo Long; Caixa Long; Qtde Number; Item Long; ValorUnit Money; CodGrade Long; Desconto Money; "
     "Custo Money; Flag A10; Complemento A50",
     "iFlag: Flag;Caixa · iCaixa: Caixa · iProduto: Item;CodGrade"},
    {"Geral", "CarneParcelas",
     "Codigo Long; Compra Long; Valor Money; Data Date; Pago Logical; Parcela Long; Multa Money; Juros Money; "
     "Desconto Money; DataPgto Date; Cobrador Long; Depositado Logical; Forma A1; NumCheque Long; "
     "NumCartao Long; Cliente Long; Tipo A1; Boleto Logical; Flag A12",
     "iCaixa: Compra;Data · iData: Data;Compra · iCliente: Cliente;Data;Compra · iDataPgto: DataPgto;Data"},
    {"Geral", "Cliente",
     "Codigo AutoInc; Nome A40; Tratamento A4; Logradouro A5; Endereco A50; Cidade A25; Bairro A25; Ddd A4; "
     "Celular A20; Fone A20; DataNascimento Date; UF A2; CreditoLimite Money; Salario Money; "
     "AutorizaPre Logical; AutorizaCaderninho Logical; DiaPgto Long; Gasto Money; Obs Memo(10); Tipo A1; "
     "EMail A50; Contato A15; Completo Long; CPF A15; RG A15; RazaoSocial A100; Numero A8; Complemento A30; "
     "EMailNFe A50; DataCadastro Date; Cep A8; AceitaCheque3 Logical; DividaPendente Logical; "
     "DataUltimaCompra Date; DataUltimoPgto Date; Inativo Logical; IM A20; TipoIE A1; ISUFR A20; "
     "CidadeCod Long; Flag A12; ChDPGL A30",
     "iCPF: CPF;Nome · iFone: Fone;DDD;Celular · iCidade: Cidade;Nome · iBairro: Bairro;Nome · "
     "iDataNasc: DataNascimento;Nome · iNome: Nome;Cidade · iEndereco: Endereco;Nome"},
    {"Geral", "ClitPgto",
     "Codigo Long; Cliente Long; Data Date; Hora Time; Valor Money; Forma A1; Depositado Logical; "
     "NumCheque Long; NumCartao Long",
     "iData: Data;Cliente · iCliente: Cliente;Data"},
    {"Geral", "Vendedores",
     "Codigo AutoInc; Nome A40; Senha A10; Logradouro A5; Endereco A50; Bairro A25; Cidade A25; UF A2; DDD A4; "
     "Fone A24; Cel A16; Email A100; Obs Memo(10); Comissao Number; Vendedor Logical; Tecnico Logical; "
     "Atendente Logical; Entregador Logical; Caixa Logical; Outro Logical; Especialidade A20; CEP A8; Cpf A16; "
     "Rg A16; CotaMinima Money; SalarioFixo Money; FecharDia Long; PremioMesValor Money; PremioMesCota Money; "
     "PremiodiaValor Money; PremioDiaCota Money; Comiss1Perc Number; Comiss2Perc Number; Comiss3Perc Number; "
     "Comiss4Perc Number; Comiss5Perc Number; Comiss1Min Money; Comiss2Min Money; Comiss3Min Money; "
     "Comiss4Min Money; Comiss5Min Money; Comiss1Max Money; Comiss2Max Money; Comiss3Max Money; "
     "Comiss4Max Money; Comiss5Max Money; Funcao Long; TipoFunc A1; GrupoVendas Long; NomeOperador A40",
     "iNome: Nome · iEspec: Especialidade · iCPF: CPF · iEndereco: Endereco;Nome"},
    {"Geral", "Senhas",
     "Codigo AutoInc; Usuario A20; Senha A10; Administrador Logical; PerguntaSecreta A200; "
     "RespostaSecreta A200; ZumbCadProduto Logical; ZumbCadCheque Logical; ZumbCadFornecedor Logical; "
     "ZumbCadCliente Logical; ZumbCadFuncionarios Logical; ZumbCadGrupos Logical; ZumbCaixaGeral Logical; "
     "ZumbNotaFiscal Logical; ZumbFechamento Logical; ZumbAcertoEst Logical; ZumbSituacaoClientes Logical; "
     "ZumbListCliente Logical; ZumbListProduto Logical; ZumbListFornecedor Logical; ZumbRelPagamento Logical; "
     "ZumbRelCheque Logical; ZumbListGrupo Logical; ZumbRelEtiqueta Logical; CaixaReserva Logical; "
     "CaixaCliente Logical; CaixaGaveta Logical; CaixaConsulta Logical; CaixaCadCliente Logical; "
     "CaixaClientePagar Logical; CaixaOrcamento Logical; CaixaCarne Logical; CaixaDesconto Logical; "
     "CaixaCaderninho Logical; CaixaCadCheque Logical; CaixaAcEst Logical; CaixaEscolheVendedor Logical; "
     "CaixaPgtoCheque Logical; CaixaPgtoDinheiro Logical; CaixaPgtoCartao Logical; CaixaPgtoTicket Logical; "
     "CaixaFazerTroca Logical; CaixaRecupOrcamentos Logical; CaixaLeituraX Logical; CaixaReducaoZ Logical; "
     "ServTiposMarcas Logical; ServAtendentes Logical; ServMensagens Logical; ServEntradas Logical; "
     "ServOrcamentos Logical; ServFinalizar Logical; ServDevolverApar Logical; ServPendencias Logical; "
     "ServRelatOS Logical; Serv2ViaOS Logical; Serv2ViaRecibo Logical; FinCadBancos Logical; "
     "FinCadContas Logical; FinCadCC Logical; FinCadBandeiras Logical; FinBaixarDocs Logical; "
     "FinDeposVendas Logical; FinGerarCheques Logical; FinEmitirCheques Logical; FinContrChequesRec Logical; "
     "FinDistrContasCC Logical; FinMovBancaria Logical; FinVariosLanc Logical; FinFechaMensal Logical; "
     "FinRelatContasPagar Logical; FinRelatEntradas Logical; FinRelatMovimBanc Logical; "
     "FinRelatGastosCC Logical; FinRelatChequesEmit Logical; FinListBancos Logical; FinListContas Logical; "
     "FinListTaxas Logical; FinListCC Logical; FinDefinirTaxas Logical; EstCadProdCompl Logical; "
     "EstCadGrupos Logical; EstCadGrades Logical; EstCadLocais Logical; EstContagem Logical; "
     "EstListProd Logical; EstRelatProd Logical; EstAcertosEst Logical; EstCalcPrecoVda Logical; "
     "EstCalcMargemContr Logical; EstCalcPontoEquil Logical; EstCalcReajPreco Logical; EstAnProd Logical; "
     "EstAnMinMax Logical; EstVctoPerec Logical; CialCadCliCompl Logical; CialCadVend Logical; "
     "CialCadComiss Logical; CialCadVeiculos Logical; CialRelatCarnes Logical; CialRelatClientes Logical; "
     "CialRelatForn Logical; CialRelatComiss Logical; CialListVeiculos Logical; CialConsig Logical; "
     "CialCotacao Logical; CialPedidos Logical; CialCarnes Logical; CialEstornoVda Logical; "
     "CialEntregas Logical; CialAniv Logical; CialPgtoClientes Logical; CialAnPromo Logical; "
     "EstAnVendas Logical; FinEmitirBoletos Logical; FinFluxoCaixa Logical; CaixaFechamento Logical; "
     "CaixaAutorizaDescMaior Logical; CaixaAlteraPrecoProd Logical; ZumbAcertoEstEnt Logical; "
     "ZumbAcertoEstSai Logical; ZumbAcertoEstNov Logical; ZumbConfigDesc Logical; Funcionario Long; "
     "ZumbFechaPeriodoHoje Logical; ZumbFechaPeriodoOntem Logical; ZumbFechaPeriodoSemana Logical; "
     "ZumbFechaPeriodoSemPass Logical; ZumbFechaPeriodoMes Logical; ZumbFechaPeriodoMesPass Logical; "
     "ZumbFechaPeriodoAno Logical; ZumbFechaPeriodoOutro Logical; DrsCadProd Logical; DrsCadCores Logical; "
     "DrsCadPeriodo Logical; DrsCadContrato Logical; DrsOperLocacao Logical; DrsOperProgram Logical; "
     "DrsOperDevolucao Logical; DrsOperConsulta Logical; DrsRel2ViaContr Logical; DrsRel2ViaAdendo Logical; "
     "DrsRelConferencia Logical; DrsRelProd Logical; DrsRelLocados Logical; DrsRelHistorico Logical; "
     "DrsRelReposicao Logical; DrsRelMaisLocados Logical; FuncRestrito Logical; CaixaAltPrecoParaCima Logical; "
     "CaixaAltPrecoParaBaixo Logical; ZumbFechaPeriodo12Meses Logical; ZumbFechaPeriodo3Meses Logical",
     "iUsuario: Usuario"},
    {"Geral", "Log",
     "Codigo AutoInc; Usuario Long; Data Date; HoraIni Time; HoraFim Time; Modulo A2; Opcao A30; Acao A30; "
     "NumCaixa Short",
     ""},
    {"Geral", "Grupos",
     "Codigo AutoInc; Nome A25; Local A20; Lucratividade Number; SubGrupo Long; AliqICMS Number; "
     "PVMult Number; PVDiv Number; PAMult Number; PADiv Number; Flag A12",
     "iNome: Nome"},
    {"Geral", "RegApagados",
     "CODIGO AutoInc; Tabela A50; Descricao A50; Data Date; Operador A50; Justificativa A50; CodOrig Long",
     ""},
    {"Geral", "produtos",
     "Codigo AutoInc; CodBarra A13; Descricao A50; Marca A30; Unidade A5; Qtde Number; QtdeDep Number; "
     "PrecoVenda Money; Local A20; PrecoCusto Money; Min Long; Max Long; Grupo Long; PrecoAtacado Money; "
     "QtdeAtacado Long; Promocao A1; GrupoProd A30; Obs Memo(10); GarantValid Long; Inflamavel Logical; "
     "Toxico Logical; Fragil Logical; Perigoso Logical; Altura Number; Largura Number; Comprimento Number; "
     "Peso Number; Cor Long; Embalagem A2; Sonoro Logical; Liquido Logical; Solido Logical; "
     "Comestivel Logical; Eletrico Logical; Voltagem A1; Watts Long; Amperagem Number; Diet Logical; "
     "Light Logical; Alergenico Logical; AntiAlergico Logical; PedeManutencao Long; DescrManutencao Memo(10); "
     "Perecivel Logical; IdadeMin Long; ExigeRefrigeracao Logical; Descartavel Logical; Importado Logical; "
     "Icms Number; IPI Number; Foto Graphic; Corrosivo Logical; NumRegistro A20; Tipo A1; Inativo Logical; "
     "Fornecedor1 Long; Fornecedor2 Long; Fornecedor3 Long; RefForn1 A10; RefForn2 A10; RefForn3 A10; "
     "ComissaoVenda Number; Tipi A10; Cfop Long; Ncmsh A8; Auxiliar1 A5; Auxiliar2 A80; Auxiliar3 A80; "
     "Auxiliar4 A80; Auxiliar5 A80; Auxiliar6 A80; MateriaPrima Logical; PodePrecoZero Logical; "
     "AceitaComplDescr Logical",
     ""},
    {"CxLocal", "PromocaoAtiva",
     "Codigo AutoInc; Produto Long; Ativa Logical",
     ""},
    {"CorvelPelvano", "servicobase",
     "Codigo AutoInc; Cliente Long; Data Date; Atendente Long; Marca Long; NumSerie A30; Modelo A30; "
     "Tipo Long; Pecas Money; Extra Money; DataRetirada Date; Problema A200; Obs Memo(10); DataAutor Date; "
     "NomeAutor A20; QuemPaga A1; PecasUsadas Long; Valor Money; AtendenteTec Long; Sinal Money; "
     "PrazoPrevisto Date; ServPadrao Long; ValorServPadrao Money; OrcamentoFeito Logical; Autorizado Logical; "
     "AguardandoPeca Logical; NaoTemConserto Logical; ServicoExecutado Memo(10); Executado Logical; "
     "Finalizado Logical; Pago Logical; Avisado Logical; Retirado Logical; Cancelado Logical; NF Long; "
     "LocalExecucao A1; ObsFinal Memo(10); Flag A12; ContadorUso A20; DataFinaliz Date; DataSucata Date; "
     "Sucateado Logical; Armazenado Logical; Desconto Money",
     "iTipo: Tipo;Cliente · iDataRetirada: DataRetirada;Data;Cliente · "
     "iDataAutorizacao: DataAutor;Data;Cliente · iMarca: Marca;Cliente · iPecas: PecasUsadas;Data · "
     "iNumSerie: NumSerie;Cliente · iCliente: Cliente;Data · iDataEntrada: Data;Cliente · "
     "iAtendente: Atendente;Data · iModelo: Modelo;Data · iTecnico: AtendenteTec;Data"},
    {"CorvelPelvano", "ServicoItens",
     "Codigo AutoInc; OS Long; Servico Long; ValorUnit Money; Tipo Long; Marca Long; NumSerie A30; Modelo A30; "
     "Problema A200; ComplementoDescr A200; Tecnico Long; Qtde Number",
     "iOS: OS · iServico: Servico;OS"},
    {"CorvelPelvano", "ServicosPadrao",
     "Codigo AutoInc; Descricao A50; TecnicoPref Long; Valor Money; Tempo Time; Usado Logical; "
     "AceitaCompl Logical; SitTrib A1; CodServico A5; AceitaAltPreco Logical; CheckList Memo(10); "
     "ReterISSFonte Logical; CodCNAE A10",
     "iTecnico: TecnicoPref;Descricao · iNome: Descricao;TecnicoPref"},
    {"CorvelPelvano", "marcas",
     "Codigo AutoInc; Descricao A50",
     ""},
    {"CorvelPelvano", "TipoAparelho",
     "Codigo AutoInc; Descricao A50",
     ""},
    {"CorvelFisco", "Municipios",
     "CodigoIBGE Long; Descricao A40; UF A2; SitePrefeitura A100; Usado Logical; Codigo AutoInc; Ddd A5; "
     "Padrao Logical; UFDescr A20; SiafiCod A4; SiafiDescr A40; CNPJ A14",
     "iUF: UF;Descricao · iNome: Descricao;UF · iCodIBGE: CodigoIBGE · iCodSIAFI: SiafiCod"},
    {"CorvelFisco", "nfsCabec",
     "Codigo AutoInc; NumNF Long; Compras A150; DataEmissao Date; Cliente Long; OperFiscal Long; FormaPgto A2; "
     "Cancelada Logical; Transportadora Long; QuemPaga A1; EntSai A1; Desconto Money; CliMunicCodigo A15; "
     "TranspVolume Short; TranspEspecie A10; TranspMarca A10; TranspNumero A10; TranspVeicUF A2; "
     "TranspVeicCidade A50; TranspPesoLiquido Number; TranspVeicPlaca A8; TranspPesoBruto Number; "
     "ViaImp Short; NumItens Short; GerouXML Logical; Enviada Logical; Status A1; IEST A15; "
     "Observacao Memo(10); Assinada Logical; BCICMS Money; BCICMSST Money; BCISS Money; Observacoes Memo(10); "
     "ChaveAutorizacaoNFe A50; Servicos A50; ServicoDescr Memo(10); NatOper A60; NFSeMunicipio A10; Serie A10; "
     "NumProtocolo A50; IssReterFonte Logical; DataHoraProtocolo A30; DataSaida Date; HoraSaida Time; "
     "DestinoOper A1; FinalidadeEmiss A1; ConsumidorFinal Logical; PresencaCons A1; NFeReferenc A44; "
     "TipoProdServ A1; LocalPrestServ A1; ValorTotal Money; TotalImpostosAprox Money; TotalOutrasDesp Money; "
     "TotalSeguro Money; TotalFrete Money; TotalICMS Money; TotalProdutos Money; TotalIPI Money; "
     "TotalISS Money; TotalCOFINS Money; TotalPIS Money; TotalPISST Money; TotalCOFINSST Money; TotalII Money; "
     "TotalICMSST Money; TotalServicos Money; TotalFCP Money; TotalFCP_ST Money; TotalFCP_STRet Money; "
     "TotalIPI_Dev Money; TotalFCP_UFDest Money; TotalDifal Money; TotalICMS_Deson Money; "
     "NFeReferenc2 Memo(10); NumPedidoOrigem A10",
     ""},
    {"CorvelFisco", "AliqTransparencia",
     "Codigo AutoInc",
     ""},
    {"CorvelDrusilo", "Contrato",
     "Codigo AutoInc; Cliente Long; DataInicial Date; DataFinal Date; LocalCidade A25; LocalBairro A25; "
     "LocalUF A2; LocalEndereco A50; LocalLograd A5; Entrega Logical; EntregaValor Money; Retira Logical; "
     "RetiraValor Money; RespRecebimento A20; ChequeCaucao Long; ChequeCaucaoDev Logical; Data Date; "
     "Contrato Memo(200); Atendente Long; Observacoes Memo(10); Forma A1; Vezes Short; Finalizado Logical; "
     "DataFinalizacao Date; LocalNome A30; EntregaLocal A1; RetiraLocal A1; Caixa Long; Desconto Money; "
     "ValorTotal Money; ValorTotalProdutos Money; ValorSinal Money; ValorAdendo Money; ValorTotalBruto Money; "
     "DataAdendo Date; TextoAdendo Memo(10); Conferido Logical; EntreguePeloCliente Logical; "
     "RetiradoPelaEmpresa Logical; Tipo A1; Flag A12; Cancelado Logical; DataProva Date; AdendoDataPgto Date; "
     "AdendoFinalizado Logical; DataCancelamento Time; AtendenteDevol Long",
     "iCliente: Cliente;Data · iData: Data;Cliente · iDataInicial: DataInicial;Data · "
     "iCidade: LocalCidade;LocalBairro · iAtendente: Atendente;Data"},
    {"CorvelDrusilo", "LocaItems",
     "Codigo AutoInc; Contrato Long",
     ""},
    {"Financeiro", "Contas",
     "Codigo AutoInc",
     ""},
    {"Financeiro", "Bancos",
     "Codigo AutoInc",
     ""},
    {"Financeiro", "bandeiras",
     "Codigo AutoInc",
     ""},
};

// Cuts s at each sep and keeps empty pieces: "a;;b" gives a, an empty text and b, and an empty s
// gives one empty piece, not none. The reading of the dump relies on that. sep must not be empty,
// as start would then stay where it is and the loop would not end.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        // Steps on by the separator's length in bytes; the middle dot takes two in UTF-8, four
        // with its spaces.
        start = at + sep.size();
    }
    return out;
}

// Folds byte by byte, which suits the plain ASCII names used here. The cast is needed because char
// may be signed and tolower is undefined for negative values other than EOF.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// "Memo(10)" -> Memo, 10; "A8" -> A, 8; stored as INTEGER, REAL, TEXT or BLOB.
struct TypeOf {
    // Name is the field type the layer records, Sql the type SQLite shows for the column. Many
    // names share one Sql type, so the test compares both.
    std::string Name, Sql;
    int Size = 0;
};
// Takes one type word apart: A8 gives A, TEXT and 8. The digit test on the second character keeps
// AutoInc from being read as a text with a width; it falls through to the last line together with
// Long, Short, Date, Time, Money and Logical.
TypeOf Parse(const std::string& t) {
    if (t[0] == 'A' && std::isdigit((unsigned char)t[1])) return {"A", "TEXT", std::stoi(t.substr(1))};
    // Searching backwards from position 0 tests the start of the text alone, and stoi stops at the
    // closing bracket.
    if (t.rfind("Memo(", 0) == 0) return {"Memo", "TEXT", std::stoi(t.substr(5))};
    if (t == "Number") return {t, "REAL", 0};
    if (t == "Graphic") return {t, "BLOB", 0};
    // A misspelt word would end here too, but its name is kept, so the comparison with the
    // recorded field types still shows the slip.
    return {t, "INTEGER", 0};
}

// Its tests share one database, so a test has to leave it as it was; the one that appends records
// cancels them. The python dump is taken once, at the first ReadBack, and shows the database as it
// was at that moment.
class Catalogue : public ::testing::Test {
protected:
    // No table is skipped, so the database is made by PrepareSuiteDatabase. The constructor also
    // points the XDG variables at a temporary folder, and they stay that way until
    // TearDownTestSuite.
    static void SetUpTestSuite() {
        db_ = new SuiteDatabase();
        dump_ = new std::map<std::string, std::string>();
    }
    // The database as python3's sqlite3 sees it, read when first needed.
    static void ReadBack() {
        // A finished dump holds at least the OK line, so an empty map means that nothing has been
        // read yet.
        if (!dump_->empty()) return;
        const std::string out = Python(R"(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for (stored,) in c.execute("select stored from vx_catalogue order by stored"):
    cols = c.execute('pragma table_info("%s")' % stored).fetchall()
    print("T|%s|%s" % (stored, ",".join("%s:%s" % (r[1], r[2]) for r in cols)))
    f = c.execute("select f.name, f.type, f.size from vx_fields f join vx_catalogue t on t.id = f.table_id "
                  "where t.stored = ? order by f.position", (stored,)).fetchall()
    print("F|%s|%s" % (stored, ",".join("%s:%s:%d" % r for r in f)))
    ixs = []
    for ix in c.execute('pragma index_list("%s")' % stored).fetchall():
        if ix[3] != "c":
            continue
        keys = [r for r in c.execute('pragma index_xinfo("%s")' % ix[1]).fetchall() if r[5]]
        ixs.append("%s=%s" % (ix[1], ";".join("%s:%d:%s" % (r[2], r[3], r[4]) for r in keys)))
    print("I|%s|%s" % (stored, " ".join(sorted(ixs))))
print("OK|" + c.execute("pragma integrity_check").fetchone()[0])
)",
                                       {}, {db_->Path()});
        for (const auto& line : Split(out, "\n")) {
            const auto parts = Split(line, "|");
            if (parts.size() == 3) (*dump_)[parts[0] + "|" + parts[1]] = parts[2];
            if (parts.size() == 2) (*dump_)[parts[0]] = parts[1];
        }
    }
    // Deleting the database closes its session and puts the XDG variables back to their former
    // values.
    static void TearDownTestSuite() {
        delete db_;
        delete dump_;
    }
    // Gives a marker for an unknown table, because an empty text is the right answer for one
    // without indexes. It uses find, as operator[] would add the key to the map that the last loop
    // of the column test walks through.
    static std::string Dump(const std::string& kind, const std::string& stored) {
        auto it = dump_->find(kind + "|" + stored);
        return it == dump_->end() ? "<missing>" : it->second;
    }
    // Static because SetUpTestSuite runs without a test object, and gtest makes a new object for
    // each test, so ordinary members would not last.
    static SuiteDatabase* db_;
    static std::map<std::string, std::string>* dump_;
};
SuiteDatabase* Catalogue::db_ = nullptr;
std::map<std::string, std::string>* Catalogue::dump_ = nullptr;

// Builds from each row the strings the python program prints and compares them whole, so a wrong
// order, a missing column or an extra one is caught as well as a wrong type. EXPECT lets the loop
// go on to the next table after a difference.
TEST_F(Catalogue, EveryTableHasItsColumnsTypesAndIndexes) {
    ReadBack();
    // SQLite's check of the file's structure answers with the single word ok when it finds nothing
    // wrong.
    EXPECT_EQ((*dump_)["OK"], "ok");
    std::set<std::string> seen;
    for (const Expected& e : kExpected) {
        const std::string stored = Lower(e.Alias) + "__" + Lower(e.Table);
        seen.insert(stored);
        std::string cols, fields;
        // Gathered over the whole field list and not just the first entry, because Municipios has
        // its AutoInc in sixth place.
        bool autoInc = false;
        for (const auto& f : Split(e.Fields, "; ")) {
            const auto sp = f.find(' ');
            const std::string name = f.substr(0, sp);
            const TypeOf t = Parse(f.substr(sp + 1));
            autoInc = autoInc || t.Name == "AutoInc";
            // For Veiculos this begins Codigo:INTEGER,Placa:TEXT, and the line below begins
            // Codigo:AutoInc:0,Placa:A:8. Names keep their letter case, so a column spelt
            // differently counts as a difference.
            cols += (cols.empty() ? "" : ",") + name + ":" + t.Sql;
            fields += (fields.empty() ? "" : ",") + name + ":" + t.Name + ":" + std::to_string(t.Size);
        }
        // The layer's own columns: the row key where no AutoInc field is one,
        // then the change counter.
        cols += autoInc ? ",vx_version:INTEGER" : ",vx_key:INTEGER,vx_version:INTEGER";
        // Veiculos ends in vx_version alone, while CaixaItems, which has no AutoInc, ends in
        // vx_key and vx_version. The F line lists declared fields, so neither of them is expected
        // there.
        EXPECT_EQ(Dump("T", stored), cols) << stored;
        EXPECT_EQ(Dump("F", stored), fields) << stored;

        std::vector<std::string> ixs;
        // Split would turn the empty text into one empty index, with no colon to cut at.
        if (*e.Indexes)
            for (const auto& ix : Split(e.Indexes, " · ")) {
                const auto colon = ix.find(": ");
                const std::string name = ix.substr(0, colon);
                // ixxData of Caixa is the one such name in the table. It gives Data:1:BINARY,
                // beside iData over the same field with direction 0. The flag applies to each
                // field of the index.
                const bool desc = Lower(name).find("ixx") != std::string::npos;
                std::string keys;
                for (const auto& k : Split(ix.substr(colon + 2), ";")) {
                    std::string type;
                    // Compared without letter case, since an index may spell a field differently
                    // from its table: iFone of Cliente names DDD where the field is Ddd.
                    for (const auto& f : Split(e.Fields, "; "))
                        if (Lower(f.substr(0, f.find(' '))) == Lower(k)) type = Parse(f.substr(f.find(' ') + 1)).Sql;
                    // A field that its table does not have is a slip in kExpected. The test stops,
                    // as no collation could be worked out for it.
                    ASSERT_FALSE(type.empty()) << stored << " index " << name << " field " << k;
                    // Letters fold in text fields only; numbers keep their own order.
                    std::string column = k;
                    // SQLite reports the column in the table's spelling, so DDD has to become Ddd
                    // before the comparison.
                    for (const auto& f : Split(e.Fields, "; "))
                        if (Lower(f.substr(0, f.find(' '))) == Lower(k)) column = f.substr(0, f.find(' '));
                    // Same form as the python side. iModelo of Veiculos becomes
                    // Modelo:0:NOCASE;Cor:0:NOCASE;Ano:0:BINARY, because Ano is a Long and the
                    // other two are texts.
                    keys += (keys.empty() ? "" : ";") + column + ":" + (desc ? "1" : "0") + ":" +
                            (type == "TEXT" ? "NOCASE" : "BINARY");
                }
                // The table's stored name goes in front because index names must be unique within
                // an SQLite database, and names such as iData and iCliente come back in several
                // tables.
                ixs.push_back(stored + "__" + Lower(name) + "=" + keys);
            }
        // The python side sorts its list as well, so the order in which SQLite lists the indexes
        // does not matter.
        std::sort(ixs.begin(), ixs.end());
        std::string want;
        for (const auto& s : ixs) want += (want.empty() ? "" : " ") + s;
        EXPECT_EQ(Dump("I", stored), want) << stored;
    }
    // Nothing more than the catalogue's tables and the version stamp.
    for (const auto& [key, value] : *dump_)
        if (key.rfind("T|", 0) == 0) {
            // The loop above finds tables that are missing from the database; this one finds
            // tables that are missing from kExpected.
            EXPECT_TRUE(seen.count(key.substr(2)) || key == "T|geral__versaocatalogo") << key;
        }
}

TEST_F(Catalogue, CashTypeIsNineCharactersWide) {
    // The alias and table are given in another letter case, and the table with a .DB ending, to
    // show that the lookup accepts both. The pointer is asserted before the loop goes through it.
    const auto* caixa = suite::FindCatalogueTable("geral", "CAIXA.DB");
    ASSERT_NE(caixa, nullptr);
    for (const auto& f : caixa->Def.Fields)
        if (f.Name == "Tipo") {
            EXPECT_EQ(f.Size, 9);
        }
}

TEST_F(Catalogue, DefaultsGoIntoNewRecords) {
    // Names a field and the value a new record should hold before anything is set. The numbers are
    // written as int64_t so that the kind of integer inside the Variant is fixed and not left to
    // the literal.
    struct Case {
        const char* alias;
        const char* table;
        const char* field;
        rtl::Variant value;
    };
    const Case cases[] = {
        {"CorvelParking", "Precos", "QtdeFracao", int64_t{5}},  {"CorvelParking", "Precos", "PrecoUnico", false},
        {"Geral", "Cliente", "UF", "SP"},                       {"Geral", "Cliente", "DiaPgto", int64_t{5}},
        {"Geral", "Caixa", "EntregaReceberLocal", false},       {"CorvelParking", "Mensalistas", "Cancelado", false},
    };
    for (const auto& c : cases) {
        suite::data::TTable t(*db_->session);
        t.SetDatabaseName(c.alias);
        t.SetTableName(c.table);
        t.Open();
        t.Append();
        EXPECT_EQ(t.FieldByName(c.field).Value(), c.value) << c.table << "." << c.field;
        // The record was appended but not posted, and Cancel drops it, so nothing stays behind in
        // the database the other tests share.
        t.Cancel();
    }
}

// SetUpTestSuite has already prepared this database once. A second run has to get through with the
// tables in place and leave the same version stored.
TEST_F(Catalogue, PreparingAgainChangesNothingAndStoresTheVersion) {
    EXPECT_EQ(suite::StoredCatalogueVersion(*db_->session), suite::kCatalogueVersion);
    suite::PrepareSuiteDatabase(*db_->session);
    EXPECT_EQ(suite::StoredCatalogueVersion(*db_->session), suite::kCatalogueVersion);
}

// Needs a database of its own, because it has to begin without the Log table. Naming a table to
// skip also makes SuiteDatabase create the others one by one without PrepareSuiteDatabase, so no
// version is stored.
TEST(CatalogueUpgrade, AnOlderDatabaseGetsTheMissingTablesAndNothingElseChanges) {
    SuiteDatabase db("Geral.Log");
    // Declared after db and so destroyed before it, while the session it refers to still exists.
    suite::data::TTable t(*db.session);
    t.SetDatabaseName("CorvelParking");
    t.SetTableName("Precos.db");
    t.Open();
    // One record in a table that already exists; if the upgrade made that table anew, the count
    // and text checked at the end would be lost.
    t.Append();
    t.FieldByName("Descricao").SetAsString("Carro");
    t.Post();
    // Closed for the upgrade and opened again after it, so the final checks read the upgraded
    // database and not what this object still had in hand.
    t.Close();
    // 0 stands for no stored version. This and the missing Log confirm the starting point;
    // otherwise the checks after the upgrade could pass without it having done anything.
    EXPECT_EQ(suite::StoredCatalogueVersion(*db.session), 0);
    EXPECT_FALSE(db.session->TableExists("Geral", "Log"));
    suite::PrepareSuiteDatabase(*db.session);
    EXPECT_TRUE(db.session->TableExists("Geral", "Log"));
    EXPECT_EQ(suite::StoredCatalogueVersion(*db.session), suite::kCatalogueVersion);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("Descricao").AsString(), "Carro");
}

}  // namespace
}  // namespace foundationtest
