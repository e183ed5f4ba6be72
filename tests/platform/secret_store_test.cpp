/*
 * Checks that secrets are turned into hex text and back under a key file in the config folder, and
 * that changed text or another key is refused. ProtectSecret and UnprotectSecret find the key
 * through XDG_CONFIG_HOME, so each test using them sets its own. EncryptSecret and DecryptSecret
 * take the key as an argument and need no file.
 */
#include "platform/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using platformtest::ScopedEnv;

TEST(SecretStore, RoundTripsUnderAKeyFileOfItsOwn) {
    testsupport::TempDir home;
    ScopedEnv env("XDG_CONFIG_HOME", home.path().string());
    for (std::string plain : {std::string("p"), std::string("pässwörd with blanks"), std::string(1000, 'x'),
                              std::string("\0\1\2", 3)}) {
        std::string stored;
        ASSERT_TRUE(platform::ProtectSecret(plain, stored));
        EXPECT_TRUE(platform::LooksProtected(stored)) << stored;
        EXPECT_EQ(stored.find(plain), std::string::npos);
        std::string back;
        ASSERT_TRUE(platform::UnprotectSecret(stored, back));
        EXPECT_EQ(back, plain);
        // A fresh nonce every time: the same password never looks the same.
        std::string again;
        ASSERT_TRUE(platform::ProtectSecret(plain, again));
        EXPECT_NE(again, stored);
    }
    struct stat st;
    auto key = home / "vornix" / "secret.key";
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // Starts as x to show that the output is overwritten: an empty secret is stored as empty text.
    std::string empty = "x";
    EXPECT_TRUE(platform::ProtectSecret("", empty));
    EXPECT_EQ(empty, "");
}

TEST(SecretStore, RefusesTamperingAndOtherKeys) {
    testsupport::TempDir home;
    ScopedEnv env("XDG_CONFIG_HOME", home.path().string());
    std::string stored, plain;
    ASSERT_TRUE(platform::ProtectSecret("secret", stored));
    // The text has 70 characters, so the step of 7 tries ten places, from the version at the front
    // to near the end. The swap below always yields a different digit, and plain must stay empty
    // after each refusal.
    for (size_t i = 0; i < stored.size(); i += 7) {
        std::string bad = stored;
        bad[i] = bad[i] == '0' ? '1' : '0';
        EXPECT_FALSE(platform::UnprotectSecret(bad, plain)) << i;
        EXPECT_EQ(plain, "");
    }
    // Two characters are one byte, so this is still well-formed hex that ends too early.
    EXPECT_FALSE(platform::UnprotectSecret(stored.substr(0, stored.size() - 2), plain));

    // The same value under another user's key does not open.
    testsupport::TempDir other;
    // From here on the config folder is a new one without the key that sealed the value.
    ScopedEnv env2("XDG_CONFIG_HOME", other.path().string());
    EXPECT_FALSE(platform::UnprotectSecret(stored, plain));
}

TEST(SecretStore, LeavesAKeyFileOfTheWrongSizeAlone) {
    testsupport::TempDir home;
    ScopedEnv env("XDG_CONFIG_HOME", home.path().string());
    std::filesystem::create_directories(home / "vornix");
    testsupport::WriteFile(home / "vornix" / "secret.key", "short");
    std::string stored;
    // A file of 5 bytes instead of 32 is an error and no reason to write a new key over it.
    EXPECT_FALSE(platform::ProtectSecret("x", stored));
    EXPECT_EQ(testsupport::ReadFile(home / "vornix" / "secret.key"), "short");
}

TEST(SecretStore, ShapeOfAProtectedValue) {
    uint8_t key[platform::kSecretKeySize] = {1, 2, 3};
    uint8_t nonce[12] = {9};
    std::string v = platform::EncryptSecret("abc", key, nonce);
    // Two hex digits for each byte of version, nonce, text and tag, which makes 64 characters for
    // abc.
    ASSERT_EQ(v.size(), 2u * (1 + 12 + 3 + 16));
    std::string plain;
    EXPECT_TRUE(platform::DecryptSecret(v, key, plain));
    EXPECT_EQ(plain, "abc");
    std::string lower = v;
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(platform::DecryptSecret(lower, key, plain));

    // Only the form is judged, with no key involved. The shortest one has an empty text: 2 * (1 +
    // 12 + 16) = 58 characters, beginning with 01. So 01 with 56 more passes and with 54 more is
    // too short, while the G0 entry has the right length but is not hex.
    struct Case {
        std::string text;
        bool protectedForm;
    } cases[] = {
        {"", false},
        {"80 123 99 ", false},      // the older scramble
        {"123", false},
        {std::string(58, '0'), false},  // version 0
        {"01" + std::string(56, '0'), true},
        {"01" + std::string(55, '0'), false},  // odd length
        {"01" + std::string(54, '0') + "G0", false},
        {"01" + std::string(54, '0'), false},  // too short for nonce and tag
    };
    for (const auto& c : cases) EXPECT_EQ(platform::LooksProtected(c.text), c.protectedForm) << c.text;
}

}  // namespace
