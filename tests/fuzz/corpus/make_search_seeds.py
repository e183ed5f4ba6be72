#!/usr/bin/env python3
"""Seeds of the three search fuzz targets.

search_pattern: option byte, length byte, pattern, buffer.
turbo_expression: option byte, then an expression.
zip_search: option byte, search text, newline, then a file: the seeds of the
reader targets beside this folder (zip, AES zip, tar, lha, arj, bh, zoo, rar,
cab, uu) and a gzip of a tar made here.
Run from tests/fuzz/corpus.
"""
import gzip
import io
import os
import tarfile

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    os.makedirs(os.path.join(here, target), exist_ok=True)
    with open(os.path.join(here, target, name), "wb") as f:
        f.write(data)


put("search_pattern", "short", bytes([0, 2]) + b"abc" + b"xxabcab abcabc")
put("search_pattern", "fold", bytes([2, 5]) + b"NeEdL" + b"..needle..NEEDLE\xc9\xe9")
put("search_pattern", "long", bytes([1, 70]) + b"ab" * 35 + b"ab" * 100)

for i, expr in enumerate([b"alpha NOT beta", b"(alpha OR beta) AND gamma", b'"a AND (b)" OR c',
                          b"())(", b"((x) OR (y)) NOT (z)", b"41 42 AND 43", b"AND OR NOT"]):
    put("turbo_expression", "expr%d" % i, bytes([i * 37 % 256]) + expr)

sources = {
    "deflated.zip": "unzip/deflated.zip", "aes256.zip": "unzip/aes256.zip", "ustar.tar": "untar/tar_ustar.tar",
    "a2o7q.lzh": "unlha/jlha_a2o7q.lzh", "m1.arj": "unarj/arj_m1.arj", "encrypted.bh": "unbh/bh_encrypted.bh",
    "methods.zoo": "unzoo/methods.zoo", "basic5.rar": "unrar/basic5.rar", "mszip.cab": "uncab/gcab_mszip.cab",
    "uu": "uudecode/uu",
}
for name, path in sources.items():
    with open(os.path.join(here, path), "rb") as f:
        put("zip_search", name, bytes([0]) + b"the\n" + f.read())

buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as t:
    data = b"alpha beta gamma\n" * 20
    info = tarfile.TarInfo("a.txt")
    info.size = len(data)
    info.mtime = 0
    t.addfile(info, io.BytesIO(data))
put("zip_search", "t.tgz", bytes([8]) + b"beta\n" + gzip.compress(buf.getvalue(), mtime=0))
put("zip_search", "plain.txt", bytes([3]) + b"61 62\n" + b"xxabyyAB")
