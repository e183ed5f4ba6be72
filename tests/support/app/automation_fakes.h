#pragma once
// Stand-ins for the automation windows, for suites that need one before the
// real windows exist. Each records what was asked of it.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <string>
#include <vector>

#include "archiver/app/automation_seams.h"

namespace apptest {

class FakeFrmExecuta : public vornix::TFrmExecuta {
public:
    explicit FakeFrmExecuta(QWidget* owner = nullptr);
};

class FakeFrmScripts : public vornix::TFrmScripts {
public:
    explicit FakeFrmScripts(QWidget* owner = nullptr);
};

class FakeFormSFX : public vornix::TFormSFX {
public:
    explicit FakeFormSFX(QWidget* owner = nullptr);
    void ResetWizard() override { Calls.push_back("ResetWizard"); }
    void ApplyDefaultSfxSettings() override { Calls.push_back("ApplyDefaultSfxSettings"); }
    void ApplySfxSettings() override { Calls.push_back("ApplySfxSettings"); }
    void CriarBtnClick(QObject*) override { Calls.push_back("CriarBtnClick"); }
    std::vector<std::string> Calls;
};

class FakeFormChannel : public vornix::TFormChannel {
public:
    explicit FakeFormChannel(QWidget* owner = nullptr) : TFormChannel(owner) {}
    void BaixarTopicosBtnClick(QObject*) override { ++DownloadsStarted; }
    int DownloadsStarted = 0;
};

}  // namespace apptest
