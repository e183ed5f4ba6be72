/*
 * Builds a form that hands back its answer as text in TamanhoEdt together with the result 1. A
 * preset fills the edit and closes at once, while OK first rewrites the typed number with digit
 * groups and a unit. Closing the window any other way gives QDialog's rejected result, 0. Captions
 * such as "614" and "935" are text ids, which is why TranslateForm runs after all the widgets
 * exist.
 */
#include "archiver/app/dialogs/size_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"

namespace vornix {

namespace {

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression. A tag of 0 sets no property at all.
template <class W>
W* Named(W* w, const char* name, int tag) {
    w->setObjectName(name);
    if (tag) w->setProperty("Tag", tag);
    return w;
}

}  // namespace

std::string FormatDottedThousands(int64_t value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude
    // 9223372036854775808 does not fit in the signed type.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        // A dot goes before a digit when the number of digits still to write is a multiple of
        // three. For 1440 that holds at i = 1, with three left, giving "1.440"; the test i > 0
        // keeps 123 from becoming ".123".
        if (i > 0 && (n - i) % 3 == 0) out += '.';
        out += digits[size_t(i)];
    }
    return negative ? "-" + out : out;
}

TfrmSelecionaTamanho::TfrmSelecionaTamanho(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSelecionaTamanho");
    setWindowTitle("614");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    TamanhoGb = Named(new QGroupBox("935", this), "TamanhoGb", 935);
    DisqueteRb = Named(new QRadioButton("778", TamanhoGb), "DisqueteRb", 778);
    Zip100Rb = Named(new QRadioButton("100 MB (Zip 100 Disk)", TamanhoGb), "Zip100Rb", 0);
    Zip250Rb = Named(new QRadioButton("250 MB (Zip 250 Disk)", TamanhoGb), "Zip250Rb", 0);
    CDROM650Rb = Named(new QRadioButton("650 MB (CD-ROM)", TamanhoGb), "CDROM650Rb", 0);
    CDROM700Rb = Named(new QRadioButton("700 MB (CD-ROM)", TamanhoGb), "CDROM700Rb", 0);
    OutroTamanhoRB = Named(new QRadioButton("777", TamanhoGb), "OutroTamanhoRB", 777);
    OutroTamanhoRB->setChecked(true);
    TamanhoLbl = Named(new QLabel("777", TamanhoGb), "TamanhoLbl", 777);
    TamanhoEdt = Named(new QLineEdit(TamanhoGb), "TamanhoEdt", 0);
    TamanhoLbl->setBuddy(TamanhoEdt);
    // The unit buttons form a group of their own, apart from the presets.
    auto* units = new QWidget(TamanhoGb);
    // Radio buttons with the same parent exclude each other, so placed directly in TamanhoGb a
    // checked MB would clear OutroTamanhoRB.
    MBRb = Named(new QRadioButton("MB", units), "MBRb", 0);
    MBRb->setChecked(true);
    KBRb = Named(new QRadioButton("KB", units), "KBRb", 0);
    BytesRb = Named(new QRadioButton("Bytes", units), "BytesRb", 0);
    auto* unitsLayout = new QHBoxLayout(units);
    unitsLayout->setContentsMargins(0, 0, 0, 0);
    for (QRadioButton* b : {MBRb, KBRb, BytesRb}) unitsLayout->addWidget(b);
    OkBtn = Named(new QPushButton("&OK", this), "OkBtn", 0);
    OkBtn->setDefault(true);

    auto* grid = new QGridLayout(TamanhoGb);
    int row = 0;
    // The six choices take rows 0 to 5, and `row` is left at 6 for the label, the edit and the
    // units.
    for (QRadioButton* b : {DisqueteRb, Zip100Rb, Zip250Rb, CDROM650Rb, CDROM700Rb, OutroTamanhoRB})
        grid->addWidget(b, row++, 0, 1, 3);
    grid->addWidget(TamanhoLbl, row, 0);
    grid->addWidget(TamanhoEdt, row, 1);
    grid->addWidget(units, row, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TamanhoGb);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    layout->addLayout(buttons);

    // OutroTamanhoRB is left out because choosing it must keep the form open for typing. The
    // clicked signal does not fire for setChecked, so the initial checks above close nothing.
    for (QRadioButton* b : {DisqueteRb, Zip100Rb, Zip250Rb, CDROM650Rb, CDROM700Rb})
        connect(b, &QRadioButton::clicked, this, [this, b] { DisqueteRbClick(b); });
    for (QRadioButton* b : {MBRb, KBRb, BytesRb}) connect(b, &QRadioButton::clicked, this, [this] { BytesRbClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    TamanhoEdt->installEventFilter(this);

    // FormCreate.
    TranslateForm(this);
    FixFormScaling(*this);
    TamanhoEdt->setFocus();
}

TfrmSelecionaTamanho::~TfrmSelecionaTamanho() = default;

// Replaces whatever was typed. The text has to be in place before done(1), since the caller reads
// it after the form closes.
void TfrmSelecionaTamanho::DisqueteRbClick(QRadioButton* Sender) {
    PlaySoundResource("CLICK");
    // The floppy preset's caption is the translated text 778, which
    // ParseSizeText recognises in the current language.
    TamanhoEdt->setText(Sender == DisqueteRb ? QString::fromStdString(LanguageText(txtFloppySize)) : Sender->text());
    done(1);
}

void TfrmSelecionaTamanho::OkBtnClick() {
    PlaySoundResource("CLICK");
    // An empty edit stays empty instead of turning into a zero size. Otherwise 1440 with KB
    // checked becomes "1.440 KB", and MB applies when neither other unit is checked.
    if (!TamanhoEdt->text().isEmpty()) {
        const int64_t n = TextToInt64Def(TamanhoEdt->text().toStdString(), 0);
        const char* unit = KBRb->isChecked() ? " KB" : BytesRb->isChecked() ? " bytes" : " MB";
        TamanhoEdt->setText(QString::fromStdString(FormatDottedThousands(n) + unit));
    }
    done(1);
}

void TfrmSelecionaTamanho::BytesRbClick() { PlaySoundResource("CLICK"); }

bool TfrmSelecionaTamanho::eventFilter(QObject* watched, QEvent* event) {
    // TamanhoEdtKeyPress: letters, "," and "." are refused.
    if (watched == TamanhoEdt && event->type() == QEvent::KeyPress) {
        // Returning true stops the key before the edit sees it. Keys without text, such as the
        // arrows, and control characters, such as Backspace, pass through.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty() && (text.at(0).isLetter() || text.at(0) == ',' || text.at(0) == '.')) return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vornix
