#pragma once
// The question before an existing file is replaced (TfrmOverwrite). The
// caller fills the labels and icons, shows or hides the new-name box, runs
// it through RunModal and reads the result and the box: 6 Yes, 7 No, 5 Yes
// to all, 3 No to all (also the answer when nobody can see the window, so
// existing files are kept), 2 Cancel.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vornix {

class TfrmOverwrite : public QDialog {
    Q_OBJECT

public:
    explicit TfrmOverwrite(QWidget* parent = nullptr);

    QLabel* TituloLbl = nullptr;  // the file name in double quotes
    QLabel* Label3 = nullptr;     // text 416
    QLabel* Image2 = nullptr;
    QLabel* TamanhoOriginalLbl = nullptr;
    QLabel* DataOriginalLbl = nullptr;
    QLabel* Label1 = nullptr;  // text 456
    QLabel* Image3 = nullptr;
    QLabel* TamanhoDestinoLbl = nullptr;
    QLabel* DataDestinoLbl = nullptr;
    QLabel* NovoNomeLbl = nullptr;  // text 658
    QLineEdit* NovoArquivoEdit = nullptr;
    QPushButton* YesBtn = nullptr;       // 6
    QPushButton* NoBtn = nullptr;        // 7
    QPushButton* SimTodosBtn = nullptr;  // 5
    QPushButton* NaoTodosBtn = nullptr;  // 3
    QPushButton* BitBtn4 = nullptr;      // 2

    // Shows or hides the new-name label and box together.
    void ShowNewName(bool show);
    // Normalizes the new-name box, then closes with `result`.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};

// The new name as the user meant it: trimmed, every "\" turned into "/",
// one leading "/" removed, trimmed again (a name relative to the folder
// being written).
std::string NormalizeNewName(const std::string& name);

}  // namespace vornix
