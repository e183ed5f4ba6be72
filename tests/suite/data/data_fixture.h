#pragma once
// What the dataset suites share: a session over a fresh database in a
// temporary folder, and table definitions shaped like the parking tables.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "suite/data/dataset.h"
#include "suite/data/db_error.h"
#include "suite/data/query.h"
#include "suite/data/session.h"
#include "tests/support/test_support.h"

namespace datatest {

using namespace suite::data;

inline FieldDef F(const std::string& name, FieldType t, int size = 0, rtl::Variant def = {}) {
    FieldDef f;
    f.Name = name;
    f.Type = t;
    f.Size = size;
    f.Default = std::move(def);
    return f;
}

// MovimentoDia.DB, cut to the fields the tests need.
inline TableDef MovimentoDef(const std::string& name = "MovimentoDia") {
    TableDef t;
    t.Name = name;
    t.Fields = {F("Codigo", FieldType::AutoInc),  F("Veiculo", FieldType::String, 8),
                F("Cliente", FieldType::Long),    F("DataEnt", FieldType::Date),
                F("HoraEnt", FieldType::Time),    F("Valor", FieldType::Money),
                F("Finalizado", FieldType::Logical), F("TipoVeic", FieldType::Number),
                F("DeclaracaoPertences", FieldType::Memo, 10), F("Flag", FieldType::String, 12)};
    t.Indexes = {{"iPlaca", {"Veiculo"}}, {"iData", {"DataEnt", "HoraEnt"}}};
    return t;
}

// Caixa.db, cut likewise.
inline TableDef CaixaDef() {
    TableDef t;
    t.Name = "Caixa";
    t.Fields = {F("Codigo", FieldType::AutoInc), F("Data", FieldType::Date), F("ValorVenda", FieldType::Money),
                F("Cliente", FieldType::Long),   F("Tipo", FieldType::String, 9),
                F("EntregaReceberLocal", FieldType::Logical, 0, false)};
    return t;
}

// The suites run over the suite file by default and over a database server
// with VX_DATA_BACKEND=postgres (ctest runs them both ways).
inline bool OnServer() {
    const char* b = std::getenv("VX_DATA_BACKEND");
    return b && std::string(b) == "postgres";
}

// One private server per test program, started on first use through the
// helper script and removed when the program ends; each test starts from an
// empty database.
class PgServer {
public:
    static PgServer& Get() {
        static PgServer server;
        return server;
    }
    const std::string& Folder() const { return folder_; }
    std::string Database() const { return "service=vxtest"; }
    void Script(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {std::string(VORNIX_SOURCE_DIR) + "/scripts/pg_test_server.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = testsupport::Run(argv);
        if (r.exitCode != 0) throw std::runtime_error("pg_test_server.sh " + args.at(0) + ": " + r.output);
    }
    void Stop(bool immediate) const { Script(immediate ? std::vector<std::string>{"stop", folder_, "immediate"}
                                                       : std::vector<std::string>{"stop", folder_}); }
    void Start() const { Script({"start", folder_, "--fast"}); }
    // Drops every schema and catalogue table the layer made.
    void Wipe() const {
        PGconn* c = PQconnectdb(Database().c_str());
        PGresult* r = PQexec(c,
                             "DO $$DECLARE s text; BEGIN "
                             "FOR s IN SELECT nspname FROM pg_namespace WHERE nspname NOT LIKE 'pg\\_%' "
                             "AND nspname NOT IN ('public', 'information_schema') LOOP "
                             "EXECUTE format('DROP SCHEMA %I CASCADE', s); END LOOP; END$$;"
                             "DROP TABLE IF EXISTS vx_catalogue, vx_fields, vx_indexes;");
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        const std::string msg = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        if (!ok) throw std::runtime_error("wiping the test database: " + msg);
    }
    // psql's unaligned answer to `sql`.
    std::string Psql(const std::string& sql) const {
        return testsupport::Run({"psql", "-X", "-A", "-t", "-q", Database(), "-c", sql}).output;
    }

private:
    PgServer() {
        char tmpl[] = "/tmp/vxpg.XXXXXX";  // reachable by the unprivileged server user
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        folder_ = tmpl;
        Script({"start", folder_, "--fast", "--watch", std::to_string(getpid())});
        setenv("PGSERVICEFILE", (folder_ + "/pg_service.conf").c_str(), 1);
        owner_ = getpid();
    }
    ~PgServer() {
        // Forked children end with _exit; only the program that started it
        // removes the server.
        if (getpid() == owner_) {
            try {
                Script({"remove", folder_});
            } catch (...) {
            }
        }
    }
    std::string folder_;
    pid_t owner_ = 0;
};

struct Db {
    testsupport::TempDir dir;
    std::string path = OnServer() ? PgServer::Get().Database() : (dir / "suite.db").string();
    std::unique_ptr<TSession> session;

    Db() {
        if (OnServer()) PgServer::Get().Wipe();
        session = NewSession();
    }
    std::unique_ptr<TSession> NewSession(std::optional<bool> full = std::nullopt) const {
        SessionOptions o;
        o.DefaultDatabase = path;
        o.AliasFile = (dir / "aliases.ini").string();
        o.SynchronousFull = full;
        return std::make_unique<TSession>(o);
    }
};

inline std::unique_ptr<TTable> OpenTable(TSession& s, const std::string& alias, const std::string& name,
                                         const std::string& index = "") {
    auto t = std::make_unique<TTable>(s);
    t->SetDatabaseName(alias);
    t->SetTableName(name);
    t->SetIndexName(index);
    t->Open();
    return t;
}

#define EXPECT_DB_ERROR(stmt, code)                                                             \
    do {                                                                                        \
        try {                                                                                   \
            stmt;                                                                               \
            ADD_FAILURE() << "no EDatabaseError from " #stmt;                                  \
        } catch (const ::suite::data::EDatabaseError& e) {                                      \
            EXPECT_EQ(e.Number, int32_t(code)) << e.Message;                                    \
        }                                                                                       \
    } while (0)

}  // namespace datatest
