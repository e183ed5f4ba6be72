#pragma once
// What the archiver's windows use of the automation: the backup-script run
// window, the backup-scripts window, the self-extractor wizard and the news
// channel. archiver/automation depends on this folder, never the reverse:
// it derives the real windows from these classes and registers factories
// for them at start-up. A build without them still runs; asking for one of
// these windows then tells the user it is not there and goes on.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "rtl/strings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

namespace vornix {

// The backup-script run window; FrmExecuta is set while a script runs and
// the workbench's event handlers report into it.
class TFrmExecuta : public QDialog {
    Q_OBJECT

public:
    // Counts one warning and keeps Text (when not empty) among the run's
    // warning lines.
    virtual void AddWarning(const std::string& Text);

    uint16_t WarningCount = 0;
    rtl::TStringList Warnings;          // saved as the script's ".sre" file
    bool Cancelled = false;             // while set, handlers report nothing more
    bool Testing = false;               // the new archive's test is running
    bool UpdateExisting = false;
    int64_t IncrementalMode = 0;        // 0 all files, 1 by date, 2 by archive attribute
    int16_t ResultCode = 0;             // 1055 engine error of a file, 1000 test failed
    int64_t TotalSize = 0;              // KB, unpacked
    int64_t PackedSize = 0;             // KB, packed
    int32_t FileCount = 0;
    rtl::TStringList ProcessedFiles;    // saved as the script's ".sra" file
    int32_t DiskCapacityKB = 0;

    QLabel* StatusLabel = nullptr;
    QLineEdit* ArquivoEdit = nullptr;
    QLineEdit* ArquivoZipEdit = nullptr;
    QProgressBar* ProgressScript = nullptr;
    QProgressBar* ProgressScriptIndividual = nullptr;
    QLabel* TTotalLbl = nullptr;
    QLabel* TArqLbl = nullptr;
    QLabel* TBackupLbl = nullptr;
    QLabel* TUnidadeLbl = nullptr;

protected:
    explicit TFrmExecuta(QWidget* owner = nullptr) : QDialog(owner) {}
};

// The backup-scripts window.
class TFrmScripts : public QDialog {
    Q_OBJECT

public:
    QCheckBox* LimpaDiscosChk = nullptr;  // clean removable disks before writing
    QLineEdit* CaminhoEdit = nullptr;     // folder prefix of every stored name in a run
    std::string StartScript;              // script to select and run when shown (trimmed, upper case)
    bool Unattended = false;              // /W and /WH: the run starts and closes by itself

protected:
    explicit TFrmScripts(QWidget* owner = nullptr) : QDialog(owner) {}
};

// The self-extractor wizard.
class TFormSFX : public QDialog {
    Q_OBJECT

public:
    virtual void ResetWizard() = 0;
    virtual void ApplyDefaultSfxSettings() = 0;
    virtual void ApplySfxSettings() = 0;
    virtual void CriarBtnClick(QObject* Sender) = 0;

    QLineEdit* ConfigEdit = nullptr;   // setting a ".smp" path loads that project
    QLineEdit* DestinoEdit = nullptr;  // the target ".exe"
    QProgressBar* ProgressBar1 = nullptr;
    QListWidget* ArquivosLb = nullptr;
    QListWidget* ArquivosInternosLb = nullptr;
    std::string ExtractFolder;  // where the wizard extracted the archive

protected:
    explicit TFormSFX(QWidget* owner = nullptr) : QDialog(owner) {}
};

// The news channel window.
class TFormChannel : public QDialog {
    Q_OBJECT

public:
    // Starts fetching the topic list without waiting for it.
    virtual void BaixarTopicosBtnClick(QObject* Sender) = 0;

protected:
    explicit TFormChannel(QWidget* owner = nullptr) : QDialog(owner) {}
};

// Program-wide instances; null while no such window exists.
extern TFrmExecuta* FrmExecuta;
extern TFrmScripts* FrmScripts;
extern TFormSFX* FormSFX;

// Factories the automation registers. Each makes a new window owned by
// `owner` (nullptr: the application); the caller shows and frees it.
using ScriptsWindowFactory = std::function<TFrmScripts*(QWidget* owner)>;
using SfxWizardFactory = std::function<TFormSFX*(QWidget* owner)>;
using ChannelWindowFactory = std::function<TFormChannel*(QWidget* owner)>;

// Each returns the factory it replaces (an empty one unregisters).
ScriptsWindowFactory RegisterScriptsWindow(ScriptsWindowFactory factory);
SfxWizardFactory RegisterSfxWizard(SfxWizardFactory factory);
ChannelWindowFactory RegisterChannelWindow(ChannelWindowFactory factory);

// A new window from the registered factory. Without one, the user is told
// that this part is not available in this build (through the prompter) and
// nullptr comes back; the caller goes on without it.
TFrmScripts* CreateScriptsWindow(QWidget* owner);
TFormSFX* CreateSfxWizard(QWidget* owner);
TFormChannel* CreateChannelWindow(QWidget* owner);

}  // namespace vornix
