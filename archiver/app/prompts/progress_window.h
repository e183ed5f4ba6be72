#pragma once
// The modeless progress window of long operations.
#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vornix {

// The progress window. The operation's event handlers write its controls
// while the window is shown. It keeps a fixed size, refuses every close it
// did not ask for itself (ClosedByProgram), and minimizing it minimizes
// every window of the program. When the session ends or the application
// quits while it is shown, the running operation is cancelled first.
class TFrmProgress : public QWidget {
    Q_OBJECT

public:
    explicit TFrmProgress(QWidget* parent = nullptr);
    ~TFrmProgress() override;

    QLabel* PastaCaptionLbl = nullptr;   // text 23 "Path:"
    QLineEdit* PastaLb = nullptr;        // folder of the current file
    QLabel* ArquivoCaptionLbl = nullptr;  // text 24 "File:"
    QLineEdit* ArquivoLb = nullptr;      // the current file, with its percent
    QProgressBar* ProgressBar1 = nullptr;
    QGroupBox* TArqGrp = nullptr;  // text 324 " Total Size "
    QLabel* TArqLbl = nullptr;     // KB read
    QGroupBox* TBackupGrp = nullptr;  // text 325 "Compressed Size"
    QLabel* TBackupLbl = nullptr;     // KB written and the saving percent
    QGroupBox* TTotalGrp = nullptr;   // text 693 "Total Files"
    QLabel* TTotalLbl = nullptr;      // the current file number of the total
    QGroupBox* TUnidadeGrp = nullptr;  // text 326 "Disk free"
    QLabel* TUnidadeLbl = nullptr;     // KB left on the archive's disk
    QLabel* MensagemLb = nullptr;      // the operation message
    QPushButton* CancelarBtn = nullptr;  // text 25 "Abort"

    // Set when the program itself closes the window.
    bool ClosedByProgram = false;

    // Shows or hides the four total groups together, keeping the size fixed.
    void ShowTotals(bool show);
    // Empties the caption, the bar and every text.
    void ClearProgress();

    void CancelarBtnClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FixSize();
    void SessionEnding();
    bool FMinimizing = false;
};

// The one progress window while it is shown, else null.
extern QPointer<TFrmProgress> FrmProgress;

// Show creates the window when none exists, clears it and shows it (its
// detail groups and totals by Details); Show false closes and forgets it.
// Pending window events are processed either way. Nothing happens in a
// process without a widget application.
void ShowProgressWindow(bool Show, bool Details);

}  // namespace vornix
