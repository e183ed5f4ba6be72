#pragma once
// EDatabaseError: every failure of the dataset layer, carrying the number of
// its text in the layer's numbered-text table so callers and tests can tell
// the cases apart without parsing messages.
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace suite::data {

// Numbers of the layer's texts (the English text sits at the number, the
// Portuguese one at the number minus 10000; messages are Portuguese).
enum class DbError : int32_t {
    AliasNotFound = 66001,          // %1 alias
    TableNotFound = 66002,          // %1 table, %2 alias
    FieldNotFound = 66003,          // %1 field, %2 table
    FieldTypeMismatch = 66004,      // %1 field, %2 table
    RecordChanged = 66005,          // the record was changed by another user
    RecordDeleted = 66006,          // the record was deleted by another user
    TwoDatabases = 66007,           // a transaction would write to two databases
    FilterSyntax = 66008,           // %1 message, %2 position
    QuerySyntax = 66009,            // %1 message, %2 position
    FieldRequired = 66010,          // %1 field
    NotEditing = 66011,             // dataset not in edit or insert state
    DatasetClosed = 66012,          // %1 dataset
    ReadOnlyDataset = 66013,        // %1 dataset
    TableInUse = 66014,             // %1 table: exclusive refused
    TableLockedExclusive = 66015,   // %1 table
    IndexNotFound = 66016,          // %1 index, %2 table
    ValueConversion = 66017,        // %1 value, %2 field
    ParamNotFound = 66018,          // %1 parameter
    ParamNotSet = 66019,            // %1 parameter
    NoTransaction = 66020,
    TransactionActive = 66021,
    Engine = 66022,                 // %1 engine message
    TableExists = 66023,            // %1 table, %2 alias
    BadDefinition = 66024,          // %1 what
    DatabaseOpen = 66025,           // %1 file, %2 engine message
    AutoIncReadOnly = 66026,        // %1 field
    EmptyDataset = 66027,
    BookmarkNotFound = 66028,
    ConnectionLost = 66029,         // %1 engine message; the transaction was rolled back
};

class EDatabaseError : public rtl::Exception {
public:
    EDatabaseError(DbError number, std::string message)
        : rtl::Exception(std::move(message)), Number(static_cast<int32_t>(number)) {}
    int32_t Number;
    DbError Code() const { return static_cast<DbError>(Number); }
};

// The text of `number` with %1, %2 ... replaced by the arguments.
std::string DbErrorText(DbError number, const std::vector<std::string>& args = {});
[[noreturn]] void RaiseDb(DbError number, const std::vector<std::string>& args = {});

}  // namespace suite::data
