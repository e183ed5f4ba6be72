#pragma once
// A test whose volume service is the fake one (disks as folders) and whose
// prompter answers from a script, so nothing depends on the machine's disks
// or blocks on a question; both are put back after the test.
#include <gtest/gtest.h>

#include "platform/hooks.h"
#include "platform/volumes.h"

namespace testsupport {

class FakeVolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousVolumes_ = platform::SetVolumeService(&volumes_);
        previousPrompter_ = platform::SetPrompter(&prompter_);
    }
    void TearDown() override {
        platform::SetVolumeService(previousVolumes_);
        platform::SetPrompter(previousPrompter_);
    }

    platform::FakeVolumeService volumes_;
    platform::ScriptedPrompter prompter_;

private:
    platform::VolumeService* previousVolumes_ = nullptr;
    platform::Prompter* previousPrompter_ = nullptr;
};

}  // namespace testsupport
