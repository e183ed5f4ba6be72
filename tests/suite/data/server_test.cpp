// The layer on a database server and what only a server brings: the alias
// map naming a service and schemas, a session the server drops, and the
// server itself dying in the middle of the writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/suite/data/data_fixture.h"

namespace datatest {
namespace {

// This program is about the server whatever the run asks for.
const bool kOnServer = (setenv("VX_DATA_BACKEND", "postgres", 1), true);

std::unique_ptr<TSession> MappedSession(const testsupport::TempDir& dir, const std::string& map) {
    testsupport::WriteFile(dir / "aliases.ini", map);
    SessionOptions o;
    o.DefaultDatabase = (dir / "suite.db").string();
    o.AliasFile = (dir / "aliases.ini").string();
    return std::make_unique<TSession>(o);
}

std::string HostSchema() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string out;
    for (char c : std::string(host)) {
        if (c == '.') break;
        out += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c))) : '_';
    }
    return "cxlocal_" + out;
}

TEST(ServerAliasMap, ServiceAndSchemasComeFromTheMapAndNothingElseMay) {
    ASSERT_TRUE(kOnServer);
    REQUIRE_PEER("psql");
    Db db;  // an empty server database
    testsupport::TempDir dir;
    auto s = MappedSession(dir,
                           "[Options]\nService=vxtest\n"
                           "[Aliases]\nCorvelParking=\nGeral=schema=geral_lote2\n"
                           "CxLocal=service=vxtest; schema=CxLocal_%HOST%\nEstoque=estoque.db\n");
    EXPECT_EQ(s->AliasDatabase("CorvelParking"), "service=vxtest");
    EXPECT_EQ(s->Namespace("Geral"), "geral_lote2");
    EXPECT_EQ(s->Namespace("cxlocal"), HostSchema());
    EXPECT_EQ(s->AliasDatabase("Estoque"), (dir / "estoque.db").string());
    s->CreateTable("CorvelParking", MovimentoDef());
    s->CreateTable("Geral", CaixaDef());
    s->CreateTable("CxLocal", CaixaDef());
    {
        // One transaction over two schemas.
        auto mov = OpenTable(*s, "CorvelParking", "MovimentoDia");
        auto cx = OpenTable(*s, "CxLocal", "Caixa");
        s->StartTransaction({"CorvelParking", "CxLocal"});
        mov->Append();
        mov->FieldByName("Veiculo").SetAsString("ABC1234");
        mov->Post();
        cx->Append();
        cx->FieldByName("Tipo").SetAsString("E");
        cx->Post();
        s->Commit();
    }
    const PgServer& pg = PgServer::Get();
    EXPECT_EQ(pg.Psql("select string_agg(alias || '.' || name || '=' || stored, ' ' order by id) from vx_catalogue"),
              "corvelparking.MovimentoDia=corvelparking.movimentodia geral_lote2.Caixa=geral_lote2.caixa " +
                  HostSchema() + ".Caixa=" + HostSchema() + ".caixa\n");
    EXPECT_EQ(pg.Psql("select count(*) from " + HostSchema() + ".caixa"), "1\n");
    EXPECT_EQ(pg.Psql("select count(*) from geral_lote2.caixa"), "0\n");

    // A password (or any other connection setting) has no place in the map,
    // and a schema name is a plain name.
    for (const char* entry : {"service=vxtest;password=segredo", "service=vxtest;host=/tmp", "schema=a;b",
                              "service=vx test", "schema=x\"y"}) {
        testsupport::TempDir d;
        EXPECT_DB_ERROR(MappedSession(d, std::string("[Options]\nService=vxtest\n[Aliases]\nGeral=") + entry + "\n"),
                        DbError::BadDefinition);
    }
}

TEST(ServerConnection, ADroppedSessionReportsItsNumberAndRollsTheTransactionBack) {
    REQUIRE_PEER("psql");
    Db db;
    db.session->CreateTable("CorvelParking", MovimentoDef());
    db.session->CreateTable("Geral", CaixaDef());
    auto mov = OpenTable(*db.session, "CorvelParking", "MovimentoDia");
    auto cx = OpenTable(*db.session, "Geral", "Caixa");
    mov->Append();
    mov->FieldByName("Veiculo").SetAsString("OLD0001");
    mov->Post();

    db.session->StartTransaction();
    mov->Edit();
    mov->FieldByName("Veiculo").SetAsString("NEW0001");
    mov->Post();
    // The administrator (or a network fault) ends the session mid-exit.
    EXPECT_EQ(PgServer::Get().Psql("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                   "where application_name = 'corvelparking'"),
              "1\n");
    cx->Append();
    cx->FieldByName("Tipo").SetAsString("E");
    EXPECT_DB_ERROR(cx->Post(), DbError::ConnectionLost);
    db.session->Rollback();
    EXPECT_EQ(PgServer::Get().Psql("select string_agg(\"Veiculo\", ',') from corvelparking.movimentodia"),
              "OLD0001\n");
    EXPECT_EQ(PgServer::Get().Psql("select count(*) from geral.caixa"), "0\n");

    // The next transaction opens a new session and goes through.
    cx->Cancel();
    mov->Cancel();
    mov->Refresh();
    db.session->StartTransaction();
    mov->Edit();
    mov->FieldByName("Veiculo").SetAsString("NEW0001");
    mov->Post();
    cx->Append();
    cx->FieldByName("Tipo").SetAsString("E");
    cx->Post();
    db.session->Commit();
    EXPECT_EQ(PgServer::Get().Psql("select string_agg(\"Veiculo\", ',') from corvelparking.movimentodia"),
              "NEW0001\n");
    EXPECT_EQ(PgServer::Get().Psql("select count(*) from geral.caixa"), "1\n");
}

// A statement the server refuses is undone alone, as on the suite file: the
// transaction around it goes on and commits what else it wrote.
TEST(ServerConnection, AFailedStatementIsUndoneAloneInsideATransaction) {
    REQUIRE_PEER("psql");
    Db db;
    TableDef def = MovimentoDef();
    def.Indexes.push_back({"iPlacaUnica", {"Veiculo"}, false, true});
    db.session->CreateTable("CorvelParking", def);
    db.session->CreateTable("Geral", CaixaDef());
    auto mov = OpenTable(*db.session, "CorvelParking", "MovimentoDia");
    auto cx = OpenTable(*db.session, "Geral", "Caixa");
    db.session->StartTransaction();
    mov->Append();
    mov->FieldByName("Veiculo").SetAsString("ABC1234");
    mov->Post();
    mov->Append();
    mov->FieldByName("Veiculo").SetAsString("abc1234");  // the same plate, folded
    EXPECT_DB_ERROR(mov->Post(), DbError::Engine);
    mov->Cancel();
    cx->Append();
    cx->FieldByName("Tipo").SetAsString("E");
    cx->Post();
    EXPECT_EQ(PgServer::Get().Psql("select count(*) from corvelparking.movimentodia"), "0\n");
    db.session->Commit();
    EXPECT_EQ(PgServer::Get().Psql("select string_agg(\"Veiculo\", ',') from corvelparking.movimentodia"),
              "ABC1234\n");
    EXPECT_EQ(PgServer::Get().Psql("select count(*) from geral.caixa"), "1\n");
}

// The server stopped the hard way while a writer runs its two-alias exits:
// after the restart the two aliases agree (both old or both new), nothing
// the writer saw committed is missing, and the writer heard the numbered
// error rather than carrying on.
TEST(ServerCrash, AnImmediateStopMidRunLeavesEveryExitWholeOrAbsent) {
    REQUIRE_PEER("psql");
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
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        int code = 90;
        try {
            auto s = db.NewSession();
            auto mov = OpenTable(*s, "CorvelParking", "MovimentoDia");
            auto cx = OpenTable(*s, "Geral", "Caixa");
            for (int64_t n = 1;; ++n) {
                s->StartTransaction();
                mov->Append();
                mov->FieldByName("Cliente").SetAsInteger(n);
                mov->Post();
                cx->Edit();
                cx->FieldByName("Cliente").SetAsInteger(n);
                cx->Post();
                s->Commit();
                // Tells the parent what is committed for sure.
                const std::string line = std::to_string(n) + "\n";
                if (write(fd[1], line.data(), line.size()) < 0) break;
            }
        } catch (const EDatabaseError& e) {
            code = e.Number == int32_t(DbError::ConnectionLost) ? 0 : 100 + (e.Number % 100);
        } catch (...) {
            code = 99;
        }
        _exit(code);
    }
    close(fd[1]);
    // Let some exits commit, then pull the plug.
    std::string seen;
    char buf[256];
    while (std::count(seen.begin(), seen.end(), '\n') < 30) {
        const ssize_t n = read(fd[0], buf, sizeof buf);
        ASSERT_GT(n, 0);
        seen.append(buf, size_t(n));
    }
    PgServer::Get().Stop(true);
    int status = 0;
    waitpid(pid, &status, 0);
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) seen.append(buf, size_t(n));
    close(fd[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    PgServer::Get().Start();

    int64_t committed = 0;
    for (size_t at = 0, nl; (nl = seen.find('\n', at)) != std::string::npos; at = nl + 1)
        committed = std::stoll(seen.substr(at, nl - at));
    auto s = db.NewSession();
    auto mov = OpenTable(*s, "CorvelParking", "MovimentoDia");
    auto cx = OpenTable(*s, "Geral", "Caixa");
    const int64_t counter = cx->FieldByName("Cliente").AsInteger();
    EXPECT_GE(counter, committed);
    EXPECT_EQ(mov->RecordCount(), counter);
    mov->Last();
    EXPECT_EQ(mov->FieldByName("Cliente").AsInteger(), counter);
}

}  // namespace
}  // namespace datatest
