/*
 * Pins down how a Variant of each stored kind converts to text, integers, doubles, booleans,
 * currency and dates, and which inputs raise EConvertError. The text forms depend on program-wide
 * format settings, so a guard object switches them for the test and puts them back at its end.
 */
#include "rtl/variant.h"

#include <gtest/gtest.h>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"

using namespace rtl;

namespace {

// The program-wide formats set to Brazilian ones for one test.
class BrazilianFormats {
public:
    // The copy is taken in the initializer, before the body overwrites the shared settings.
    BrazilianFormats() : saved_(FormatSettings()) {
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    }
    // Runs on every way out of the scope, so later tests see the earlier settings.
    ~BrazilianFormats() { FormatSettings() = saved_; }

private:
    TFormatSettings saved_;
};

}  // namespace

TEST(Variant, ConversionTable) {
    BrazilianFormats br;
    EXPECT_EQ(Variant().AsString(), "");
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_EQ(Variant(int64_t{-42}).AsString(), "-42");
    EXPECT_EQ(Variant(2.5).AsString(), "2,5");
    EXPECT_EQ(Variant(Currency::FromRaw(12345)).AsString(), "1,2345");
    EXPECT_EQ(Variant(*TryEncodeDate(2024, 3, 5)).AsString(), "05/03/2024");

    EXPECT_EQ(Variant("  17 ").AsInt64(), 17);
    EXPECT_EQ(Variant("2,5").AsInt64(), 2);  // ties to even
    EXPECT_EQ(Variant("3,5").AsInt64(), 4);
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    // Raw counts ten-thousandths: 25000 is 2.5 and goes to the even 2, while 35000 is 3.5 and goes
    // to 4.
    EXPECT_EQ(Variant(Currency::FromRaw(25000)).AsInt64(), 2);
    EXPECT_EQ(Variant(Currency::FromRaw(35000)).AsInt64(), 4);
    // 2 to the 40th fits in 64 bits but not in the 32-bit result.
    EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EConvertError);
    EXPECT_THROW(Variant("abc").AsInt64(), EConvertError);
    EXPECT_THROW(Variant("").AsInt64(), EConvertError);
    EXPECT_THROW(Variant().AsInt64(), EConvertError);
    EXPECT_THROW(Variant(1e300).AsInt64(), EConvertError);

    EXPECT_EQ(Variant("1,25").AsDouble(), 1.25);
    EXPECT_THROW(Variant("1.25").AsDouble(), EConvertError);
    EXPECT_EQ(Variant(int64_t{3}).AsDouble(), 3.0);

    EXPECT_TRUE(Variant("TRUE").AsBoolean());
    EXPECT_FALSE(Variant("false").AsBoolean());
    EXPECT_TRUE(Variant("2").AsBoolean());
    EXPECT_FALSE(Variant(int64_t{0}).AsBoolean());
    EXPECT_THROW(Variant("sim").AsBoolean(), EConvertError);

    // 1.00005 times 10000 is 10000.5, a tie that goes to the even 10000.
    EXPECT_EQ(Variant("1,00005").AsCurrency().Raw(), 10000);
    EXPECT_EQ(Variant(int64_t{7}).AsCurrency().Raw(), 70000);
    EXPECT_EQ(Variant(0.1).AsCurrency().Raw(), 1000);
    EXPECT_THROW(Variant("x").AsCurrency(), EConvertError);
    EXPECT_THROW(Variant(1e300).AsCurrency(), EConvertError);

    EXPECT_EQ(Variant("05/03/2024").AsDateTime().Value, TryEncodeDate(2024, 3, 5)->Value);
    EXPECT_EQ(Variant("09:30").AsDateTime().Value, TryEncodeTime(9, 30, 0, 0)->Value);
    EXPECT_THROW(Variant("31/02/2024").AsDateTime(), EConvertError);
}
