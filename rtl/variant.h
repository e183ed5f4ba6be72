#pragma once
// Variant: the loosely typed value settings and field readers pass around.
// It holds one of null, Boolean, Int64, double, Currency, TDateTime or text.
#include <cstdint>
#include <string>
#include <variant>

#include "rtl/currency.h"
#include "rtl/datetime.h"

namespace rtl {

struct Null {
    constexpr bool operator==(const Null&) const = default;
};

class Variant {
public:
    using Storage = std::variant<Null, bool, int64_t, double, Currency, TDateTime, std::string>;

    Variant() = default;
    Variant(Null) {}
    Variant(bool v) : value_(v) {}
    Variant(int32_t v) : value_(int64_t{v}) {}
    Variant(int64_t v) : value_(v) {}
    Variant(double v) : value_(v) {}
    Variant(Currency v) : value_(v) {}
    Variant(TDateTime v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(std::string(v)) {}

    bool IsNull() const { return std::holds_alternative<Null>(value_); }
    template <class T> bool Holds() const { return std::holds_alternative<T>(value_); }
    template <class T> const T& Get() const { return std::get<T>(value_); }
    const Storage& Value() const { return value_; }

    bool operator==(const Variant&) const = default;

    // Conversions the way settings and field readers need them, using the
    // program-wide formats (FormatSettings()) for texts. A value that does
    // not convert raises EConvertError; so does null, except as text ("").
    std::string AsString() const;
    int64_t AsInt64() const;
    int32_t AsInteger() const;  // EConvertError beyond 32 bits
    double AsDouble() const;
    // Texts "True"/"False" in any case or a number (not 0 is true).
    bool AsBoolean() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;

private:
    Storage value_;
};

}  // namespace rtl
