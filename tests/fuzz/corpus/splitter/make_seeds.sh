#!/bin/sh
# Seeds of splitter_fuzz: small zips of the shapes the splitter handles
# (stored and deflated entries, data descriptors, ZIP64 records, a comment,
# an entry larger than the part the fuzz target picks). Run from this folder.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)
cd "$work"
python3 -c "import random; r = random.Random(1); open('r.bin', 'wb').write(bytes(r.getrandbits(8) for _ in range(3000)))"
printf 'alpha\n%.0s' $(seq 1 200) > a.txt
printf 'small\n' > s.txt
mkdir d && printf 'inside\n' > d/i.txt
zip -q -X "$here/plain.zip" a.txt s.txt d/i.txt r.bin
zip -q -X -0 "$here/stored.zip" s.txt r.bin a.txt
zip -q -X -fz "$here/zip64.zip" a.txt r.bin
printf 'a comment\n' | zip -q -X -z "$here/comment.zip" a.txt s.txt
zip -q -X - a.txt r.bin s.txt | cat > "$here/descriptors.jar"
python3 - "$here/python_zip64_descriptors.zip" <<'PY'
import sys, zipfile
class W:
    def __init__(s, f): s.f = f
    def write(s, b): return s.f.write(b)
    def flush(s): s.f.flush()
with zipfile.ZipFile(W(open(sys.argv[1], 'wb')), 'w', zipfile.ZIP_DEFLATED) as z:
    for n in ('a.txt', 'r.bin', 's.txt'):
        with z.open(n, 'w', force_zip64=True) as w: w.write(open(n, 'rb').read())
PY
