#pragma once
// Start-up and exit of the settings store: both files loaded into the
// process-wide store and the settings every window shares read out of it;
// both written back at exit.
#include <array>
#include <cstdint>
#include <string>

namespace suite {

inline constexpr const char* kSettingsFileName = "CorvelSoftDatIni.Dat";
inline constexpr const char* kGridFileName = "CorvelCamposGrid.dat";

// The shared settings as read at start-up (the defaults until then).
struct TSharedSettings {
    int32_t ScreenScale = 0;                              // GERL/Tela/Escala
    bool ZebraGrids = true;                               // GERL/GRIDS/ZebradaGeral
    std::array<int32_t, 2> EditColors{0xFF0000, 0xFFFF00};  // text, background
    std::array<int32_t, 2> PriceColors{255, 0xFFFFFF};
    double JurosDia = 0;  // daily interest rate
    double MultaMes = 0;  // monthly fine rate
    bool VisualizarMaximizado = true;
    bool VisualizarNormal = true;
    bool CabecPequeno = false, CabecMedio = false, CabecGrande = true;
    bool ImprimeEnderecoCabec = true, ImprimeFoneCabec = true;
    bool CabecNomeFantasia = true, CabecRazaoSocial = false, CabecNenhumNome = false;
    int32_t LargLogotipo = 120;
    bool Cel123 = true, Cel1234 = false, Cel12345 = false;
    bool AutoBackupOnExit = true;
    std::string GeneralFilesFolder = "ArqGeral/";
};

TSharedSettings& SharedSettings();
// Set when reading the shared settings at start-up failed (or reading one of
// the settings files did); the store is then not written back at exit.
bool& SettingsLoadFailed();

// Loads both files of the shared folder (missing ones leave the store empty)
// and reads the shared settings in two guarded blocks: an error abandons the
// rest of its block and sets SettingsLoadFailed. `screenWidth` is the
// default scale. EInOutError when a file exists but cannot be read.
void LoadSettingsFiles(int screenWidth);
// Writes both files from the process-wide store, each replaced atomically.
// Nothing is written while SettingsLoadFailed is set. EInOutError when
// writing fails.
void SaveSettingsFiles();

}  // namespace suite
