#!/usr/bin/env python3
"""Writes zephyls.ico: icon 108, one 32x32 image in 16 colours; and the same picture as
zephyls.png, the icon that the Linux desktop shows.

The picture is the scene in small: a red zephyl trail curving through grey stars on black, with
two light chaser trails closing in on its head. Run it from any directory; it writes beside itself.
"""
import math
import os
import struct
import zlib

SIZE = 32

# The 16 colours of the standard VGA palette, as (r, g, b).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_RED, GREY, LIGHT_GREY, RED, YELLOW, CYAN, WHITE = 0, 1, 8, 7, 9, 11, 14, 15


def plot(pixels, x, y, colour):
    xi, yi = int(round(x)), int(round(y))
    if 0 <= xi < SIZE and 0 <= yi < SIZE:
        pixels[yi][xi] = colour


def trail(pixels, points, head, tail):
    """Draws a polyline two pixels wide, its older half in the tail colour."""
    for i in range(len(points) - 1):
        (x0, y0), (x1, y1) = points[i], points[i + 1]
        colour = tail if i < len(points) // 2 else head
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for s in range(steps + 1):
            t = s / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            plot(pixels, x, y, colour)
            plot(pixels, x + 0.5, y + 0.5, colour)


def picture():
    pixels = [[BLACK] * SIZE for _ in range(SIZE)]
    # Stars on a fixed grid, thinned by a simple hash so they look scattered.
    for y in range(1, SIZE, 3):
        for x in range(1, SIZE, 3):
            h = (x * 73 + y * 151) % 17
            if h < 3:
                pixels[y][x] = GREY if h else LIGHT_GREY
    zephyl = [(4 + 22 * t, 26 - 18 * math.sin(t * math.pi * 0.9)) for t in
              (i / 24 for i in range(25))]
    trail(pixels, zephyl, RED, DARK_RED)
    head = zephyl[-1]
    for start, colour in (((3, 4), CYAN), ((12, 30), YELLOW)):
        path = []
        for i in range(13):
            t = i / 12 * 0.8
            bend = math.sin(t * math.pi) * 4
            path.append((start[0] + (head[0] - start[0]) * t + bend,
                         start[1] + (head[1] - start[1]) * t - bend))
        trail(pixels, path, WHITE, colour)
    return pixels


def ico(pixels):
    # BITMAPINFOHEADER of the image: twice the height, for the colour and the mask planes.
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    colour = bytearray()
    for row in reversed(pixels):  # bottom-up
        for x in range(0, SIZE, 2):
            colour.append(row[x] << 4 | row[x + 1])
    mask = bytes(SIZE * SIZE // 8)  # every pixel opaque
    image = header + palette + bytes(colour) + mask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png(pixels):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack(
            '>I', zlib.crc32(kind + data) & 0xffffffff)
    rows = b''.join(b'\0' + bytes(c for i in row for c in PALETTE[i]) for row in pixels)
    header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    pixels = picture()
    with open(os.path.join(here, 'zephyls.ico'), 'wb') as out:
        out.write(ico(pixels))
    with open(os.path.join(here, 'zephyls.png'), 'wb') as out:
        out.write(png(pixels))


if __name__ == '__main__':
    main()
