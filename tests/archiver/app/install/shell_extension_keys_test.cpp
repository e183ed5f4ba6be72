// The registration of the context-menu library: the keys it writes and that
// unregistering removes exactly them.
#include "archiver/app/install/shell_extension_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archiver/app/install/install.h"
#include "platform/registry.h"

namespace {

using namespace vornix;

// Reads one value as text and gives failures two distinct markers: "<missing>" when the key cannot
// be opened, "<no value>" when the key exists but the value doesn't. An empty name reads the key's
// default value.
std::string Default(const std::string& key, const std::string& name = "") {
    platform::Registry reg;
    if (!reg.OpenKey(key, false)) return "<missing>";
    return reg.ReadString(name).value_or("<no value>");
}

const char* const kHandlers[] = {"\\*\\shellex\\ContextMenuHandlers\\Vornix",
                                 "\\Folder\\shellex\\ContextMenuHandlers\\Vornix",
                                 "\\Directory\\shellex\\ContextMenuHandlers\\Vornix"};

// The language value is written first as a bystander under the same vendor key, so its survival at
// the end shows that unregistering doesn't sweep away neighbouring settings.
TEST(ShellExtensionKeys, RegisterWritesTheClassAndHandlersAndUnregisterRemovesThem) {
    platform::Registry other;
    ASSERT_TRUE(other.OpenKey("\\Software\\Vornix\\Idioma", true));
    ASSERT_TRUE(other.WriteString("Language", "20000"));
    other.CloseKey();

    ASSERT_TRUE(RegisterShellExtensionKeys(true, "/opt/vx/libVornixShell.so", "/opt/vx/vornix"));
    EXPECT_EQ(Default(kShellClassKey), "Vornix Context Menu");
    EXPECT_EQ(Default(kShellServerKey), "/opt/vx/libVornixShell.so");
    EXPECT_EQ(Default(kShellServerKey, "ThreadingModel"), "Apartment");
    EXPECT_EQ(Default(kShellServerKey, "VornixProgram"), "/opt/vx/vornix");
    // Each handler key's default value holds the class id in braces, the same id that names the
    // key under \CLSID checked after removal.
    for (const char* key : kHandlers) EXPECT_EQ(Default(key), "{FE2EA301-BA22-11D3-9827-4854E82740EE}") << key;

    // Removal gets empty paths, so it has to find its keys without knowing what was registered.
    ASSERT_TRUE(RegisterShellExtensionKeys(false, "", ""));
    platform::Registry reg;
    EXPECT_FALSE(reg.KeyExists("\\CLSID\\{FE2EA301-BA22-11D3-9827-4854E82740EE}"));
    for (const char* key : kHandlers) EXPECT_FALSE(reg.KeyExists(key)) << key;
    EXPECT_EQ(Default("\\Software\\Vornix\\Idioma", "Language"), "20000");
    // Unregistering twice is no failure.
    EXPECT_TRUE(RegisterShellExtensionKeys(false, "", ""));
}

// No paths are passed here, so the expected ones come from the running binary: a program at
// /opt/vx/vornix would need /opt/vx/libVornixShell.so beside it.
TEST(ShellExtensionKeys, RegisteringTheExtensionNamesTheLibraryBesideTheProgram) {
    RegisterShellExtension(true);
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(Default(kShellServerKey, "VornixProgram"), program);
    EXPECT_EQ(Default(kShellServerKey),
              (std::filesystem::path(program).parent_path() / "libVornixShell.so").string());
    // Removing the keys again also keeps them from leaking into later tests.
    RegisterShellExtension(false);
    platform::Registry reg;
    EXPECT_FALSE(reg.KeyExists(kShellClassKey));
}

}  // namespace
