/*
 * Asks the user, modally, to put in another disk and to go on or give up. The constructor builds
 * and translates the window, the caller then sets MensagemLb and DiskFolder, and both answer
 * buttons end in done, which plays a sound and closes with the result. The browse button leaves
 * the question open: it works out the folder part of DiskFolder and passes it to a replaceable
 * function kept in one variable for the whole process.
 */
#include "archiver/app/prompts/disk_prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "archiver/app/dialogs/disk_browser.h"
#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "archiver/app/dialogs/prompt_pictures.h"
#include "ui/run_modal.h"
#include "archiver/app/shell_routines.h"
#include "ui/sounds.h"
#include "ui/translate_form.h"
#include "archiver/app/vornix_settings.h"
#include "platform/volumes.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// The disk browser decides for itself whether its format button may work;
// tests put a recording function in its place.
DiskBrowserFunction& Browser() {
    // Built on the first call, so SetDiskBrowser works however early it is called. This default
    // ignores the removable flag.
    static DiskBrowserFunction browser = [](QWidget* parent, const std::string& folder, bool) {
        ShowDiskBrowser(parent, folder);
    };
    return browser;
}

}  // namespace

// Browser() returns a reference, so the old function has to be moved out before the new one
// overwrites it. Passing the returned value back in restores the earlier state.
DiskBrowserFunction SetDiskBrowser(DiskBrowserFunction browser) {
    DiskBrowserFunction old = std::move(Browser());
    Browser() = std::move(browser);
    return old;
}

TFrmNovoDisco::TFrmNovoDisco(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmNovoDisco");
    setWindowTitle("234");
    // A fixed dialog without a system menu: Continue or Abort answer it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setProperty("RefusingResult", int(mrCancel));

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(DiskPicture());
    Image1->setAlignment(Qt::AlignCenter);
    MensagemLb = new QLabel(this);
    MensagemLb->setObjectName("MensagemLb");
    MensagemLb->setAlignment(Qt::AlignCenter);
    MensagemLb->setWordWrap(true);
    MensagemLb->setMinimumWidth(320);

    NavegaBtn = new QPushButton(this);
    NavegaBtn->setObjectName("NavegaBtn");
    NavegaBtn->setProperty("Tag", 414);
    NavegaBtn->setAutoDefault(false);
    Button1 = new QPushButton(this);
    Button1->setObjectName("Button1");
    Button1->setProperty("Tag", 487);
    Button1->setDefault(true);
    Button2 = new QPushButton(this);
    Button2->setObjectName("Button2");
    Button2->setProperty("Tag", 284);
    Button2->setAutoDefault(false);
    connect(NavegaBtn, &QPushButton::clicked, this, [this] { NavegaBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(NavegaBtn);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Image1);
    main->addWidget(MensagemLb);
    main->addSpacing(6);
    main->addLayout(buttons);
    // The window follows its layout, so it grows when the caller sets a long message after
    // construction, and the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    TranslateForm(this);
    FixFormScaling(*this);
}

void TFrmNovoDisco::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PlaySoundResource("NOTICIA");
}

// Any result other than mrOk gets the CLICK sound, so dismissing the window sounds like Abort.
void TFrmNovoDisco::done(int result) {
    PlaySoundResource(result == mrOk ? "BEEP" : "CLICK");
    QDialog::done(result);
}

void TFrmNovoDisco::NavegaBtnClick() {
    PlaySoundResource("BEEP");
    // The folder part: a disk prompt may name the file it waits for.
    std::string folder = DiskFolder;
    // Only one component is cut, and only when the path is not itself a reachable folder:
    // "/media/disk/a.z01" becomes "/media/disk", while a reachable "/media/disk" stays whole.
    if (!folder.empty() && !FolderAccessible(folder)) folder = rtl::ExtractFileDir(folder);
    if (!DriveAccessible(DiskFolder)) {
        ShowMessageBox(LanguageText(txtPromptDiskMissing), TMessageBoxKind::mbkError, kOkButton);
        return;
    }
    FormPrincipal->SoundsAllowed = false;
    platform::VolumeInfo info;
    // The type is read only after a successful query; a volume that cannot be queried counts as
    // not removable.
    bool removable = platform::CurrentVolumeService().Query(folder, info) && info.type == platform::DriveType::Removable;
    // An empty function may have been set, and then the button opens nothing.
    if (Browser()) Browser()(this, folder, removable);
}

}  // namespace vornix
