/*
 * Lets the user choose a destination folder and extraction options, and ends with result 1 once
 * the destination exists. The text of DestinoCb is the destination that counts: browsing writes
 * into it, while Enter or a picked recent entry sends the browser to it. Both that route and the
 * extract button offer to create a missing folder through OfferToCreate. The constructor loads
 * layout and recent folders from the settings file, FormShow applies StartFolder on the first
 * show, and FormClose saves the layout before the dialog ends.
 */
#include "archiver/app/dialogs/extract_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

#include "archiver/app/dialogs/shell_pictures.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"
#include "archiver/app/vornix_settings.h"
#include "platform/ini_file.h"
#include "platform/places.h"

namespace vornix {

namespace {

const char* const kRecent = "Extrair";
const char* const kForm = "Form Extrair";
constexpr int kRecentCount = 10;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Utf8(const QString& s) { return s.toStdString(); }

template <class W>
W* Named(W* w, const char* name, int tag) {
    w->setObjectName(name);
    w->setProperty("Tag", tag);
    return w;
}

}  // namespace

TfrmExtract::TfrmExtract(QWidget* parent)
    : TShellBrowseForm(parent, 10, {"back", "up", "desktop", "view", "tree", "new"}) {
    setObjectName("frmExtract");
    setWindowTitle("410");
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);

    DestinoTxt = Named(new QLabel("322", this), "DestinoTxt", 322);
    DestinoCb = new QComboBox(this);
    DestinoCb->setObjectName("DestinoCb");
    DestinoCb->setEditable(true);
    // Typed text must not become an item by itself: SaveRecentFolders relies on item 0 being
    // Diretorio1, item 1 being Diretorio2 and so on.
    DestinoCb->setInsertPolicy(QComboBox::NoInsert);
    DestinoTxt->setBuddy(DestinoCb);

    UsaPastaChk = Named(new QCheckBox("401", this), "UsaPastaChk", 401);
    UsaPastaChk->setChecked(true);
    AbrirExplorerChk = Named(new QCheckBox("880", this), "AbrirExplorerChk", 880);
    AbrirExplorerChk->setChecked(true);
    ArquivosGb = Named(new QGroupBox("398", this), "ArquivosGb", 398);
    SobrescreverChk = Named(new QRadioButton("399", ArquivosGb), "SobrescreverChk", 399);
    ConfirmarSobrescreverChk = Named(new QRadioButton("400", ArquivosGb), "ConfirmarSobrescreverChk", 400);
    ConfirmarSobrescreverChk->setChecked(true);
    auto* filesLayout = new QVBoxLayout(ArquivosGb);
    filesLayout->addWidget(SobrescreverChk);
    filesLayout->addWidget(ConfirmarSobrescreverChk);
    ExtrairGb = Named(new QGroupBox("402", this), "ExtrairGb", 402);
    SelecionadosRb = Named(new QRadioButton("403", ExtrairGb), "SelecionadosRb", 403);
    TodosRb = Named(new QRadioButton("404", ExtrairGb), "TodosRb", 404);
    TodosRb->setChecked(true);
    MascaraRb = Named(new QRadioButton("405", ExtrairGb), "MascaraRb", 405);
    MascaraEdit = new QLineEdit(ExtrairGb);
    MascaraEdit->setObjectName("MascaraEdit");
    ExemploTxt = new QLabel("Ex.: *.txt", ExtrairGb);
    ExemploTxt->setObjectName("ExemploTxt");
    auto* extractLayout = new QGridLayout(ExtrairGb);
    extractLayout->addWidget(SelecionadosRb, 0, 0, 1, 2);
    extractLayout->addWidget(TodosRb, 1, 0, 1, 2);
    extractLayout->addWidget(MascaraRb, 2, 0);
    extractLayout->addWidget(MascaraEdit, 2, 1);
    extractLayout->addWidget(ExemploTxt, 3, 1);
    ExtrairBtn = Named(new QPushButton("3", this), "ExtrairBtn", 3);
    ExtrairBtn->setToolTip("406");
    ExtrairBtn->setDefault(true);
    ExtrairBtn->setAutoDefault(false);
    CancelBtn = Named(new QPushButton("121", this), "CancelBtn", 121);
    CancelBtn->setAutoDefault(false);
    DicaImg2 = new QLabel(this);
    DicaImg2->setObjectName("DicaImg2");
    DicaImg2->setPixmap(TipPicture(40));
    DicaImg2->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter turns the mouse release into DicaImg2Click.
    DicaImg2->installEventFilter(this);

    auto* top = new QHBoxLayout;
    top->addWidget(ToolBar1);
    top->addWidget(DestinoTxt);
    top->addWidget(DestinoCb, 1);
    auto* options = new QVBoxLayout;
    options->addWidget(UsaPastaChk);
    options->addWidget(AbrirExplorerChk);
    options->addWidget(ArquivosGb);
    options->addWidget(ExtrairGb);
    options->addStretch(1);
    options->addWidget(ExtrairBtn);
    options->addWidget(CancelBtn);
    options->addWidget(DicaImg2, 0, Qt::AlignHCenter);
    auto* middle = new QHBoxLayout;
    middle->addWidget(Splitter1, 1);
    middle->addLayout(options);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);

    // The clicked signal comes from user actions and not from setChecked, so presetting the
    // options in code makes no sound.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             UsaPastaChk, AbrirExplorerChk, SobrescreverChk, ConfirmarSobrescreverChk, SelecionadosRb, TodosRb,
             MascaraRb})
        connect(b, &QAbstractButton::clicked, this, [this] { UsaPastaChkClick(); });
    connect(ExtrairBtn, &QPushButton::clicked, this, [this] { ExtrairBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    // The activated signal reports a choice made by the user, not index changes made in code. The
    // list can hold blank entries for unused recent slots, and picking one of those does nothing.
    connect(DestinoCb, &QComboBox::activated, this, [this] {
        if (!DestinoCb->currentText().trimmed().isEmpty()) GoToDestination();
    });
    // An editable combo box passes its focus to the inner line edit, so both objects are watched
    // for the focus and Enter handling.
    DestinoCb->installEventFilter(this);
    DestinoCb->lineEdit()->installEventFilter(this);

    // FormCreate.
    TranslateForm(this);
    LabelBareButtons();
    FixFormScaling(*this);
    QScreen* screen = QGuiApplication::primaryScreen();
    resize(screen && screen->geometry().width() > 700 ? QSize(724, 535) : QSize(640, 480));
    SetDesignMinimumSize(600, 420);
    StartFolder.clear();
    platform::IniFile ini(SettingsFileName());
    SetTreeWidth(ini.ReadInteger(kForm, "Largura Arvore", 169));
    ArvoreBtn->setChecked(SimNaoToBool(ini.ReadString(kForm, "Arvore", "S")));
    ArvoreBtnClick(false);
    SetViewCounter(ini.ReadInteger(kForm, "Estilo", 3));
    for (int i = 1; i <= kRecentCount; ++i)
        DestinoCb->addItem(Q(ini.ReadString(kRecent, "Diretorio" + std::to_string(i), "")));
    // Adding items to an empty combo box selects the first one. Clearing the selection keeps a
    // recent folder from appearing as the destination before FormShow fills it in.
    DestinoCb->setCurrentIndex(-1);
    PlaceForm("Posicoes\\Form Extrair");
}

TfrmExtract::~TfrmExtract() = default;

void TfrmExtract::showEvent(QShowEvent* event) {
    TShellBrowseForm::showEvent(event);
    // Only the first show sets the folder; a later show event would otherwise replace a
    // destination the user has already typed.
    if (FShown) return;
    FShown = true;
    FormShow();
}

// Trailing slashes are cut from the start folder, but a lone slash stays, so /data// becomes /data
// and / remains the root. If the tree refuses the folder or none was given, the home folder is
// used. The list and the destination text are then taken from the tree, so all three agree.
void TfrmExtract::FormShow() {
    FormPrincipal->SoundsAllowed = true;
    std::string start = StartFolder;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    if (start.empty() || !ArvoreTv->SetFolder(start)) ArvoreTv->SetFolder(platform::HomeDir());
    if (ArquivosLv->Folder() != ArvoreTv->Folder()) ArquivosLv->SetFolder(ArvoreTv->Folder());
    DestinoCb->setEditText(Q(ArvoreTv->Folder()));
    DestinoCb->lineEdit()->end(false);
    StartHistory();
}

void TfrmExtract::ListFolderChanged(const std::string& folder) {
    // An empty folder name leaves the destination as it is, so the last usable path is not wiped.
    if (!folder.empty()) DestinoCb->setEditText(Q(folder));
}

// An answer other than 6 counts as a refusal and puts the focus back on the destination for
// correction. mkpath also creates missing parent folders, and the extra isDir check makes sure
// that a folder is really there before true is returned.
bool TfrmExtract::OfferToCreate(const std::string& folder) {
    std::string text = folder + " " + LanguageText(txtNotFoundWord) + "\n\n" + LanguageText(txtCreateItQuestion);
    if (ShowMessageBox(text, TMessageBoxKind::mbkQuestion, kYesNoButtons) != 6) {
        DestinoCb->setFocus();
        return false;
    }
    if (!QDir().mkpath(Q(folder)) || !QFileInfo(Q(folder)).isDir()) {
        ShowMessageBox(LanguageText(txtCannotCreateThisFolder), TMessageBoxKind::mbkInformation, kOkButton);
        return false;
    }
    return true;
}

void TfrmExtract::GoToDestination() {
    std::string folder = Utf8(DestinoCb->currentText().trimmed());
    if (folder.empty()) return;
    if (QFileInfo(Q(folder)).isDir() || OfferToCreate(folder)) {
        ArquivosLv->SetFolder(folder);
        // Moving the focus to the list also takes it from the destination, and the resulting
        // FocusOut makes ExtrairBtn the default button again. The next Enter can then extract.
        ArquivosLv->setFocus();
    }
}

// An empty destination does nothing and the dialog stays open. An existing folder is remembered
// and closes the dialog with 1, while a folder that was just created is only opened in the list.
void TfrmExtract::ExtrairBtnClick() {
    std::string folder = Utf8(DestinoCb->currentText().trimmed());
    if (folder.empty()) return;
    if (QFileInfo(Q(folder + "/")).isDir()) {
        ArvoreTv->SetFolder(folder);
        SaveRecentFolders();
        done(1);
        return;
    }
    // Creating the folder does not extract: the user presses Extract again.
    if (OfferToCreate(folder)) {
        ArquivosLv->SetFolder(folder);
        ArquivosLv->setFocus();
    }
}

// A destination already among the recent folders, compared without regard to case, changes
// nothing, not even the order. A new one becomes Diretorio1 and the loaded items move down by one:
// item 0 goes to Diretorio2, item 8 to Diretorio10, and item 9 drops out. Only the settings file
// is updated, not the combo box.
void TfrmExtract::SaveRecentFolders() {
    QString destination = DestinoCb->currentText().trimmed();
    for (int i = 0; i < DestinoCb->count() && i < kRecentCount; ++i)
        if (DestinoCb->itemText(i).compare(destination, Qt::CaseInsensitive) == 0) return;
    platform::IniFile ini(SettingsFileName());
    ini.WriteString(kRecent, "Diretorio1", Utf8(destination));
    for (int i = 2; i <= kRecentCount; ++i)
        ini.WriteString(kRecent, "Diretorio" + std::to_string(i), Utf8(DestinoCb->itemText(i - 2)));
}

void TfrmExtract::UsaPastaChkClick() { PlaySoundResource("CLEK"); }

void TfrmExtract::DicaImg2Click() { ShowChannel(false); }

void TfrmExtract::done(int result) {
    FormClose(result);
    TShellBrowseForm::done(result);
}

// Layout and view style are saved for a cancelled dialog too; the result only selects the sound.
void TfrmExtract::FormClose(int result) {
    PlaySoundResource(result == 1 ? "BEEP" : "CLICK");
    platform::IniFile ini(SettingsFileName());
    ini.WriteInteger(kForm, "Largura Arvore", TreeWidth());
    ini.WriteString(kForm, "Arvore", BoolToSimNao(TreeShown()));
    ini.WriteInteger(kForm, "Estilo", ViewCounter());
    StopHistory();
    FolderHistory.clear();
}

bool TfrmExtract::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DicaImg2 && event->type() == QEvent::MouseButtonRelease) {
        DicaImg2Click();
        return true;
    }
    if (watched == DestinoCb || watched == DestinoCb->lineEdit()) {
        // While the destination has the focus, Enter goes there instead of
        // extracting.
        if (event->type() == QEvent::FocusIn) ExtrairBtn->setDefault(false);
        if (event->type() == QEvent::FocusOut) ExtrairBtn->setDefault(true);
        if (event->type() == QEvent::KeyPress) {
            int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                GoToDestination();
                // Returning true consumes the key; otherwise it would travel on to the dialog and
                // could press a button there.
                return true;
            }
        }
    }
    return TShellBrowseForm::eventFilter(watched, event);
}

void TfrmExtract::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ShowChannel(false);
        return;
    }
    TShellBrowseForm::keyPressEvent(event);  // Esc closes with Cancel
}

}  // namespace vornix
