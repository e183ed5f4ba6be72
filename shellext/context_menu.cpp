/*
 * Builds a file manager's context menu for a selection of files and starts the archiver for the
 * chosen item. Initialize stores the selection and must succeed first, since QueryContextMenu and
 * InvokeCommand refuse an empty one. The kind of selection is not stored but worked out from Paths
 * on each call, and it picks one table of captions, help texts and commands. An item's offset in
 * that table is what links the menu entry, its help text and the command InvokeCommand runs. The
 * work itself happens in a separate process, with longer selections handed over in a temporary
 * list file.
 */
#include "shellext/context_menu.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/places.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "rtl/texts.h"
#include "shellext/shell_registration.h"

namespace shellext {

std::atomic<long> g_liveCount{0};

namespace {

// Text ids are relative to the language base: with base 10000, id 16 loads text 10016.
constexpr int32_t kTextError = 16;
constexpr int32_t kTextListFile = 35;
constexpr int32_t kTextCheckWrite = 36;
constexpr int32_t kTextLineBreakInName = 37;

// What follows a caption's text: nothing, F + N, N + ".zip" or X + ".exe".
enum class Tail { None, FN, NZip, XExe };

struct CaptionEntry {
    int32_t text;
    Tail tail;
};

// The arguments a command passes after its verb.
enum class Arg { P, F, FN, FNZip, FXExe, L };

struct CommandEntry {
    const char* verb;
    std::vector<Arg> args;
};

// The three lists run in parallel: entry i of each belongs to the same menu item. They must keep
// equal length and order, or an item would show one action and run another.
struct KindTable {
    std::vector<CaptionEntry> captions;
    std::vector<int32_t> help;
    std::vector<CommandEntry> commands;
};

// The enum value is used directly as the index, so the four tables must stand in the order of
// SelectionKind's values. For the single archive /home/a/docs.zip, offset 2 shows text 3 followed
// by "/home/a/docs", and its command is ECO with the archive's path and "/home/a/docs".
const KindTable& TableOf(SelectionKind kind) {
    static const KindTable tables[4] = {
        // one archive
        {{{1, Tail::None}, {2, Tail::None}, {3, Tail::FN}, {4, Tail::NZip}, {5, Tail::None}, {31, Tail::XExe}},
         {17, 18, 19, 20, 21, 32},
         {{"ES", {Arg::P}},
          {"ECO", {Arg::P, Arg::F}},
          {"ECO", {Arg::P, Arg::FN}},
          {"I", {Arg::P}},
          {"SFX", {Arg::P}},
          {"SFA", {Arg::P, Arg::FXExe}}}},
        // several, all archives
        {{{6, Tail::None}, {7, Tail::NZip}, {10, Tail::None}, {11, Tail::None}, {12, Tail::None}, {9, Tail::NZip}},
         {22, 23, 26, 27, 28, 25},
         {{"ASQ", {Arg::L, Arg::F}},
          {"AQH", {Arg::FNZip, Arg::L}},
          {"ESQO", {Arg::L, Arg::F}},
          {"EQCHO", {Arg::L, Arg::F}},
          {"EQCHPO", {Arg::L, Arg::F}},
          {"AQHI", {Arg::FNZip, Arg::L}}}},
        // one other item
        {{{6, Tail::None}, {7, Tail::NZip}, {9, Tail::NZip}, {33, Tail::None}, {14, Tail::XExe}},
         {22, 23, 25, 34, 29},
         {{"AS", {Arg::P}},
          {"AH", {Arg::FNZip, Arg::P}},
          {"AHI", {Arg::FNZip, Arg::P}},
          {"AHZ", {Arg::FNZip, Arg::P}},
          {"AHX", {Arg::FXExe, Arg::P}}}},
        // several, not all archives
        {{{6, Tail::None}, {7, Tail::NZip}, {9, Tail::NZip}},
         {22, 23, 25},
         {{"ASQ", {Arg::L, Arg::F}}, {"AQH", {Arg::FNZip, Arg::L}}, {"AQHI", {Arg::FNZip, Arg::L}}}},
    };
    return tables[static_cast<int>(kind)];
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as a name already
    // taken.
    return lstat(path.c_str(), &st) == 0;
}

// The language base from the archiver's setting: a decimal number of at
// least 10000; anything else means Portuguese.
int32_t ReadLanguageBase() {
    int32_t base = 0;
    platform::Registry reg;
    if (reg.OpenKey(kLanguageKey, false)) {
        std::string text = reg.ReadString("Language").value_or("");
        const char* first = text.data();
        const char* last = text.data() + text.size();
        auto [end, ec] = std::from_chars(first, last, base);
        // from_chars stops at the first character that is no digit and keeps what it has read, so
        // "20000x" would yield 20000 without the check on end. A missing key leaves base at 0, and
        // a negative number also parses; the floor below turns both into 10000.
        if (ec != std::errc() || end != last || text.empty()) base = 10000;
    }
    reg.CloseKey();
    return base < 10000 ? 10000 : base;
}

// How the error box shows the command: each word in quotes.
std::string QuotedLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        line += '"' + w + '"';
    }
    return line;
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t bytes) {
    if (s.size() <= bytes) return s;
    // s[n] is the first byte left out. If it is a continuation byte, the cut falls inside a
    // character, so n moves back to that character's lead byte. Cutting "não" (4 bytes) to 2
    // starts at the second byte of "ã" and ends with "n".
    size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace

std::string GetArchiverExePath() {
    platform::Registry reg;
    std::string path;
    if (reg.OpenKey(kServerKey, false)) path = reg.ReadString(kProgramValue).value_or("");
    reg.CloseKey();
    return path;
}

// Each interface pointer given out is the address of a face, whose first field is its function
// table. The captureless lambdas act as plain functions that turn self back into the face and
// forward to its owner. The tables are static and shared, while the faces hold this object's
// address, so the object must not move.
TVornixContextMenu::TVornixContextMenu() {
    static const VxShellExtInitVtbl initVtbl = {
        [](void* self, const VxGuid* iid, void** out) {
            return static_cast<InitFace*>(self)->owner->QueryInterface(iid, out);
        },
        [](void* self) { return static_cast<InitFace*>(self)->owner->AddRef(); },
        [](void* self) { return static_cast<InitFace*>(self)->owner->Release(); },
        [](void* self, const char*, const char* const* paths, int32_t count, const void*) {
            return static_cast<InitFace*>(self)->owner->Initialize(paths, count);
        },
    };
    static const VxContextMenuVtbl menuVtbl = {
        [](void* self, const VxGuid* iid, void** out) {
            return static_cast<MenuFace*>(self)->owner->QueryInterface(iid, out);
        },
        [](void* self) { return static_cast<MenuFace*>(self)->owner->AddRef(); },
        [](void* self) { return static_cast<MenuFace*>(self)->owner->Release(); },
        [](void* self, const VxMenuSink* menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t, uint32_t) {
            return static_cast<MenuFace*>(self)->owner->QueryContextMenu(menu, indexMenu, idCmdFirst);
        },
        [](void* self, uintptr_t offset, uint32_t type, uint32_t*, char* buffer, uint32_t size) {
            return static_cast<MenuFace*>(self)->owner->GetCommandString(offset, type, buffer, size);
        },
        [](void* self, const VxInvokeInfo* info) {
            return static_cast<MenuFace*>(self)->owner->InvokeCommand(info);
        },
    };
    init_ = {&initVtbl, this};
    menu_ = {&menuVtbl, this};
    ++g_liveCount;
}

TVornixContextMenu::~TVornixContextMenu() { --g_liveCount; }

static bool SameGuid(const VxGuid* a, const VxGuid& b) { return std::memcmp(a, &b, sizeof b) == 0; }

VxHResult TVornixContextMenu::QueryInterface(const VxGuid* iid, void** out) {
    if (out == nullptr) return VX_E_POINTER;
    *out = nullptr;
    if (iid == nullptr) return VX_E_INVALIDARG;
    // IUnknown gets the init_ face whichever interface the caller asks through, because COM
    // clients compare IUnknown pointers to tell whether two interfaces belong to one object.
    if (SameGuid(iid, VX_IID_IUnknown) || SameGuid(iid, VX_IID_IVxShellExtInit))
        *out = &init_;
    else if (SameGuid(iid, VX_IID_IVxContextMenu))
        *out = &menu_;
    else
        return VX_E_NOINTERFACE;
    AddRef();
    return VX_S_OK;
}

uint32_t TVornixContextMenu::AddRef() { return ++refs_; }

uint32_t TVornixContextMenu::Release() {
    // The result is kept in a local because refs_ is gone after delete this. The atomic decrement
    // lets only one thread see 0.
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

VxHResult TVornixContextMenu::Initialize(const char* const* paths, int32_t count) {
    // No selection is no drop format: nothing to build a menu from.
    if (paths == nullptr || count <= 0) return VX_E_FAIL;
    // The paths are gathered in a local first, so a null entry makes the call fail with the
    // earlier selection still intact.
    std::vector<std::string> given;
    given.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (paths[i] == nullptr) return VX_E_INVALIDARG;
        given.emplace_back(paths[i]);
    }
    LanguageBase = ReadLanguageBase();
    Paths = std::move(given);
    FileCount = count;
    MenuBitmap = MenuPicture();
    return VX_S_OK;
}

std::string TVornixContextMenu::LoadText(int32_t id) const { return rtl::LoadStr(LanguageBase + id); }

SelectionNames TVornixContextMenu::Names() const { return NamesOf(Paths, Exists); }

bool TVornixContextMenu::Caption(unsigned offset, std::string& out) const {
    const KindTable& table = TableOf(KindOf(Paths));
    if (offset >= table.captions.size()) return false;
    const CaptionEntry& e = table.captions[offset];
    out = LoadText(e.text);
    // Leaving here avoids Names(), which may probe the disk repeatedly for a free ".exe" name.
    if (e.tail == Tail::None) return true;
    SelectionNames n = Names();
    switch (e.tail) {
        case Tail::FN: out += n.F + n.N; break;
        case Tail::NZip: out += n.N + ".zip"; break;
        case Tail::XExe: out += n.X + ".exe"; break;
        case Tail::None: break;
    }
    return true;
}

bool TVornixContextMenu::HelpText(unsigned offset, std::string& out) const {
    const KindTable& table = TableOf(KindOf(Paths));
    if (offset >= table.help.size()) return false;
    out = LoadText(table.help[offset]);
    return true;
}

VxHResult TVornixContextMenu::QueryContextMenu(const VxMenuSink* menu, uint32_t indexMenu, uint32_t idCmdFirst) {
    if (menu == nullptr || menu->AddSubmenu == nullptr || menu->AddItem == nullptr || Paths.empty())
        return VX_E_INVALIDARG;
    const uint8_t* picture = MenuBitmap;
    menu->AddSubmenu(menu->context, indexMenu, "Vor&nix", picture, VX_MENU_BITMAP_SIZE, VX_MENU_BITMAP_SIZE);
    const size_t count = TableOf(KindOf(Paths)).captions.size();
    std::string caption;
    for (size_t i = 0; i < count; ++i) {
        // The offset is always in range here, so the result needs no check. The caption buffer is
        // reused for each item, so the pointer passed to AddItem holds that text only until the
        // next round.
        Caption(static_cast<unsigned>(i), caption);
        menu->AddItem(menu->context, idCmdFirst + static_cast<uint32_t>(i), caption.c_str(), picture,
                      VX_MENU_BITMAP_SIZE, VX_MENU_BITMAP_SIZE);
    }
    // The submenu entry is counted along with its items: a single archive gives 1 + 6 = 7.
    return static_cast<VxHResult>(1 + count);
}

VxHResult TVornixContextMenu::GetCommandString(uintptr_t offset, uint32_t type, char* buffer, uint32_t size) {
    if (type != VX_GCS_HELPTEXT) return VX_E_INVALIDARG;
    std::string text;
    // The bound is tested before narrowing to 32 bits; otherwise an offset of 0x100000001 would
    // pass as 1. An unknown offset fails even when no buffer is given.
    if (offset > 0xFFFF || !HelpText(static_cast<unsigned>(offset), text)) return VX_E_INVALIDARG;
    if (buffer == nullptr || size == 0) return VX_S_OK;
    // One byte is kept for the terminator: a size of 10 leaves room for 9 bytes of text.
    text = CutUtf8(text, size - 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return VX_S_OK;
}

void TVornixContextMenu::ShowError(const VxInvokeInfo* info, const std::string& text) const {
    if (info->errorBox != nullptr) info->errorBox(info->context, info->owner, LoadText(kTextError).c_str(), text.c_str());
}

VxHResult TVornixContextMenu::InvokeCommand(const VxInvokeInfo* info) {
    if (info == nullptr || info->size < sizeof(VxInvokeInfo)) return VX_E_INVALIDARG;
    const uintptr_t verb = reinterpret_cast<uintptr_t>(info->verb);
    // The verb field carries an item offset in its low 16 bits. Anything higher would be a pointer
    // to a verb name, which is not supported.
    if ((verb >> 16) != 0) return VX_E_FAIL;
    if (Paths.empty()) return VX_E_FAIL;
    const KindTable& table = TableOf(KindOf(Paths));
    // Checked before anything is written: a command that does not exist
    // leaves no list file behind.
    if (verb >= table.commands.size()) return VX_E_INVALIDARG;
    const CommandEntry& command = table.commands[verb];

    const SelectionNames n = Names();
    const std::string archiver = GetArchiverExePath();
    const std::string& p = Paths.front();

    std::string listFile;
    const bool needsList = Paths.size() > 1;
    // Without an archiver path no list is written; RunArchiver then only reports the error.
    // Failures from here on are shown in the error box and the call still returns VX_S_OK.
    if (needsList && !archiver.empty()) {
        // A line cannot hold a line break: such a name cannot be handed over.
        for (const std::string& path : Paths) {
            if (path.find_first_of("\r\n") != std::string::npos) {
                ShowError(info, LoadText(kTextLineBreakInName));
                return VX_S_OK;
            }
        }
        std::string folder = platform::RuntimeDir("vornix");
        int fd = -1;
        if (!folder.empty()) {
            std::string tmpl = folder + "/Vornix-XXXXXX.tmp";
            // mkstemps replaces the X's inside tmpl and creates the file in one step, so the name
            // is unique. The 4 is the length of ".tmp", and tmpl holds the real name only after
            // the call.
            fd = mkstemps(tmpl.data(), 4);
            if (fd >= 0) listFile = tmpl;
        }
        bool written = fd >= 0;
        if (written) {
            std::string text;
            for (const std::string& path : Paths) text += path + "\r\n";
            size_t done = 0;
            // write may take only part of the text, so the loop continues from done. A result of 0
            // counts as failure, as retrying it could loop forever.
            while (done < text.size()) {
                ssize_t w = write(fd, text.data() + done, text.size() - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    written = false;
                    break;
                }
                done += static_cast<size_t>(w);
            }
            // Some file systems report a failed write only at close.
            if (close(fd) != 0) written = false;
        }
        if (!written) {
            if (!listFile.empty()) unlink(listFile.c_str());
            if (folder.empty()) {
                const char* base = std::getenv("XDG_RUNTIME_DIR");
                folder = std::string(base != nullptr ? base : "") + "/vornix";
            }
            ShowError(info, LoadText(kTextListFile) + folder + "\n\n" + LoadText(kTextCheckWrite));
            return VX_S_OK;
        }
    }

    std::vector<std::string> args;
    // For /home/a/x.txt and /home/a/y.txt, F is "/home/a/" and N is the folder's own name, "a".
    // Offset 1 therefore becomes MCXT AQH /home/a/a.zip and the list file. The order of args is
    // the order the archiver receives.
    for (Arg a : command.args) {
        switch (a) {
            case Arg::P: args.push_back(p); break;
            case Arg::F: args.push_back(n.F); break;
            case Arg::FN: args.push_back(n.F + n.N); break;
            case Arg::FNZip: args.push_back(n.F + n.N + ".zip"); break;
            case Arg::FXExe: args.push_back(n.F + n.X + ".exe"); break;
            case Arg::L: args.push_back(listFile); break;
        }
    }
    std::vector<std::string> argv = {"MCXT", command.verb};
    argv.insert(argv.end(), args.begin(), args.end());
    RunArchiver(info, archiver, argv, listFile);
    return VX_S_OK;
}

void TVornixContextMenu::RunArchiver(const VxInvokeInfo* info, const std::string& archiver,
                                     const std::vector<std::string>& args, const std::string& listFile) const {
    // An archiver that is not registered is reported like a missing file, since no spawn takes
    // place to supply another error.
    int error = ENOENT;
    if (!archiver.empty()) {
        std::vector<std::string> argv = {archiver};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = -1;
        error = platform::SpawnProcess(argv, FolderOf(archiver), pid);
        if (error == 0) {
            // Nobody here waits for the archiver; a thread reaps it so the
            // file manager keeps no zombie.
            platform::ReapInBackground(pid);
            return;
        }
    }
    // Reached only when nothing was started. After a successful spawn the list file stays, because
    // the archiver still has to read it.
    if (!listFile.empty()) unlink(listFile.c_str());
    std::string text = "Favor comunicar as seguintes informações para a Tandemix Sistemas\n\n";
    text += "Erro número: " + std::to_string(error) + "\n";
    text += "Aplicação: " + archiver + "\n";
    text += "Parâmetros: " + QuotedLine(args) + "\n";
    text += "GetViewerPath: " + GetArchiverExePath() + "\n";
    text += std::string("Existe Arquivo: ") + (!archiver.empty() && Exists(archiver) ? "sim" : "não");
    ShowError(info, text);
}

const uint8_t* MenuPicture() {
    // A small archive box: a brown crate with a light zipper down its middle.
    static const auto picture = [] {
        // The buffer starts at zero and the loops skip the outermost ring, so that ring stays
        // fully transparent. Being static, the picture is drawn once and its pointer stays valid
        // for every menu object.
        std::vector<uint8_t> px(VX_MENU_BITMAP_SIZE * VX_MENU_BITMAP_SIZE * 4, 0);
        for (int y = 1; y < VX_MENU_BITMAP_SIZE - 1; ++y) {
            for (int x = 1; x < VX_MENU_BITMAP_SIZE - 1; ++x) {
                uint8_t* p = &px[(static_cast<size_t>(y) * VX_MENU_BITMAP_SIZE + static_cast<size_t>(x)) * 4];
                const bool edge = x == 1 || y == 1 || x == VX_MENU_BITMAP_SIZE - 2 || y == VX_MENU_BITMAP_SIZE - 2;
                // The parity test alternates the two middle columns: row 2 marks x = 6, row 3
                // marks x = 7.
                const bool zipper = (x == 6 || x == 7) && y > 1 && y < VX_MENU_BITMAP_SIZE - 2 && ((x + y) % 2 == 0);
                if (edge) {
                    p[0] = 0x5A; p[1] = 0x3A; p[2] = 0x1A;
                } else if (zipper) {
                    p[0] = 0xF0; p[1] = 0xE0; p[2] = 0x90;
                } else {
                    p[0] = 0xC8; p[1] = 0x8C; p[2] = 0x40;
                }
                p[3] = 0xFF;
            }
        }
        return px;
    }();
    return picture.data();
}

}  // namespace shellext
