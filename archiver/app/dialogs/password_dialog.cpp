/*
 * Runs the form that takes a password twice, plus three numeric seed keys. The constructor builds
 * and translates the widgets and then applies the masking state. OK passes through OkBtnClick,
 * which compares the two passwords before it calls done(1), while Cancel, Escape and reject() go
 * straight to done(2). Whatever the result, done() fills blank seed-key edits before the form
 * closes, so they hold text when the caller reads them.
 */
#include "archiver/app/dialogs/password_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "archiver/app/dialogs/prompt_pictures.h"
#include "ui/translate_form.h"

namespace vornix {

namespace {

// Sets the object name and, unless tag is 0, the text number, and returns the same pointer so that
// a widget can be created and named in one expression.
template <class W>
W* Named(W* w, const char* name, int tag) {
    w->setObjectName(name);
    if (tag) w->setProperty("Tag", tag);
    return w;
}

}  // namespace

TFrmPassword::TFrmPassword(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmPassword");
    setWindowTitle("391");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    Image1 = Named(new QLabel(this), "Image1", 0);
    Image1->setPixmap(KeyPicture(48));
    SenhaLbl = Named(new QLabel("375", this), "SenhaLbl", 375);
    SenhaEdit = Named(new QLineEdit(this), "SenhaEdit", 0);
    SenhaLbl->setBuddy(SenhaEdit);
    ConfirmacaoLbl = Named(new QLabel("638", this), "ConfirmacaoLbl", 638);
    ConfirmacaoEdit = Named(new QLineEdit(this), "ConfirmacaoEdit", 0);
    ConfirmacaoLbl->setBuddy(ConfirmacaoEdit);
    MascaraChk = Named(new QCheckBox("639", this), "MascaraChk", 639);
    AvisoLbl = Named(new QLabel("934", this), "AvisoLbl", 934);
    AvisoLbl->setStyleSheet("color: red;");
    AvisoLbl->setWordWrap(true);
    SeedKeysGb = Named(new QGroupBox(" Zip 2.0 Seed Keys ", this), "SeedKeysGb", 0);
    SeedKey1Lbl = Named(new QLabel("931", SeedKeysGb), "SeedKey1Lbl", 931);
    SeedKey2Lbl = Named(new QLabel("932", SeedKeysGb), "SeedKey2Lbl", 932);
    SeedKey3Lbl = Named(new QLabel("933", SeedKeysGb), "SeedKey3Lbl", 933);
    SeedKey1Edit = Named(new QLineEdit(SeedKeysGb), "SeedKey1Edit", 0);
    SeedKey2Edit = Named(new QLineEdit(SeedKeysGb), "SeedKey2Edit", 0);
    SeedKey3Edit = Named(new QLineEdit(SeedKeysGb), "SeedKey3Edit", 0);
    auto* seeds = new QGridLayout(SeedKeysGb);
    int column = 0;
    // column advances twice per pass, so the labels land in columns 0, 2 and 4 and the edits in 1,
    // 3 and 5.
    for (auto [label, edit] : {std::pair{SeedKey1Lbl, SeedKey1Edit}, std::pair{SeedKey2Lbl, SeedKey2Edit},
                               std::pair{SeedKey3Lbl, SeedKey3Edit}}) {
        // Nine digits allow at most 999999999, below the 32-bit limit of 4294967295, and the three
        // initial keys have exactly nine digits.
        edit->setMaxLength(9);
        // The form filters the keys of these three edits; see eventFilter.
        edit->installEventFilter(this);
        label->setBuddy(edit);
        seeds->addWidget(label, 0, column++);
        seeds->addWidget(edit, 0, column++);
    }
    OkBtn = Named(new QPushButton("187", this), "OkBtn", 187);
    OkBtn->setDefault(true);
    CancelBtn = Named(new QPushButton("121", this), "CancelBtn", 121);
    CancelBtn->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Image1, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(SenhaLbl, 0, 1);
    grid->addWidget(SenhaEdit, 0, 2, 1, 2);
    grid->addWidget(ConfirmacaoLbl, 1, 1);
    grid->addWidget(ConfirmacaoEdit, 1, 2, 1, 2);
    grid->addWidget(MascaraChk, 2, 2, 1, 2);
    grid->addWidget(AvisoLbl, 3, 0, 1, 4);
    grid->addWidget(SeedKeysGb, 4, 0, 1, 4);
    grid->addWidget(OkBtn, 5, 2);
    grid->addWidget(CancelBtn, 5, 3);
    grid->setColumnStretch(2, 1);

    // clicked is emitted for the user's clicks but not by setChecked, so code that changes the box
    // must call MascaraChkClick itself, as the end of this constructor does.
    connect(MascaraChk, &QCheckBox::clicked, this, [this] { MascaraChkClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });

    // FormCreate.
    TranslateForm(this);
    FixFormScaling(*this);
    MascaraChk->setChecked(true);
    MascaraChkClick();
    resize(420, sizeHint().height());
}

TFrmPassword::~TFrmPassword() = default;

// Disables the labels and edits one by one and leaves the group box itself enabled.
void TFrmPassword::EnableSeedKeys(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{SeedKey1Lbl, SeedKey2Lbl, SeedKey3Lbl, SeedKey1Edit,
                                                      SeedKey2Edit, SeedKey3Edit})
        w->setEnabled(enable);
}

uint32_t TFrmPassword::SeedKeyOf(const QLineEdit& edit, uint32_t def) {
    // Widening def to 64 bits keeps values above 2147483647 positive.
    const int64_t v = TextToInt64Def(edit.text().toStdString(), int64_t(def));
    // Nine digits always fit; the key word keeps the low 32 bits.
    return uint32_t(uint64_t(v));
}

// Applies one echo mode to both passwords and the seed keys; the texts stay unchanged.
void TFrmPassword::MascaraChkClick() {
    const QLineEdit::EchoMode mode = MascaraChk->isChecked() ? QLineEdit::Password : QLineEdit::Normal;
    for (QLineEdit* e : {SenhaEdit, ConfirmacaoEdit, SeedKey1Edit, SeedKey2Edit, SeedKey3Edit}) e->setEchoMode(mode);
}

void TFrmPassword::OkBtnClick() {
    // The comparison is exact, including case and spaces. Two empty edits match, so an empty
    // password is accepted.
    if (SenhaEdit->text() != ConfirmacaoEdit->text()) {
        ShowMessageBox(LanguageText(txtPasswordMismatch) + "\n\n" + LanguageText(txtPleaseRetry), TMessageBoxKind::mbkError, kOkButton);
        ConfirmacaoEdit->clear();
        ConfirmacaoEdit->setFocus();
        return;
    }
    done(1);
}

void TFrmPassword::keyPressEvent(QKeyEvent* event) {
    // Escape gives the same result as Cancel. Other keys go on to QDialog, where Enter presses the
    // default button.
    if (event->key() == Qt::Key_Escape) {
        done(2);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFrmPassword::eventFilter(QObject* watched, QEvent* event) {
    // SeedKey1EditKeyPress: only digits and backspace reach the seed-key edits.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Returning true swallows the key. Only printable characters are tested: Tab, Enter and
        // Ctrl combinations carry no text or a control character and must pass for navigation and
        // shortcuts to work.
        if (!text.isEmpty() && key->key() != Qt::Key_Backspace && text.at(0).isPrint() && !text.at(0).isDigit())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// An edit with nothing but spaces counts as blank: the first one then becomes "305419896".
void TFrmPassword::FormClose() {
    const std::pair<QLineEdit*, uint32_t> seeds[] = {
        {SeedKey1Edit, kInitialSeedKey1}, {SeedKey2Edit, kInitialSeedKey2}, {SeedKey3Edit, kInitialSeedKey3}};
    for (auto [edit, key] : seeds)
        if (edit->text().trimmed().isEmpty()) edit->setText(QString::number(key));
}

void TFrmPassword::done(int result) {
    // Must run before QDialog::done, so that code reacting to the close already finds the numbers.
    FormClose();
    QDialog::done(result);
}

}  // namespace vornix
