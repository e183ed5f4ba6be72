#!/usr/bin/env python3
"""Writes the -lh1- fuzz seeds: 3 bytes of unpacked size (little-endian)
followed by an -lh1- stream from the small greedy encoder below (the same
adaptive model the decoder keeps). Run from this folder."""

T, R, NSYM = 627, 626, 314


class Model:
    def __init__(self):
        self.freq = [0] * (T + 1)
        self.son = [0] * T
        self.prnt = [0] * (T + NSYM)
        for s in range(NSYM):
            self.freq[s] = 1
            self.son[s] = s + T
            self.prnt[s + T] = s
        i, j = 0, NSYM
        while j < T:
            self.freq[j] = self.freq[i] + self.freq[i + 1]
            self.son[j] = i
            self.prnt[i] = self.prnt[i + 1] = j
            i, j = i + 2, j + 1
        self.freq[T] = 0xFFFF
        self.prnt[R] = 0

    def rebuild(self):
        f, s = self.freq, self.son
        j = 0
        for i in range(T):
            if s[i] >= T:
                f[j] = (f[i] + 1) // 2
                s[j] = s[i]
                j += 1
        i, n = 0, NSYM
        while n < T:
            v = f[i] + f[i + 1]
            k = n - 1
            while v < f[k]:
                k -= 1
            k += 1
            f[k + 1:n + 1] = f[k:n]
            f[k] = v
            s[k + 1:n + 1] = s[k:n]
            s[k] = i
            i, n = i + 2, n + 1
        for i in range(T):
            k = s[i]
            if k >= T:
                self.prnt[k] = i
            else:
                self.prnt[k] = self.prnt[k + 1] = i

    def update(self, c):
        f, s, p = self.freq, self.son, self.prnt
        if f[R] == 0x8000:
            self.rebuild()
        c = p[c + T]
        while True:
            f[c] += 1
            k = f[c]
            if k > f[c + 1]:
                l = c + 1
                while k > f[l + 1]:
                    l += 1
                f[c], f[l] = f[l], k
                i = s[c]
                p[i] = l
                if i < T:
                    p[i + 1] = l
                j = s[l]
                s[l] = i
                p[j] = c
                if j < T:
                    p[j + 1] = c
                s[c] = j
                c = l
            c = p[c]
            if c == 0:
                break

    def bits(self, c):
        out, k = [], self.prnt[c + T]
        while True:
            out.append(k & 1)
            k = self.prnt[k]
            if k == R:
                break
        return out[::-1]


def position_bits(pos):
    counts = [1, 3, 8, 12, 24, 16]
    upper, value, code = pos >> 6, 0, 0
    for k, cnt in enumerate(counts):
        ln = 3 + k
        for _ in range(cnt):
            if value == upper:
                return [(code >> (7 - b)) & 1 for b in range(ln)] + [(pos >> (5 - b)) & 1 for b in range(6)]
            code += 256 >> ln
            value += 1
    raise ValueError(pos)


def encode(data):
    m, bits = Model(), []
    v = b' ' * 4036 + data
    i = 4036
    while i < len(v):
        best, src = 0, 0
        for s in range(max(0, i - 4096), i):
            ln = 0
            while ln < 60 and i + ln < len(v) and v[s + ln] == v[i + ln]:
                ln += 1
            if ln > best:
                best, src = ln, s
        if best >= 3:
            sym = best + 253
            bits += m.bits(sym)
            m.update(sym)
            bits += position_bits(i - src - 1)
            i += best
        else:
            bits += m.bits(v[i])
            m.update(v[i])
            i += 1
    bits += [0] * (-len(bits) % 8)
    return bytes(int(''.join(map(str, bits[k:k + 8])), 2) for k in range(0, len(bits), 8))


def seed(name, data):
    with open(name, 'wb') as f:
        f.write(len(data).to_bytes(3, 'little') + encode(data))


seed('text', b'the adaptive tree of the lh1 method, the ring of 4096 bytes, the tree\n' * 6)
seed('spaces', b'    leading spaces reach into the ring' + b' ' * 70 + b'x')
seed('binary', bytes((i * 37 + i // 7) & 0xFF for i in range(600)))
