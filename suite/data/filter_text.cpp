/*
 * Builds the texts that the filter parser reads, and splits lists of field names.
 */
#include "suite/data/filter_text.h"

#include "rtl/strings.h"
#include "rtl/sysutils.h"

namespace suite::data {

std::string QuoteWith(const std::string& value, char quote) {
    std::string out(1, quote);
    for (char c : value) {
        if (c == quote) out += quote;
        out += c;
    }
    return out + quote;
}

std::string FilterCompare(const std::string& field, const std::string& op, const rtl::Variant& value) {
    // Null is written bare; in quotes it would be the text null rather than an empty value.
    if (value.IsNull()) return field + op + "null";
    return field + op + QuoteFilterText(value.AsString());
}

std::vector<std::string> SplitFieldNames(const std::string& names) {
    std::vector<std::string> out;
    std::string cur;
    // The added semicolon closes the last name, so it needs no step after the loop.
    for (char c : names + ";") {
        if (c == ';') {
            const std::string t = rtl::Trim(cur);
            if (!t.empty()) out.push_back(t);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

}  // namespace suite::data
