/*
 * Builds a modal folder browser from a path combo, a folder tree and a file list, and shows the
 * free space of the disk in view. The combo and the list pass folder changes to each other, and
 * changes or clicks in the list also refresh the free space. The constructor restores the saved
 * layout, while the first show event opens the starting folder, so StartFolder has to be set
 * between construction and RunModal. Closing through done saves the layout again.
 */
#include "archiver/app/dialogs/disk_browser.h"

#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <memory>

#include "archiver/app/file_routines.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "archiver/app/text_routines.h"
#include "ui/translate_form.h"
#include "archiver/app/vornix_settings.h"
#include "platform/ini_file.h"
#include "platform/places.h"
#include "platform/process.h"
#include "platform/volumes.h"

namespace vornix {

namespace {

const char* const kForm = "Form Visualizar";

QString Q(const std::string& s) { return QString::fromStdString(s); }

template <class W>
W* Named(W* w, const char* name, int tag) {
    w->setObjectName(name);
    w->setProperty("Tag", tag);
    return w;
}

}  // namespace

TFrmExplorer::TFrmExplorer(QWidget* parent) : TShellBrowseForm(parent, 7, {"back", "up", "desktop", "view", "tree"}) {
    setObjectName("FrmExplorer");
    setWindowTitle("355");
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);

    PTShellCombo1 = new TPTShellCombo(this);
    PTShellCombo1->setObjectName("PTShellCombo1");
    AtualizarTxt = Named(new QLabel("359", this), "AtualizarTxt", 359);
    EspacoLivreEdit = new QLineEdit(this);
    EspacoLivreEdit->setObjectName("EspacoLivreEdit");
    EspacoLivreEdit->setReadOnly(true);
    FormatarBtn = Named(new QPushButton("357", this), "FormatarBtn", 357);
    FormatarBtn->setToolTip("358");
    // With autoDefault off, Enter pressed on this button activates the default SairBtn instead, so
    // Enter alone does not start the disk utility.
    FormatarBtn->setAutoDefault(false);
    SairBtn = Named(new QPushButton("187", this), "SairBtn", 187);
    SairBtn->setToolTip("184");
    SairBtn->setDefault(true);
    SairBtn->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(PTShellCombo1, 1);
    top->addWidget(ToolBar1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(AtualizarTxt);
    bottom->addWidget(EspacoLivreEdit, 1);
    bottom->addWidget(FormatarBtn);
    bottom->addWidget(SairBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Splitter1, 1);
    layout->addLayout(bottom);

    connect(SairBtn, &QPushButton::clicked, this, [this] { SairBtnClick(); });
    connect(FormatarBtn, &QPushButton::clicked, this, [this] { FormatarBtnClick(); });
    connect(PTShellCombo1, &TPTShellCombo::FolderChanged, this, [this](const QString& path) {
        ArquivosLv->SetFolder(path.toStdString());
    });
    connect(ArquivosLv, &TPTShellList::FolderChanged, this, [this](const QString& path) {
        if (!path.isEmpty()) PTShellCombo1->SetFolder(path.toStdString());
        ShowFreeSpace();  // ArquivosLvChanging
    });
    connect(ArquivosLv, &TPTShellList::ItemClicked, this, [this] { ShowFreeSpace(); });

    // FormCreate.
    TranslateForm(this);
    LabelBareButtons();
    FixFormScaling(*this);
    QScreen* screen = QGuiApplication::primaryScreen();
    // primaryScreen can be null, and then the small size is used, as on a narrow screen: a width
    // of 1024 gives 714 by 514, a width of 640 gives 620 by 440.
    resize(screen && screen->geometry().width() > 700 ? QSize(714, 514) : QSize(620, 440));
    SetDesignMinimumSize(480, 320);
    platform::IniFile ini(SettingsFileName());
    SetTreeWidth(ini.ReadInteger(kForm, "Largura Arvore", 169));
    ArvoreBtn->setChecked(SimNaoToBool(ini.ReadString(kForm, "Arvore", "N")));
    ArvoreBtnClick(false);
    SetViewCounter(ini.ReadInteger(kForm, "Estilo", 3));
    PlaceForm("Posicoes\\Form Extrair");
}

TFrmExplorer::~TFrmExplorer() = default;

// A window can receive several show events, so FActivated limits the start-up work to the first
// one.
void TFrmExplorer::showEvent(QShowEvent* event) {
    TShellBrowseForm::showEvent(event);
    if (FActivated) return;
    FActivated = true;
    // FormShow, then FormActivate.
    FormPrincipal->SoundsAllowed = true;
    StartHistory();
    FormActivate();
}

// With neither a folder in the list nor a StartFolder, the list opens at the home folder. The free
// space and the format button come last because both depend on the folder chosen here.
void TFrmExplorer::FormActivate() {
    if (ArquivosLv->Folder().empty() && StartFolder.empty()) ArquivosLv->SetFolder(platform::HomeDir());
    raise();
    if (!StartFolder.empty()) {
        ArquivosLv->SetFolder(StartFolder);
        StartFolder.clear();
    }
    ShowFreeSpace();
    UpdateFormatButton();
}

// Prefers the tree's folder and falls back to the list's. When there is no folder or the volume
// query fails, the field is emptied so that it does not keep the figure of a previous disk.
void TFrmExplorer::ShowFreeSpace() {
    std::string folder = ArvoreTv->Folder();
    if (folder.empty()) folder = ArquivosLv->Folder();
    platform::VolumeInfo info;
    if (folder.empty() || !platform::CurrentVolumeService().Query(folder, info)) {
        EspacoLivreEdit->clear();
        return;
    }
    EspacoLivreEdit->setText(Q(FormatByteSize(DiskFreeKB(folder) * 1024) + " " + LanguageText(txtFreeSpace)));
}

void TFrmExplorer::UpdateFormatButton() {
    // Emptied first, so that a failed condition below leaves no device and a disabled button. The
    // rfind call at position 0 is a prefix test: /dev/sdb1 passes, a name that starts otherwise
    // does not.
    FDevice.clear();
    std::string folder = ArquivosLv->Folder();
    platform::VolumeInfo info;
    if (!folder.empty() && platform::CurrentVolumeService().Query(folder, info) &&
        info.type == platform::DriveType::Removable && info.device.rfind("/dev/", 0) == 0 &&
        platform::FindExecutable("gnome-disks"))
        FDevice = info.device;
    FormatarBtn->setEnabled(!FDevice.empty());
}

void TFrmExplorer::SairBtnClick() { done(1); }

void TFrmExplorer::FormatarBtnClick() {
    if (FDevice.empty()) return;
    PlaySoundResource("BEEP");
    // The desktop's disk utility formats; we never format anything ourselves.
    pid_t pid = 0;
    // Only a child that really started is handed over for reaping, so that it does not stay behind
    // as a zombie. The browser closes in either case.
    if (platform::SpawnProcess({"gnome-disks", "--block-device", FDevice}, {}, pid) == 0)
        platform::ReapInBackground(pid);
    done(1);
}

// The layout is written while the controls still hold their final state, before the base class
// ends the modal loop with the result.
void TFrmExplorer::done(int result) {
    PlaySoundResource("CLICK");
    platform::IniFile ini(SettingsFileName());
    ini.WriteInteger(kForm, "Largura Arvore", TreeWidth());
    ini.WriteString(kForm, "Arvore", BoolToSimNao(TreeShown()));
    ini.WriteInteger(kForm, "Estilo", ViewCounter());
    StopHistory();
    FolderHistory.clear();
    TShellBrowseForm::done(result);
}

void TFrmExplorer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        ArquivosLv->Refresh();
        ShowFreeSpace();
        return;
    }
    TShellBrowseForm::keyPressEvent(event);  // Esc closes
}

void ShowDiskBrowser(QWidget* owner, const std::string& folder) {
    // Sounds stay off while the constructor sets up the controls; showEvent turns them on again.
    // They are on after the return, whatever they were before the call.
    FormPrincipal->SoundsAllowed = false;
    auto browser = std::make_unique<TFrmExplorer>(owner);
    browser->StartFolder = folder;
    RunModal(*browser);
    FormPrincipal->SoundsAllowed = true;
}

}  // namespace vornix
