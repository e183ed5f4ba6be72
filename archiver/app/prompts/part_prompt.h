#pragma once
// The prompt for a missing part of a split archive (TFrmNovoVolume). The
// caller fills the box with the part's full path and PartExtension, runs it
// through RunModal and reads the box when the result is 1; 2 gives up (also
// the answer when nobody can see the window).
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vornix {

class TFrmNovoVolume : public QDialog {
    Q_OBJECT

public:
    explicit TFrmNovoVolume(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;         // text 839
    QLabel* AvisoParteLbl = nullptr;  // text 840
    QLineEdit* ParteArquivoEdit = nullptr;
    QToolButton* ParteArquivoBtn = nullptr;  // the box's browse button
    QPushButton* Button1 = nullptr;  // text 487, result 1
    QPushButton* Button2 = nullptr;  // text 284, result 2
    // Extension of the missing part with its dot (".z01").
    std::string PartExtension;

    // The open dialog the browse button uses: the program's file dialog.
    using FileDialogFunction =
        std::function<void(bool IsSave, const std::string& InitialName, const std::string& Title,
                           std::string& Chosen, int FilterIndex, const std::string& InitialFolder,
                           const std::string& Filter)>;
    FileDialogFunction FileDialog;

    // Text 518, then text 841 with "*" + PartExtension.
    std::string PartFilter() const;
    void ParteArquivoEditButtonClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace vornix
