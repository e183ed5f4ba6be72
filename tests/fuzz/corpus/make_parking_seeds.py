#!/usr/bin/env python3
# Seeds of the parking suite's shared-file fuzzers: a company record, a
# settings file of every type and a grid-layout file, each small and valid,
# scrambled under fixed keys. Run from this folder: python3 make_parking_seeds.py
import struct

MARKER = bytes([1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25])
PAD = bytes([26, 27, 28, 29])

def walk(b, d):
    out = bytearray(b); i = 0
    while i + 1 < len(b):
        out[i] = (b[i + 1] + d) % 256; out[i + 1] = (b[i] + d) % 256; i += 2
    return bytes(out)

def scramble(t, key):
    p, s = key[5] - 48, key[key[6] - 48 - 1] - 48
    if len(t) == 1: t += PAD
    if not t: return MARKER
    return walk(t, s if p % 2 == 0 else -s)

def put(rec, off, cap, data):
    data = data[:cap]; rec[off] = len(data); rec[off + 1:off + 1 + len(data)] = data

key = b'Q2r#%323Ab'
rec = bytearray(1688)
put(rec, 0, 10, key)
for off, cap, text in [(11, 50, 'Estacionamento Central'), (62, 80, 'Corvel Ltda.'), (224, 10, '12'),
                       (368, 9, '80010-000'), (378, 2, 'PR'), (444, 20, '11222333000181'), (1059, 100, 'a@b.c'),
                       (1160, 100, '')]:
    put(rec, off, cap, scramble(text.encode('cp1252'), key))
struct.pack_into('<i', rec, 1564, 7)
open('company_record/valid.dat', 'wb').write(bytes(rec))
bad = bytearray(rec); bad[6] = ord('x')
open('company_record/damaged_key.dat', 'wb').write(bytes(bad))

out = bytearray()
for mod, sec, name, typ, val in [('GERL', 'Tela', 'Escala', 'I', 1024), ('PKNG', 'Opções', 'Nome', 'S', 'texto'),
                                 ('FINC', 'TAXAS', 'JurosDia', 'F', 0.5), ('GERL', 'GRIDS', 'Zebra', 'B', True),
                                 ('PKNG', 'Datas', 'Dia', 'D', '05/03/2024')]:
    r = bytearray(784)
    put(r, 0, 10, key); put(r, 16, 4, mod.encode())
    put(r, 21, 30, scramble(sec.encode('cp1252'), key)); put(r, 52, 50, scramble(name.encode('cp1252'), key))
    put(r, 116, 100, scramble(b'', key)); put(r, 217, 1, typ.encode())
    put(r, 219, 250, scramble(val.encode('cp1252') if typ == 'S' else b'', key))
    if typ == 'I': struct.pack_into('<i', r, 472, val)
    if typ == 'F': struct.pack_into('<d', r, 480, val)
    if typ == 'B': r[488] = 1
    if typ == 'D': put(r, 489, 10, val.encode())
    out += r
open('settings/every_type.dat', 'wb').write(bytes(out))

grid = bytearray()
for gname, field, width, mod in [('MovimentoAberto', 'Placa', 80, 'PKNG'), ('MovimentoAberto', 'Entrada', 120, 'PKNG'),
                                 ('MOVIMENTOABERTO', 'placa', 95, 'PKNG'), ('Outra', 'Codigo', 50, 'pkng')]:
    r = bytearray(76)
    put(r, 0, 30, gname.encode()); struct.pack_into('<ii', r, 32, 0, width)
    put(r, 40, 30, field.encode()); put(r, 71, 4, mod.encode())
    grid += r
open('grid_layout/layouts.dat', 'wb').write(bytes(grid))
