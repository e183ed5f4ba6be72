#pragma once
// The disk browser: shows the destination disk of a spanned archive or a
// backup with its free space, and can hand a removable disk to the desktop's
// disk utility for formatting.
#include <string>

#include "archiver/app/dialogs/shell_browse_form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vornix {

class TFrmExplorer : public TShellBrowseForm {
    Q_OBJECT

public:
    explicit TFrmExplorer(QWidget* parent = nullptr);
    ~TFrmExplorer() override;

    TPTShellCombo* PTShellCombo1;
    QLabel* AtualizarTxt;
    QLineEdit* EspacoLivreEdit;
    QPushButton* FormatarBtn;
    QPushButton* SairBtn;

    // Opened in the list when the window is activated, then cleared.
    std::string StartFolder;

    // The free space of the tree's folder, "" when it cannot be read.
    void ShowFreeSpace();
    // Enables FormatarBtn only when the folder's volume is a removable block
    // device and the desktop's disk utility (gnome-disks) is installed.
    void UpdateFormatButton();
    // The block device FormatarBtn would hand over ("" when none).
    std::string FormatDevice() const { return FDevice; }

    void SairBtnClick();
    void FormatarBtnClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormActivate();

    std::string FDevice;
    bool FActivated = false;
};

// What the callers of the disk browser do: sounds off, the browser on
// `folder` (a removable disk's format button enabled), shown modally, freed.
void ShowDiskBrowser(QWidget* owner, const std::string& folder);

}  // namespace vornix
