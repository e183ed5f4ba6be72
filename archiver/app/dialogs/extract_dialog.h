#pragma once
// The extract dialog: the destination folder (typed, one of the ten recent
// ones, or browsed) and the extraction options. The caller presets the
// options, runs it and reads them back after a result of 1.
#include <string>

#include "archiver/app/dialogs/shell_browse_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vornix {

class TfrmExtract : public TShellBrowseForm {
    Q_OBJECT

public:
    explicit TfrmExtract(QWidget* parent = nullptr);
    ~TfrmExtract() override;

    QLabel* DestinoTxt;
    QComboBox* DestinoCb;  // the ten recent folders, empty ones included
    QCheckBox* UsaPastaChk;
    QCheckBox* AbrirExplorerChk;
    QGroupBox* ArquivosGb;
    QRadioButton* SobrescreverChk;
    QRadioButton* ConfirmarSobrescreverChk;
    QGroupBox* ExtrairGb;
    QRadioButton* SelecionadosRb;
    QRadioButton* TodosRb;
    QRadioButton* MascaraRb;
    QLineEdit* MascaraEdit;
    QLabel* ExemploTxt;
    QPushButton* ExtrairBtn;
    QPushButton* CancelBtn;
    QLabel* DicaImg2;

    // The folder the dialog opens at.
    std::string StartFolder;

    // Handlers.
    void ExtrairBtnClick();
    void GoToDestination();
    void SaveRecentFolders();
    void UsaPastaChkClick();
    void DicaImg2Click();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ListFolderChanged(const std::string& folder) override;

private:
    void FormShow();
    void FormClose(int result);
    // Offers to create the missing destination; true when it exists now.
    bool OfferToCreate(const std::string& folder);

    bool FShown = false;
};

}  // namespace vornix
