#pragma once
// The last-actions log window (TFrmUltimasAcoes). The operation handlers
// add lines to UltimasAcoesMemo; the window is shown modally and empties the
// log whenever it closes.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vornix {

class TFrmUltimasAcoes : public QDialog {
    Q_OBJECT

public:
    explicit TFrmUltimasAcoes(QWidget* parent = nullptr);

    QPlainTextEdit* UltimasAcoesMemo = nullptr;
    QPushButton* Button1 = nullptr;            // "OK"
    QPushButton* CopiaClipBoardBtn = nullptr;  // text 750

    // Shows the window through RunModal; the log is empty afterwards, also
    // when nobody could see it.
    int Execute();

    void Button1Click();
    void CopiaClipBoardBtnClick();
    // Empties the log and puts the caption's text id back, so the next show
    // translates it again.
    void FormClose();
    // The last line's start in view, the text scrolled to the left.
    void ShowLineStarts();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace vornix
