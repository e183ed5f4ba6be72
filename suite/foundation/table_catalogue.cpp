/*
 * Turns a compact text description of the tables into definitions, and brings a database up to
 * them. The text is parsed once, on first use, into a list that lookups and the database
 * preparation share. Preparation reads the stored version first, then creates tables or adds
 * fields in one transaction per database file, and stamps the new version last. A failure on the
 * way therefore leaves the old stamp in place, and the next run goes through the tables again.
 */
#include "suite/foundation/table_catalogue.h"

#include <algorithm>

#include "rtl/sysutils.h"
#include "suite/data/dataset.h"
#include "suite/data/db_error.h"

namespace suite {

using data::FieldDef;
using data::FieldType;
using data::IndexDef;
using data::TableDef;

namespace {

// Fields as "Name:Type[=default]" separated by blanks, with the table types'
// letters: + AutoInc, A<n> text, I Long, S Short, N Number, $ Money,
// L Logical, D Date, T Time, @ Timestamp, M<n> memo, G graphic. Indexes as
// "name=Field;Field" separated by blanks.
struct Entry {
    // The alias is half of the table's identity: CaixaItems is listed under both Geral and
    // CxLocal, so a table name alone does not pick one entry.
    const char* Alias;
    const char* Table;
    // Adjacent literals are joined by the compiler with nothing between them, so a literal that
    // another one continues must end in a blank. Without it the last field of one line and the
    // first of the next would run together into one word.
    const char* Fields;
    // An empty string means no secondary indexes: splitting it gives no words, so the index loop
    // in Build() does not run.
    const char* Indexes;
};

// The order of the entries is the order of TableCatalogue() and so the order in which missing
// tables are created within a file. Each entry declares a Codigo field, which OpenTableFiltered
// depends on when it opens a table with the filter "Codigo<0". Movimento and MovimentoDia declare
// the same fields in the same order, while Movimento_ArqMorto ends before CodMensalista and
// Exemplo, so a change to one of the three has to be weighed for the other two.
const Entry kTables[] = {
    {"CorvelParking", "Veiculos",
     "Codigo:+ Placa:A8 Tipo:A1 Cor:A15 Ano:I Marca:A20 Modelo:A20 Cliente:I EsqPreco:I Flag:A12 "
     "Mensalista:L DataCadastro:D",
     "iPlaca=Placa iModelo=Modelo;Cor;Ano iCliente=Cliente;Placa"},
    {"CorvelParking", "Movimento",
     "Codigo:+ Veiculo:A8 Cliente:I DataEnt:D HoraEnt:T DataSai:D HoraSai:T Valor:$ Km:I Motorista:A1 "
     "CategPreco:A2 Mensalista:L DeclaracaoPertences:M10 Finalizado:L Desconto:$ ChaveEstacionamento:L "
     "TempoTotal:T DeclaracaoAvarias:M10 Convenio:I TipoVeic:N Flag:A12 CxCabec:N ValorServ:$ "
     "ConvenioValor:$ FechaConvenio:L FechaMensal:L CodMensalista:I Exemplo:L",
     "iData=DataEnt;HoraEnt iPlaca=Veiculo iDataSaida=DataSai;HoraSai"},
    {"CorvelParking", "MovimentoDia",
     "Codigo:+ Veiculo:A8 Cliente:I DataEnt:D HoraEnt:T DataSai:D HoraSai:T Valor:$ Km:I Motorista:A1 "
     "CategPreco:A2 Mensalista:L DeclaracaoPertences:M10 Finalizado:L Desconto:$ ChaveEstacionamento:L "
     "TempoTotal:T DeclaracaoAvarias:M10 Convenio:I TipoVeic:N Flag:A12 CxCabec:N ValorServ:$ "
     "ConvenioValor:$ FechaConvenio:L FechaMensal:L CodMensalista:I Exemplo:L",
     "iData=DataEnt;HoraEnt iPlaca=Veiculo iDataSaida=DataSai;HoraSai"},
    {"CorvelParking", "Movimento_ArqMorto",
     "Codigo:+ Veiculo:A8 Cliente:I DataEnt:D HoraEnt:T DataSai:D HoraSai:T Valor:$ Km:I Motorista:A1 "
     "CategPreco:A2 Mensalista:L DeclaracaoPertences:M10 Finalizado:L Desconto:$ ChaveEstacionamento:L "
     "TempoTotal:T DeclaracaoAvarias:M10 Convenio:I TipoVeic:N Flag:A12 CxCabec:N ValorServ:$ "
     "ConvenioValor:$ FechaConvenio:L FechaMensal:L",
     "iData=DataEnt;HoraEnt iPlaca=Veiculo iDataSaida=DataSai;HoraSai"},
    {"CorvelParking", "Precos",
     "Codigo:+ Descricao:A30 PrecoBase:L PrecoReferencia:A1 AvPeriodo4hs:$ AvPeriodo6hs:$ AvRapido:$ "
     "Av1aHora:$ AvDemaisHs:$ AvMinuto:$ AvPernoite:$ MensPeriodo:$ MensDiaTodo:$ MensPernoite:$ "
     "MensTodaHora:$ NumVagas:N PrecoUnico:L=False ValorPrecoUnico:$ PermitirFracao:L=False QtdeFracao:S=5",
     "iNome=Descricao"},
    {"CorvelParking", "Mensalistas",
     "Codigo:+ Cliente:I Periodo:A2 PlacasAceitas:M10 FechaDia:S VctoDia:S TipoVagaVeic:A1 Qtde:S "
     "UsarSegSex:L=False UsarSabado:L=False UsarDomingo:L=False UsarSegSexDiaTodo:L=False "
     "UsarSegSexManha:L=False UsarSegSexTarde:L=False UsarSegSexNoite:L=False UsarSegSexMadruga:L=False "
     "UsarSabAberto:L=False UsarSabFechado:L=False UsarDomingoDia:L=False UsarDomingoNoite:L=False "
     "CobrarPorPeriodo:L=False ValorMensal:$ Cancelado:L=False DataContrato:D",
     "iCliente=Cliente"},
    {"CorvelParking", "Convenio",
     "Codigo:+ NomeEmpresa:A50 Responsavel:A50 FoneContato:A20 CNPJ:A14 Endereco:A50 Bairro:A30 Periodo:A2 "
     "ClientePaga:$ ConvenioPaga:$ TipoDivisao:A1 ImagemAutenticacao:G TipoAutenticacao:A1 "
     "ExpedienteInicial:T ExpedienteFinal:T Desconto:N MultiplaAutoriz:L=False ClientePagaH:T "
     "ConvenioPagaH:T ClientePagaP:N ConvenioPagaP:N Cliente:N DataContrato:D ConsumoMinimo:$",
     "iCliente=Cliente"},
    {"CorvelParking", "VagaDinamica",
     "Codigo:+ Data:D QtdeAnalise:I QtdeDia:I",
     "iData=Data"},
    {"CorvelParking", "VagaDinamicaTmp",
     "Codigo:+ Data:D Hora:T Tipo:A1",
     "iData=Data;Hora"},
    {"CorvelParking", "MensalHoje",
     "Codigo:+ Veiculo:A7 Cliente:I VagaVeiculo:A1 Finalizado:L",
     ""},
    {"Geral", "Caixa",
     "Codigo:+ Data:D ValorVenda:$ Cliente:I Dinheiro:$ Ticket:$ Cartao:$ Cheque:$ Vale:$ Caderninho:$ "
     "DataPgto:D Desconto:$ Caixa:I Tipo:A9 QualCartao:I Vendedor:I ParcCartao:S AutorCartao:A15 "
     "Depositado:L Juros:$ EmAberto:$ NF:I Obs:M10 Flag:A12 Cancelado:L HoraVenda:T NumCaixa:S Acrescimo:$ "
     "NumCF:A9 CredAntec:$ FreteValor:$ Entrega:L ItensArqMorto:L Entregador:N EntregaReceberLocal:L=False",
     "iCliente=Cliente;Data iData=Data iCartao=QualCartao;Data iVendedor=Vendedor;Data iCFe=NumCF "
     "ixxData=Data"},
    {"Geral", "CaixaItems",
     "Codigo:I Caixa:I Qtde:N Item:I ValorUnit:$ CodGrade:I Desconto:$ Custo:$ Flag:A10 Complemento:A50",
     "iFlag=Flag;Caixa iCaixa=Caixa iProduto=Item;CodGrade"},
    {"CxLocal", "CaixaItems",
     "Codigo:I Caixa:I Qtde:N Item:I ValorUnit:$ CodGrade:I Desconto:$ Custo:$ Flag:A10 Complemento:A50",
     "iFlag=Flag;Caixa iCaixa=Caixa iProduto=Item;CodGrade"},
    {"Geral", "CarneParcelas",
     "Codigo:I Compra:I Valor:$ Data:D Pago:L Parcela:I Multa:$ Juros:$ Desconto:$ DataPgto:D Cobrador:I "
     "Depositado:L Forma:A1 NumCheque:I NumCartao:I Cliente:I Tipo:A1 Boleto:L Flag:A12",
     "iCaixa=Compra;Data iData=Data;Compra iCliente=Cliente;Data;Compra iDataPgto=DataPgto;Data"},
    {"Geral", "Cliente",
     "Codigo:+ Nome:A40 Tratamento:A4 Logradouro:A5 Endereco:A50 Cidade:A25 Bairro:A25 Ddd:A4 Celular:A20 "
     "Fone:A20 DataNascimento:D UF:A2=SP CreditoLimite:$ Salario:$ AutorizaPre:L=False "
     "AutorizaCaderninho:L=False DiaPgto:I=5 Gasto:$ Obs:M10 Tipo:A1 EMail:A50 Contato:A15 Completo:I "
     "CPF:A15 RG:A15 RazaoSocial:A100 Numero:A8 Complemento:A30 EMailNFe:A50 DataCadastro:D Cep:A8 "
     "AceitaCheque3:L=False DividaPendente:L DataUltimaCompra:D DataUltimoPgto:D Inativo:L=False IM:A20 "
     "TipoIE:A1 ISUFR:A20 CidadeCod:I Flag:A12 ChDPGL:A30",
     "iCPF=CPF;Nome iFone=Fone;DDD;Celular iCidade=Cidade;Nome iBairro=Bairro;Nome "
     "iDataNasc=DataNascimento;Nome iNome=Nome;Cidade iEndereco=Endereco;Nome"},
    {"Geral", "ClitPgto",
     "Codigo:I Cliente:I Data:D Hora:T Valor:$ Forma:A1 Depositado:L NumCheque:I NumCartao:I",
     "iData=Data;Cliente iCliente=Cliente;Data"},
    {"Geral", "Vendedores",
     "Codigo:+ Nome:A40 Senha:A10 Logradouro:A5 Endereco:A50 Bairro:A25 Cidade:A25 UF:A2 DDD:A4 Fone:A24 "
     "Cel:A16 Email:A100 Obs:M10 Comissao:N Vendedor:L Tecnico:L Atendente:L Entregador:L Caixa:L Outro:L "
     "Especialidade:A20 CEP:A8 Cpf:A16 Rg:A16 CotaMinima:$ SalarioFixo:$ FecharDia:I PremioMesValor:$ "
     "PremioMesCota:$ PremiodiaValor:$ PremioDiaCota:$ Comiss1Perc:N Comiss2Perc:N Comiss3Perc:N "
     "Comiss4Perc:N Comiss5Perc:N Comiss1Min:$ Comiss2Min:$ Comiss3Min:$ Comiss4Min:$ Comiss5Min:$ "
     "Comiss1Max:$ Comiss2Max:$ Comiss3Max:$ Comiss4Max:$ Comiss5Max:$ Funcao:I TipoFunc:A1 GrupoVendas:I "
     "NomeOperador:A40",
     "iNome=Nome iEspec=Especialidade iCPF=CPF iEndereco=Endereco;Nome"},
    {"Geral", "Senhas",
     "Codigo:+ Usuario:A20 Senha:A10 Administrador:L PerguntaSecreta:A200 RespostaSecreta:A200 "
     "ZumbCadProduto:L ZumbCadCheque:L ZumbCadFornecedor:L ZumbCadCliente:L ZumbCadFuncionarios:L "
     "ZumbCadGrupos:L ZumbCaixaGeral:L ZumbNotaFiscal:L ZumbFechamento:L ZumbAcertoEst:L "
     "ZumbSituacaoClientes:L ZumbListCliente:L ZumbListProduto:L ZumbListFornecedor:L ZumbRelPagamento:L "
     "ZumbRelCheque:L ZumbListGrupo:L ZumbRelEtiqueta:L CaixaReserva:L CaixaCliente:L CaixaGaveta:L "
     "CaixaConsulta:L CaixaCadCliente:L CaixaClientePagar:L CaixaOrcamento:L CaixaCarne:L CaixaDesconto:L "
     "CaixaCaderninho:L CaixaCadCheque:L CaixaAcEst:L CaixaEscolheVendedor:L CaixaPgtoCheque:L "
     "CaixaPgtoDinheiro:L CaixaPgtoCartao:L CaixaPgtoTicket:L CaixaFazerTroca:L CaixaRecupOrcamentos:L "
     "CaixaLeituraX:L CaixaReducaoZ:L ServTiposMarcas:L ServAtendentes:L ServMensagens:L ServEntradas:L "
     "ServOrcamentos:L ServFinalizar:L ServDevolverApar:L ServPendencias:L ServRelatOS:L Serv2ViaOS:L "
     "Serv2ViaRecibo:L FinCadBancos:L FinCadContas:L FinCadCC:L FinCadBandeiras:L FinBaixarDocs:L "
     "FinDeposVendas:L FinGerarCheques:L FinEmitirCheques:L FinContrChequesRec:L FinDistrContasCC:L "
     "FinMovBancaria:L FinVariosLanc:L FinFechaMensal:L FinRelatContasPagar:L FinRelatEntradas:L "
     "FinRelatMovimBanc:L FinRelatGastosCC:L FinRelatChequesEmit:L FinListBancos:L FinListContas:L "
     "FinListTaxas:L FinListCC:L FinDefinirTaxas:L EstCadProdCompl:L EstCadGrupos:L EstCadGrades:L "
     "EstCadLocais:L EstContagem:L EstListProd:L EstRelatProd:L EstAcertosEst:L EstCalcPrecoVda:L "
     "EstCalcMargemContr:L EstCalcPontoEquil:L EstCalcReajPreco:L EstAnProd:L EstAnMinMax:L EstVctoPerec:L "
     "CialCadCliCompl:L CialCadVend:L CialCadComiss:L CialCadVeiculos:L CialRelatCarnes:L "
     "CialRelatClientes:L CialRelatForn:L CialRelatComiss:L CialListVeiculos:L CialConsig:L CialCotacao:L "
     "CialPedidos:L CialCarnes:L CialEstornoVda:L CialEntregas:L CialAniv:L CialPgtoClientes:L "
     "CialAnPromo:L EstAnVendas:L FinEmitirBoletos:L FinFluxoCaixa:L CaixaFechamento:L "
     "CaixaAutorizaDescMaior:L CaixaAlteraPrecoProd:L ZumbAcertoEstEnt:L ZumbAcertoEstSai:L "
     "ZumbAcertoEstNov:L ZumbConfigDesc:L Funcionario:I ZumbFechaPeriodoHoje:L ZumbFechaPeriodoOntem:L "
     "ZumbFechaPeriodoSemana:L ZumbFechaPeriodoSemPass:L ZumbFechaPeriodoMes:L ZumbFechaPeriodoMesPass:L "
     "ZumbFechaPeriodoAno:L ZumbFechaPeriodoOutro:L DrsCadProd:L DrsCadCores:L DrsCadPeriodo:L "
     "DrsCadContrato:L DrsOperLocacao:L DrsOperProgram:L DrsOperDevolucao:L DrsOperConsulta:L "
     "DrsRel2ViaContr:L DrsRel2ViaAdendo:L DrsRelConferencia:L DrsRelProd:L DrsRelLocados:L "
     "DrsRelHistorico:L DrsRelReposicao:L DrsRelMaisLocados:L FuncRestrito:L CaixaAltPrecoParaCima:L "
     "CaixaAltPrecoParaBaixo:L ZumbFechaPeriodo12Meses:L ZumbFechaPeriodo3Meses:L",
     "iUsuario=Usuario"},
    {"Geral", "Log",
     "Codigo:+ Usuario:I Data:D HoraIni:T HoraFim:T Modulo:A2 Opcao:A30 Acao:A30 NumCaixa:S",
     ""},
    {"Geral", "Grupos",
     "Codigo:+ Nome:A25 Local:A20 Lucratividade:N SubGrupo:I AliqICMS:N PVMult:N PVDiv:N PAMult:N PADiv:N "
     "Flag:A12",
     "iNome=Nome"},
    {"Geral", "RegApagados",
     "CODIGO:+ Tabela:A50 Descricao:A50 Data:D Operador:A50 Justificativa:A50 CodOrig:I",
     ""},
    {"Geral", "produtos",
     "Codigo:+ CodBarra:A13 Descricao:A50 Marca:A30 Unidade:A5 Qtde:N QtdeDep:N PrecoVenda:$ Local:A20 "
     "PrecoCusto:$ Min:I Max:I Grupo:I PrecoAtacado:$ QtdeAtacado:I Promocao:A1 GrupoProd:A30 Obs:M10 "
     "GarantValid:I Inflamavel:L Toxico:L Fragil:L Perigoso:L Altura:N Largura:N Comprimento:N Peso:N Cor:I "
     "Embalagem:A2 Sonoro:L Liquido:L Solido:L Comestivel:L Eletrico:L Voltagem:A1 Watts:I Amperagem:N "
     "Diet:L Light:L Alergenico:L AntiAlergico:L PedeManutencao:I DescrManutencao:M10 Perecivel:L "
     "IdadeMin:I ExigeRefrigeracao:L Descartavel:L Importado:L Icms:N IPI:N Foto:G Corrosivo:L "
     "NumRegistro:A20 Tipo:A1 Inativo:L Fornecedor1:I Fornecedor2:I Fornecedor3:I RefForn1:A10 RefForn2:A10 "
     "RefForn3:A10 ComissaoVenda:N Tipi:A10 Cfop:I Ncmsh:A8 Auxiliar1:A5 Auxiliar2:A80 Auxiliar3:A80 "
     "Auxiliar4:A80 Auxiliar5:A80 Auxiliar6:A80 MateriaPrima:L PodePrecoZero:L AceitaComplDescr:L",
     ""},
    {"CxLocal", "PromocaoAtiva",
     "Codigo:+ Produto:I Ativa:L",
     ""},
    {"CorvelPelvano", "servicobase",
     "Codigo:+ Cliente:I Data:D Atendente:I Marca:I NumSerie:A30 Modelo:A30 Tipo:I Pecas:$ Extra:$ "
     "DataRetirada:D Problema:A200 Obs:M10 DataAutor:D NomeAutor:A20 QuemPaga:A1 PecasUsadas:I Valor:$ "
     "AtendenteTec:I Sinal:$ PrazoPrevisto:D ServPadrao:I ValorServPadrao:$ OrcamentoFeito:L Autorizado:L "
     "AguardandoPeca:L NaoTemConserto:L ServicoExecutado:M10 Executado:L Finalizado:L Pago:L Avisado:L "
     "Retirado:L Cancelado:L NF:I LocalExecucao:A1 ObsFinal:M10 Flag:A12 ContadorUso:A20 DataFinaliz:D "
     "DataSucata:D Sucateado:L Armazenado:L Desconto:$",
     "iTipo=Tipo;Cliente iDataRetirada=DataRetirada;Data;Cliente iDataAutorizacao=DataAutor;Data;Cliente "
     "iMarca=Marca;Cliente iPecas=PecasUsadas;Data iNumSerie=NumSerie;Cliente iCliente=Cliente;Data "
     "iDataEntrada=Data;Cliente iAtendente=Atendente;Data iModelo=Modelo;Data iTecnico=AtendenteTec;Data"},
    {"CorvelPelvano", "ServicoItens",
     "Codigo:+ OS:I Servico:I ValorUnit:$ Tipo:I Marca:I NumSerie:A30 Modelo:A30 Problema:A200 "
     "ComplementoDescr:A200 Tecnico:I Qtde:N",
     "iOS=OS iServico=Servico;OS"},
    {"CorvelPelvano", "ServicosPadrao",
     "Codigo:+ Descricao:A50 TecnicoPref:I Valor:$ Tempo:T Usado:L AceitaCompl:L SitTrib:A1 CodServico:A5 "
     "AceitaAltPreco:L CheckList:M10 ReterISSFonte:L CodCNAE:A10",
     "iTecnico=TecnicoPref;Descricao iNome=Descricao;TecnicoPref"},
    {"CorvelPelvano", "marcas",
     "Codigo:+ Descricao:A50",
     ""},
    {"CorvelPelvano", "TipoAparelho",
     "Codigo:+ Descricao:A50",
     ""},
    {"CorvelFisco", "Municipios",
     "CodigoIBGE:I Descricao:A40 UF:A2 SitePrefeitura:A100 Usado:L Codigo:+ Ddd:A5 Padrao:L UFDescr:A20 "
     "SiafiCod:A4 SiafiDescr:A40 CNPJ:A14",
     "iUF=UF;Descricao iNome=Descricao;UF iCodIBGE=CodigoIBGE iCodSIAFI=SiafiCod"},
    {"CorvelFisco", "nfsCabec",
     "Codigo:+ NumNF:I Compras:A150 DataEmissao:D Cliente:I OperFiscal:I FormaPgto:A2 Cancelada:L "
     "Transportadora:I QuemPaga:A1 EntSai:A1 Desconto:$ CliMunicCodigo:A15 TranspVolume:S TranspEspecie:A10 "
     "TranspMarca:A10 TranspNumero:A10 TranspVeicUF:A2 TranspVeicCidade:A50 TranspPesoLiquido:N "
     "TranspVeicPlaca:A8 TranspPesoBruto:N ViaImp:S NumItens:S GerouXML:L Enviada:L Status:A1 IEST:A15 "
     "Observacao:M10 Assinada:L BCICMS:$ BCICMSST:$ BCISS:$ Observacoes:M10 ChaveAutorizacaoNFe:A50 "
     "Servicos:A50 ServicoDescr:M10 NatOper:A60 NFSeMunicipio:A10 Serie:A10 NumProtocolo:A50 "
     "IssReterFonte:L DataHoraProtocolo:A30 DataSaida:D HoraSaida:T DestinoOper:A1 FinalidadeEmiss:A1 "
     "ConsumidorFinal:L PresencaCons:A1 NFeReferenc:A44 TipoProdServ:A1 LocalPrestServ:A1 ValorTotal:$ "
     "TotalImpostosAprox:$ TotalOutrasDesp:$ TotalSeguro:$ TotalFrete:$ TotalICMS:$ TotalProdutos:$ "
     "TotalIPI:$ TotalISS:$ TotalCOFINS:$ TotalPIS:$ TotalPISST:$ TotalCOFINSST:$ TotalII:$ TotalICMSST:$ "
     "TotalServicos:$ TotalFCP:$ TotalFCP_ST:$ TotalFCP_STRet:$ TotalIPI_Dev:$ TotalFCP_UFDest:$ "
     "TotalDifal:$ TotalICMS_Deson:$ NFeReferenc2:M10 NumPedidoOrigem:A10",
     ""},
    {"CorvelFisco", "AliqTransparencia",
     "Codigo:+",
     ""},
    {"CorvelDrusilo", "Contrato",
     "Codigo:+ Cliente:I DataInicial:D DataFinal:D LocalCidade:A25 LocalBairro:A25 LocalUF:A2 "
     "LocalEndereco:A50 LocalLograd:A5 Entrega:L EntregaValor:$ Retira:L RetiraValor:$ RespRecebimento:A20 "
     "ChequeCaucao:I ChequeCaucaoDev:L Data:D Contrato:M200 Atendente:I Observacoes:M10 Forma:A1 Vezes:S "
     "Finalizado:L DataFinalizacao:D LocalNome:A30 EntregaLocal:A1 RetiraLocal:A1 Caixa:I Desconto:$ "
     "ValorTotal:$ ValorTotalProdutos:$ ValorSinal:$ ValorAdendo:$ ValorTotalBruto:$ DataAdendo:D "
     "TextoAdendo:M10 Conferido:L EntreguePeloCliente:L RetiradoPelaEmpresa:L Tipo:A1 Flag:A12 Cancelado:L "
     "DataProva:D AdendoDataPgto:D AdendoFinalizado:L DataCancelamento:T AtendenteDevol:I",
     "iCliente=Cliente;Data iData=Data;Cliente iDataInicial=DataInicial;Data "
     "iCidade=LocalCidade;LocalBairro iAtendente=Atendente;Data"},
    {"CorvelDrusilo", "LocaItems",
     "Codigo:+ Contrato:I",
     ""},
    {"Financeiro", "Contas",
     "Codigo:+",
     ""},
    {"Financeiro", "Bancos",
     "Codigo:+",
     ""},
    {"Financeiro", "bandeiras",
     "Codigo:+",
     ""},
};

// The version stamp lives in a table of its own on the shared alias.
constexpr const char* kVersionAlias = "Geral";
// Kept out of kTables, so FindCatalogueTable does not find it and the creation loop does not make
// it; PrepareSuiteDatabase creates it separately, after the catalogue's tables.
constexpr const char* kVersionTable = "VersaoCatalogo";

// Splits at blanks and drops empty pieces, so repeated, leading or trailing blanks do no harm.
// "Codigo:+  Data:D" gives two words, and an empty string gives none.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    // The added blank ends the last word inside the loop; without it that word would stay in `cur`
    // and be lost.
    for (char c : s + " ") {
        if (c == ' ') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

// Unlike Words, this keeps empty pieces: "Cliente;Data" gives two names, "Cliente" gives one, and
// an empty string gives one empty name.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece has no separator after it, so it is added here. This is also what makes a
    // single-field index come out as a list of one.
    out.push_back(cur);
    return out;
}

// Cuts one word at the colon and then at the equals sign. "UF:A2=SP" becomes the name UF, type
// String, size 2 and default "SP"; "Codigo:+" becomes an AutoInc field whose size and default stay
// as FieldDef sets them. The word must hold a colon.
FieldDef ParseField(const std::string& word) {
    FieldDef f;
    const auto colon = word.find(':');
    f.Name = word.substr(0, colon);
    std::string type = word.substr(colon + 1);
    std::string def;
    // The search covers only the part after the colon. The default has to be cut off before the
    // type is read, because the size of a text or memo field is taken from what remains: "A2=SP"
    // is left as "A2".
    if (const auto eq = type.find('='); eq != std::string::npos) {
        def = type.substr(eq + 1);
        type = type.substr(0, eq);
    }
    // Only the first character chooses the type, and capitals matter. An empty type, as in
    // "Codigo:", reads as a zero character and ends in the default branch like an unknown letter.
    switch (type[0]) {
        case '+': f.Type = FieldType::AutoInc; break;
        // The number after the letter is required: "A40" gives size 40, while a bare "A" makes
        // std::stoi throw std::invalid_argument. The same holds for M.
        case 'A': f.Type = FieldType::String; f.Size = std::stoi(type.substr(1)); break;
        case 'I': f.Type = FieldType::Long; break;
        case 'S': f.Type = FieldType::Short; break;
        case 'N': f.Type = FieldType::Number; break;
        case '$': f.Type = FieldType::Money; break;
        case 'L': f.Type = FieldType::Logical; break;
        case 'D': f.Type = FieldType::Date; break;
        case 'T': f.Type = FieldType::Time; break;
        case '@': f.Type = FieldType::Timestamp; break;
        case 'M': f.Type = FieldType::Memo; f.Size = std::stoi(type.substr(1)); break;
        case 'G': f.Type = FieldType::Graphic; break;
        // The whole word is passed on, so that the error points to the entry that has to be
        // corrected rather than to the letter alone.
        default: data::RaiseDb(data::DbError::BadDefinition, {word});
    }
    // The default's text is converted by field type, so this must come after the switch. "L=False"
    // stores a logical false, "A2=SP" stores the text, and "I=5" or "S=5" stores the integer 5.
    // For a logical field, text other than "True" in whatever case counts as false. Without an
    // equals sign Default is left untouched, which keeps "no default" apart from a default of
    // false.
    if (!def.empty()) {
        if (f.Type == FieldType::Logical)
            f.Default = rtl::SameText(def, "True");
        else if (f.Type == FieldType::String)
            f.Default = def;
        else
            f.Default = int64_t(std::stoll(def));
    }
    return f;
}

// Parses each entry in order and attaches the added fields to the table they belong to. Since the
// parsing runs at first use, a malformed word in kTables shows up as an exception from the first
// call that needs the catalogue, not at compile time.
std::vector<CatalogueTable> Build() {
    std::vector<CatalogueTable> out;
    for (const Entry& e : kTables) {
        CatalogueTable t;
        t.Alias = e.Alias;
        t.Def.Name = e.Table;
        for (const auto& w : Words(e.Fields)) t.Def.Fields.push_back(ParseField(w));
        // An index word such as "iCliente=Cliente;Data" gives the name iCliente and the key fields
        // Cliente and Data, in that order. The order matters: the first field is the leading part
        // of the key.
        for (const auto& w : Words(e.Indexes)) {
            const auto eq = w.find('=');
            IndexDef ix;
            ix.Name = w.substr(0, eq);
            ix.Fields = Split(w.substr(eq + 1), ';');
            // The direction is carried by the name alone. In Geral's Caixa, iData and ixxData both
            // index Data, the first ascending and the second descending, so renaming an index can
            // reverse its order.
            ix.Descending = rtl::LowerCase(ix.Name).find("ixx") != std::string::npos;
            t.Def.Indexes.push_back(std::move(ix));
        }
        // Added fields go behind those of the entry. A table created today thus has the same field
        // order as an older one that received the fields at its end through AddField.
        for (const auto& a : CatalogueAdditions())
            if (rtl::SameText(a.Alias, t.Alias) && rtl::SameText(a.Table, t.Def.Name)) t.Def.Fields.push_back(a.Field);
        out.push_back(std::move(t));
    }
    return out;
}

// Written with the same field notation as the catalogue, so the stamp's table is defined by the
// same parser. Versao holds the number that is compared with kCatalogueVersion.
TableDef VersionTable() {
    TableDef t;
    t.Name = kVersionTable;
    t.Fields = {ParseField("Codigo:+"), ParseField("Versao:I")};
    return t;
}

}  // namespace

// The list is empty, so the loops over it currently add nothing. An element put here needs a
// Version above the one already stored in existing databases, since PrepareSuiteDatabase skips
// those that are not newer. The field should not be written into kTables as well, because Build()
// appends it to the entry and it would then be declared twice.
const std::vector<CatalogueAddition>& CatalogueAdditions() {
    static const std::vector<CatalogueAddition> additions;
    return additions;
}

// Built at the first call and kept until the program exits, so references and pointers into it
// stay valid. Initialisation of a local static is guarded by the language: concurrent first calls
// build it once, and if Build() throws, the next call tries again.
const std::vector<CatalogueTable>& TableCatalogue() {
    static const std::vector<CatalogueTable> tables = Build();
    return tables;
}

// A linear search that needs both the alias and the name to match. The pointer returned points
// into the static catalogue, so the caller must not delete it and may keep it.
const CatalogueTable* FindCatalogueTable(const std::string& alias, const std::string& tableName) {
    // The requested name is reduced to its base form before comparing, because the catalogue's own
    // names carry no extension.
    const std::string name = data::TableBaseName(tableName);
    for (const auto& t : TableCatalogue())
        if (rtl::SameText(t.Alias, alias) && rtl::SameText(t.Def.Name, name)) return &t;
    return nullptr;
}

// Zero stands for two cases, no version table and a version table without a row. Both are below
// the first version, 1, so preparation goes on to write the stamp.
int StoredCatalogueVersion(data::TSession& session) {
    // This has to be asked before opening: on a new database the table does not exist yet, and
    // that is the normal first start, not an error.
    if (!session.TableExists(kVersionAlias, kVersionTable)) return 0;
    data::TTable t(session);
    t.SetDatabaseName(kVersionAlias);
    t.SetTableName(kVersionTable);
    t.Open();
    t.First();
    return t.IsEmpty() ? 0 : int(t.FieldByName("Versao").AsInteger());
}

// Can be run at each start. With the stored version equal to the current one it still creates
// tables that are missing, but adds no fields and leaves the stamp alone. An exception from
// creating, altering or committing passes to the caller, and files committed before it stay
// committed.
void PrepareSuiteDatabase(data::TSession& session) {
    // Read once, before anything is changed. The value decides which added fields are due for all
    // files, so it must not be replaced by the new version until the last file is done.
    const int stored = StoredCatalogueVersion(session);
    // A database stamped by a newer program is not touched at all; not even missing tables are
    // created.
    if (stored > kCatalogueVersion) return;
    // One transaction per database file: a new installation's tables come
    // all at once (and quickly), or not at all.
    std::vector<std::string> files;
    // Several aliases may lead to the same database file. Collecting the distinct files first
    // gives one transaction for each file instead of one for each alias; the order of first
    // appearance is kept.
    for (const auto& t : TableCatalogue()) {
        const std::string file = session.AliasDatabase(t.Alias);
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    }
    // The catalogue is walked again for each file and tables of other files are passed over, so a
    // transaction holds the work of one file only.
    for (const auto& file : files) {
        session.StartTransaction();
        try {
            for (const auto& t : TableCatalogue()) {
                if (session.AliasDatabase(t.Alias) != file) continue;
                if (!session.TableExists(t.Alias, t.Def.Name)) {
                    session.CreateTable(t.Alias, t.Def);
                    // A table made just now already has the added fields, since Build() put them
                    // into its definition. Going on to the loop below would try to add them a
                    // second time.
                    continue;
                }
                // Only fields newer than the stored version are added. With a stored version of 1,
                // an addition of version 2 is applied and one of version 1 is skipped, as that
                // table should have it already.
                for (const auto& a : CatalogueAdditions())
                    if (a.Version > stored && rtl::SameText(a.Alias, t.Alias) && rtl::SameText(a.Table, t.Def.Name))
                        session.AddField(t.Alias, t.Def.Name, a.Field);
            }
            session.Commit();
        } catch (...) {
            // The transaction may already have ended when the exception arrives, for instance if
            // the failure came from the commit, so it is rolled back only while one is still open.
            if (session.InTransaction()) session.Rollback();
            // Passing the error on also keeps the code below from running, so a half-prepared
            // installation is not stamped as current.
            throw;
        }
    }
    // The stamp is already right here, so an ordinary start ends without writing to the version
    // table.
    if (stored == kCatalogueVersion) return;
    // Reached only for an older or unstamped database. The table is missing on a new installation,
    // and it is created after the loop because the catalogue does not list it.
    if (!session.TableExists(kVersionAlias, kVersionTable)) session.CreateTable(kVersionAlias, VersionTable());
    data::TTable v(session);
    v.SetDatabaseName(kVersionAlias);
    v.SetTableName(kVersionTable);
    v.Open();
    // The version is kept in a single row: the first preparation appends it and later ones change
    // it, so StoredCatalogueVersion can simply read the first record.
    if (v.IsEmpty())
        v.Append();
    else
        v.Edit();
    v.FieldByName("Versao").SetAsInteger(kCatalogueVersion);
    v.Post();
}

}  // namespace suite
