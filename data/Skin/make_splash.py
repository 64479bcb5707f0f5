#!/usr/bin/env python3
"""Draws the two splash pictures with ImageMagick and the WenQuanYi font that
scripts/setup installs. Run from this folder; the JPEGs are committed."""
import subprocess

font = subprocess.run(["fc-match", "-f", "%{file}", "WenQuanYi Micro Hei"],
                      check=True, capture_output=True, text=True).stdout


def draw(title, caption, path):
    subprocess.run(["convert", "-size", "480x280", "gradient:#1d3f72-#0b1a33", "-font", font,
                    "-fill", "white", "-gravity", "center", "-pointsize", "38",
                    "-annotate", "+0-30", title, "-fill", "#9fc3f0", "-pointsize", "18",
                    "-annotate", "+0+30", caption, "-quality", "92", path], check=True)


draw("Oculant", "Video Surveillance Client", "splash_ENU.jpg")
draw("Oculant", "视频监控客户端", "splash_CHS.jpg")
