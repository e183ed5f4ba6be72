#pragma once
// Currency: money as a signed 64-bit count of ten-thousandths, exact to the
// cent and never a double. Sums and differences are exact; every other
// operation rounds once to ten-thousandths.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

class Currency {
public:
    static constexpr int64_t kScale = 10000;

    constexpr Currency() = default;
    // A value in ten-thousandths, as the suite database stores it.
    static constexpr Currency FromRaw(int64_t tenThousandths) { return Currency(tenThousandths); }
    // Whole units (reais).
    static constexpr Currency FromUnits(int64_t units) { return Currency(units * kScale); }
    // Whole cents.
    static constexpr Currency FromCents(int64_t cents) { return Currency(cents * (kScale / 100)); }

    constexpr int64_t Raw() const { return raw_; }

    constexpr auto operator<=>(const Currency&) const = default;
    constexpr Currency operator+(Currency o) const { return Currency(raw_ + o.raw_); }
    constexpr Currency operator-(Currency o) const { return Currency(raw_ - o.raw_); }
    constexpr Currency operator-() const { return Currency(-raw_); }
    constexpr Currency& operator+=(Currency o) { raw_ += o.raw_; return *this; }
    constexpr Currency& operator-=(Currency o) { raw_ -= o.raw_; return *this; }

    // Products and quotients go through a 128-bit intermediate and round once
    // to ten-thousandths, ties to even; a result beyond 64 bits raises
    // EOverflow.
    Currency operator*(int64_t n) const;
    // By a quantity given in millionths (a Number field's value converted
    // once to six decimal places, see QuantityMicros).
    Currency MulQuantity(int64_t micros) const;
    // By the exact ratio p/q (q not 0, else EZeroDivide).
    Currency MulRatio(int64_t p, int64_t q) const;
    // By an integer (not 0, else EZeroDivide).
    Currency operator/(int64_t n) const;
    // To whole cents, ties to even.
    Currency RoundToCents() const;

    // The nearest ten-thousandth of a double (ties to even); where a value
    // computed in floating point is stored back as money. EOverflow when it
    // does not fit (or is not a number).
    static Currency FromDouble(double v);
    // For display and for floating-point callers only; never for sums.
    double ToDouble() const { return double(raw_) / double(kScale); }

    // A decimal text: blanks around, an optional sign, digits with at most
    // one `decimalSep` (digits on at least one side). The exact value is
    // rounded once to `places` decimals (0 to 4), ties to even. False for
    // anything else or a value beyond 64 bits.
    static bool TryParse(std::string_view text, char decimalSep, Currency& out, int places = 4);
    // The shortest exact text: up to four decimals with trailing zeros
    // dropped, no thousands separators ("12,5", "-0,0001", "3").
    std::string ToString(char decimalSep) const;

private:
    constexpr explicit Currency(int64_t raw) : raw_(raw) {}
    int64_t raw_ = 0;
};

// A double converted once to millionths (the nearest, ties to even), for
// Currency::MulQuantity. EOverflow when it does not fit.
int64_t QuantityMicros(double v);

}  // namespace rtl
