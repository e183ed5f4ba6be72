/*
 * Checks the text conversions behind the settings and the choice of interface language. Small
 * tables pin down how yes/no words, numbers and scrambled texts are parsed, including the fallback
 * each gives for bad input. The language tests follow a base number from the registry or the
 * locale to the text looked up with it. They share state that outlives a test, namely the registry
 * key, the LC_ALL variable and the main form's language base, so each test that changes one of
 * these puts it back or has the fixture delete it.
 */
#include "archiver/app/language_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "archiver/app/vornix_settings.h"
#include "platform/registry.h"
#include "rtl/texts.h"

namespace {

using namespace vornix;

// Unrecognised text gives false instead of an error, and the match is on the whole text: " SIM"
// with a leading space and "SIMM" both fail, while "Sim" passes in mixed case.
TEST(SimNao, BooleanTextsOfTheSettingsFile) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {
        {"v", true},   {"V", true},    {"s", true},   {"S", true},    {"t", true},  {"sim", true},
        {"SIM", true}, {"Sim", true},  {"yes", false}, {"YES", false}, {"Y", false}, {"", false},
        {"N", false},  {"NAO", false}, {"nao", false}, {" SIM", false}, {"SIMM", false}, {"1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SimNaoToBool(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(BoolToSimNao(true), "SIM");
    EXPECT_EQ(BoolToSimNao(false), "NAO");
    EXPECT_EQ(BoolToDigit(true), "1");
    EXPECT_EQ(BoolToDigit(false), "0");
}

// Dots are dropped before parsing, so "1.234.567" gives 1234567, while "..." has nothing left and
// falls back. A value one past INT64_MAX falls back too instead of wrapping.
TEST(TextToInt64Def, DropsDotsAndFallsBack) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"1.234.567", 1234567},
        {" 42 ", 42},
        {"-7", -7},
        {"+7", 7},
        {"abc", -1},
        {"", -1},
        {"12abc", -1},
        {"$10", -1},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", -1},
        {"...", -1},
        {"1,5", -1},
    };
    // No row has -1 as its real value, so -1 in the table means the fallback was taken.
    for (const auto& c : cases) EXPECT_EQ(TextToInt64Def(c.text, -1), c.value) << c.text;
}

TEST(ScrambleText, RoundTripsAndRefusesNonNumbers) {
    for (std::string text : {std::string("a"), std::string("proxy pass"), std::string("çã€"), std::string()}) {
        std::string coded = ScrambleText(text, true);
        // The coded form may hold nothing but digits and spaces; npos also covers a coded form
        // that is empty.
        EXPECT_EQ(coded.find_first_not_of("0123456789 "), std::string::npos) << coded;
        EXPECT_EQ(ScrambleText(coded, false), text);
        EXPECT_EQ(ScrambleText("  " + coded + "  ", false), text);
    }
    // One bad token voids the whole result, even after the well-formed 124 and 125. A negative
    // number and one as large as 99999 are refused the same way.
    EXPECT_EQ(ScrambleText("124 125 x ", false), "");
    EXPECT_EQ(ScrambleText("124 -3 ", false), "");
    EXPECT_EQ(ScrambleText("99999 ", false), "");
}

// Deletes the language key after each test, because the tests of this fixture start from a
// registry without a stored language.
class LanguageBaseTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::Registry reg;
        reg.DeleteKey("Software\\Vornix\\Idioma");
    }
};

// Texts that aren't numbers and numbers below 10000 give 10000. Dots are dropped, so "20.000"
// reads as 20000, and 50000 comes back unchanged.
TEST_F(LanguageBaseTest, ReadFromTheUserRegistry) {
    EXPECT_EQ(ReadLanguageBase(), 10000);  // missing
    struct Case {
        const char* stored;
        int32_t base;
    } cases[] = {{"9999", 10000}, {"20000", 20000}, {"abc", 10000}, {"10000", 10000},
                 {"50000", 50000}, {"-5", 10000},   {"", 10000},     {"20.000", 20000}};
    for (const auto& c : cases) {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Vornix\\Idioma", true));
        ASSERT_TRUE(reg.WriteString("Language", c.stored));
        EXPECT_EQ(ReadLanguageBase(), c.base) << c.stored;
    }
    ASSERT_TRUE(WriteLanguageBase(20000));
    EXPECT_EQ(ReadLanguageBase(), 20000);
}

// The order is LC_ALL, then LC_MESSAGES, then LANG, and the search stops at the first non-empty
// one: en_GB in the first wins over pt_BR in the other two.
TEST(LanguageBaseOfLocale, FirstSetOfLcAllLcMessagesLangDecides) {
    struct Case {
        const char *all, *messages, *lang;
        int32_t base;
    } cases[] = {
        {nullptr, nullptr, "pt_BR.UTF-8", kPortugueseBase},
        {nullptr, nullptr, "pt", kPortugueseBase},
        {nullptr, "pt_PT", "en_US.UTF-8", kPortugueseBase},
        {"en_GB.UTF-8", "pt_BR", "pt_BR", kEnglishBase},
        {"", "", "pt_BR", kPortugueseBase},  // empty counts as unset
        {"C", nullptr, "pt_BR", kEnglishBase},
        {nullptr, nullptr, "es_ES", kEnglishBase},
        {nullptr, nullptr, "p", kEnglishBase},
        {nullptr, nullptr, "PT_br", kEnglishBase},  // locale names are lower case
        {nullptr, nullptr, nullptr, kEnglishBase},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageBaseOfLocale(c.all, c.messages, c.lang), c.base)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
}

TEST_F(LanguageBaseTest, FirstStartStoresTheLocalesLanguageOnce) {
    const char* saved = std::getenv("LC_ALL");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("LC_ALL", "pt_BR.UTF-8", 1);
    EXPECT_TRUE(StoreFirstStartLanguage());
    EXPECT_EQ(ReadLanguageBase(), kPortugueseBase);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // A language is already stored, so the second call reports false and leaves Portuguese in
    // place although the locale is now English.
    EXPECT_FALSE(StoreFirstStartLanguage());
    EXPECT_EQ(ReadLanguageBase(), kPortugueseBase);
    if (saved) setenv("LC_ALL", previous.c_str(), 1);
    else unsetenv("LC_ALL");
}

TEST(LanguageText, ArchiverAndEngineTextsInBothLanguages) {
    struct Case {
        int32_t id;
        const char* pt;
        const char* en;
    } cases[] = {
        {290, "Erro !", "Error !"},
        {291, "Informação.", "Information."},
        {9999, "-", "-"},
        {5157, "", "Unable to create directory"},  // engine text, English checked below
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageText(c.id, kEnglishBase), c.en) << c.id;
        if (*c.pt) {
            EXPECT_EQ(LanguageText(c.id, kPortugueseBase), c.pt) << c.id;
        }
    }
    // The Portuguese engine text is the string resource at the id plus 10000, here 5157 + 10000 =
    // 15157.
    EXPECT_EQ(LanguageText(5157, kPortugueseBase), rtl::LoadStr(15157));
    EXPECT_FALSE(LanguageText(5157, kPortugueseBase).empty());
    EXPECT_NE(LanguageText(5157, kPortugueseBase), LanguageText(5157, kEnglishBase));
    EXPECT_EQ(LanguageText(6001, kEnglishBase).rfind("ALL Archives", 0), 0u);
    EXPECT_EQ(LanguageText(6001, kPortugueseBase).rfind("TODOS", 0), 0u);
    EXPECT_EQ(LanguageText(0, kEnglishBase), "");
    EXPECT_EQ(LanguageText(4999, kEnglishBase), "");
    EXPECT_EQ(LanguageText(291, kSpanishBase), "");  // no Spanish archiver texts
    // Adding a base to this id would overflow 32 bits, so the lookup has to reject it and return
    // an empty text.
    EXPECT_EQ(LanguageText(INT32_MAX, kEnglishBase), "");

    // The one-argument form follows FormPrincipal's base.
    int32_t saved = FormPrincipal->LanguageBase;
    FormPrincipal->LanguageBase = kEnglishBase;
    EXPECT_EQ(LanguageText(290), "Error !");
    FormPrincipal->LanguageBase = kPortugueseBase;
    EXPECT_EQ(LanguageText(290), "Erro !");
    // The form is global, so its base is put back for the tests that run after this one.
    FormPrincipal->LanguageBase = saved;
}

TEST(LanguageText, EveryNamedIdHasBothLanguages) {
    for (const auto& named : kNamedTextIds) {
        EXPECT_FALSE(LanguageText(named.Id, kPortugueseBase).empty()) << named.Name;
        EXPECT_FALSE(LanguageText(named.Id, kEnglishBase).empty()) << named.Name;
    }
}

TEST(LanguageText, TheTableCoversItsRangeInBothLanguages) {
    // Whatever id has a text in one language has one in the other.
    for (int32_t id = 1; id <= 9999; ++id) {
        bool pt = !LanguageText(id, kPortugueseBase).empty();
        bool en = !LanguageText(id, kEnglishBase).empty();
        // Ids 5000 to 9998 are exempt from the pairing; 9999 is still compared.
        if (id >= 5000 && id < 9999) continue;  // engine ids
        EXPECT_EQ(pt, en) << id;
    }
}

}  // namespace
