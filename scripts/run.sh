#!/usr/bin/env bash
# Installs what is needed, builds the release tree and starts the archiver with
# the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"

vornix="$PWD/build/release/vornix"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$vornix" "$@"
fi

# No display: show the command line at work instead, in a temp folder (the
# program's settings and data go there too), printing each step and its exit
# code. vornix ends a command that did all it was asked with 167, and one that
# failed in any part with 170.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
failed=0
step() {
  local expected="$1"
  shift
  echo
  printf '$'
  printf ' %q' "$@"
  echo
  local rc=0
  "$@" || rc=$?
  echo "-> exit code $rc"
  if [ "$rc" -ne "$expected" ]; then
    failed=1
  fi
}

mkdir -p "$tmp/sample/docs/deep" "$tmp/sample/empty folder"
printf 'Vornix sample\n' >"$tmp/sample/readme.txt"
seq 1 20000 >"$tmp/sample/docs/numbers.txt"
head -c 65536 /dev/urandom >"$tmp/sample/docs/deep/random.bin"
: >"$tmp/sample/docs/deep/empty.dat"
echo "No display: the command line at work on a sample folder in $tmp"
step 0 find "$tmp/sample" -type f
step 167 "$vornix" AR "$tmp/sample.zip" "$tmp/sample/*"
# The program has no listing verb; Info-ZIP's unzip lists the new archive.
step 0 unzip -l "$tmp/sample.zip"
step 167 "$vornix" EC "$tmp/sample.zip" "$tmp/out"
step 0 diff -r "$tmp/sample" "$tmp/out/sample"
# A failure is said on standard error and ends with 170.
step 170 "$vornix" EC "$tmp/no such archive.zip" "$tmp/out"
echo
if [ "$failed" -eq 0 ]; then
  echo "The extracted tree is the sample tree."
else
  echo "A step did not end as expected."
fi
exit "$failed"
