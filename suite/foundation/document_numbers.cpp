/*
 * Checks tax numbers by recomputing their last two digits from the ones before, and formats them
 * for display. CheckCpfCnpj judges bare digits, whereas FormatCpfCnpj looks only at the length and
 * accepts wrong check digits.
 */
#include "suite/foundation/document_numbers.h"

#include "rtl/exceptions.h"
#include "suite/foundation/text_helpers.h"

namespace suite {

namespace {

// `weights` must hold at least one entry per digit. For 111444777 and kCpf1 the sum is 162, the
// remainder 8 and the digit 3.
char CheckDigit(std::string_view digits, const int* weights) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * weights[i];
    const int d = 11 - sum % 11;
    // Remainders 0 and 1 give 11 and 10, which don't fit one digit and become 0.
    return char('0' + (d >= 10 ? 0 : d));
}

}  // namespace

bool CheckCpfCnpj(std::string_view digits) {
    if (digits.size() < 2) return false;
    const std::string_view base = digits.substr(0, digits.size() - 2);
    // This runs before the length is judged, so a letter throws even in a number of the wrong
    // length.
    for (char c : base)
        if (c < '0' || c > '9') throw rtl::EConvertError("'" + std::string(digits) + "' is not a valid integer value");
    static const int kCpf1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int kCpf2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int kCnpj1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int kCnpj2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    std::string full(base);
    if (digits.size() == 11) {
        full += CheckDigit(full, kCpf1);
        // The second digit is computed over the base plus the first one, so the order matters:
        // 1114447773 gives 5.
        full += CheckDigit(full, kCpf2);
    } else if (digits.size() == 14) {
        full += CheckDigit(full, kCnpj1);
        full += CheckDigit(full, kCnpj2);
    } else {
        return false;
    }
    return full == digits;
}

std::string FormatCpfCnpj(std::string_view text) {
    const std::string d = StripChars(text, " ");
    if (d.size() == 11) return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
    if (d.size() == 14)
        return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12);
    return {};
}

}  // namespace suite
