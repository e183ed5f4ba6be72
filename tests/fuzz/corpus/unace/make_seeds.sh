#!/bin/sh
# Makes the ACE seeds with make_ace.py (run from this folder): stored
# entries with folders, ACE 1.0 entries plain and solid (a stored entry in
# the solid chain), an encrypted entry, the first volume of a set and a
# self-extractor. Copies go to the lister's corpus too.
set -e
gen="$(cd ../../../archiver/formats/ace && pwd)/make_ace.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 -c "
import random
random.seed(4)
w=['ace','seed','text','the','fuzz','of','data']
open('$tmp/t.txt','w').write(' '.join(random.choice(w) for _ in range(600)))
open('$tmp/r.bin','wb').write(bytes(random.getrandbits(8) for _ in range(300)))
open('$tmp/h.txt','w').write('hello\n')
"
: > "$tmp/e.txt"
cd "$tmp"
python3 "$gen" stored.ace d/ d/t.txt=t.txt r.bin=r.bin e.txt=e.txt
python3 "$gen" lz77.ace --lz77 --dict-bits 12 d/ d/t.txt=t.txt r.bin=r.bin e.txt=e.txt h.txt=h.txt
python3 "$gen" solid.ace --lz77 --solid --store r.bin t.txt=t.txt r.bin=r.bin again.txt=t.txt
python3 "$gen" password.ace --password r.bin h.txt=h.txt r.bin=r.bin
python3 "$gen" volume.ace --lz77 --volume-size 700 h.txt=h.txt t.txt=t.txt r.bin=r.bin
python3 "$gen" sfx.exe --sfx 17100 h.txt=h.txt t.txt=t.txt
cd - >/dev/null
for f in stored lz77 solid password volume; do cp "$tmp/$f.ace" "ace_$f.ace"; done
cp "$tmp/sfx.exe" ace_sfx.exe
for f in ace_lz77.ace ace_solid.ace ace_volume.ace; do cp "$f" "../lister/$f"; done
