#pragma once
// The settings dialog: five pages mirroring the fields of TVornixSettings.
// OK stores the controls into the fields and has the main window apply them;
// Cancel stores nothing. The settings file is written when the main window
// closes, not here.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace vornix {

class TVornixSettings;

class TFormConfig : public QDialog {
    Q_OBJECT

public:
    // Builds and translates the dialog on the General page. Settings are the
    // fields it edits (the main window's).
    explicit TFormConfig(QWidget* owner = nullptr, TVornixSettings* Settings = nullptr);

    // Copies every field into its control (also run when the form is shown).
    void FormShow();
    // OK: stores the controls into the fields, in a fixed order, and closes.
    void AplicarBtnClick();
    void CancelarBtnClick();
    // Puts the defaults into the fields at once and shows them.
    void ResetaBtnClick();
    void PageControl1Change();
    void ChkGridLinesClick();  // every check box and radio button
    void ProxyChkClick();
    // Entering a "fixed folder" radio button ticks it and moves to its edit.
    void RbIniciar3Click();
    void RbExtrair3Click();
    void RbAdicionar3Click();
    // Browse buttons; a cancelled browse leaves the edit as it was.
    void PastaTemporariaEditPropertiesButtonClick();
    void ConfigEditPropertiesButtonClick();
    void IniciarPastaFixaEditPropertiesButtonClick();
    void AdicionarPastaFixaEditPropertiesButtonClick();
    void ExtrairPastaFixaEditPropertiesButtonClick();
    void VisualizadorEditPropertiesButtonClick();
    void EmailPrgEditPropertiesButtonClick();
    void VirusEditPropertiesButtonClick();
    void ChannelImgClick();

    void done(int result) override;

    QLabel* NoteLbl = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QPushButton* AplicarBtn = nullptr;
    QPushButton* CancelarBtn = nullptr;
    QLabel* ChannelImg = nullptr;

    // General
    QWidget* TabSheet4 = nullptr;
    QLineEdit* PastaTemporariaEdit = nullptr;
    QToolButton* PastaTemporariaBtn = nullptr;
    QCheckBox* VornixTVOnlineChk = nullptr;
    QCheckBox* ProxyChk = nullptr;
    QLineEdit* ProxyHostEdit = nullptr;
    QLineEdit* ProxyPortaEdit = nullptr;
    QLineEdit* ProxyUserEdit = nullptr;
    QLineEdit* ProxySenhaEdit = nullptr;
    QCheckBox* MenuContextoChk = nullptr;
    QCheckBox* MostrarProgressCompactarChk = nullptr;
    QCheckBox* MostrarProgressExtrairChk = nullptr;
    QLineEdit* ConfigEdit = nullptr;
    QToolButton* ConfigBtn = nullptr;
    QCheckBox* ChkAssociacao = nullptr;
    QCheckBox* ChkSons = nullptr;
    QPushButton* ResetaBtn = nullptr;

    // Main window
    QWidget* TabSheet1 = nullptr;
    QRadioButton* RbIniciar1 = nullptr;
    QRadioButton* RbIniciar2 = nullptr;
    QRadioButton* RbIniciar3 = nullptr;
    QLineEdit* IniciarPastaFixaEdit = nullptr;
    QToolButton* IniciarPastaFixaBtn = nullptr;
    QCheckBox* ChkGridLines = nullptr;
    QCheckBox* ComentariosChk = nullptr;
    QCheckBox* ColunaCompressaoChk = nullptr;
    QCheckBox* ColunaCRCChk = nullptr;
    QCheckBox* ColunaAtributosCHK = nullptr;
    QCheckBox* ColunaPosicaoCHK = nullptr;
    QCheckBox* ColunaCriptografiaCHK = nullptr;
    QCheckBox* ColunaVolumeIDChk = nullptr;

    // Add files
    QWidget* TabSheet5 = nullptr;
    QRadioButton* RbAdicionar1 = nullptr;
    QRadioButton* RbAdicionar2 = nullptr;
    QRadioButton* RbAdicionar3 = nullptr;
    QLineEdit* AdicionarPastaFixaEdit = nullptr;
    QToolButton* AdicionarPastaFixaBtn = nullptr;
    QComboBox* MetodoCb = nullptr;

    // Extract files
    QWidget* TabSheet6 = nullptr;
    QRadioButton* RbExtrair1 = nullptr;
    QRadioButton* RbExtrair2 = nullptr;
    QRadioButton* RbExtrair3 = nullptr;
    QLineEdit* ExtrairPastaFixaEdit = nullptr;
    QToolButton* ExtrairPastaFixaBtn = nullptr;
    QCheckBox* AbrirExplorerChk = nullptr;

    // Program locations
    QWidget* LocalProgramasTb = nullptr;
    QLineEdit* VisualizadorEdit = nullptr;
    QToolButton* VisualizadorBtn = nullptr;
    QLineEdit* VirusEdit = nullptr;
    QToolButton* VirusBtn = nullptr;
    QLineEdit* VirusParametrosEdit = nullptr;
    QLineEdit* EmailPrgEdit = nullptr;
    QToolButton* EmailPrgBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BrowseFixedFolder(QRadioButton* radio, QLineEdit* edit, QGroupBox* group);
    void BrowseProgram(QLineEdit* edit);

    TVornixSettings* Settings_;
    QGroupBox* IniciarGroup_ = nullptr;
    QGroupBox* AdicionarGroup_ = nullptr;
    QGroupBox* ExtrairGroup_ = nullptr;
};

// Shows the settings dialog modally on the main window's fields, on the
// program-locations page when asked; returns the modal result.
int ExecuteFormConfig(bool ProgramLocationsPage = false);

}  // namespace vornix
