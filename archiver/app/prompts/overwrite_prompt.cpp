/*
 * Asks what to do with a file that already exists and returns one of five answers. One table in
 * the constructor ties each button to its text id and its result, and a click plays a sound and
 * goes to done. There the new-name box is normalized before the dialog closes, so a caller that
 * reads it after the modal run gets a cleaned relative name whatever the answer was.
 */
#include "archiver/app/prompts/overwrite_prompt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "archiver/app/form_routines.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Tag 0 sets no text id, which suits the labels whose text or picture the caller fills in.
QLabel* NamedLabel(QWidget* parent, const char* name, int tag = 0) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    if (tag) l->setProperty("Tag", tag);
    return l;
}

}  // namespace

// The slashes are turned first so that a leading "\" is also removed: " \docs\a.txt " gives
// "docs/a.txt". The second trim takes blanks that stood behind the slash, as in "/ a". Just one
// slash goes, so "//a" gives "/a", and an empty name stays empty.
std::string NormalizeNewName(const std::string& name) {
    std::string s = rtl::Trim(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    if (!s.empty() && s[0] == '/') s.erase(0, 1);
    return rtl::Trim(s);
}

TfrmOverwrite::TfrmOverwrite(QWidget* parent) : QDialog(parent) {
    setObjectName("frmOverwrite");
    setWindowTitle("415");
    setProperty("RefusingResult", int(mrAbort));  // No to all: nothing is replaced

    TituloLbl = NamedLabel(this, "TituloLbl");
    QFont bold = TituloLbl->font();
    bold.setBold(true);
    TituloLbl->setFont(bold);
    Label3 = NamedLabel(this, "Label3", 416);
    Image2 = NamedLabel(this, "Image2");
    TamanhoOriginalLbl = NamedLabel(this, "TamanhoOriginalLbl");
    DataOriginalLbl = NamedLabel(this, "DataOriginalLbl");
    Label1 = NamedLabel(this, "Label1", 456);
    Image3 = NamedLabel(this, "Image3");
    TamanhoDestinoLbl = NamedLabel(this, "TamanhoDestinoLbl");
    DataDestinoLbl = NamedLabel(this, "DataDestinoLbl");
    for (QLabel* i : {Image2, Image3}) i->setFixedSize(36, 36);
    NovoNomeLbl = NamedLabel(this, "NovoNomeLbl", 658);
    NovoArquivoEdit = new QLineEdit(this);
    NovoArquivoEdit->setObjectName("NovoArquivoEdit");
    NovoNomeLbl->setBuddy(NovoArquivoEdit);

    // The first member is a reference to the class's own pointer, so creating a button through the
    // table fills YesBtn and the others. The table's order is also the order on screen.
    struct B {
        QPushButton*& button;
        const char* name;
        int tag;
        int result;
    } buttons[] = {{YesBtn, "YesBtn", 232, mrYes},         {NoBtn, "NoBtn", 233, mrNo},
                   {SimTodosBtn, "SimTodosBtn", 417, mrIgnore}, {NaoTodosBtn, "NaoTodosBtn", 657, mrAbort},
                   {BitBtn4, "BitBtn4", 121, mrCancel}};
    auto* row = new QHBoxLayout;
    for (B& b : buttons) {
        b.button = new QPushButton(this);
        b.button->setObjectName(b.name);
        b.button->setProperty("Tag", b.tag);
        b.button->setAutoDefault(false);
        // Copied because the lambda outlives the table, which is local to the constructor.
        int result = b.result;
        connect(b.button, &QPushButton::clicked, this, [this, result] {
            PlaySoundResource("BEEP");
            done(result);
        });
        row->addWidget(b.button);
    }
    // Enter in the new-name box therefore answers Yes, result 6.
    YesBtn->setDefault(true);

    auto* files = new QGridLayout;
    files->addWidget(Label3, 0, 0, 1, 3);
    files->addWidget(Image2, 1, 0, 2, 1);
    files->addWidget(TamanhoOriginalLbl, 1, 1);
    files->addWidget(DataOriginalLbl, 2, 1);
    files->addWidget(Label1, 3, 0, 1, 3);
    files->addWidget(Image3, 4, 0, 2, 1);
    files->addWidget(TamanhoDestinoLbl, 4, 1);
    files->addWidget(DataDestinoLbl, 5, 1);
    // The empty third column takes the spare width and keeps the size and date next to their
    // picture.
    files->setColumnStretch(2, 1);
    files->setColumnMinimumWidth(0, 44);
    auto* name = new QHBoxLayout;
    name->addWidget(NovoNomeLbl);
    name->addWidget(NovoArquivoEdit, 1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(TituloLbl);
    main->addLayout(files);
    main->addLayout(name);
    main->addLayout(row);
    main->setSizeConstraint(QLayout::SetFixedSize);

    TranslateForm(this);
    FixFormScaling(*this);
}

// Hiding keeps the box's text, and done still normalizes it.
void TfrmOverwrite::ShowNewName(bool show) {
    NovoNomeLbl->setVisible(show);
    NovoArquivoEdit->setVisible(show);
}

void TfrmOverwrite::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PlaySoundResource("NOTICIA");
}

void TfrmOverwrite::done(int result) {
    NovoArquivoEdit->setText(QString::fromStdString(NormalizeNewName(NovoArquivoEdit->text().toStdString())));
    QDialog::done(result);
}

}  // namespace vornix
