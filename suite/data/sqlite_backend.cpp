// The SQLite engine behind the dataset layer: one database file in WAL mode
// shared by every program of the suite through SQLite's own locking.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

#include "rtl/sysutils.h"
#include "suite/data/backend.h"
#include "suite/data/db_error.h"

namespace suite::data {

// A dot splits the name into quoted parts and an inner quote is doubled: `main.a"b` becomes
// `"main"."a""b"`. A dot therefore can't be part of a single identifier.
std::string QuoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        if (c == '.') {
            out += "\".\"";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Renders a value as SQL text for places that take no bound parameter, such as the DEFAULT clause
// in ColumnRules. The case numbers are positions in the StorageValue variant, so reordering its
// alternatives breaks this switch and the one in Bind.
std::string LiteralSql(const StorageValue& v) {
    switch (v.index()) {
        case 1: return std::to_string(std::get<int64_t>(v));
        case 2: {
            char buf[40];
            // Seventeen significant digits are enough for a double to read back as the same value;
            // 0.1 is written as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v));
            return buf;
        }
        case 3: {
            std::string out = "'";
            for (char c : std::get<std::string>(v)) {
                // A single quote is doubled so that it can't end the literal: O'Neil becomes
                // 'O''Neil'.
                if (c == '\'') out += '\'';
                out += c;
            }
            return out + "'";
        }
        default: return "NULL";
    }
}

namespace {

// Must follow the failing call directly, because sqlite3_errmsg describes the most recent call on
// the connection.
[[noreturn]] void RaiseEngine(sqlite3* db) { RaiseDb(DbError::Engine, {db ? sqlite3_errmsg(db) : "out of memory"}); }

// Owns one compiled statement and finalizes it on destruction. The busy flag links it to
// SqliteConnection::Prepare, which lends a cached statement again only after Reset has cleared the
// flag.
class SqliteStatement : public Statement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    // Parameter numbers start at 1, while Column counts from 0.
    void Bind(int index, const StorageValue& v) override {
        busy = true;
        int rc;
        switch (v.index()) {
            case 0: rc = sqlite3_bind_null(stmt_, index); break;
            case 1: rc = sqlite3_bind_int64(stmt_, index, std::get<int64_t>(v)); break;
            case 2: rc = sqlite3_bind_double(stmt_, index, std::get<double>(v)); break;
            case 3: {
                const auto& s = std::get<std::string>(v);
                // SQLITE_TRANSIENT makes SQLite copy the bytes now, so `v` need not live until
                // Step. An empty string still has a non-null data pointer and is bound as empty
                // text, not as NULL.
                rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            default: {
                const auto& b = std::get<Blob>(v).Bytes;
                rc = sqlite3_bind_blob64(stmt_, index, b.data(), b.size(), SQLITE_TRANSIENT);
                break;
            }
        }
        if (rc != SQLITE_OK) RaiseEngine(db_);
    }

    // True means a row is ready for Column, false that the statement has finished; anything else,
    // a busy timeout included, is raised.
    bool Step() override {
        busy = true;
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // The statement's own error text; reset clears it for the next use.
        const std::string msg = sqlite3_errmsg(db_);
        sqlite3_reset(stmt_);
        RaiseDb(DbError::Engine, {msg});
    }

    // Goes by the type of the value in the current row, not by the column's declaration, so a NULL
    // in any column comes back as the empty alternative.
    StorageValue Column(int i) const override {
        switch (sqlite3_column_type(stmt_, i)) {
            case SQLITE_INTEGER: return int64_t(sqlite3_column_int64(stmt_, i));
            case SQLITE_FLOAT: return sqlite3_column_double(stmt_, i);
            case SQLITE_TEXT: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
                // The text pointer is fetched before the byte count because fetching it may
                // convert the value and change its length. Passing the count also keeps embedded
                // zero bytes.
                return std::string(p ? p : "", size_t(sqlite3_column_bytes(stmt_, i)));
            }
            case SQLITE_BLOB: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
                // SQLite gives a null pointer for a zero-length blob, and a std::string must not
                // be built from null, hence the fallback to "".
                return Blob{std::string(p ? p : "", size_t(sqlite3_column_bytes(stmt_, i)))};
            }
            default: return {};
        }
    }

    void Reset() override {
        sqlite3_reset(stmt_);
        // sqlite3_reset keeps the bound values; without this call the next user of the cached
        // statement could run with the previous parameters.
        sqlite3_clear_bindings(stmt_);
        busy = false;
    }

    bool busy = false;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// Table-use locks: one byte per table in a lock file beside the database,
// held as open-file-description locks so that two datasets of one process
// see each other just as two processes do, and a process that dies lets go.
class FileTableUse : public TableUse {
public:
    // Takes ownership of the descriptor. The lock lasts as long as this object, since closing the
    // descriptor gives it up.
    explicit FileTableUse(int fd) : fd_(fd) {}
    ~FileTableUse() override { ::close(fd_); }

private:
    int fd_;
};

// The tables are STRICT, and SQLite accepts only a short list of type names there; these four are
// on it.
const char* TypeSql(FieldType t) {
    switch (StorageClassOf(t)) {
        case StorageClass::Integer: return "INTEGER";
        case StorageClass::Real: return "REAL";
        case StorageClass::Text: return "TEXT";
        default: return "BLOB";
    }
}


// The default and the range checks of a column.
std::string ColumnRules(const FieldDef& f) {
    const std::string q = QuoteName(f.Name);
    std::string sql;
    if (!f.Default.IsNull()) sql += " DEFAULT " + LiteralSql(ToStorage(f.Default, f.Type, f.Size, f.Name));
    // A CHECK fails only when it is false, and a comparison with NULL is not false, so these rules
    // still let an optional field stay empty.
    if (f.Type == FieldType::Logical) sql += " CHECK (" + q + " IN (0, 1))";
    // SQLite integers hold 64 bits, so the narrower field types need a range of their own: 40000
    // is refused in a Short column but accepted in a Long one.
    if (f.Type == FieldType::Short) sql += " CHECK (" + q + " BETWEEN -32768 AND 32767)";
    if (f.Type == FieldType::Long) sql += " CHECK (" + q + " BETWEEN -2147483648 AND 2147483647)";
    return sql;
}

class SqliteConnection : public Connection {
public:
    // The destructor doesn't run when a constructor throws, so each failure path below closes the
    // handle itself.
    SqliteConnection(const std::string& path, const ConnectionOptions& options) : path_(path) {
        // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one
        // connection at the same time.
        const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle, which carries the error text and has to
            // be closed. The message is copied first because closing frees it.
            const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            RaiseDb(DbError::DatabaseOpen, {path, msg});
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, options.BusyTimeoutMs);
        try {
            Execute("PRAGMA journal_mode=WAL");
            // The journal mode is kept in the database file, but this setting belongs to the
            // connection and must be made on every open. In WAL mode, FULL syncs the log at each
            // commit, while NORMAL may lose the latest commits in a power failure.
            Execute(options.SynchronousFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        } catch (...) {
            sqlite3_close(db_);
            db_ = nullptr;
            throw;
        }
    }

    ~SqliteConnection() override {
        // Dropping the cache finalizes the statements nobody else holds. If a lease is still out,
        // sqlite3_close_v2 puts off the real close until its statement is finalized.
        cache_.clear();
        sqlite3_close_v2(db_);
    }

    const SqlDialect& Dialect() const override {
        static const SqlDialect dialect;
        return dialect;
    }

    // Lends the cached statement for this exact text, or compiles a new one. Cached entries stay
    // until the connection closes, so changing values belong in bound parameters and not in the
    // SQL text.
    StatementLease Prepare(const std::string& sql) override {
        auto it = cache_.find(sql);
        if (it != cache_.end() && !it->second->busy) {
            // Marked here and not at the first Bind, so that a second Prepare of the same text in
            // between can't get the same statement.
            it->second->busy = true;
            return StatementLease(it->second);
        }
        sqlite3_stmt* stmt = nullptr;
        // When the cached statement is in use, as in nested loops over the same query, the extra
        // one is compiled without the long-life hint and isn't cached.
        const unsigned flags = it == cache_.end() ? SQLITE_PREPARE_PERSISTENT : 0;
        if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), flags, &stmt, nullptr) != SQLITE_OK)
            RaiseEngine(db_);
        auto s = std::make_shared<SqliteStatement>(db_, stmt);
        s->busy = true;
        if (it == cache_.end()) cache_.emplace(sql, s);
        return StatementLease(s);
    }

    // Accepts several statements separated by semicolons and discards any rows. It stops at the
    // first error; what ran before stays in effect unless an open transaction is rolled back.
    void Execute(const std::string& sql) override {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            RaiseDb(DbError::Engine, {msg});
        }
    }

    int64_t Changes() override { return sqlite3_changes64(db_); }
    // Equals the new row's key because CreateTable makes each key an INTEGER PRIMARY KEY, which
    // SQLite uses as the rowid.
    int64_t LastInsertKey() override { return sqlite3_last_insert_rowid(db_); }

    // IMMEDIATE takes the write lock at once: a transaction that read first
    // and wrote later could otherwise find its snapshot outdated and fail
    // instead of waiting.
    void Begin() override { Execute("BEGIN IMMEDIATE"); }
    void Commit() override { Execute("COMMIT"); }
    void Rollback() override {
        // SQLite ends a transaction by itself after some errors, such as a full disk, and a
        // further ROLLBACK would then fail. The result is ignored, so this can run during error
        // handling without raising.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool InTransaction() override { return !sqlite3_get_autocommit(db_); }

    void EnsureCatalogue() override {
        // IF NOT EXISTS makes this repeatable, but it doesn't bring an existing table to a new
        // layout. With NOCASE on alias and name, `Geral` and `GERAL` count as the same alias.
        Execute(
            "CREATE TABLE IF NOT EXISTS vx_catalogue (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "alias TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, stored TEXT NOT NULL UNIQUE, "
            "key_column TEXT NOT NULL, key_is_field INTEGER NOT NULL, primary_key TEXT NOT NULL, "
            "UNIQUE (alias, name)) STRICT;"
            "CREATE TABLE IF NOT EXISTS vx_fields (table_id INTEGER NOT NULL, position INTEGER NOT NULL, "
            "name TEXT NOT NULL, type TEXT NOT NULL, size INTEGER NOT NULL, required INTEGER NOT NULL, "
            "default_text TEXT, PRIMARY KEY (table_id, position)) STRICT;"
            "CREATE TABLE IF NOT EXISTS vx_indexes (table_id INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, "
            "stored TEXT NOT NULL, fields TEXT NOT NULL, descending INTEGER NOT NULL, is_unique INTEGER NOT NULL, "
            "PRIMARY KEY (table_id, name)) STRICT;");
    }

    // Required isn't turned into NOT NULL here as it is in CreateTable: SQLite refuses to add a
    // NOT NULL column that has no non-null default.
    void AddColumn(const std::string& stored, const FieldDef& f) override {
        const std::string q = QuoteName(f.Name);
        Execute("ALTER TABLE " + QuoteName(stored) + " ADD COLUMN " + q + " " + TypeSql(f.Type) + ColumnRules(f));
    }

    std::string StoredName(const std::string& ns, const std::string& name) const override {
        // Keeps equal table names of different aliases apart in one file: `Geral` and `Caixa` give
        // `geral__caixa`.
        return rtl::LowerCase(ns) + "__" + rtl::LowerCase(name);
    }

    void CreateTable(const StoredTable& t) override {
        std::string sql = "CREATE TABLE " + QuoteName(t.Stored) + " (";
        bool first = true;
        for (const FieldDef& f : t.Fields) {
            if (!first) sql += ", ";
            first = false;
            const std::string q = QuoteName(f.Name);
            sql += q + " " + TypeSql(f.Type);
            // The key column skips NOT NULL, default and range checks. AUTOINCREMENT requires the
            // type INTEGER, so a key field must have integer storage.
            if (t.KeyIsField && f.Name == t.KeyColumn) {
                // Codes are never handed out twice, not even after the
                // highest one was deleted.
                sql += " PRIMARY KEY AUTOINCREMENT";
                continue;
            }
            // A required Short field `Vaga` ends up as `"Vaga" INTEGER NOT NULL CHECK ("Vaga"
            // BETWEEN -32768 AND 32767)`.
            if (f.Required) sql += " NOT NULL";
            sql += ColumnRules(f);
        }
        // Without a key among its fields, the table gets a separate key column after them.
        if (!t.KeyIsField) sql += ", " + QuoteName(t.KeyColumn) + " INTEGER PRIMARY KEY AUTOINCREMENT";
        sql += ", vx_version INTEGER NOT NULL DEFAULT 0) STRICT;";
        for (const auto& ix : t.Indexes) {
            sql += std::string("CREATE ") + (ix.Unique ? "UNIQUE " : "") + "INDEX " + QuoteName(ix.Stored) + " ON " +
                   QuoteName(t.Stored) + " (";
            for (size_t i = 0; i < ix.Fields.size(); ++i) {
                if (i) sql += ", ";
                // Letter case is folded for text only: a folding collation on a
                // number or date column would keep the planner from using the
                // index for the plain comparisons filters make on it.
                sql += QuoteName(ix.Fields[i]) +
                       (StorageClassOf(t.TypeOf(ix.Fields[i])) == StorageClass::Text ? " COLLATE NOCASE" : "") +
                       (ix.Descending ? " DESC" : "");
            }
            sql += ");";
        }
        Execute(sql);
    }

    std::vector<ColumnInfo> TableColumns(const std::string& stored) override {
        std::vector<ColumnInfo> out;
        auto s = Prepare("SELECT name, type FROM pragma_table_info(?)");
        s->Bind(1, stored);
        while (s->Step())
            out.push_back({std::get<std::string>(s->Column(0)), std::get<std::string>(s->Column(1))});
        return out;
    }

    // Returns at once, with null when another holder's lock conflicts. Shared uses coexist; an
    // exclusive one tolerates no other.
    std::unique_ptr<TableUse> UseTable(int64_t tableId, bool exclusive) override {
        const std::string lockPath = path_ + "-vxlock";
        // Every call opens the file anew, because the lock belongs to the open file description; a
        // duplicated descriptor would share the lock instead of conflicting with it.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) RaiseDb(DbError::DatabaseOpen, {lockPath, std::strerror(errno)});
        struct flock fl {};
        fl.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
        fl.l_whence = SEEK_SET;
        // Table 7 locks byte 7. A lock may lie beyond the end of the file, so nothing has to be
        // written there.
        fl.l_start = off_t(tableId);
        fl.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            // Saved first because close may change errno.
            const int err = errno;
            ::close(fd);
            if (err == EAGAIN || err == EACCES) return nullptr;
            RaiseDb(DbError::DatabaseOpen, {lockPath, std::strerror(err)});
        }
        return std::make_unique<FileTableUse>(fd);
    }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::shared_ptr<SqliteStatement>> cache_;
};

}  // namespace

std::unique_ptr<Connection> OpenSqlite(const std::string& path, const ConnectionOptions& options) {
    return std::make_unique<SqliteConnection>(path, options);
}

}  // namespace suite::data
