#pragma once
// Brazilian tax numbers: CPF (persons, 11 digits) and CNPJ (companies, 14
// digits), each ending in two modulus-11 check digits.
#include <string>
#include <string_view>

namespace suite {

// True for an 11-digit CPF or a 14-digit CNPJ whose check digits are right;
// False for any other length. EConvertError when a character other than the
// last two is not a digit.
bool CheckCpfCnpj(std::string_view digits);

// "000.000.000-00" for 11 characters and "00.000.000/0000-00" for 14, once
// blanks and symbols are removed; "" for any other length.
std::string FormatCpfCnpj(std::string_view text);

}  // namespace suite
