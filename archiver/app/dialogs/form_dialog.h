#pragma once
// The program's own open and save dialog (what ShowFileDialog shows).
#include <memory>
#include <string>
#include <vector>

#include "archiver/app/dialogs/shell_browse_form.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace vornix {

// One choice of the "Files of type" list.
struct TFilterItemRec {
    std::string Mask;  // e.g. "*.zip"
};

// A name holds "*" or "?" (UTF-8 names: every byte is looked at).
bool HasWildcards(const std::string& name);

class TFormDialog : public TShellBrowseForm {
    Q_OBJECT

public:
    explicit TFormDialog(QWidget* parent = nullptr);
    ~TFormDialog() override;

    TPTShellCombo* PTShellCombo1;
    QLabel* LookInTxt;
    QLabel* FileNameTxt;
    QComboBox* FileNameEdt;
    QLabel* FilesOfTypeTxt;
    QComboBox* FileTypesCbx;
    QPushButton* OpenBtn;
    QPushButton* CancelBtn;
    QLabel* ChannelImg;

    // Set by the caller; FileName is also the answer.
    std::string FileName;
    std::string Title;
    std::string InitialDir;
    std::string DefaultExt;
    bool SaveMode = false;

    // Filter holds description and mask pairs, every part ended by "|" or
    // by the end of the text.
    void SetFilter(const std::string& Filter);
    // 1-based: selects and applies that filter; out of range selects the
    // first one without applying it.
    void SetFilterIndex(int Index);
    int FilterCount() const { return int(FFilters.size()); }
    const TFilterItemRec* SelectedFilter() const;

    // Handlers.
    void OpenBtnClick();
    void FileTypesCbxSelEndOk();
    void ArquivosLvChange();
    void ArquivosLvFolderChanged();
    void ChannelImgClick();
    void UpOneLevelBtnClick() override;
    void NovaPastaBtnClick() override;
    // Whether the dialog may close with `result` (1 Open or Save, 2 Cancel);
    // fills FileName when it may close with 1.
    bool FormCloseQuery(int result);

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool HistoryActive() const override { return FHistoryActive; }
    void ListFolderChanged(const std::string& folder) override;

private:
    void FormShow();
    void FormActivate();
    void FormClose();

    std::vector<std::unique_ptr<TFilterItemRec>> FFilters;
    bool FHistoryActive = false;
    bool FActivated = false;
};

}  // namespace vornix
