#pragma once
// TSession: the suite database as one program sees it. It reads the alias
// map, opens each database file once (one connection per file), keeps the
// catalogue of tables per alias, creates tables, and runs transactions.
//
// By default every alias lives in one database file, so one transaction is
// atomic over all of them (the exit writes the stay on CorvelParking and the
// cash record on Geral together). An alias may be mapped to a file of its
// own; such a file works for reads and for transactions of its own, and a
// transaction that would write to two files is refused.
//
// With a database server (an alias map entry or [Options] Service= naming a
// libpq service), every alias is a schema of the server's one database, so a
// transaction stays atomic over them just the same.
//
// A session is an object, never a global: each program (and each test)
// makes its own and hands it to its datasets.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "suite/data/backend.h"
#include "suite/data/field_types.h"

namespace suite::data {

// A table as the catalogue records it.
struct TableInfo {
    int64_t Id = 0;
    std::string Alias, Name, Stored, KeyColumn;
    bool KeyIsField = false;
    std::vector<FieldDef> Fields;
    std::vector<std::string> PrimaryKey;
    std::vector<IndexDef> Indexes;
    // -1 when missing; names ignore case.
    int FieldIndex(const std::string& name) const;
    const IndexDef* FindIndex(const std::string& name) const;
};

struct SessionOptions {
    // Empty: $XDG_CONFIG_HOME/corvelparking/aliases.ini.
    std::string AliasFile;
    // Empty: $XDG_DATA_HOME/corvelparking/suite.db.
    std::string DefaultDatabase;
    // Unset: the alias file's [Options] Synchronous (FULL or NORMAL).
    std::optional<bool> SynchronousFull;
    int BusyTimeoutMs = 5000;
};

class TSession {
public:
    explicit TSession(SessionOptions options = {});
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // The aliases of an installation, each in the default database unless
    // the alias file maps them otherwise.
    static const std::vector<std::string>& SuiteAliases();

    // The database file of an alias; EDatabaseError when the alias is unknown.
    std::string AliasDatabase(const std::string& alias) const;
    const std::string& DefaultDatabase() const { return defaultDb_; }

    // Where an alias's tables live inside its database: the alias itself in
    // a file, its schema on a server.
    std::string Namespace(const std::string& alias) const;

    // The connection of an alias's database, opened on first use.
    Connection& ConnectionFor(const std::string& alias);

    bool TableExists(const std::string& alias, const std::string& tableName);
    // EDatabaseError when the alias or the table does not exist.
    TableInfo FindTable(const std::string& alias, const std::string& tableName);
    void CreateTable(const std::string& alias, const TableDef& def);
    // Adds a field after the table's last one (a newer version of its
    // definition); nothing happens when the table already has it.
    void AddField(const std::string& alias, const std::string& tableName, const FieldDef& field);

    // A transaction over any aliases of one database. With aliases named, they
    // are checked at once; otherwise the first write fixes the database. A
    // write to a second database rolls the whole transaction back and raises.
    void StartTransaction(const std::vector<std::string>& aliases = {});
    void Commit();
    void Rollback();
    bool InTransaction() const { return inTransaction_; }

    // Runs `work` as a write on `conn`: inside the session's transaction, or
    // in a transaction of its own that commits when `work` returns.
    void Write(Connection& conn, const std::function<void()>& work);

private:
    struct Db {
        std::string Path;
        std::unique_ptr<Connection> Conn;
    };
    Db& Open(const std::string& path);

    SessionOptions options_;
    std::string defaultDb_;
    bool synchronousFull_ = false;
    std::map<std::string, std::string> aliases_;  // lower-case alias -> file or service=NAME
    std::map<std::string, std::string> schemas_;  // lower-case alias -> schema on a server
    std::map<std::string, Db> dbs_;               // file -> open database
    bool inTransaction_ = false;
    Connection* txConn_ = nullptr;
};

}  // namespace suite::data
