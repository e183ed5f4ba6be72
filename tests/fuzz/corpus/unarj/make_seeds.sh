#!/bin/sh
# Makes the ARJ seeds with arj 3.10 (run from this folder): every method,
# a garbled archive (password "pw", as the fuzz target sets) and the first
# volume of a split set. Copies go to the lister's corpus too.
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/d"
python3 -c "
import random
random.seed(4)
w=['arj','seed','text','the','fuzz','of','data']
open('$tmp/src/t.txt','w').write(' '.join(random.choice(w) for _ in range(600)))
open('$tmp/src/d/r.bin','wb').write(bytes(random.getrandbits(8) for _ in range(300)))
"
: > "$tmp/src/e.txt"
for m in 0 1 2 3 4; do
  (cd "$tmp/src" && arj a -r -a1 -y -m$m "../m$m.arj" '*' >/dev/null)
  cp "$tmp/m$m.arj" "arj_m$m.arj"
done
(cd "$tmp/src" && arj a -r -y -m1 -gpw ../g.arj '*' >/dev/null)
cp "$tmp/g.arj" arj_garbled.arj
head -c 3000 /dev/zero | tr '\0' 'z' > "$tmp/src/t.txt"
python3 -c "import random; random.seed(5); open('$tmp/src/d/r.bin','wb').write(bytes(random.getrandbits(8) for _ in range(14000)))"
(cd "$tmp/src" && arj a -r -y -m4 -v10k ../v.arj '*' >/dev/null)
cp "$tmp/v.arj" arj_volume1.arj
for f in arj_m1.arj arj_garbled.arj arj_volume1.arj; do cp "$f" "../lister/$f"; done
