#!/bin/sh
# Seeds of zip_check_fuzz: one archive of each type the tester reads, taken
# from the seeds of the readers' own targets, plus a .tar.gz. Run from this
# folder.
set -e
c=..
cp "$c/gzip/plain.gz" "$c/gzip/text.Z" "$c/untar/tar_ustar.tar" "$c/unlha/jlha_a1o6q.lzh" \
   "$c/unarj/arj_m1.arj" "$c/splitter/plain.zip" "$c/splitter/descriptors.jar" "$c/uudecode/uu" .
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'inside a tar\n' > "$work/t.txt"
tar -C "$work" -czf tar.tgz t.txt
