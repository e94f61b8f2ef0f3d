#!/usr/bin/env python3
"""Compares two PNG pictures of the same size, pixel by pixel.

Usage: png_compare.py A.png B.png MAX-MEAN MAX-FAR-SHARE
Prints the mean difference per channel (0..255) and the share of pixels that differ
by more than 64 in some channel; exits 1 when either exceeds its limit, 2 when the
pictures can't be read or differ in size. Reads 8-bit RGB and RGBA, non-interlaced,
which is what the render tool and rsvg-convert write.
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA, non-interlaced")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, channels, rows


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        wa, ha, ca, a = read_png(sys.argv[1])
        wb, hb, cb, b = read_png(sys.argv[2])
    except (OSError, ValueError, zlib.error, TypeError, struct.error) as e:
        print(f"png_compare: {e}", file=sys.stderr)
        return 2
    if (wa, ha) != (wb, hb):
        print(f"png_compare: sizes differ: {wa}x{ha} and {wb}x{hb}", file=sys.stderr)
        return 2
    total, far = 0, 0
    for ra, rb in zip(a, b):
        for x in range(wa):
            d = [abs(ra[x * ca + k] - rb[x * cb + k]) for k in range(3)]
            total += sum(d)
            far += max(d) > 64
    mean = total / (wa * ha * 3)
    share = far / (wa * ha)
    print(f"mean difference {mean:.3f}, far-off pixels {share:.4%}")
    return 0 if mean <= float(sys.argv[3]) and share <= float(sys.argv[4]) else 1


if __name__ == "__main__":
    sys.exit(main())
