// The text, number, date and document-number helpers of the parking program.
#include <gtest/gtest.h>

#include <sstream>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "suite/foundation/document_numbers.h"
#include "suite/foundation/in_words.h"
#include "suite/foundation/program_version.h"
#include "suite/foundation/regional.h"
#include "suite/foundation/text_helpers.h"
#include "tests/suite/foundation/foundation_test_support.h"

using namespace suite;
using rtl::Currency;

namespace {

// Brazilian formats for one test, the program-wide ones restored after.
class RegionalTest : public foundationtest::SharedFolderTest {
protected:
    // The formats are saved before they are replaced. The clock is a local, fixed only while
    // SetRegionalFormats runs and released on return, so a test that still sees 5 March 2024 as
    // the business date proves that it was captured here.
    void SetUp() override {
        SharedFolderTest::SetUp();
        saved_ = rtl::FormatSettings();
        foundationtest::FixedClock clock(rtl::EncodeDateTime(2024, 3, 5, 23, 59, 0));
        SetRegionalFormats();
    }
    // The formats are process-wide, so leaving them changed would affect tests outside this
    // fixture.
    void TearDown() override {
        rtl::FormatSettings() = saved_;
        SharedFolderTest::TearDown();
    }
    rtl::TFormatSettings saved_;
};

// The result is dereferenced unchecked, so the arguments must form a real calendar date.
rtl::TDateTime Day(int y, int m, int d) { return *rtl::TryEncodeDate(y, m, d); }

// A final newline adds no extra empty line, which lets the peers' output be counted exactly.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

TEST_F(RegionalTest, FormatsAndBusinessDate) {
    EXPECT_EQ(BusinessDate(), Day(2024, 3, 5));  // the date only, from the clock at start-up
    // Raw amounts are ten-thousandths: 12345600 is 1234,56. The width of 5 is a minimum, so longer
    // text is not cut.
    EXPECT_EQ(rtl::FormatMoney("%5.2m", Currency::FromRaw(12345600)), "R$ 1.234,56");
    EXPECT_EQ(rtl::FormatMoney("%5.2m", Currency::FromRaw(-12345600)), "-R$ 1.234,56");
    EXPECT_EQ(rtl::FormatMoney("%5.2m", Currency()), "R$ 0,00");
    const rtl::TDateTime t = rtl::EncodeDateTime(2024, 3, 5, 14, 7, 0);
    EXPECT_EQ(rtl::DateToStr(t), "05/03/2024");
    EXPECT_EQ(rtl::FormatDateTime(rtl::FormatSettings().ShortTimeFormat, t), "14:07");
    // The quoted 'de' is copied literally, while the day and month names come from the regional
    // settings.
    EXPECT_EQ(rtl::FormatDateTime("dddd, d 'de' mmmm", t), "Terça, 5 de Março");
}

TEST_F(RegionalTest, EdgeCaseTable) {
    EXPECT_DOUBLE_EQ(RoundToDecimals(2, 2.345), 2.35);
    EXPECT_DOUBLE_EQ(RoundToDecimals(2, 2.344), 2.34);
    // Halves go upwards and not away from zero: 2.345 gives 2.35, but -2.345 gives -2.34. Money,
    // tested below, sends ties to the even cent instead.
    EXPECT_DOUBLE_EQ(RoundToDecimals(2, -2.345), -2.34);
    EXPECT_DOUBLE_EQ(RoundToDecimals(0, 7.6), 8);
    EXPECT_DOUBLE_EQ(RoundToDecimals(255, 1.5), 1.5);  // the scaling overflows: unchanged

    // An exact half cent goes to the even cent: 1,005 to 1,00 and 1,015 to 1,02. 1,00501 lies just
    // above the half and gives 1,01; cut to four decimals first, it would become a tie and wrongly
    // give 1,00.
    EXPECT_EQ(StrToMoney("1,005").Raw(), 10000);
    EXPECT_EQ(StrToMoney("1,015").Raw(), 10200);
    EXPECT_EQ(StrToMoney("1,00501").Raw(), 10100);  // one rounding, from the text
    EXPECT_EQ(StrToMoney("-2,125").Raw(), -21200);
    // The comma is the decimal separator here, so a dot is refused instead of being read as a
    // decimal point.
    EXPECT_THROW(StrToMoney("1.005"), rtl::EConvertError);
    EXPECT_THROW(StrToMoney("abc"), rtl::EConvertError);

    // A dot alone is accepted as the decimal mark for kinds C and F, but dot and comma together
    // are refused. 99999999999 is refused because it exceeds a 32-bit integer, and 31/02/2024
    // because no such day exists. A kind without a rule, such as Z, accepts the text unchanged.
    struct Normalize {
        const char* in;
        const char* kind;
        const char* out;
        bool ok;
    } cases[] = {
        {"12.5", "C", "12,5", true},     {"12,50", "C", "12,5", true},  {"1.234,5", "C", "fb", false},
        {"3.14159", "F", "3,14159", true}, {"x", "F", "fb", false},       {"0042", "I", "42", true},
        {"abc", "I", "fb", false},       {"99999999999", "I", "fb", false}, {"5/3/2024", "D", "05/03/2024", true},
        {"31/02/2024", "D", "fb", false}, {"anything", "Z", "anything", true}, {"", "I", "", false},
    };
    for (const auto& c : cases) {
        // NormalizeInput rewrites its argument in place, so each case works on a copy.
        std::string text = c.in;
        EXPECT_EQ(NormalizeInput(text, "fb", c.kind), c.ok) << c.in << " " << c.kind;
        EXPECT_EQ(text, c.out) << c.in << " " << c.kind;
    }

    // Matching ignores case and word boundaries, so "Ruas" becomes "Av.s".
    std::string s = "Rua RUA rua Ruas";
    ReplaceAllText(s, "rua", "Av.");
    EXPECT_EQ(s, "Av. Av. Av. Av.s");
    // Case is ignored for accented letters too, which a byte-wise ASCII comparison would miss.
    s = "Ação AÇÃO";
    ReplaceAllText(s, "ação", "x");
    EXPECT_EQ(s, "x x");
    s = "abc";
    // Replacing a text with itself must terminate, so the search has to continue after the
    // inserted text.
    ReplaceAllText(s, "abc", "abc");
    EXPECT_EQ(s, "abc");
    ReplaceAllText(s, "", "z");
    EXPECT_EQ(s, "abc");

    EXPECT_EQ(StripChars("123.456.789-09", ""), "12345678909");
    EXPECT_EQ(StripChars("(41) 3333-4444 \"ok\"", " "), "4133334444ok");
    // A range removes letters of either case, accented ones included, and leaves the hyphen,
    // digits and space alone.
    EXPECT_EQ(StripChars("ABC-1234 çÃ", "a..z"), "-1234 ");
    EXPECT_EQ(StripChars("ABC-1234", "A..Z"), "-1234");
    EXPECT_EQ(StripChars("São Paulo", "ãa"), "So Pulo");
    EXPECT_EQ(StripChars("!@#$%^&*()_-+=;:,./<>?[]{}\\~`\"|'", ""), "|'");

    EXPECT_EQ(StripAccents("àáãâä èéêë ìíîï òóôöõ ùúûü ñ ç"), "aaaaa eeee iiii ooooo uuuu n c");
    EXPECT_EQ(StripAccents("ÀÁÃÂÄ ÈÉÊË ÌÍÎÏ ÒÓÔÖÕ ÙÚÛÜ Ñ Ç"), "AAAAA EEEE IIII OOOOO UUUU N C");
    // Symbols become plain text: the apostrophe a space, & an "e", the ordinal marks "o." and
    // "a.", and superscripts ordinary digits. The degree sign is treated like the masculine
    // ordinal.
    EXPECT_EQ(StripAccents("D'Ávila & Cia, nº 5, 2ª via, 10° ¹²³"), "D Avila e Cia, no. 5, 2a. via, 10o. 123");

    // Lengths of 12 and 13 fall between the two valid ones, 11 and 14 digits, and are rejected.
    EXPECT_FALSE(CheckCpfCnpj("123456789012"));
    EXPECT_FALSE(CheckCpfCnpj("1234567890123"));
    EXPECT_FALSE(CheckCpfCnpj(""));
    // Weights 10 down to 2 over 529982247 sum to 295; 295 mod 11 is 9, and 11 - 9 gives the first
    // check digit, 2. Weights 11 down to 2, with that digit included, sum to 347; the remainder 6
    // gives the second, 5.
    EXPECT_TRUE(CheckCpfCnpj("52998224725"));
    EXPECT_TRUE(CheckCpfCnpj("11222333000181"));
    EXPECT_FALSE(CheckCpfCnpj("5299822472x"));  // the last two are only compared
    // The check does not strip punctuation. This text is 14 characters long, so its length alone
    // does not reject it and the dots fail to convert.
    EXPECT_THROW(CheckCpfCnpj("529.982.247-25"), rtl::EConvertError);
    // Formatting, by contrast, removes separators first and then inserts the standard ones.
    EXPECT_EQ(FormatCpfCnpj("529 982 247-25"), "529.982.247-25");
    EXPECT_EQ(FormatCpfCnpj("11222333000181"), "11.222.333/0001-81");
    EXPECT_EQ(FormatCpfCnpj("1234"), "");

    // 2000 is a leap year because it divides by 400; 2100 divides by 100 only and is not.
    EXPECT_EQ(DaysInMonthOf(Day(2000, 2, 10)), 29);
    EXPECT_EQ(DaysInMonthOf(Day(2024, 2, 1)), 29);
    EXPECT_EQ(DaysInMonthOf(Day(2100, 2, 28)), 28);
    EXPECT_EQ(DateInWords(Day(2024, 3, 5)), "5 de Março de 2024");
    EXPECT_EQ(DateInWords(Day(1999, 12, 31)), "31 de Dezembro de 1999");
    // The date is in the year 24, yet the words say 2024: a two-digit year is written in the
    // 2000s.
    EXPECT_EQ(DateInWords(Day(24, 1, 2)), "2 de Janeiro de 2024");
    EXPECT_EQ(WeekdayName(true, Day(2024, 3, 9)), "Sáb");
    EXPECT_EQ(WeekdayName(false, Day(2024, 3, 5)), "Terça");

    EXPECT_EQ(GetFileVersionText(), "0.1.0.0");
}

TEST_F(RegionalTest, AmountsInWords) {
    // The comparison is exact, so the leading space in the entries for 1500 and 1123 and the
    // spelling "cincoenta" are part of the expected result. After the thousands, "e" introduces a
    // simple last part, as in 2010; when cents follow, as in 2010,99, a comma takes its place and
    // "e" moves to the cents.
    struct Case {
        int64_t cents;
        const char* words;
    } cases[] = {
        {100, "um real."},
        {250, "dois reais e cincoenta centavos."},
        {2100, "vinte e um reais."},
        {100000, "mil reais."},
        {150000, " mil e quinhentos reais."},
        {205000, "dois mil e cincoenta reais."},
        {215000, "dois mil, cento e cincoenta reais."},
        {50, "cincoenta centavos."},
        {-300, "três reais NEGATIVOS."},
        {0, "zero reais."},
        {1, "um centavo."},
        {10000, "cem reais."},
        {10100, "cento e um reais."},
        {110000, "um mil e cem reais."},
        {112300, " mil cento e vinte e três reais."},
        {200000, "dois mil reais."},
        {201099, "dois mil, dez reais e noventa e nove centavos."},
        {201000, "dois mil e dez reais."},
        {200001, "dois mil reais e um centavo."},
        {200501, "dois mil, cinco reais e um centavo."},
        {99999999, "novecentos e noventa e nove mil, novecentos e noventa e nove reais e noventa e nove centavos."},
    };
    for (const auto& c : cases) EXPECT_EQ(AmountInWords(Currency::FromCents(c.cents)), c.words) << c.cents;
    // Cents first: 1,999 is two reais, never "cem centavos"; 0,005 is a tie
    // that goes to the even cent, zero.
    EXPECT_EQ(AmountInWords(Currency::FromRaw(19990)), "dois reais.");
    EXPECT_EQ(AmountInWords(Currency::FromRaw(50)), "zero reais.");
    // None of the amounts so far may have prompted the user; this also makes the single prompt
    // below attributable to the next call.
    EXPECT_TRUE(prompter_.asked().empty());
    // One million is the first whole amount above the limit of 999.999: the user is told, and just
    // the closing full stop comes back.
    EXPECT_EQ(AmountInWords(Currency::FromUnits(1000000)), ".");
    // Stops the test if the prompt is missing, since its first entry is read next.
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].text, "Número inválido nesta função. Apenas valores até 999.999");
    EXPECT_EQ(SmallNumberInWords(0), "");
    EXPECT_EQ(SmallNumberInWords(100), "");
    EXPECT_EQ(HundredsInWords(1000), "");
    EXPECT_EQ(HundredsInWords(999), "novecentos e noventa e nove");
}

TEST(DocumentNumbers, CheckDigitsAgainstPython) {
    // An independent implementation of the published modulus-11 rules; it
    // prints valid numbers and numbers with one digit changed.
    const char* peer = R"PY(
import random
r = random.Random(11)
def dv(base, weights):
    s = sum(int(d) * w for d, w in zip(base, weights))
    d = 11 - s % 11
    return '0' if d >= 10 else str(d)
def cpf(base):
    base += dv(base, range(10, 1, -1)); return base + dv(base, range(11, 1, -1))
def cnpj(base):
    base += dv(base, [5,4,3,2,9,8,7,6,5,4,3,2]); return base + dv(base, [6,5,4,3,2,9,8,7,6,5,4,3,2])
for i in range(400):
    n = cpf(''.join(r.choice('0123456789') for _ in range(9))) if i % 2 else cnpj(''.join(r.choice('0123456789') for _ in range(12)))
    print(n, 1)
    k = r.randrange(len(n)); bad = n[:k] + str((int(n[k]) + r.randrange(1, 10)) % 10) + n[k + 1:]
    print(bad, 1 if bad == (cpf(bad[:9]) if len(bad) == 11 else cnpj(bad[:12])) else 0)
)PY";
    // If python3 is missing the output is empty, and the line count below then stops the test.
    const auto lines = Lines(foundationtest::Python(peer));
    // 400 rounds print two lines each: a generated number and the same number with one digit
    // changed.
    ASSERT_EQ(lines.size(), 800u);
    int valid = 0;
    for (const auto& l : lines) {
        const std::string digits = l.substr(0, l.find(' '));
        const bool expected = l.back() == '1';
        valid += expected;
        EXPECT_EQ(CheckCpfCnpj(digits), expected) << digits;
    }
    // At least the 400 generated numbers are valid. It is a lower bound because a changed digit
    // can still leave a valid number, as remainders 0 and 1 both give check digit 0; the peer
    // therefore works out the flag for each altered number.
    EXPECT_GE(valid, 400);
}

// The fixed seed repeats the same 600 dates on each run. Years are drawn from 1 to 9999, from 1890
// to 2109 and from four century years, so that the leap-year exceptions come up often.
TEST(Calendar, MonthLengthsAndWeekdaysAgainstPython) {
    const char* peer = R"PY(
import calendar, random
r = random.Random(3)
for _ in range(600):
    y = r.choice([r.randrange(1, 10000), r.randrange(1890, 2110), 1900, 2000, 2100, 2400])
    m = r.randrange(1, 13); d = r.randrange(1, calendar.monthrange(y, m)[1] + 1)
    print(y, m, d, calendar.monthrange(y, m)[1], calendar.weekday(y, m, d))
)PY";
    // Ordered from Monday because Python's calendar.weekday returns 0 for Monday; the peer's
    // number indexes both arrays directly.
    static const char* kLong[] = {"Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado", "Domingo"};
    static const char* kShort[] = {"Seg", "Ter", "Qua", "Qui", "Sex", "Sáb", "Dom"};
    const auto lines = Lines(foundationtest::Python(peer));
    ASSERT_EQ(lines.size(), 600u);
    for (const auto& l : lines) {
        std::istringstream in(l);
        int y, m, d, days, weekday;
        in >> y >> m >> d >> days >> weekday;
        const rtl::TDateTime date = Day(y, m, d);
        EXPECT_EQ(DaysInMonthOf(date), days) << l;
        EXPECT_EQ(WeekdayName(false, date), kLong[weekday]) << l;
        EXPECT_EQ(WeekdayName(true, date), kShort[weekday]) << l;
    }
}
