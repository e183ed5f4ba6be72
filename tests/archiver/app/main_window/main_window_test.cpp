#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>

namespace {

using namespace vornix;

TEST(MainWindow, Builds) {
    TFormPrincipal form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Vornix 9.0 - ");
}

}  // namespace
