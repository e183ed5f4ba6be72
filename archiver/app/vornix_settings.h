#pragma once
// The archiver's settings: the fields the settings file "Vornix.ini" holds
// (in $XDG_CONFIG_HOME/vornix/) and the language and sound flags beside them.
// The main window inherits this class, so every caller reads a setting as
// FormPrincipal->TempFolder.
#include <cstdint>
#include <string>

namespace vornix {

class TVornixSettings {
public:
    // Starts with DefaultSettings, base 10000, sounds allowed, port "80".
    TVornixSettings();
    virtual ~TVornixSettings() = default;

    // What the settings dialog's OK calls after storing the fields: the
    // main window shows or hides its columns and grid lines, restarts the
    // channel timer and hands TempDir to the writers. Nothing without one.
    virtual void ApplySettingsToWindow() {}

    // [Configuracoes]
    bool ShowGridLines = true;             // GridLines
    bool ShowZipComment = true;            // Comentarios
    bool VerifyAssociations = true;        // Associacao
    bool SoundEffects = true;              // Sons
    bool PreviewEnabled = true;            // Preview
    bool ContextMenuEnabled = true;        // MenudeContexto
    bool ShowCompressProgress = true;      // MostrarProgressCompactar
    bool ShowExtractProgress = true;       // MostrarProgressExtrair
    std::string SfxConfigFile;             // ConfigSFXMenuContexto
    bool OpenExplorerAfterExtract = true;  // ExtrairExplore
    bool SelectWholeRow = false;           // SelecionaLinha
    int64_t OpenFolderMode = 2;            // PastaIniciar (1 none, 2 last, 3 fixed)
    std::string OpenFixedFolder;           // PastaIniciarFixa
    std::string LastOpenFolder;            // UltimaPastaIniciar
    int64_t ExtractFolderMode = 2;         // PastaExtrair (1 archive's, 2 last, 3 fixed)
    std::string ExtractFixedFolder;        // PastaExtrairFixa
    std::string LastExtractFolder;         // UltimaPastaExtrair
    int64_t AddFolderMode = 2;             // PastaAdicionar (1 archive's, 2 last, 3 fixed)
    std::string AddFixedFolder;            // PastaAdicionarFixa
    std::string LastAddFolder;             // UltimaPastaAdicionar
    std::string ViewerProgram;             // Visualizador
    std::string VirusScanner;              // Virus
    std::string VirusScannerParams;        // VirusParametros
    std::string EmailProgram;              // Email ("" = the desktop's mail client)
    std::string TempFolder;                // PastaTemporaria
    int64_t DefaultLevel = 1;              // MetodoDefault (0 store .. 3 maximum)

    // [Grid]: the optional listing columns
    bool ShowMethodColumn = false;      // Compressao
    bool ShowCrcColumn = false;         // CRC
    bool ShowAttributesColumn = false;  // Atributos
    bool ShowPositionColumn = false;    // Posicao
    bool ShowEncryptionColumn = false;  // Criptografia
    bool ShowVolumeColumn = false;      // VolumeID

    // [Log]: kept and written back unchanged
    std::string LogDate;  // DataLog
    std::string LogLink;  // Link

    // [VornixTV]
    bool ChannelAlerts = true;  // Habilitar
    // The host of the channel's notice pages ("host", "host:port" or a URL
    // with http:// or https://); empty: no notice is ever asked for.
    std::string NoticeServer;  // Servidor

    // [Noticias]: proxy of the news channel
    bool UseProxy = false;       // UsarProxy
    std::string ProxyHost;       // Proxy
    std::string ProxyPort = "80";  // ProxyPorta
    std::string ProxyUser;       // ProxyUser
    std::string ProxyPassword;   // ProxySenha, in clear in memory only

    // Not stored in the settings file.
    int32_t LanguageBase = 10000;  // 10000 Portuguese, 20000 English, 50000 Spanish
    bool SoundsAllowed = true;     // cleared around operations whose clicks stay silent

    // The defaults of a fresh installation for the fields they cover; fixed
    // and last folders, the virus scanner, the proxy and [Log] keep their values.
    void DefaultSettings();
    // Reads the settings file (a missing file reads as empty). A GridLines
    // value other than exactly "SIM" or "NAO" means the file was never
    // written whole: the covered fields take their defaults, the others are
    // still read so the next save does not lose them.
    void LoadSettings();
    void LoadSettings(const std::string& iniPath);
    // Writes every key, in a fixed order; false when the file could not be
    // written.
    bool SaveSettings();
    bool SaveSettings(const std::string& iniPath);
};

// The settings file: Vornix.ini in the per-user configuration folder (an
// existing file whose name differs only in case is used).
std::string SettingsFileName();

// Linux defaults for keys the file lacks: the first graphical text editor on
// PATH from a short list (else ""), clamscan when installed (else "").
std::string DefaultViewerProgram();
std::string DefaultVirusScanner();

// A stored ProxySenha value in clear: our protected form (empty when it
// does not open under the user's key), else the older ScrambleText form
// (empty when it is not one). The next save writes it protected.
std::string DecodeStoredPassword(const std::string& stored);

// The main window once it exists; until then a default instance.
extern TVornixSettings* FormPrincipal;

}  // namespace vornix
