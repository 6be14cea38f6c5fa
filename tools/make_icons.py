#!/usr/bin/env python3
"""Draws the tray image and the application icons (infinity sign).

Run from the repository root: python3 tools/make_icons.py
Writes assets/tray-icon.png and icons/*.png; icons/icon.ico is built from them
with ImageMagick's `convert` and icons/icon.icns with `png2icns` (Debian's
icnsutils), each when available. The icon theme's files go to icons/hicolor/:
PNGs from 16x16 to 512x512, a scalable SVG and a symbolic SVG for panels, all
drawn from the same sign and square as the PNGs above.
"""
import math
import os
import shutil
import struct
import subprocess
import zlib


def png(path, width, height, rows):
    """rows: list of bytes objects, RGBA, width*4 each."""
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def infinity_polyline(cx, cy, half_width, half_height_scale, points=240):
    # Lemniscate of Bernoulli, stretched vertically.
    out = []
    for i in range(points + 1):
        t = 2 * math.pi * i / points
        d = 1 + math.sin(t) ** 2
        out.append((cx + half_width * math.cos(t) / d,
                    cy + half_height_scale * math.sin(t) * math.cos(t) / d))
    return out


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    x, y = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(x * x + y * y)


def stroke_coverage(size, line, stroke):
    """Coverage (0..1) per pixel of a stroked polyline, anti-aliased by distance."""
    segs = list(zip(line, line[1:]))
    # Bucket segments on a coarse grid so each pixel checks only nearby ones.
    cell = max(4.0, stroke * 2)
    n = int(size / cell) + 2
    buckets = {}
    reach = stroke / 2 + 1
    for (a, b) in segs:
        x0 = int((min(a[0], b[0]) - reach) // cell); x1 = int((max(a[0], b[0]) + reach) // cell)
        y0 = int((min(a[1], b[1]) - reach) // cell); y1 = int((max(a[1], b[1]) + reach) // cell)
        for gx in range(x0, x1 + 1):
            for gy in range(y0, y1 + 1):
                buckets.setdefault((gx, gy), []).append((a, b))
    cov = [[0.0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            near = buckets.get((int(px // cell), int(py // cell)))
            if not near:
                continue
            d = min(seg_dist(px, py, a[0], a[1], b[0], b[1]) for a, b in near)
            cov[y][x] = max(0.0, min(1.0, stroke / 2 - d + 0.5))
    return cov


# One colour for the tray image that panels cannot recolour: a mid-tone blue
# of relative luminance about 0.23, at least 3:1 against both a dark panel
# (#353535) and a light one (#f0f0f0). Black vanished on dark panels.
TRAY_COLOUR = (0x47, 0x85, 0xD0)


def tray_icon(path):
    size = 44
    stroke = 4.0
    # 42 px wide and 20 px high including the stroke.
    a = (42 - stroke) / 2
    # Max |sin t cos t / (1 + sin^2 t)| is 1/(2*sqrt(2)); scale so the lobes span 16 px.
    b = (20 - stroke) / 2 * 2 * math.sqrt(2)
    cov = stroke_coverage(size, infinity_polyline(size / 2, size / 2, a, b), stroke)
    rows = [bytes(v for c in row for v in (*TRAY_COLOUR, round(c * 255))) for row in cov]
    png(path, size, size, rows)


def rounded_square_coverage(size, radius):
    cov = [[0.0] * size for _ in range(size)]
    h = size / 2
    for y in range(size):
        for x in range(size):
            px, py = abs(x + 0.5 - h), abs(y + 0.5 - h)
            qx, qy = px - (h - radius), py - (h - radius)
            outside = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
            cov[y][x] = max(0.0, min(1.0, 0.5 - outside))
    return cov


BACKGROUND = (0x2B, 0x6C, 0xB0)
APP_ID = "com.olvary.desktop"
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def app_sign(size):
    """The sign of the application icon: its centre line and stroke width."""
    stroke = max(2.0, size * 0.085)
    a = size * 0.33
    b = size * 0.33 * 0.9 * 2 * math.sqrt(2) / 2
    return infinity_polyline(size / 2, size / 2, a, b), stroke


def app_icon(path, size):
    bg = BACKGROUND
    sq = rounded_square_coverage(size, size * 0.22)
    line, stroke = app_sign(size)
    sign = stroke_coverage(size, line, stroke)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            s = sign[y][x]
            r, g, bl = (round(c * (1 - s) + 255 * s) for c in bg)
            row += bytes((r, g, bl, round(sq[y][x] * 255)))
        rows.append(bytes(row))
    png(path, size, size, rows)


def band_path(line, stroke):
    """The stroked closed line as filled quadrilaterals, one per segment, all
    wound the same way: under the nonzero rule they fill the band, also where
    the line crosses itself. Filled, not stroked, because the theme recolours
    the fill of symbolic icons only."""
    pts = line[:-1]  # closed: the last point repeats the first
    n = len(pts)
    half = stroke / 2
    outer, inner = [], []
    for i in range(n):
        (px, py), (nx, ny) = pts[i - 1], pts[(i + 1) % n]
        tx, ty = nx - px, ny - py
        length = math.hypot(tx, ty) or 1.0
        ox, oy = -ty / length * half, tx / length * half
        x, y = pts[i]
        outer.append((x + ox, y + oy))
        inner.append((x - ox, y - oy))
    f = lambda p: "%.2f %.2f" % p
    quads = []
    for i in range(n):
        j = (i + 1) % n
        quads.append("M%sL%sL%sL%sZ" % (f(outer[i]), f(outer[j]), f(inner[j]), f(inner[i])))
    return "".join(quads)


def svg_icon(path, size=128):
    """The scalable application icon: the same square and sign as the PNGs."""
    line, stroke = app_sign(size)
    r = size * 0.22
    colour = "#%02x%02x%02x" % BACKGROUND
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                % (size, size, size, size))
        f.write('  <rect width="%d" height="%d" rx="%.2f" fill="%s"/>\n' % (size, size, r, colour))
        f.write('  <path fill="#ffffff" fill-rule="nonzero" d="%s"/>\n' % band_path(line, stroke))
        f.write("</svg>\n")


def symbolic_icon(path, size=16):
    """The sign alone, one colour, on the 16 px grid of symbolic icons."""
    a = (size - 1.5) / 2 * 0.98
    stroke = 1.75
    b = (size * 0.62 - stroke) / 2 * 2 * math.sqrt(2)
    line = infinity_polyline(size / 2, size / 2, a - stroke / 2, b)
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                % (size, size, size, size))
        f.write('  <path fill="#2e3436" fill-rule="nonzero" d="%s"/>\n' % band_path(line, stroke))
        f.write("</svg>\n")


def theme_icons(root="icons/hicolor"):
    for size in THEME_SIZES:
        d = os.path.join(root, "%dx%d" % (size, size), "apps")
        os.makedirs(d, exist_ok=True)
        app_icon(os.path.join(d, APP_ID + ".png"), size)
    d = os.path.join(root, "scalable", "apps")
    os.makedirs(d, exist_ok=True)
    svg_icon(os.path.join(d, APP_ID + ".svg"))
    d = os.path.join(root, "symbolic", "apps")
    os.makedirs(d, exist_ok=True)
    symbolic_icon(os.path.join(d, APP_ID + "-symbolic.svg"))


def main():
    os.makedirs("assets", exist_ok=True)
    os.makedirs("icons", exist_ok=True)
    tray_icon("assets/tray-icon.png")
    app_icon("icons/32x32.png", 32)
    app_icon("icons/128x128.png", 128)
    app_icon("icons/128x128@2x.png", 256)
    if shutil.which("convert"):
        subprocess.run(["convert", "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                        "icons/icon.ico"], check=True)
    if shutil.which("png2icns"):
        subprocess.run(["png2icns", "icons/icon.icns", "icons/32x32.png", "icons/128x128.png",
                        "icons/128x128@2x.png"], check=True, stdout=subprocess.DEVNULL)
    theme_icons()


if __name__ == "__main__":
    main()
