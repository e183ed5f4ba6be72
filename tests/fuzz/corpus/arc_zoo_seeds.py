#!/usr/bin/env python3
"""Makes the seeds of the ARC, PAK, ZOO and HA fuzz targets (unarc, unzoo,
arc_unpack, zoo_lzw) and their lister seeds, from the test-side writers and
the arc program. Run from this folder; the files it writes are committed."""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "..", "archiver", "formats")
MAKE_ARC = os.path.join(TESTS, "arc", "make_arc.py")
MAKE_ZOO = os.path.join(TESTS, "zoo", "make_zoo.py")
MAKE_HA = os.path.join(TESTS, "ha", "make_ha.py")


def put(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    open(os.path.join(HERE, folder, name), "wb").write(data)


def main():
    rnd = random.Random(7)
    tmp = tempfile.mkdtemp()
    files = {
        "text.txt": b" ".join(rnd.choice([b"alpha", b"beta", b"gamma", b"the", b"of"]) for _ in range(300)),
        "runs.txt": b"A" * 200 + b"\x90\x90" + b"xyz",
        "skew.bin": bytes(b"aaaaaaaabbbbccd"[rnd.randrange(15)] for _ in range(600)),
        "small.txt": b"abcab\n",
    }
    for n, d in files.items():
        open(os.path.join(tmp, n), "wb").write(d)

    def run(argv):
        subprocess.run(argv, cwd=tmp, check=True, stdout=subprocess.DEVNULL)
        return open(argv[2] if argv[0] == "python3" else argv[2], "rb").read()

    arcs = {
        "gen_methods.arc": ["python3", MAKE_ARC, os.path.join(tmp, "g.arc"), "2:small.txt=small.txt",
                            "1:runs.txt=runs.txt", "3:runs2.txt=runs.txt", "5:text.txt=text.txt",
                            "6:skew.bin=skew.bin", "7:text2.txt=text.txt"],
        "pak_folders.pak": ["python3", MAKE_ARC, os.path.join(tmp, "p.arc"), "10:top.txt=small.txt", "dir:SUB",
                            "3:runs.txt=runs.txt", "dir:DEEP", "2:small.txt=small.txt", "end", "end",
                            "2:last.txt=small.txt"],
    }
    for name, argv in arcs.items():
        data = run(argv)
        put("unarc", name, data)
        put("lister", name, data)
    for cmd, name in (("a", "arcmade.arc"), ("aq", "arcsq.arc")):
        path = os.path.join(tmp, name)
        subprocess.run(["arc", cmd, path, "small.txt", "skew.bin", "text.txt", "runs.txt"], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)
        data = open(path, "rb").read()
        put("unarc", name, data)
        put("lister", name, data)

    zoo = run(["python3", MAKE_ZOO, os.path.join(tmp, "t.zoo"), "--comment", "c", "--entry-comment", "e",
               "--delete", "gone.txt", "0:small.txt=small.txt", "1:docs/text.txt=text.txt",
               "1:gone.txt=small.txt", "1:a-long-file-name.txt=runs.txt"])
    put("unzoo", "methods.zoo", zoo)
    put("lister", "methods.zoo", zoo)

    ha = run(["python3", MAKE_HA, os.path.join(tmp, "t.ha"), "readme.txt=text.txt@1737117180",
              "docs/small.txt=small.txt@946684800"])
    put("lister", "stored.ha", ha)

    # Codec seeds: the packed data of single entries behind the fuzzers' own
    # prefix bytes (method, unpacked size).
    sys.path.insert(0, os.path.dirname(MAKE_ARC))
    src = open(MAKE_ARC).read().replace("\nmain()\n", "\n")
    env = {}
    exec(compile(src, MAKE_ARC, "exec"), env)
    for m in (3, 5, 6, 7):
        data = files["text.txt"][:400]
        put("arc_unpack", "method%d" % m, bytes([m]) + len(data).to_bytes(2, "little") + env["encode"](m, data))
    put("arc_unpack", "squeeze_one_node", bytes([4, 2, 0, 1, 0, 0xBD, 0xFF, 0xFF, 0xFE, 0x04]))
    src = open(MAKE_ZOO).read().replace("\nmain()\n", "\n")
    env = {}
    exec(compile(src, MAKE_ZOO, "exec"), env)
    for name, data in (("text", files["text.txt"]), ("runs", files["runs.txt"])):
        put("zoo_lzw", name, len(data).to_bytes(2, "little") + env["lzw"](data))


main()
