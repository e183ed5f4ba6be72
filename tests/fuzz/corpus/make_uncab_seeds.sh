#!/bin/sh
# Makes the seeds of uncab_fuzz (tests/fuzz/corpus/uncab/): small cabinets
# from gcab, stored and MSZIP, and one behind an executable stub.
set -e
out=$(cd "$(dirname "$0")" && pwd)/uncab
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/src/docs"
cd "$work/src"
printf 'hello, world\n' > docs/hello.txt
python3 -c "import sys; sys.stdout.write(' '.join(['block window tree code'] * 600))" > text.txt
head -c 3000 /dev/urandom > random.bin
: > empty.txt
gcab -c "$out/gcab_stored.cab" docs/hello.txt text.txt empty.txt
gcab -cz "$out/gcab_mszip.cab" docs/hello.txt text.txt random.bin empty.txt
{ printf 'MZ'; head -c 17100 /dev/zero; cat "$out/gcab_mszip.cab"; } > "$out/stub_mszip.exe"
