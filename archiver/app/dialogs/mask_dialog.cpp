/*
 * Lays out a small form with a mask edit, a hint, a subfolder check box and OK and Cancel, and
 * plays a sound as it closes. The constructor gives the widgets text numbers as captions and has
 * the form translated before it takes its size. Both buttons and reject() meet in done(), with 1
 * for OK and 2 for giving up. The mask is not checked here; it stays in the public MascaraEdit for
 * the caller.
 */
#include "archiver/app/dialogs/mask_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "archiver/app/form_routines.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"

namespace vornix {

TFrmMascara::TFrmMascara(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmMascara");
    setWindowTitle("412");
    // A dialog frame without the minimize, maximize and help buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Label1 = new QLabel("411", this);
    Label1->setObjectName("Label1");
    Label1->setProperty("Tag", 411);
    MascaraEdit = new QLineEdit(this);
    MascaraEdit->setObjectName("MascaraEdit");
    Label1->setBuddy(MascaraEdit);
    DicaLbl = new QLabel("829", this);
    DicaLbl->setObjectName("DicaLbl");
    DicaLbl->setProperty("Tag", 829);
    DicaLbl->setWordWrap(true);
    SubPastasChk = new QCheckBox("413", this);
    SubPastasChk->setObjectName("SubPastasChk");
    SubPastasChk->setProperty("Tag", 413);
    SubPastasChk->setChecked(true);
    OkBtn = new QPushButton("187", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setProperty("Tag", 187);
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("121", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setProperty("Tag", 121);
    CancelBtn->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(MascaraEdit, 0, 1, 1, 3);
    grid->addWidget(DicaLbl, 1, 1, 1, 3);
    grid->addWidget(SubPastasChk, 2, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->addWidget(OkBtn, 3, 2);
    grid->addWidget(CancelBtn, 3, 3);

    connect(OkBtn, &QPushButton::clicked, this, [this] { done(1); });
    // Giving up yields 2, not QDialog::Rejected (0), so a caller must compare with 1 rather than
    // test for nonzero.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });

    // FormCreate.
    TranslateForm(this);
    FixFormScaling(*this);
    // Measured after translation, since the hint wraps and its final text decides the height.
    resize(380, sizeHint().height());
}

TFrmMascara::~TFrmMascara() = default;

void TFrmMascara::done(int result) {
    PlaySoundResource(result == 1 ? "BEEP" : "CLICK");
    QDialog::done(result);
}

}  // namespace vornix
