/*
 * Shows the program's settings on five tab pages and writes them back when the user applies them.
 * The constructor only builds and connects the controls; FormShow copies the settings object into
 * them on each show, and AplicarBtnClick copies them back and has the main window apply the
 * result. The two copies mirror each other, so a new setting needs a line in both. Cancelling
 * writes nothing, but the reset button changes the settings object at once. ExecuteFormConfig runs
 * the dialog on the global settings and can open it on the program locations page.
 */
#include "archiver/app/dialogs/form_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "archiver/app/dialogs/file_dialog.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/install/install.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/folder_browse.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "platform/places.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Returns the widget with its own type, so creation, naming and assignment fit into one
// expression. The Tag holds a text number, and -1 marks widgets whose wording is fixed or that
// have none.
template <class W>
W* Named(W* widget, const char* name, int tag) {
    widget->setObjectName(name);
    widget->setProperty("Tag", tag);
    return widget;
}

// With fixedText the tag argument is ignored and -1 is stored, so the wording given here stands.
// Without it the label starts empty and only carries its number. NewCheck and NewGroup follow the
// same rule.
QLabel* NewLabel(QWidget* parent, const char* name, int tag, const char* fixedText = nullptr) {
    auto* label = Named(new QLabel(parent), name, fixedText ? -1 : tag);
    if (fixedText) label->setText(fixedText);
    return label;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, int tag, const char* fixedText = nullptr) {
    auto* box = Named(new QCheckBox(parent), name, fixedText ? -1 : tag);
    if (fixedText) box->setText(fixedText);
    return box;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, int tag, const char* fixedTitle = nullptr) {
    auto* group = Named(new QGroupBox(parent), name, fixedTitle ? -1 : tag);
    if (fixedTitle) group->setTitle(fixedTitle);
    return group;
}

// An edit with its browse button beside it, as one row.
QWidget* BrowseRow(QWidget* parent, const char* editName, const char* buttonName, QLineEdit*& edit,
                   QToolButton*& button) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // edit and button are references to the dialog's member pointers, which are filled in here.
    // Both widgets are children of the row, and the row belongs to parent, so Qt deletes them
    // along with the dialog.
    edit = Named(new QLineEdit(row), editName, 0);
    button = new QToolButton(row);
    button->setObjectName(buttonName);
    button->setText("...");
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return row;
}

// With no button ticked, the present value is returned. Together with TickMode this keeps a stored
// mode outside 1 to 3 intact: a mode of 0 shows no tick, and applying without a choice stores 0
// again.
int RadioMode(QRadioButton* r1, QRadioButton* r2, QRadioButton* r3, int64_t current) {
    if (r1->isChecked()) return 1;
    if (r2->isChecked()) return 2;
    if (r3->isChecked()) return 3;
    return int(current);
}

void TickMode(int64_t mode, QRadioButton* r1, QRadioButton* r2, QRadioButton* r3) {
    // The ticked button of an exclusive group ignores setChecked(false). In a change from 1 to 2
    // the first call therefore has no effect, and the tick leaves r1 only when r2 is ticked. A
    // mode outside 1 to 3 never ticks another button, which is why the branch below is needed.
    r1->setChecked(mode == 1);
    r2->setChecked(mode == 2);
    r3->setChecked(mode == 3);
    if (mode < 1 || mode > 3) {
        // Radio buttons of one group keep one ticked; none of them is this value.
        r1->setAutoExclusive(false);
        r2->setAutoExclusive(false);
        r3->setAutoExclusive(false);
        r1->setChecked(false);
        r2->setChecked(false);
        r3->setChecked(false);
        // Exclusivity has to be restored after clearing, or the user could tick several of the
        // three buttons at once.
        r1->setAutoExclusive(true);
        r2->setAutoExclusive(true);
        r3->setAutoExclusive(true);
    }
}

}  // namespace

// A null Settings selects the global FormPrincipal. The object is only pointed to, not owned, so
// it has to outlive the dialog.
TFormConfig::TFormConfig(QWidget* owner, TVornixSettings* Settings)
    : QDialog(owner), Settings_(Settings ? Settings : FormPrincipal) {
    setObjectName("FormConfig");
    setWindowTitle("162");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    PageControl1 = Named(new QTabWidget(this), "PageControl1", -1);

    // General
    TabSheet4 = Named(new QWidget, "TabSheet4", 848);
    {
        auto* page = new QVBoxLayout(TabSheet4);
        auto* temp = NewGroup(TabSheet4, "TempGroup", 634);
        auto* tempLayout = new QVBoxLayout(temp);
        tempLayout->addWidget(
            BrowseRow(temp, "PastaTemporariaEdit", "PastaTemporariaBtn", PastaTemporariaEdit, PastaTemporariaBtn));
        page->addWidget(temp);

        auto* tv = NewGroup(TabSheet4, "VornixTVGroup", -1, " Vornix TV ");
        auto* tvLayout = new QGridLayout(tv);
        VornixTVOnlineChk = NewCheck(tv, "VornixTVOnlineChk", 706);
        ProxyChk = NewCheck(tv, "ProxyChk", 707);
        ProxyHostEdit = Named(new QLineEdit(tv), "ProxyHostEdit", 0);
        ProxyPortaEdit = Named(new QLineEdit(tv), "ProxyPortaEdit", 0);
        ProxyUserEdit = Named(new QLineEdit(tv), "ProxyUserEdit", 0);
        ProxySenhaEdit = Named(new QLineEdit(tv), "ProxySenhaEdit", 0);
        ProxySenhaEdit->setEchoMode(QLineEdit::Password);
        tvLayout->addWidget(VornixTVOnlineChk, 0, 0, 1, 4);
        tvLayout->addWidget(ProxyChk, 1, 0, 1, 4);
        struct {
            const char* name;
            int tag;
            const char* fixed;
            QLineEdit* edit;
        } proxyRows[] = {{"ProxyHostLbl", -1, "Host:", ProxyHostEdit},
                         {"ProxyPortaLbl", 708, nullptr, ProxyPortaEdit},
                         {"ProxyUserLbl", 671, nullptr, ProxyUserEdit},
                         {"ProxySenhaLbl", 672, nullptr, ProxySenhaEdit}};
        // Places two label and edit pairs on each row, starting at row 2 below the two check
        // boxes. For i = 1 the label goes to row 2, column 2 and its edit to column 3; for i = 2
        // the label goes to row 3, column 0 and its edit to column 1.
        for (int i = 0; i < 4; ++i) {
            QLabel* label = NewLabel(tv, proxyRows[i].name, proxyRows[i].tag, proxyRows[i].fixed);
            label->setBuddy(proxyRows[i].edit);
            tvLayout->addWidget(label, 2 + i / 2, (i % 2) * 2);
            tvLayout->addWidget(proxyRows[i].edit, 2 + i / 2, (i % 2) * 2 + 1);
        }
        page->addWidget(tv);

        auto* menu = NewGroup(TabSheet4, "MenuContextoGroup", 849);
        auto* menuLayout = new QVBoxLayout(menu);
        MenuContextoChk = NewCheck(menu, "MenuContextoChk", 628);
        MostrarProgressCompactarChk = NewCheck(menu, "MostrarProgressCompactarChk", 845);
        MostrarProgressExtrairChk = NewCheck(menu, "MostrarProgressExtrairChk", 846);
        menuLayout->addWidget(MenuContextoChk);
        menuLayout->addWidget(MostrarProgressCompactarChk);
        menuLayout->addWidget(MostrarProgressExtrairChk);
        menuLayout->addWidget(NewLabel(menu, "ConfigLbl", 847));
        menuLayout->addWidget(BrowseRow(menu, "ConfigEdit", "ConfigBtn", ConfigEdit, ConfigBtn));
        page->addWidget(menu);

        auto* general = NewGroup(TabSheet4, "GeneralGroup", 848);
        auto* generalLayout = new QVBoxLayout(general);
        ChkAssociacao = NewCheck(general, "ChkAssociacao", 126);
        ChkSons = NewCheck(general, "ChkSons", 128);
        generalLayout->addWidget(ChkAssociacao);
        generalLayout->addWidget(ChkSons);
        page->addWidget(general);

        ResetaBtn = Named(new QPushButton(TabSheet4), "ResetaBtn", 119);
        ResetaBtn->setToolTip("561");
        auto* resetRow = new QHBoxLayout;
        resetRow->addStretch();
        resetRow->addWidget(ResetaBtn);
        page->addLayout(resetRow);
        page->addStretch();
    }

    // Main window
    TabSheet1 = Named(new QWidget, "TabSheet1", 122);
    {
        auto* page = new QVBoxLayout(TabSheet1);
        // Kept as a member because BrowseFixedFolder uses the title of the group as the prompt of
        // the folder chooser. The groups for adding and extracting are kept for the same reason.
        IniciarGroup_ = NewGroup(TabSheet1, "IniciarGroup", 133);
        auto* start = new QVBoxLayout(IniciarGroup_);
        RbIniciar1 = Named(new QRadioButton(IniciarGroup_), "RbIniciar1", 136);
        RbIniciar2 = Named(new QRadioButton(IniciarGroup_), "RbIniciar2", 137);
        RbIniciar3 = Named(new QRadioButton(IniciarGroup_), "RbIniciar3", 138);
        start->addWidget(RbIniciar1);
        start->addWidget(RbIniciar2);
        start->addWidget(RbIniciar3);
        start->addWidget(BrowseRow(IniciarGroup_, "IniciarPastaFixaEdit", "IniciarPastaFixaBtn", IniciarPastaFixaEdit,
                                   IniciarPastaFixaBtn));
        page->addWidget(IniciarGroup_);

        auto* grid = NewGroup(TabSheet1, "GridGroup", 848);
        auto* gridLayout = new QVBoxLayout(grid);
        ChkGridLines = NewCheck(grid, "ChkGridLines", 125);
        ComentariosChk = NewCheck(grid, "ComentariosChk", 915);
        gridLayout->addWidget(ChkGridLines);
        gridLayout->addWidget(ComentariosChk);
        page->addWidget(grid);

        auto* columns = NewGroup(TabSheet1, "ColunasGroup", -1, " Colunas Adicionais no Grid ");
        auto* columnsLayout = new QGridLayout(columns);
        ColunaCompressaoChk = NewCheck(columns, "ColunaCompressaoChk", 918);
        ColunaCRCChk = NewCheck(columns, "ColunaCRCChk", -1, "CRC");
        ColunaAtributosCHK = NewCheck(columns, "ColunaAtributosCHK", 921);
        ColunaPosicaoCHK = NewCheck(columns, "ColunaPosicaoCHK", 920);
        ColunaCriptografiaCHK = NewCheck(columns, "ColunaCriptografiaCHK", 919);
        ColunaVolumeIDChk = NewCheck(columns, "ColunaVolumeIDChk", -1, "Volume ID");
        QCheckBox* six[] = {ColunaCompressaoChk, ColunaCRCChk,          ColunaAtributosCHK,
                            ColunaPosicaoCHK,    ColunaCriptografiaCHK, ColunaVolumeIDChk};
        // Fills a grid of two columns row by row: index 3 lands in row 1, column 1, and index 4 in
        // row 2, column 0.
        for (int i = 0; i < 6; ++i) columnsLayout->addWidget(six[i], i / 2, i % 2);
        page->addWidget(columns);
        page->addStretch();
    }

    // Add files
    TabSheet5 = Named(new QWidget, "TabSheet5", 648);
    {
        auto* page = new QVBoxLayout(TabSheet5);
        AdicionarGroup_ = NewGroup(TabSheet5, "AdicionarGroup", 135);
        auto* add = new QVBoxLayout(AdicionarGroup_);
        RbAdicionar1 = Named(new QRadioButton(AdicionarGroup_), "RbAdicionar1", 142);
        RbAdicionar2 = Named(new QRadioButton(AdicionarGroup_), "RbAdicionar2", 143);
        RbAdicionar3 = Named(new QRadioButton(AdicionarGroup_), "RbAdicionar3", 144);
        add->addWidget(RbAdicionar1);
        add->addWidget(RbAdicionar2);
        add->addWidget(RbAdicionar3);
        add->addWidget(BrowseRow(AdicionarGroup_, "AdicionarPastaFixaEdit", "AdicionarPastaFixaBtn",
                                 AdicionarPastaFixaEdit, AdicionarPastaFixaBtn));
        page->addWidget(AdicionarGroup_);

        auto* options = NewGroup(TabSheet5, "OpcoesGroup", 694);
        auto* optionsLayout = new QHBoxLayout(options);
        MetodoCb = Named(new QComboBox(options), "MetodoCb", 0);
        // Item index = DefaultLevel: store, fast, normal, maximum.
        MetodoCb->addItems({"74", "635", "637", "636"});
        auto* metodoLbl = NewLabel(options, "MetodoLbl", 374);
        metodoLbl->setBuddy(MetodoCb);
        optionsLayout->addWidget(metodoLbl);
        optionsLayout->addWidget(MetodoCb, 1);
        page->addWidget(options);
        page->addStretch();
    }

    // Extract files
    TabSheet6 = Named(new QWidget, "TabSheet6", 410);
    {
        auto* page = new QVBoxLayout(TabSheet6);
        ExtrairGroup_ = NewGroup(TabSheet6, "ExtrairGroup", 134);
        auto* extract = new QVBoxLayout(ExtrairGroup_);
        // Radio buttons exclude each other only among children of the same parent, so each set of
        // three has its own group box and does not disturb the other pages.
        RbExtrair1 = Named(new QRadioButton(ExtrairGroup_), "RbExtrair1", 139);
        RbExtrair2 = Named(new QRadioButton(ExtrairGroup_), "RbExtrair2", 143);
        RbExtrair3 = Named(new QRadioButton(ExtrairGroup_), "RbExtrair3", 144);
        extract->addWidget(RbExtrair1);
        extract->addWidget(RbExtrair2);
        extract->addWidget(RbExtrair3);
        extract->addWidget(BrowseRow(ExtrairGroup_, "ExtrairPastaFixaEdit", "ExtrairPastaFixaBtn", ExtrairPastaFixaEdit,
                                     ExtrairPastaFixaBtn));
        page->addWidget(ExtrairGroup_);
        AbrirExplorerChk = NewCheck(TabSheet6, "AbrirExplorerChk", 880);
        page->addWidget(AbrirExplorerChk);
        page->addStretch();
    }

    // Program locations
    LocalProgramasTb = Named(new QWidget, "LocalProgramasTb", 124);
    {
        auto* page = new QVBoxLayout(LocalProgramasTb);
        auto* viewer = NewGroup(LocalProgramasTb, "VisualizadorGroup", 145);
        auto* viewerLayout = new QVBoxLayout(viewer);
        viewerLayout->addWidget(NewLabel(viewer, "VisualizadorNota", 147));
        viewerLayout->addWidget(
            BrowseRow(viewer, "VisualizadorEdit", "VisualizadorBtn", VisualizadorEdit, VisualizadorBtn));
        page->addWidget(viewer);

        auto* virus = NewGroup(LocalProgramasTb, "VirusGroup", 148);
        auto* virusLayout = new QVBoxLayout(virus);
        virusLayout->addWidget(NewLabel(virus, "VirusNota", 151));
        virusLayout->addWidget(BrowseRow(virus, "VirusEdit", "VirusBtn", VirusEdit, VirusBtn));
        VirusParametrosEdit = Named(new QLineEdit(virus), "VirusParametrosEdit", 0);
        virusLayout->addWidget(VirusParametrosEdit);
        page->addWidget(virus);

        auto* email = NewGroup(LocalProgramasTb, "EmailGroup", 633);
        auto* emailLayout = new QVBoxLayout(email);
        emailLayout->addWidget(NewLabel(email, "EmailNota", 631));
        emailLayout->addWidget(BrowseRow(email, "EmailPrgEdit", "EmailPrgBtn", EmailPrgEdit, EmailPrgBtn));
        page->addWidget(email);
        page->addStretch();
    }

    // The order of this list is the order of the tabs. Each tab first gets its page's number as
    // its title, so this has to happen before TranslateForm runs.
    for (QWidget* page : {TabSheet4, TabSheet1, TabSheet5, TabSheet6, LocalProgramasTb})
        PageControl1->addTab(page, page->property("Tag").toString());

    NoteLbl = NewLabel(this, "NoteLbl", 132);
    NoteLbl->setWordWrap(true);
    ChannelImg = Named(new QLabel(this), "ChannelImg", -1);
    ChannelImg->setText("<b>Vornix TV</b>");
    ChannelImg->setCursor(Qt::PointingHandCursor);
    // A QLabel does not report clicks, so eventFilter watches for the mouse release.
    ChannelImg->installEventFilter(this);
    AplicarBtn = Named(new QPushButton(this), "AplicarBtn", 187);
    AplicarBtn->setToolTip("562");
    AplicarBtn->setDefault(true);
    CancelarBtn = Named(new QPushButton(this), "CancelarBtn", 121);
    CancelarBtn->setToolTip("563");

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ChannelImg);
    bottom->addWidget(NoteLbl, 1);
    bottom->addWidget(AplicarBtn);
    bottom->addWidget(CancelarBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);

    // Handlers.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::clicked, this, [this] { ChkGridLinesClick(); });
    for (QRadioButton* radio : findChildren<QRadioButton*>())
        connect(radio, &QRadioButton::clicked, this, [this] { ChkGridLinesClick(); });
    // ProxyChk was already connected in the loop above. This second connection adds the enabling
    // of the proxy fields to the sound.
    connect(ProxyChk, &QCheckBox::clicked, this, [this] { ProxyChkClick(); });
    // The third choice of each set goes with a fixed folder field. Watching for its focus lets
    // eventFilter tick it and move the cursor on to that field.
    for (QRadioButton* radio : {RbIniciar3, RbExtrair3, RbAdicionar3}) radio->installEventFilter(this);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(AplicarBtn, &QPushButton::clicked, this, [this] { AplicarBtnClick(); });
    connect(CancelarBtn, &QPushButton::clicked, this, [this] { CancelarBtnClick(); });
    connect(ResetaBtn, &QPushButton::clicked, this, [this] { ResetaBtnClick(); });
    connect(PastaTemporariaBtn, &QToolButton::clicked, this, [this] { PastaTemporariaEditPropertiesButtonClick(); });
    connect(ConfigBtn, &QToolButton::clicked, this, [this] { ConfigEditPropertiesButtonClick(); });
    connect(IniciarPastaFixaBtn, &QToolButton::clicked, this,
            [this] { IniciarPastaFixaEditPropertiesButtonClick(); });
    connect(AdicionarPastaFixaBtn, &QToolButton::clicked, this,
            [this] { AdicionarPastaFixaEditPropertiesButtonClick(); });
    connect(ExtrairPastaFixaBtn, &QToolButton::clicked, this,
            [this] { ExtrairPastaFixaEditPropertiesButtonClick(); });
    connect(VisualizadorBtn, &QToolButton::clicked, this, [this] { VisualizadorEditPropertiesButtonClick(); });
    connect(EmailPrgBtn, &QToolButton::clicked, this, [this] { EmailPrgEditPropertiesButtonClick(); });
    connect(VirusBtn, &QToolButton::clicked, this, [this] { VirusEditPropertiesButtonClick(); });

    FixFormScaling(*this);
    TranslateForm(this);
    {
        // Selecting the first page is no page change the user made.
        const QSignalBlocker quiet(PageControl1);
        PageControl1->setCurrentWidget(TabSheet4);
    }
    // Wide enough for every tab of the language in use, without scroll arrows.
    resize(std::max({560, sizeHint().width(), PageControl1->tabBar()->sizeHint().width() + 40}), sizeHint().height());
}

// The controls are loaded before the window appears, and again on each later show event, which
// replaces edits that were not applied.
void TFormConfig::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Also called by ResetaBtnClick to display the defaults, so it must set every control from the
// settings and not rely on what a control held before.
void TFormConfig::FormShow() {
    TVornixSettings& s = *Settings_;
    ColunaCompressaoChk->setChecked(s.ShowMethodColumn);
    ColunaCRCChk->setChecked(s.ShowCrcColumn);
    ColunaAtributosCHK->setChecked(s.ShowAttributesColumn);
    ColunaPosicaoCHK->setChecked(s.ShowPositionColumn);
    ColunaCriptografiaCHK->setChecked(s.ShowEncryptionColumn);
    ColunaVolumeIDChk->setChecked(s.ShowVolumeColumn);
    ChkGridLines->setChecked(s.ShowGridLines);
    ComentariosChk->setChecked(s.ShowZipComment);
    ChkAssociacao->setChecked(s.VerifyAssociations);
    ChkSons->setChecked(s.SoundEffects);
    // A stored mode outside 1 to 3 leaves its group without a tick, and RadioMode returns that
    // value unchanged on apply.
    TickMode(s.OpenFolderMode, RbIniciar1, RbIniciar2, RbIniciar3);
    TickMode(s.ExtractFolderMode, RbExtrair1, RbExtrair2, RbExtrair3);
    TickMode(s.AddFolderMode, RbAdicionar1, RbAdicionar2, RbAdicionar3);
    IniciarPastaFixaEdit->setText(QString::fromStdString(s.OpenFixedFolder));
    ExtrairPastaFixaEdit->setText(QString::fromStdString(s.ExtractFixedFolder));
    AdicionarPastaFixaEdit->setText(QString::fromStdString(s.AddFixedFolder));
    VisualizadorEdit->setText(QString::fromStdString(s.ViewerProgram));
    VirusEdit->setText(QString::fromStdString(s.VirusScanner));
    VirusParametrosEdit->setText(QString::fromStdString(s.VirusScannerParams));
    MenuContextoChk->setChecked(s.ContextMenuEnabled);
    MostrarProgressExtrairChk->setChecked(s.ShowExtractProgress);
    MostrarProgressCompactarChk->setChecked(s.ShowCompressProgress);
    ConfigEdit->setText(QString::fromStdString(s.SfxConfigFile));
    EmailPrgEdit->setText(QString::fromStdString(s.EmailProgram));
    PastaTemporariaEdit->setText(QString::fromStdString(s.TempFolder));
    // The item index is the level itself, from 0 to 3. A value outside that range leaves the combo
    // box without a selection, which AplicarBtnClick recognises by the index -1.
    MetodoCb->setCurrentIndex(int(s.DefaultLevel));
    VornixTVOnlineChk->setChecked(s.ChannelAlerts);
    ProxyChk->setChecked(s.UseProxy);
    ProxyHostEdit->setText(QString::fromStdString(s.ProxyHost));
    ProxyPortaEdit->setText(QString::fromStdString(s.ProxyPort));
    ProxyUserEdit->setText(QString::fromStdString(s.ProxyUser));
    ProxySenhaEdit->setText(QString::fromStdString(s.ProxyPassword));
    // setChecked does not emit clicked, so ProxyChkClick does not run here and the fields have to
    // be enabled or disabled directly.
    for (QLineEdit* e : {ProxyHostEdit, ProxyPortaEdit, ProxyUserEdit, ProxySenhaEdit}) e->setEnabled(s.UseProxy);
    AbrirExplorerChk->setChecked(s.OpenExplorerAfterExtract);
    s.SoundsAllowed = true;
}

// Copies each control into the settings first and calls ApplySettingsToWindow only at the end, so
// the main window works from a complete set of new values. The dialog then closes with mrOk.
void TFormConfig::AplicarBtnClick() {
    TVornixSettings& s = *Settings_;
    s.ShowMethodColumn = ColunaCompressaoChk->isChecked();
    s.ShowCrcColumn = ColunaCRCChk->isChecked();
    s.ShowAttributesColumn = ColunaAtributosCHK->isChecked();
    s.ShowPositionColumn = ColunaPosicaoCHK->isChecked();
    s.ShowEncryptionColumn = ColunaCriptografiaCHK->isChecked();
    s.ShowVolumeColumn = ColunaVolumeIDChk->isChecked();
    s.ShowGridLines = ChkGridLines->isChecked();
    s.ShowZipComment = ComentariosChk->isChecked();
    s.VerifyAssociations = ChkAssociacao->isChecked();
    s.SoundEffects = ChkSons->isChecked();
    // The present mode is passed in as the fallback for a group without a tick, so it must be read
    // before the assignment replaces it.
    s.OpenFolderMode = RadioMode(RbIniciar1, RbIniciar2, RbIniciar3, s.OpenFolderMode);
    s.ExtractFolderMode = RadioMode(RbExtrair1, RbExtrair2, RbExtrair3, s.ExtractFolderMode);
    s.AddFolderMode = RadioMode(RbAdicionar1, RbAdicionar2, RbAdicionar3, s.AddFolderMode);
    s.OpenFixedFolder = IniciarPastaFixaEdit->text().toStdString();
    s.ExtractFixedFolder = ExtrairPastaFixaEdit->text().toStdString();
    s.AddFixedFolder = AdicionarPastaFixaEdit->text().toStdString();
    s.ViewerProgram = VisualizadorEdit->text().toStdString();
    s.VirusScanner = VirusEdit->text().toStdString();
    s.VirusScannerParams = VirusParametrosEdit->text().toStdString();
    // The registration is touched only when the tick differs from the stored setting. The new
    // value is stored first because it is also the argument that tells RegisterShellExtension what
    // to do.
    if (MenuContextoChk->isChecked() != s.ContextMenuEnabled) {
        s.ContextMenuEnabled = MenuContextoChk->isChecked();
        RegisterShellExtension(s.ContextMenuEnabled);
    }
    s.ShowExtractProgress = MostrarProgressExtrairChk->isChecked();
    s.ShowCompressProgress = MostrarProgressCompactarChk->isChecked();
    s.SfxConfigFile = ConfigEdit->text().toStdString();
    s.EmailProgram = EmailPrgEdit->text().toStdString();
    // Surrounding blanks are removed first, so a field holding only spaces counts as empty and
    // falls back to the system's temporary folder. A folder that was entered goes through
    // AddTrailingBackslash before it is stored.
    std::string temp = rtl::Trim(PastaTemporariaEdit->text().toStdString());
    s.TempFolder = temp.empty() ? GetSystemTempDir() : AddTrailingBackslash(temp);
    // Index -1 means that nothing is selected, and the stored level then stays. A level of 7, for
    // example, selects nothing in FormShow and is still 7 after applying.
    if (MetodoCb->currentIndex() >= 0) s.DefaultLevel = MetodoCb->currentIndex();
    s.ChannelAlerts = VornixTVOnlineChk->isChecked();
    s.UseProxy = ProxyChk->isChecked();
    s.ProxyHost = ProxyHostEdit->text().toStdString();
    s.ProxyPort = ProxyPortaEdit->text().toStdString();
    s.ProxyUser = ProxyUserEdit->text().toStdString();
    s.ProxyPassword = ProxySenhaEdit->text().toStdString();
    s.OpenExplorerAfterExtract = AbrirExplorerChk->isChecked();
    // Columns, grid lines, the channel timer and the writers' TempDir.
    s.ApplySettingsToWindow();
    done(mrOk);
}

// Nothing has to be undone for the controls, because their values reach the settings only in
// AplicarBtnClick.
void TFormConfig::CancelarBtnClick() { done(mrCancel); }

// The defaults go straight into the settings object, without waiting for the apply button, and
// FormShow then reloads all pages from it. Edits on the other pages are replaced as well.
// ApplySettingsToWindow is not called here.
void TFormConfig::ResetaBtnClick() {
    PlaySoundResource("CLICK");
    Settings_->DefaultSettings();
    FormShow();
}

void TFormConfig::PageControl1Change() { PlaySoundResource("CLICK"); }

void TFormConfig::ChkGridLinesClick() { PlaySoundResource("CLEK"); }

// Disabled fields keep their text, and AplicarBtnClick stores it even when the proxy is switched
// off, so the entries are still there when it is switched on again.
void TFormConfig::ProxyChkClick() {
    for (QLineEdit* e : {ProxyHostEdit, ProxyPortaEdit, ProxyUserEdit, ProxySenhaEdit})
        e->setEnabled(ProxyChk->isChecked());
}

// Called by eventFilter when the radio button receives the focus. Reaching it with Tab does not
// tick it, so the tick is set here before the focus moves to the folder field. The two methods
// below do the same for their groups.
void TFormConfig::RbIniciar3Click() {
    RbIniciar3->setChecked(true);
    IniciarPastaFixaEdit->setFocus();
}

void TFormConfig::RbExtrair3Click() {
    RbExtrair3->setChecked(true);
    ExtrairPastaFixaEdit->setFocus();
}

void TFormConfig::RbAdicionar3Click() {
    RbAdicionar3->setChecked(true);
    AdicionarPastaFixaEdit->setFocus();
}

void TFormConfig::PastaTemporariaEditPropertiesButtonClick() {
    PlaySoundResource("CLEK");
    PastaTemporariaEdit->setFocus();
    // The current text is handed over in folder, and the edit takes the string back only when the
    // chooser reports success. A cancelled choice leaves the field alone.
    std::string folder = PastaTemporariaEdit->text().toStdString();
    if (BrowseForFolder(this, LanguageText(txtTemporaryFolder), folder))
        PastaTemporariaEdit->setText(QString::fromStdString(folder));
}

// Shared by the three fixed folder buttons. Browsing implies the fixed folder choice, so the radio
// button is ticked before the chooser opens and stays ticked even if the user cancels; only the
// folder text depends on the outcome. The change reaches the settings on apply.
void TFormConfig::BrowseFixedFolder(QRadioButton* radio, QLineEdit* edit, QGroupBox* group) {
    PlaySoundResource("CLEK");
    edit->setFocus();
    radio->setChecked(true);
    std::string folder = edit->text().toStdString();
    if (BrowseForFolder(this, group->title().toStdString(), folder)) edit->setText(QString::fromStdString(folder));
}

void TFormConfig::IniciarPastaFixaEditPropertiesButtonClick() {
    BrowseFixedFolder(RbIniciar3, IniciarPastaFixaEdit, IniciarGroup_);
}

void TFormConfig::AdicionarPastaFixaEditPropertiesButtonClick() {
    BrowseFixedFolder(RbAdicionar3, AdicionarPastaFixaEdit, AdicionarGroup_);
}

void TFormConfig::ExtrairPastaFixaEditPropertiesButtonClick() {
    BrowseFixedFolder(RbExtrair3, ExtrairPastaFixaEdit, ExtrairGroup_);
}

void TFormConfig::ConfigEditPropertiesButtonClick() {
    PlaySoundResource("CLEK");
    ConfigEdit->setFocus();
    std::string chosen;
    // Self-extractor projects live with the user's data, not beside the program.
    ShowFileDialog(false, "", LanguageText(txtOpenTitle), chosen, 1, platform::DataDir(),
                   LanguageText(txtConfigFileFilter));
    // ShowFileDialog leaves chosen empty on cancel, and the earlier path then stays in the field.
    if (!chosen.empty()) ConfigEdit->setText(QString::fromStdString(chosen));
}

// Shared by the viewer, e-mail and virus scanner buttons. It passes no initial folder and offers
// all files, and like the other browse buttons it changes only the edit, not the settings.
void TFormConfig::BrowseProgram(QLineEdit* edit) {
    PlaySoundResource("CLEK");
    edit->setFocus();
    std::string chosen;
    ShowFileDialog(false, "", LanguageText(txtOpenTitle), chosen, 1, "", LanguageText(txtAllFilesFilter));
    if (!chosen.empty()) edit->setText(QString::fromStdString(chosen));
}

void TFormConfig::VisualizadorEditPropertiesButtonClick() { BrowseProgram(VisualizadorEdit); }
void TFormConfig::EmailPrgEditPropertiesButtonClick() { BrowseProgram(EmailPrgEdit); }
void TFormConfig::VirusEditPropertiesButtonClick() { BrowseProgram(VirusEdit); }

void TFormConfig::ChannelImgClick() { ShowChannel(false); }

// F1 does the same as a click on ChannelImg and is consumed here; other keys, among them Esc and
// Enter, keep the normal dialog behaviour.
void TFormConfig::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ChannelImgClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Serves the three fixed folder radio buttons and the ChannelImg label. Focus events are passed on
// after the handler, so the radio button still processes its own focus change, while the mouse
// release on the label is consumed.
bool TFormConfig::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == RbIniciar3) RbIniciar3Click();
        if (watched == RbExtrair3) RbExtrair3Click();
        if (watched == RbAdicionar3) RbAdicionar3Click();
    } else if (watched == ChannelImg && event->type() == QEvent::MouseButtonRelease) {
        ChannelImgClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Apply and cancel both end here, and Qt's reject, used for Esc and the window's close button,
// also calls done. The closing sound therefore has one place: BEEP for mrOk, CLICK for any other
// result.
void TFormConfig::done(int result) {
    PlaySoundResource(result == mrOk ? "BEEP" : "CLICK");
    QDialog::done(result);
}

int ExecuteFormConfig(bool ProgramLocationsPage) {
    auto form = std::make_unique<TFormConfig>(nullptr, FormPrincipal);
    if (ProgramLocationsPage) {
        // Changing the page emits currentChanged, which would play the page sound before the
        // dialog is even visible. The blocker silences PageControl1 until the end of this block,
        // so later changes by the user are heard.
        const QSignalBlocker quiet(form->PageControl1);
        form->PageControl1->setCurrentWidget(form->LocalProgramasTb);
    }
    // The result is mrOk after applying. By then the settings are already stored and active, so
    // the caller has nothing to copy, and the form is deleted on return.
    return RunModal(*form);
}

}  // namespace vornix
