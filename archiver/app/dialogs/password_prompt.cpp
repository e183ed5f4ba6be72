/*
 * Asks for the password of one named file, with three seed keys beside it, and offers OK, Skip and
 * Cancel. The constructor builds the widgets, gives them text numbers in the "Tag" property and
 * translates the form; the caller then fills in the file name and the edits. The buttons meet in
 * done(), which plays a sound and fills blank key edits before closing. One check box switches the
 * masking of the password and the keys together.
 */
#include "archiver/app/dialogs/password_prompt.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "archiver/app/form_routines.h"
#include "archiver/app/dialogs/prompt_pictures.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"
#include "rtl/sysutils.h"

namespace vornix {

TFrmSenha::TFrmSenha(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmSenha");
    setWindowTitle("391");
    // Stored as a property of the form, because the answer for a window that nobody can see has to
    // be known without a click.
    setProperty("RefusingResult", int(mrIgnore));  // Skip: the entry is left out, nothing is guessed

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(KeyPicture());
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setProperty("Tag", 424);
    ArquivoSenhaLbl = new QLabel(this);
    ArquivoSenhaLbl->setObjectName("ArquivoSenhaLbl");
    QFont bold = ArquivoSenhaLbl->font();
    bold.setBold(true);
    ArquivoSenhaLbl->setFont(bold);
    SenhaEdit = new QLineEdit(this);
    SenhaEdit->setObjectName("SenhaEdit");
    SenhaEdit->clear();
    SenhaEdit->setMinimumWidth(260);

    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setProperty("Tag", 187);
    OkBtn->setDefault(true);
    DescartarBtn = new QPushButton(this);
    DescartarBtn->setObjectName("DescartarBtn");
    DescartarBtn->setProperty("Tag", 425);
    DescartarBtn->setAutoDefault(false);
    CancelarBtn = new QPushButton(this);
    CancelarBtn->setObjectName("CancelarBtn");
    CancelarBtn->setProperty("Tag", 121);
    CancelarBtn->setAutoDefault(false);
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(DescartarBtn, &QPushButton::clicked, this, [this] { done(mrIgnore); });
    connect(CancelarBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });

    // A proper name of the cipher: the same in every language.
    SeedKeysGrp = new QGroupBox(" Zip 2.0 Seed Keys ", this);
    SeedKeysGrp->setObjectName("SeedKeysGrp");
    auto* keys = new QGridLayout(SeedKeysGrp);
    // One validator, owned by the form, serves the three edits. The "*" also accepts an empty
    // text, so a key can be cleared; typed or pasted text with other characters is refused.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    // Pointers to the member pointers let the loop assign the public fields; the order of both
    // arrays ties each label to its edit.
    QLabel** labels[] = {&SeedKey1Lbl, &SeedKey2Lbl, &SeedKey3Lbl};
    QLineEdit** edits[] = {&SeedKey1Edit, &SeedKey2Edit, &SeedKey3Edit};
    for (int i = 0; i < 3; ++i) {
        QLabel* l = *labels[i] = new QLabel(SeedKeysGrp);
        l->setObjectName(QString("SeedKey%1Lbl").arg(i + 1));
        // Gives the text numbers 931, 932 and 933, which therefore have to stay consecutive.
        l->setProperty("Tag", 931 + i);
        QLineEdit* e = *edits[i] = new QLineEdit(SeedKeysGrp);
        e->setObjectName(QString("SeedKey%1Edit").arg(i + 1));
        e->setMaxLength(9);
        e->setValidator(digits);
        l->setBuddy(e);
        // Label and edit alternate: i = 2 puts them in columns 4 and 5.
        keys->addWidget(l, 0, i * 2);
        keys->addWidget(e, 0, i * 2 + 1);
    }

    MascaraChk = new QCheckBox(this);
    MascaraChk->setObjectName("MascaraChk");
    MascaraChk->setProperty("Tag", 639);
    MascaraChk->setChecked(true);
    // Connected after setChecked(true), so that call does not reach MascaraChkClick while the form
    // is half built; the constructor calls it at the end instead. Later changes of the box, by the
    // user or by code, arrive through toggled.
    connect(MascaraChk, &QCheckBox::toggled, this, [this] { MascaraChkClick(); });

    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->addWidget(Label1);
    text->addWidget(ArquivoSenhaLbl);
    text->addWidget(SenhaEdit);
    text->addWidget(MascaraChk);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(DescartarBtn);
    buttons->addWidget(CancelarBtn);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(SeedKeysGrp);
    main->addLayout(buttons);
    // Ties the window to its size hint, so it grows when the caller sets a long file name and the
    // user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    TranslateForm(this);
    FixFormScaling(*this);
    (void)IsWindowsXP();  // plain panels: nothing to change
    MascaraChkClick();
}

void TFrmSenha::MascaraChkClick() {
    QLineEdit::EchoMode mode = MascaraChk->isChecked() ? QLineEdit::Password : QLineEdit::Normal;
    for (QLineEdit* e : {SenhaEdit, SeedKey1Edit, SeedKey2Edit, SeedKey3Edit}) e->setEchoMode(mode);
}

void TFrmSenha::done(int result) {
    // Only OK gets "BEEP"; Skip and Cancel both sound "CLICK".
    PlaySoundResource(result == mrOk ? "BEEP" : "CLICK");
    QLineEdit* edits[] = {SeedKey1Edit, SeedKey2Edit, SeedKey3Edit};
    // Runs for whatever result, and before QDialog::done, so the caller can read three filled key
    // edits after the form closes. An edit holding only spaces counts as empty.
    for (int i = 0; i < 3; ++i)
        if (rtl::Trim(edits[i]->text().toStdString()).empty()) edits[i]->setText(QString::number(kInitialSeedKeys[i]));
    QDialog::done(result);
}

}  // namespace vornix
