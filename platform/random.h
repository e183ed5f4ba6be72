#pragma once
// Randomness that protects something (cipher headers, salts, key files).
#include <cstddef>

namespace platform {

// Fills `buf` from the kernel's generator (getrandom(2)), retrying
// interrupted and short reads. There is no weaker fallback: if the kernel
// cannot supply random bytes the process stops rather than encrypt with
// predictable ones.
void FillRandom(void* buf, size_t len);

}  // namespace platform
