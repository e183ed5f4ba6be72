#pragma once
// The three files every tester suite archives (two good, one to damage) and
// the damage: one byte of b.txt's stored text flipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace testersrc {

inline const std::string kGood1 = "hello, tester\n";
inline const std::string kBad = std::string(60, 'A') + "-unique-marker-" + std::string(40, 'b') + "\n";
inline const std::string kGood2 = testsupport::WordText(3000, 3);

inline void MakeSources(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    testsupport::WriteFile(dir / "a.txt", kGood1);
    testsupport::WriteFile(dir / "b.txt", kBad);
    testsupport::WriteFile(dir / "c.txt", kGood2);
}

// Flips one byte of the stored copy of b.txt's text (stored or LZ-coded
// archives keep the marker as it is).
inline void FlipMarker(const std::filesystem::path& archive) {
    std::string bytes = testsupport::ReadFile(archive);
    const size_t at = bytes.find("-unique-marker-");
    ASSERT_NE(at, std::string::npos) << archive;
    bytes[at + 1] ^= 0x20;
    testsupport::WriteFile(archive, bytes);
}

}  // namespace testersrc
