// The context-menu library as a file manager sees it: loaded with dlopen and
// driven through its exports. The archiver it starts is a recording script
// that keeps each call's argument vector and working folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shellext/vornix_shell.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The library's exports, looked up by name. The pointer types come from the header through
// decltype, which does not evaluate its operand, so the test binary needs no link to the library.
// A pointer stays null when its symbol is missing.
struct Library {
    void* handle = nullptr;
    decltype(&DllGetClassObject) getClassObject = nullptr;
    decltype(&DllCanUnloadNow) canUnloadNow = nullptr;
    decltype(&DllRegisterServer) registerServer = nullptr;
    decltype(&DllUnregisterServer) unregisterServer = nullptr;
};

// Loads the library on the first call and keeps it for the rest of the process, so the tests share
// one copy and its count of live objects.
Library& Lib() {
    static Library lib = [] {
        Library l;
        // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols out of the global lookup.
        l.handle = dlopen(VORNIX_SHELL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // The struct goes back with null pointers; SetUp asserts on the handle before a test body
        // can call through them.
        if (l.handle == nullptr) return l;
        l.getClassObject = reinterpret_cast<decltype(&DllGetClassObject)>(dlsym(l.handle, "DllGetClassObject"));
        l.canUnloadNow = reinterpret_cast<decltype(&DllCanUnloadNow)>(dlsym(l.handle, "DllCanUnloadNow"));
        l.registerServer = reinterpret_cast<decltype(&DllRegisterServer)>(dlsym(l.handle, "DllRegisterServer"));
        l.unregisterServer =
            reinterpret_cast<decltype(&DllUnregisterServer)>(dlsym(l.handle, "DllUnregisterServer"));
        return l;
    }();
    return lib;
}

// What one Query collects through the two sink callbacks. pictures starts true and is only ever
// and-ed, so a single missing or wrongly sized image leaves it false.
struct MenuRecord {
    std::string submenu;
    uint32_t position = 0;
    std::vector<uint32_t> ids;
    std::vector<std::string> captions;
    bool pictures = true;
};

int32_t RecordSubmenu(void* ctx, uint32_t position, const char* caption, const uint8_t* rgba, int32_t w, int32_t h) {
    auto* m = static_cast<MenuRecord*>(ctx);
    m->submenu = caption;
    m->position = position;
    m->pictures = m->pictures && rgba != nullptr && w == 14 && h == 14;
    return 1;
}

// Id and caption are pushed together, so the same index in both vectors belongs to one item.
int32_t RecordItem(void* ctx, uint32_t id, const char* caption, const uint8_t* rgba, int32_t w, int32_t h) {
    auto* m = static_cast<MenuRecord*>(ctx);
    m->ids.push_back(id);
    m->captions.push_back(caption);
    m->pictures = m->pictures && rgba != nullptr && w == 14 && h == 14;
    return 1;
}

struct Boxes {
    std::vector<std::pair<std::string, std::string>> shown;  // caption, text
};

// The expected owner is the 77 that Invoke and InvokeText put into the call information, which
// shows that the window handle travels through the library unchanged.
void RecordBox(void* ctx, uintptr_t owner, const char* caption, const char* text) {
    EXPECT_EQ(owner, uintptr_t{77});
    static_cast<Boxes*>(ctx)->shown.emplace_back(caption, text);
}

// One menu object over a selection, released at the end of the scope.
class Menu {
public:
    // Takes the steps of a host in order: class factory, object, Initialize with the paths, then
    // the menu interface. The checks are EXPECT because an ASSERT returns from its function, which
    // a constructor does not allow.
    explicit Menu(const std::vector<std::string>& paths) {
        VxClassFactory* factory = nullptr;
        EXPECT_EQ(Lib().getClassObject(&VX_CLSID_VornixContextMenu, &VX_IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory)),
                  VX_S_OK);
        EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &VX_IID_IVxShellExtInit,
                                                  reinterpret_cast<void**>(&init_)),
                  VX_S_OK);
        // The factory is done once the object exists, so its reference goes back here and the
        // menu's own two are the ones left.
        factory->lpVtbl->Release(factory);
        std::vector<const char*> raw;
        // The pointers refer to the caller's strings, and the array itself ends with the
        // constructor.
        for (const std::string& p : paths) raw.push_back(p.c_str());
        // Stored instead of checked, so that a test can assert on it.
        initResult = init_->lpVtbl->Initialize(init_, nullptr, raw.data(), static_cast<int32_t>(raw.size()), nullptr);
        EXPECT_EQ(init_->lpVtbl->QueryInterface(init_, &VX_IID_IVxContextMenu, reinterpret_cast<void**>(&menu_)),
                  VX_S_OK);
    }
    // Gives back both references, one from CreateInstance and one from QueryInterface. Leaving out
    // either would keep the object alive and make a later DllCanUnloadNow check fail.
    ~Menu() {
        menu_->lpVtbl->Release(menu_);
        init_->lpVtbl->Release(init_);
    }
    // Asks for the menu with fixed numbers that the tests look for again: 3 returns as the
    // submenu's position and 100 as the id of the first item. The call's own result is handed out
    // just when the caller asks for it.
    MenuRecord Query(VxHResult* result = nullptr) {
        MenuRecord rec;
        VxMenuSink sink{&rec, RecordSubmenu, RecordItem};
        VxHResult r = menu_->lpVtbl->QueryContextMenu(menu_, &sink, 3, 100, 200, 0);
        if (result != nullptr) *result = r;
        return rec;
    }
    VxHResult Help(uintptr_t offset, std::string& text, uint32_t type = VX_GCS_HELPTEXT, uint32_t size = 512) {
        // One byte larger than the size told to the library and filled with 0x7f, so bytes that
        // were not written cannot pass for a terminating zero.
        std::vector<char> buf(size + 1, '\x7f');
        VxHResult r = menu_->lpVtbl->GetCommandString(menu_, offset, type, nullptr, buf.data(), size);
        // The buffer is read on success alone; after a refusal the text is empty, whatever it held
        // before.
        text = r == VX_S_OK ? std::string(buf.data()) : std::string();
        return r;
    }
    // The command number travels in the verb pointer itself, so offset 5 becomes a pointer with
    // the value 5, not the address of a text. InvokeText passes a real string in the same field.
    VxHResult Invoke(uintptr_t offset, Boxes& boxes) {
        VxInvokeInfo info{sizeof(VxInvokeInfo), 77, reinterpret_cast<const char*>(offset), RecordBox, &boxes};
        return menu_->lpVtbl->InvokeCommand(menu_, &info);
    }
    VxHResult InvokeText(const char* verb, Boxes& boxes) {
        VxInvokeInfo info{sizeof(VxInvokeInfo), 77, verb, RecordBox, &boxes};
        return menu_->lpVtbl->InvokeCommand(menu_, &info);
    }
    VxHResult initResult = VX_E_FAIL;

private:
    VxShellExtInit* init_ = nullptr;
    VxContextMenu* menu_ = nullptr;
};

// Doubles each backslash, the form in which key paths stand in the registry file: CLSID\X is
// written as CLSID\\X.
std::string RegEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// Gives each test a fresh tree with its own home, runtime, program, call and selection folders. A
// test usually creates files with Touch, builds a Menu, invokes an item and reads the recorded
// arguments with OneCall.
class ShellMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Lib().handle, nullptr) << dlerror();
        home_ = root_.path() / "home";
        fs::create_directories(home_);
        // These variables are set in the test process, where the loaded library runs too, so its
        // settings and list files land in the temporary tree and not in the user's own folders.
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
        runtime_ = root_.path() / "run";
        fs::create_directories(runtime_);
        // Mode 0700, as the XDG rules demand of a runtime folder.
        fs::permissions(runtime_, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        fs::create_directories(home_ / ".config/vornix");
        // The program folder holds the recording stand-in of the archiver.
        program_ = root_.path() / "prog" / "vornix";
        calls_ = root_.path() / "calls";
        fs::create_directories(program_.parent_path());
        fs::create_directories(calls_);
        // Writes each argument followed by a zero byte, so names with line breaks stay whole. The
        // file is named after the process id and carries .part until the final mv, so a name
        // without a dot appears only when it is complete, and by then the .cwd file exists as
        // well.
        WriteFile(program_, "#!/bin/sh\n"
                            "out='" + calls_.string() + "'/$$\n"
                            "printf '%s\\0' \"$@\" > \"$out.part\"\n"
                            "pwd >> \"$out.cwd\"\n"
                            "mv \"$out.part\" \"$out\"\n");
        fs::permissions(program_, fs::perms::owner_all);
        sel_ = root_.path() / "sel";
        fs::create_directories(sel_);
        // Ends with a slash, so tests append file names directly; it is also the exact folder
        // argument expected of the extract commands.
        D = sel_.string() + "/";
        // Tests start out in English with a registered program, unless they call Register again.
        Register("20000", program_.string());
    }

    // Replaces the whole registry file. An empty argument leaves its key out entirely, which is
    // how tests get a missing language or a missing program.
    void Register(const std::string& language, const std::string& program) {
        std::string text = "VornixRegistry 1\n";
        if (!language.empty()) text += "K " + RegEscape("Software\\Vornix\\Idioma") + "\nS Language\t" + language + "\n";
        if (!program.empty())
            text += "K " + RegEscape("CLSID\\{FE2EA301-BA22-11D3-9827-4854E82740EE}\\InProcServer32") +
                    "\nS \t/somewhere/libVornixShell.so\nS VornixProgram\t" + program + "\n";
        WriteFile(home_ / ".config/vornix/registry.txt", text);
    }

    // The argument vectors of the calls recorded so far, waiting for `count`.
    std::vector<std::vector<std::string>> Calls(size_t count) {
        std::vector<std::vector<std::string>> calls;
        // At most 400 rounds of 50 ms, about 20 seconds. After that the calls found so far are
        // returned, fewer than asked for, and it is up to the caller to check the size.
        for (int round = 0; round < 400; ++round) {
            // Each round reads the folder from the start; without this, a call seen in one round
            // would be counted again in the next.
            calls.clear();
            for (const auto& e : fs::directory_iterator(calls_)) {
                std::string name = e.path().filename().string();
                // Skips the .part and .cwd files of the recording script.
                if (name.find('.') != std::string::npos) continue;
                std::string data = ReadFile(e.path());
                std::vector<std::string> argv;
                size_t start = 0;
                for (size_t i = 0; i < data.size(); ++i) {
                    // A zero ends an argument, so an empty argument is kept as an empty string.
                    // The calls come in directory order, which need not be the order in which they
                    // were started.
                    if (data[i] == '\0') {
                        argv.push_back(data.substr(start, i - start));
                        start = i + 1;
                    }
                }
                calls.push_back(argv);
            }
            if (calls.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return calls;
    }
    // Expects exactly one call, then empties the folder so that the next OneCall in the same test
    // sees just its own. With no call it returns an empty vector, so the caller's comparison fails
    // instead of reading a missing element.
    std::vector<std::string> OneCall() {
        auto calls = Calls(1);
        EXPECT_EQ(calls.size(), 1u);
        for (const auto& e : fs::directory_iterator(calls_)) fs::remove(e.path());
        return calls.empty() ? std::vector<std::string>{} : calls.front();
    }
    void Touch(const std::string& name) { WriteFile(sel_ / name, "x"); }

    TempDir root_;
    fs::path home_, runtime_, program_, calls_, sel_;
    std::string D;
};

TEST_F(ShellMenuTest, ExportsOnlyTheClassServerInterface) {
    EXPECT_NE(Lib().getClassObject, nullptr);
    EXPECT_NE(Lib().canUnloadNow, nullptr);
    EXPECT_NE(Lib().registerServer, nullptr);
    EXPECT_NE(Lib().unregisterServer, nullptr);
    // Nothing of the linked-in runtime leaks out.
    EXPECT_EQ(dlsym(Lib().handle, "_ZN3rtl7LoadStrEi"), nullptr);
    // Mangled names of internal functions; a null result shows that they are not exported.
    EXPECT_EQ(dlsym(Lib().handle, "_ZN8shellext20GetArchiverExePathEv"), nullptr);

    // Starts out non-null, so the null found afterwards proves that the refused call cleared it.
    void* out = reinterpret_cast<void*>(1);
    VxGuid other = VX_CLSID_VornixContextMenu;
    // One flipped bit is enough to make a different class id.
    other.Data1 ^= 1;
    EXPECT_EQ(Lib().getClassObject(&other, &VX_IID_IClassFactory, &out), VX_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // The class is right here, but its factory does not offer the menu interface.
    EXPECT_EQ(Lib().getClassObject(&VX_CLSID_VornixContextMenu, &VX_IID_IVxContextMenu, &out), VX_E_NOINTERFACE);
    EXPECT_EQ(Lib().canUnloadNow(), VX_S_OK);
    {
        Menu m({D + "a.txt"});
        // A live menu keeps the library in use; the end of the scope releases it and the answer
        // returns to VX_S_OK. The count is shared by the process, so this also depends on other
        // tests having released their objects.
        EXPECT_EQ(Lib().canUnloadNow(), VX_S_FALSE);
    }
    EXPECT_EQ(Lib().canUnloadNow(), VX_S_OK);
}

TEST_F(ShellMenuTest, InitializeRefusesAMissingSelection) {
    VxClassFactory* factory = nullptr;
    ASSERT_EQ(Lib().getClassObject(&VX_CLSID_VornixContextMenu, &VX_IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
              VX_S_OK);
    VxShellExtInit* init = nullptr;
    ASSERT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &VX_IID_IVxShellExtInit,
                                              reinterpret_cast<void**>(&init)),
              VX_S_OK);
    // No paths at all gives VX_E_FAIL, while a null entry among the paths gives VX_E_INVALIDARG.
    EXPECT_EQ(init->lpVtbl->Initialize(init, nullptr, nullptr, 0, nullptr), VX_E_FAIL);
    const char* none[1] = {nullptr};
    EXPECT_EQ(init->lpVtbl->Initialize(init, nullptr, none, 1, nullptr), VX_E_INVALIDARG);
    // A non-null outer object asks for aggregation, which the factory refuses.
    VxUnknown outer{};
    void* out = nullptr;
    EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, &outer, &VX_IID_IUnknown, &out), VX_CLASS_E_NOAGGREGATION);
    // Release returns the references that remain; zero shows that the failed calls above kept
    // none.
    EXPECT_EQ(init->lpVtbl->Release(init), 0u);
    factory->lpVtbl->Release(factory);
}

// kind is an index into the selections of the test: 0 is one archive, 1 several archives, 2 one
// other file and 3 a mixture.
struct KindCase {
    const char* language;
    int kind;
    std::vector<std::string> captions;  // "{D}" stands for the selection's folder
};

std::string Expand(const std::string& s, const std::string& d) {
    std::string out = s;
    size_t at = out.find("{D}");
    // Replaces the first mark, three characters long; a text without one comes back unchanged.
    if (at != std::string::npos) out.replace(at, 3, d);
    return out;
}

TEST_F(ShellMenuTest, CaptionsPerKindAndLanguage) {
    Touch("arq.rar");
    Touch("a.zip");
    Touch("b.lzh");
    Touch("report.final.doc");
    Touch("c.txt");
    // The order must match KindCase::kind, which picks the entry.
    const std::vector<std::vector<std::string>> selections = {
        {D + "arq.rar"}, {D + "a.zip", D + "b.lzh"}, {D + "report.final.doc"}, {D + "a.zip", D + "c.txt"}};
    // One item lends its own name less the last extension, so report.final.doc gives
    // report.final.zip. Several items take the name of their folder, sel.
    const std::vector<KindCase> cases = {
        {"10000", 0, {"&Extrair para...", "E&xtrair aqui", "Ex&trair para pasta {D}arq", "E-&mail arq.zip",
                      "&Converter para Auto-Extrator com opções.", "Con&verte para arq.exe"}},
        {"20000", 0, {"&Extract to...", "E&xtract to here", "Ex&tract to folder {D}arq", "E-&mail arq.zip",
                      "Convert to &Self-Extractor with options.", "Con&vert to arq.exe"}},
        {"10000", 1, {"C&ompactar para ZIP...", "Comp&actar para sel.zip", "&Extrair todos para...",
                      "Extrair to&dos aqui", "Ex&trair aqui criando pastas com o nome dos arquivos",
                      "Com&pactar e enviar email sel.zip"}},
        {"20000", 1, {"C&ompress to ZIP file...", "Comp&ress to sel.zip", "&Extract all to...", "Extract all to &here",
                      "Extract to here creating folders with the &filenames", "&Zip and Email sel.zip"}},
        {"10000", 2, {"C&ompactar para ZIP...", "Comp&actar para report.final.zip",
                      "Com&pactar e enviar email report.final.zip", "Criar Zip auto-ex&trator com opções.",
                      "Criar Zip auto-e&xtrator report.final.exe"}},
        {"20000", 2, {"C&ompress to ZIP file...", "Comp&ress to report.final.zip", "&Zip and Email report.final.zip",
                      "Create Zip self-ex&tractor with options.", "Create Zip self-e&xtractor report.final.exe"}},
        {"10000", 3, {"C&ompactar para ZIP...", "Comp&actar para sel.zip", "Com&pactar e enviar email sel.zip"}},
        {"20000", 3, {"C&ompress to ZIP file...", "Comp&ress to sel.zip", "&Zip and Email sel.zip"}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " kind " + std::to_string(c.kind));
        // The registry is rewritten before the menu is built, so each case sees its own language.
        Register(c.language, program_.string());
        Menu m(selections[static_cast<size_t>(c.kind)]);
        ASSERT_EQ(m.initResult, VX_S_OK);
        VxHResult r = VX_E_FAIL;
        MenuRecord rec = m.Query(&r);
        // One more than the number of items: the six captions of kind 0 give 7.
        EXPECT_EQ(r, static_cast<VxHResult>(c.captions.size() + 1));
        EXPECT_EQ(rec.submenu, "Vor&nix");
        EXPECT_EQ(rec.position, 3u);
        EXPECT_TRUE(rec.pictures);
        // An ASSERT, because the loop below indexes both vectors by the expected size.
        ASSERT_EQ(rec.captions.size(), c.captions.size());
        for (size_t i = 0; i < c.captions.size(); ++i) {
            EXPECT_EQ(rec.captions[i], Expand(c.captions[i], D));
            // Ids follow each other without gaps from the 100 passed in by Query, so id minus 100
            // is the offset that Help and Invoke take.
            EXPECT_EQ(rec.ids[i], 100u + i);
        }
    }
}

TEST_F(ShellMenuTest, HelpTextsAndTheirResults) {
    Touch("arq.rar");
    Touch("a.zip");
    Touch("b.lzh");
    Touch("c.txt");
    const std::string s17 = "Seleciona uma pasta e extrai todos os arquivos.";
    const std::string s18 = "Extrai todos os arquivos para a pasta atual.";
    const std::string s19 = "Extrai todos os arquivos para a pasta especificada.";
    const std::string s20 = "Anexa o arquivo compactado a um software de email.";
    const std::string s21 = "Transforma este arquivo em um Zip Auto-Extrator (.EXE) com opções.";
    const std::string s32 = "Transforma este arquivo em um Zip Auto-Extrator de forma rápida.";
    const std::string s22 = "Compacta os items selecionados para um arquivo ZIP.";
    const std::string s23 = "Compacta os items selecionados para um arquivo específico.";
    const std::string s26 = "Seleciona uma pasta e extrai todos os arquivos compactados que foram selecionados.";
    const std::string s27 = "Extrai todos os arquivos compactados que foram selecionados para a pasta atual.";
    const std::string s28 =
        "Extrai todos os arquivos para a pasta atual utilizando o nome dos arquivos para a criação de pastas.";
    const std::string s25 = "Compacta os items selecionados e anexa o arquivo Zip a um email.";
    const std::string s34 = "Compacta o arquivo selecionado criando um arquivo auto-extrator com opções.";
    const std::string s29 = "Compacta o arquivo selecionado criando um arquivo auto-extrator.";
    struct HelpCase {
        std::vector<std::string> selection;
        std::vector<std::string> help;
    };
    // The position of a text is the item's offset, so these lists have the same lengths and order
    // as the menus of the four kinds. A text may serve several kinds at different offsets: s25 is
    // item 5 for several archives and item 2 for a mixture.
    const std::vector<HelpCase> cases = {
        {{D + "arq.rar"}, {s17, s18, s19, s20, s21, s32}},
        {{D + "a.zip", D + "b.lzh"}, {s22, s23, s26, s27, s28, s25}},
        {{D + "c.txt"}, {s22, s23, s25, s34, s29}},
        {{D + "a.zip", D + "c.txt"}, {s22, s23, s25}},
    };
    Register("5000", program_.string());  // below the lowest base: Portuguese
    for (const HelpCase& c : cases) {
        Menu m(c.selection);
        std::string text;
        for (size_t i = 0; i < c.help.size(); ++i) {
            EXPECT_EQ(m.Help(i, text), VX_S_OK);
            EXPECT_EQ(text, c.help[i]);
        }
        // The first offset past the last item is refused, and so is one far beyond it.
        EXPECT_EQ(m.Help(c.help.size(), text), VX_E_INVALIDARG);
        EXPECT_EQ(m.Help(0x12345, text), VX_E_INVALIDARG);
        for (uint32_t type : {0u, 2u, 4u, 5u}) EXPECT_EQ(m.Help(0, text, type), VX_E_INVALIDARG);
        // Cut to the buffer with its zero, never inside a character.
        EXPECT_EQ(m.Help(0, text, VX_GCS_HELPTEXT, 11), VX_S_OK);
        // Eleven bytes hold ten of text and the zero. The first ten bytes of these texts are plain
        // ASCII, so the cut falls between characters.
        EXPECT_EQ(text, c.help[0].substr(0, 10));
    }
    Menu m({D + "arq.rar"});
    std::string text;
    // With the zero, 63 bytes leave room for 62 of text, which would end on the first half of the
    // ç. The cut moves back to 61.
    ASSERT_EQ(m.Help(4, text, VX_GCS_HELPTEXT, 63), VX_S_OK);  // "...opções" has a two-byte ç at 61..62
    EXPECT_EQ(text, s21.substr(0, 61));

    Register("20000", program_.string());
    Menu en({D + "arq.rar"});
    EXPECT_EQ(en.Help(5, text), VX_S_OK);
    EXPECT_EQ(text, "Convert this archive to a Self-Extractor (Zip SFX).");
}

TEST_F(ShellMenuTest, LanguageSettingThatIsNoBaseMeansPortuguese) {
    Touch("c.txt");
    // Letters, a number below the lowest base, an empty value, trailing text, a minus sign and a
    // number too large for 32 bits. The caption must be Portuguese for each; -20000 also shows
    // that the sign is not dropped, since 20000 would give English.
    for (const char* lang : {"abc", "5000", "", "10000x", "-20000", "99999999999"}) {
        Register(lang, program_.string());
        Menu m({D + "c.txt"});
        // at(0) throws on an empty menu, so a missing item fails the test.
        EXPECT_EQ(m.Query().captions.at(0), "C&ompactar para ZIP...") << lang;
    }
    Register("", program_.string());  // no language key at all
    Menu m({D + "c.txt"});
    EXPECT_EQ(m.Query().captions.at(0), "C&ompactar para ZIP...");
}

TEST_F(ShellMenuTest, CommandsForOneItem) {
    Touch("arq.rar");
    Touch("report.final.doc");
    struct CommandCase {
        std::string path;
        unsigned offset;
        std::vector<std::string> argv;
    };
    const std::string a = D + "arq.rar", o = D + "report.final.doc";
    // The offset is the item's place in the menu of that kind. Items 1 and 2 of an archive share
    // one command and differ in the target: the selection's folder with its slash, or the folder
    // named after the archive without one.
    const std::vector<CommandCase> cases = {
        {a, 0, {"MCXT", "ES", a}},
        {a, 1, {"MCXT", "ECO", a, D}},
        {a, 2, {"MCXT", "ECO", a, D + "arq"}},
        {a, 3, {"MCXT", "I", a}},
        {a, 4, {"MCXT", "SFX", a}},
        {a, 5, {"MCXT", "SFA", a, D + "arq.exe"}},
        {o, 0, {"MCXT", "AS", o}},
        {o, 1, {"MCXT", "AH", D + "report.final.zip", o}},
        {o, 2, {"MCXT", "AHI", D + "report.final.zip", o}},
        {o, 3, {"MCXT", "AHZ", D + "report.final.zip", o}},
        {o, 4, {"MCXT", "AHX", D + "report.final.exe", o}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        Menu m({c.path});
        Boxes boxes;
        EXPECT_EQ(m.Invoke(c.offset, boxes), VX_S_OK);
        EXPECT_TRUE(boxes.shown.empty());
        // The recording script runs as a process of its own, so OneCall waits for its file and
        // also fails if a second call has been recorded.
        EXPECT_EQ(OneCall(), c.argv);
    }
}

TEST_F(ShellMenuTest, ResultsOfInvokeCommand) {
    Touch("arq.rar");
    Touch("c.txt");
    // These menus have six, five and three items, so the offsets 6, 5 and 3 below are each the
    // first one past the end.
    Menu one({D + "arq.rar"}), other({D + "c.txt"}), several({D + "arq.rar", D + "c.txt"});
    Boxes boxes;
    // A text verb is answered with VX_E_FAIL, unlike a number out of range. Neither shows a box.
    EXPECT_EQ(one.InvokeText("open", boxes), VX_E_FAIL);
    EXPECT_EQ(one.Invoke(6, boxes), VX_E_INVALIDARG);
    EXPECT_EQ(other.Invoke(5, boxes), VX_E_INVALIDARG);
    EXPECT_EQ(several.Invoke(3, boxes), VX_E_INVALIDARG);
    EXPECT_TRUE(boxes.shown.empty());
    // A command that does not exist leaves no list file behind either.
    EXPECT_FALSE(fs::exists(runtime_ / "vornix") && !fs::is_empty(runtime_ / "vornix"));
    // Nothing was started: the next command is the only call recorded.
    EXPECT_EQ(one.Invoke(0, boxes), VX_S_OK);
    EXPECT_EQ(Calls(1).size(), 1u);
    // The working folder of the start is the program's.
    bool found = false;
    for (const auto& e : fs::directory_iterator(calls_))
        if (e.path().extension() == ".cwd") {
            // pwd ends its output with a line feed, which is part of the expected text.
            EXPECT_EQ(ReadFile(e.path()), program_.parent_path().string() + "\n");
            found = true;
        }
    // Without this flag, a folder with no .cwd file would skip the check in the loop and pass.
    EXPECT_TRUE(found);
}

// The lines of a list file, which must all end with CR LF.
std::vector<std::string> ListLines(const std::string& path) {
    std::string data = ReadFile(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF";
        // EXPECT does not leave the function. With end at npos, end + 2 wraps round to 1 and the
        // loop would keep scanning the same data without end.
        if (end == std::string::npos) break;
        lines.push_back(data.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST_F(ShellMenuTest, CommandsForSeveralItemsHandOverAListFile) {
    const std::vector<std::string> archives = {D + "a.zip", D + "b.lzh", D + "c.tar"};
    const std::vector<std::string> mixed = {D + "a.zip", D + "c.txt"};
    for (const auto& p : archives) WriteFile(p, "x");
    WriteFile(D + "c.txt", "x");
    struct CommandCase {
        const std::vector<std::string>* selection;
        unsigned offset;
        std::vector<std::string> argv;  // "L" stands for the list file
    };
    // Takes the closing slash off D and adds it back, so the result is D + "sel.zip".
    const std::string zip = D.substr(0, D.size() - 1) + "/sel.zip";
    // The list file takes the place of the single path. It comes before the folder in commands
    // that name a folder and after the archive in commands that name one. Item 5 of the archives
    // and item 2 of the mixture give the same arguments.
    const std::vector<CommandCase> cases = {
        {&archives, 0, {"MCXT", "ASQ", "L", D}},        {&archives, 1, {"MCXT", "AQH", zip, "L"}},
        {&archives, 2, {"MCXT", "ESQO", "L", D}},       {&archives, 3, {"MCXT", "EQCHO", "L", D}},
        {&archives, 4, {"MCXT", "EQCHPO", "L", D}},     {&archives, 5, {"MCXT", "AQHI", zip, "L"}},
        {&mixed, 0, {"MCXT", "ASQ", "L", D}},           {&mixed, 1, {"MCXT", "AQH", zip, "L"}},
        {&mixed, 2, {"MCXT", "AQHI", zip, "L"}},
    };
    // The runtime path is escaped first, so that a dot or plus in it matches just itself. After it
    // come the folder, a fixed prefix, six letters or digits and the ending.
    const std::regex listName(std::regex_replace(runtime_.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                              "/vornix/Vornix-[A-Za-z0-9]{6}\\.tmp");
    std::vector<std::string> seen;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        Menu m(*c.selection);
        Boxes boxes;
        EXPECT_EQ(m.Invoke(c.offset, boxes), VX_S_OK);
        EXPECT_TRUE(boxes.shown.empty());
        std::vector<std::string> argv = OneCall();
        // An ASSERT, because the loop indexes c.argv by the size of argv.
        ASSERT_EQ(argv.size(), c.argv.size());
        for (size_t i = 0; i < argv.size(); ++i) {
            if (c.argv[i] != "L") {
                EXPECT_EQ(argv[i], c.argv[i]);
                continue;
            }
            EXPECT_TRUE(std::regex_match(argv[i], listName)) << argv[i];
            // The recording script leaves the list file in place, so it can still be read here:
            // one path per line, in the order of the selection.
            EXPECT_EQ(ListLines(argv[i]), *c.selection);
            struct stat st{};
            ASSERT_EQ(stat(argv[i].c_str(), &st), 0);
            // The mask drops the file type bits and keeps the permissions: the owner may read and
            // write, others nothing.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            seen.push_back(argv[i]);
        }
    }
    struct stat st{};
    ASSERT_EQ(stat((runtime_ / "vornix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // std::unique compares neighbours, so equal names must be brought together first. It returns
    // the end when it finds no repeat.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "each command gets a list file of its own";
}

TEST_F(ShellMenuTest, SelfExtractorNameSkipsTakenNames) {
    Touch("a.rar");
    Touch("a.exe");
    Touch("a (2).exe");
    Menu m({D + "a.rar"});
    // a.exe and a (2).exe exist, so the first free number is 3. The command below must arrive at
    // the same name as this caption.
    EXPECT_EQ(m.Query().captions.at(5), "Con&vert to a (3).exe");
    Boxes boxes;
    EXPECT_EQ(m.Invoke(5, boxes), VX_S_OK);
    EXPECT_EQ(OneCall(), (std::vector<std::string>{"MCXT", "SFA", D + "a.rar", D + "a (3).exe"}));
}

TEST_F(ShellMenuTest, SeveralItemsInTheRootAreNamedDriveRoot) {
    // The root has no folder name to lend to the archive, so a fixed one takes its place.
    Menu m({"/bin", "/etc"});
    MenuRecord rec = m.Query();
    ASSERT_EQ(rec.captions.size(), 3u);
    EXPECT_EQ(rec.captions[1], "Comp&ress to Drive_root.zip");
    Boxes boxes;
    EXPECT_EQ(m.Invoke(1, boxes), VX_S_OK);
    std::vector<std::string> argv = OneCall();
    ASSERT_EQ(argv.size(), 4u);
    // The root's own slash is the separator, so there is one slash and not two.
    EXPECT_EQ(argv[2], "/Drive_root.zip");
    EXPECT_EQ(ListLines(argv[3]), (std::vector<std::string>{"/bin", "/etc"}));
}

TEST_F(ShellMenuTest, ArchiveTestLooksAtThreeLettersOfTheLastExtension) {
    // A folder named like an archive, to show that the name decides and not the kind of entry.
    fs::create_directories(sel_ / "x.zip");
    Touch("y.zipx");
    Touch("z.Tar.GZ");
    Touch("w.tgz");
    Touch(".zip");
    struct Case {
        std::string path;
        size_t items;
    };
    // The item count tells the outcome: a single archive has six items and another single item
    // five. zipx counts by its first three letters, GZ by the last extension regardless of case,
    // while tgz is not in the set and .zip has nothing before its dot.
    for (const Case& c : std::vector<Case>{{D + "x.zip", 6}, {D + "y.zipx", 6}, {D + "z.Tar.GZ", 6},
                                           {D + "w.tgz", 5}, {D + ".zip", 5}}) {
        Menu m({c.path});
        EXPECT_EQ(m.Query().captions.size(), c.items) << c.path;
    }
    Menu folder({D + "x.zip"});
    // The extension comes off a folder's name as well.
    EXPECT_EQ(folder.Query().captions.at(2), "Ex&tract to folder " + D + "x");
    // One archive among other files: several items, not all archives.
    Menu mixed({D + "y.zipx", D + "w.tgz"});
    // Three items are the menu of a mixture; if both had counted as archives there would be six.
    EXPECT_EQ(mixed.Query().captions.size(), 3u);
}

TEST_F(ShellMenuTest, NamesReachTheArchiverUnchanged) {
    // Spaces at both ends, quotes, command substitution, a separator, letters outside ASCII and a
    // backslash: characters that a shell would change or act on if the call went through one.
    const std::vector<std::string> names = {" lead and trail ", "say \"hi\" 'there'", "$(touch x)", "`touch x`; x",
                                            "ação é ñ 日本.txt", "back\\slash"};
    std::vector<std::string> paths;
    for (const std::string& n : names) {
        Touch(n);
        paths.push_back(D + n);
    }
    for (const std::string& p : paths) {
        Menu m({p});
        Boxes boxes;
        EXPECT_EQ(m.Invoke(0, boxes), VX_S_OK);
        EXPECT_EQ(OneCall(), (std::vector<std::string>{"MCXT", "AS", p}));
    }
    // The same names once more as a single selection, where they travel in the list file instead
    // of the argument vector.
    Menu m(paths);
    Boxes boxes;
    EXPECT_EQ(m.Invoke(0, boxes), VX_S_OK);
    std::vector<std::string> argv = OneCall();
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(ListLines(argv[2]), paths);
    // Had a shell run one of the touch commands, a file x would have appeared in the selection's
    // folder or in the program's folder, where the start has its working folder.
    EXPECT_FALSE(fs::exists(sel_ / "x"));
    EXPECT_FALSE(fs::exists(program_.parent_path() / "x"));
}

TEST_F(ShellMenuTest, ALineBreakInANameStartsNothing) {
    Touch("ok.txt");
    Touch("new\nline.txt");
    Touch("cr\rname.txt");
    for (const char* bad : {"new\nline.txt", "cr\rname.txt"}) {
        for (const char* lang : {"10000", "20000"}) {
            Register(lang, program_.string());
            Menu m({D + "ok.txt", D + bad});
            Boxes boxes;
            // The list file holds one path per line, so such a name would read as two items. The
            // command is refused with a box and still returns VX_S_OK, because the error has been
            // reported to the user.
            EXPECT_EQ(m.Invoke(0, boxes), VX_S_OK);
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].first, std::string(lang) == "10000" ? "Erro" : "Error");
            EXPECT_EQ(boxes.shown[0].second,
                      std::string(lang) == "10000"
                          ? "O nome de um dos itens selecionados contém uma quebra de linha e não pode ser passado ao Vornix."
                          : "The name of one of the selected items holds a line break and cannot be handed to Vornix.");
        }
    }
    // One such item needs no list file: its path is an argument of its own.
    Menu one({D + "new\nline.txt"});
    Boxes boxes;
    EXPECT_EQ(one.Invoke(0, boxes), VX_S_OK);
    // OneCall expects a single record, so this also shows that the four refused commands started
    // nothing.
    EXPECT_EQ(OneCall(), (std::vector<std::string>{"MCXT", "AS", D + "new\nline.txt"}));
    EXPECT_TRUE(boxes.shown.empty());
    // is_empty throws for a path that does not exist, so the folder is looked for first.
    if (fs::exists(runtime_ / "vornix")) {
        EXPECT_TRUE(fs::is_empty(runtime_ / "vornix"));
    }
}

TEST_F(ShellMenuTest, AnUnwritableRuntimeFolderShowsTheListFileTexts) {
    // A file where the runtime folder should be: no folder can be made in it.
    const fs::path blocked = root_.path() / "blocked";
    WriteFile(blocked, "");
    setenv("XDG_RUNTIME_DIR", blocked.c_str(), 1);
    Touch("a.txt");
    Touch("b.txt");
    Register("10000", program_.string());
    Menu m({D + "a.txt", D + "b.txt"});
    Boxes boxes;
    // VX_S_OK again although nothing ran; a caller learns of the failure through the box alone.
    EXPECT_EQ(m.Invoke(1, boxes), VX_S_OK);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Erro");
    EXPECT_EQ(boxes.shown[0].second, "Falha ao criar um arquivo temporário na pasta " + blocked.string() +
                                         "/vornix\n\nVerifique se você tem acesso a gravação nesta pasta.");
    // Started afterwards with a usable folder, the archiver is called once.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // The same menu object succeeds once the variable is back, so the runtime folder is looked up
    // at each command and not when the menu is built.
    EXPECT_EQ(m.Invoke(1, boxes), VX_S_OK);
    EXPECT_EQ(Calls(1).size(), 1u);
}

TEST_F(ShellMenuTest, WithoutRegistrationTheErrorLinesAreShown) {
    Touch("c.txt");
    // The language stays registered and the program does not, so the caption of the box can still
    // follow the language.
    Register("20000", "");
    Menu m({D + "c.txt"});
    Boxes boxes;
    EXPECT_EQ(m.Invoke(1, boxes), VX_S_OK);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Error");
    // The body is Portuguese under either language, unlike the caption. Both program lines are
    // empty because no path was found, and the arguments are listed each in its own quotes, with
    // c.zip derived from c.txt.
    EXPECT_EQ(boxes.shown[0].second, "Favor comunicar as seguintes informações para a Tandemix Sistemas\n\n"
                                     "Erro número: 2\n"
                                     "Aplicação: \n"
                                     "Parâmetros: \"MCXT\" \"AH\" \"" + D + "c.zip\" \"" + D + "c.txt\"\n"
                                     "GetViewerPath: \n"
                                     "Existe Arquivo: não");
    // A registered program that cannot be started.
    const std::string gone = (root_.path() / "gone" / "vornix").string();
    Register("10000", gone);
    // Two paths, even equal ones, count as several items, so a list file is written before the
    // start is tried.
    Menu again({D + "c.txt", D + "c.txt"});
    Boxes more;
    EXPECT_EQ(again.Invoke(0, more), VX_S_OK);
    ASSERT_EQ(more.shown.size(), 1u);
    EXPECT_EQ(more.shown[0].first, "Erro");
    // The box names the path that was registered, both as the program to start and as the one
    // looked up.
    EXPECT_NE(more.shown[0].second.find("Aplicação: " + gone + "\n"), std::string::npos);
    EXPECT_NE(more.shown[0].second.find("GetViewerPath: " + gone + "\n"), std::string::npos);
    EXPECT_NE(more.shown[0].second.find("Existe Arquivo: não"), std::string::npos);
    // The list file of a start that failed is not left behind.
    EXPECT_TRUE(fs::is_empty(runtime_ / "vornix"));
}

TEST_F(ShellMenuTest, RegisterServerWritesTheClassKey) {
    // Leaves just the header line, so the keys found below come from the registration itself.
    Register("", "");
    ASSERT_EQ(Lib().registerServer(), VX_S_OK);
    std::string text = ReadFile(home_ / ".config/vornix/registry.txt");
    // The recorded path is compared in canonical form, with links and relative parts resolved.
    const std::string library = fs::canonical(VORNIX_SHELL_LIBRARY).string();
    // The value has no name, so the tab follows directly after the S and its space.
    EXPECT_NE(text.find("K " + RegEscape("CLSID\\{FE2EA301-BA22-11D3-9827-4854E82740EE}") + "\nS \tVornix Context Menu\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("InProcServer32\nS \t" + library + "\n"), std::string::npos) << text;
    ASSERT_EQ(Lib().unregisterServer(), VX_S_OK);
    text = ReadFile(home_ / ".config/vornix/registry.txt");
    // The class id is part of the subkey's path too, so this also shows that InProcServer32 is
    // gone.
    EXPECT_EQ(text.find("FE2EA301"), std::string::npos) << text;
    // Removing a registration that is no longer there counts as success.
    EXPECT_EQ(Lib().unregisterServer(), VX_S_OK);
}

// The sanitizer runtime this suite runs with: a Python that loads the
// sanitized library needs it first.
std::string SanitizerPreload() {
    // Each line of this Linux file describes one mapping and ends with the path of the mapped
    // file, if it has one. Everything from the first slash on is taken as the path. Without the
    // sanitizer no line matches and the result is empty.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t at = line.find('/');
        if (at != std::string::npos && line.find("libasan.so") != std::string::npos) return line.substr(at);
    }
    return {};
}

TEST_F(ShellMenuTest, PythonModuleBuildsTheMenuAndRunsItsCommands) {
    ASSERT_TRUE(testsupport::HavePeer("python3"));
    Touch("report.final.doc");
    Touch("a & b.txt");
    const fs::path script = root_.path() / "drive.py";
    // The driver script prints one tab-separated line per fact, so the test can compare plain
    // text. Its first argument is the offset to run and the others are the selection. Line feeds
    // in a box text become slashes to keep each box on one line.
    WriteFile(script, std::string("import os, sys\n"
                                  "sys.path.insert(0, '") + VORNIX_SOURCE_DIR + "/shellext/python')\n"
                      "import vornix_shell_menu as v\n"
                      "m = v.Menu('" VORNIX_SHELL_LIBRARY "', sys.argv[2:])\n"
                      "print('submenu\\t' + v.label_of(m.submenu))\n"
                      "print('label\\t' + v.label_of('E&&F &x'))\n"
                      "for i in m.items: print('item\\t%d\\t%s\\t%s' % (i.offset, i.label, i.tooltip))\n"
                      "boxes = []\n"
                      "print('result\\t%d' % m.activate(int(sys.argv[1]), lambda c, t: boxes.append(c + '|' + t)))\n"
                      "for b in boxes: print('box\\t' + b.replace('\\n', '/'))\n"
                      "m.close()\n");
    // Starting through env sets the variables for the Python process alone and leaves the test's
    // own environment as it is.
    std::vector<std::string> env = {"env"};
    const std::string preload = SanitizerPreload();
    if (!preload.empty()) {
        env.push_back("LD_PRELOAD=" + preload);
        // Leak detection is turned off because memory that Python still holds when it exits would
        // be reported and change the exit code.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    auto run = [&](const std::string& offset, const std::vector<std::string>& paths) {
        std::vector<std::string> argv = env;
        argv.insert(argv.end(), {"python3", script.string(), offset});
        argv.insert(argv.end(), paths.begin(), paths.end());
        auto r = testsupport::Run(argv);
        // The output is shown on failure, so an exception inside the script can be read in the
        // test log.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    };
    // The labels come without their shortcut marks: a single & is dropped and a doubled one
    // becomes one, as the label line shows. The final 0 is the command's result.
    EXPECT_EQ(run("1", {D + "report.final.doc"}),
              "submenu\tVornix\n"
              "label\tE&F x\n"
              "item\t0\tCompress to ZIP file...\tCompress the selected items to a Zip archive.\n"
              "item\t1\tCompress to report.final.zip\tCompress the selected items to a Zip archive.\n"
              "item\t2\tZip and Email report.final.zip\tAttach the archive in an email software.\n"
              "item\t3\tCreate Zip self-extractor with options.\t"
              "Compress the selected file and convert it to a self-extractor archive with options.\n"
              "item\t4\tCreate Zip self-extractor report.final.exe\t"
              "Compress the selected file and convert it to a self-extractor archive.\n"
              "result\t0\n");
    // Python has already exited at this point; OneCall still waits, since the program it started
    // may write its record later.
    EXPECT_EQ(OneCall(), (std::vector<std::string>{"MCXT", "AH", D + "report.final.zip", D + "report.final.doc"}));
    // An error box reaches the adapter's callback.
    Register("10000", "");
    std::string out = run("0", {D + "a & b.txt"});
    EXPECT_NE(out.find("item\t0\tCompactar para ZIP...\t"), std::string::npos) << out;
    // Two slashes are the blank line after the opening sentence and one is a plain line end, both
    // put there by the script.
    EXPECT_NE(out.find("box\tErro|Favor comunicar as seguintes informações para a Tandemix Sistemas//Erro número: 2/"),
              std::string::npos)
        << out;
}

}  // namespace
