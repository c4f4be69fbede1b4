#!/usr/bin/env python3
"""Draws the application icon (a light "V" on a dark rounded square) at the sizes the shell
carries, as PNG files, without any imaging library. Run once; the PNGs are committed."""
import struct, zlib, sys, os

def render(size):
    px = bytearray()
    r = size * 0.22
    for y in range(size):
        for x in range(size):
            # rounded square mask with 4x4 supersampling
            cov = 0
            vcov = 0
            for sy in range(4):
                for sx in range(4):
                    fx = (x + (sx + 0.5) / 4) / size
                    fy = (y + (sy + 0.5) / 4) / size
                    px_ = fx * size; py_ = fy * size
                    cx = min(max(px_, r), size - r); cy = min(max(py_, r), size - r)
                    if (px_ - cx) ** 2 + (py_ - cy) ** 2 <= r * r:
                        cov += 1
                        # the V: two strokes meeting at the bottom centre
                        def dist(ax, ay, bx, by):
                            dx, dy = bx - ax, by - ay
                            t = max(0, min(1, ((fx - ax) * dx + (fy - ay) * dy) / (dx * dx + dy * dy)))
                            return ((fx - ax - t * dx) ** 2 + (fy - ay - t * dy) ** 2) ** 0.5
                        d = min(dist(0.28, 0.28, 0.5, 0.74), dist(0.72, 0.28, 0.5, 0.74))
                        if d < 0.075:
                            vcov += 1
            a = cov / 16
            v = vcov / max(cov, 1)
            bg = (18, 18, 30); fg = (124, 196, 255)
            col = [round(bg[i] * (1 - v) + fg[i] * v) for i in range(3)]
            px += bytes(col + [round(a * 255)])
    return px

def png(size, pixels):
    raw = b"".join(b"\0" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

out = sys.argv[1] if len(sys.argv) > 1 else "icons"
for name, size in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512)]:
    with open(os.path.join(out, name), "wb") as f:
        f.write(png(size, render(size)))
