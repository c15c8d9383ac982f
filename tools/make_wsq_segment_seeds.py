#!/usr/bin/env python3
"""Writes the seed corpus of the WSQ segment fuzz target: a few small segment
streams built field by field (big-endian, scaled decimals as the encoder
writes them).  Usage: make_wsq_segment_seeds.py OUTPUT_DIR"""
import os
import struct
import sys

SOI, EOI, SOF, SOB, DTT, DQT, DHT, DRT, COM = range(0xFFA0, 0xFFA9)


def seg(marker, body):
    return struct.pack(">HH", marker, len(body) + 2) + body


def com(text):
    return seg(COM, text)


def dtt():
    # Sizes 9 and 7, then the upper halves of the analysis filters.
    entries = [(0, 9, 852698573), (0, 10, 3774028186), (1, 10, 1106243994),
               (1, 11, 2384946381), (0, 11, 3782845235), (0, 9, 788485632),
               (1, 10, 4180923187), (1, 11, 4068942234), (0, 10, 645388851)]
    body = bytes([9, 7]) + b"".join(struct.pack(">BBI", *e) for e in entries)
    return seg(DTT, body)


def dqt(coded=60):
    body = struct.pack(">BH", 2, 44)
    for i in range(64):
        if i < coded:
            body += struct.pack(">BHBH", 2, 1000 + 10 * i, 2, 1200 + 12 * i)
        else:
            body += bytes(6)
    return seg(DQT, body)


def sof(width, height):
    return seg(SOF, struct.pack(">BBHHBHBHBH", 0, 255, height, width, 2, 12750, 4, 10000, 2, 0))


def huff_table(table_id, counts, values):
    assert len(counts) == 16 and sum(counts) == len(values)
    return bytes([table_id] + counts) + bytes(values)


def dht(*tables):
    return seg(DHT, b"".join(tables))


def sob(table_id):
    return seg(SOB, bytes([table_id]))


def marker(m):
    return struct.pack(">H", m)


NISTCOM = b"NIST_COM 9\nPIX_WIDTH 64\nPIX_HEIGHT 64\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n" \
          b"COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000"
T0 = huff_table(0, [0, 2, 1] + [0] * 13, [100, 180, 1])
T1 = huff_table(1, [1, 1] + [0] * 14, [180, 100])
DATA = bytes([0x5A, 0xFF, 0x00, 0x13, 0xFF])   # a stuffed zero, then one-bit padding

SEEDS = {
    # The encoder's order.
    "encoder_order": marker(SOI) + com(NISTCOM) + com(b"") + dtt() + dqt() + sof(64, 64)
    + dht(T0) + sob(0) + DATA + b"\x00" + dht(T1) + sob(1) + DATA + b"\x00"
    + sob(1) + DATA + b"\x00" + marker(EOI),
    # Tables after SOF, DQT after the first block, a comment after block 3.
    "reordered": marker(SOI) + com(b"first") + dht(T0, T1) + sof(96, 80) + dtt()
    + sob(0) + bytes([0x21, 0x43]) + dqt(12) + sob(1) + bytes([0x7F])
    + sob(1) + bytes([0x01]) + com(b"after the blocks") + marker(EOI),
    # A DHT whose counts sum to 258.
    "dht_258": marker(SOI) + seg(DHT, bytes([0] + [16] * 15 + [18]) + bytes(258)) + marker(EOI),
    # A table slot named twice in one segment, then a DRT where a table belongs.
    "dht_repeat_drt": marker(SOI) + dht(T0, huff_table(0, [1] + [0] * 15, [3]))
    + seg(DRT, b"\x00\x10") + sof(16, 16) + marker(EOI),
    # A comment scan that skips a DTT and ends on a segment at the buffer end.
    "skip_at_end": marker(SOI) + com(b"") + dtt() + seg(DQT, b"\x02\x00\x2c"),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name + ".wsq"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
