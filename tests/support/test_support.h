#pragma once
// Helpers shared by the test suites: temporary folders, running peer tools
// with an argument vector, and reading/writing whole files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with everything in it
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
private:
    fs::path path_;
};

struct RunResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs a program found on PATH with the given arguments (no shell), in `cwd`
// when not empty, optionally feeding `input` on stdin.
RunResult Run(const std::vector<std::string>& argv, const fs::path& cwd = {},
              const std::string& input = {});

// Fails the current test (never skips) when a peer tool is not installed;
// scripts/bootstrap.sh installs every peer the tests name.
bool HavePeer(const std::string& program);
#define REQUIRE_PEER(prog) \
    ASSERT_TRUE(::testsupport::HavePeer(prog)) << "peer tool missing: " << (prog) << " (run scripts/bootstrap.sh)"

std::string ReadFile(const fs::path& p);
void WriteFile(const fs::path& p, const std::string& data);
std::vector<uint8_t> ReadBytes(const fs::path& p);

// Deterministic pseudo-random bytes for test data.
std::string RandomBytes(size_t n, uint32_t seed);
// Deterministic compressible text: words from a small list, blanks and
// line breaks, cut to exactly `n` bytes.
std::string WordText(size_t n, uint32_t seed);

}  // namespace testsupport
