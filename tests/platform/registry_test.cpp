/*
 * Exercises a registry of keys and values kept in one text file, through Registry objects and
 * through the parser and formatter directly. A Registry opens a key, which becomes the current
 * one, and value calls then work on that key. Failures return false or an empty optional and leave
 * a code in the last OS error. Several tests use a second object or a child process, because what
 * one writes has to reach the others through the file.
 */
#include "platform/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/os_error.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using platformtest::ScopedEnv;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Gives each test an empty config folder. The order of the members matters: dir has to exist
// before config takes its path.
class RegistryTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
};

// Runs `body` in a child process; returns its exit code.
template <typename F>
int InChild(F body) {
    pid_t pid = fork();
    // _exit skips the destructors and exit handlers copied from the parent, so the child neither
    // removes the shared temp folder nor goes on with the test run.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryTest, LivesInTheUsersConfigFolderPerApplication) {
    Registry reg;
    EXPECT_EQ(reg.FilePath(), (dir / "vornix" / "registry.txt").string());
    ASSERT_TRUE(reg.OpenKey("Software\\Vornix", true));
    ASSERT_TRUE(reg.WriteString("Idioma", "pt"));
    struct stat st;
    ASSERT_EQ(stat(reg.FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The constructor argument names the folder under the config root; without one it is vornix.
    EXPECT_EQ(Registry("corvelparking").FilePath(), (dir / "corvelparking" / "registry.txt").string());
}

TEST_F(RegistryTest, StringsAndIntegersNamesIgnoringCase) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vornix", true));
    ASSERT_TRUE(reg.WriteString("Idioma", "pt-BR"));
    ASSERT_TRUE(reg.WriteInteger("Janelas", -3));
    ASSERT_TRUE(reg.WriteString("IDIOMA", "en"));  // same value, other spelling

    Registry other;  // a fresh view reads the file
    ASSERT_TRUE(other.OpenKey("SOFTWARE\\vornix", false));
    EXPECT_EQ(other.ReadString("idioma"), "en");
    EXPECT_EQ(other.ReadInteger("janelas"), -3);
    EXPECT_EQ(other.GetDataType("JANELAS"), RegValueType::Integer);
    std::vector<std::string> names;
    ASSERT_TRUE(other.GetValueNames(names));
    // The write to IDIOMA changed the data but kept the spelling the value was first stored with.
    EXPECT_EQ(names, (std::vector<std::string>{"Idioma", "Janelas"}));

    // Two failures that callers can tell apart: 13 for a value of the other type, 2 for a value
    // that does not exist.
    EXPECT_FALSE(other.ReadInteger("Idioma").has_value());
    EXPECT_EQ(GetLastOsError(), 13u);
    EXPECT_FALSE(other.ReadString("Nada").has_value());
    EXPECT_EQ(GetLastOsError(), 2u);
    EXPECT_FALSE(other.ValueExists("Nada"));
}

TEST_F(RegistryTest, OpenWithoutCreateFailsForAMissingKey) {
    Registry reg;
    EXPECT_FALSE(reg.OpenKey("Software\\Nobody", false));
    EXPECT_EQ(GetLastOsError(), 2u);
    // The failed open must leave nothing behind, neither the parent key nor the file.
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_FALSE(fs::exists(reg.FilePath()));
    EXPECT_EQ(reg.CurrentKey(), "");
}

TEST_F(RegistryTest, RelativeKeysSubkeysAndDeletion) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vornix", true));
    ASSERT_TRUE(reg.OpenKey("Recentes", true));  // relative to the current key
    EXPECT_EQ(reg.CurrentKey(), "Software\\Vornix\\Recentes");
    ASSERT_TRUE(reg.WriteString("1", "/home/u/a.zip"));
    // A leading backslash starts from the root, although Recentes is the current key. The missing
    // Opcoes is created on the way.
    ASSERT_TRUE(reg.CreateKey("\\Software\\Vornix\\Opcoes\\Cores"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vornix", false));
    std::vector<std::string> keys;
    ASSERT_TRUE(reg.GetKeyNames(keys));
    // Recentes was created first, yet Opcoes is listed before it.
    EXPECT_EQ(keys, (std::vector<std::string>{"Opcoes", "Recentes"}));

    // Deletes the whole subtree, Cores included, and matches the name without regard to case.
    ASSERT_TRUE(reg.DeleteKey("opcoes"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Vornix\\Opcoes\\Cores"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Vornix\\Recentes"));
    EXPECT_FALSE(reg.DeleteKey("Opcoes"));
    EXPECT_EQ(GetLastOsError(), 2u);

    ASSERT_TRUE(reg.OpenKey("Recentes", false));
    ASSERT_TRUE(reg.DeleteValue("1"));
    EXPECT_FALSE(reg.ValueExists("1"));
    EXPECT_FALSE(reg.DeleteValue("1"));

    // A key deleted under an open handle refuses writes.
    Registry other;
    // This object has opened no key, so the name counts from the root and takes away the key that
    // reg still has open. The write through reg has to notice a change made by another object
    // instead of bringing the key back.
    ASSERT_TRUE(other.DeleteKey("Software"));
    EXPECT_FALSE(reg.WriteString("x", "y"));
    EXPECT_EQ(GetLastOsError(), 1018u);
}

TEST_F(RegistryTest, AwkwardTextSurvivesTheFileAndStaysOneLinePerValue) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("K", true));
    const std::string awkward = "C:\\dir\\file\n\tsecond line\r\n=[x] é";
    ASSERT_TRUE(reg.WriteString("name\twith\\odd=chars", awkward));
    ASSERT_TRUE(reg.WriteString("", "default value"));
    // A tab separates name from data and a newline ends the entry, so both are escaped inside
    // text, as are carriage return and backslash. Other characters, such as = and é, stay as they
    // are. The value with the empty name is written as S, a blank and then the separating tab.
    EXPECT_EQ(ReadFile(reg.FilePath()),
              "VornixRegistry 1\n"
              "K K\n"
              "S name\\twith\\\\odd=chars\tC:\\\\dir\\\\file\\n\\tsecond line\\r\\n=[x] é\n"
              "S \tdefault value\n");
    Registry again;
    ASSERT_TRUE(again.OpenKey("k", false));
    EXPECT_EQ(again.ReadString("NAME\twith\\odd=chars"), awkward);
    EXPECT_EQ(again.ReadString(""), "default value");
}

TEST_F(RegistryTest, DamagedFileIsRefusedNotOverwritten) {
    Registry reg;
    fs::create_directories(dir / "vornix");
    const std::string damaged = "VornixRegistry 1\nK A\nS broken line without tab\n";
    WriteFile(reg.FilePath(), damaged);
    EXPECT_FALSE(reg.ReadString("x").has_value());
    EXPECT_EQ(GetLastOsError(), 1009u);
    // A write is refused as well, because saving would replace lines that could not be read.
    EXPECT_FALSE(reg.WriteString("x", "y"));
    EXPECT_EQ(GetLastOsError(), 1009u);
    EXPECT_EQ(ReadFile(reg.FilePath()), damaged);
}

TEST_F(RegistryTest, OneProcessWritesAnotherReads) {
    const int childWrote = InChild([] {
        Registry reg;
        return reg.OpenKey("Software\\Vornix", true) && reg.WriteString("Idioma", "es") &&
                       reg.WriteInteger("Versao", 7)
                   ? 0
                   : 1;
    });
    ASSERT_EQ(childWrote, 0);
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vornix", false));
    EXPECT_EQ(reg.ReadString("Idioma"), "es");
    EXPECT_EQ(reg.ReadInteger("Versao"), 7);

    ASSERT_TRUE(reg.WriteString("Idioma", "pt"));
    // The second child starts after the new write and opens its own Registry, so it has to see pt
    // and not the es stored by the first child.
    EXPECT_EQ(InChild([] {
                  Registry r;
                  return r.OpenKey("Software\\Vornix", false) && r.ReadString("Idioma") == "pt" ? 0 : 1;
              }),
              0);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kCount = 60;
    // Forked by hand because InChild would wait for the child, and here both sides must write at
    // the same time. Each write has to build on the latest contents of the file; saving from an
    // older copy would drop names the other side had added. With 60 values from each, 120 must
    // remain.
    pid_t pid = fork();
    if (pid == 0) {
        Registry r;
        bool ok = r.OpenKey("Shared", true);
        for (int i = 0; i < kCount && ok; ++i) ok = r.WriteInteger("child" + std::to_string(i), i);
        _exit(ok ? 0 : 1);
    }
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Shared", true));
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(reg.WriteInteger("parent" + std::to_string(i), i));
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> names;
    ASSERT_TRUE(reg.GetValueNames(names));
    EXPECT_EQ(names.size(), size_t(2 * kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(reg.ReadInteger("child" + std::to_string(i)), i);
        EXPECT_EQ(reg.ReadInteger("parent" + std::to_string(i)), i);
    }
}

TEST(RegistryText, RefusesMalformedFiles) {
    // Each text breaks one rule. 2147483648 is one more than a signed 32-bit integer holds. The
    // path written here with eight backslashes has four in the file and two once unescaped, which
    // leaves an empty name between A and B. Keys and values that differ only in case count as
    // duplicates.
    const char* bad[] = {
        "NotTheHeader\n",
        "VornixRegistry 1\nS a\tb\n",                  // value outside a key
        "VornixRegistry 1\nK A\nI n\t12x\n",           // not a number
        "VornixRegistry 1\nK A\nI n\t2147483648\n",    // past 32 bits
        "VornixRegistry 1\nK A\nS a\\q\tb\n",          // unknown escape
        "VornixRegistry 1\nK A\\\\\\\\B\n",            // empty path component
        "VornixRegistry 1\nK A\nK a\n",                // key twice
        "VornixRegistry 1\nK A\nS x\t1\nS X\t2\n",     // value twice
        "VornixRegistry 1\nX what\n",
    };
    for (const char* text : bad) {
        RegistryData data;
        std::string err;
        EXPECT_FALSE(ParseRegistryText(text, data, &err)) << text;
        EXPECT_FALSE(err.empty());
    }
}

TEST(RegistryText, ParseFormatRoundTripAddsAncestors) {
    RegistryData data;
    // The input has a CRLF header, a note, a blank line and a key whose parent is not listed. The
    // output uses plain newlines, drops the note and the blank line, and adds K A ahead of its
    // child. The number is the lowest one that fits.
    ASSERT_TRUE(ParseRegistryText("VornixRegistry 1\r\n# note\n\nK A\\\\B\nI n\t-2147483648\nS s\t\\\\\n", data));
    EXPECT_EQ(FormatRegistryText(data), "VornixRegistry 1\nK A\nK A\\\\B\nI n\t-2147483648\nS s\t\\\\\n");
    RegistryData again;
    ASSERT_TRUE(ParseRegistryText(FormatRegistryText(data), again));
    EXPECT_EQ(FormatRegistryText(again), FormatRegistryText(data));
}

}  // namespace
}  // namespace platform
