/*
 * Keeps the user's settings in memory and in an INI file, which LoadSettings and SaveSettings find
 * through SettingsFileName unless given a path. LoadSettings first looks at GridLines: with a
 * value other than SIM or NAO, DefaultSettings fills its fields and ReadUncovered reads the rest
 * from the file. Otherwise the fields are read one by one, each with its own default. Other code
 * reaches them through FormPrincipal. The proxy password is decoded when read and protected before
 * it is written.
 */
#include "archiver/app/vornix_settings.h"

#include <dirent.h>

#include "archiver/app/language_texts.h"
#include "archiver/engine/files/pack_files.h"
#include "platform/ini_file.h"
#include "platform/places.h"
#include "platform/process.h"
#include "platform/secret_store.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Built during static initialisation, so its constructor already searches for an editor and the
// temporary folder at program start; what it calls must not rely on objects in other source files
// being built. FormPrincipal holds a constant address and is set earlier still.
TVornixSettings defaultInstance;

// Section names as they stand in users' files: after a renaming, stored values would no longer be
// found and the defaults would apply.
const char kConfig[] = "Configuracoes";
const char kGrid[] = "Grid";
const char kLog[] = "Log";
const char kTv[] = "VornixTV";
const char kNews[] = "Noticias";

struct Reader {
    const platform::IniFile& ini;
    std::string Text(const char* section, const char* key, const std::string& def) const {
        return ini.ReadString(section, key, def);
    }
    bool Bool(const char* section, const char* key, bool def) const {
        return SimNaoToBool(ini.ReadString(section, key, BoolToSimNao(def)));
    }
    // def is used twice: as text for a missing key and as the result when the stored text is no
    // number.
    int64_t Int(const char* section, const char* key, int64_t def) const {
        return TextToInt64Def(ini.ReadString(section, key, rtl::IntToStr(def)), def);
    }
};

// The keys that DefaultSettings leaves alone, read whatever GridLines says.
void ReadUncovered(TVornixSettings& s, const Reader& r) {
    s.OpenFixedFolder = r.Text(kConfig, "PastaIniciarFixa", "");
    s.LastOpenFolder = r.Text(kConfig, "UltimaPastaIniciar", "");
    s.ExtractFixedFolder = r.Text(kConfig, "PastaExtrairFixa", "");
    s.LastExtractFolder = r.Text(kConfig, "UltimaPastaExtrair", "");
    s.AddFixedFolder = r.Text(kConfig, "PastaAdicionarFixa", "");
    s.LastAddFolder = r.Text(kConfig, "UltimaPastaAdicionar", "");
    // After DefaultSettings a viewer already found serves as the default and is not searched
    // again, while the normal path of LoadSettings clears it first to get a new search. The
    // default is worked out even when the key exists.
    s.ViewerProgram = r.Text(kConfig, "Visualizador", s.ViewerProgram.empty() ? DefaultViewerProgram() : s.ViewerProgram);
    s.VirusScanner = r.Text(kConfig, "Virus", DefaultVirusScanner());
    // VirusScanner must have been read by now, because the default parameters follow from it: -r
    // makes clamscan go into subfolders and is not assumed for another scanner.
    s.VirusScannerParams = r.Text(kConfig, "VirusParametros",
                                  rtl::ExtractFileName(s.VirusScanner) == "clamscan" ? "-r" : "");
    s.LogDate = r.Text(kLog, "DataLog", "");
    s.LogLink = r.Text(kLog, "Link", "");
    s.NoticeServer = rtl::Trim(r.Text(kTv, "Servidor", ""));
    s.UseProxy = r.Bool(kNews, "UsarProxy", false);
    s.ProxyHost = r.Text(kNews, "Proxy", "");
    s.ProxyPort = r.Text(kNews, "ProxyPorta", "80");
    s.ProxyUser = r.Text(kNews, "ProxyUser", "");
    s.ProxyPassword = DecodeStoredPassword(r.Text(kNews, "ProxySenha", ""));
}

}  // namespace

TVornixSettings* FormPrincipal = &defaultInstance;

// Accepts two stored forms: text that LooksProtected recognises goes to the secret store, anything
// else back through ScrambleText and then to UTF-8. SaveSettings writes only what ProtectSecret
// gives, so a password loaded in the second form is not written back in it.
std::string DecodeStoredPassword(const std::string& stored) {
    if (stored.empty()) return {};
    std::string plain;
    if (platform::LooksProtected(stored)) {
        platform::UnprotectSecret(stored, plain);  // a key lost meanwhile leaves it empty
        return plain;
    }
    return rtl::TextToUtf8(ScrambleText(stored, false));
}

std::string DefaultViewerProgram() {
    static const char* const editors[] = {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad",
                                          "pluma", "xed", "featherpad", "leafpad"};
    // The first one found wins, so the order of the list is the order of preference.
    for (const char* e : editors) {
        std::string found;
        if (platform::FindExecutable(e, &found)) return found;
    }
    return {};
}

std::string DefaultVirusScanner() {
    std::string found;
    return platform::FindExecutable("clamscan", &found) ? found : std::string();
}

std::string SettingsFileName() {
    std::string dir = platform::ConfigDir();
    if (dir.empty()) return {};
    std::string name = "Vornix.ini";
    // An existing file whose name differs only in case, such as vornix.INI, is used in place of a
    // second one beside it. When the folder cannot be opened the standard name stands.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (rtl::SameText(e->d_name, name)) {
                name = e->d_name;
                break;
            }
        }
        closedir(d);
    }
    return dir + "/" + name;
}

TVornixSettings::TVornixSettings() { DefaultSettings(); }

// These values have to agree with the defaults LoadSettings passes for missing keys, or a new user
// and one with an incomplete file would start differently. The fixed and last folders, scanner,
// log and proxy fields are left as they are.
void TVornixSettings::DefaultSettings() {
    ShowGridLines = ShowZipComment = VerifyAssociations = ContextMenuEnabled = PreviewEnabled = SoundEffects = true;
    OpenFolderMode = ExtractFolderMode = AddFolderMode = 2;
    ViewerProgram = DefaultViewerProgram();
    EmailProgram.clear();
    TempFolder = GetSystemTempDir();
    DefaultLevel = 1;
    ShowExtractProgress = OpenExplorerAfterExtract = ShowCompressProgress = ChannelAlerts = true;
    SelectWholeRow = false;
    SfxConfigFile.clear();
    ShowMethodColumn = ShowCrcColumn = ShowAttributesColumn = ShowPositionColumn = ShowEncryptionColumn =
        ShowVolumeColumn = false;
}

void TVornixSettings::LoadSettings() { LoadSettings(SettingsFileName()); }

void TVornixSettings::LoadSettings(const std::string& iniPath) {
    platform::IniFile ini(iniPath);
    Reader r{ini};
    std::string grid = r.Text(kConfig, "GridLines", "");
    // The test is exact: a missing key, or "sim" in small letters, resets the fields
    // DefaultSettings covers, and the file's values for them are ignored.
    if (grid != "NAO" && grid != "SIM") {
        DefaultSettings();
        ReadUncovered(*this, r);
        return;
    }
    ShowGridLines = SimNaoToBool(grid);
    ShowZipComment = r.Bool(kConfig, "Comentarios", true);
    VerifyAssociations = r.Bool(kConfig, "Associacao", true);
    SoundEffects = r.Bool(kConfig, "Sons", true);
    PreviewEnabled = r.Bool(kConfig, "Preview", true);
    ContextMenuEnabled = r.Bool(kConfig, "MenudeContexto", true);
    ShowCompressProgress = r.Bool(kConfig, "MostrarProgressCompactar", true);
    ShowExtractProgress = r.Bool(kConfig, "MostrarProgressExtrair", true);
    SfxConfigFile = r.Text(kConfig, "ConfigSFXMenuContexto", "");
    OpenExplorerAfterExtract = r.Bool(kConfig, "ExtrairExplore", true);
    SelectWholeRow = r.Bool(kConfig, "SelecionaLinha", false);
    OpenFolderMode = r.Int(kConfig, "PastaIniciar", 2);
    ExtractFolderMode = r.Int(kConfig, "PastaExtrair", 2);
    AddFolderMode = r.Int(kConfig, "PastaAdicionar", 2);
    // Otherwise the viewer of an earlier load, or of the constructor, would serve as the default.
    ViewerProgram.clear();
    ReadUncovered(*this, r);
    EmailProgram = r.Text(kConfig, "Email", "");
    // Empty: never chosen, so the system's temporary folder of this start
    // ($TMPDIR) is used.
    TempFolder = rtl::Trim(r.Text(kConfig, "PastaTemporaria", ""));
    if (TempFolder.empty()) TempFolder = GetSystemTempDir();
    DefaultLevel = r.Int(kConfig, "MetodoDefault", 1);
    ChannelAlerts = r.Bool(kTv, "HABILITAR", true);
    ShowMethodColumn = r.Bool(kGrid, "Compressao", false);
    ShowCrcColumn = r.Bool(kGrid, "CRC", false);
    ShowAttributesColumn = r.Bool(kGrid, "Atributos", false);
    ShowPositionColumn = r.Bool(kGrid, "Posicao", false);
    ShowEncryptionColumn = r.Bool(kGrid, "Criptografia", false);
    ShowVolumeColumn = r.Bool(kGrid, "VolumeID", false);
}

bool TVornixSettings::SaveSettings() { return SaveSettings(SettingsFileName()); }

bool TVornixSettings::SaveSettings(const std::string& iniPath) {
    platform::IniFile ini(iniPath);
    bool ok = true;
    auto text = [&](const char* section, const char* key, const std::string& value) {
        // The write stands before "&& ok", so one failed key does not stop the rest from being
        // written, while the final result stays false.
        ok = ini.WriteString(section, key, value) && ok;
    };
    auto flag = [&](const char* section, const char* key, bool value) { text(section, key, BoolToSimNao(value)); };
    auto number = [&](const char* section, const char* key, int64_t value) { text(section, key, rtl::IntToStr(value)); };
    auto trimmed = [&](const char* section, const char* key, const std::string& value) {
        text(section, key, rtl::Trim(value));
    };

    // LoadSettings tests this key before the others; without it the values DefaultSettings covers
    // would be ignored on the next load.
    flag(kConfig, "GridLines", ShowGridLines);
    flag(kGrid, "Compressao", ShowMethodColumn);
    flag(kGrid, "CRC", ShowCrcColumn);
    flag(kGrid, "Atributos", ShowAttributesColumn);
    flag(kGrid, "Posicao", ShowPositionColumn);
    flag(kGrid, "Criptografia", ShowEncryptionColumn);
    flag(kGrid, "VolumeID", ShowVolumeColumn);
    flag(kConfig, "Comentarios", ShowZipComment);
    flag(kConfig, "Associacao", VerifyAssociations);
    flag(kConfig, "Sons", SoundEffects);
    flag(kConfig, "Preview", PreviewEnabled);
    number(kConfig, "PastaIniciar", OpenFolderMode);
    trimmed(kConfig, "PastaIniciarFixa", OpenFixedFolder);
    trimmed(kConfig, "UltimaPastaIniciar", LastOpenFolder);
    number(kConfig, "PastaExtrair", ExtractFolderMode);
    trimmed(kConfig, "PastaExtrairFixa", ExtractFixedFolder);
    trimmed(kConfig, "UltimaPastaExtrair", LastExtractFolder);
    number(kConfig, "PastaAdicionar", AddFolderMode);
    trimmed(kConfig, "PastaAdicionarFixa", AddFixedFolder);
    trimmed(kConfig, "UltimaPastaAdicionar", LastAddFolder);
    // A viewer or scanner found by search is stored like a chosen one, so the next load takes this
    // path even if an editor earlier in the list has been installed since.
    trimmed(kConfig, "Visualizador", ViewerProgram);
    trimmed(kConfig, "Virus", VirusScanner);
    trimmed(kConfig, "VirusParametros", VirusScannerParams);
    flag(kConfig, "MenudeContexto", ContextMenuEnabled);
    flag(kConfig, "MostrarProgressCompactar", ShowCompressProgress);
    flag(kConfig, "MostrarProgressExtrair", ShowExtractProgress);
    text(kConfig, "ConfigSFXMenuContexto", SfxConfigFile);
    flag(kConfig, "ExtrairExplore", OpenExplorerAfterExtract);
    flag(kConfig, "SelecionaLinha", SelectWholeRow);
    text(kConfig, "Email", EmailProgram);
    // The system's temporary folder is stored as "not chosen", so the next
    // start follows $TMPDIR instead of this start's value of it.
    text(kConfig, "PastaTemporaria", TempFolder == GetSystemTempDir() ? std::string() : TempFolder);
    number(kConfig, "MetodoDefault", DefaultLevel);
    text(kLog, "DataLog", LogDate);
    text(kLog, "Link", LogLink);
    flag(kTv, "Habilitar", ChannelAlerts);
    trimmed(kTv, "Servidor", NoticeServer);
    flag(kNews, "UsarProxy", UseProxy);
    text(kNews, "Proxy", ProxyHost);
    text(kNews, "ProxyPorta", ProxyPort);
    text(kNews, "ProxyUser", ProxyUser);
    // Never in clear: when the key cannot be had the password is not kept.
    std::string stored;
    // On failure the empty text replaces an earlier stored password, so the next load gives none.
    // The return value does not show this, as it covers the file writes only.
    if (!platform::ProtectSecret(ProxyPassword, stored)) stored.clear();
    text(kNews, "ProxySenha", stored);
    return ok;
}

}  // namespace vornix
