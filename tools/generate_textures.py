#!/usr/bin/env python3
"""Generates the four embedded background textures (background, panel, meter, slider).

Deterministic: a fixed seed per texture, so running it again gives the same pictures. Each is
grey-scale grain over soft clouds (the look-and-feel tints and fades them when it draws), written
as a binary PPM and compressed to JPEG by ffmpeg.

    tools/generate_textures.py [output folder]   (default: resources/textures)
"""

import os
import random
import subprocess
import sys
import tempfile

# name, width, height, seed, cloud cells, cloud weight, grain weight, horizontal streaks
TEXTURES = [
    ("background", 1024, 1024, 11, 8, 0.55, 0.25, 0.0),
    ("panel", 1024, 576, 23, 6, 0.35, 0.20, 0.35),
    ("meter", 1024, 1024, 37, 16, 0.25, 0.15, 0.0),
    ("slider", 1024, 1024, 41, 24, 0.30, 0.45, 0.25),
]


def clouds(rng, width, height, cells):
    """Bilinear value noise on a grid of cells x cells, one value 0..1 per pixel, row by row."""
    grid = [[rng.random() for _ in range(cells + 1)] for _ in range(cells + 1)]
    sx = cells / width
    sy = cells / height
    for y in range(height):
        gy = y * sy
        iy = int(gy)
        fy = gy - iy
        fy = fy * fy * (3 - 2 * fy)
        top, bottom = grid[iy], grid[min(iy + 1, cells)]
        row = []
        for x in range(width):
            gx = x * sx
            ix = int(gx)
            fx = gx - ix
            fx = fx * fx * (3 - 2 * fx)
            a = top[ix] + (top[ix + 1] - top[ix]) * fx
            b = bottom[ix] + (bottom[ix + 1] - bottom[ix]) * fx
            row.append(a + (b - a) * fy)
        yield row


def render(name, width, height, seed, cells, cloudWeight, grainWeight, streakWeight):
    rng = random.Random(seed)
    grain = rng.randbytes(width * height)
    streaks = [rng.random() for _ in range(height)]
    base = 1.0 - cloudWeight - grainWeight - streakWeight
    pixels = bytearray(width * height * 3)
    i = 0
    for y, row in enumerate(clouds(rng, width, height, cells)):
        streak = streaks[y] * streakWeight
        offset = y * width
        for x in range(width):
            v = base * 0.5 + row[x] * cloudWeight + grain[offset + x] / 255.0 * grainWeight + streak
            level = max(0, min(255, int(v * 255)))
            pixels[i] = pixels[i + 1] = pixels[i + 2] = level
            i += 3
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "textures")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for texture in TEXTURES:
            name = texture[0]
            ppm = os.path.join(scratch, name + ".ppm")
            with open(ppm, "wb") as out:
                out.write(render(*texture))
            target = os.path.join(folder, name + ".jpg")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", ppm, "-q:v", "9", "-pix_fmt", "yuvj444p", target],
                           check=True)
            print(target, os.path.getsize(target))


if __name__ == "__main__":
    main()
