#!/usr/bin/env python3
"""Draws the application's image assets into breathward/resources/.

  Profile.png               placeholder profile picture (opaque RGB, 512x512)
  CameraFocus.png           face-frame overlay for the live camera picture (RGBA, 720x960)
  circle-loading-gif.gif    looping spinner (GIF89a, 128x128, 12 frames)

Python 3 standard library only; the output is byte-for-byte the same on every run, so the
committed files can be checked against it:  scripts/make-resource-images.py [OUTPUT_FOLDER]
"""

import math
import os
import struct
import sys
import zlib

# The application's accent: the blue of its navigation bar.
ACCENT = (56, 78, 157)


def clamp01(value):
    return 0.0 if value < 0.0 else 1.0 if value > 1.0 else value


def coverage(distance):
    """Antialiased coverage of a pixel whose centre lies `distance` px inside (<0) an edge."""
    return clamp01(0.5 - distance)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


# --- Shapes as signed distances in pixels (negative inside) -------------------------------


def circle_distance(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def ellipse_distance(x, y, cx, cy, rx, ry):
    # A first-order estimate, exact on the axes and within a fraction of a pixel near the
    # outline, which is all antialiasing needs.
    px, py = (x - cx) / rx, (y - cy) / ry
    k0 = math.hypot(px, py)
    if k0 == 0.0:
        return -min(rx, ry)
    k1 = math.hypot(px / rx, py / ry)
    return k0 * (k0 - 1.0) / k1


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


# --- PNG ------------------------------------------------------------------------------------


def png_bytes(width, height, rows, has_alpha):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        raw.extend(row)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if has_alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --- GIF ------------------------------------------------------------------------------------


def lzw_compress(indices, min_code_size):
    """GIF's variable-length LZW; code widths grow exactly when giflib's decoder expects."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    state = {"acc": 0, "bits": 0, "width": min_code_size + 1}

    def emit(code):
        state["acc"] |= code << state["bits"]
        state["bits"] += state["width"]
        while state["bits"] >= 8:
            out.append(state["acc"] & 0xFF)
            state["acc"] >>= 8
            state["bits"] -= 8

    def reset():
        table.clear()
        state["width"] = min_code_size + 1
        return end + 1

    table = {}
    next_code = reset()
    emit(clear)
    prefix = indices[0]
    for pixel in indices[1:]:
        key = (prefix, pixel)
        if key in table:
            prefix = table[key]
            continue
        emit(prefix)
        if next_code >= (1 << state["width"]) and state["width"] < 12:
            state["width"] += 1
        prefix = pixel
        if next_code >= 4095:
            emit(clear)
            next_code = reset()
        else:
            table[key] = next_code
            next_code += 1
    emit(prefix)
    if next_code >= (1 << state["width"]) and state["width"] < 12:
        state["width"] += 1
    emit(end)
    if state["bits"]:
        out.append(state["acc"] & 0xFF)
    return bytes(out)


def gif_bytes(width, height, palette, frames, delay_cs, transparent_index):
    """An endlessly looping GIF89a; each frame covers the canvas and is cleared after showing."""
    bits = max(1, (len(palette) - 1).bit_length())
    table = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | 0x70 | (bits - 1), transparent_index, 0)
    for color in table:
        out += bytes(color)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    min_code_size = max(2, bits)
    for indices in frames:
        # Disposal 2 (restore to background): the next frame starts from a clear canvas.
        out += b"\x21\xF9\x04" + struct.pack("<BHB", (2 << 2) | 1, delay_cs, transparent_index)
        out += b"\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        out.append(min_code_size)
        data = lzw_compress(indices, min_code_size)
        for start in range(0, len(data), 255):
            block = data[start:start + 255]
            out.append(len(block))
            out += block
        out.append(0)
    out.append(0x3B)
    return bytes(out)


# --- The images -----------------------------------------------------------------------------


def profile_png():
    """A neutral head-and-shoulders silhouette on a soft background."""
    size = 512
    top, bottom = (226, 231, 242), (200, 208, 228)
    figure = (139, 151, 188)
    rows = []
    for py in range(size):
        y = py + 0.5
        background = mix(top, bottom, y / size)
        row = bytearray()
        for px in range(size):
            x = px + 0.5
            head = circle_distance(x, y, 256, 206, 98)
            shoulders = ellipse_distance(x, y, 256, 500, 190, 170)
            # A gap between head and shoulders reads as a neck line.
            gap = circle_distance(x, y, 256, 206, 112)
            body = max(shoulders, -gap)
            alpha = max(coverage(head), coverage(body))
            color = mix(background, figure, alpha)
            row.extend(int(round(c)) for c in color)
        rows.append(row)
    return png_bytes(size, size, rows, has_alpha=False)


def camera_focus_png():
    """White corner marks and an oval face guide, each with a soft dark edge, so they stay
    visible over bright and dark camera pictures alike. Portrait 3:4, meant to be fitted
    (not stretched) over the picture."""
    width, height = 720, 960
    inset, arm, stroke = 56, 120, 14
    oval = (360, 450, 228, 300)
    oval_stroke = 7
    shadow_reach = 7.0
    corners = []
    for cx, sx in ((inset, 1), (width - inset, -1)):
        for cy, sy in ((inset, 1), (height - inset, -1)):
            corners.append(((cx, cy), (cx + sx * arm, cy)))
            corners.append(((cx, cy), (cx, cy + sy * arm)))

    rows = []
    for py in range(height):
        y = py + 0.5
        row = bytearray(width * 4)
        for px in range(width):
            x = px + 0.5
            # Distance to the nearest line, minus its half width.
            d_mark = 1e9
            if (x < inset + arm + 30 or x > width - inset - arm - 30) and \
                    (y < inset + arm + 30 or y > height - inset - arm - 30):
                for (ax, ay), (bx, by) in corners:
                    d_mark = min(d_mark, segment_distance(x, y, ax, ay, bx, by) - stroke / 2)
            d_oval = abs(ellipse_distance(x, y, *oval)) - oval_stroke / 2
            line_alpha = max(coverage(d_mark), 0.9 * coverage(d_oval))
            shadow = 0.0
            for d in (d_mark, d_oval):
                if d < shadow_reach:
                    shadow = max(shadow, 0.45 * clamp01(1.0 - max(d, 0.0) / shadow_reach))
            # White line over its shadow ("over" operator, straight alpha).
            alpha = line_alpha + shadow * (1.0 - line_alpha)
            if alpha <= 0.0:
                continue
            value = 255.0 * line_alpha / alpha
            i = px * 4
            row[i] = row[i + 1] = row[i + 2] = int(round(value))
            row[i + 3] = int(round(255.0 * alpha))
        rows.append(row)
    return png_bytes(width, height, rows, has_alpha=True)


def loading_gif():
    """Twelve dots on a ring; the bright, large head runs clockwise and the tail fades."""
    size, count = 128, 12
    ring, big, small = 44.0, 10.5, 5.5
    light = (197, 204, 230)
    # Index 0 is transparent; 1..count are the shades from the tail to the head.
    palette = [(255, 255, 255)] + [
        tuple(int(round(c)) for c in mix(light, ACCENT, i / (count - 1))) for i in range(count)
    ]
    dots = []
    for i in range(count):
        angle = 2 * math.pi * i / count - math.pi / 2
        dots.append((size / 2 + ring * math.cos(angle), size / 2 + ring * math.sin(angle)))

    frames = []
    for frame in range(count):
        indices = bytearray(size * size)
        for i, (cx, cy) in enumerate(dots):
            age = (frame - i) % count  # 0 at the head
            shade = count - age
            radius = small + (big - small) * (count - 1 - age) / (count - 1)
            for py in range(int(cy - radius) - 1, int(cy + radius) + 2):
                for px in range(int(cx - radius) - 1, int(cx + radius) + 2):
                    if circle_distance(px + 0.5, py + 0.5, cx, cy, radius) <= 0.0:
                        indices[py * size + px] = shade
        frames.append(bytes(indices))
    return gif_bytes(size, size, palette, frames, delay_cs=8, transparent_index=0)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(
        os.path.join(here, "..", "breathward", "resources"))
    os.makedirs(folder, exist_ok=True)
    for name, draw in (("Profile.png", profile_png), ("CameraFocus.png", camera_focus_png),
                       ("circle-loading-gif.gif", loading_gif)):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(draw())
        print(path)


if __name__ == "__main__":
    main()
