#pragma once
// The prompt for another disk (TFrmNovoDisco): the caller sets the message
// and the folder, shows it through RunModal and reads the result: 1 to go
// on, 2 to give up (also the answer when nobody can see the window).
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace vornix {

class TFrmNovoDisco : public QDialog {
    Q_OBJECT

public:
    explicit TFrmNovoDisco(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* MensagemLb = nullptr;
    QPushButton* NavegaBtn = nullptr;  // text 414 "&Visualize Disk"
    QPushButton* Button1 = nullptr;    // text 487 "&Continue", result 1
    QPushButton* Button2 = nullptr;    // text 284 "A&bort", result 2
    // The folder the browse button shows; a file name in it is ignored.
    std::string DiskFolder;

    void NavegaBtnClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the disk browser over Folder (its format button enabled only for a
// removable disk) modally: the program's own disk browser unless another
// function was set.
using DiskBrowserFunction = std::function<void(QWidget* Parent, const std::string& Folder, bool Removable)>;
// Returns the previous one; an empty function removes it.
DiskBrowserFunction SetDiskBrowser(DiskBrowserFunction browser);

}  // namespace vornix
