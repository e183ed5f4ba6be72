// The dataset layer on a database server against the same layer on the
// suite file: the exit's two writes in one transaction over two aliases (a
// new stay on CorvelParking, the cash record's update on Geral) through
// TTable, on a private PostgreSQL server over its unix socket (started with
// scripts/pg_test_server.sh, fsync on) and on SQLite with synchronous NORMAL
// and FULL. A fourth run writes the same two statements through libpq by
// hand on the server (the floor). Each round runs a batch of commits per
// contender, the order turning each round; every commit is timed for p50
// and p99, and the rows are counted after every batch.
//
// With VX_BENCH_SERVER_FSYNC=off the server runs without fsync: what is left
// is the cost of the protocol and the layer rather than of this disk's flush.
//
//   dataset_server_bench [--rounds N]
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/dataset_tables.h"
#include "suite/data/dataset.h"
#include "suite/data/db_error.h"
#include "suite/data/session.h"

namespace {

using namespace suite::data;
using namespace benchdata;

int Script(const std::vector<std::string>& args) {
    std::string cmd = std::string(VORNIX_SOURCE_DIR) + "/scripts/pg_test_server.sh";
    for (const auto& a : args) cmd += " '" + a + "'";
    return std::system((cmd + " >&2").c_str());
}

// One side of the comparison: a session, its two datasets, and a count of
// what it committed.
struct Side {
    std::unique_ptr<TSession> session;
    std::unique_ptr<TTable> mov, cx;
    int64_t n = 0;
    std::vector<double> lat;

    explicit Side(SessionOptions o) {
        session = std::make_unique<TSession>(o);
        session->CreateTable("CorvelParking", Movimento("MovimentoDia"));
        session->CreateTable("Geral", Caixa());
        mov = std::make_unique<TTable>(*session);
        mov->SetDatabaseName("CorvelParking");
        mov->SetTableName("MovimentoDia.DB");
        mov->SetFilter("Finalizado<>True");
        mov->SetFiltered(true);
        mov->Open();
        cx = std::make_unique<TTable>(*session);
        cx->SetDatabaseName("Geral");
        cx->SetTableName("Caixa.db");
        cx->Open();
        cx->Append();
        cx->FieldByName("Cliente").SetAsInteger(0);
        cx->Post();
    }

    bool Batch(int round, int batch, double& seconds) {
        const double t0 = bench::Now();
        for (int i = 0; i < batch; ++i) {
            ++n;
            const double c0 = bench::Now();
            session->StartTransaction();
            mov->Append();
            mov->FieldByName("Veiculo").SetAsString("ABC1234");
            mov->FieldByName("Cliente").SetAsInteger(n);
            mov->FieldByName("DataEnt").SetAsDateTime(rtl::TDateTime(46009));
            mov->FieldByName("HoraEnt").SetAsDateTime(rtl::TDateTime(0.5));
            mov->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromCents(1250));
            mov->FieldByName("Finalizado").SetAsBoolean(true);
            mov->Post();
            cx->Edit();
            cx->FieldByName("Cliente").SetAsInteger(n);
            cx->Post();
            session->Commit();
            if (round > 0) lat.push_back(bench::Now() - c0);
        }
        seconds = bench::Now() - t0;
        // What landed: every stay (they left the filtered view) and the counter.
        TTable all(*session);
        all.SetDatabaseName("CorvelParking");
        all.SetTableName("MovimentoDia");
        all.Open();
        cx->Refresh();
        return all.RecordCount() == n && cx->FieldByName("Cliente").AsInteger() == n;
    }
};

std::string PgScalar(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? PQgetvalue(r, 0, 0) : "?";
    PQclear(r);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options o = bench::ParseOptions(argc, argv);
    const std::string dir = (bench::CacheDir() / "dataset-server").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    char tmpl[] = "/tmp/vxpgbench.XXXXXX";  // reachable by the server's own user
    if (!mkdtemp(tmpl)) return 1;
    const std::string server = tmpl;
    std::vector<std::string> start = {"start", server, "--watch", std::to_string(getpid())};
    const char* fsync = std::getenv("VX_BENCH_SERVER_FSYNC");
    const bool noFsync = fsync && std::string(fsync) == "off";
    if (noFsync) start.push_back("--fast");
    if (Script(start) != 0) return 1;
    setenv("PGSERVICEFILE", (server + "/pg_service.conf").c_str(), 1);
    int rc = 0;
    try {
        SessionOptions pg;
        pg.DefaultDatabase = "service=vxtest";
        pg.AliasFile = dir + "/none.ini";
        SessionOptions normal = pg, full = pg;
        normal.DefaultDatabase = dir + "/normal.db";
        normal.SynchronousFull = false;
        full.DefaultDatabase = dir + "/full.db";
        full.SynchronousFull = true;
        Side onServer(pg), onNormal(normal), onFull(full);

        PGconn* raw = PQconnectdb("service=vxtest");
        if (PQstatus(raw) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(raw));
        PQclear(PQprepare(raw, "ins",
                          "INSERT INTO corvelparking.movimentodia (\"Veiculo\", \"Cliente\", \"DataEnt\", \"HoraEnt\", "
                          "\"Valor\", \"Finalizado\") VALUES ($1, $2, $3, $4, $5, $6)",
                          6, nullptr));
        PQclear(PQprepare(raw, "upd",
                          "UPDATE geral.caixa SET \"Cliente\" = $1, vx_version = vx_version + 1 WHERE \"Codigo\" = 1", 1,
                          nullptr));
        std::vector<double> floorLat;
        const int batch = 200;
        std::vector<bench::Contender> cs = {
            {"layer on the server", [&](int r, double& s) { return onServer.Batch(r, batch, s); }},
            {"layer on SQLite NORMAL", [&](int r, double& s) { return onNormal.Batch(r, batch, s); }},
            {"layer on SQLite FULL", [&](int r, double& s) { return onFull.Batch(r, batch, s); }},
            {"libpq by hand (floor)",
             [&](int round, double& seconds) {
                 const double t0 = bench::Now();
                 for (int i = 0; i < batch; ++i) {
                     const std::string n = std::to_string(++onServer.n);
                     const double c0 = bench::Now();
                     PQclear(PQexec(raw, "BEGIN"));
                     const char* ins[] = {"ABC1234", n.c_str(), "46009", "43200000", "125000", "t"};
                     PQclear(PQexecPrepared(raw, "ins", 6, ins, nullptr, nullptr, 0));
                     const char* upd[] = {n.c_str()};
                     PQclear(PQexecPrepared(raw, "upd", 1, upd, nullptr, nullptr, 0));
                     PGresult* c = PQexec(raw, "COMMIT");
                     const bool ok = PQresultStatus(c) == PGRES_COMMAND_OK;
                     PQclear(c);
                     if (!ok) return false;
                     if (round > 0) floorLat.push_back(bench::Now() - c0);
                 }
                 seconds = bench::Now() - t0;
                 const std::string want = std::to_string(onServer.n);
                 return PgScalar(raw, "SELECT count(*) FROM corvelparking.movimentodia") == want &&
                        PgScalar(raw, "SELECT \"Cliente\" FROM geral.caixa") == want;
             }},
        };
        bench::Rounds r;
        if (!bench::RunRounds(cs, o.rounds, r)) throw std::runtime_error("a run failed");
        bench::PrintTable("Two-alias commit, " + std::to_string(batch) + " commits per round, server fsync " +
                              (noFsync ? "off" : "on"),
                          r, "ms", 1000.0);
        const auto line = [](const char* who, const std::vector<double>& v) {
            std::printf("per commit, %-24s p50 %.3f ms  p99 %.3f ms\n", who, Percentile(v, 0.5) * 1e3,
                        Percentile(v, 0.99) * 1e3);
        };
        line("layer on the server:", onServer.lat);
        line("layer on SQLite NORMAL:", onNormal.lat);
        line("layer on SQLite FULL:", onFull.lat);
        line("libpq by hand:", floorLat);
        std::printf("server / SQLite NORMAL p50 %.2fx, p99 %.2fx; server / SQLite FULL p50 %.2fx; layer / floor p50 %.2fx\n",
                    Percentile(onServer.lat, 0.5) / Percentile(onNormal.lat, 0.5),
                    Percentile(onServer.lat, 0.99) / Percentile(onNormal.lat, 0.99),
                    Percentile(onServer.lat, 0.5) / Percentile(onFull.lat, 0.5),
                    Percentile(onServer.lat, 0.5) / Percentile(floorLat, 0.5));
        PQfinish(raw);
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "database error %d: %s\n", e.Number, e.Message.c_str());
        rc = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    Script({"remove", server});
    return rc;
}
