#!/bin/sh
# Seeds for the zip writer's reader: small archives of Info-ZIP in its
# plain, forced-ZIP64 and streamed (data descriptor) forms.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'hello hello hello\n' > a.txt
printf 'x' > b.txt
zip -q plain.zip a.txt b.txt
zip -q -fz zip64.zip a.txt b.txt
zip -q - a.txt b.txt | cat > stream.zip
cp plain.zip zip64.zip stream.zip "$here/"
# A commented archive, and one in the "PL" form of header encryption
# (../zip_seed_tools.py).
echo 'old archive comment' | zip -q -z "$here/commented.zip" a.txt b.txt
python3 -c "import sys; sys.path.insert(0, sys.argv[1]); from zip_seed_tools import with_pl_headers; \
open(sys.argv[3], 'wb').write(with_pl_headers(open(sys.argv[2], 'rb').read()))" \
    "$here/.." plain.zip "$here/header_encrypted.zip"
