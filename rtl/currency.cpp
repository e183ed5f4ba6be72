#include "rtl/currency.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "rtl/exceptions.h"

namespace rtl {

namespace {

using Wide = __int128;

int64_t Narrow(Wide v) {
    if (v > Wide(std::numeric_limits<int64_t>::max()) || v < Wide(std::numeric_limits<int64_t>::min()))
        throw EOverflow("Currency value out of range");
    return int64_t(v);
}

// num / den rounded to the nearest integer, ties to even. Works on
// magnitudes so that no step rounds toward zero by accident.
Wide DivHalfEven(Wide num, Wide den) {
    if (den == 0) throw EZeroDivide("Division by zero");
    const bool neg = (num < 0) != (den < 0);
    // Magnitudes: no operand here reaches the 128-bit minimum, since both
    // come from products of two 64-bit values.
    const Wide n = num < 0 ? -num : num;
    const Wide d = den < 0 ? -den : den;
    Wide q = n / d;
    const Wide r = n % d;
    const Wide twice = r * 2;
    if (twice > d || (twice == d && (q & 1) != 0)) ++q;
    return neg ? -q : q;
}

// A decimal text of the double's exact value to `places` decimals (the
// shortest correctly rounded form std::to_chars gives), read as an integer
// count of 10^-places.
int64_t ScaledFromDouble(double v, int places) {
    if (!std::isfinite(v)) throw EOverflow("Value is not a finite number");
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
    if (res.ec != std::errc()) throw EOverflow("Value out of range");
    Wide acc = 0;
    bool neg = false;
    for (const char* p = buf; p < res.ptr; ++p) {
        if (*p == '-') neg = true;
        else if (*p >= '0' && *p <= '9') {
            acc = acc * 10 + (*p - '0');
            if (acc > Wide(std::numeric_limits<int64_t>::max()) + 1) throw EOverflow("Value out of range");
        }
    }
    return Narrow(neg ? -acc : acc);
}

}  // namespace

Currency Currency::operator*(int64_t n) const { return Currency(Narrow(Wide(raw_) * n)); }

Currency Currency::MulQuantity(int64_t micros) const {
    return Currency(Narrow(DivHalfEven(Wide(raw_) * micros, 1000000)));
}

Currency Currency::MulRatio(int64_t p, int64_t q) const {
    return Currency(Narrow(DivHalfEven(Wide(raw_) * p, q)));
}

Currency Currency::operator/(int64_t n) const { return Currency(Narrow(DivHalfEven(raw_, n))); }

Currency Currency::RoundToCents() const {
    return Currency(Narrow(DivHalfEven(raw_, 100) * 100));
}

Currency Currency::FromDouble(double v) { return Currency(ScaledFromDouble(v, 4)); }

int64_t QuantityMicros(double v) { return ScaledFromDouble(v, 6); }

bool Currency::TryParse(std::string_view text, char decimalSep, Currency& out, int places) {
    if (places < 0) places = 0;
    if (places > 4) places = 4;
    size_t i = 0, n = text.size();
    while (i < n && uint8_t(text[i]) <= ' ') ++i;
    while (n > i && uint8_t(text[n - 1]) <= ' ') --n;
    bool neg = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    Wide whole = 0;
    int digits = 0, decimals = 0;
    bool point = false, tailNonZero = false;
    int roundDigit = -1;  // the first decimal dropped, which decides the rounding
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == decimalSep && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        ++digits;
        if (!point) {
            whole = whole * 10 + (c - '0');
            if (whole > Wide(1) << 70) return false;
        } else if (decimals < places) {
            whole = whole * 10 + (c - '0');
            ++decimals;
        } else if (roundDigit < 0) {
            roundDigit = c - '0';
        } else if (c != '0') {
            tailNonZero = true;
        }
    }
    if (digits == 0) return false;
    if (roundDigit > 5 || (roundDigit == 5 && (tailNonZero || (whole & 1) != 0))) ++whole;
    for (; decimals < 4; ++decimals) whole *= 10;
    if (neg) whole = -whole;
    if (whole > Wide(std::numeric_limits<int64_t>::max()) || whole < Wide(std::numeric_limits<int64_t>::min()))
        return false;
    out = Currency(int64_t(whole));
    return true;
}

std::string Currency::ToString(char decimalSep) const {
    const bool neg = raw_ < 0;
    // Unsigned magnitude: the 64-bit minimum has no positive counterpart.
    const uint64_t mag = neg ? uint64_t(0) - uint64_t(raw_) : uint64_t(raw_);
    std::string s = std::to_string(mag / uint64_t(kScale));
    uint64_t frac = mag % uint64_t(kScale);
    if (frac != 0) {
        std::string f = std::to_string(frac);
        f.insert(0, 4 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        s += decimalSep;
        s += f;
    }
    return neg ? "-" + s : s;
}

}  // namespace rtl
