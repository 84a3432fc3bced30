#!/usr/bin/env python3
"""Generates the About and Update pages' pictures: the product logo and the two format badges.

    tools/generate_logo_images.py [output folder]   (default: resources/images)

logo.png        256 x 256: a ring around five meter bars of rising height, on transparency.
badge_asio.png  474 x 443: a rounded frame with "ASIO" over "compatible".
badge_vst.png   474 x 443: the same frame with "VST".

The shapes are pixel equations (ffmpeg's geq filter, anti-aliased over one pixel), the texts
are set in JetBrains Mono Bold from the Debian font package the look-and-feel embeds too, so
the pictures are the project's own and the same on every run. The editor draws them at alpha
0.6 over either theme, so they use the accent and a mid grey rather than black or white.
"""

import os
import subprocess
import sys

FONT = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"
ACCENT = (63, 182, 168)
GREY = (154, 160, 166)


def clip01(expr):
    return f"clip({expr},0,1)"


def logo_alpha_and_bars():
    """Coverage of the ring and of the bars, as geq expressions of X and Y."""
    ring = clip01("5-abs(hypot(X-127.5,Y-127.5)-112)")
    bars = []
    heights = [40, 62, 84, 106, 128]
    for i, h in enumerate(heights):
        x0 = 66 + i * 26
        top = 188 - h
        # One pixel of soft edge on every side of the bar.
        bars.append(
            f"{clip01(f'min(min(X-{x0}+0.5,{x0 + 18}-X+0.5),min(Y-{top}+0.5,188-Y+0.5))')}"
        )
    bar = bars[0]
    for b in bars[1:]:
        bar = f"max({bar},{b})"
    return ring, bar


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def write_logo(path):
    ring, bar = logo_alpha_and_bars()
    r = f"if(gt({bar},0),{ACCENT[0]},{GREY[0]})"
    g = f"if(gt({bar},0),{ACCENT[1]},{GREY[1]})"
    b = f"if(gt({bar},0),{ACCENT[2]},{GREY[2]})"
    a = f"255*max({ring},{bar})"
    run([
        "ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "color=c=black@0:s=256x256:d=1,format=rgba",
        "-vf", f"geq=r='{r}':g='{g}':b='{b}':a='{a}'", "-frames:v", "1", path,
    ])


def write_badge(path, word):
    w, h, radius, stroke = 474, 443, 48, 12
    # Signed distance to a rounded rectangle inset by half the stroke.
    qx = f"(abs(X-{(w - 1) / 2})-{(w - stroke) / 2 - radius})"
    qy = f"(abs(Y-{(h - 1) / 2})-{(h - stroke) / 2 - radius})"
    dist = f"(hypot(max({qx},0),max({qy},0))+min(max({qx},{qy}),0)-{radius})"
    frame = clip01(f"{stroke / 2}+0.5-abs({dist})")
    shape = f"geq=r='{GREY[0]}':g='{GREY[1]}':b='{GREY[2]}':a='255*{frame}'"
    colour = "0x%02x%02x%02x" % ACCENT
    grey = "0x%02x%02x%02x" % GREY
    size = 170 if len(word) <= 3 else 140
    text = (
        f"drawtext=fontfile={FONT}:text='{word}':fontcolor={colour}:fontsize={size}"
        f":x=(w-text_w)/2:y=(h*0.46-text_h)/2+40,"
        f"drawtext=fontfile={FONT}:text='compatible':fontcolor={grey}:fontsize=56"
        f":x=(w-text_w)/2:y=h*0.66"
    )
    run([
        "ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", f"color=c=black@0:s={w}x{h}:d=1,format=rgba",
        "-vf", f"{shape},{text}", "-frames:v", "1", path,
    ])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "images")
    os.makedirs(folder, exist_ok=True)
    write_logo(os.path.join(folder, "logo.png"))
    write_badge(os.path.join(folder, "badge_asio.png"), "ASIO")
    write_badge(os.path.join(folder, "badge_vst.png"), "VST")


if __name__ == "__main__":
    main()
