/*
 * Covers the routines that stand in for system services: starting programs, finding the user's
 * folders, writing launchers, setting the initial cipher keys and judging the network connection.
 * Programs and launchers are checked by their real effects on disk. The network rules are fed with
 * made-up interfaces and a made-up environment, so their results do not depend on the machine.
 */
#include "archiver/app/system_routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "archiver/engine/crypto/trad_cipher.h"
#include "platform/desktop_entry.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = testsupport::fs;

// Cuts the file at each zero byte, so an empty argument still counts as an entry.
std::vector<std::string> Dumped(const fs::path& file) {
    std::string bytes = testsupport::ReadFile(file);
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

TEST(RunProcess, ArgumentsArriveLiterally) {
    testsupport::TempDir dir;
    std::string out = (dir / "out.bin").string();
    // The program and the output path are quoted so that blanks in either do not split them. The
    // output path and the two numbers are taken by the dump program and are missing from the list
    // expected below.
    std::string line = std::string("\"") + VORNIX_ARGV_DUMP + "\" \"" + out +
                       R"(" 0 0 "two words" $(touch pwned) ; `id` * 'single')";
    ASSERT_TRUE(RunProcess(line, true));
    EXPECT_EQ(Dumped(dir / "out.bin"),
              (std::vector<std::string>{"two words", "$(touch", "pwned)", ";", "`id`", "*", "'single'"}));
    // A relative name, because a shell running the command would have created the file in the
    // tests' own working folder.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(RunProcess("/no/such/program here", true));
    // A line of blanks names no program, so it fails even when no wait is asked for.
    EXPECT_FALSE(RunProcess("   ", false));
    ASSERT_TRUE(RunProcess(std::string("\"") + VORNIX_ARGV_DUMP + "\" \"" + out + "\" 0 0", false));
}

TEST(ShellRoutines, NeverShutsDownAndFolders) {
    EXPECT_FALSE(ExitWindowsPrivileged(0));
    EXPECT_FALSE(ExitWindowsPrivileged(2));
    // The test environment must define the XDG folders; without them there is nothing to compare
    // with.
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    // All three ids lead to the same applications folder, whether or not the user's own is asked
    // for.
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_COMMON_PROGRAMS})
        for (bool user : {false, true}) EXPECT_EQ(GetShellFolderPath(csidl, user), std::string(data) + "/applications");
    // The desktop from the user's folders file.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    testsupport::WriteFile(fs::path(config) / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Área de Trabalho\"\n");
    EXPECT_EQ(GetShellFolderPath(CSIDL_DESKTOP, false), std::string(std::getenv("HOME")) + "/Área de Trabalho");
    // With the file gone the lookup falls back to "Desktop" under the home folder, so the removal
    // has to come before the next check.
    fs::remove(fs::path(config) / "user-dirs.dirs");
    EXPECT_EQ(GetShellFolderPath(CSIDL_DESKTOP, true), std::string(std::getenv("HOME")) + "/Desktop");
    // An unknown id gives an empty path.
    EXPECT_EQ(GetShellFolderPath(9999, true), "");
}

TEST(CreateShortcut, WritesAValidLauncher) {
    REQUIRE_PEER("desktop-file-validate");
    testsupport::TempDir dir;
    // The "links" folder does not exist yet and has to be created on the way. The .lnk ending is
    // exchanged for .desktop, and ShortcutFileName must give the same name as the file written.
    std::string link = (dir / "links/Vornix Backup.lnk").string();
    CreateShortcut("Vornix Backup", "/opt/vornix/vornix", "/home/user/work dir",
                   R"(/S "Backup diario" 100%)", "/opt/vornix/vornix.png", link, 0);
    fs::path file = dir / "links/Vornix Backup.desktop";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ShortcutFileName(link), file.string());
    auto r = testsupport::Run({"desktop-file-validate", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Warnings count as well: the validator may exit with 0 and still print something.
    EXPECT_EQ(r.output, "");
    platform::DesktopEntry e;
    ASSERT_TRUE(e.Parse(testsupport::ReadFile(file)));
    EXPECT_EQ(e.Get(platform::kDesktopEntryGroup, "Name"), "Vornix Backup");
    EXPECT_EQ(e.Get(platform::kDesktopEntryGroup, "Path"), "/home/user/work dir");
    std::vector<std::string> argv;
    // Reads the command back through the Exec rules, where a percent sign begins a field code and
    // a literal one has to be doubled. "100%" and the quoted "Backup diario" must each return as
    // one unchanged argument.
    ASSERT_TRUE(platform::ExpandExec(e.Get(platform::kDesktopEntryGroup, "Exec"), {}, argv));
    EXPECT_EQ(argv, (std::vector<std::string>{"/opt/vornix/vornix", "/S", "Backup diario", "100%"}));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(SetDefaultSeedKeys, TheInitialKeyWords) {
    TZipCryptKeys owner;
    TSeedKeys keys(owner, ZipCryptSet::Data);
    // Other values go in first, so that the checks cannot pass on keys that were already there.
    keys.SetKeys(1, 2, 3);
    SetDefaultSeedKeys(keys);
    EXPECT_EQ(keys.Key0(), 0x12345678u);
    EXPECT_EQ(keys.Key1(), 0x23456789u);
    EXPECT_EQ(keys.Key2(), 0x34567890u);
}

TEST(InternetConnectionState, InterfacesAndProxies) {
    // The three flags after the name read as running, loopback and having an address. Only a
    // running interface that is not the loopback and has an address counts, so just the last list
    // is connected.
    std::vector<NetInterface> none = {{"lo", true, true, true}};
    std::vector<NetInterface> down = {{"lo", true, true, true}, {"eth0", false, false, true}};
    std::vector<NetInterface> noAddress = {{"eth0", true, false, false}};
    std::vector<NetInterface> up = {{"lo", true, true, true}, {"eth0", true, false, true}};
    std::map<std::string, std::string> env;
    auto getEnv = [&](const char* n) -> const char* {
        auto it = env.find(n);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(InternetConnectionStateFor(none, getEnv), -1);
    EXPECT_EQ(InternetConnectionStateFor(down, getEnv), -1);
    EXPECT_EQ(InternetConnectionStateFor(noAddress, getEnv), -1);
    // The result is 2 for a direct connection, 4 for one through a proxy and -1 for none.
    EXPECT_EQ(InternetConnectionStateFor(up, getEnv), 2);
    // The map is replaced on each pass, so every variable is tried alone, in lower or upper case.
    // A proxy setting without a usable interface still gives -1.
    for (const char* var : {"http_proxy", "HTTPS_PROXY", "all_proxy"}) {
        env = {{var, "http://proxy:3128"}};
        EXPECT_EQ(InternetConnectionStateFor(up, getEnv), 4) << var;
        EXPECT_EQ(InternetConnectionStateFor(none, getEnv), -1) << var;
    }
    // A variable that is set but empty counts as no proxy.
    env = {{"http_proxy", ""}};
    EXPECT_EQ(InternetConnectionStateFor(up, getEnv), 2);
    env = {{"http_proxy", " http://a:1 "}, {"https_proxy", "http://b:2"}};
    // When both are set, the https proxy wins over the http one.
    EXPECT_EQ(SystemProxy(getEnv), "http://b:2");
    // The real one answers one of its three values.
    int16_t real = InternetConnectionState();
    EXPECT_TRUE(real == -1 || real == 2 || real == 4);
}

}  // namespace
