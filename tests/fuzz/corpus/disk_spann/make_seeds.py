#!/usr/bin/env python3
"""Seeds for disk_spann_fuzz: the answer script, then each disk as its
label line and its a.zip, joined by the part separator. The set is the two
parts of ../zip_seed_tools.py's two_part_set."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from zip_seed_tools import SEPARATOR, two_part_set  # noqa: E402


def save(name, script, disks):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(SEPARATOR.join([script] + [label + b"\n" + data for label, data in disks]))


first, last = two_part_set()
# Last disk, then the first, then the second again for the next prompt.
save("in_order", b"\x01\x00\x01\x01", [(b"PKBACK# 001", first), (b"PKBACK# 002", last)])
# Wrong disks offered before the right ones; the second disk known only by
# its label.
save("wrong_first", b"\x00\x01\x01\x00\x00\x01", [(b"PKBACK# 001", first), (b"PKBACK# 002", last[:10])])
# Not a spanned set: plain labels.
save("plain_labels", b"\x00\x00", [(b"DATA", first + last)])
