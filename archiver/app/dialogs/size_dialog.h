#pragma once
// TfrmSelecionaTamanho: the size of each part of a split archive, as a
// preset caption or a number with its unit. The caller reads TamanhoEdt
// after a result of 1 and turns it into bytes with ParseSizeText.
#include <QDialog>
#include <cstdint>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vornix {

// `value` with its digits in groups of three separated by "." ("1.440").
std::string FormatDottedThousands(int64_t value);

class TfrmSelecionaTamanho : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSelecionaTamanho(QWidget* parent = nullptr);
    ~TfrmSelecionaTamanho() override;

    QGroupBox* TamanhoGb;
    QRadioButton* DisqueteRb;
    QRadioButton* Zip100Rb;
    QRadioButton* Zip250Rb;
    QRadioButton* CDROM650Rb;
    QRadioButton* CDROM700Rb;
    QRadioButton* OutroTamanhoRB;  // checked when the form opens
    QLabel* TamanhoLbl;
    QLineEdit* TamanhoEdt;  // the active control
    QRadioButton* MBRb;     // checked when the form opens
    QRadioButton* KBRb;
    QRadioButton* BytesRb;
    QPushButton* OkBtn;

    // A preset puts its caption into TamanhoEdt and closes with 1 at once.
    void DisqueteRbClick(QRadioButton* Sender);
    // Writes the typed number back with digit groups and the unit; closes
    // with 1 (also when the edit is empty).
    void OkBtnClick();
    void BytesRbClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vornix
