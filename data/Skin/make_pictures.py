#!/usr/bin/env python3
"""Draws the shell's skin pictures (plain shapes, no outside artwork).

Buttons are strips of four state slices side by side: normal, hover,
pressed/checked, disabled. Run from this folder; the PNGs are committed.
"""
import struct
import zlib


def png(path, w, h, pixel):
    rows = b""
    for y in range(h):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def rounded(x, y, w, h, r):
    """Inside a rectangle with rounded corners of radius r."""
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


FACES = [(0x2A, 0x2E, 0x36), (0x3A, 0x55, 0x7A), (0x1E, 0x6F, 0xDE), (0x22, 0x22, 0x22)]
GLYPH = [(0xE6, 0xE6, 0xE6), (0xFF, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF), (0x70, 0x70, 0x70)]


def strip(path, w, h, glyph=None, radius=5):
    def pixel(x, y):
        s, lx = divmod(x, w)
        if not rounded(lx, y, w, h, radius):
            return (0, 0, 0, 0)
        if glyph and glyph(lx, y):
            return GLYPH[s] + (255,)
        r, g, b = FACES[s]
        # A light top band gives the face some depth.
        k = 18 if y < h // 2 else 0
        return (min(r + k, 255), min(g + k, 255), min(b + k, 255), 255)

    png(path, 4 * w, h, pixel)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def square(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def triangle(x0, y0, x1, y1):
    """A right-pointing triangle in the box."""
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        mid = (y0 + y1) / 2
        return abs(y - mid) <= (x1 - x) * (y1 - y0) / (2 * (x1 - x0))
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


W, H = 140, 40
strip("ToolBar_Preview.png", W, H, union(square(10, 12, 26, 26), triangle(27, 14, 33, 24)))
strip("ToolBar_PlayBack.png", W, H, union(ring(20, 20, 9, 12), triangle(17, 14, 25, 26)))
strip("ToolBar_Param.png", W, H, union(ring(20, 20, 5, 11), square(19, 6, 21, 34), square(6, 19, 34, 21)))
strip("ToolBar_Log.png", W, H, union(square(11, 9, 13, 31), square(17, 11, 30, 13), square(17, 19, 30, 21),
                                     square(17, 27, 30, 29)))
strip("ToolBar_Help.png", W, H, union(ring(20, 20, 9, 12), square(19, 24, 21, 27), square(19, 13, 21, 20)))
strip("ToolBar_User.png", 28, 28, union(disc(14, 10, 5), square(6, 17, 22, 23)), radius=13)
strip("Tab_Alaram.png", 90, 30, radius=3)
strip("Tab_Local.png", 90, 30, radius=3)
strip("BtList.png", 200, 30, radius=3)
strip("BtSerach.png", 30, 26, union(ring(13, 11, 5, 7), square(17, 16, 22, 21)), radius=3)
png("ToolbarBk.png", 8, 48, lambda x, y: (0x14 + y // 4, 0x18 + y // 4, 0x22 + y // 3, 255))
png("MP4 File.png", 48, 48,
    lambda x, y: (0x1E, 0x6F, 0xDE, 255) if 8 <= x <= 40 and 4 <= y <= 44 and not triangle(18, 14, 32, 34)(x, y)
    else ((255, 255, 255, 255) if triangle(18, 14, 32, 34)(x, y) else (0, 0, 0, 0)))


def near_segment(ax, ay, bx, by, width):
    """Within width/2 of the segment from (ax, ay) to (bx, by)."""
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2.0) ** 2
    return inside


def badge(path, face, glyph):
    """The save-result pictures: a disc of the face colour with a white glyph."""
    round_ = disc(16, 16, 14)
    png(path, 32, 32, lambda x, y: (255, 255, 255, 255) if round_(x, y) and glyph(x, y)
        else (face + (255,) if round_(x, y) else (0, 0, 0, 0)))


badge("ok.png", (0x2E, 0xA0, 0x43), union(near_segment(9, 16, 14, 22, 4), near_segment(14, 22, 23, 10, 4)))
badge("error.png", (0xD0, 0x30, 0x30), union(near_segment(10, 10, 22, 22, 4), near_segment(22, 10, 10, 22, 4)))


def bmp(path, w, h, pixel):
    """A 24-bit BMP (rows bottom-up, each padded to four bytes)."""
    pad = (4 - (w * 3) % 4) % 4
    rows = b""
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b = pixel(x, y)[:3]
            rows += bytes((b, g, r))
        rows += b"\0" * pad
    head = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + rows)


# The playback tool bar's buttons (26 x 26) and the search bar's button.
P = 26
strip("PlayBack_Play.png", P, P, triangle(9, 7, 18, 19))
strip("PlayBack_Pause.png", P, P, union(square(8, 7, 11, 19), square(15, 7, 18, 19)))
strip("PlayBack_Stop.png", P, P, square(8, 8, 17, 17))
strip("PlayBack_OneByOne.png", P, P, union(square(7, 7, 9, 19), triangle(12, 7, 19, 19)))
strip("PlayBack_RecCut.png", P, P, union(ring(9, 17, 2, 4), ring(17, 17, 2, 4), square(11, 6, 12, 13),
                                         square(14, 6, 15, 13)))
strip("PlayBack_Capture.png", P, P, union(square(6, 9, 20, 19), square(10, 7, 15, 8), ring(13, 14, 2, 4)))
strip("PlayBack_Down.png", P, P,
      union(square(12, 6, 14, 15), lambda x, y: 16 <= y <= 20 and abs(x - 13) <= 20 - y,
            square(7, 20, 19, 21)))
strip("PlayBack_Sound.png", P, P,
      union(square(7, 11, 9, 15), lambda x, y: 10 <= x <= 14 and abs(y - 13) <= x - 7, ring(14, 13, 5, 6)))
strip("PlayBack_StopAll.png", P, P, union(square(6, 7, 14, 15), lambda x, y: 16 <= y <= 19 and abs(x - 18) <= 19 - y))
strip("PlayBack_One.png", P, P, union(square(7, 7, 18, 8), square(7, 17, 18, 18), square(7, 7, 8, 18),
                                      square(17, 7, 18, 18)))
strip("PlayBack_Four.png", P, P, union(square(7, 7, 11, 11), square(14, 7, 18, 11), square(7, 14, 11, 18),
                                       square(14, 14, 18, 18)))
strip("PlayBack_Max.png", P, P, union(square(6, 6, 10, 7), square(6, 6, 7, 10), square(15, 6, 19, 7),
                                      square(18, 6, 19, 10), square(6, 18, 10, 19), square(6, 15, 7, 19),
                                      square(15, 18, 19, 19), square(18, 15, 19, 19)))
strip("PlayBack_Search.png", 100, 28, radius=4)

# The tool bar's background: left (stretched over the bar), middle, right.
png("PreviewBar_Left.png", 8, 38, lambda x, y: (0x1A + y // 3, 0x20 + y // 3, 0x2C + y // 3, 255))
png("PreviewBar_Mid.png", 270, 38, lambda x, y: (0x22 + y // 3, 0x2A + y // 3, 0x38 + y // 3, 255))
png("PreviewBar_Right.png", 8, 38, lambda x, y: (0x1A + y // 3, 0x20 + y // 3, 0x2C + y // 3, 255))
# A pane's caption band: its left and right five columns frame the pane.
bmp("PreViewTitle.bmp", 32, 14,
    lambda x, y: (0x64, 0x64, 0x64) if x < 2 or x > 29 else (0x22 + 3 * y, 0x2C + 3 * y, 0x3E + 3 * y))
# Slider channels and thumbs.
bmp("PlaySpeedChannel.bmp", 250, 20,
    lambda x, y: (0x5A, 0x66, 0x78) if 8 <= y <= 11 else ((0x9A, 0xA6, 0xB8) if y in (13, 14) and x % 41 == 3 else
                                                         (0x22, 0x2A, 0x38)))
bmp("PlaySpeedThumb.bmp", 10, 14, lambda x, y: (0xD8, 0xDE, 0xE8) if 1 <= x <= 8 else (0x22, 0x2A, 0x38))
bmp("PlaySoundChannel.bmp", 80, 20,
    lambda x, y: (0x5A, 0x66, 0x78) if 20 - x // 5 <= y <= 16 else (0x22, 0x2A, 0x38))
bmp("PlaySoundThumb.bmp", 8, 12, lambda x, y: (0xD8, 0xDE, 0xE8) if 1 <= x <= 6 else (0x22, 0x2A, 0x38))


def zoom_buttons(x, y):
    """Eight 16 x 16 pictures on magenta: zoom in, then zoom out, each normal,
    hover, pressed and hover-pressed."""
    image, lx = divmod(x, 16)
    kind, state = divmod(image, 4)
    if (lx - 6) ** 2 + (y - 6) ** 2 > 36 and not (9 <= lx <= 14 and 9 <= y <= 14 and abs(lx - y) <= 1):
        return (255, 0, 255)
    ink = (0xFF, 0xFF, 0xFF) if state & 1 else (0xC8, 0xC8, 0xC8)
    if state & 2:
        ink = (0x50, 0x8F, 0xC2)
    bar = 3 <= lx <= 9 and 5 <= y <= 7
    stem = kind == 0 and 5 <= lx <= 7 and 3 <= y <= 9
    if bar or stem or (lx - 6) ** 2 + (y - 6) ** 2 >= 20 or lx >= 9:
        return ink
    return (0x30, 0x30, 0x30)


bmp("RecPlayCtr.bmp", 128, 16, zoom_buttons)
