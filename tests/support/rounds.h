#pragma once
// Repeated rounds of a test that looks for a rare outcome (a kill at an
// unlucky moment, a race): the usual count keeps the suite cheap, and
// VORNIX_TEST_ROUNDS=N multiplies it for a longer hunt by hand.
#include <cstdlib>

namespace testsupport {

inline int Rounds(int usual) {
    const char* factor = std::getenv("VORNIX_TEST_ROUNDS");
    const int n = factor ? std::atoi(factor) : 1;
    return usual * (n > 1 ? n : 1);
}

}  // namespace testsupport
