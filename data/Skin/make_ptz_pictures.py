#!/usr/bin/env python3
"""Draws the PTZ panel's skin pictures with the shapes of make_pictures.py.

Run from this folder (it runs make_pictures.py first, which redraws its own
pictures unchanged); the PNGs and BMPs are committed.
"""
import math

from make_pictures import bmp, disc, png, ring, square, strip, union


def arrow(angle, size):
    """A triangle pointing at `angle` degrees (0 right, 90 up) in a square of size."""
    c = size / 2
    a = math.radians(angle)
    tip = (c + math.cos(a) * size * 0.30, c - math.sin(a) * size * 0.30)
    back = [(c + math.cos(a + s) * size * 0.22, c - math.sin(a + s) * size * 0.22)
            for s in (math.radians(140), math.radians(-140))]
    pts = [tip] + back

    def inside(x, y):
        sign = None
        for i in range(3):
            (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % 3]
            d = (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)
            if sign is None:
                sign = d >= 0
            elif (d >= 0) != sign:
                return False
        return True
    return inside


D = 32
for name, angle in (("up", 90), ("down", 270), ("left", 180), ("right", 0), ("leftup", 135),
                    ("rightup", 45), ("leftdown", 225), ("rightdown", 315)):
    strip(name + ".png", D, D, arrow(angle, D), radius=7)
strip("center.png", D, D, ring(16, 16, 5, 8), radius=7)
S = 24
strip("plus.png", S, S, union(square(6, 11, 17, 12), square(11, 6, 12, 17)), radius=5)
strip("minus.png", S, S, square(6, 11, 17, 12), radius=5)
strip("Tab_Cruise.png", 80, 26, radius=3)
B = 30
strip("Preset_BtnCall.png", B, B, union(ring(15, 15, 7, 9), disc(15, 15, 3)))
strip("Preset_BtnAdd.png", B, B, union(square(9, 14, 21, 16), square(14, 9, 16, 21)))
strip("Preset_BtnDel.png", B, B, square(9, 14, 21, 16))
strip("CallDomeMenu.png", B, B, union(square(8, 9, 22, 10), square(8, 14, 22, 15), square(8, 19, 22, 20)))
strip("Curise_BtnGo.png", B, B, arrow(0, B))
strip("Curise_BtnStop.png", B, B, square(10, 10, 20, 20))
strip("Curise_BtnSet.png", B, B, union(ring(15, 15, 4, 8), square(14, 5, 16, 25), square(5, 14, 25, 16)))
strip("AutoScan.png", B, B, union(ring(15, 15, 7, 9), arrow(0, B)))
strip("RandomScan.png", B, B, union(disc(9, 10, 2), disc(20, 9, 2), disc(14, 16, 2), disc(8, 21, 2),
                                    disc(21, 20, 2)))
strip("SetLeftLimit.png", B, B, union(square(7, 7, 9, 23), arrow(180, B)))
strip("SetRightLimit.png", B, B, union(square(21, 7, 23, 23), arrow(0, B)))
# Speed slider of the pad and the video settings' sliders.
bmp("PTZSpeedChannel.bmp", 160, 20,
    lambda x, y: (0x5A, 0x66, 0x78) if 8 <= y <= 11 else (0xFF, 0xFF, 0xFF))
bmp("PTZSpeedThumb.bmp", 10, 18, lambda x, y: (0x1E, 0x6F, 0xDE) if 1 <= x <= 8 else (0xFF, 0xFF, 0xFF))
bmp("LightChannel.bmp", 180, 24, lambda x, y: (0xA0, 0xA8, 0xB4) if 10 <= y <= 13 else (0xFF, 0xFF, 0xFF))
bmp("ALightChannel.bmp", 180, 24, lambda x, y: (0x1E, 0x6F, 0xDE) if 10 <= y <= 13 else (0xFF, 0xFF, 0xFF))
bmp("LightThumb.bmp", 12, 16,
    lambda x, y: (0x3A, 0x55, 0x7A) if (x - 6) ** 2 + (y - 8) ** 2 <= 25 else (0xFF, 0x00, 0xFF))


def icon(path, glyph):
    png(path, 22, 22, lambda x, y: (0x3A, 0x55, 0x7A, 255) if glyph(x, y) else (0, 0, 0, 0))


icon("Video_LightStatic.png", union(disc(11, 11, 4), ring(11, 11, 7, 8)))
icon("Video_ConstrastStatic.png", union(ring(11, 11, 7, 9), lambda x, y: x < 11 and (x - 11) ** 2 + (y - 11) ** 2 <= 49))
icon("Video_SaturationStatic.png", lambda x, y: (x - 11) ** 2 + (y - 13) ** 2 <= 36 or (abs(x - 11) <= (y - 2) // 2 and y <= 10))
icon("Video_HueStatic.png", union(disc(7, 8, 4), disc(15, 8, 4), disc(11, 15, 4)))
icon("Video_SoundStatic.png", union(square(3, 8, 7, 14), lambda x, y: 7 <= x <= 13 and abs(y - 11) <= x - 4,
                                    ring(11, 11, 8, 9)))
