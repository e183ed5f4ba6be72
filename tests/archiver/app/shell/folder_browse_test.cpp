/*
 * Drives the modal folder picker from inside BrowseForFolder: a script set beforehand finds the
 * tree and the buttons by object name and operates them while the call is still running. The
 * folder string is both the starting point and the result, so OK must replace it and cancel must
 * leave it as it was.
 */
#include "archiver/app/shell/folder_browse.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <filesystem>

#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

TEST(FolderBrowse, OkTakesTheTreesFolderCancelKeepsTheOldOne) {
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "a" / "b");
    std::string folder = (dir.path() / "a").string();

    SetModalScript([&](QDialog& form) {
        EXPECT_EQ(form.windowTitle(), "Pick");
        auto* tree = form.findChild<TPTShellTree*>("ArvoreTv");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->Folder(), folder);
        tree->SetFolder((dir.path() / "a" / "b").string());
        form.findChild<QPushButton*>("OkBtn")->click();
    });
    EXPECT_TRUE(BrowseForFolder(nullptr, "Pick", folder));
    EXPECT_EQ(folder, (dir.path() / "a" / "b").string());

    SetModalScript([&](QDialog& form) {
        form.findChild<TPTShellTree*>("ArvoreTv")->SetFolder(dir.path().string());
        form.findChild<QPushButton*>("CancelBtn")->click();
    });
    EXPECT_FALSE(BrowseForFolder(nullptr, "Pick", folder));
    EXPECT_EQ(folder, (dir.path() / "a" / "b").string());
    // Clears the script, which holds references to this test's locals, and leaves the next call
    // with nobody to answer it.
    SetModalScript({});

    // Without anybody to see it, it is cancelled.
    EXPECT_FALSE(BrowseForFolder(nullptr, "Pick", folder));
}

}  // namespace
