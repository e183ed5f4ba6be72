/*
 * Drives the folder browser dialog from inside its own modal loop and checks what it shows and
 * what it leaves behind. Run opens the form at a folder and hands it to a script; values copied
 * out by the script, then the settings file and the registry, are checked after the dialog has
 * closed. Disk data comes from a replaceable volume service, so free space, drive type and block
 * device are set by the test and not by the machine. The fixture removes the settings file before
 * a test and restores the volume service, modal script and language after it.
 */
#include "archiver/app/dialogs/disk_browser.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/text_routines.h"
#include "archiver/app/vornix_settings.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/volumes.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

// One removable disk with a block device, as a USB stick looks.
class StickVolumes : public platform::VolumeService {
public:
    // Answers the same for whatever path it is asked about, so a test needs no mount. Resetting
    // `out` first leaves the fields not set here at their defaults.
    bool Query(const std::string&, platform::VolumeInfo& out) override {
        out = {};
        out.device = "/dev/sdz1";
        out.type = platform::DriveType::Removable;
        out.freeBytes = 4096;
        return true;
    }
};

class DiskBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove(SettingsFileName());
        // The disk's contents live in one folder while the dialog opens another, `drive`, on which
        // disk 0 is mounted.
        disk.folder = (dir.path() / "disk1").string();
        disk.type = platform::DriveType::Fixed;
        volumes.AddDisk(disk);
        drive = (dir.path() / "drive").string();
        volumes.Mount(drive, 0);
        // These 1024 bytes are the used space the free-space check subtracts: 1440 * 1024 - 1024 =
        // 1473536 bytes.
        testsupport::WriteFile(fs::path(disk.folder) / "part.z01", std::string(1024, 'x'));
        previous = platform::SetVolumeService(&volumes);
    }
    void TearDown() override {
        // This also ends the use of the StickVolumes that one test installs and does not take out
        // itself.
        platform::SetVolumeService(previous);
        SetModalScript({});
        FormPrincipal->LanguageBase = kPortugueseBase;
    }
    int Run(const std::string& folder, const std::function<void(TFrmExplorer&)>& script) {
        TFrmExplorer form;
        form.StartFolder = folder;
        // The script sees a plain QDialog; the cast holds because the form run here is the
        // TFrmExplorer made above. The script is cleared afterwards because it captures `script`
        // by reference.
        SetModalScript([&](QDialog& f) { script(static_cast<TFrmExplorer&>(f)); });
        int result = RunModal(form);
        SetModalScript({});
        return result;
    }
    testsupport::TempDir dir;
    platform::FakeVolumeService volumes;
    platform::FakeVolumeService::Disk disk;
    std::string drive;
    platform::VolumeService* previous = nullptr;
};

TEST_F(DiskBrowserTest, FreeSpaceTextAndNoFormattingOfAFixedDisk) {
    std::string text;
    bool formatEnabled = true;
    Run(drive, [&](TFrmExplorer& f) {
        EXPECT_EQ(f.ArquivosLv->Folder(), drive);
        // The start folder is consumed on opening, so it is already empty when the script runs.
        EXPECT_TRUE(f.StartFolder.empty());
        text = f.EspacoLivreEdit->text().toStdString();
        formatEnabled = f.FormatarBtn->isEnabled();
        EXPECT_TRUE(f.EspacoLivreEdit->isReadOnly());
        f.SairBtn->click();
    });
    EXPECT_EQ(text, FormatByteSize(1440 * 1024 - 1024) + " " + LanguageText(360));
    EXPECT_FALSE(formatEnabled);

    // A removable disk without a block device (a fake one) cannot be formatted either.
    volumes.DiskAt(0).type = platform::DriveType::Removable;
    Run(drive, [&](TFrmExplorer& f) {
        formatEnabled = f.FormatarBtn->isEnabled();
        f.done(2);
    });
    EXPECT_FALSE(formatEnabled);

    // A folder the volume service cannot read: no free-space text.
    Run(dir.path().string(), [&](TFrmExplorer& f) {
        // `text` still holds the size from the first run, so an empty value here can only come
        // from this run.
        text = f.EspacoLivreEdit->text().toStdString();
        f.done(2);
    });
    EXPECT_EQ(text, "");
}

TEST_F(DiskBrowserTest, ARemovableBlockDeviceGoesToTheDiskUtilityWhenInstalled) {
    StickVolumes stick;
    platform::SetVolumeService(&stick);
    bool enabled = false;
    std::string device;
    Run(drive, [&](TFrmExplorer& f) {
        enabled = f.FormatarBtn->isEnabled();
        device = f.FormatDevice();
        f.done(2);
    });
    // The expectation follows the machine: with gnome-disks found, the button is enabled and the
    // device is /dev/sdz1; without it, the button is disabled and the device is empty.
    bool installed = platform::FindExecutable("gnome-disks");
    EXPECT_EQ(enabled, installed);
    EXPECT_EQ(device, installed ? "/dev/sdz1" : "");
}

TEST_F(DiskBrowserTest, SettingsPlacementSharedWithTheExtractDialogAndMinimumSize) {
    Run(drive, [&](TFrmExplorer& f) {
        EXPECT_FALSE(f.TreeShown());  // hidden unless stored otherwise
        EXPECT_EQ(f.windowTitle().toStdString(), LanguageText(355));
        EXPECT_EQ(f.minimumSize(), QSize(480, 320));
        EXPECT_EQ(int(f.ArquivosLv->ViewStyle()), 3);
        // The view style steps from 3 round to 0, which is why "Estilo" is stored as "0" below.
        f.VisualBtn->trigger();
        f.ArvoreBtn->trigger();
        EXPECT_TRUE(f.TreeShown());
        // The parent folder is not mounted in the fake service, so going up also clears the
        // free-space text.
        f.UpOneLevelBtn->trigger();
        EXPECT_EQ(f.ArquivosLv->Folder(), dir.path().string());
        EXPECT_EQ(f.EspacoLivreEdit->text().toStdString(), "");
        f.BackBtn->trigger();
        EXPECT_EQ(f.ArquivosLv->Folder(), drive);
        QTest::keyClick(&f, Qt::Key_Escape);
        EXPECT_FALSE(f.isVisible());
    });
    // Read only after Run has returned, when the dialog has closed and stored its settings.
    platform::IniFile ini(SettingsFileName());
    EXPECT_EQ(ini.ReadString("Form Visualizar", "Arvore", ""), "SIM");
    EXPECT_EQ(ini.ReadString("Form Visualizar", "Estilo", ""), "0");
    platform::Registry reg;
    // The window position goes under the extract dialog's key, although the tree and view settings
    // have their own section, "Form Visualizar".
    ASSERT_TRUE(reg.OpenKey("Software\\Vornix\\Posicoes\\Form Extrair", false));
    EXPECT_TRUE(reg.ValueExists("NormPos"));
}

TEST_F(DiskBrowserTest, ShowDiskBrowserHeadlessAndScreenshots) {
    ShowDiskBrowser(nullptr, drive);  // nobody to see it: closes at once
    EXPECT_TRUE(FormPrincipal->SoundsAllowed);
    for (int base : {kPortugueseBase, kEnglishBase}) {
        // Set before Run builds the form, so its texts are made in this language; TearDown goes
        // back to Portuguese.
        FormPrincipal->LanguageBase = base;
        Run(drive, [&](TFrmExplorer& f) {
            // Waits at most 200 * 25 ms, about five seconds, for the list to fill before the
            // picture is taken.
            for (int i = 0; i < 200 && !f.ArquivosLv->Loaded(); ++i) QTest::qWait(25);
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TFrmExplorer").empty());
        });
    }
}

}  // namespace
