#include "archiver/app/prompts/last_actions.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "archiver/app/form_routines.h"
#include "ui/run_modal.h"
#include "ui/translate_form.h"

namespace vornix {

TFrmUltimasAcoes::TFrmUltimasAcoes(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmUltimasAcoes");
    setProperty("Tag", 746);
    setWindowTitle("746");
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);

    UltimasAcoesMemo = new QPlainTextEdit(this);
    UltimasAcoesMemo->setObjectName("UltimasAcoesMemo");
    UltimasAcoesMemo->setReadOnly(true);
    UltimasAcoesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    UltimasAcoesMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    CopiaClipBoardBtn = new QPushButton(this);
    CopiaClipBoardBtn->setObjectName("CopiaClipBoardBtn");
    CopiaClipBoardBtn->setProperty("Tag", 750);
    CopiaClipBoardBtn->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(CopiaClipBoardBtn, &QPushButton::clicked, this, [this] { CopiaClipBoardBtnClick(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CopiaClipBoardBtn);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(UltimasAcoesMemo, 1);
    main->addLayout(buttons);
    resize(560, 360);
}

void TFrmUltimasAcoes::showEvent(QShowEvent* event) {
    // The caption holds its text id until the window is translated; a
    // caption already translated is not a number to translate again.
    if (windowTitle() == "746") TranslateForm(this);
    FixFormScaling(*this);
    QDialog::showEvent(event);
    ShowLineStarts();
}

void TFrmUltimasAcoes::ShowLineStarts() {
    // The lines were appended with the cursor at the end of the last one:
    // it goes to that line's start, so the names show from their left.
    QTextCursor cursor = UltimasAcoesMemo->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    UltimasAcoesMemo->setTextCursor(cursor);
    UltimasAcoesMemo->horizontalScrollBar()->setValue(0);
}

int TFrmUltimasAcoes::Execute() {
    // Translated here too: a run without a display never shows the window,
    // but its caption is what the refusal names.
    TranslateForm(this);
    ShowLineStarts();
    int result = RunModal(*this);
    FormClose();
    return result;
}

void TFrmUltimasAcoes::Button1Click() { done(mrOk); }

void TFrmUltimasAcoes::CopiaClipBoardBtnClick() {
    UltimasAcoesMemo->selectAll();
    UltimasAcoesMemo->copy();
    done(mrOk);
}

void TFrmUltimasAcoes::FormClose() {
    setWindowTitle("746");
    UltimasAcoesMemo->clear();
}

void TFrmUltimasAcoes::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace vornix
