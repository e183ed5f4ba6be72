#!/usr/bin/env bash
# Installs what is needed, builds the test tree (ASan + UBSan, warnings as
# errors) and runs every test, then builds the libFuzzer targets with clang and
# runs each over its seeds and for a short bounded exploration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
jobs=$(nproc)

cmake --preset debug >/dev/null
cmake --build build/debug -j "$jobs"
ctest --test-dir build/debug -j "$jobs" --output-on-failure

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure
