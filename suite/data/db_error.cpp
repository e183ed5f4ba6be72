#include "suite/data/db_error.h"

#include "rtl/texts.h"

namespace suite::data {

std::string DbErrorText(DbError number, const std::vector<std::string>& args) {
    // The parking program speaks Portuguese; the English text is the fallback
    // when a table was built without its Portuguese half.
    std::string text = rtl::LoadStr(static_cast<int32_t>(number) - 10000);
    if (text.empty()) text = rtl::LoadStr(static_cast<int32_t>(number));
    if (text.empty()) text = "Database error " + std::to_string(static_cast<int32_t>(number));
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const size_t k = size_t(text[i + 1] - '1');
            if (k < args.size()) out += args[k];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void RaiseDb(DbError number, const std::vector<std::string>& args) {
    throw EDatabaseError(number, DbErrorText(number, args));
}

}  // namespace suite::data
