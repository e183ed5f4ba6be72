#pragma once
// TFrmMascara: asks for one or more include masks (separated by ",") and
// whether subfolders are included. The add dialog and the automation's
// file-selection windows open it.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vornix {

class TFrmMascara : public QDialog {
    Q_OBJECT

public:
    explicit TFrmMascara(QWidget* parent = nullptr);
    ~TFrmMascara() override;

    QLabel* Label1;
    QLineEdit* MascaraEdit;
    QLabel* DicaLbl;
    QCheckBox* SubPastasChk;  // checked when the form opens
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Plays "BEEP" for OK, "CLICK" otherwise, then closes with `result`.
    void done(int result) override;
    void reject() override { done(2); }
};

}  // namespace vornix
