/*
 * Converts a loosely typed value to the type a caller asks for. Each conversion visits the
 * alternative stored in value_, runs the one lambda written for that type and leaves the stored
 * value untouched, so one Variant can be read as several types in turn. Text is parsed anew on
 * each call, and a refused value ends in CannotConvert, which raises EConvertError naming both
 * types. AsInteger builds on AsInt64, so both round alike and differ only in range.
 */
#include "rtl/variant.h"

#include <cmath>
#include <limits>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "rtl/sysutils.h"

namespace rtl {

namespace {

// Joins several lambdas into one overload set, so std::visit can pick by the stored type.
// std::visit needs one common return type, which is why lambdas that only call CannotConvert spell
// theirs out: they would otherwise deduce void.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// kNames is indexed by the position of the held type, so its order and length must follow
// Variant::Storage. An int64_t sits at index 2 and reads "Int64".
[[noreturn]] void CannotConvert(const Variant& v, const char* to) {
    static const char* const kNames[] = {"Null", "Boolean", "Int64", "Double", "Currency", "Date", "String"};
    throw EConvertError(std::string("Could not convert variant of type (") + kNames[v.Value().index()] +
                        ") into type (" + to + ")");
}

// The nearest integer, ties to even, as the variant conversions round.
int64_t RoundHalfEven(double v, const Variant& from) {
    // The range is checked before the cast because converting an out-of-range double to int64_t is
    // undefined. The upper bound is 2^63, one past the largest int64_t, and is excluded; -2^63
    // fits exactly and passes. Within the range, 2.5 gives 2 and 3.5 gives 4.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) CannotConvert(from, "Int64");
    return int64_t(std::nearbyint(v));  // the default rounding mode is to nearest, ties to even
}

}  // namespace

std::string Variant::AsString() const {
    return std::visit(Overloaded{
                          [](Null) { return std::string(); },
                          [](bool b) { return std::string(b ? "True" : "False"); },
                          [](int64_t i) { return std::to_string(i); },
                          [](double d) { return FloatToStr(d); },
                          [](Currency c) { return CurrToStr(c); },
                          [](TDateTime t) { return DateTimeToStr(t); },
                          [](const std::string& s) { return s; },
                      },
                      value_);
}

// True becomes -1, not 1, here and in the other numeric conversions. Dividing a Currency by kScale
// first makes its raw count equal the whole units, with rounding left to Currency's own division.
int64_t Variant::AsInt64() const {
    return std::visit(Overloaded{
                          [this](Null) -> int64_t { CannotConvert(*this, "Int64"); },
                          [](bool b) -> int64_t { return b ? -1 : 0; },
                          [](int64_t i) { return i; },
                          [this](double d) { return RoundHalfEven(d, *this); },
                          [](Currency c) { return (c / Currency::kScale).Raw(); },
                          [this](TDateTime t) { return RoundHalfEven(t.Value, *this); },
                          [this](const std::string& s) -> int64_t {
                              const std::string t = Trim(s);
                              // Plain digits with an optional leading sign take the integer path,
                              // which keeps values a double cannot hold: 9007199254740993 would
                              // become 9007199254740992 as a double. Other text, and digits
                              // TryStrToInt refuses, go on to the float path with its rounding and
                              // range check.
                              bool digitsOnly = !t.empty();
                              for (size_t i = 0; i < t.size(); ++i)
                                  if (!(t[i] >= '0' && t[i] <= '9') && !(i == 0 && (t[i] == '-' || t[i] == '+')))
                                      digitsOnly = false;
                              int64_t v = 0;
                              if (digitsOnly && TryStrToInt(t, v)) return v;
                              double d = 0;
                              if (TryStrToFloat(t, d)) return RoundHalfEven(d, *this);
                              CannotConvert(*this, "Int64");
                          },
                      },
                      value_);
}

int32_t Variant::AsInteger() const {
    // Rounding comes before the 32-bit check: 2147483647.4 gives 2147483647, while 2147483647.5
    // rounds to 2147483648 and is refused.
    const int64_t v = AsInt64();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        CannotConvert(*this, "Integer");
    return int32_t(v);
}

double Variant::AsDouble() const {
    return std::visit(Overloaded{
                          [this](Null) -> double { CannotConvert(*this, "Double"); },
                          [](bool b) { return b ? -1.0 : 0.0; },
                          [](int64_t i) { return double(i); },
                          [](double d) { return d; },
                          [](Currency c) { return c.ToDouble(); },
                          [](TDateTime t) { return t.Value; },
                          [this](const std::string& s) {
                              double d = 0;
                              if (!TryStrToFloat(s, d)) CannotConvert(*this, "Double");
                              return d;
                          },
                      },
                      value_);
}

// Currency is tested on its raw count, so an amount below one whole unit is still true. NaN is
// true as well, because it compares unequal to 0.
bool Variant::AsBoolean() const {
    return std::visit(Overloaded{
                          [this](Null) -> bool { CannotConvert(*this, "Boolean"); },
                          [](bool b) { return b; },
                          [](int64_t i) { return i != 0; },
                          [](double d) { return d != 0; },
                          [](Currency c) { return c.Raw() != 0; },
                          [](TDateTime t) { return t.Value != 0; },
                          [this](const std::string& s) {
                              const std::string t = Trim(s);
                              if (SameText(t, "True")) return true;
                              if (SameText(t, "False")) return false;
                              double d = 0;
                              if (TryStrToFloat(t, d)) return d != 0;
                              CannotConvert(*this, "Boolean");
                          },
                      },
                      value_);
}

Currency Variant::AsCurrency() const {
    return std::visit(Overloaded{
                          [this](Null) -> Currency { CannotConvert(*this, "Currency"); },
                          [](bool b) { return Currency::FromUnits(b ? -1 : 0); },
                          [](int64_t i) { return Currency::FromUnits(1) * i; },
                          [this](double d) {
                              // An amount outside Currency's range arrives as EOverflow;
                              // translating it lets callers catch EConvertError alone for this
                              // failure.
                              try {
                                  return Currency::FromDouble(d);
                              } catch (const EOverflow&) {
                                  CannotConvert(*this, "Currency");
                              }
                          },
                          [](Currency c) { return c; },
                          [this](TDateTime t) {
                              try {
                                  return Currency::FromDouble(t.Value);
                              } catch (const EOverflow&) {
                                  CannotConvert(*this, "Currency");
                              }
                          },
                          [this](const std::string& s) {
                              Currency c;
                              // The direct parse comes first so that a decimal amount need not
                              // pass through a binary double. If the float attempt overflows, the
                              // empty handler lets control fall through to CannotConvert below.
                              if (TryStrToCurr(s, c)) return c;
                              double d = 0;
                              if (TryStrToFloat(s, d)) {
                                  try {
                                      return Currency::FromDouble(d);
                                  } catch (const EOverflow&) {
                                  }
                              }
                              CannotConvert(*this, "Currency");
                          },
                      },
                      value_);
}

TDateTime Variant::AsDateTime() const {
    return std::visit(Overloaded{
                          [this](Null) -> TDateTime { CannotConvert(*this, "Date"); },
                          [](bool b) { return TDateTime(b ? -1.0 : 0.0); },
                          [](int64_t i) { return TDateTime(double(i)); },
                          [](double d) { return TDateTime(d); },
                          [](Currency c) { return TDateTime(c.ToDouble()); },
                          [](TDateTime t) { return t; },
                          [this](const std::string& s) {
                              TDateTime t;
                              // For a text that both parsers accept, the date and time reading
                              // wins over the time alone.
                              if (TryStrToDateTime(s, t)) return t;
                              if (TryStrToTime(s, t)) return t;
                              CannotConvert(*this, "Date");
                          },
                      },
                      value_);
}

}  // namespace rtl
