#pragma once
// The question shown when the archive kinds are not associated with us:
// associate now, or not, and perhaps never ask again.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vornix {

class TFrmAssociacao : public QDialog {
    Q_OBJECT

public:
    // Built, translated and centred; Yes gives mrYes (6), No and Escape give
    // mrCancel (2), which callers take as No.
    explicit TFrmAssociacao(QWidget* owner = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QCheckBox* NaoAvisarChk = nullptr;  // "Never display this message"
    QPushButton* Button1 = nullptr;     // Yes
    QPushButton* Button2 = nullptr;     // No
};

}  // namespace vornix
