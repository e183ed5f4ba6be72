#pragma once
// The field types of the suite's tables, their definitions and the one
// storage form every backend reads and writes: integers for AutoInc, Long,
// Short, Logical (0/1), Money (ten-thousandths), Date (day number from
// 1899-12-30), Time (milliseconds of the day) and Timestamp (milliseconds
// from 1899-12-30); a double for Number; text for A and Memo; bytes for
// Graphic. Filters, keys and sorting all work on this form, so what SQL
// decides and what the in-memory evaluator decides cannot drift apart.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rtl/variant.h"

namespace suite::data {

enum class FieldType { AutoInc, String, Long, Short, Number, Money, Logical, Date, Time, Timestamp, Memo, Graphic };

struct Blob {
    std::string Bytes;
    bool operator==(const Blob&) const = default;
};

// Null, integer, double, text or bytes.
using StorageValue = std::variant<std::monostate, int64_t, double, std::string, Blob>;

inline bool IsNullValue(const StorageValue& v) { return std::holds_alternative<std::monostate>(v); }

enum class StorageClass { Integer, Real, Text, Bytes };
StorageClass StorageClassOf(FieldType t);

// Types whose stored values mean the same thing, so a dataset may declare one
// where the table holds the other (a query shows an AutoInc key as Long; a
// text field may be declared wider or narrower than stored).
int CompatibilityGroup(FieldType t);

const char* FieldTypeName(FieldType t);
std::optional<FieldType> FieldTypeFromName(const std::string& name);

struct FieldDef {
    std::string Name;
    FieldType Type = FieldType::String;
    int Size = 0;              // characters of an A field, the stored prefix of a memo
    bool Required = false;
    rtl::Variant Default;      // put into new records on insert; null for none
};

struct IndexDef {
    std::string Name;
    std::vector<std::string> Fields;
    bool Descending = false;   // names containing "ixx" sort downwards
    bool Unique = false;
};

struct TableDef {
    std::string Name;                       // file name without ".db"
    std::vector<FieldDef> Fields;           // declared order
    std::vector<std::string> PrimaryKey;    // field names; one AutoInc field is the row key
    std::vector<IndexDef> Indexes;          // secondary, case-insensitive
};

// "MovimentoDia.DB" -> "MovimentoDia".
std::string TableBaseName(const std::string& fileName);
// Letters, digits and '_' only, starting with a letter or '_'.
bool IsPlainName(const std::string& name);

// Conversions between the values callers hold and the storage form. They
// raise EDatabaseError (ValueConversion) naming `fieldName` when a value does
// not fit the type; text is cut to `size` characters for A fields.
StorageValue ToStorage(const rtl::Variant& v, FieldType t, int size, const std::string& fieldName);
rtl::Variant FromStorage(const StorageValue& v, FieldType t);

// Text as the filters and parameters write it: dd/mm/yyyy dates, hh:mm[:ss]
// times, numbers with '.' or ',' as the decimal separator, True/False.
StorageValue TextToStorage(const std::string& text, FieldType t, int size, const std::string& fieldName);
std::string StorageToText(const StorageValue& v, FieldType t);

// TDateTime <-> day number / milliseconds. Negative dates keep the fraction
// as the time of day, the way TDateTime counts before 1899-12-30.
int64_t DateTimeToDays(rtl::TDateTime d);
int64_t DateTimeToTimeMs(rtl::TDateTime d);
int64_t DateTimeToStampMs(rtl::TDateTime d);
rtl::TDateTime DaysToDateTime(int64_t days);
rtl::TDateTime TimeMsToDateTime(int64_t ms);
rtl::TDateTime StampMsToDateTime(int64_t ms);

// Cuts UTF-8 text to at most `chars` code points.
std::string CutToChars(const std::string& s, int chars);

// The ordering SQLite gives the storage form: null first, numbers by value,
// then text (bytes, or ASCII letters folded when `nocase`), then bytes.
int CompareStorage(const StorageValue& a, const StorageValue& b, bool nocase);

}  // namespace suite::data
