/*
 * Puts the shell tree into a modal dialog whose OK button is enabled only while the tree has a
 * current folder. Folder is read as the starting point and written once, after the user confirms.
 */
#include "archiver/app/shell/folder_browse.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "platform/places.h"

namespace vornix {

bool BrowseForFolder(QWidget* Parent, const std::string& Caption, std::string& Folder) {
    QDialog form(Parent);
    form.setObjectName("FolderBrowse");
    form.setWindowTitle(QString::fromStdString(Caption));
    form.resize(360, 420);
    auto* tree = new TPTShellTree(&form);
    tree->setObjectName("ArvoreTv");
    auto* buttons = new QDialogButtonBox(&form);
    buttons->setObjectName("Buttons");
    QPushButton* ok = buttons->addButton(QString::fromStdString(LanguageText(txtOkButton)), QDialogButtonBox::AcceptRole);
    ok->setObjectName("OkBtn");
    QPushButton* cancel =
        buttons->addButton(QString::fromStdString(LanguageText(txtCancelButton)), QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelBtn");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(tree, 1);
    layout->addWidget(buttons);

    // Trailing slashes go, but a lone "/" stays: "/home/user//" becomes "/home/user".
    std::string start = Folder;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    // An empty start, or one the tree can't show, falls back to the home folder.
    if (start.empty() || !tree->SetFolder(start)) tree->SetFolder(platform::HomeDir());
    // FolderChanged isn't connected until the next line, so the button's first state is set by
    // hand.
    ok->setEnabled(!tree->Folder().empty());
    QObject::connect(tree, &TPTShellTree::FolderChanged, ok, [ok](const QString& path) { ok->setEnabled(!path.isEmpty()); });
    tree->setFocus();

    // 1 is QDialog::Accepted; any other result leaves Folder as it was.
    if (RunModal(form) != 1 || tree->Folder().empty()) return false;
    Folder = tree->Folder();
    return true;
}

}  // namespace vornix
