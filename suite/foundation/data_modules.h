#pragma once
// The ten data modules of the parking program: the owners of the datasets
// every window reads and writes (dmCorvelParking->tbMovimentoDia ...), with
// their declared fields, lookups, calculated fields, handlers and data
// sources. They are created once at start-up in a fixed order and live until
// the program ends; the datasets stored as active are opened while their
// module is created, so a missing alias or table stops the start-up there.
//
// Of the sibling products' datasets only those are built whose tables the
// parking program opens or must find at start-up.
#include <memory>
#include <string>
#include <vector>

#include "suite/data/data_source.h"
#include "suite/data/dataset.h"
#include "suite/data/query.h"
#include "suite/data/session.h"

namespace suite {

class TDataModule {
public:
    explicit TDataModule(data::TSession& session) : session_(session) {}
    virtual ~TDataModule() = default;
    TDataModule(const TDataModule&) = delete;
    TDataModule& operator=(const TDataModule&) = delete;

    std::string Name;
    // The module's datasets in the order they were defined.
    const std::vector<data::TDataSet*>& DataSets() const { return datasets_; }
    data::TDataSet* FindDataSet(const std::string& name) const;

protected:
    data::TSession& session_;
    // Names the dataset and points it at its table (or query text).
    void Define(data::TTable& t, const char* name, const char* alias, const char* table, const char* index = "",
                const char* filter = "");
    void Define(data::TQuery& q, const char* name, const char* alias, const char* sql);
    void Bind(data::TDataSource& ds, const char* name, data::TDataSet* dataSet);
    // What DataModuleCreate does: close the listed datasets in order.
    static void CloseAll(std::initializer_list<data::TDataSet*> list);

private:
    std::vector<data::TDataSet*> datasets_;
};

class TdmCadastros : public TDataModule {
public:
    explicit TdmCadastros(data::TSession& session);
    data::TTable tbClientes{session_}, tbCxCabec{session_}, tbGrupos{session_}, tbRegApagados{session_},
        tbSenha{session_}, tbFuncion{session_};
    data::TDataSource dsClientes, dsCxCabec, dsGrupos, dsRegApagados, dsSenha, dsFuncion;
    // Sets the edit masks of the mobile-phone fields from the shared
    // settings' Cel123, Cel1234 and Cel12345 flags (the last set one wins).
    void ApplyMobileMasks();
    void DataModuleCreate();
    void tbCxCabecAfterPost(data::TDataSet& ds);
    void tbClientesAfterPost(data::TDataSet& ds);
    void tbGruposAfterPost(data::TDataSet& ds);
    void tbNFCabecAfterPost(data::TDataSet& ds);
};

class TdmCorvelParking : public TDataModule {
public:
    TdmCorvelParking(data::TSession& session, TdmCadastros& cadastros);
    data::TTable tbVeiculo{session_}, tbMovimento{session_}, tbCxCabec{session_}, tbPrecos{session_},
        tbMovimentoAberto{session_}, tbMensalista{session_}, tbConvenio{session_}, tbMovimFinalizado{session_},
        tbMensalHoje{session_}, tbMovimMensal{session_}, tbVagaDinamica{session_}, tbVagaDinamicaTMP{session_},
        tbArqMorto{session_}, tbMovimentoDia{session_}, tbMovimRecebe{session_}, tbMovDiaBck{session_},
        tbCxCabec_Bck{session_};
    data::TDataSource dsVeiculo, dsMovimento, dsCxCabec, dsPrecos, dsMovimentoAberto, dsMensalista, dsConvenio,
        dsMovimFinalizado, dsMensalHoje, dsMovimMensal, dsVagaDinamica, dsVagaDinamicaTMP, dsArqMorto,
        dsMovimentoDia, dsMovimRecebe, dsMovDiaBck, dsCxCabec_bck;
    void DataModuleCreate();
    void tbConvenioCalcFields(data::TDataSet& ds);
    void tbMovimentoAfterPost(data::TDataSet& ds);
    void tbMovimentoDiaAfterPost(data::TDataSet& ds);
    void tbMovimRecebeAfterPost(data::TDataSet& ds);
    void tbArqMortoAfterPost(data::TDataSet& ds);
};

class TdmqrCorvelParking : public TDataModule {
public:
    TdmqrCorvelParking(data::TSession& session, TdmCorvelParking& parking);
    data::TQuery qrMovimento{session_}, qrVeiculos{session_}, qrMensalista{session_}, qrMovimentoAberto{session_},
        qrMovimFinalizado{session_};
    data::TDataSource dsVeiculos, dsqrMovimentoAberto, dsMovimFinalizado, dsMovimento, dsMensalista;
};

class TdmFiscal : public TDataModule {
public:
    explicit TdmFiscal(data::TSession& session);
    data::TTable tbMunic{session_}, tbNFSCabec{session_}, tbAliqTransp{session_}, tbProdutos_bck{session_};
    data::TDataSource dsMunic, dsNFSCabec, dsAliqTransp, dsProdutos_bck;
    void DataModuleCreate();
    void tbMunicAfterPost(data::TDataSet& ds);
    void tbNFSCabecAfterPost(data::TDataSet& ds);
    void tbOperFiscalAfterPost(data::TDataSet& ds);
};

class TdmConsultas : public TDataModule {
public:
    TdmConsultas(data::TSession& session, TdmCadastros& cadastros);
    data::TTable tbProdutos{session_};
    data::TQuery qrCxCabec{session_}, qrCxItens{session_}, qrCarnes{session_}, qrCliPgto{session_},
        qrClientes{session_}, qrLocaContrato{session_};
    data::TDataSource dsProdutos, dsqrCxCabec, dsqrCxItens, dsqrCarnes, dsqrCliPgto, dsqrClientes, dsqrLocaContrato;
    void qrCxItensCalcFields(data::TDataSet& ds);
    void qrCarnesCalcFields(data::TDataSet& ds);
};

class TdmCadastrosServ : public TDataModule {
public:
    TdmCadastrosServ(data::TSession& session, TdmCadastros& cadastros);
    data::TTable tbMarcas{session_}, tbTipos{session_}, tbTecnico{session_}, tbServPadrao{session_},
        tbServItem{session_}, tbServico{session_};
    data::TDataSource dsMarcas, dsTipos, dsTecnico, dsServPadrao, dsServItem, dsServico;
    void DataModuleCreate();
    void tbServItemCalcFields(data::TDataSet& ds);
    void tbServicoCalcFields(data::TDataSet& ds);
    void tbTecnicoAfterPost(data::TDataSet& ds);
    void tbServicoAfterPost(data::TDataSet& ds);
    void tbMarcasAfterPost(data::TDataSet& ds);
    void tbTiposAfterPost(data::TDataSet& ds);
};

class TdmComercial : public TDataModule {
public:
    explicit TdmComercial(data::TSession& session);
    data::TTable tbPromocaoAtiva{session_};
    data::TDataSource dsPromocaoAtiva;
    void DataModuleCreate();
    void tbPromocaoAfterPost(data::TDataSet& ds);
};

class TdmFinanceiro : public TDataModule {
public:
    explicit TdmFinanceiro(data::TSession& session);
    data::TTable tbCliente{session_}, tbContas{session_}, tbBancos{session_}, tbBandeiras{session_};
    data::TDataSource dsCliente, dsContas, dsBancos, dsBandeiras;
    void DataModuleCreate();
    void tbClienteAfterPost(data::TDataSet& ds);
    void tbContasAfterPost(data::TDataSet& ds);
    void tbBancosAfterPost(data::TDataSet& ds);
    void tbBandeirasAfterPost(data::TDataSet& ds);
};

class TdmEstoque : public TDataModule {
public:
    explicit TdmEstoque(data::TSession& session);
};

class TdmCadastrosLoca : public TDataModule {
public:
    TdmCadastrosLoca(data::TSession& session, TdmCadastros& cadastros);
    data::TTable tbContrato{session_}, tbLocaItems{session_};
    data::TDataSource dsContrato, dsLocaItems;
    void DataModuleCreate();
    void tbContratoCalcFields(data::TDataSet& ds);
    void tbContratoAfterScroll(data::TDataSet& ds);
    void tbContratoAfterPost(data::TDataSet& ds);
};

// The single instances, valid from CreateDataModules until FreeDataModules.
extern TdmCadastros* dmCadastros;
extern TdmCorvelParking* dmCorvelParking;
extern TdmqrCorvelParking* dmqrCorvelParking;
extern TdmFiscal* dmFiscal;
extern TdmConsultas* dmConsultas;
extern TdmCadastrosServ* dmCadastrosServ;
extern TdmComercial* dmComercial;
extern TdmFinanceiro* dmFinanceiro;
extern TdmEstoque* dmEstoque;
extern TdmCadastrosLoca* dmCadastrosLoca;

// Creates the ten modules in the start-up order over `session` (which must
// outlive them). EDatabaseError from a dataset stored as active leaves no
// module behind.
void CreateDataModules(data::TSession& session);
// Destroys them in the reverse order; their datasets close, nothing is written.
void FreeDataModules();
// The names of the modules as created, in order.
std::vector<std::string> DataModuleNames();

// Sets the edit masks of dmCadastros's mobile-phone fields.
void ApplyMobileMasks();

}  // namespace suite
