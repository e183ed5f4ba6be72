#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks use.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # compiler cache: rebuilds of unchanged files (other checkouts, later runs) cost nothing;
  # lld links the hundreds of test programs in a tenth of the time ld takes
  ccache lld
  # libraries we link
  zlib1g-dev libssl-dev libfmt-dev libblkid-dev libarchive-dev libmspack-dev
  libbz2-dev libcurl4-openssl-dev
  # the parking suite's database (sqlite3 is also the tests' peer)
  libsqlite3-dev sqlite3
  # its server backend: libpq to link, and the server the tests start privately
  postgresql libpq-dev
  # test and benchmark frameworks; libdeflate is the speed limit the inflate
  # and CRC benchmarks measure against
  googletest libgtest-dev libgmock-dev libbenchmark-dev libdeflate-dev
  # archive peers the tests use as oracles
  zip unzip 7zip lhasa jlha-utils arj arc nomarch unar libarchive-tools unace gzip bzip2
  ncompress sharutils cabextract gcab tar cpio python3
  # file-system helpers the platform tests exercise
  attr libglib2.0-bin util-linux e2fsprogs coreutils
  # desktop-file-validate checks the launchers we write; the per-user MIME
  # database and gio's view of the default applications
  # (gio comes with libglib2.0-bin above)
  desktop-file-utils shared-mime-info
  # the archiver's windows and sounds; a font so offscreen screenshots show
  # text; xdg-open for documents and folders
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev fonts-dejavu-core xdg-utils
  # file and folder icons of the browsing windows (and their screenshots)
  adwaita-icon-theme
  # the self-extractor's suites: a pseudo-terminal driver for its questions and
  # file(1) to tell a static program from a dynamic one
  python3-pexpect file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
