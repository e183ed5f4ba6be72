/*
 * Gathers the registered text tables into one map from id to unescaped text, which LoadStr then
 * searches.
 */
#include "rtl/texts.h"

#include <unordered_map>

namespace rtl {

namespace {

std::unordered_map<int32_t, std::string>& Table() {
    // Created on first use, so tables registered by static constructors find it ready whatever
    // order those run in.
    static std::unordered_map<int32_t, std::string> table;
    return table;
}

std::string Unescape(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (*s == '\\' && s[1]) {
            ++s;
            switch (*s) {
                case 't': out += '\t'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                default: out += *s; break;
            }
        } else {
            out += *s;
        }
    }
    return out;
}

}  // namespace

TextTableRegistration::TextTableRegistration(const char*, const TextEntry* entries, size_t count) {
    auto& t = Table();
    // When an id occurs twice, the text registered last wins.
    for (size_t i = 0; i < count; ++i) t[entries[i].Id] = Unescape(entries[i].Text);
}

std::string LoadStr(int32_t id) {
    auto& t = Table();
    auto it = t.find(id);
    return it == t.end() ? std::string() : it->second;
}

}  // namespace rtl
