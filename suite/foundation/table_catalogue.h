#pragma once
// The one definition of every table the suite's programs open: per alias, the
// fields in declared order with their types and defaults, and the secondary
// indexes (case-insensitive, descending when the name holds "ixx"). The
// parking program, the installer and the rebuild tool all create and check
// tables from here.
//
// The catalogue has a version, kept in the database. Preparing a database of
// an older version adds the fields introduced since, at the end of their
// tables, and changes nothing else.
#include <string>
#include <vector>

#include "suite/data/field_types.h"
#include "suite/data/session.h"

namespace suite {

struct CatalogueTable {
    std::string Alias;
    data::TableDef Def;
};

// Fields a later version added: they are part of TableCatalogue() and are
// added to tables made by an older version.
struct CatalogueAddition {
    int Version;
    std::string Alias;
    std::string Table;
    data::FieldDef Field;
};

constexpr int kCatalogueVersion = 1;

const std::vector<CatalogueTable>& TableCatalogue();
const std::vector<CatalogueAddition>& CatalogueAdditions();
// Null when the catalogue has no such table (names ignore case and ".db").
const CatalogueTable* FindCatalogueTable(const std::string& alias, const std::string& tableName);

// The version the database was last prepared with; 0 when never.
int StoredCatalogueVersion(data::TSession& session);
// Creates the missing tables, adds the fields of newer versions to the
// existing ones and stores the version. A database of a newer version than
// this program knows is left as it is.
void PrepareSuiteDatabase(data::TSession& session);

}  // namespace suite
