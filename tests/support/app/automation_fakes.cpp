/*
 * Constructors that fill the widget pointers inherited from each seam class with real Qt widgets,
 * so code that reads or writes those controls can run against a fake.
 */
#include "tests/support/app/automation_fakes.h"

namespace apptest {

// Every control takes `this` as its parent, so Qt deletes it with the fake and no destructor is
// needed.
FakeFrmExecuta::FakeFrmExecuta(QWidget* owner) : TFrmExecuta(owner) {
    StatusLabel = new QLabel(this);
    ArquivoEdit = new QLineEdit(this);
    ArquivoZipEdit = new QLineEdit(this);
    ProgressScript = new QProgressBar(this);
    ProgressScriptIndividual = new QProgressBar(this);
    TTotalLbl = new QLabel(this);
    TArqLbl = new QLabel(this);
    TBackupLbl = new QLabel(this);
    TUnidadeLbl = new QLabel(this);
}

FakeFrmScripts::FakeFrmScripts(QWidget* owner) : TFrmScripts(owner) {
    LimpaDiscosChk = new QCheckBox(this);
    CaminhoEdit = new QLineEdit(this);
}

FakeFormSFX::FakeFormSFX(QWidget* owner) : TFormSFX(owner) {
    ConfigEdit = new QLineEdit(this);
    DestinoEdit = new QLineEdit(this);
    ProgressBar1 = new QProgressBar(this);
    ArquivosLb = new QListWidget(this);
    ArquivosInternosLb = new QListWidget(this);
}

}  // namespace apptest
