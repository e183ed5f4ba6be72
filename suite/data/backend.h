#pragma once
// The narrow interface between the dataset layer and a database engine: a
// connection, bound statements stepped as cursors, one write transaction at a
// time, schema introspection, the table-use locks behind `Exclusive`, and the
// few pieces of SQL that differ between engines. The layer itself writes only
// portable SQL with '?' placeholders; everything engine-specific stays here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "suite/data/field_types.h"

namespace suite::data {

class Statement {
public:
    virtual ~Statement() = default;
    // Placeholders count from 1.
    virtual void Bind(int index, const StorageValue& v) = 0;
    // True while a row is there.
    virtual bool Step() = 0;
    // Columns of the current row count from 0.
    virtual StorageValue Column(int index) const = 0;
    virtual void Reset() = 0;
};

// A statement borrowed from a connection's cache; handed back (reset, its
// bindings cleared) when the lease ends, also when an exception leaves.
class StatementLease {
public:
    explicit StatementLease(std::shared_ptr<Statement> s) : s_(std::move(s)) {}
    ~StatementLease() {
        if (s_) s_->Reset();
    }
    StatementLease(StatementLease&&) = default;
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;
    Statement* operator->() const { return s_.get(); }

private:
    std::shared_ptr<Statement> s_;
};

struct ColumnInfo {
    std::string Name;
    std::string StorageType;  // as the engine declares it
};

// A column of a stored table: a declared field, or (Field unset) the hidden
// row key or change counter.
struct StoredTable {
    std::string Stored;                 // alias__table
    std::string KeyColumn;              // the AutoInc field or the hidden key
    bool KeyIsField = false;
    std::vector<FieldDef> Fields;
    std::vector<std::string> PrimaryKey;
    struct Index {
        std::string Stored;             // alias__table__index
        std::vector<std::string> Fields;
        bool Descending = false;
        bool Unique = false;
    };
    std::vector<Index> Indexes;
    // The type of a declared field (String when there is none such).
    FieldType TypeOf(const std::string& field) const {
        for (const auto& f : Fields)
            if (f.Name == field) return f.Type;
        return FieldType::String;
    }
};

// Holds a table in use (shared) or alone (exclusive) for as long as it lives.
class TableUse {
public:
    virtual ~TableUse() = default;
};

// The pieces of SQL that differ between engines.
struct SqlDialect {
    const char* NullSafeEqual = " IS ";
    const char* NullSafeNotEqual = " IS NOT ";
    // What compares text ignoring the case of ASCII letters: `FoldOpen expr
    // FoldClose`, on both sides of a comparison and in an ORDER BY.
    const char* FoldOpen = "";
    const char* FoldClose = " COLLATE NOCASE";
    std::string Fold(const std::string& expr) const { return FoldOpen + expr + FoldClose; }
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual const SqlDialect& Dialect() const = 0;
    // Prepared once per text and kept; a statement still in use is not
    // handed out twice (a fresh one is made instead).
    virtual StatementLease Prepare(const std::string& sql) = 0;
    virtual void Execute(const std::string& sql) = 0;
    virtual int64_t Changes() = 0;
    virtual int64_t LastInsertKey() = 0;

    // One write transaction; the engine waits for other writers up to its
    // busy timeout.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() = 0;

    virtual void EnsureCatalogue() = 0;
    // The stored name of table `name` in namespace `ns` (an alias, or the
    // schema a server maps it to).
    virtual std::string StoredName(const std::string& ns, const std::string& name) const = 0;
    virtual void CreateTable(const StoredTable& t) = 0;
    virtual std::vector<ColumnInfo> TableColumns(const std::string& stored) = 0;
    // Adds a field at the end of a stored table; rows already there get its
    // default (or null). An engine without it refuses.
    virtual void AddColumn(const std::string& stored, const FieldDef& field);

    // Null when refused: exclusive while anyone else uses the table, or
    // shared while someone holds it exclusively.
    virtual std::unique_ptr<TableUse> UseTable(int64_t tableId, bool exclusive) = 0;
};

struct ConnectionOptions {
    bool SynchronousFull = false;
    int BusyTimeoutMs = 5000;
};

std::unique_ptr<Connection> OpenSqlite(const std::string& path, const ConnectionOptions& options);
// `service` names an entry of libpq's service file; the password comes from
// ~/.pgpass or the environment, never from us.
std::unique_ptr<Connection> OpenPostgres(const std::string& service, const ConnectionOptions& options);

// A value written into a definition (a column's default): a number as is,
// text in single quotes with inner quotes doubled, NULL.
std::string LiteralSql(const StorageValue& v);

// "name" with inner quotes doubled; a qualified "schema.table" becomes
// "schema"."table" (plain names never hold a dot).
std::string QuoteName(const std::string& name);

}  // namespace suite::data
