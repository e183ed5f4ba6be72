/*
 * Redirects the home and XDG folders into a temp folder, then creates the Qt application, runs the
 * caller's setup and starts the tests.
 */
#include "tests/support/ui/window_suites.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace uitest {

int RunWindowSuites(int argc, char** argv, const std::function<void()>& prepare) {
    // Declared before the application, so the folder is removed only after the application is
    // destroyed.
    testsupport::TempDir home;
    const std::string h = home.path().string();
    setenv("HOME", h.c_str(), 1);
    for (auto [name, sub] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                             std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_RUNTIME_DIR", "run"}}) {
        std::filesystem::create_directories(home.path() / sub);
        setenv(name, (home.path() / sub).c_str(), 1);
    }
    chmod((home.path() / "run").c_str(), 0700);
    // The final 0 keeps a platform already set; Qt reads it when QApplication is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (prepare) prepare();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace uitest
