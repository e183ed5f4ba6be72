#!/usr/bin/env python3
"""Writes the seed inputs of zip_cipher_fuzz next to this script.

Each seed decrypts cleanly with its password, so the fuzzer starts from inputs
that get past the header check, the verifier and the code. The script itself is
also read as an input; that does no harm.
"""
import hashlib
import hmac
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def crc_step(crc, b):
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ 0xEDB88320 if crc & 1 else crc >> 1
    return crc


class ZipCrypto:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for b in password:
            self.update(b)

    def update(self, b):
        k0 = crc_step(self.k[0], b)
        k1 = ((self.k[1] + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = crc_step(self.k[2], k1 >> 24)
        self.k = [k0, k1, k2]

    def encrypt(self, data):
        out = bytearray()
        for b in data:
            t = (self.k[2] & 0xFFFF) | 2
            out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(b)
        return bytes(out)


def trad_seed(password, plain, streamed, dos_time):
    crc = zlib.crc32(plain)
    check = (dos_time << 16) if streamed else crc
    header = bytes(range(10)) + bytes([(check >> 16) & 0xFF, (check >> 24) & 0xFF])
    body = ZipCrypto(password).encrypt(header + plain)
    mode = 0x08 if streamed else 0
    return bytes([mode, len(password)]) + password + struct.pack("<IH", crc, dos_time) + body


def aes_seed(password, strength, ciphertext):
    key_len = 8 * strength + 8
    salt = bytes(range(4 * strength + 4))
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * key_len + 2)
    code = hmac.new(derived[key_len:2 * key_len], ciphertext, hashlib.sha1).digest()[:10]
    area = salt + derived[2 * key_len:] + ciphertext + code
    return bytes([1 | (strength << 1), len(password)]) + password + area


SEEDS = {
    "trad_crc": trad_seed(b"pw", b"hello, world", False, 0x6A3C),
    "trad_streamed": trad_seed(b"secret", b"streamed entry data", True, 0x8F21),
    "aes128": aes_seed(b"pw", 1, bytes(range(40))),
    "aes192_empty": aes_seed(b"p\xc3\xa4ss", 2, b""),
    "aes256": aes_seed(b"x" * 128, 3, bytes(range(200, 256)) * 3),
}

for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
