/*
 * Checks how TVornixSettings is saved to and loaded from its INI file, down to the exact text and
 * key order. Sample fills a settings object, a save is compared with kExpected, and
 * ExpectSameStored compares what a load brings back. The other tests write small files by hand to
 * pin down what a load does with missing, malformed or old values. Each test works in its own
 * temporary folder, so the user's settings file is not touched.
 */
#include "archiver/app/vornix_settings.h"

#include <gtest/gtest.h>

#include "archiver/app/language_texts.h"
#include "archiver/engine/files/pack_files.h"
#include "platform/ini_file.h"
#include "platform/secret_store.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Every key, in the order a save writes them into a new file.
const char kExpected[] =
    "[Configuracoes]\n"
    "GridLines=NAO\n"
    "Comentarios=NAO\n"
    "Associacao=SIM\n"
    "Sons=NAO\n"
    "Preview=SIM\n"
    "PastaIniciar=3\n"
    "PastaIniciarFixa=/data/open\n"
    "UltimaPastaIniciar=/last open\n"
    "PastaExtrair=1\n"
    "PastaExtrairFixa=/data/x\n"
    "UltimaPastaExtrair=/last/x\n"
    "PastaAdicionar=2\n"
    "PastaAdicionarFixa=/data/add\n"
    "UltimaPastaAdicionar=/last/add\n"
    "Visualizador=/usr/bin/mousepad\n"
    "Virus=/usr/bin/clamscan\n"
    "VirusParametros=-r -i\n"
    "MenudeContexto=NAO\n"
    "MostrarProgressCompactar=SIM\n"
    "MostrarProgressExtrair=NAO\n"
    "ConfigSFXMenuContexto=/p/x.smp\n"
    "ExtrairExplore=NAO\n"
    "SelecionaLinha=SIM\n"
    "Email=thunderbird\n"
    "PastaTemporaria=/var/tmp/\n"
    "MetodoDefault=3\n"
    "\n[Grid]\n"
    "Compressao=SIM\n"
    "CRC=NAO\n"
    "Atributos=SIM\n"
    "Posicao=NAO\n"
    "Criptografia=SIM\n"
    "VolumeID=NAO\n"
    "\n[Log]\n"
    "DataLog=17/12/2026\n"
    "Link=http://example.invalid/log\n"
    "\n[VornixTV]\n"
    "Habilitar=NAO\n"
    "Servidor=notices.example.invalid:8080\n"
    "\n[Noticias]\n"
    "UsarProxy=SIM\n"
    "Proxy=proxy.lan\n"
    "ProxyPorta=3128\n"
    "ProxyUser=ana\n"
    "ProxySenha=";

// The settings that produce kExpected, so the two must change together. Several texts carry spaces
// or a tab at their ends on purpose, to show that a save trims them, and many values differ from
// the defaults so that a key that was not read shows up.
TVornixSettings Sample() {
    TVornixSettings s;
    s.ShowGridLines = false;
    s.ShowZipComment = false;
    s.VerifyAssociations = true;
    s.SoundEffects = false;
    s.PreviewEnabled = true;
    s.ContextMenuEnabled = false;
    s.ShowCompressProgress = true;
    s.ShowExtractProgress = false;
    s.SfxConfigFile = "/p/x.smp";
    s.OpenExplorerAfterExtract = false;
    s.SelectWholeRow = true;
    s.OpenFolderMode = 3;
    // Saved as /data/open, without the outer spaces. The inner space of LastOpenFolder, in
    // contrast, has to survive.
    s.OpenFixedFolder = "  /data/open ";
    s.LastOpenFolder = "/last open";
    s.ExtractFolderMode = 1;
    s.ExtractFixedFolder = "/data/x";
    s.LastExtractFolder = "/last/x\t";
    s.AddFolderMode = 2;
    s.AddFixedFolder = "/data/add";
    s.LastAddFolder = "/last/add";
    s.ViewerProgram = " /usr/bin/mousepad";
    s.VirusScanner = "/usr/bin/clamscan ";
    s.VirusScannerParams = " -r -i ";
    s.EmailProgram = "thunderbird";
    s.TempFolder = "/var/tmp/";
    s.DefaultLevel = 3;
    s.ShowMethodColumn = true;
    s.ShowCrcColumn = false;
    s.ShowAttributesColumn = true;
    s.ShowPositionColumn = false;
    s.ShowEncryptionColumn = true;
    s.ShowVolumeColumn = false;
    s.LogDate = "17/12/2026";
    s.LogLink = "http://example.invalid/log";
    s.ChannelAlerts = false;
    s.NoticeServer = " notices.example.invalid:8080 ";
    s.UseProxy = true;
    s.ProxyHost = "proxy.lan";
    s.ProxyPort = "3128";
    s.ProxyUser = "ana";
    s.ProxyPassword = "s3cret pass";
    return s;
}

// Compares field by field, so that a failure names the setting. A newly stored setting goes
// unchecked until it is added here as well as in Sample and kExpected.
void ExpectSameStored(const TVornixSettings& a, const TVornixSettings& b) {
    EXPECT_EQ(a.ShowGridLines, b.ShowGridLines);
    EXPECT_EQ(a.ShowZipComment, b.ShowZipComment);
    EXPECT_EQ(a.VerifyAssociations, b.VerifyAssociations);
    EXPECT_EQ(a.SoundEffects, b.SoundEffects);
    EXPECT_EQ(a.PreviewEnabled, b.PreviewEnabled);
    EXPECT_EQ(a.ContextMenuEnabled, b.ContextMenuEnabled);
    EXPECT_EQ(a.ShowCompressProgress, b.ShowCompressProgress);
    EXPECT_EQ(a.ShowExtractProgress, b.ShowExtractProgress);
    EXPECT_EQ(a.SfxConfigFile, b.SfxConfigFile);
    EXPECT_EQ(a.OpenExplorerAfterExtract, b.OpenExplorerAfterExtract);
    EXPECT_EQ(a.SelectWholeRow, b.SelectWholeRow);
    EXPECT_EQ(a.OpenFolderMode, b.OpenFolderMode);
    EXPECT_EQ(a.OpenFixedFolder, b.OpenFixedFolder);
    EXPECT_EQ(a.LastOpenFolder, b.LastOpenFolder);
    EXPECT_EQ(a.ExtractFolderMode, b.ExtractFolderMode);
    EXPECT_EQ(a.ExtractFixedFolder, b.ExtractFixedFolder);
    EXPECT_EQ(a.LastExtractFolder, b.LastExtractFolder);
    EXPECT_EQ(a.AddFolderMode, b.AddFolderMode);
    EXPECT_EQ(a.AddFixedFolder, b.AddFixedFolder);
    EXPECT_EQ(a.LastAddFolder, b.LastAddFolder);
    EXPECT_EQ(a.ViewerProgram, b.ViewerProgram);
    EXPECT_EQ(a.VirusScanner, b.VirusScanner);
    EXPECT_EQ(a.VirusScannerParams, b.VirusScannerParams);
    EXPECT_EQ(a.EmailProgram, b.EmailProgram);
    EXPECT_EQ(a.TempFolder, b.TempFolder);
    EXPECT_EQ(a.DefaultLevel, b.DefaultLevel);
    EXPECT_EQ(a.ShowMethodColumn, b.ShowMethodColumn);
    EXPECT_EQ(a.ShowCrcColumn, b.ShowCrcColumn);
    EXPECT_EQ(a.ShowAttributesColumn, b.ShowAttributesColumn);
    EXPECT_EQ(a.ShowPositionColumn, b.ShowPositionColumn);
    EXPECT_EQ(a.ShowEncryptionColumn, b.ShowEncryptionColumn);
    EXPECT_EQ(a.ShowVolumeColumn, b.ShowVolumeColumn);
    EXPECT_EQ(a.LogDate, b.LogDate);
    EXPECT_EQ(a.LogLink, b.LogLink);
    EXPECT_EQ(a.ChannelAlerts, b.ChannelAlerts);
    EXPECT_EQ(a.NoticeServer, b.NoticeServer);
    EXPECT_EQ(a.UseProxy, b.UseProxy);
    EXPECT_EQ(a.ProxyHost, b.ProxyHost);
    EXPECT_EQ(a.ProxyPort, b.ProxyPort);
    EXPECT_EQ(a.ProxyUser, b.ProxyUser);
    EXPECT_EQ(a.ProxyPassword, b.ProxyPassword);
}

// Reads the password as it stands in the file, without opening it. The default "?" tells a missing
// key from an empty value.
std::string StoredPassword(const std::string& path) {
    return platform::IniFile(path).ReadString("Noticias", "ProxySenha", "?");
}

TEST(Settings, RoundTripInTheFixedOrder) {
    testsupport::TempDir dir;
    std::string path = (dir / "Vornix.ini").string();
    TVornixSettings saved = Sample();
    ASSERT_TRUE(saved.SaveSettings(path));
    std::string file = ReadFile(path);
    // A search limited to position 0 is a starts-with test. The comparison stops at "ProxySenha="
    // because the protected text after it is not a fixed value and is checked on its own below.
    ASSERT_EQ(file.rfind(kExpected, 0), 0u) << file;
    // The password is kept protected, never in clear.
    std::string stored = StoredPassword(path);
    EXPECT_TRUE(platform::LooksProtected(stored)) << stored;
    // Searches the whole file, so the password may not show up in clear under another key either.
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    // sizeof counts the literal's closing NUL, hence the minus one. What remains must be the
    // protected value and one newline, which proves that nothing is written after the password.
    EXPECT_EQ(file.substr(sizeof kExpected - 1), stored + "\n");

    TVornixSettings loaded;
    loaded.LoadSettings(path);
    TVornixSettings expected = Sample();
    // The fields with outer blanks come back trimmed, so the expected object differs from Sample
    // in these six. Inner spaces stay, as in "-r -i".
    expected.OpenFixedFolder = "/data/open";
    expected.LastExtractFolder = "/last/x";
    expected.ViewerProgram = "/usr/bin/mousepad";
    expected.VirusScanner = "/usr/bin/clamscan";
    expected.VirusScannerParams = "-r -i";
    expected.NoticeServer = "notices.example.invalid:8080";
    ExpectSameStored(loaded, expected);

    // The settings file lives in the per-user configuration folder.
    EXPECT_EQ(SettingsFileName(), std::string(getenv("XDG_CONFIG_HOME")) + "/vornix/Vornix.ini");
}

TEST(Settings, AMissingFileGivesTheDefaults) {
    testsupport::TempDir dir;
    // Starts from Sample instead of a fresh object, so the load has to overwrite old values.
    // OpenFolderMode, for example, must go from 3 to 2 and ShowGridLines from false to true.
    TVornixSettings s = Sample();
    s.LoadSettings((dir / "Vornix.ini").string());
    EXPECT_TRUE(s.ShowGridLines);
    EXPECT_TRUE(s.SoundEffects);
    EXPECT_TRUE(s.ChannelAlerts);
    EXPECT_FALSE(s.SelectWholeRow);
    EXPECT_EQ(s.OpenFolderMode, 2);
    EXPECT_EQ(s.DefaultLevel, 1);
    // Replaces the /var/tmp/ that Sample had set.
    EXPECT_EQ(s.TempFolder, GetSystemTempDir());
    EXPECT_EQ(s.EmailProgram, "");
    EXPECT_EQ(s.ViewerProgram, DefaultViewerProgram());
    EXPECT_EQ(s.VirusScanner, DefaultVirusScanner());
    // The default scanner depends on the machine. Its parameters are filled in only when one was
    // found, so both outcomes are accepted.
    EXPECT_EQ(s.VirusScannerParams, DefaultVirusScanner().empty() ? "" : "-r");
    EXPECT_EQ(s.ProxyPort, "80");
    EXPECT_EQ(s.OpenFixedFolder, "");
    EXPECT_EQ(s.ProxyPassword, "");
    // No notice server: the notice check asks nobody.
    EXPECT_EQ(s.NoticeServer, "");
    EXPECT_FALSE(s.ShowMethodColumn);
}

TEST(Settings, NonNumericIntegersFallBackAndDotsAreIgnored) {
    testsupport::TempDir dir;
    std::string path = (dir / "Vornix.ini").string();
    WriteFile(path,
              "[Configuracoes]\nGridLines=SIM\nPastaIniciar=abc\nPastaExtrair=1.0\nPastaAdicionar=\n"
              "MetodoDefault=x2\nSons=v\nComentarios=yes\n[VornixTV]\nHABILITAR=n\n");
    TVornixSettings s;
    s.LoadSettings(path);
    // "abc" is not a number, so the default 2 applies. The empty PastaAdicionar and "x2" for
    // MetodoDefault fall back in the same way, to 2 and 1.
    EXPECT_EQ(s.OpenFolderMode, 2);
    // The dot is dropped before the conversion, so "1.0" reads as 10 and not as 1. No range check
    // brings it back to a known mode.
    EXPECT_EQ(s.ExtractFolderMode, 10);
    EXPECT_EQ(s.AddFolderMode, 2);
    EXPECT_EQ(s.DefaultLevel, 1);
    // "v" leaves the sounds on, which is also their default, whereas "yes" below leaves the
    // comments off: it does not count as SIM.
    EXPECT_TRUE(s.SoundEffects);
    EXPECT_FALSE(s.ShowZipComment);
    // The alerts are on by default, so false proves that the key was found although the file
    // spells it in capitals.
    EXPECT_FALSE(s.ChannelAlerts);
    EXPECT_TRUE(s.ShowGridLines);
}

// A GridLines value of "sim" is not accepted as SIM, and this one key decides for a whole group:
// the load then gives that group its defaults even where the file holds good values.
TEST(Settings, LowerCaseGridLinesDefaultsTheCoveredKeysAndKeepsTheRest) {
    testsupport::TempDir dir;
    std::string path = (dir / "Vornix.ini").string();
    WriteFile(path,
              "[Configuracoes]\nGridLines=sim\nSons=NAO\nMetodoDefault=3\nPastaIniciar=3\n"
              "PastaIniciarFixa=/fixed\nUltimaPastaExtrair=/last\nVisualizador=/opt/view\nVirus=/opt/av\n"
              "VirusParametros=--all\nEmail=mutt\n[Grid]\nCRC=SIM\n[Log]\nDataLog=01/02/2003\nLink=L\n"
              "[Noticias]\nUsarProxy=SIM\nProxy=p.lan\nProxyPorta=8080\nProxyUser=u\n");
    TVornixSettings s;
    s.LoadSettings(path);
    // Covered by the defaults.
    EXPECT_TRUE(s.ShowGridLines);
    // The file says Sons=NAO, yet the default wins. The same happens to level 3, folder mode 3,
    // the mail program and the CRC column below.
    EXPECT_TRUE(s.SoundEffects);
    EXPECT_EQ(s.DefaultLevel, 1);
    EXPECT_EQ(s.OpenFolderMode, 2);
    EXPECT_EQ(s.EmailProgram, "");
    EXPECT_FALSE(s.ShowCrcColumn);
    // Not covered: still read.
    EXPECT_EQ(s.OpenFixedFolder, "/fixed");
    // The values that the user typed or picked, such as paths, programs and the proxy, are read
    // whatever GridLines holds.
    EXPECT_EQ(s.LastExtractFolder, "/last");
    EXPECT_EQ(s.ViewerProgram, "/opt/view");
    EXPECT_EQ(s.VirusScanner, "/opt/av");
    EXPECT_EQ(s.VirusScannerParams, "--all");
    EXPECT_EQ(s.LogDate, "01/02/2003");
    EXPECT_EQ(s.LogLink, "L");
    EXPECT_TRUE(s.UseProxy);
    EXPECT_EQ(s.ProxyHost, "p.lan");
    EXPECT_EQ(s.ProxyPort, "8080");
    EXPECT_EQ(s.ProxyUser, "u");

    // Written back: the kept values survive, GridLines becomes valid.
    ASSERT_TRUE(s.SaveSettings(path));
    // Opened after the save, so it reads the new contents of the file.
    platform::IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Configuracoes", "GridLines", ""), "SIM");
    EXPECT_EQ(ini.ReadString("Configuracoes", "PastaIniciarFixa", ""), "/fixed");
    EXPECT_EQ(ini.ReadString("Configuracoes", "Virus", ""), "/opt/av");
    EXPECT_EQ(ini.ReadString("Configuracoes", "VirusParametros", ""), "--all");
    EXPECT_EQ(ini.ReadString("Log", "DataLog", ""), "01/02/2003");
    EXPECT_EQ(ini.ReadString("Noticias", "Proxy", ""), "p.lan");
    // The save makes the defaults permanent: the file's earlier NAO is overwritten and cannot come
    // back at a later load.
    EXPECT_EQ(ini.ReadString("Configuracoes", "Sons", ""), "SIM");
}

// A password in the older scrambled form can still be loaded, and the next save replaces it with
// the protected form. Loading alone is not shown to change the file, so the test saves before it
// looks at the stored text.
TEST(Settings, ALegacyPasswordIsMigratedAtTheNextSave) {
    testsupport::TempDir dir;
    std::string path = (dir / "Vornix.ini").string();
    WriteFile(path, "[Configuracoes]\nGridLines=SIM\n[Noticias]\nProxySenha=" + ScrambleText("old pass", true) + "\n");
    TVornixSettings s;
    s.LoadSettings(path);
    EXPECT_EQ(s.ProxyPassword, "old pass");
    ASSERT_TRUE(s.SaveSettings(path));
    std::string stored = StoredPassword(path);
    EXPECT_TRUE(platform::LooksProtected(stored)) << stored;
    // A fresh object, so the password can only have come from the newly protected value in the
    // file.
    TVornixSettings again;
    again.LoadSettings(path);
    EXPECT_EQ(again.ProxyPassword, "old pass");

    // A protected value that no longer opens (another key) reads as empty;
    // so does a scramble that is not one.
    WriteFile(path, "[Configuracoes]\nGridLines=SIM\n[Noticias]\nProxySenha=01" + std::string(80, 'A') + "\n");
    // This object still holds the password from the load above, so an empty result shows that a
    // value that cannot be opened clears the field instead of leaving the old one in place.
    again.LoadSettings(path);
    EXPECT_EQ(again.ProxyPassword, "");
    // Neither protected text nor a valid scramble. The load must not pass the raw text on as the
    // password.
    WriteFile(path, "[Configuracoes]\nGridLines=SIM\n[Noticias]\nProxySenha=12 x3\n");
    again.LoadSettings(path);
    EXPECT_EQ(again.ProxyPassword, "");
}

}  // namespace
