#pragma once
// The context-menu object: one per menu the file manager shows. It keeps the
// selection it was initialised with and nothing else; no two objects share
// any state.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "shellext/shell_selection.h"
#include "shellext/vornix_shell.h"

namespace shellext {

class TVornixContextMenu {
public:
    TVornixContextMenu();
    ~TVornixContextMenu();
    TVornixContextMenu(const TVornixContextMenu&) = delete;
    TVornixContextMenu& operator=(const TVornixContextMenu&) = delete;

    VxHResult QueryInterface(const VxGuid* iid, void** out);
    uint32_t AddRef();
    uint32_t Release();

    VxHResult Initialize(const char* const* paths, int32_t count);
    VxHResult QueryContextMenu(const VxMenuSink* menu, uint32_t indexMenu, uint32_t idCmdFirst);
    VxHResult GetCommandString(uintptr_t offset, uint32_t type, char* buffer, uint32_t size);
    VxHResult InvokeCommand(const VxInvokeInfo* info);

    int32_t FileCount = 0;
    std::vector<std::string> Paths;
    int32_t LanguageBase = 10000;
    // The picture beside the submenu and its items (VX_MENU_BITMAP_SIZE
    // square, RGBA), set by Initialize.
    const uint8_t* MenuBitmap = nullptr;

    // The text of LanguageBase + id ("" when the table lacks it).
    std::string LoadText(int32_t id) const;
    // Caption and help text of an item of the selection's kind; false when
    // the offset is outside the kind's range.
    bool Caption(unsigned offset, std::string& out) const;
    bool HelpText(unsigned offset, std::string& out) const;

private:
    SelectionNames Names() const;
    void ShowError(const VxInvokeInfo* info, const std::string& text) const;
    void RunArchiver(const VxInvokeInfo* info, const std::string& archiver, const std::vector<std::string>& args,
                     const std::string& listFile) const;

    // Interface pointers handed out: each points at its table, and the object
    // is found back from the pointer's position.
    struct InitFace {
        const VxShellExtInitVtbl* vtbl;
        TVornixContextMenu* owner;
    } init_;
    struct MenuFace {
        const VxContextMenuVtbl* vtbl;
        TVornixContextMenu* owner;
    } menu_;
    std::atomic<uint32_t> refs_{1};
};

// The 14 x 14 RGBA picture beside the submenu and its items.
const uint8_t* MenuPicture();

// The path of the registered archiver program, "" when it is not registered.
std::string GetArchiverExePath();

// Objects and server locks alive in this library (for DllCanUnloadNow).
extern std::atomic<long> g_liveCount;

}  // namespace shellext
