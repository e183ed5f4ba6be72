#!/bin/sh
# Makes the tar seeds of the untar, tgz and lister fuzz targets: small GNU tar
# archives of each format (a long name, a folder, a symlink, a label), python3
# tarfile archives with pax records and a base-256 size, and a few damaged
# ones. The tgz target gzips its input itself, so its seeds are plain tars.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p d/sub
printf 'hello\n' > d/a.txt
printf 'x' > d/sub/one
long=$(printf 'n%.0s' $(seq 1 120))
printf 'long\n' > "d/$long"
ln -s a.txt d/link
for f in gnu ustar pax v7; do
  if [ $f = v7 ] || [ $f = ustar ]; then
    tar --format=$f -cf seed_$f.tar d/a.txt d/sub d/link
  else
    tar --format=$f -cf seed_$f.tar d
  fi
done
tar -V label -cf seed_label.tar d/a.txt
# Sparse members: 64 KiB with two data runs, in the old GNU format and pax 0.1
# and 1.0.
python3 -c "f=open('sparse.bin','wb');f.seek(8192);f.write(b'A'*512);f.seek(40960);f.write(b'B'*512);f.truncate(65536)"
tar --format=gnu -S -cf seed_sparse_gnu.tar sparse.bin
tar --format=pax --sparse-version=0.1 -S -cf seed_sparse_pax01.tar sparse.bin
tar --format=pax --sparse-version=1.0 -S -cf seed_sparse_pax10.tar sparse.bin
python3 - <<'PY'
import tarfile, io
t = tarfile.open('seed_pyx.tar', 'w', format=tarfile.PAX_FORMAT)
for n, d in [('日本/ü.txt', b'utf8'), ('p' * 130, b'pax long')]:
    i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))
t.close()
i = tarfile.TarInfo('huge'); i.size = (9 << 30) + 1
open('seed_base256.tar', 'wb').write(i.tobuf(format=tarfile.GNU_FORMAT) + bytes(1024))
b = bytearray(open('seed_gnu.tar', 'rb').read())
b[0] ^= 1
open('seed_badsum.tar', 'wb').write(b)
open('seed_cut.tar', 'wb').write(open('seed_pax.tar', 'rb').read()[:1300])
PY
for t in untar tgz lister; do
  mkdir -p "$here/$t"
  for s in seed_*.tar; do
    # Trailing zero blocks add nothing for a fuzzer.
    python3 -c "import sys;b=open(sys.argv[1],'rb').read().rstrip(b'\0');n=(len(b)+511)//512*512+1024;open(sys.argv[2],'wb').write(b.ljust(n,b'\0'))" "$s" "$here/$t/tar_${s#seed_}"
  done
done
