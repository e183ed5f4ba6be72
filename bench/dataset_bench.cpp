// The dataset layer against hand-written SQL on the same database file.
//
// Commit: the exit's two writes in one transaction over two aliases (a new
// stay on CorvelParking, the cash record's update on Geral) through TTable,
// against prepared INSERT and UPDATE statements between BEGIN IMMEDIATE and
// COMMIT (the floor), with synchronous NORMAL and FULL. Each round runs a
// batch of commits for each side, the order turning each round; the per
// commit times of the counted rounds give p50 and p99.
//
// Filtered open: a table of 1,000,000 stays opened on its plate index with a
// filter on one plate, and on its date index with a ten-day range, against
// the same SELECT written by hand plus the read of the first row.
//
//   dataset_bench [--rounds N]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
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

// Opens the hand-written side's own connection to the file the session also uses; the caller
// closes it. `full` has to match the session's SynchronousFull, or the two sides would pay for
// different durability.
sqlite3* OpenRaw(const std::string& path, bool full) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Two connections write to one file, so a held lock is waited for up to 5 seconds instead of
    // failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // WAL mode is stored in the database file, but synchronous belongs to the connection and has
    // to be set on each open.
    sqlite3_exec(db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return db;
}

// Ends the process on bad SQL, so callers use the result without a check; they finalize it
// themselves.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    return s;
}

// First column of the first row, or -1 when the step yields no row. The counts it is compared with
// start at 0 and only grow, so -1 cannot pass for a match.
int64_t Scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = Prepare(db, sql);
    const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
}

// Both contenders write to the same two tables of one file, taking turns and sharing the counter
// `n`, so each batch also proves that the other side's commits are still there.
void CommitBench(const std::string& dir, bool full, int rounds) {
    const std::string path = dir + "/commit-" + (full ? "full" : "normal") + ".db";
    // Has to happen before the session opens the file: check() expects exactly `n` stays with `n`
    // starting at 0, so rows kept from an earlier run would fail the warm-up.
    std::remove(path.c_str());
    SessionOptions o;
    // Both aliases end up in this one file, where the raw SQL finds their tables as
    // corvelparking__movimentodia and geral__caixa.
    o.DefaultDatabase = path;
    o.AliasFile = dir + "/none.ini";
    o.SynchronousFull = full;
    TSession session(o);
    session.CreateTable("CorvelParking", Movimento("MovimentoDia"));
    session.CreateTable("Geral", Caixa());
    TTable mov(session), cx(session);
    mov.SetDatabaseName("CorvelParking");
    mov.SetTableName("MovimentoDia.DB");
    // The stays posted below have Finalizado true, so none of them matches this filter.
    mov.SetFilter("Finalizado<>True");
    mov.SetFiltered(true);
    cx.SetDatabaseName("Geral");
    cx.SetTableName("Caixa.db");
    mov.Open();
    cx.Open();
    // The only cash record. The raw UPDATE addresses it as Codigo 1 and check() reads Cliente
    // without a WHERE, so the table must hold this single row; its 0 agrees with `n` before the
    // first commit.
    cx.Append();
    cx.FieldByName("Cliente").SetAsInteger(0);
    cx.Post();

    // Opened after the tables exist, because preparing a statement on a missing table ends the
    // process.
    sqlite3* raw = OpenRaw(path, full);
    sqlite3_stmt* ins = Prepare(raw,
                                "INSERT INTO corvelparking__movimentodia (Veiculo, Cliente, DataEnt, HoraEnt, Valor, "
                                "Finalizado) VALUES (?, ?, ?, ?, ?, ?)");
    // Raising vx_version by hand keeps the row's change counter moving as the layer expects, so
    // the dataset can tell that another writer was here.
    sqlite3_stmt* upd =
        Prepare(raw, "UPDATE geral__caixa SET Cliente = ?, vx_version = vx_version + 1 WHERE Codigo = 1");

    // With FULL each commit syncs the WAL to disk, with NORMAL it does not, hence the smaller
    // batch. Five counted rounds give 200 samples per side for FULL and 2000 for NORMAL, so the
    // p99 of FULL rests on only two or three commits.
    const int batch = full ? 40 : 400;
    // Counts the commits of both sides and is also the Cliente value written. With batches of 400,
    // the warm-up leaves it at 400 after the layer and 800 after the floor, and the stays and the
    // cash record must then say 800 too.
    int64_t n = 0;
    std::vector<double> oursLat, floorLat;
    // Reads through the raw connection, so it sees the layer's work only once committed. Both
    // contenders call it after taking their time.
    const auto check = [&] {
        return Scalar(raw, "SELECT count(*) FROM corvelparking__movimentodia") == n &&
               Scalar(raw, "SELECT Cliente FROM geral__caixa") == n;
    };
    std::vector<bench::Contender> cs = {
        {"layer (TTable, 2 aliases)",
         [&](int round, double& seconds) {
             const double t0 = bench::Now();
             for (int i = 0; i < batch; ++i) {
                 ++n;
                 // The sample spans the start of the transaction, both posts and the commit, the
                 // same stretch the floor measures.
                 const double c0 = bench::Now();
                 session.StartTransaction();
                 mov.Append();
                 mov.FieldByName("Veiculo").SetAsString("ABC1234");
                 mov.FieldByName("Cliente").SetAsInteger(n);
                 mov.FieldByName("DataEnt").SetAsDateTime(rtl::TDateTime(46009));
                 mov.FieldByName("HoraEnt").SetAsDateTime(rtl::TDateTime(0.5));
                 mov.FieldByName("Valor").SetAsCurrency(rtl::Currency::FromCents(1250));
                 mov.FieldByName("Finalizado").SetAsBoolean(true);
                 mov.Post();
                 cx.Edit();
                 cx.FieldByName("Cliente").SetAsInteger(n);
                 cx.Post();
                 session.Commit();
                 // RunRounds drops only the warm-up's batch time; these samples have to leave it
                 // out themselves.
                 if (round > 0) oursLat.push_back(bench::Now() - c0);
             }
             seconds = bench::Now() - t0;
             // Comes after `seconds` is set, so the reread is not charged to the layer.
             cx.Refresh();
             return check();
         }},
        {"floor (prepared statements)",
         [&](int round, double& seconds) {
             const double t0 = bench::Now();
             for (int i = 0; i < batch; ++i) {
                 ++n;
                 const double c0 = bench::Now();
                 // Takes the write lock at the start rather than at the first INSERT.
                 sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                 sqlite3_bind_text(ins, 1, "ABC1234", -1, SQLITE_STATIC);
                 sqlite3_bind_int64(ins, 2, n);
                 sqlite3_bind_int64(ins, 3, 46009);
                 // Times are milliseconds of the day: the layer's 0.5 day is 0.5 * 86,400,000 =
                 // 43,200,000.
                 sqlite3_bind_int64(ins, 4, 43200000);
                 // Money is stored in ten-thousandths: the layer's 1250 cents are 12.50, and 12.50
                 // * 10,000 = 125,000.
                 sqlite3_bind_int64(ins, 5, 125000);
                 sqlite3_bind_int64(ins, 6, 1);
                 sqlite3_step(ins);
                 // A stepped statement refuses new bindings until it is reset, so the next pass
                 // depends on this.
                 sqlite3_reset(ins);
                 sqlite3_bind_int64(upd, 1, n);
                 sqlite3_step(upd);
                 sqlite3_reset(upd);
                 if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
                 if (round > 0) floorLat.push_back(bench::Now() - c0);
             }
             seconds = bench::Now() - t0;
             // The layer's cash record moved on behind its back: it reads it again.
             return check();
         }},
    };
    bench::Rounds r;
    // The floor's updates change the counter the layer's dataset has read;
    // its next Edit reads the row again, as after any other writer.
    if (!bench::RunRounds(cs, rounds, r)) std::exit(1);
    // Ratios here are floor / layer: below 1 means the layer is slower.
    bench::PrintTable(std::string("Two-alias commit, synchronous ") + (full ? "FULL" : "NORMAL") + ", " +
                          std::to_string(batch) + " commits per round",
                      r, "ms", 1000.0);
    // The table's median covers a whole batch, these figures a single commit. The last one is also
    // turned round, layer over floor: a layer twice as slow shows about 0.50 in the table and
    // 2.00x here.
    std::printf("per commit: layer p50 %.3f ms p99 %.3f ms; floor p50 %.3f ms p99 %.3f ms; layer/floor p50 %.2fx\n\n",
                Percentile(oursLat, 0.5) * 1e3, Percentile(oursLat, 0.99) * 1e3, Percentile(floorLat, 0.5) * 1e3,
                Percentile(floorLat, 0.99) * 1e3, Percentile(oursLat, 0.5) / Percentile(floorLat, 0.5));
    std::fflush(stdout);
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so they
    // go first.
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    sqlite3_close(raw);
}

// Unlike the commit files, open.db is kept in the cache folder, and later runs reuse its million
// rows.
void OpenBench(const std::string& dir, int rounds) {
    const std::string path = dir + "/open.db";
    SessionOptions o;
    o.DefaultDatabase = path;
    o.AliasFile = dir + "/none.ini";
    TSession session(o);
    // The table's existence alone decides whether to fill it; after a change to the fill
    // statement, open.db has to be deleted for it to take effect.
    if (!session.TableExists("CorvelParking", "Movimento")) {
        session.CreateTable("CorvelParking", Movimento("Movimento"));
        sqlite3* raw = OpenRaw(path, false);
        // Generated inside the engine in one statement: plates spread over
        // 200,000 vehicles, ten years of days, a time of day per stay.
        const char* fill =
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999) "
            "INSERT INTO corvelparking__movimento (Veiculo, Cliente, DataEnt, HoraEnt, Valor, Finalizado) "
            "SELECT printf('P%06d', (i * 2654435761) % 200000), i % 5000, 44000 + i / 274, (i * 7919) % 86400000, "
            "(i % 300) * 100, 1 FROM n";
        if (sqlite3_exec(raw, fill, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "fill: %s\n", sqlite3_errmsg(raw));
            std::exit(1);
        }
        sqlite3_close(raw);
    }
    sqlite3* raw = OpenRaw(path, false);
    std::string plate;
    {
        sqlite3_stmt* s = Prepare(raw, "SELECT Veiculo FROM corvelparking__movimento WHERE Codigo = 500000");
        // The text belongs to the statement and is gone after finalize, so it is copied into
        // `plate` here.
        if (sqlite3_step(s) == SQLITE_ROW) plate = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    struct Case {
        const char* title;
        const char* index;
        std::string filter;
        const char* sql;
        std::vector<int64_t> ints;
        // Points into `plate`, which must stay unchanged while the cases are in use; null when the
        // case binds `ints` instead.
        const char* text;
    };
    // Expected sizes follow from the fill. The plate multiplier shares no factor with 200,000, so
    // each plate gets 1,000,000 / 200,000 = 5 stays. Each day holds 274 stays, so ten days give
    // 2740. The filter's dates are day first: 01/06/2022 is day 44713 and 11/06/2022, which is
    // excluded, is day 44723.
    const Case cases[] = {
        {"one plate (iPlaca)", "iPlaca", "Veiculo='" + plate + "'",
         "SELECT Codigo FROM corvelparking__movimento WHERE Veiculo = ?1 COLLATE NOCASE AND Veiculo = ?1 "
         "ORDER BY Veiculo COLLATE NOCASE, Codigo",
         {}, plate.c_str()},
        {"ten days (iData)", "iData", "DataEnt>=01/06/2022 and DataEnt<11/06/2022",
         "SELECT Codigo FROM corvelparking__movimento WHERE DataEnt >= ?1 AND DataEnt < ?2 ORDER BY DataEnt, HoraEnt, "
         "Codigo",
         {44713, 44723}, nullptr},
    };
    for (const auto& c : cases) {
        // The two counts start apart so that values never filled in cannot compare as equal.
        int64_t layerCount = -1, floorCount = -2;
        std::string layerFirst, floorFirst;
        std::vector<bench::Contender> cs = {
            {"layer (TTable.Open)",
             [&](int, double& seconds) {
                 const double t0 = bench::Now();
                 // Built anew each round inside the timed part, as the floor prepares its SELECT
                 // anew; it is destroyed after `seconds` is taken.
                 TTable t(session);
                 t.SetDatabaseName("CorvelParking");
                 t.SetTableName("Movimento.db");
                 t.SetIndexName(c.index);
                 t.SetFilter(c.filter);
                 t.SetFiltered(true);
                 t.Open();
                 // The count and the first row are read within the time because the floor, too,
                 // fetches all its keys and one row.
                 layerCount = t.RecordCount();
                 layerFirst = t.FieldByName("Codigo").AsString() + "/" + t.FieldByName("Veiculo").AsString();
                 seconds = bench::Now() - t0;
                 return layerCount > 0;
             }},
            {"floor (SELECT)",
             [&](int, double& seconds) {
                 const double t0 = bench::Now();
                 sqlite3_stmt* s = Prepare(raw, c.sql);
                 if (c.text) sqlite3_bind_text(s, 1, c.text, -1, SQLITE_STATIC);
                 // Binds from parameter 1, the same slot the text uses, so a case fills either
                 // `text` or `ints`: 44713 becomes ?1 and 44723 ?2.
                 for (size_t i = 0; i < c.ints.size(); ++i) sqlite3_bind_int64(s, int(i + 1), c.ints[i]);
                 std::vector<int64_t> keys;
                 while (sqlite3_step(s) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(s, 0));
                 sqlite3_finalize(s);
                 sqlite3_stmt* row = Prepare(raw, "SELECT Codigo, Veiculo FROM corvelparking__movimento WHERE Codigo = ?");
                 // Without any key this looks up Codigo 0, and the empty count then fails the
                 // round below.
                 sqlite3_bind_int64(row, 1, keys.empty() ? 0 : keys[0]);
                 if (sqlite3_step(row) == SQLITE_ROW)
                     floorFirst = std::to_string(sqlite3_column_int64(row, 0)) + "/" +
                                  reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
                 sqlite3_finalize(row);
                 floorCount = int64_t(keys.size());
                 seconds = bench::Now() - t0;
                 return floorCount > 0;
             }},
        };
        bench::Rounds r;
        if (!bench::RunRounds(cs, rounds, r)) std::exit(1);
        // Each round overwrites these values, so the last round's are compared. Both first rows
        // are written as Codigo/Veiculo, which checks the sort order as well as the count.
        if (layerCount != floorCount || layerFirst != floorFirst) {
            std::fprintf(stderr, "%s: layer %lld rows (%s), floor %lld rows (%s)\n", c.title, (long long)layerCount,
                         layerFirst.c_str(), (long long)floorCount, floorFirst.c_str());
            std::exit(1);
        }
        bench::PrintTable(std::string("Filtered open of 1,000,000 rows: ") + c.title + ", " +
                              std::to_string(layerCount) + " rows",
                          r, "ms", 1000.0);
        std::printf("\n");
    }
    sqlite3_close(raw);
}

}  // namespace

int main(int argc, char** argv) {
    // Only the round count is used from these options; this benchmark does not pin itself to the
    // CPU list.
    const bench::Options o = bench::ParseOptions(argc, argv);
    const std::string dir = (bench::CacheDir() / "dataset").string();
    std::filesystem::create_directories(dir);
    // The layer reports trouble by throwing EDatabaseError, while the raw SQLite side and failed
    // checks end the process directly.
    try {
        CommitBench(dir, false, o.rounds);
        CommitBench(dir, true, o.rounds);
        OpenBench(dir, o.rounds);
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "database error %d: %s\n", e.Number, e.Message.c_str());
        return 1;
    }
    return 0;
}
