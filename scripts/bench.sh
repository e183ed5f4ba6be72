#!/usr/bin/env bash
# Builds the release tree and runs every benchmark (build/release/bench/*_bench).
# Each runs ours and its peers alternately, round after round after a warm-up,
# checks every output, and prints a table of min and median of the paired
# ratios (peer time / our time). The list and extract benchmarks run our side
# as a whole process too (build/release/bench/vzip-bench-tool).
#
#   scripts/bench.sh [--rounds N] [--cpus LIST] [CORPUS ...]
#
# The arguments go to every benchmark: --cpus is the taskset list every
# process of a comparison is pinned to (default 2), a CORPUS is a folder (or
# a zip for list and extract) replacing the default corpora (/usr/include and
# /usr/share/doc with /usr/lib/python3*). VORNIX_BENCH_ONLY, a regular
# expression, picks benchmarks by name.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"
grep -m1 'model name' /proc/cpuinfo || true
for b in build/release/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  if [ -n "${VORNIX_BENCH_ONLY:-}" ] && ! [[ $name =~ $VORNIX_BENCH_ONLY ]]; then continue; fi
  echo "== $name"
  "$b" "$@"
done
