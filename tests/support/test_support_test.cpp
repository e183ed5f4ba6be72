#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

// A peer that exits without reading what it was given (zip -FF asks nothing
// of a sound archive) must not take the test process down with SIGPIPE.
TEST(TestRun, AChildThatLeavesItsInputUnreadDoesNotKillTheCaller) {
    for (int round = 0; round < 3; ++round) {
        const auto r = testsupport::Run({"true"}, {}, std::string(4 << 20, 'y'));
        EXPECT_EQ(r.exitCode, 0);
    }
    const auto echoed = testsupport::Run({"head", "-c", "3"}, {}, "abcdef");
    EXPECT_EQ(echoed.exitCode, 0);
    EXPECT_EQ(echoed.output, "abc");
}
