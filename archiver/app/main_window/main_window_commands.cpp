// The main window's commands on the open archive and the buttons that open
// the other windows: new, open, close, add, extract, delete, refresh, repair,
// virus scan, e-mail, scripts, settings, the Explorer panel, help and the
// keyboard rules.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::ConnectWindowCommands() {}
void TFormPrincipal::Novo1Click() {}
void TFormPrincipal::AbrirArquivo1Click() {}
void TFormPrincipal::mnuFecharArquivo1Click() {}
void TFormPrincipal::Sair1Click() {}
void TFormPrincipal::mnuAdicionar1Click() {}
void TFormPrincipal::mnuExtrair1Click() {}
void TFormPrincipal::mnuExcluir1Click() {}
void TFormPrincipal::SelecionarTodos1Click() {}
void TFormPrincipal::mnuRefresh1Click() {}
void TFormPrincipal::mnuReparaZipClick() {}
void TFormPrincipal::AntiVirusBtnClick() {}
void TFormPrincipal::BtnEmailClick() {}
void TFormPrincipal::ScriptsBtnClick() {}
void TFormPrincipal::ConfigBtnClick() {}
void TFormPrincipal::ExplorerBtnClick() {}
void TFormPrincipal::UpOneLevelBtnClick() {}
void TFormPrincipal::NovaPastaBtnClick() {}
void TFormPrincipal::IconsBtnClick() {}
void TFormPrincipal::ArquivosViewClick() {}
void TFormPrincipal::ltimasAesRealizadas1Click() {}
void TFormPrincipal::AjudadoVornix1Click() {}
void TFormPrincipal::AssistirVornixTVBtnClick() {}
void TFormPrincipal::OpenArchiveInWindow(const std::string&) {}
std::string TFormPrincipal::AskNewArchivePath(bool) { return {}; }

}  // namespace vornix
