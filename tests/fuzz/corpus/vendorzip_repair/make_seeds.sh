#!/bin/sh
# Seeds of the repair fuzzer: small zips of the peers in the layouts the
# repair walks (stored, deflated, descriptors from a pipe, forced ZIP64, AES,
# a cut entry, garbage between entries). Run from this folder.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)
cd "$work"
printf 'hello hello hello hello\n' > a.txt
printf 'tiny' > b.txt
zip -q -0 "$here/stored.zip" a.txt b.txt
zip -q -9 "$here/deflated.zip" a.txt b.txt
zip -q - a.txt b.txt | cat > "$here/descriptors.zip"
zip -q -fz "$here/zip64.zip" a.txt b.txt
7zz a -bd -bso0 -tzip -mem=AES256 -psecret "$here/aes.zip" a.txt b.txt
python3 - "$here" <<'PY'
import sys
d = sys.argv[1]
z = open(d + '/deflated.zip', 'rb').read()
last = z.rfind(b'PK\x03\x04')
open(d + '/cut.zip', 'wb').write(z[:last + 40])
second = z.find(b'PK\x03\x04', 4)
open(d + '/garbage.zip', 'wb').write(z[:second] + b'\x11' * 50 + z[second:])
PY
