#!/usr/bin/env python3
# Writes the console's pictures into images/: its program icon (32 x 32 and 16 x 16: a
# speech bubble in the product blue); the 96 x 16 strip of six 16 x 16 server-list
# pictures on magenta (transparent), bitmap 138 of the dialogs' resources
# (../dialogs/res/servers.bmp): 0 gateway, 1 department, 2 verifying, 3 failed,
# 4 sending, 5 sent; and the 16 x 32 pictures of the send and header buttons and of the
# dialogs' OK, Cancel (and Close), Search, Reuse and Export buttons (the normal picture above
# its greyed one) as PNG. 16 x 16 fits every button of the dialogs (14 or 15 dialog units,
# about 23 pixels high, less 2), so the buttons draw them at their own size, unscaled.
# Run it again only to change the pictures.
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")
BLUE = (0, 51, 153)
MAGENTA = (255, 0, 255)


def bubble(size, x, y):
    m = size / 16.0
    inside = 1 * m <= x < 15 * m and 2 * m <= y < 11 * m
    tail = 3 * m <= x < 7 * m and 11 * m <= y < 14 * m and (x - 3 * m) < (14 * m - y)
    if inside or tail:
        if 3 * m <= x < 13 * m and (4 * m <= y < 5 * m or 7 * m <= y < 8 * m):
            return (255, 255, 255, 255)
        return BLUE + (255,)
    return (0, 0, 0, 0)


def dib_rows(width, height, pixel, bits):
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b, a = pixel(x, y)
            row += bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    return b"".join(rows)


def icon_image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = dib_rows(size, size, lambda x, y: bubble(size, x, y), 32)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def write_icon(path):
    images = [icon_image(32), icon_image(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def glyph(index, x, y):
    """Picture index at x, y of 16 x 16."""
    d = ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5
    if index == 0:  # gateway: a blue box with a light front
        if 2 <= x < 14 and 3 <= y < 13:
            return (200, 220, 255) if 4 <= x < 12 and 5 <= y < 8 else BLUE
    elif index == 1:  # department: two green heads
        for cx in (5, 11):
            if ((x - cx) ** 2 + (y - 6) ** 2) ** 0.5 < 2.5 or (cx - 3 <= x < cx + 3 and 10 <= y < 14):
                return (15, 130, 15)
    elif index == 2:  # verifying: an amber ring
        if 4 < d < 7:
            return (230, 160, 0)
    elif index == 3:  # failed: a red cross
        if abs(x - y) < 2 or abs(x + y - 15) < 2:
            return (200, 0, 0)
    elif index == 4:  # sending: a blue arrow
        if (2 <= x < 9 and 6 <= y < 10) or (9 <= x < 14 and abs(y - 7.5) < 14 - x):
            return (0, 112, 209)
    elif index == 5:  # sent: a green tick
        if (3 <= x < 7 and abs(y - (x + 5)) < 2) or (6 <= x < 14 and abs(y - (17 - x)) < 2):
            return (15, 150, 15)
    return MAGENTA


def write_strip(path):
    width, height = 96, 16
    pixels = dib_rows(width, height, lambda x, y: glyph(x // 16, x % 16, y) + (255,), 24)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def png(width, height, pixel):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def button_shape(name, x, y):
    """True where the button picture name is drawn, on 16 x 16."""
    d = ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5
    if name == "send":  # an arrow to the right
        return (2 <= x < 9 and 6 <= y < 10) or (9 <= x < 15 and abs(y - 7.5) < 15 - x)
    if name == "schedule":  # a clock
        return 5.5 < d < 7.5 or (x in (7, 8) and 3 <= y <= 8) or (y in (7, 8) and 7 <= x <= 11)
    if name == "settings":  # a server box with two lights
        return (2 <= x < 14 and (2 <= y < 7 or 9 <= y < 14)) and not (10 <= x < 12 and y in (4, 11))
    if name == "history":  # a page with lines
        return (3 <= x < 13 and 1 <= y < 15) and not (5 <= x < 11 and y in (4, 7, 10)) and not (4 <= x < 12 and 2 <= y < 14 and y not in (4, 7, 10))
    if name == "custom":  # a brush: a handle and a tip
        return abs(x - y) < 1.5 and 3 <= x < 11 or ((x - 12) ** 2 + (y - 12) ** 2) ** 0.5 < 3
    if name == "about":  # an i in a disc
        return d < 7.5 and not (x in (7, 8) and (y in (3, 4) or 6 <= y < 13))
    if name == "ok":  # a tick
        return (2 <= x < 7 and abs(y - (x + 6)) < 1.6) or (6 <= x < 15 and abs(y - (18 - x)) < 1.6)
    if name == "cancel":  # a cross
        return 3 <= x < 13 and 3 <= y < 13 and (abs(x - y) < 1.5 or abs(x + y - 15) < 1.5)
    if name == "search":  # a magnifying glass: a ring and a handle
        ring = ((x - 6) ** 2 + (y - 6) ** 2) ** 0.5
        return 3 < ring < 5.2 or (9 <= x < 15 and 9 <= y < 15 and abs(x - y) < 1.6)
    if name == "reuse":  # an arrow going back round: three quarters of a ring, its head at the top left
        ring = ((x - 8) ** 2 + (y - 8.5) ** 2) ** 0.5
        head = 1 <= y < 9 and abs(x - 3.5) <= (y - 1) / 2.0 and y >= 4
        return (4.5 < ring < 6.6 and not (x < 8 and y < 8.5)) or head
    if name == "export":  # a page with an arrow leaving it to the right
        page = (2 <= x < 10 and 1 <= y < 15) and not (4 <= x < 8 and 3 <= y < 13)
        arrow = (7 <= x < 12 and 7 <= y < 10) or (12 <= x < 16 and abs(y - 8.5) < 16 - x - 0.5)
        return page or arrow
    return False


def write_button(path, name, colour):
    def pixel(x, y):
        if not button_shape(name, x, y % 16):
            if colour == WHITE and y < 16 and any(
                    button_shape(name, x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1) if 0 <= y + dy < 16):
                return (40, 90, 10, 170)  # an edge, so a white picture shows on any background
            return (0, 0, 0, 0)
        if y < 16:
            return colour + (255,)
        grey = sum(colour) // 3
        return (grey, grey, grey, 160)

    with open(path, "wb") as f:
        f.write(png(16, 32, pixel))


WHITE = (255, 255, 255)

BUTTONS = {  # resource file: (shape, colour)
    "sendbutton.png": ("send", (15, 130, 15)),
    "schedulebutton.png": ("schedule", (0, 112, 209)),
    "settingsbutton.png": ("settings", BLUE),
    "historybutton.png": ("history", BLUE),
    "custombutton.png": ("custom", BLUE),
    "aboutbutton.png": ("about", BLUE),
    # The dialogs' buttons: white on the green of the skinned button.
    "okbutton.png": ("ok", WHITE),
    "cancelbutton.png": ("cancel", WHITE),
    "searchbutton.png": ("search", WHITE),
    "reusebutton.png": ("reuse", WHITE),
    "exportbutton.png": ("export", WHITE),
}


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    write_icon(os.path.join(HERE, "console.ico"))
    write_strip(os.path.join(HERE, "..", "..", "dialogs", "res", "servers.bmp"))
    for file, (shape, colour) in BUTTONS.items():
        write_button(os.path.join(HERE, file), shape, colour)
