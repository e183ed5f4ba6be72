/*
 * Creates or deletes the registry entries through which file managers find the context-menu
 * library, and works out where that library lies. Registering writes the class and server keys
 * first and then points the three handler keys at the class id; removal deletes the handler keys
 * before the class. A key that fails does not stop the remaining ones, and the result is true when
 * none failed.
 */
#include "archiver/app/install/shell_extension_keys.h"

#include <filesystem>
#include <system_error>

#include "platform/registry.h"

namespace vornix {

namespace {

constexpr const char* kClassName = "Vornix Context Menu";
constexpr const char* kClassId = "{FE2EA301-BA22-11D3-9827-4854E82740EE}";
constexpr const char* kHandlerKeys[] = {"\\*\\shellex\\ContextMenuHandlers\\Vornix",
                                        "\\Folder\\shellex\\ContextMenuHandlers\\Vornix",
                                        "\\Directory\\shellex\\ContextMenuHandlers\\Vornix"};

bool WriteDefault(platform::Registry& reg, const std::string& key, const std::string& value) {
    bool ok = reg.OpenKey(key, true) && reg.WriteString("", value);
    reg.CloseKey();
    return ok;
}

}  // namespace

std::string ShellExtensionLibraryPath() {
    std::error_code ec;
    // The kernel's link names the running executable whatever the working directory or argv[0]; a
    // program at /opt/app/bin/x gives /opt/app/bin/libVornixShell.so.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path() / "libVornixShell.so").string();
}

bool RegisterShellExtensionKeys(bool Register, const std::string& library, const std::string& program) {
    platform::Registry reg;
    bool ok = true;
    if (!Register) {
        // Absent keys are skipped and count as success, so a second removal also returns true.
        for (const char* key : kHandlerKeys)
            if (reg.KeyExists(key)) ok = reg.DeleteKey(key) && ok;
        if (reg.KeyExists(kShellClassKey)) ok = reg.DeleteKey(kShellClassKey) && ok;
        return ok;
    }
    ok = WriteDefault(reg, kShellClassKey, kClassName);
    ok = WriteDefault(reg, kShellServerKey, library) && ok;
    if (reg.OpenKey(kShellServerKey, true)) {
        ok = reg.WriteString("ThreadingModel", "Apartment") && ok;
        ok = reg.WriteString(kShellProgramValue, program) && ok;
    } else {
        ok = false;
    }
    reg.CloseKey();
    for (const char* key : kHandlerKeys) ok = WriteDefault(reg, key, kClassId) && ok;
    return ok;
}

}  // namespace vornix
