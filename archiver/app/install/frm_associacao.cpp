/*
 * Builds the dialog that asks whether to associate the archive kinds, entirely in its constructor.
 * Widgets first get numeric tags in place of texts, then TranslateForm runs, and only then is the
 * size taken and the window centred. The buttons end the dialog with a result code, while the
 * check box is left for the caller to read.
 */
#include "archiver/app/install/frm_associacao.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "archiver/app/form_routines.h"
#include "ui/run_modal.h"
#include "ui/translate_form.h"

namespace vornix {

TFrmAssociacao::TFrmAssociacao(QWidget* owner) : QDialog(owner) {
    setObjectName("FrmAssociacao");
    // The title, like the Tag values below, is a number and not a text to show; TranslateForm has
    // to run before the dialog appears.
    setWindowTitle("234");
    setProperty("RefusingResult", int(mrCancel));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setProperty("Tag", -1);
    panel->setFrameShape(QFrame::StyledPanel);

    Label1 = new QLabel(panel);
    Label1->setObjectName("Label1");
    Label1->setProperty("Tag", 229);
    Label1->setWordWrap(true);
    Label2 = new QLabel(panel);
    Label2->setObjectName("Label2");
    Label2->setProperty("Tag", 230);
    NaoAvisarChk = new QCheckBox(panel);
    NaoAvisarChk->setObjectName("NaoAvisarChk");
    NaoAvisarChk->setProperty("Tag", 231);

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(Label1);
    panelLayout->addSpacing(8);
    panelLayout->addWidget(Label2);
    panelLayout->addSpacing(8);
    panelLayout->addWidget(NaoAvisarChk);

    Button1 = new QPushButton(this);
    Button1->setObjectName("Button1");
    Button1->setProperty("Tag", 232);
    // Enter therefore answers Yes.
    Button1->setDefault(true);
    Button2 = new QPushButton(this);
    Button2->setObjectName("Button2");
    Button2->setProperty("Tag", 233);
    // Closing through done() hands the code to whoever runs the dialog; the form itself associates
    // nothing.
    connect(Button1, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);

    // Has to come before the sizing below, because the size hint depends on the length of the
    // final texts.
    TranslateForm(this);
    FixFormScaling(*this);
    setFixedWidth(420);
    adjustSize();
    setFixedSize(sizeHint());
    // Needs the final size, since half of it is subtracted. A 420 x 200 dialog in a 1920 x 1040
    // area at the origin goes to (959 - 209, 519 - 99) = (750, 420). Without a screen the position
    // is left alone.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

}  // namespace vornix
