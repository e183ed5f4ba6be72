// Several programs on one suite database: a post that would overwrite
// another process's change fails with the numbered error, a transaction over
// two database files is refused without writing, and a process killed in
// the middle of its transactions leaves each one whole or absent.
//
// The children are forked while this process holds no connection, so no
// engine state crosses the fork.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

#include "tests/suite/data/data_fixture.h"
#include "tests/support/rounds.h"

// The killed writers are forked by the hundred; under the address sanitizer
// a fork pays for every page the child touches, and the allocator's fill
// and deep stack records multiply those pages. Leaner settings for this
// suite alone keep the checks and make the forks cheap.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=4:max_malloc_fill_size=0:quarantine_size_mb=8";
}

namespace datatest {
namespace {

pid_t Child(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 90;
        try {
            code = body();
        } catch (const EDatabaseError& e) {
            code = 100 + (e.Number % 100);
        } catch (...) {
            code = 99;
        }
        _exit(code);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pipe {
    int fd[2];
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe() {
        close(fd[0]);
        close(fd[1]);
    }
    void Send() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
    bool Receive() {
        char c;
        return read(fd[0], &c, 1) == 1;
    }
};

TEST(TwoProcesses, APostOverAnotherProcesssChangeFailsAndLosesNothing) {
    Db db;
    db.session->CreateTable("CorvelParking", MovimentoDef());
    {
        auto t = OpenTable(*db.session, "CorvelParking", "MovimentoDia");
        t->Append();
        t->FieldByName("Veiculo").SetAsString("AAA0001");
        t->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromUnits(10));
        t->Post();
        t->Append();
        t->FieldByName("Veiculo").SetAsString("AAA0002");
        t->Post();
    }
    db.session.reset();

    Pipe go;
    const pid_t pid = Child([&] {
        // The other program: changes the first record, deletes the second.
        if (!go.Receive()) return 91;
        auto s = db.NewSession();
        auto t = OpenTable(*s, "CorvelParking", "MovimentoDia");
        t->Edit();
        t->FieldByName("Cliente").SetAsInteger(42);
        t->Post();
        t->Next();
        t->Delete();
        return 0;
    });

    auto s = db.NewSession();
    auto t = OpenTable(*s, "CorvelParking", "MovimentoDia");
    t->Edit();
    t->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromUnits(20));
    go.Send();
    ASSERT_EQ(Wait(pid), 0);

    EXPECT_DB_ERROR(t->Post(), DbError::RecordChanged);
    // The pending change is still there, and so is the other process's.
    EXPECT_EQ(t->State(), TDataSetState::dsEdit);
    EXPECT_EQ(t->FieldByName("Valor").AsCurrency(), rtl::Currency::FromUnits(20));
    auto check = OpenTable(*s, "CorvelParking", "MovimentoDia");
    EXPECT_EQ(check->FieldByName("Valor").AsCurrency(), rtl::Currency::FromUnits(10));
    EXPECT_EQ(check->FieldByName("Cliente").AsInteger(), 42);
    // Refresh and retry: both changes end up in the record.
    t->Cancel();
    t->Refresh();
    t->Edit();
    t->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromUnits(20));
    t->Post();
    check->Refresh();
    EXPECT_EQ(check->FieldByName("Valor").AsCurrency(), rtl::Currency::FromUnits(20));
    EXPECT_EQ(check->FieldByName("Cliente").AsInteger(), 42);
    // A record deleted by the other side can neither be edited nor written back.
    auto stale = OpenTable(*s, "CorvelParking", "MovimentoDia");
    check->Append();
    check->FieldByName("Veiculo").SetAsString("BBB");
    check->Post();
    stale->Refresh();
    stale->Last();
    EXPECT_EQ(stale->FieldByName("Veiculo").AsString(), "BBB");
    check->Delete();
    EXPECT_DB_ERROR(stale->Edit(), DbError::RecordDeleted);
    EXPECT_EQ(stale->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(stale->FieldByName("Veiculo").AsString(), "AAA0001");
    t->Last();
    t->Edit();
    t->FieldByName("Veiculo").SetAsString("CCC");
    check->Edit();
    check->FieldByName("Veiculo").SetAsString("DDD");
    check->Post();
    check->Delete();
    EXPECT_DB_ERROR(t->Post(), DbError::RecordDeleted);
}

TEST(TwoDatabases, ATransactionOverTwoFilesIsRefusedAndWritesNothing) {
    REQUIRE_PEER("sqlite3");
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "aliases.ini", "[Aliases]\nCorvelParking=\nGeral=geral.db\n");
    SessionOptions o;
    o.DefaultDatabase = (dir / "suite.db").string();
    o.AliasFile = (dir / "aliases.ini").string();
    TSession s(o);
    s.CreateTable("CorvelParking", MovimentoDef());
    s.CreateTable("Geral", CaixaDef());
    auto mov = OpenTable(s, "CorvelParking", "MovimentoDia");
    auto cx = OpenTable(s, "Geral", "Caixa");

    EXPECT_DB_ERROR(s.StartTransaction({"CorvelParking", "Geral"}), DbError::TwoDatabases);
    EXPECT_FALSE(s.InTransaction());

    s.StartTransaction();
    mov->Append();
    mov->FieldByName("Veiculo").SetAsString("AAA0001");
    mov->Post();
    cx->Append();
    cx->FieldByName("Tipo").SetAsString("T");
    EXPECT_DB_ERROR(cx->Post(), DbError::TwoDatabases);
    EXPECT_FALSE(s.InTransaction());
    const auto count = [&](const std::string& file, const std::string& table) {
        return testsupport::Run({"sqlite3", (dir / file).string(), "select count(*) from " + table}).output;
    };
    EXPECT_EQ(count("suite.db", "corvelparking__movimentodia"), "0\n");
    EXPECT_EQ(count("geral.db", "geral__caixa"), "0\n");

    // Each file on its own still takes transactions.
    s.StartTransaction({"Geral"});
    cx->Post();
    s.Commit();
    EXPECT_EQ(count("geral.db", "geral__caixa"), "1\n");
}

// The exit's two writes: the stay on one alias, the cash record on another.
// Four booths closing stays at once, each its own: every exit writes the
// stay and its cash record in one transaction, and at the end each stay is
// closed exactly once with its cash record beside it.
TEST(FourWriters, ExitsOnDistinctStaysAllLandWhole) {
    constexpr int kWriters = 4, kExits = 500;
    Db db;
    db.session->CreateTable("CorvelParking", MovimentoDef());
    db.session->CreateTable("Geral", CaixaDef());
    {
        auto mov = OpenTable(*db.session, "CorvelParking", "MovimentoDia");
        db.session->StartTransaction();
        for (int i = 0; i < kWriters * kExits; ++i) {
            mov->Append();
            mov->FieldByName("Veiculo").SetAsString("P" + std::to_string(i));
            mov->Post();
        }
        db.session->Commit();
    }
    db.session.reset();

    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w)
        pids.push_back(Child([&, w]() -> int {
            auto s = db.NewSession();
            auto mov = OpenTable(*s, "CorvelParking", "MovimentoDia");
            auto cx = OpenTable(*s, "Geral", "Caixa");
            for (int i = 0; i < kExits; ++i) {
                const int64_t code = int64_t(w) * kExits + i + 1;
                s->StartTransaction();
                if (!mov->FindKey({rtl::Variant(code)})) return 92;
                mov->Edit();
                mov->FieldByName("Finalizado").SetAsBoolean(true);
                mov->FieldByName("Valor").SetAsCurrency(rtl::Currency::FromUnits(code));
                mov->Post();
                cx->Append();
                cx->FieldByName("Cliente").SetAsInteger(code);
                cx->FieldByName("ValorVenda").SetAsCurrency(rtl::Currency::FromUnits(code));
                cx->Post();
                s->Commit();
            }
            return 0;
        }));
    for (pid_t pid : pids) EXPECT_EQ(Wait(pid), 0);

    auto s = db.NewSession();
    auto mov = OpenTable(*s, "CorvelParking", "MovimentoDia");
    auto cx = OpenTable(*s, "Geral", "Caixa");
    ASSERT_EQ(mov->RecordCount(), kWriters * kExits);
    ASSERT_EQ(cx->RecordCount(), kWriters * kExits);
    std::vector<int> seen(kWriters * kExits + 1, 0);
    for (cx->First(); !cx->Eof(); cx->Next()) {
        const int64_t code = cx->FieldByName("Cliente").AsInteger();
        ASSERT_TRUE(code >= 1 && code <= kWriters * kExits);
        ++seen[size_t(code)];
        EXPECT_EQ(cx->FieldByName("ValorVenda").AsCurrency(), rtl::Currency::FromUnits(code));
    }
    for (int code = 1; code <= kWriters * kExits; ++code) EXPECT_EQ(seen[size_t(code)], 1) << code;
    for (mov->First(); !mov->Eof(); mov->Next()) {
        EXPECT_TRUE(mov->FieldByName("Finalizado").AsBoolean());
        EXPECT_EQ(mov->FieldByName("Valor").AsCurrency(),
                  rtl::Currency::FromUnits(mov->FieldByName("Codigo").AsInteger()));
    }
}

// Rounds of the kill test: a server round costs a connection and a process,
// so CI runs fewer there; VX_KILL_ROUNDS asks for more.
int KillRounds() {
    if (const char* n = std::getenv("VX_KILL_ROUNDS")) return std::max(1, std::atoi(n));
    return testsupport::Rounds(OnServer() ? 20 : 60);
}

TEST(KilledWriter, EveryTransactionIsWholeOrAbsentAfterSigkill) {
    REQUIRE_PEER(OnServer() ? "psql" : "python3");
    Db db;
    db.session->CreateTable("CorvelParking", MovimentoDef());
    db.session->CreateTable("Geral", CaixaDef());
    {
        auto cx = OpenTable(*db.session, "Geral", "Caixa");
        cx->Append();
        cx->FieldByName("Cliente").SetAsInteger(0);
        cx->Post();
    }
    db.session.reset();

    std::mt19937 rng(53);
    int64_t committedAtLeast = 0;
    // Each kill at a random moment among the commits, with the database's
    // own check every twentieth; VX_KILL_ROUNDS sets the count, and
    // VORNIX_TEST_ROUNDS multiplies the default for a longer hunt.
    const int rounds = KillRounds();
    for (int round = 0; round < rounds; ++round) {
        Pipe started;
        const pid_t pid = Child([&]() -> int {
            auto s = db.NewSession();
            auto mov = OpenTable(*s, "CorvelParking", "MovimentoDia");
            auto cx = OpenTable(*s, "Geral", "Caixa");
            // Killed from its first commit on, so every kill lands among
            // the transactions rather than in the opening.
            const int64_t first = cx->FieldByName("Cliente").AsInteger() + 1;
            for (int64_t n = first;; ++n) {
                s->StartTransaction();
                mov->Append();
                mov->FieldByName("Cliente").SetAsInteger(n);
                mov->FieldByName("Finalizado").SetAsBoolean(true);
                mov->Post();
                cx->Edit();
                cx->FieldByName("Cliente").SetAsInteger(n);
                cx->Post();
                s->Commit();
                if (n == first) started.Send();
            }
        });
        ASSERT_TRUE(started.Receive());
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        kill(pid, SIGKILL);
        Wait(pid);

        auto s = db.NewSession();
        auto mov = OpenTable(*s, "CorvelParking", "MovimentoDia");
        auto cx = OpenTable(*s, "Geral", "Caixa");
        const int64_t counter = cx->FieldByName("Cliente").AsInteger();
        mov->Last();
        const int64_t last = mov->IsEmpty() ? 0 : mov->FieldByName("Cliente").AsInteger();
        ASSERT_EQ(mov->RecordCount(), counter) << "round " << round;
        ASSERT_EQ(last, counter) << "round " << round;
        ASSERT_GE(counter, committedAtLeast);
        committedAtLeast = counter;
        if (round % 20 == 19 || round == rounds - 1) {
            mov.reset();
            cx.reset();
            s.reset();
            if (OnServer()) {
                ASSERT_EQ(PgServer::Get().Psql(
                              "select (count(*) = max(k) and coalesce(max(m.\"Cliente\"), 0) = max(k))::text from "
                              "corvelparking.movimentodia m, (select \"Cliente\" k from geral.caixa) c"),
                          "true\n")
                    << "round " << round;
                continue;
            }
            const auto r = testsupport::Run(
                {"python3", "-c",
                 "import sqlite3, sys\n"
                 "c = sqlite3.connect(sys.argv[1])\n"
                 "n, m = c.execute('select count(*), coalesce(max(Cliente), 0) from corvelparking__movimentodia').fetchone()\n"
                 "k = c.execute('select Cliente from geral__caixa').fetchone()[0]\n"
                 "ok = c.execute('pragma integrity_check').fetchone()[0]\n"
                 "print(n == k == m, ok)\n",
                 db.path});
            ASSERT_EQ(r.output, "True ok\n") << "round " << round;
        }
    }
    EXPECT_GT(committedAtLeast, 0);
}

}  // namespace
}  // namespace datatest
