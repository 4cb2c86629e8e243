#!/usr/bin/env python3
# Writes the stand-in's pictures into images/: one 32 x 32 icon per severity (a disc of
# the severity's colour with a white ring), the five 16 x 16 severity bitmaps of the
# console and its 160 x 40 banner bitmap. Run it again only to change the pictures.
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")

SEVERITIES = {  # name: (red, green, blue)
    "critical": (144, 4, 4),
    "alert": (180, 180, 0),
    "technical": (0, 112, 209),
    "message": (15, 130, 15),
    "news": (144, 144, 144),
}


def disc(size, colour, x, y):
    """The pixel (r, g, b, a) of a disc picture at x, y (top-down)."""
    c = (size - 1) / 2.0
    d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
    if d > size / 2.0:
        return (0, 0, 0, 0)
    if size / 2.0 - 3 < d:
        return (255, 255, 255, 255)
    return colour + (255,)


def dib_rows(width, height, pixel, bits):
    rows = []
    for y in reversed(range(height)):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b, a = pixel(x, y)
            row += bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    return b"".join(rows)


def info_header(width, height, bits, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 2835, 2835, 0, 0)


def write_bmp(name, width, height, pixel):
    pixels = dib_rows(width, height, pixel, 24)
    header = info_header(width, height, 24, len(pixels))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)))
        f.write(header + pixels)


def write_ico(name, size, pixel):
    pixels = dib_rows(size, size, pixel, 32)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel decides
    image = info_header(size, size * 2, 32, len(pixels) + len(mask)) + pixels + mask
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16))
        f.write(image)


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, colour in SEVERITIES.items():
        write_ico(name + ".ico", 32, lambda x, y, c=colour: disc(32, c, x, y))
        write_bmp(name + ".bmp", 16, 16, lambda x, y, c=colour: disc(16, c, x, y)[:3] + (255,)
                  if disc(16, c, x, y)[3] else (255, 255, 255, 255))
    # The banner: a band from the product colour to black.
    write_bmp("banner.bmp", 160, 40, lambda x, y: (0, int(51 * (1 - x / 160.0)), int(153 * (1 - x / 160.0)), 255))


if __name__ == "__main__":
    main()
