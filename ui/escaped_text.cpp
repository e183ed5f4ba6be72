/*
 * Walks the name once, writing control characters and bytes that fail the UTF-8 check as escapes
 * and copying the rest.
 */
#include "ui/escaped_text.h"

namespace vornix {

std::string EscapeControlChars(std::string_view name) {
    static const char kHex[] = "0123456789abcdef";
    auto hex = [](std::string& out, const char* prefix, unsigned value) {
        out += prefix;
        out += kHex[(value >> 4) & 15];
        out += kHex[value & 15];
    };
    std::string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            hex(out, "\\x", c);
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // One UTF-8 sequence, checked; C1 controls are U+0080..U+009F.
            const size_t len = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
            // Testing the length first keeps a sequence cut off at the end from being read past
            // it.
            bool valid = len != 0 && i + len <= name.size();
            for (size_t k = 1; valid && k < len; ++k)
                valid = (static_cast<unsigned char>(name[i + k]) & 0xc0) == 0x80;
            if (!valid) {
                // Only this byte is consumed, so the next one is judged afresh: C3 28 gives \xc3
                // and then "(".
                hex(out, "\\x", c);
                ++i;
                continue;
            }
            if (len == 2 && c == 0xc2 && static_cast<unsigned char>(name[i + 1]) < 0xa0)
                hex(out, "\\u00", static_cast<unsigned char>(name[i + 1]));
            else
                out.append(name.substr(i, len));
            i += len;
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace vornix
