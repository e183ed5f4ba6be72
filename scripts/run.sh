#!/usr/bin/env bash
# Installs what is needed, builds the release tree and starts the archiver with
# the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -x build/release/vornix ]; then
  exec build/release/vornix "$@"
fi
echo "release tree built in build/release (the vornix program is not part of this tree yet)"
