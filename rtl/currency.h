#pragma once
// Currency: money as a signed 64-bit count of ten-thousandths, exact to the
// cent and never a double. Sums and differences are exact; every other
// operation rounds once to ten-thousandths.
#include <compare>
#include <cstdint>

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

private:
    constexpr explicit Currency(int64_t raw) : raw_(raw) {}
    int64_t raw_ = 0;
};

}  // namespace rtl
