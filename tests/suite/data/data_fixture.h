#pragma once
// What the dataset suites share: a session over a fresh database in a
// temporary folder, and table definitions shaped like the parking tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

struct Db {
    testsupport::TempDir dir;
    std::string path = (dir / "suite.db").string();
    std::unique_ptr<TSession> session;

    Db() { session = NewSession(); }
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
