/*
 * Builds Portuguese phrases for dates and amounts from word tables. Amounts are split into whole
 * reais and cents; the reais are split again into thousands and a rest below 1000, and
 * HundredsInWords and SmallNumberInWords word each piece. Those two return an empty string for 0,
 * so the callers handle zero themselves.
 */
#include "suite/foundation/in_words.h"

#include <array>

#include "platform/hooks.h"
#include "suite/foundation/regional.h"

namespace suite {

namespace {

const std::array<const char*, 9> kUnits = {"um", "dois", "três", "quatro", "cinco", "seis", "sete", "oito", "nove"};
const std::array<const char*, 10> kTeens = {"dez",    "onze",      "doze",      "treze",   "catorze",
                                            "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
const std::array<const char*, 8> kTens = {"vinte",    "trinta",  "quarenta", "cincoenta",
                                          "sessenta", "setenta", "oitenta",  "noventa"};
const std::array<const char*, 9> kHundreds = {"cento",      "duzentos",  "trezentos",  "quatrocentos", "quinhentos",
                                              "seiscentos", "setecentos", "oitocentos", "novecentos"};

}  // namespace

std::string DateInWords(rtl::TDateTime date) {
    const rtl::TDateParts p = rtl::DecodeDateTime(date);
    const int year = p.Year < 100 ? 2000 + p.Year : p.Year;
    return std::to_string(p.Day) + " de " + kLongMonthNames[size_t(p.Month - 1)] + " de " + std::to_string(year);
}

std::string WeekdayName(bool shortName, rtl::TDateTime date) {
    static const std::array<const char*, 7> kShort = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb"};
    static const std::array<const char*, 7> kLong = {"Domingo", "Segunda", "Terça", "Quarta",
                                                     "Quinta",  "Sexta",   "Sábado"};
    // DayOfWeek counts from 1 for Sunday, hence the tables start with Sunday.
    const size_t d = size_t(rtl::DayOfWeek(date) - 1);
    return shortName ? kShort[d] : kLong[d];
}

int DaysInMonthOf(rtl::TDateTime date) {
    const rtl::TDateParts p = rtl::DecodeDateTime(date);
    return rtl::DaysInMonth(p.Year, p.Month);
}

std::string SmallNumberInWords(int n) {
    if (n >= 1 && n <= 9) return kUnits[size_t(n - 1)];
    if (n >= 10 && n <= 19) return kTeens[size_t(n - 10)];
    if (n >= 20 && n <= 99) {
        std::string s = kTens[size_t(n / 10 - 2)];
        if (n % 10 != 0) s += std::string(" e ") + kUnits[size_t(n % 10 - 1)];
        return s;
    }
    return {};
}

std::string HundredsInWords(int n) {
    if (n >= 1 && n <= 99) return SmallNumberInWords(n);
    // Exactly 100 is "cem"; the table's "cento" serves only 101 to 199, as in "cento e um".
    if (n == 100) return "cem";
    if (n >= 101 && n <= 999) {
        std::string s = kHundreds[size_t(n / 100 - 1)];
        if (n % 100 != 0) s += " e " + SmallNumberInWords(n % 100);
        return s;
    }
    return {};
}

std::string AmountInWords(rtl::Currency amount) {
    const rtl::Currency rounded = amount.RoundToCents();
    // The sign is taken after rounding, so -0,004 reads "zero reais." without NEGATIVOS.
    const bool negative = rounded.Raw() < 0;
    // Raw counts ten-thousandths, so dividing by 100 gives cents. 1234,56 is 12345600 raw and
    // 123456 cents, which leaves n = 1234, c = 56 and rest = 234.
    const int64_t centsTotal = (negative ? -rounded.Raw() : rounded.Raw()) / 100;
    const int64_t n = centsTotal / 100;
    const int c = int(centsTotal % 100);
    std::string cents;
    if (c != 0) cents = SmallNumberInWords(c) + (c == 1 ? " centavo" : " centavos");

    std::string reais;
    const int rest = int(n % 1000);
    if (centsTotal == 0) {
        reais = "zero reais";
    } else if (n == 0) {
        // Below one real only the cents are spoken, so 0,50 reads "cincoenta centavos.".
        reais.clear();
    } else if (n == 1) {
        reais = "um real";
    } else if (n <= 999) {
        reais = HundredsInWords(int(n)) + " reais";
    } else if (n == 1000) {
        // 1000 needs its own case because its rest is 0, which HundredsInWords turns into nothing.
        reais = "mil reais";
    } else if (n <= 1100) {
        reais = HundredsInWords(int(n / 1000)) + " mil e " + HundredsInWords(rest) + " reais";
    } else if (n <= 1999) {
        reais = (rest % 100 == 0 ? " mil e " : " mil ") + HundredsInWords(rest) + " reais";
    } else if (n <= 999999) {
        if (rest == 0) {
            reais = HundredsInWords(int(n / 1000)) + " mil reais";
        } else {
            // A comma replaces "e" when another "e" follows, either inside the rest or before the
            // cents. 2050 reads "dois mil e cincoenta reais", 2050,10 reads "dois mil, cincoenta
            // reais e dez centavos", and 2300 keeps "dois mil e trezentos reais".
            const bool comma = rest % 100 != 0 && (rest >= 100 || c != 0);
            reais = HundredsInWords(int(n / 1000)) + (comma ? " mil, " : " mil e ") + HundredsInWords(rest) + " reais";
        }
    } else {
        // HundredsInWords can word at most 999 thousands, so larger amounts are refused here and
        // `reais` stays empty.
        platform::CurrentPrompter().Message(platform::MessageKind::Plain, "CorvelParking",
                                            "Número inválido nesta função. Apenas valores até 999.999");
    }

    std::string out;
    if (cents.empty()) out = reais;
    else if (n >= 1) out = reais + " e " + cents;
    else out = reais + cents;
    if (negative) out += " NEGATIVOS";
    return out + ".";
}

}  // namespace suite
