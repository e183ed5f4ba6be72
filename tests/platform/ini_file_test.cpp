/*
 * Checks reading and editing of INI files as text that people also edit by hand. Lookups ignore
 * case and treat repeated sections as one, while writes change single lines and leave comments,
 * spacing and line ends as they were. Values that would alter the structure are refused before
 * anything changes. The tests on disk cover saving, which happens within the write call itself, as
 * well as the file mode, the encoding and a missing file.
 */
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os_error.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Holds the awkward cases together: a key before any section, blanks round names and values,
// matched and unmatched quotes, a comment containing "=", an empty value, and a section repeated
// in other case.
const char kSample[] =
    "; Vornix settings\n"
    "top=ignored before any section\n"
    "\n"
    "[Geral]\n"
    "  Idioma   =   pt  \n"
    "Pasta=\"C:\\Arquivos\\Meus zips\"\n"
    "Nome='  spaced  '\n"
    "Mixed=\"half'\n"
    "; a comment=not a key\n"
    "Empty=\n"
    "\n"
    "[Janela]\n"
    "Largura = 640\n"
    "\n"
    "[geral]\n"
    "Idioma=en\n"
    "Extra=second occurrence\n";

// One matching pair of quotes is removed and shields the blanks inside it, so '  spaced  ' keeps
// them. The value "half' has unlike quotes and stays whole. An empty value is returned as empty,
// not as the default.
TEST(IniRead, TrimsStripsOneQuotePairAndIgnoresCase) {
    IniFile ini = IniFile::FromBytes(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Geral", "Idioma", "pt"},                       // first occurrence wins
        {"GERAL", "idioma", "pt"},
        {" geral ", " IDIOMA ", "pt"},
        {"Geral", "Pasta", "C:\\Arquivos\\Meus zips"},
        {"Geral", "Nome", "  spaced  "},
        {"Geral", "Mixed", "\"half'"},
        {"Geral", "Empty", ""},
        {"Geral", "Extra", "second occurrence"},          // later occurrence still read
        {"Geral", "; a comment", "<default>"},
        {"Geral", "top", "<default>"},
        {"Janela", "Largura", "640"},
        {"Nada", "Idioma", "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;
    // The two Geral sections appear once, in the spelling met first.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Geral", "Janela"}));
    // Keys of both occurrences are joined in order of first appearance, with Idioma listed once.
    // The commented line is not among them.
    EXPECT_EQ(ini.ReadSection("GERAL"),
              (std::vector<std::string>{"Idioma", "Pasta", "Nome", "Mixed", "Empty", "Extra"}));
    EXPECT_TRUE(ini.SectionExists("janela"));
    EXPECT_FALSE(ini.SectionExists("Top"));
}

TEST(IniRead, IntegersAndBooleans) {
    IniFile ini = IniFile::FromBytes(
        "[N]\na=42\nb= -7 \nc=$1F\nd=0x10\ne=abc\nf='5'\ng=$FFFFFFFF\nh=99999999999\nt=1\nz=0\n");
    // The forms $1F and 0x10 are hexadecimal, 31 and 16. The value $FFFFFFFF fills 32 bits and
    // reads as -1, whereas 99999999999 does not fit and gives the default, as text that is no
    // number does.
    struct Case {
        const char* key;
        int32_t expected;
    };
    const Case cases[] = {{"a", 42}, {"b", -7}, {"c", 31},  {"d", 16},  {"e", 99},
                          {"f", 5},  {"g", -1}, {"h", 99}, {"none", 99}};
    for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("n", c.key, 99), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("N", "t", false));
    EXPECT_FALSE(ini.ReadBool("N", "z", true));
    EXPECT_TRUE(ini.ReadBool("N", "none", true));
    // The stored value is 42: anything but zero counts as true.
    EXPECT_TRUE(ini.ReadBool("N", "a", false));
}

TEST(IniWrite, ChangesOnlyTheLinesItMust) {
    IniFile ini = IniFile::FromBytes(kSample);
    // Only the value is replaced, with the blanks that followed it: "  Idioma   =   pt  " becomes
    // "  Idioma   =   es". The second [geral] section keeps its own Idioma.
    ASSERT_TRUE(ini.WriteString("GERAL", "idioma", "es"));        // in place, spacing kept
    // A new key goes after the last key of the section and before the blank line that parts it
    // from the next.
    ASSERT_TRUE(ini.WriteString("Janela", "Altura", "480"));      // appended to the section
    // A blank line is put ahead of the new section.
    ASSERT_TRUE(ini.WriteInteger("Cores", "Fundo", 255));         // new section at the end
    ASSERT_TRUE(ini.WriteBool("Geral", "Empty", true));
    EXPECT_EQ(ini.ToBytes(),
              "; Vornix settings\n"
              "top=ignored before any section\n"
              "\n"
              "[Geral]\n"
              "  Idioma   =   es\n"
              "Pasta=\"C:\\Arquivos\\Meus zips\"\n"
              "Nome='  spaced  '\n"
              "Mixed=\"half'\n"
              "; a comment=not a key\n"
              "Empty=1\n"
              "\n"
              "[Janela]\n"
              "Largura = 640\n"
              "Altura=480\n"
              "\n"
              "[geral]\n"
              "Idioma=en\n"
              "Extra=second occurrence\n"
              "\n"
              "[Cores]\n"
              "Fundo=255\n");
}

TEST(IniWrite, DeleteKeyAndEraseSection) {
    IniFile ini = IniFile::FromBytes(kSample);
    // Removing just the first would bring the "en" of the second occurrence to light, and the key
    // would seem to change instead of vanish.
    ASSERT_TRUE(ini.DeleteKey("geral", "IDIOMA"));  // from both occurrences
    EXPECT_EQ(ini.ReadString("Geral", "Idioma", "gone"), "gone");
    ASSERT_TRUE(ini.EraseSection("Janela"));
    ASSERT_TRUE(ini.EraseSection("Geral"));
    // Erasing takes a section's header, keys and comments, in both occurrences, but leaves the
    // blank lines between sections. Text before the first section is untouched.
    EXPECT_EQ(ini.ToBytes(),
              "; Vornix settings\n"
              "top=ignored before any section\n"
              "\n"
              "\n"
              "\n");
    EXPECT_TRUE(ini.ReadSections().empty());
    // Deleting what is not there counts as success.
    EXPECT_TRUE(ini.DeleteKey("Nada", "x"));
}

TEST(IniWrite, RefusesWhatWouldBreakTheFile) {
    IniFile ini = IniFile::FromBytes("[A]\nk=v\n");
    const std::string before = ini.ToBytes();
    // Written as it stands, this value would start a new section on its second line.
    EXPECT_FALSE(ini.WriteString("A", "k", "line1\n[Injected]"));
    EXPECT_EQ(GetLastOsError(), 87u);
    // The remaining refusals: "=" would move the point where key and value part, "]" would close
    // the header early, an empty key could not be found again, and ";" would turn the line into a
    // comment.
    EXPECT_FALSE(ini.WriteString("A", "k=2", "v"));
    EXPECT_FALSE(ini.WriteString("A]", "k", "v"));
    EXPECT_FALSE(ini.WriteString("A", "", "v"));
    EXPECT_FALSE(ini.WriteString("A", ";k", "v"));
    EXPECT_EQ(ini.ToBytes(), before);
}

TEST(IniFileOnDisk, CrlfKeptAndSavedAtomicallyWithItsMode) {
    TempDir dir;
    const std::string path = (dir / "vornix.ini").string();
    WriteFile(path, "[Opcoes]\r\n; keep me\r\nA = 1\r\n\r\n[Outra]\r\nB=2\r\n");
    // A mode unlike the usual default, so that a save replacing the file without copying the mode
    // would show.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    {
        IniFile ini(path);
        ASSERT_TRUE(ini.Loaded());
        ASSERT_TRUE(ini.WriteString("opcoes", "a", "9"));
        ASSERT_TRUE(ini.WriteString("Opcoes", "C", "3"));
    }
    // The added line ends in CRLF like the others.
    EXPECT_EQ(ReadFile(path), "[Opcoes]\r\n; keep me\r\nA = 9\r\nC=3\r\n\r\n[Outra]\r\nB=2\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int leftovers = 0;
    // Adds one for every name other than the INI file, such as a temporary file left by saving.
    for (const auto& e : fs::directory_iterator(dir.path())) leftovers += e.path().filename() != "vornix.ini";
    EXPECT_EQ(leftovers, 0);
    // A new object reads the file again, so the answer cannot come from memory.
    EXPECT_EQ(IniFile(path).ReadString("OPCOES", "c", ""), "3");
}

TEST(IniFileOnDisk, Windows1252InputIsReadAndWrittenBackAsUtf8) {
    TempDir dir;
    const std::string path = (dir / "old.ini").string();
    // These bytes are not valid UTF-8, so they are read as Windows-1252: \xE1 is á, \xE9 is é,
    // \x80 is the euro sign, and \x93 and \x94 are the curly quotes.
    WriteFile(path, "[Usu\xE1rio]\nNome=Jos\xE9 \x80 \x93ok\x94\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Usuário", "Nome", ""), "José € “ok”");
    ASSERT_TRUE(ini.WriteString("Usuário", "Cidade", "São Paulo"));
    // Saving converts the whole file, not just the new line, so that two encodings never mix in
    // it.
    EXPECT_EQ(ReadFile(path), "[Usuário]\nNome=José € “ok”\nCidade=São Paulo\n");
}

TEST(IniFileOnDisk, Utf8WithByteOrderMarkKeepsIt) {
    TempDir dir;
    const std::string path = (dir / "bom.ini").string();
    // The mark stands right before the section header and must not become part of it, or [S] would
    // not be recognised. The last line has no line end.
    WriteFile(path, "\xEF\xBB\xBF[S]\nk=ç");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "ç");
    ASSERT_TRUE(ini.WriteString("S", "n", "1"));
    // The old last line gains a line end to part it from the new one, and the file still ends
    // without one.
    EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF[S]\nk=ç\nn=1");
}

TEST(IniFileOnDisk, MissingFileIsCreatedOnFirstWrite) {
    TempDir dir;
    const std::string path = (dir / "new.ini").string();
    IniFile ini(path);
    // A file that does not exist counts as loaded and empty, so reads give their defaults and a
    // later write may create it.
    EXPECT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadString("A", "b", "d"), "d");
    ASSERT_TRUE(ini.WriteString("A", "b", "c"));
    EXPECT_EQ(ReadFile(path), "[A]\nb=c\n");

    // Saving creates the file but not the folders above it, so here the write fails.
    IniFile nowhere((dir / "no" / "such" / "dir.ini").string());
    EXPECT_FALSE(nowhere.WriteString("A", "b", "c"));
    EXPECT_EQ(GetLastOsError(), 2u);
}

}  // namespace
}  // namespace platform
