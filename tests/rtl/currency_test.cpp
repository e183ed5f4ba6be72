/*
 * Checks Currency, which holds an amount as a 64-bit count of ten-thousandths (1,00 is raw 10000),
 * against Python's decimal module. The random tests first write all their requests as text lines,
 * send them to one Python process through AskPeer, and then compare the answers by position. Fixed
 * seeds make a failure repeatable. Two tests without Python follow: a table of money formats and
 * the edges where a result no longer fits or the input is malformed.
 */
#include "rtl/currency.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "tests/support/test_support.h"

using namespace rtl;

namespace {

// python3's decimal module is the oracle: every line is one operation on raw
// ten-thousandths, answered with the expected raw result (or text).
const char* kPeer = R"PY(
import sys
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, getcontext
getcontext().prec = 200
def he(x): return int(x.quantize(Decimal(1), rounding=ROUND_HALF_EVEN))
for line in sys.stdin:
    op, *a = line.split()
    if op == 'mulq': print(he(Decimal(int(a[0])) * int(a[1]) / Decimal(10**6)))
    elif op == 'ratio': print(he(Decimal(int(a[0])) * int(a[1]) / Decimal(int(a[2]))))
    elif op == 'div': print(he(Decimal(int(a[0])) / Decimal(int(a[1]))))
    elif op == 'mul': print(int(a[0]) * int(a[1]))
    elif op == 'cents': print(he(Decimal(int(a[0])) / 100) * 100)
    elif op == 'parse': print(he(Decimal(a[0].replace(',', '.')) * 10000))
    elif op == 'cents_of': print(he(Decimal(a[0].replace(',', '.')) * 100) * 100)
    elif op == 'money':
        v = (Decimal(int(a[0])) / 10000).quantize(Decimal('0.01'), rounding=ROUND_HALF_UP)
        t = '{:,.2f}'.format(abs(v)).replace(',', '_').replace('.', ',').replace('_', '.')
        print(('-' if v < 0 else '') + 'R$ ' + t)
    elif op == 'text':
        v = Decimal(int(a[0])) / 10000
        t = format(v.normalize(), 'f') if v != 0 else '0'
        print(t.replace('.', ','))
)PY";

// Returns one string per line of output. It throws where a test would use ASSERT, because gtest's
// fatal assertions work only in functions returning void. The script rounds ties to even for
// arithmetic and parsing, but away from zero for money text.
std::vector<std::string> AskPeer(const std::string& lines) {
    if (!testsupport::HavePeer("python3")) throw std::runtime_error("peer tool missing: python3");
    testsupport::RunResult r = testsupport::Run({"python3", "-c", kPeer}, {}, lines);
    if (r.exitCode != 0) throw std::runtime_error("python3 failed: " + r.output);
    std::vector<std::string> out;
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// CurrencyString carries its own trailing space, which is where the gap in "R$ 1,50" comes from.
TFormatSettings Brazilian() {
    TFormatSettings fs;
    fs.CurrencyString = "R$ ";
    fs.ThousandSeparator = '.';
    fs.DecimalSeparator = ',';
    return fs;
}

}  // namespace

TEST(Currency, ArithmeticAgainstPythonDecimal) {
    std::mt19937_64 rng(20241);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    // Keeps a request next to the code that computes our answer, so the two cannot drift apart.
    // The lambdas run after the loop that makes them, so they capture by value.
    struct Op {
        std::string line;
        std::function<int64_t()> ours;
    };
    std::vector<Op> ops;
    for (int i = 0; i < 400; ++i) {
        // Raw amounts up to a hundred million reais; some with few digits so
        // ties are common.
        const int64_t raw = i % 4 == 0 ? pick(-200, 200) * 50 : pick(-1000000000000LL, 1000000000000LL);
        // Every third quantity is a multiple of a quarter, which makes ties likely: raw 50 times
        // 250000 millionths is 12.5 and must give 12. At the other end, 10^12 times 5 * 10^9 no
        // longer fits 64 bits before the division by a million.
        const int64_t micros = i % 3 == 0 ? pick(-4, 4) * 250000 : pick(-5000000000LL, 5000000000LL);
        // q starts from 1 and then gets a random sign, so it is never zero and negative divisors
        // are covered too.
        const int64_t p = pick(-1000000, 1000000), q = pick(1, 1000000) * (pick(0, 1) ? 1 : -1);
        // Every fifth divisor is even, from 2 to 16, to provoke ties such as 50 / 4 = 12.5. For
        // the others, | 1 sets the lowest bit, so they are odd and cannot be zero.
        const int64_t n = i % 5 == 0 ? pick(1, 8) * 2 : pick(-100000, 100000) | 1;
        // At most 10^12 * 10^6 = 10^18, which still fits in int64_t, so no overflow is expected in
        // this test.
        const int64_t k = pick(-1000000, 1000000);
        const Currency c = Currency::FromRaw(raw);
        ops.push_back({"mulq " + std::to_string(raw) + " " + std::to_string(micros),
                       [=] { return c.MulQuantity(micros).Raw(); }});
        ops.push_back({"ratio " + std::to_string(raw) + " " + std::to_string(p) + " " + std::to_string(q),
                       [=] { return c.MulRatio(p, q).Raw(); }});
        ops.push_back({"div " + std::to_string(raw) + " " + std::to_string(n), [=] { return (c / n).Raw(); }});
        ops.push_back({"mul " + std::to_string(raw) + " " + std::to_string(k), [=] { return (c * k).Raw(); }});
        // Ties go to the even cent: raw 12250 becomes 12200, while 12350 becomes 12400.
        ops.push_back({"cents " + std::to_string(raw), [=] { return c.RoundToCents().Raw(); }});
    }
    std::string input;
    for (const Op& op : ops) input += op.line + "\n";
    const auto expected = AskPeer(input);
    // The loop below indexes expected by position, so a missing line must stop the test here.
    ASSERT_EQ(expected.size(), ops.size());
    for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(std::to_string(ops[i].ours()), expected[i]) << ops[i].line;
}

TEST(Currency, ParseAndFormatAgainstPythonDecimal) {
    std::mt19937_64 rng(777);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    std::vector<std::string> texts;
    std::vector<int64_t> raws;
    for (int i = 0; i < 300; ++i) {
        std::string t = (pick(0, 3) == 0 ? "-" : "") + std::to_string(pick(0, 99999999));
        const int decimals = int(pick(0, 8));
        // A forced tie cuts the digits to five and makes the last one 5: "12,3456789" becomes
        // "12,34565", which is raw 123456.5 and must round to the even 123456.
        if (decimals > 0) {
            t += ",";
            for (int d = 0; d < decimals; ++d) t += char('0' + pick(0, 9));
            // Exact ties at the fifth decimal.
            if (i % 5 == 0 && decimals >= 5) t = t.substr(0, t.size() - size_t(decimals - 5)), t.back() = '5';
        }
        texts.push_back(t);
        // Multiples of 50 are multiples of half a cent, so a quarter of the amounts often hit a
        // tie when shown with two decimals.
        raws.push_back(i % 4 == 0 ? pick(-1000, 1000) * 50 : pick(-100000000000000LL, 100000000000000LL));
    }
    raws.push_back(0);
    raws.push_back(-50);  // -0,005 rounds away from zero to -0,01
    raws.push_back(49);   // 0,0049 shows 0,00, never with a sign
    raws.push_back(-49);
    std::string input;
    // Four blocks of requests follow one another. The answers carry no key, so the checks below
    // must read them in this same order, with e running on from block to block.
    for (const auto& t : texts) input += "parse " + t + "\n";
    for (const auto& t : texts) input += "cents_of " + t + "\n";
    for (int64_t r : raws) input += "money " + std::to_string(r) + "\n";
    for (int64_t r : raws) input += "text " + std::to_string(r) + "\n";
    const auto expected = AskPeer(input);
    ASSERT_EQ(expected.size(), 2 * texts.size() + 2 * raws.size());
    const TFormatSettings fs = Brazilian();
    size_t e = 0;
    for (const auto& t : texts) {
        Currency c;
        ASSERT_TRUE(Currency::TryParse(t, ',', c)) << t;
        EXPECT_EQ(std::to_string(c.Raw()), expected[e++]) << t;
    }
    // Straight to cents from the text, one rounding: never through four
    // decimals first.
    for (const auto& t : texts) {
        Currency c;
        ASSERT_TRUE(Currency::TryParse(t, ',', c, 2)) << t;
        EXPECT_EQ(std::to_string(c.Raw()), expected[e++]) << t;
    }
    for (int64_t r : raws) EXPECT_EQ(FormatMoney("%5.2m", Currency::FromRaw(r), fs), expected[e++]) << r;
    // ToString rounds nothing and drops trailing zeros, so raw 15000 reads "1,5".
    for (int64_t r : raws) EXPECT_EQ(Currency::FromRaw(r).ToString(','), expected[e++]) << r;
}

TEST(Currency, MoneyFormatTable) {
    const TFormatSettings fs = Brazilian();
    // "R$ 1.234,56" is 11 characters long, so a width of 12 adds one space, on the right with the
    // '-' flag, and a width of 5 changes nothing. Without a precision two decimals are shown. Raw
    // 10050 gives 1,01 here, whereas RoundToCents would go to the even 1,00.
    struct Case {
        const char* format;
        int64_t raw;
        const char* text;
    } cases[] = {
        {"%5.2m", 12345600, "R$ 1.234,56"},
        {"%5.2m", -12345600, "-R$ 1.234,56"},
        {"%5.2m", 0, "R$ 0,00"},
        {"%5.2m", 10050, "R$ 1,01"},  // half away from zero in text
        {"%5.2m", 10000000000000, "R$ 1.000.000.000,00"},
        {"%12.2m", 12345600, " R$ 1.234,56"},
        {"%-12.2m", 12345600, "R$ 1.234,56 "},
        {"%m", 15000, "R$ 1,50"},
        {"%.0m", 15000, "R$ 2"},
        {"%.4m", 15, "R$ 0,0015"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMoney(c.format, Currency::FromRaw(c.raw), fs), c.text) << c.format;
    // Another conversion letter and a missing '%' are both refused.
    EXPECT_THROW(FormatMoney("%5.2d", Currency(), fs), EConvertError);
    EXPECT_THROW(FormatMoney("5.2m", Currency(), fs), EConvertError);
}

TEST(Currency, EdgesRaiseInsteadOfWrapping) {
    const Currency big = Currency::FromRaw(INT64_MAX);
    EXPECT_THROW(big * 2, EOverflow);
    EXPECT_THROW(big.MulRatio(3, 2), EOverflow);
    EXPECT_THROW(big / 0, EZeroDivide);
    EXPECT_THROW(big.MulRatio(1, 0), EZeroDivide);
    // The largest amount must come through unharmed, so only a final result that does not fit
    // counts as overflow.
    EXPECT_EQ(big.MulRatio(1, 1), big);
    // The smallest value has no positive counterpart in int64_t, so printing cannot simply negate
    // it.
    EXPECT_EQ(Currency::FromRaw(INT64_MIN).ToString(','), "-922337203685477,5808");
    Currency c;
    EXPECT_FALSE(Currency::TryParse("", ',', c));
    EXPECT_FALSE(Currency::TryParse(",", ',', c));
    // Thousands separators are not accepted when parsing.
    EXPECT_FALSE(Currency::TryParse("1.000,00", ',', c));
    EXPECT_FALSE(Currency::TryParse("1,2,3", ',', c));
    // Times 10000 this is about 10^21, past the int64_t limit of roughly 9.2 * 10^18. Parsing
    // reports that by returning false, where arithmetic throws.
    EXPECT_FALSE(Currency::TryParse("99999999999999999", ',', c));
    // Outer spaces are ignored, and digits may be missing on one side of the separator, but not on
    // both.
    EXPECT_TRUE(Currency::TryParse("  ,5 ", ',', c));
    EXPECT_EQ(c.Raw(), 5000);
    // Rounded once, 100.501 cents give 101. Going through four decimals would make it 1,0050, a
    // tie that falls to the even 1,00.
    EXPECT_TRUE(Currency::TryParse("1,00501", ',', c, 2));
    EXPECT_EQ(c.Raw(), 10100);
    EXPECT_TRUE(Currency::TryParse("7,", ',', c));
    EXPECT_EQ(c.Raw(), 70000);
    EXPECT_EQ(Currency::FromDouble(0.1).Raw(), 1000);
    EXPECT_EQ(Currency::FromDouble(-2.00005).Raw(), -20000);  // the double lies just below the tie
    EXPECT_EQ(Currency::FromDouble(1.00125).Raw(), 10012);    // 1.00124999... in binary
    EXPECT_THROW(Currency::FromDouble(1e300), EOverflow);
    // Quantities count in millionths, the unit MulQuantity takes.
    EXPECT_EQ(QuantityMicros(1.5), 1500000);
    EXPECT_EQ(QuantityMicros(0.0000005), 0);  // just below the tie in binary
}
