#!/usr/bin/env python3
# Writes the skin's PNG pictures into images/: the button backgrounds and shadows the skinned
# buttons load, the two check-box pictures and the header's logo. Run it again only to
# change the pictures; the PNG files are committed and compiled in through skin_images.rc.
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), y from the top."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            raw += bytes(max(0, min(255, int(round(v)))) for v in pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def vertical(top, bottom, height):
    return lambda x, y: mix(top, bottom, y / max(1, height - 1))


def box(checked):
    """A 16 x 16 check box: a rounded white square with a green frame, ticked or not."""
    def pixel(x, y):
        edge = x in (0, 15) or y in (0, 15)
        corner = (x in (0, 15)) and (y in (0, 15))
        if corner:
            return (0, 0, 0, 0)
        if edge:
            return (98, 155, 40, 255)
        inside = mix((255, 255, 255, 255), (226, 240, 210, 255), y / 15.0)
        if checked:
            # The tick: a short stroke down to (6, 11) and a long one up to (12, 4).
            on_short = 3 <= x <= 6 and abs((y - 8) - (x - 3)) <= 1
            on_long = 6 <= x <= 12 and abs((y - 11) + (x - 6)) <= 1
            if on_short or on_long:
                return (40, 110, 20, 255)
        return inside
    return pixel


def logo(x, y):
    """The header's 120 x 40 logo: three rising bars and a ring, white on transparent."""
    for i, (left, top) in enumerate(((8, 24), (20, 16), (32, 8))):
        if left <= x < left + 8 and top <= y < 34:
            return (255, 255, 255, 230)
    d = ((x - 80) ** 2 + (y - 20) ** 2) ** 0.5
    if 10 <= d <= 15:
        return (255, 255, 255, 230)
    return (0, 0, 0, 0)


def main():
    os.makedirs(HERE, exist_ok=True)
    write_png("buttonbackground.png", 16, 24, vertical((198, 250, 144, 255), (98, 155, 40, 255), 24))
    write_png("selbuttonbackground.png", 16, 24, vertical((98, 155, 40, 255), (198, 250, 144, 255), 24))
    write_png("topshadow.png", 16, 6, vertical((0, 0, 0, 96), (0, 0, 0, 0), 6))
    write_png("leftshadow.png", 6, 16, lambda x, y: (0, 0, 0, 96 * (1 - x / 5.0)))
    write_png("checked.png", 16, 16, box(True))
    write_png("unchecked.png", 16, 16, box(False))
    write_png("logo.png", 120, 40, logo)


if __name__ == "__main__":
    main()
