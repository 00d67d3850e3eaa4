#!/usr/bin/env python3
"""Decodes a non-interlaced PNG file with nothing but Python's standard
library and writes its samples, unfiltered, as raw bytes (16-bit samples
little-endian, as the SDK keeps them in memory).

Usage: ReadPng.py IN.png OUT.raw
Prints: WIDTH HEIGHT BITDEPTH CHANNELS SBIT (SBIT: the significant bits of
the first channel, or 0 without an sBIT chunk).
"""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 6: 4}


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def main():
    data = open(sys.argv[1], 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit('not a PNG file')
    pos, idat, sbit = 8, b'', 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            sys.exit('bad CRC in ' + kind.decode())
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if interlace != 0 or colour not in CHANNELS:
                sys.exit('unsupported form')
        elif kind == b'sBIT':
            sbit = body[0]
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
        pos += 12 + length
    raw = zlib.decompress(idat)
    channels = CHANNELS[colour]
    bpp = channels * depth // 8
    stride = width * bpp
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            line[x] = (line[x] + predictor) & 0xFF
        previous = line
        if depth == 16:
            for x in range(0, stride, 2):
                out += bytes((line[x + 1], line[x]))
        else:
            out += line
    open(sys.argv[2], 'wb').write(out)
    print(width, height, depth, channels, sbit)


main()
