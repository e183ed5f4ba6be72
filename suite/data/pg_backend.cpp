// The PostgreSQL engine behind the dataset layer, for tables shared by
// several workstations: every alias is a schema of one database, so one
// transaction stays atomic over all of them just as in the suite file.
//
// Values always travel as parameters, in text form and without a declared
// type, so the server gives each the type of the column it meets (a 1 is a
// boolean true in a Logical column and a number elsewhere); bytes travel as
// bytea's hex text. Names come only from the catalogue and are quoted.
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "rtl/sysutils.h"
#include "suite/data/backend.h"
#include "suite/data/db_error.h"

namespace suite::data {

namespace {

// Advisory lock classes of ours: the catalogue while tables are created, and
// the tables in use behind `Exclusive`.
constexpr int kCatalogueLock = 0x7658;
constexpr int kTableLock = 0x7659;

// Type numbers of the server's built-in types that come back in results.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

// '?' placeholders to $1, $2 ... outside quoted texts and names.
std::string NumberPlaceholders(const std::string& sql, int& count) {
    std::string out;
    count = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += "$" + std::to_string(++count);
        } else {
            out += c;
        }
    }
    return out;
}

std::string ParamText(const StorageValue& v) {
    switch (v.index()) {
        case 1:
        case 2: return LiteralSql(v);
        case 3: return std::get<std::string>(v);
        default: {
            static const char hex[] = "0123456789abcdef";
            std::string out = "\\x";
            for (unsigned char c : std::get<Blob>(v).Bytes) {
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            return out;
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

StorageValue ResultValue(const PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) return {};
    const char* p = PQgetvalue(r, row, col);
    const size_t n = size_t(PQgetlength(r, row, col));
    switch (PQftype(r, col)) {
        case kBool: return int64_t{p[0] == 't'};
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid: return int64_t(std::strtoll(p, nullptr, 10));
        case kFloat4:
        case kFloat8:
        case kNumeric: return std::strtod(p, nullptr);
        case kBytea: {
            Blob b;
            for (size_t i = 2; i + 1 < n; i += 2) b.Bytes += char(HexDigit(p[i]) * 16 + HexDigit(p[i + 1]));
            return b;
        }
        default: return std::string(p, n);
    }
}

// States in which the server has dropped the session: whatever transaction
// was open is gone with it.
bool LostSqlState(const char* state) {
    if (!state) return false;
    return std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P0", 4) == 0;
}

const char* TypeSql(const FieldDef& f) {
    switch (f.Type) {
        case FieldType::AutoInc:
        case FieldType::Money:
        case FieldType::Timestamp: return "bigint";
        case FieldType::Long:
        case FieldType::Date:
        case FieldType::Time: return "integer";
        case FieldType::Short: return "smallint";
        case FieldType::Number: return "double precision";
        case FieldType::Logical: return "boolean";
        case FieldType::Memo: return "text";
        case FieldType::Graphic: return "bytea";
        case FieldType::String: return nullptr;  // varchar(n)
    }
    return "text";
}

// Logical defaults as the words a boolean column takes.
std::string DefaultSql(const StorageValue& v, FieldType t) {
    if (t == FieldType::Logical && std::holds_alternative<int64_t>(v)) return std::get<int64_t>(v) ? "TRUE" : "FALSE";
    return LiteralSql(v);
}

// "schema.table" -> table: index names live in their table's schema.
std::string Unqualified(const std::string& stored) {
    const size_t dot = stored.find('.');
    return dot == std::string::npos ? stored : stored.substr(dot + 1);
}

class PgConnection;

class PgStatement : public Statement {
public:
    // `name` empty: run once, unprepared (a second lease of a busy text).
    PgStatement(PgConnection& c, std::string sql, std::string name, int params)
        : c_(c), sql_(std::move(sql)), name_(std::move(name)), binds_(size_t(params)) {}
    ~PgStatement() override {
        if (res_) PQclear(res_);
    }

    void Bind(int index, const StorageValue& v) override {
        busy = true;
        if (index < 1 || size_t(index) > binds_.size()) RaiseDb(DbError::Engine, {"parameter " + std::to_string(index)});
        binds_[size_t(index - 1)] = v;
    }

    bool Step() override;

    StorageValue Column(int i) const override {
        if (!res_ || row_ < 0 || row_ >= PQntuples(res_) || i >= PQnfields(res_)) return {};
        return ResultValue(res_, row_, i);
    }

    void Reset() override {
        if (res_) PQclear(res_);
        res_ = nullptr;
        ran_ = false;
        row_ = -1;
        for (auto& b : binds_) b = StorageValue{};
        busy = false;
    }

    bool busy = false;
    uint64_t preparedIn = 0;  // the session generation it was prepared in
    bool writes_ = false;     // INSERT, UPDATE or DELETE

private:
    friend class PgConnection;
    PgConnection& c_;
    std::string sql_, name_;
    std::vector<StorageValue> binds_;
    PGresult* res_ = nullptr;
    bool ran_ = false;
    int row_ = -1;
};

// The table-use locks of one connection. The server counts advisory locks
// per session, and one session serves every dataset of a program, so the
// holders inside the program are counted here and the server sees one
// holder per table: a second dataset of the same program is refused an
// exclusive hold exactly as another workstation is.
struct LockBook {
    PGconn* conn = nullptr;  // null once the connection is gone
    struct Holders {
        int Shared = 0;
        bool Exclusive = false;
    };
    std::map<int64_t, Holders> tables;

    bool ServerCall(const char* fn, int64_t table) {
        if (!conn) return false;
        const std::string a = std::to_string(kTableLock), b = std::to_string(int32_t(table));
        const char* values[] = {a.c_str(), b.c_str()};
        const std::string sql = std::string("SELECT ") + fn + "($1::integer, $2::integer)";
        PGresult* r = PQexecParams(conn, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
        PQclear(r);
        return ok;
    }

    void Release(int64_t table, bool exclusive) {
        auto it = tables.find(table);
        if (it == tables.end()) return;
        if (exclusive) {
            it->second.Exclusive = false;
            ServerCall("pg_advisory_unlock", table);
        } else if (--it->second.Shared == 0) {
            ServerCall("pg_advisory_unlock_shared", table);
        }
        if (!it->second.Exclusive && it->second.Shared == 0) tables.erase(it);
    }

    // After a new session: the server forgot every lock of the old one.
    void Retake() {
        for (const auto& [table, h] : tables) {
            if (h.Exclusive) ServerCall("pg_try_advisory_lock", table);
            if (h.Shared) ServerCall("pg_try_advisory_lock_shared", table);
        }
    }
};

class PgTableUse : public TableUse {
public:
    PgTableUse(std::shared_ptr<LockBook> book, int64_t table, bool exclusive)
        : book_(std::move(book)), table_(table), exclusive_(exclusive) {}
    ~PgTableUse() override { book_->Release(table_, exclusive_); }

private:
    std::shared_ptr<LockBook> book_;
    int64_t table_;
    bool exclusive_;
};

const SqlDialect& PgDialect() {
    static const SqlDialect d = [] {
        SqlDialect x;
        x.NullSafeEqual = " IS NOT DISTINCT FROM ";
        x.NullSafeNotEqual = " IS DISTINCT FROM ";
        // The columns sort by bytes (collation "C"), where lower() folds
        // ASCII letters only: the folding SQLite's NOCASE and the in-memory
        // evaluator do. The indexes hold the same expression.
        x.FoldOpen = "lower((";
        x.FoldClose = ")::text)";
        return x;
    }();
    return d;
}

class PgConnection : public Connection {
public:
    PgConnection(const std::string& service, const ConnectionOptions& options)
        : service_(service), options_(options), locks_(std::make_shared<LockBook>()) {
        const char* keys[] = {"service", "connect_timeout", "application_name", nullptr};
        const char* values[] = {service.c_str(), "10", "corvelparking", nullptr};
        conn_ = PQconnectdbParams(keys, values, 0);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            const std::string msg = conn_ ? rtl::Trim(PQerrorMessage(conn_)) : "out of memory";
            if (conn_) PQfinish(conn_);
            conn_ = nullptr;
            RaiseDb(DbError::DatabaseOpen, {"service=" + service, msg});
        }
        try {
            SetUpSession();
        } catch (...) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw;
        }
        locks_->conn = conn_;
    }

    ~PgConnection() override {
        cache_.clear();
        locks_->conn = nullptr;
        if (conn_) PQfinish(conn_);
    }

    const SqlDialect& Dialect() const override { return PgDialect(); }

    StatementLease Prepare(const std::string& sql) override {
        auto it = cache_.find(sql);
        if (it != cache_.end() && !it->second->busy) {
            it->second->busy = true;
            return StatementLease(it->second);
        }
        int params = 0;
        std::string text = NumberPlaceholders(sql, params);
        std::string name = it == cache_.end() ? "vx" + std::to_string(++statements_) : std::string();
        auto s = std::make_shared<PgStatement>(*this, std::move(text), std::move(name), params);
        s->busy = true;
        const std::string head = rtl::UpperCase(sql.substr(0, 7));
        s->writes_ = head.rfind("INSERT", 0) == 0 || head.rfind("UPDATE", 0) == 0 || head.rfind("DELETE", 0) == 0;
        if (it == cache_.end()) cache_.emplace(sql, s);
        return StatementLease(s);
    }

    void Execute(const std::string& sql) override {
        EnsureSession();
        PGresult* r = PQexec(conn_, sql.c_str());
        Check(r);
        NoteChanges(r);
        PQclear(r);
        if (txOpen_) KeepWrites();
    }

    int64_t Changes() override { return changes_; }

    int64_t LastInsertKey() override {
        // The last number any identity handed out in this session: the row
        // just inserted.
        EnsureSession();
        PGresult* r = PQexec(conn_, "SELECT lastval()");
        Check(r);
        const int64_t k = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
        PQclear(r);
        return k;
    }

    // Inside a transaction a failed statement would spoil the whole of it;
    // a savepoint kept just behind the last write undoes the failed
    // statement alone, as SQLite does, and the caller's transaction goes on.
    void Begin() override {
        Execute("BEGIN; SAVEPOINT vx_statement");
        txOpen_ = true;
    }

    void Commit() override {
        EnsureSession();
        PGresult* r = PQexec(conn_, "COMMIT");
        txOpen_ = false;
        Check(r);
        // A transaction in which a statement failed ends in a rollback,
        // which the server reports as a successful command.
        const bool undone = std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0;
        PQclear(r);
        if (undone) RaiseDb(DbError::Engine, {"transaction rolled back after a failed statement"});
    }

    void Rollback() override {
        txOpen_ = false;
        if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            PQclear(PQexec(conn_, "ROLLBACK"));
    }

    bool InTransaction() override {
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return txOpen_;
        return PQtransactionStatus(conn_) != PQTRANS_IDLE;
    }

    void EnsureCatalogue() override {
        // Two programs starting at once would race to create the same
        // tables; the lock makes the second wait and find them.
        Execute("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kCatalogueLock) +
                ", 0);"
                "CREATE TABLE IF NOT EXISTS vx_catalogue (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                "alias text NOT NULL, name text NOT NULL, stored text NOT NULL UNIQUE, key_column text NOT NULL, "
                "key_is_field bigint NOT NULL, primary_key text NOT NULL);"
                "CREATE UNIQUE INDEX IF NOT EXISTS vx_catalogue_name ON vx_catalogue (lower(alias), lower(name));"
                "CREATE TABLE IF NOT EXISTS vx_fields (table_id bigint NOT NULL, position bigint NOT NULL, "
                "name text NOT NULL, type text NOT NULL, size bigint NOT NULL, required bigint NOT NULL, "
                "default_text text, PRIMARY KEY (table_id, position));"
                "CREATE TABLE IF NOT EXISTS vx_indexes (table_id bigint NOT NULL, name text NOT NULL, "
                "stored text NOT NULL, fields text NOT NULL, descending bigint NOT NULL, is_unique bigint NOT NULL, "
                "PRIMARY KEY (table_id, name));"
                "COMMIT;");
    }

    std::string StoredName(const std::string& ns, const std::string& name) const override {
        return rtl::LowerCase(ns) + "." + rtl::LowerCase(name);
    }

    // A column's type and collation, as a new table and an added column have them.
    static std::string ColumnType(const FieldDef& f) {
        const char* type = TypeSql(f);
        std::string sql = type ? type : "varchar(" + std::to_string(f.Size) + ")";
        if (StorageClassOf(f.Type) == StorageClass::Text) sql += " COLLATE \"C\"";
        return sql;
    }

    void AddColumn(const std::string& stored, const FieldDef& f) override {
        std::string sql = "ALTER TABLE " + QuoteName(stored) + " ADD COLUMN " + QuoteName(f.Name) + " " + ColumnType(f);
        if (!f.Default.IsNull()) sql += " DEFAULT " + DefaultSql(ToStorage(f.Default, f.Type, f.Size, f.Name), f.Type);
        Execute(sql);
    }

    void CreateTable(const StoredTable& t) override {
        const size_t dot = t.Stored.find('.');
        const std::string schema = t.Stored.substr(0, dot);
        std::string sql = "SELECT pg_advisory_xact_lock(" + std::to_string(kCatalogueLock) +
                          ", 0); CREATE SCHEMA IF NOT EXISTS " + QuoteName(schema) + "; CREATE TABLE " +
                          QuoteName(t.Stored) + " (";
        bool first = true;
        for (const FieldDef& f : t.Fields) {
            if (!first) sql += ", ";
            first = false;
            const std::string q = QuoteName(f.Name);
            sql += q + " " + ColumnType(f);
            if (t.KeyIsField && f.Name == t.KeyColumn) {
                // Identity numbers are never handed out twice, not even
                // after the highest one was deleted.
                sql += " GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
                continue;
            }
            if (f.Required) sql += " NOT NULL";
            if (!f.Default.IsNull())
                sql += " DEFAULT " + DefaultSql(ToStorage(f.Default, f.Type, f.Size, f.Name), f.Type);
        }
        if (!t.KeyIsField) sql += ", " + QuoteName(t.KeyColumn) + " bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
        sql += ", vx_version bigint NOT NULL DEFAULT 0);";
        for (const auto& ix : t.Indexes) {
            sql += std::string("CREATE ") + (ix.Unique ? "UNIQUE " : "") + "INDEX " + QuoteName(Unqualified(ix.Stored)) +
                   " ON " + QuoteName(t.Stored) + " (";
            for (size_t i = 0; i < ix.Fields.size(); ++i) {
                if (i) sql += ", ";
                const std::string c = QuoteName(ix.Fields[i]);
                // The same expression the filters and orders write, so the
                // planner can use the index for them.
                sql += (StorageClassOf(t.TypeOf(ix.Fields[i])) == StorageClass::Text ? PgDialect().Fold(c) : c) +
                       (ix.Descending ? " DESC" : "");
            }
            sql += ");";
        }
        Execute(sql);
    }

    std::vector<ColumnInfo> TableColumns(const std::string& stored) override {
        std::vector<ColumnInfo> out;
        auto s = Prepare(
            "SELECT a.attname::text, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
            "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum");
        s->Bind(1, QuoteName(stored));
        while (s->Step())
            out.push_back({std::get<std::string>(s->Column(0)), std::get<std::string>(s->Column(1))});
        return out;
    }

    std::unique_ptr<TableUse> UseTable(int64_t tableId, bool exclusive) override {
        EnsureSession();
        auto& h = locks_->tables[tableId];
        const auto refuse = [&]() -> std::unique_ptr<TableUse> {
            if (!h.Exclusive && h.Shared == 0) locks_->tables.erase(tableId);
            return nullptr;
        };
        if (h.Exclusive) return refuse();
        if (exclusive) {
            if (h.Shared > 0 || !locks_->ServerCall("pg_try_advisory_lock", tableId)) return refuse();
            h.Exclusive = true;
        } else {
            if (h.Shared == 0 && !locks_->ServerCall("pg_try_advisory_lock_shared", tableId)) return refuse();
            ++h.Shared;
        }
        return std::make_unique<PgTableUse>(locks_, tableId, exclusive);
    }

    // Runs a statement: prepared once per session for cached texts.
    void Run(PgStatement& s) {
        EnsureSession();
        std::vector<std::string> texts(s.binds_.size());
        std::vector<const char*> values(s.binds_.size());
        for (size_t i = 0; i < s.binds_.size(); ++i) {
            if (IsNullValue(s.binds_[i])) continue;
            texts[i] = ParamText(s.binds_[i]);
            values[i] = texts[i].c_str();
        }
        const int n = int(values.size());
        PGresult* r;
        if (s.name_.empty()) {
            r = PQexecParams(conn_, s.sql_.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0);
        } else {
            if (s.preparedIn != generation_) {
                PGresult* p = PQprepare(conn_, s.name_.c_str(), s.sql_.c_str(), n, nullptr);
                Check(p);
                PQclear(p);
                s.preparedIn = generation_;
            }
            r = PQexecPrepared(conn_, s.name_.c_str(), n, values.data(), nullptr, nullptr, 0);
        }
        Check(r);
        NoteChanges(r);
        s.res_ = r;
        if (txOpen_ && s.writes_) KeepWrites();
    }

private:
    void SetUpSession() {
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
        // Waiting for a row another workstation holds ends like SQLite's busy
        // timeout, with an error instead of a hang.
        PGresult* r = PQexec(conn_, ("SET lock_timeout = " + std::to_string(options_.BusyTimeoutMs)).c_str());
        Check(r);
        PQclear(r);
    }

    // A session the server dropped is opened again, but only between
    // transactions: inside one, its writes are gone and the caller must
    // hear so (and roll back) rather than go on in a fresh session.
    void EnsureSession() {
        if (PQstatus(conn_) == CONNECTION_OK) return;
        if (txOpen_) RaiseDb(DbError::ConnectionLost, {"service=" + service_});
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            RaiseDb(DbError::ConnectionLost, {rtl::Trim(PQerrorMessage(conn_))});
        ++generation_;
        SetUpSession();
        locks_->Retake();
    }

    // Moves the statement savepoint behind what was just written.
    void KeepWrites() {
        PGresult* r = PQexec(conn_, "RELEASE SAVEPOINT vx_statement; SAVEPOINT vx_statement");
        Check(r);
        PQclear(r);
    }

    void NoteChanges(PGresult* r) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) return;
        const char* rows = PQcmdTuples(r);
        changes_ = rows && *rows ? std::strtoll(rows, nullptr, 10) : 0;
    }

    // Raises for a failed result (and frees it). A failure inside the
    // caller's transaction undoes the failed statement alone; inside a
    // transaction of the text's own making (the catalogue's BEGIN ... COMMIT)
    // it ends that transaction.
    void Check(PGresult* r) {
        const ExecStatusType st = PQresultStatus(r);
        if (r && (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)) return;
        std::string msg = rtl::Trim(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        if (msg.empty()) msg = rtl::Trim(PQerrorMessage(conn_));
        const bool lost = PQstatus(conn_) != CONNECTION_OK || (r && LostSqlState(PQresultErrorField(r, PG_DIAG_SQLSTATE)));
        if (r) PQclear(r);
        if (!lost && PQtransactionStatus(conn_) == PQTRANS_INERROR)
            PQclear(PQexec(conn_, txOpen_ ? "ROLLBACK TO SAVEPOINT vx_statement" : "ROLLBACK"));
        if (lost) RaiseDb(DbError::ConnectionLost, {msg});
        RaiseDb(DbError::Engine, {msg});
    }

    std::string service_;
    ConnectionOptions options_;
    PGconn* conn_ = nullptr;
    std::shared_ptr<LockBook> locks_;
    std::unordered_map<std::string, std::shared_ptr<PgStatement>> cache_;
    uint64_t statements_ = 0;
    uint64_t generation_ = 1;
    int64_t changes_ = 0;
    bool txOpen_ = false;
};

bool PgStatement::Step() {
    busy = true;
    if (!ran_) {
        ran_ = true;
        row_ = -1;
        c_.Run(*this);
    }
    return ++row_ < PQntuples(res_);
}

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& service, const ConnectionOptions& options) {
    return std::make_unique<PgConnection>(service, options);
}

}  // namespace suite::data
