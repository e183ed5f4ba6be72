#pragma once
// Filter texts composed from values: every value is written as a quoted
// literal with its quotes doubled, so whatever it holds it stays one value
// (the layer parses the text and binds the literal; a text literal compared
// with a numeric field is converted to the field's type).
#include <string>
#include <vector>

#include "rtl/variant.h"

namespace suite::data {

// `value` between two `quote` characters, each one inside doubled.
std::string QuoteWith(const std::string& value, char quote);
// 'it''s' for it's.
inline std::string QuoteFilterText(const std::string& value) { return QuoteWith(value, '\''); }
// field + op + the value quoted ("null" for a null value).
std::string FilterCompare(const std::string& field, const std::string& op, const rtl::Variant& value);
inline std::string FilterEquals(const std::string& field, const rtl::Variant& value) {
    return FilterCompare(field, "=", value);
}

// "A; B;;C" -> A, B, C: field lists as definitions and callers write them.
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace suite::data
