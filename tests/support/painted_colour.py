#!/usr/bin/python3
"""Where a colour is painted on the screen, read from the root window's
pixels and nothing else: the bounding box of the pixels of exactly that
colour, printed as "X Y WIDTH HEIGHT" in screen pixels, or nothing when none
shows.

Usage: painted_colour.py RRGGBB [X Y WIDTH HEIGHT]

With a rectangle, only the pixels inside it count (one window's area).

Runs at scale 1 whatever the environment says: the root is read in the
screen's own pixels.
"""
import os
import sys

os.environ["GDK_SCALE"] = "1"
import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402


def main():
    colour = bytes.fromhex(sys.argv[1])
    root = Gdk.get_default_root_window()
    left_edge, top_edge, width, height = 0, 0, root.get_width(), root.get_height()
    if len(sys.argv) == 6:
        left_edge, top_edge, width, height = (int(value) for value in sys.argv[2:6])
    pixbuf = Gdk.pixbuf_get_from_window(root, left_edge, top_edge, width, height)
    if pixbuf is None:
        return
    channels, stride, pixels = pixbuf.get_n_channels(), pixbuf.get_rowstride(), pixbuf.get_pixels()
    pattern = colour if channels == 3 else None
    left, top, right, bottom = width, height, -1, -1
    for y in range(height):
        row = pixels[y * stride:y * stride + width * channels]
        if channels == 4:
            row = bytes(b for index, b in enumerate(row) if index % 4 != 3)
        first = find_aligned(row, pattern or colour, 0)
        if first < 0:
            continue
        last = find_aligned_last(row, pattern or colour)
        left, right = min(left, first // 3), max(right, last // 3)
        top, bottom = min(top, y), max(bottom, y)
    if right >= 0:
        print(left_edge + left, top_edge + top, right - left + 1, bottom - top + 1)


def find_aligned(row, colour, start):
    index = row.find(colour, start)
    while index >= 0 and index % 3:
        index = row.find(colour, index + 1)
    return index


def find_aligned_last(row, colour):
    index = row.rfind(colour)
    while index >= 0 and index % 3:
        index = row.rfind(colour, 0, index + 2)
    return index


if __name__ == "__main__":
    main()
