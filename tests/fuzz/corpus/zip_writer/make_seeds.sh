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
