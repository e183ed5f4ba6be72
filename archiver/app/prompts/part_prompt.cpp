/*
 * Asks for the path of a missing archive part. The caller fills ParteArquivoEdit and PartExtension
 * after construction; the user types a path or picks one through the replaceable FileDialog
 * function, which writes back into the same box. The answer buttons only close with a result:
 * whether the named file exists is not checked here, so that is left to whoever reads the box.
 */
#include "archiver/app/prompts/part_prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "archiver/app/dialogs/file_dialog.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/dialogs/prompt_pictures.h"
#include "ui/run_modal.h"
#include "archiver/app/shell_routines.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"
#include "rtl/sysutils.h"

namespace vornix {

// FileDialog starts as the program's own file dialog; as a public member it can be replaced before
// the browse button is clicked.
TFrmNovoVolume::TFrmNovoVolume(QWidget* parent) : QDialog(parent), FileDialog(ShowFileDialog) {
    setObjectName("FrmNovoVolume");
    setWindowTitle("234");
    setProperty("RefusingResult", int(mrCancel));

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(DiskPicture());
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setProperty("Tag", 839);
    Label1->setWordWrap(true);
    AvisoParteLbl = new QLabel(this);
    AvisoParteLbl->setObjectName("AvisoParteLbl");
    AvisoParteLbl->setProperty("Tag", 840);
    AvisoParteLbl->setWordWrap(true);
    ParteArquivoEdit = new QLineEdit(this);
    ParteArquivoEdit->setObjectName("ParteArquivoEdit");
    ParteArquivoEdit->setMinimumWidth(340);
    ParteArquivoBtn = new QToolButton(this);
    ParteArquivoBtn->setObjectName("ParteArquivoBtn");
    ParteArquivoBtn->setText("...");
    connect(ParteArquivoBtn, &QToolButton::clicked, this, [this] { ParteArquivoEditButtonClick(); });

    Button1 = new QPushButton(this);
    Button1->setObjectName("Button1");
    Button1->setProperty("Tag", 487);
    Button1->setDefault(true);
    Button2 = new QPushButton(this);
    Button2->setObjectName("Button2");
    Button2->setProperty("Tag", 284);
    Button2->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* text = new QVBoxLayout;
    text->addWidget(Label1);
    text->addWidget(AvisoParteLbl);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* box = new QHBoxLayout;
    // No gap, so the browse button looks like part of the box.
    box->setSpacing(0);
    box->addWidget(ParteArquivoEdit, 1);
    box->addWidget(ParteArquivoBtn);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(box);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);

    TranslateForm(this);
    FixFormScaling(*this);
}

// Put together at each click, so PartExtension may be set after construction. With ".z01" the
// filter ends in "|*.z01"; the extension must bring its own dot.
std::string TFrmNovoVolume::PartFilter() const {
    return LanguageText(txtAllFilesFilter) + "|" + LanguageText(txtPromptZipArchivePart) + "|*" + PartExtension;
}

void TFrmNovoVolume::ParteArquivoEditButtonClick() {
    PlaySoundResource("CLEK");
    ParteArquivoEdit->setFocus();
    std::string folder = rtl::ExtractFileDir(ParteArquivoEdit->text().toStdString());
    // The part's disk may be out of the drive, so a folder that cannot be reached is not offered
    // as the starting place.
    if (!FolderAccessible(folder)) folder.clear();
    std::string chosen;
    // With no function set nothing opens, and the box keeps its text.
    if (FileDialog)
        FileDialog(false, std::string(), LanguageText(txtPromptZipArchivePart), chosen, 1, folder, PartFilter());
    // When nothing was chosen the path already in the box stays.
    if (!chosen.empty()) ParteArquivoEdit->setText(QString::fromStdString(chosen));
}

void TFrmNovoVolume::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PlaySoundResource("NOTICIA");
}

// Both buttons come through here, so the sound is chosen by the result and not in their handlers.
void TFrmNovoVolume::done(int result) {
    PlaySoundResource(result == mrOk ? "BEEP" : "CLICK");
    QDialog::done(result);
}

}  // namespace vornix
