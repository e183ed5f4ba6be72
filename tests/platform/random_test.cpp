#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace platform {
namespace {

TEST(FillRandom, FillsLargeBuffersWithUnpredictableBytes) {
    // Past getrandom's 32 MiB single-call limit, so the loop over short reads runs.
    std::vector<unsigned char> big(40u << 20, 0);
    FillRandom(big.data(), big.size());
    std::array<size_t, 256> counts{};
    for (unsigned char c : big) ++counts[c];
    // Every byte value turns up, including in the last stretch.
    for (size_t c : counts) EXPECT_GT(c, 0u);
    size_t zeros = 0;
    for (size_t i = big.size() - 4096; i < big.size(); ++i) zeros += big[i] == 0;
    EXPECT_LT(zeros, 100u);

    std::array<unsigned char, 32> a{}, b{};
    FillRandom(a.data(), a.size());
    FillRandom(b.data(), b.size());
    EXPECT_NE(a, b);
    FillRandom(nullptr, 0);
}

}  // namespace
}  // namespace platform
