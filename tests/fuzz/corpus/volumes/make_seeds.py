#!/usr/bin/env python3
"""Seeds for volumes_fuzz: mountinfo lines (escapes, optional fields, a
line without the separator) and the first sectors of file systems with a
label and a serial: a small FAT12 volume and an ext2 image cut after its
superblock (made with mke2fs)."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def save(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


save("mountinfo", b"""22 1 252:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw
35 22 0:31 / /media/PKBACK\\040003 rw,nosuid master:7 unbindable - vfat /dev/sdb1 rw,uid=1000
40 22 0:40 / /mnt/odd\\134name\\011tab rw - tmpfs tmp\\040fs rw
41 22 8:17 / /no/separator rw shared:9
42 22 0:50 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw
""")

# A FAT12 volume of 16 sectors: serial 1234-ABCD, label "PKBACK# 002" in
# the boot sector and as the root folder's volume-label entry.
boot = bytearray(512)
boot[0:3] = b"\xEB\x3C\x90"
boot[3:11] = b"MSDOS5.0"
struct.pack_into("<HBHBHHBHHHII", boot, 11, 512, 1, 1, 2, 16, 16, 0xF8, 1, 18, 2, 0, 0)
struct.pack_into("<BBBI", boot, 36, 0, 0, 0x29, 0x1234ABCD)
boot[43:54] = b"PKBACK# 002"
boot[54:62] = b"FAT12   "
boot[510:512] = b"\x55\xAA"
fat_image = bytearray(16 * 512)
fat_image[0:512] = boot
for copy in range(2):
    fat_image[512 * (1 + copy):512 * (1 + copy) + 3] = b"\xF8\xFF\xFF"
fat_image[3 * 512:3 * 512 + 12] = b"PKBACK# 002\x08"
save("fat12_label", bytes(fat_image))

with tempfile.TemporaryDirectory() as d:
    img = os.path.join(d, "ext2.img")
    subprocess.run(["mke2fs", "-q", "-t", "ext2", "-L", "PKBACK# 001", "-U", "0a1b2c3d-0000-4000-8000-00000000abcd",
                    "-N", "16", "-F", img, "128"], check=True, stdout=subprocess.DEVNULL)
    with open(img, "rb") as f:
        save("ext2_label", f.read()[:2048])
