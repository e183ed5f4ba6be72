#!/usr/bin/env python3
"""Writes the seeds of the readers_extract fuzz target into
tests/fuzz/corpus/readers_extract/: one small archive per reader (byte 0
picks the reader, byte 1 the mask length, then the mask), made by the peers
and by the generators of the format suites, and the volume sets the readers
walk (parts joined by "=VOLUME="; arj's smallest volume is too large
for a seed). The same archives seed the bh, tar and cab writer targets (an
old archive, then the bytes of a file to add).

    readers_extract_seeds.py     (needs zip, jlha, arj, tar, gzip, uuencode)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FORMATS = os.path.join(HERE, "..", "..", "archiver", "formats")
OUT = os.path.join(HERE, "readers_extract")
ORDER = ["zip", "lzh", "arj", "arc", "zoo", "bh", "ace", "rar", "cab", "tar", "gz", "uue"]
SEP = b"=VOLUME="


def run(argv, cwd):
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def seed(name, kind, parts, mask=b""):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes([ORDER.index(kind), len(mask)]) + mask + SEP.join(parts))


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "dir"))
        with open(os.path.join(d, "a.txt"), "wb") as f:
            f.write(b"alpha alpha alpha alpha\n" * 12)
        with open(os.path.join(d, "dir", "b.txt"), "wb") as f:
            f.write(b"bravo\n")
        with open(os.path.join(d, "big.bin"), "wb") as f:
            f.write(bytes((i * 7 + i // 251) & 0xFF for i in range(3000)))
        py = sys.executable
        run(["zip", "-q", "-X", "-r", "t.zip", "a.txt", "dir"], d)
        run(["jlha", "a2q", "t.lzh", "a.txt", "dir/b.txt"], d)
        run(["arj", "a", "-y", "-r", "t.arj", "a.txt", "dir"], d)
        run([py, os.path.join(FORMATS, "arc", "make_arc.py"), "t.arc", "7:a.txt=a.txt", "1:b.txt=dir/b.txt"], d)
        run([py, os.path.join(FORMATS, "zoo", "make_zoo.py"), "t.zoo", "1:a.txt=a.txt", "0:dir/b.txt=dir/b.txt"], d)
        run([py, os.path.join(FORMATS, "bh", "bh_gen.py"), "bh", "t.bh",
             '[{"name":"a.txt","method":0,"source":"a.txt"},{"name":"dir/","method":0,"source":"","folder":true},'
             '{"name":"dir/b.txt","method":2,"source":"dir/b.txt"}]'], d)
        run([py, os.path.join(FORMATS, "ace", "make_ace.py"), "t.ace", "--lz77", "a.txt=a.txt", "dir/", "dir/b.txt=dir/b.txt"], d)
        run([py, os.path.join(FORMATS, "ace", "make_ace.py"), "v.ace", "--volume-size", "1200", "big.bin=big.bin"], d)
        run([py, os.path.join(FORMATS, "rar", "make_rar.py"), "rar"], d)
        run(["tar", "--format=ustar", "-b1", "-cf", "t.tar", "a.txt", "dir"], d)
        run(["gzip", "-kf", "a.txt"], d)
        run(["sh", "-c", "uuencode a.txt a.txt > t.uue"], d)

        def read(name):
            with open(os.path.join(d, name), "rb") as f:
                return f.read()

        for kind in ["zip", "lzh", "arj", "arc", "zoo", "bh", "ace", "tar", "uue"]:
            seed("t_" + kind, kind, [read("t." + kind)])
        seed("t_gz", "gz", [read("a.txt.gz")])
        seed("t_rar4", "rar", [read("rar/unix4.rar")])
        seed("t_mask", "zip", [read("t.zip")], b"dir/*")
        # Small RAR volume sets written with the RAR suite's generator.
        sys.path.insert(0, os.path.join(FORMATS, "rar"))
        import make_rar as r
        big = read("big.bin")
        part = lambda data: r.crc(data)
        v4 = [r.RAR4_MARK + r.rar4_archive_header(0x0101) + r.rar4_file(b"a.txt", b"alpha\n") +
              r.rar4_file(b"big.bin", big[:1000], flags=0x02, crc_value=part(big[:1000]), unpacked=len(big)) +
              r.rar4_end(0x0001),
              r.RAR4_MARK + r.rar4_archive_header(0x0001) +
              r.rar4_file(b"big.bin", big[1000:], flags=0x01, crc_value=part(big), unpacked=len(big)) + r.rar4_end()]
        v5 = [r.RAR5_MARK + r.rar5_main(0x0001) + r.rar5_file(b"a.txt", b"alpha\n") +
              r.rar5_file(b"big.bin", big[:1000], header_flags=0x0010, crc_value=part(big[:1000]), unpacked=len(big)) +
              r.rar5_end(True),
              r.RAR5_MARK + r.rar5_main(0x0001, volume=1) +
              r.rar5_file(b"big.bin", big[1000:], header_flags=0x0008, crc_value=part(big), unpacked=len(big)) +
              r.rar5_end()]
        seed("v_rar4", "rar", v4)
        seed("v_rar5", "rar", v5)
        seed("v_rar5_later", "rar", [v5[1], v5[0]])
        seed("t_rar5_times", "rar", [read("rar/time5.rar")])
        seed("t_rar5_padded", "rar", [read("rar/pad5.rar")])
        seed("v_ace", "ace", [read("v.ace")] + [read(n) for n in sorted(os.listdir(d)) if n.startswith("v.c0")])
        # A cabinet set of two (the cabinet suite's layout), the second alone,
        # and one cabinet of two stored files.
        script = open(os.path.join(FORMATS, "cab", "cab_fixtures.h")).read()
        writer = script[script.index('"import struct,sys\\n"'):script.index(";\n\n// a1.cab")]
        code = "".join(eval(line) for line in writer.split("\n") if line.strip())
        code += ("A=b'a'*100; B=bytes(range(120)); C=b'c'*30\n"
                 "open('a1.cab','wb').write(cab([(b'A.txt',100,0,0,d,t,0x20),(b'dir\\\\B.bin',120,100,0xFFFE,d,t,0x20)],"
                 "[[(A+B[:50],0)]],2,nxt=(b'a2.cab',b'Disk2')))\n"
                 "open('a2.cab','wb').write(cab([(b'dir\\\\B.bin',120,100,0xFFFD,d,t,0x20),(b'C.txt',30,0,1,d,t,0x21)],"
                 "[[(B[50:],220)],[(C,None)]],1,prev=(b'a1.cab',b'Disk1'),icab=1))\n"
                 "open('t.cab','wb').write(cab([(b'x.txt',3,0,0,d,t,0x20),(b'y.txt',4,3,0,d,t,0x20)],[[(b'xxxyyyy',None)]],0))\n")
        subprocess.run([py, "-c", code], cwd=d, check=True)
        seed("t_cab", "cab", [read("t.cab")])
        seed("v_cab", "cab", [read("a1.cab"), read("a2.cab")])
        seed("v_cab_later", "cab", [read("a2.cab"), read("a1.cab")])
        for target, names in (("bh_writer", ["t.bh"]), ("tar_writer", ["t.tar"]), ("cab_writer", ["t.cab", "a1.cab"])):
            folder = os.path.join(HERE, target)
            os.makedirs(folder, exist_ok=True)
            for n in names:
                with open(os.path.join(folder, n.replace(".", "_")), "wb") as f:
                    f.write(read(n) + SEP + read("a.txt"))
            with open(os.path.join(folder, "empty_old"), "wb") as f:
                f.write(SEP + read("big.bin"))


if __name__ == "__main__":
    main()
