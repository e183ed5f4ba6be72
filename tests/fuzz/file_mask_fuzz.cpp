// Mask and name pairs as a user could type them. Input: a mask, a NUL, a
// second mask, a NUL, a name. Checks that matching stays within
// (mask x name) steps (the fuzzer's timeout catches blow-ups), agrees with a
// plain table-driven matcher on ASCII input, and that "covers" never claims
// a mask covers a name it does not match.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/engine/scan/file_masks.h"

namespace {

// The same rules written as a dynamic-programming table over the raw text.
bool ReferenceMatch(std::string_view mask, std::string_view name) {
    std::string m;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == '?' && i > 0 && mask[i - 1] == '*') continue;
        m += char(std::toupper(static_cast<unsigned char>(mask[i])));
    }
    std::string n;
    for (char c : name) n += char(std::toupper(static_cast<unsigned char>(c)));
    if (!mask.empty() && mask.back() == '.' && n.find('.') == std::string::npos) n += '.';
    std::vector<char> prev(n.size() + 1, 0), cur(n.size() + 1, 0);
    prev[0] = 1;
    for (size_t j = 1; j <= n.size(); ++j) prev[j] = 0;
    for (char pc : m) {
        cur[0] = pc == '*' && prev[0];
        for (size_t j = 1; j <= n.size(); ++j) {
            if (pc == '*')
                cur[j] = prev[j] || cur[j - 1];
            else
                cur[j] = prev[j - 1] && (pc == '?' || pc == n[j - 1]);
        }
        prev.swap(cur);
    }
    return prev[n.size()] != 0;
}

bool Ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t a = in.find('\0');
    if (a == std::string_view::npos) return 0;
    const size_t b = in.find('\0', a + 1);
    if (b == std::string_view::npos) return 0;
    const std::string_view mask = in.substr(0, a), mask2 = in.substr(a + 1, b - a - 1), name = in.substr(b + 1);

    const bool got = vornix::MatchesMask(name, mask);
    if (Ascii(mask) && Ascii(name) && got != ReferenceMatch(mask, name)) std::abort();

    // Covering is a promise: whatever the narrow mask matches, the wide one does.
    if (mask.size() <= 256 && mask2.size() <= 256) {
        if (vornix::MaskCovers(mask, mask2) && vornix::MatchesMask(name, mask2) && !got) std::abort();
        std::vector<std::string> masks{std::string(mask)};
        vornix::MergeMask(masks, std::string(mask2));
        bool any = false;
        for (const auto& m : masks) any = any || vornix::MatchesMask(name, m);
        if ((got || vornix::MatchesMask(name, mask2)) && !any) std::abort();
    }
    return 0;
}
