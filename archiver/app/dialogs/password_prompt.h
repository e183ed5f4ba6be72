#pragma once
// The password prompt (TFrmSenha). The caller fills the file name, the
// password and the three seed-key boxes and their enabled state, runs it
// through RunModal and reads the result and the boxes: 1 OK, 5 Skip (also
// the answer when nobody can see the window), 2 Cancel.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vornix {

// The initial keys of the traditional zip cipher, which an empty key box
// stands for.
inline constexpr unsigned kInitialSeedKeys[3] = {305419896u, 591751049u, 878082192u};

class TFrmSenha : public QDialog {
    Q_OBJECT

public:
    explicit TFrmSenha(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;  // text 424
    QLabel* ArquivoSenhaLbl = nullptr;
    QLineEdit* SenhaEdit = nullptr;
    QPushButton* OkBtn = nullptr;        // text 187, result 1
    QPushButton* DescartarBtn = nullptr;  // text 425, result 5
    QPushButton* CancelarBtn = nullptr;   // text 121, result 2
    QGroupBox* SeedKeysGrp = nullptr;
    QLabel* SeedKey1Lbl = nullptr;
    QLabel* SeedKey2Lbl = nullptr;
    QLabel* SeedKey3Lbl = nullptr;
    QLineEdit* SeedKey1Edit = nullptr;
    QLineEdit* SeedKey2Edit = nullptr;
    QLineEdit* SeedKey3Edit = nullptr;
    QCheckBox* MascaraChk = nullptr;  // text 639

    void MascaraChkClick();
    // Plays the closing sound, gives every empty key box its initial key,
    // then closes with `result`.
    void done(int result) override;
};

}  // namespace vornix
