/*
 * Maps aliases to databases, opens one connection per database on first use, and keeps table
 * definitions in catalogue tables beside the stored tables. AliasDatabase turns an alias into a
 * path or a "service=" string, Open turns that into a cached connection, and Namespace gives the
 * name the alias's tables are catalogued under. CreateTable and AddField check a definition first,
 * then change table and catalogue together inside Write. Write joins the running transaction or
 * makes one of its own. A transaction covers a single connection, held in txConn_, which may stay
 * null until the first write.
 */
#include "suite/data/session.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "platform/ini_file.h"
#include "platform/places.h"
#include "rtl/strings.h"
#include "rtl/sysutils.h"
#include "suite/data/db_error.h"

namespace suite::data {

namespace {

std::string Lower(const std::string& s) { return rtl::LowerCase(s); }

// A blank string gives no parts, but after a ';' the tail counts even when blank: "a; b" gives "a"
// and "b", while "a;" gives "a" and an empty part.
std::vector<std::string> SplitFields(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ';') {
            out.push_back(rtl::Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!rtl::Trim(cur).empty() || !out.empty()) out.push_back(rtl::Trim(cur));
    return out;
}

// Writes the form SplitFields reads back: "a" and "b" become "a;b". An empty list becomes an empty
// string, which reads back as no fields.
std::string JoinFields(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ";") + s;
    return out;
}

[[noreturn]] void BadDef(const std::string& what) { RaiseDb(DbError::BadDefinition, {what}); }

constexpr const char* kServerPrefix = "service=";

// With position 0, rfind tests the start of the string only and does not search the rest.
bool IsServer(const std::string& database) { return database.rfind(kServerPrefix, 0) == 0; }

// "service=NAME;schema=S" in the alias map. Only these two keys: whatever
// else libpq would take (a password above all) has no place in this file.
bool IsServerEntry(const std::string& value) {
    // Only the start is tested, in any letter case. ServerTarget then checks the keys themselves
    // and raises on a wrong one.
    const std::string v = Lower(rtl::Trim(value));
    return v.rfind("service", 0) == 0 || v.rfind("schema", 0) == 0;
}

struct ServerEntry {
    std::string Database;  // service=NAME
    std::string Schema;
};

// Makes the machine name fit for a schema name: cut at the first dot, letters lowered, and what is
// not an ASCII letter or digit turned into '_'. "PC-01.lan" gives "pc_01"; a failed call or an
// empty name gives "local".
std::string HostForSchema() {
    // The zeroed buffer and the size less one keep a final zero byte even when a long name is cut
    // short.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "local";
    std::string out;
    for (char c : std::string(host)) {
        if (c == '.') break;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += plain ? char(std::tolower(static_cast<unsigned char>(c))) : '_';
    }
    return out.empty() ? "local" : out;
}

// `fallback`: the database of entries naming only a schema.
ServerEntry ServerTarget(const std::string& value, const std::string& fallback = "") {
    // The keys may come in either order, and a repeated key takes its last value. On return
    // Database holds a service, from the entry or the fallback, while Schema is empty if the entry
    // named none.
    ServerEntry e;
    std::string service;
    for (const std::string& part : SplitFields(value)) {
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        const std::string key = Lower(rtl::Trim(part.substr(0, eq)));
        // Without '=' the whole part is the key, because substr takes npos as "to the end", and
        // the value is empty.
        const std::string v = eq == std::string::npos ? "" : rtl::Trim(part.substr(eq + 1));
        if (key == "service") {
            service = v;
        } else if (key == "schema") {
            // The mark matches in any letter case and 6 is its length. Each round removes two '%'
            // signs and adds none, so the loop ends: on PC-01, "cx_%HOST%" becomes "cx_pc_01".
            e.Schema = v;
            // A schema per machine for what stays local to it (CxLocal).
            for (size_t at; (at = rtl::LowerCase(e.Schema).find("%host%")) != std::string::npos;)
                e.Schema.replace(at, 6, HostForSchema());
            e.Schema = Lower(e.Schema);
            if (!IsPlainName(e.Schema)) RaiseDb(DbError::BadDefinition, {value});
        } else {
            RaiseDb(DbError::BadDefinition, {value});
        }
    }
    // The fallback helps only if it is a server itself. A schema alone over a file database leaves
    // service empty and raises on the next line.
    if (service.empty() && IsServer(fallback)) service = fallback.substr(std::string(kServerPrefix).size());
    if (service.empty() || !IsPlainName(service)) RaiseDb(DbError::BadDefinition, {value});
    e.Database = kServerPrefix + service;
    return e;
}

}  // namespace

// The index counts in catalogue order, from 0, and letter case is ignored; -1 means no such field.
int TableInfo::FieldIndex(const std::string& name) const {
    for (size_t i = 0; i < Fields.size(); ++i)
        if (rtl::SameText(Fields[i].Name, name)) return int(i);
    return -1;
}

// The pointer leads into this object's Indexes, so it must not outlive the TableInfo or a change
// to that list.
const IndexDef* TableInfo::FindIndex(const std::string& name) const {
    for (const auto& ix : Indexes)
        if (rtl::SameText(ix.Name, name)) return &ix;
    return nullptr;
}

// The aliases a session knows when no alias file exists; the constructor then sends them all to
// the default database.
const std::vector<std::string>& TSession::SuiteAliases() {
    static const std::vector<std::string> aliases = {"CorvelParking", "Geral",     "CxLocal",
                                                     "CorvelPelvano", "CorvelFisco", "CorvelDrusilo",
                                                     "Financeiro",    "Estoque",   "Comercial"};
    return aliases;
}

// The default database must be settled before the aliases, because entries without a database of
// their own take it. No connection is opened here; Open does that on first use.
TSession::TSession(SessionOptions options) : options_(std::move(options)) {
    defaultDb_ = options_.DefaultDatabase;
    if (defaultDb_.empty()) {
        const std::string dir = platform::DataDir("corvelparking");
        if (dir.empty()) RaiseDb(DbError::DatabaseOpen, {"suite.db", "no data folder"});
        defaultDb_ = dir + "/suite.db";
    }
    std::string aliasFile = options_.AliasFile;
    if (aliasFile.empty()) {
        const std::string dir = platform::ConfigDir("corvelparking");
        if (!dir.empty()) aliasFile = dir + "/aliases.ini";
    }
    // With an error_code a failed look-up returns false instead of throwing, so the session falls
    // back to the suite aliases.
    std::error_code ec;
    if (!aliasFile.empty() && std::filesystem::exists(aliasFile, ec)) {
        // The installer writes the map; once it exists it is the whole truth,
        // so an installation may lack an alias.
        platform::IniFile ini(aliasFile);
        const std::string base = rtl::ExtractFilePath(aliasFile);
        // A server for every alias without an entry of its own.
        const std::string service = ini.ReadString("Options", "Service", "");
        // Going through ServerTarget checks the name and gives the same spelling as the alias
        // entries, so both share one key in dbs_.
        if (!service.empty()) defaultDb_ = ServerTarget("service=" + service).Database;
        for (const std::string& alias : ini.ReadSection("Aliases")) {
            std::string path = ini.ReadString("Aliases", alias, "");
            if (IsServerEntry(path)) {
                ServerEntry e = ServerTarget(path, defaultDb_);
                // Without a schema nothing is stored, and Namespace uses the alias itself in lower
                // case.
                if (!e.Schema.empty()) schemas_[Lower(alias)] = e.Schema;
                path = e.Database;
            } else if (path.empty()) {
                // An empty entry takes the default, which by now may be the server named in the
                // options.
                path = defaultDb_;
            } else if (path[0] != '/') {
                // A relative path counts from the folder of the alias file.
                path = base + path;
            }
            aliases_[Lower(alias)] = path;
        }
        synchronousFull_ = rtl::SameText(ini.ReadString("Options", "Synchronous", "NORMAL"), "FULL");
    } else {
        for (const auto& alias : SuiteAliases()) aliases_[Lower(alias)] = defaultDb_;
    }
    // A value given by the program wins over the one in the file.
    if (options_.SynchronousFull) synchronousFull_ = *options_.SynchronousFull;
}

// A transaction still open is undone, not committed. This runs in the destructor body, while the
// connections are still alive.
TSession::~TSession() {
    if (txConn_) txConn_->Rollback();
}

// The constructor stores the keys in lower case, so the look-up must lower the alias too.
std::string TSession::AliasDatabase(const std::string& alias) const {
    auto it = aliases_.find(Lower(alias));
    if (it == aliases_.end()) RaiseDb(DbError::AliasNotFound, {alias});
    return it->second;
}

// Connections are cached by database string, so aliases that lead to the same database share one
// connection. Write relies on this when it compares addresses to tell whether two writes can share
// a transaction.
TSession::Db& TSession::Open(const std::string& path) {
    auto it = dbs_.find(path);
    if (it != dbs_.end()) return it->second;
    const ConnectionOptions o{synchronousFull_, options_.BusyTimeoutMs};
    Db db{path, IsServer(path) ? OpenPostgres(path.substr(std::string(kServerPrefix).size()), o) : OpenSqlite(path, o)};
    // The catalogue is set up before the connection is cached; if this throws, nothing is kept and
    // the next call starts afresh.
    db.Conn->EnsureCatalogue();
    return dbs_.emplace(path, std::move(db)).first->second;
}

Connection& TSession::ConnectionFor(const std::string& alias) { return *Open(AliasDatabase(alias)).Conn; }

// The name stored in the alias column of vx_catalogue. It keeps tables of the same name apart when
// several aliases share a database; the queries compare it without regard to case.
std::string TSession::Namespace(const std::string& alias) const {
    const std::string db = AliasDatabase(alias);
    if (!IsServer(db)) return alias;
    // On a server every alias is a schema of the one database.
    auto it = schemas_.find(Lower(alias));
    return it != schemas_.end() ? it->second : Lower(alias);
}

// Asks the catalogue only. A table whose stored columns have gone still counts as existing here,
// while FindTable raises for it.
bool TSession::TableExists(const std::string& alias, const std::string& tableName) {
    Connection& c = ConnectionFor(alias);
    auto s = c.Prepare("SELECT 1 FROM vx_catalogue WHERE lower(alias) = lower(?) AND lower(name) = lower(?)");
    s->Bind(1, Namespace(alias));
    s->Bind(2, TableBaseName(tableName));
    return s->Step();
}

// Reads the catalogue row, the fields and the indexes in turn, then compares them with the real
// columns. Each call reads afresh, so a field just added shows in the next result but not in a
// TableInfo already handed out.
TableInfo TSession::FindTable(const std::string& alias, const std::string& tableName) {
    Connection& c = ConnectionFor(alias);
    TableInfo t;
    {
        auto s = c.Prepare(
            "SELECT id, alias, name, stored, key_column, key_is_field, primary_key FROM vx_catalogue "
            "WHERE lower(alias) = lower(?) AND lower(name) = lower(?)");
        s->Bind(1, Namespace(alias));
        s->Bind(2, TableBaseName(tableName));
        if (!s->Step()) RaiseDb(DbError::TableNotFound, {tableName, alias});
        // Columns count from 0, while Bind counts from 1. std::get throws if the column holds
        // another type, so these columns must not be null.
        t.Id = std::get<int64_t>(s->Column(0));
        // This is the catalogue's name from Namespace, which on a server can be a schema and
        // differ from the alias passed in.
        t.Alias = std::get<std::string>(s->Column(1));
        t.Name = std::get<std::string>(s->Column(2));
        t.Stored = std::get<std::string>(s->Column(3));
        t.KeyColumn = std::get<std::string>(s->Column(4));
        t.KeyIsField = std::get<int64_t>(s->Column(5)) != 0;
        t.PrimaryKey = SplitFields(std::get<std::string>(s->Column(6)));
    }
    {
        auto s = c.Prepare(
            "SELECT name, type, size, required, default_text FROM vx_fields WHERE table_id = ? ORDER BY position");
        s->Bind(1, t.Id);
        // Rows arrive by position, so the place in Fields is the number FieldIndex returns.
        while (s->Step()) {
            FieldDef f;
            f.Name = std::get<std::string>(s->Column(0));
            auto type = FieldTypeFromName(std::get<std::string>(s->Column(1)));
            if (!type) RaiseDb(DbError::BadDefinition, {t.Name + "." + f.Name});
            f.Type = *type;
            f.Size = int(std::get<int64_t>(s->Column(2)));
            f.Required = std::get<int64_t>(s->Column(3)) != 0;
            // Defaults are kept as text for all types and converted back by the field's type and
            // size. A database null leaves Default unset.
            const StorageValue d = s->Column(4);
            if (const auto* text = std::get_if<std::string>(&d))
                f.Default = FromStorage(TextToStorage(*text, f.Type, f.Size, f.Name), f.Type);
            t.Fields.push_back(std::move(f));
        }
    }
    {
        // The index that guards the primary key has no row here; the key is known from PrimaryKey
        // instead.
        auto s = c.Prepare("SELECT name, fields, descending, is_unique FROM vx_indexes WHERE table_id = ?");
        s->Bind(1, t.Id);
        while (s->Step()) {
            IndexDef ix;
            ix.Name = std::get<std::string>(s->Column(0));
            ix.Fields = SplitFields(std::get<std::string>(s->Column(1)));
            ix.Descending = std::get<int64_t>(s->Column(2)) != 0;
            ix.Unique = std::get<int64_t>(s->Column(3)) != 0;
            t.Indexes.push_back(std::move(ix));
        }
    }
    // The catalogue and the stored table must agree: a table dropped or
    // altered behind the layer's back is not opened half-way.
    const auto columns = c.TableColumns(t.Stored);
    // No columns means the stored table is gone, which is reported like a missing catalogue row.
    if (columns.empty()) RaiseDb(DbError::TableNotFound, {tableName, alias});
    // The check runs one way: each catalogued field needs a column, but extra columns pass, as the
    // hidden row key "vx_key" must.
    for (const auto& f : t.Fields) {
        bool found = false;
        for (const auto& col : columns) found = found || rtl::SameText(col.Name, f.Name);
        if (!found) RaiseDb(DbError::FieldNotFound, {f.Name, t.Name});
    }
    return t;
}

// Checks the definition and builds the engine's description in st before Write starts, so a bad
// definition raises before any table or catalogue row is written.
void TSession::CreateTable(const std::string& alias, const TableDef& def) {
    Connection& c = ConnectionFor(alias);
    if (!IsPlainName(alias)) BadDef(alias);
    const std::string name = TableBaseName(def.Name);
    if (!IsPlainName(name)) BadDef(def.Name);
    if (def.Fields.empty()) BadDef(name + ": no fields");

    StoredTable st;
    const std::string ns = Namespace(alias);
    st.Stored = c.StoredName(ns, name);
    std::set<std::string> seen;
    int autoIncs = 0;
    for (const FieldDef& f : def.Fields) {
        // Names are compared in lower case, so "Nome" and "NOME" clash. The "vx_" prefix is
        // reserved for the layer's own columns.
        if (!IsPlainName(f.Name) || !seen.insert(Lower(f.Name)).second || rtl::StartsText("vx_", f.Name))
            BadDef(name + "." + f.Name);
        if (f.Type == FieldType::String && (f.Size < 1 || f.Size > 255)) BadDef(name + "." + f.Name);
        if (f.Type == FieldType::AutoInc) {
            ++autoIncs;
            st.KeyColumn = f.Name;
        }
        // The result is dropped: the conversion is tried so that a default it rejects stops the
        // call before the write, where the same conversion is used.
        if (!f.Default.IsNull()) (void)ToStorage(f.Default, f.Type, f.Size, f.Name);
    }
    if (autoIncs > 1) BadDef(name + ": two AutoInc fields");
    // An AutoInc field serves as the row key itself; otherwise a separate column named "vx_key"
    // does.
    st.KeyIsField = autoIncs == 1;
    if (!st.KeyIsField) st.KeyColumn = "vx_key";
    st.Fields = def.Fields;
    const auto fieldNamed = [&](const std::string& n) -> const FieldDef* {
        for (const auto& f : def.Fields)
            if (rtl::SameText(f.Name, n)) return &f;
        return nullptr;
    };
    std::vector<std::string> pk;
    for (const auto& n : def.PrimaryKey) {
        const FieldDef* f = fieldNamed(n);
        if (!f) BadDef(name + ": key " + n);
        // Takes the field's own spelling, so a key given as "codigo" on field "Codigo" is stored
        // as "Codigo".
        pk.push_back(f->Name);
    }
    // With no key declared, the AutoInc field becomes the primary key and needs no extra index.
    if (pk.empty() && st.KeyIsField) pk.push_back(st.KeyColumn);
    st.PrimaryKey = pk;
    // A primary key other than the AutoInc field is kept unique by an index
    // of its own; the row key stays the engine's integer.
    if (!pk.empty() && !(pk.size() == 1 && st.KeyIsField && pk[0] == st.KeyColumn))
        st.Indexes.push_back({st.Stored + "__vx_primary", pk, false, true});
    // Two lists are kept: st.Indexes holds the engine's index names, including the primary key's,
    // while this one holds the declared names for the catalogue.
    std::vector<IndexDef> indexes;
    std::set<std::string> indexNames;
    // Taken by copy, because the field names and the direction are rewritten below.
    for (IndexDef ix : def.Indexes) {
        if (!IsPlainName(ix.Name) || !indexNames.insert(Lower(ix.Name)).second || ix.Fields.empty())
            BadDef(name + ": index " + ix.Name);
        for (auto& n : ix.Fields) {
            const FieldDef* f = fieldNamed(n);
            if (!f || f->Type == FieldType::Graphic) BadDef(name + ": index " + ix.Name + " field " + n);
            n = f->Name;
        }
        // A name containing "ixx" in any case makes the index descending even when the flag is not
        // set: "ixxData" does, "ixData" does not.
        ix.Descending = ix.Descending || Lower(ix.Name).find("ixx") != std::string::npos;
        st.Indexes.push_back({st.Stored + "__" + Lower(ix.Name), ix.Fields, ix.Descending, ix.Unique});
        indexes.push_back(ix);
    }

    // The existence test, the table and its catalogue rows share one transaction. Outside a
    // running one, a failure at any step undoes them all.
    Write(c, [&] {
        {
            // The stored name is tested as well, in case two different table names lead to the
            // same one.
            auto s = c.Prepare(
                "SELECT 1 FROM vx_catalogue WHERE (lower(alias) = lower(?) AND lower(name) = lower(?)) OR stored = ?");
            s->Bind(1, ns);
            s->Bind(2, name);
            s->Bind(3, st.Stored);
            if (s->Step()) RaiseDb(DbError::TableExists, {name, alias});
        }
        c.CreateTable(st);
        {
            auto s = c.Prepare(
                "INSERT INTO vx_catalogue (alias, name, stored, key_column, key_is_field, primary_key) "
                "VALUES (?, ?, ?, ?, ?, ?)");
            s->Bind(1, ns);
            s->Bind(2, name);
            s->Bind(3, st.Stored);
            s->Bind(4, st.KeyColumn);
            s->Bind(5, int64_t{st.KeyIsField});
            s->Bind(6, JoinFields(pk));
            s->Step();
        }
        // Must be read before the inserts below, which add rows of their own; it links the fields
        // and indexes to this table.
        const int64_t id = c.LastInsertKey();
        for (size_t i = 0; i < def.Fields.size(); ++i) {
            const FieldDef& f = def.Fields[i];
            auto s = c.Prepare(
                "INSERT INTO vx_fields (table_id, position, name, type, size, required, default_text) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)");
            s->Bind(1, id);
            s->Bind(2, int64_t(i));
            s->Bind(3, f.Name);
            s->Bind(4, std::string(FieldTypeName(f.Type)));
            s->Bind(5, int64_t{f.Size});
            s->Bind(6, int64_t{f.Required});
            // A missing default is written as a database null, which keeps it distinct from an
            // empty text.
            if (f.Default.IsNull())
                s->Bind(7, StorageValue{});
            else
                s->Bind(7, StorageToText(ToStorage(f.Default, f.Type, f.Size, f.Name), f.Type));
            s->Step();
        }
        for (size_t i = 0; i < indexes.size(); ++i) {
            auto s = c.Prepare(
                "INSERT INTO vx_indexes (table_id, name, stored, fields, descending, is_unique) "
                "VALUES (?, ?, ?, ?, ?, ?)");
            s->Bind(1, id);
            s->Bind(2, indexes[i].Name);
            // Must match the name given to the engine in st.Indexes, so both are built the same
            // way.
            s->Bind(3, st.Stored + "__" + Lower(indexes[i].Name));
            s->Bind(4, JoinFields(indexes[i].Fields));
            s->Bind(5, int64_t{indexes[i].Descending});
            s->Bind(6, int64_t{indexes[i].Unique});
            s->Step();
        }
    });
}

// A field already present, in any letter case, ends the call without error, so it can be repeated
// at each start. Its type and size are not compared with f.
void TSession::AddField(const std::string& alias, const std::string& tableName, const FieldDef& f) {
    const TableInfo t = FindTable(alias, tableName);
    if (t.FieldIndex(f.Name) >= 0) return;
    // AutoInc is refused because the row key is fixed when the table is created.
    if (!IsPlainName(f.Name) || rtl::StartsText("vx_", f.Name) || f.Type == FieldType::AutoInc ||
        (f.Type == FieldType::String && (f.Size < 1 || f.Size > 255)))
        BadDef(t.Name + "." + f.Name);
    if (!f.Default.IsNull()) (void)ToStorage(f.Default, f.Type, f.Size, f.Name);
    Connection& c = ConnectionFor(alias);
    Write(c, [&] {
        c.AddColumn(t.Stored, f);
        auto s = c.Prepare(
            "INSERT INTO vx_fields (table_id, position, name, type, size, required, default_text) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        s->Bind(1, t.Id);
        // Positions start at 0, so the field count is the next free one: three fields hold 0 to 2
        // and the new one gets 3.
        s->Bind(2, int64_t(t.Fields.size()));
        s->Bind(3, f.Name);
        s->Bind(4, std::string(FieldTypeName(f.Type)));
        s->Bind(5, int64_t{f.Size});
        // The added field is catalogued as not required, whatever f.Required says.
        s->Bind(6, int64_t{0});
        if (f.Default.IsNull())
            s->Bind(7, StorageValue{});
        else
            s->Bind(7, StorageToText(ToStorage(f.Default, f.Type, f.Size, f.Name), f.Type));
        s->Step();
    });
}

// Aliases are reduced to distinct databases, so several that share one are accepted. With no
// aliases the transaction is only marked as active, and Write begins it on the first connection
// written to.
void TSession::StartTransaction(const std::vector<std::string>& aliases) {
    if (inTransaction_) RaiseDb(DbError::TransactionActive);
    std::set<std::string> files;
    for (const auto& a : aliases) files.insert(AliasDatabase(a));
    if (files.size() > 1) RaiseDb(DbError::TwoDatabases);
    if (!files.empty()) {
        Connection& c = *Open(*files.begin()).Conn;
        // Begin comes before the fields are set, so if it throws the session is still outside a
        // transaction.
        c.Begin();
        txConn_ = &c;
    }
    inTransaction_ = true;
}

void TSession::Commit() {
    if (!inTransaction_) RaiseDb(DbError::NoTransaction);
    Connection* c = txConn_;
    // The state is cleared before the commit, so the session is out of the transaction even if the
    // commit fails. A null connection means nothing was begun.
    txConn_ = nullptr;
    inTransaction_ = false;
    if (!c) return;
    try {
        c->Commit();
    } catch (...) {
        // A failed commit can leave the transaction open on the connection; undoing it lets the
        // next Begin work, and the caller still gets the first error.
        c->Rollback();
        throw;
    }
}

// Write calls this too, when a second database turns up; clearing the state first means a failing
// rollback does not leave the session marked as active.
void TSession::Rollback() {
    if (!inTransaction_) RaiseDb(DbError::NoTransaction);
    Connection* c = txConn_;
    txConn_ = nullptr;
    inTransaction_ = false;
    if (c) c->Rollback();
}

// Inside a transaction the work joins it, and an error passes through with the transaction still
// open for the caller to undo. Outside one, the work gets its own transaction, committed or undone
// here.
void TSession::Write(Connection& conn, const std::function<void()>& work) {
    if (inTransaction_) {
        if (!txConn_) {
            // The connection is recorded only after Begin succeeds, so a failed one leaves the
            // choice of database open.
            conn.Begin();
            txConn_ = &conn;
        } else if (txConn_ != &conn) {
            // Two files cannot commit as one: undo what this transaction
            // wrote so far rather than leave half of it for a later commit.
            Rollback();
            // The transaction has ended by now, so a later Commit or Rollback by the caller raises
            // NoTransaction.
            RaiseDb(DbError::TwoDatabases);
        }
        work();
        return;
    }
    // Begin stays outside the try, since there is nothing to undo if it fails; a failing Commit is
    // inside and is rolled back.
    conn.Begin();
    try {
        work();
        conn.Commit();
    } catch (...) {
        conn.Rollback();
        throw;
    }
}

// Refuses with BadDefinition. AddField calls AddColumn before its catalogue insert, so no field
// row is written when this raises.
void Connection::AddColumn(const std::string& stored, const FieldDef& f) {
    RaiseDb(DbError::BadDefinition, {stored + "." + f.Name});
}

}  // namespace suite::data
