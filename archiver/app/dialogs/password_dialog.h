#pragma once
// TFrmPassword: the archive password with its confirmation and the three
// seed keys of the traditional zip cipher. The caller presets the edits,
// enables the seed keys when they apply and reads everything back after a
// result of 1. The password is never written to a log or to stderr.
#include <QDialog>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vornix {

// The three initial key words of the traditional PKWARE cipher, which a
// blank seed-key edit stands for.
inline constexpr uint32_t kInitialSeedKey1 = 0x12345678u;  // 305419896
inline constexpr uint32_t kInitialSeedKey2 = 0x23456789u;  // 591751049
inline constexpr uint32_t kInitialSeedKey3 = 0x34567890u;  // 878082192

class TFrmPassword : public QDialog {
    Q_OBJECT

public:
    explicit TFrmPassword(QWidget* parent = nullptr);
    ~TFrmPassword() override;

    QLabel* Image1;
    QLabel* SenhaLbl;
    QLineEdit* SenhaEdit;
    QLabel* ConfirmacaoLbl;
    QLineEdit* ConfirmacaoEdit;
    QCheckBox* MascaraChk;  // checked when the form opens
    QLabel* AvisoLbl;
    QGroupBox* SeedKeysGb;
    QLabel* SeedKey1Lbl;
    QLabel* SeedKey2Lbl;
    QLabel* SeedKey3Lbl;
    QLineEdit* SeedKey1Edit;  // digits only, at most 9
    QLineEdit* SeedKey2Edit;
    QLineEdit* SeedKey3Edit;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Enables or disables the three seed-key labels and edits.
    void EnableSeedKeys(bool enable);
    // A seed-key edit read as a number, `def` when blank or not a number.
    static uint32_t SeedKeyOf(const QLineEdit& edit, uint32_t def);

    void MascaraChkClick();
    // A mismatched confirmation shows error 394/395 and keeps the form open
    // with the confirmation cleared and focused.
    void OkBtnClick();

    void done(int result) override;
    void reject() override { done(2); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Blank seed-key edits get the initial key words in decimal.
    void FormClose();
};

}  // namespace vornix
