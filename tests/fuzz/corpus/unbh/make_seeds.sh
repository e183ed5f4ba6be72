#!/bin/sh
# Makes the BH seeds with the suites' generator (run from this folder):
# every method, plain and encrypted with "pw" (the fuzz target's password),
# and the old version-byte key rules. Copies go to the lister's corpus too.
set -e
gen=../../../archiver/formats/bh/bh_gen.py
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 -c "
import random
random.seed(6)
w=['bh','seed','text','the','fuzz','of','data']
open('$tmp/t.txt','w').write(' '.join(random.choice(w) for _ in range(700)))
"
e() { echo "{\"name\":\"$1\",\"method\":$2,\"source\":\"$tmp/t.txt\"$3}"; }
python3 "$gen" bh bh_methods.bh "[$(e m0.txt 0),$(e m1.txt 1),$(e m2.txt 2),$(e m3.txt 3),$(e d/m8.txt 8)]"
python3 "$gen" bh bh_encrypted.bh "[$(e m0.txt 0 ',"password":"pw"'),$(e m3.txt 3 ',"password":"pw"'),$(e m8.txt 8 ',"password":"pw"')]"
python3 "$gen" bh bh_old_keys.bh "[$(e m0.txt 0 ',"password":"pw","version":2'),$(e m1.txt 1 ',"password":"pw","version":2')]"
for f in bh_methods.bh bh_encrypted.bh; do cp "$f" "../lister/$f"; done
