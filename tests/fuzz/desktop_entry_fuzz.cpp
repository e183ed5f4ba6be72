// Desktop entry files found on the user's desktop and in the menus: the
// reader, and Exec expanded into an argument vector.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::DesktopEntry entry;
    if (entry.Parse(text)) {
        // What was read, written and read again, is the same file.
        platform::DesktopEntry again;
        if (!again.Parse(entry.Format()) || again.Format() != entry.Format()) __builtin_trap();
    }
    platform::ExecContext context;
    context.files = {"/tmp/a b.zip", "/tmp/c.zip"};
    context.urls = {"file:///tmp/a"};
    context.icon = "vornix";
    context.name = "Vornix";
    // The list and localized values the open-with chooser reads.
    for (const std::string& item : platform::SplitDesktopList(entry.Get(platform::kDesktopEntryGroup, "MimeType")))
        if (item.empty()) __builtin_trap();
    (void)platform::LocalizedValue(entry, platform::kDesktopEntryGroup, "Name", "pt_BR.UTF-8@euro");
    (void)platform::SplitDesktopList(text);
    std::string exec = entry.Get(platform::kDesktopEntryGroup, "Exec");
    std::vector<std::string> argv;
    (void)platform::ExpandExec(exec.empty() ? text : std::string_view(exec), context, argv);
    // Quoting any argument list gives an Exec that expands back to it.
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= text.size() && args.size() < 8; ++i)
        if (i == text.size() || text[i] == '\n') {
            args.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    std::vector<std::string> back;
    if (!platform::ExpandExec(platform::BuildExec(args), {}, back) || back != args) __builtin_trap();
    return 0;
}
