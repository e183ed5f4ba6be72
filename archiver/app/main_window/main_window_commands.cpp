// The main window's commands on the open archive and the buttons that open
// the other windows: new, open, close, add, extract, delete, refresh, repair,
// virus scan, e-mail, scripts, settings, the Explorer panel, help and the
// keyboard rules.
#include <filesystem>

#include "archiver/app/dialogs/file_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/message_box.h"
#include "archiver/app/run_modal.h"
#include "archiver/app/shell_routines.h"
#include "archiver/app/watcher/espiao.h"
#include "archiver/formats/lister/lister.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

bool PathExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

void TFormPrincipal::ConnectWindowCommands() {}

// ---- Opening and the new-archive question ---------------------------------------------------

void TFormPrincipal::OpenArchiveInWindow(const std::string& Path) {
    // The watches belong to the entries of the archive that was open: an
    // entry edited later must never be added to another archive.
    if (Espiao1 && rtl::UpperCase(rtl::Trim(Path)) != rtl::UpperCase(rtl::Trim(ArchiveFileName))) Espiao1->StopAll();
    Quarvo1->ExcludeSpec.Clear();
    Quarvo1->FileSpec.Clear();
    Quarvo1->FileSpec.Add("*");
    ListingMask = "*";
    ArchiveFileName = Path;
    OpenArchive();
    ShowArchiveComment();
    UpdateCommandsAndTitle();
}

std::string TFormPrincipal::AskNewArchivePath(bool ForceZip) {
    std::string start;
    switch (OpenFolderMode) {
    case 2: start = LastOpenFolder; break;
    case 3: start = OpenFixedFolder; break;
    default: break;
    }
    if (!start.empty() && !FolderAccessible(start)) start.clear();
    std::string chosen;
    // The zip filter is preselected: a name typed without extension gets
    // ".zip" from the dialog itself.
    ShowFileDialog(true, "", LanguageText(63), chosen, 2, start, LanguageText(txtArchiveFilter));
    if (chosen.empty()) return {};
    LastOpenFolder = rtl::ExtractFileDir(chosen);
    const std::string ext = rtl::ExtractFileExt(chosen);
    if (ForceZip || ext.empty() || ext == ".*") chosen = rtl::ChangeFileExt(chosen, ".zip");
    if (PathExists(chosen)) {
        if (ShowMessageBox(LanguageText(64), TMessageBoxKind::mbkQuestion, kYesNoButtons) == mrYes)
            OpenArchiveInWindow(chosen);
        return {};
    }
    return chosen;
}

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

}  // namespace vornix
