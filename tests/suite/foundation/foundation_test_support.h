#pragma once
// What the foundation suites share: a private XDG_CONFIG_HOME per test (the
// shared files live there), a scripted prompter, a fixed clock and a python3
// peer fed on stdin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/hooks.h"
#include "rtl/datetime.h"
#include "tests/support/test_support.h"

namespace foundationtest {

class SharedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
        previousPrompter_ = platform::SetPrompter(&prompter_);
    }
    void TearDown() override {
        platform::SetPrompter(previousPrompter_);
        if (hadOld_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    std::string SharedDir() const { return (tmp_.path() / "config" / "corvelparking").string(); }

    testsupport::TempDir tmp_;
    platform::ScriptedPrompter prompter_;

private:
    platform::Prompter* previousPrompter_ = nullptr;
    bool hadOld_ = false;
    std::string old_;
};

class FixedClock {
public:
    explicit FixedClock(rtl::TDateTime t) { previous_ = rtl::SetClockForTesting([t] { return t; }); }
    ~FixedClock() { rtl::SetClockForTesting(previous_); }

private:
    rtl::ClockFunction previous_;
};

// Runs a python3 script with `input` on stdin; its standard output.
inline std::string Python(const std::string& script, const std::string& input = {},
                          const std::vector<std::string>& args = {}) {
    if (!testsupport::HavePeer("python3")) {
        ADD_FAILURE() << "peer tool missing: python3 (run scripts/bootstrap.sh)";
        return {};
    }
    std::vector<std::string> argv{"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunResult r = testsupport::Run(argv, {}, input);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// The python3 peers' own scrambler and short-string helpers (an independent
// implementation of the published rules); the peers' first two arguments are
// the empty marker and the pad in hex.
inline constexpr const char* kPythonScrambler = R"PY(
import sys
MARKER = bytes.fromhex(sys.argv[1]); PAD = bytes.fromhex(sys.argv[2])
def shift(key):
    return key[5] - 48, key[key[6] - 48 - 1] - 48
def walk(b, d):
    out = bytearray(b); i = 0
    while i + 1 < len(b):
        out[i] = (b[i + 1] + d) % 256; out[i + 1] = (b[i] + d) % 256; i += 2
    return bytes(out)
def scramble(t, key):
    p, s = shift(key)
    if len(t) == 1: t += PAD
    if not t: return MARKER
    return walk(t, s if p % 2 == 0 else -s)
def unscramble(t, key):
    if not t: return b''
    p, s = shift(key)
    if t == MARKER: return b''
    r = walk(t, -s if p % 2 == 0 else s)
    if len(r) == 5 and r[1:] == PAD: r = r[:1]
    return r
def put(rec, off, cap, data):
    data = data[:cap]; rec[off] = len(data); rec[off + 1:off + 1 + len(data)] = data
def get(rec, off, cap): return bytes(rec[off + 1:off + 1 + min(rec[off], cap)])
)PY";

inline std::string Hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += d[uint8_t(c) >> 4];
        out += d[uint8_t(c) & 15];
    }
    return out;
}

}  // namespace foundationtest
