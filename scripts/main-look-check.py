#!/usr/bin/env python3
"""Measures the main window's look (standard library only).

- The plot's height at 100 %, read from the skin's layout (xml/main.xml): the
  height the layouts leave the EQ chart ("equalizer") on its way down from
  the window's size.
- For each screenshot given: the saturated areas outside the chart (its
  rectangle from the layout, scaled to the screenshot): solid blocks of strong
  colour at least 12 px across at 100 % (text is thin and is not counted).
  The channel selectors (a block in a channel colour of a selector's size)
  are counted apart.

    scripts/main-look-check.py [--layout skin/xml/main.xml] [screenshot.png ...]
"""
import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from collections import deque

HERE = os.path.dirname(os.path.abspath(__file__))
CHANNEL_COLORS = [(0x2D, 0xD4, 0xBF), (0xF2, 0x99, 0x4A), (0x6F, 0xCF, 0x97), (0xF2, 0xC9, 0x4C),
                  (0xBB, 0x86, 0xFC), (0xFF, 0x7E, 0xB6), (0xA3, 0xE6, 0x35), (0xB0, 0xBE, 0xC5)]
WINDOW_WIDTH = 1230

# --------------------------------------------------------------------- layout


def _ints(text, count):
    parts = [int(p) for p in text.split(",")] if text else []
    return (parts + [0] * count)[:count]


def _visible(e):
    return e.get("visible", "true") != "false"


def _share(parent, child, size, axis):
    """(offset, size) of `child` along one axis inside `parent` of `size`.
    axis 0: x (width, left/right insets), axis 1: y (height, top/bottom)."""
    key = "width" if axis == 0 else "height"
    inset = _ints(parent.get("inset"), 4)
    before, inner = inset[axis], size - inset[axis] - inset[axis + 2]
    stacks = (parent.tag == "HorizontalLayout") == (axis == 0) and parent.tag != "Window"
    if not stacks:
        return before, int(child.get(key)) if child.get(key) else inner
    shown = [c for c in parent if _visible(c) and c.tag != "Font"]
    fixed = sum(int(c.get(key)) for c in shown if c.get(key))
    flexible = sum(1 for c in shown if not c.get(key))
    padding = int(parent.get("childpadding", "0"))
    share = (inner - fixed - padding * (len(shown) - 1)) // max(flexible, 1)
    offset = before
    for c in shown:
        own = int(c.get(key)) if c.get(key) else share
        if c is child:
            return offset, own
        offset += own + padding
    raise ValueError("child not shown")


def chart_rect(layout_path):
    """The EQ chart's rectangle at 100 % (left, top, width, height), as the
    layouts share the window out on the way down to it."""
    root = ET.parse(layout_path).getroot()
    parents = {c: p for p in root.iter() for c in p}
    chart = next(e for e in root.iter() if e.get("name") == "equalizer")
    path = [chart]
    while path[-1] in parents:
        path.append(parents[path[-1]])
    path.reverse()  # Window ... chart
    width, height = _ints(path[0].get("size"), 2)
    left = top = 0
    for parent, child in zip(path, path[1:]):
        dx, width = _share(parent, child, width, 0)
        dy, height = _share(parent, child, height, 1)
        left, top = left + dx, top + dy
    return left, top, width, height


# ---------------------------------------------------------------- screenshots


def read_png(path):
    """(width, height, rows of RGB tuples as a flat bytes-like per row)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG file" % path)
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("%s: only 8-bit RGB or RGBA PNG files are read" % path)
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, rows


def components(mask, width, height):
    """Connected areas (4-neighbour) of a flat 0/1 mask: lists of indices."""
    seen = bytearray(len(mask))
    for start in range(len(mask)):
        if not mask[start] or seen[start]:
            continue
        seen[start] = 1
        queue, area = deque([start]), []
        while queue:
            i = queue.popleft()
            area.append(i)
            x, y = i % width, i // width
            for j, ok in ((i - 1, x > 0), (i + 1, x < width - 1), (i - width, y > 0),
                          (i + width, y < height - 1)):
                if ok and mask[j] and not seen[j]:
                    seen[j] = 1
                    queue.append(j)
        yield area


def measure(path, layout_chart):
    width, height, bpp, rows = read_png(path)
    scale = width / float(WINDOW_WIDTH)
    pixels = [None] * (width * height)
    for y, row in enumerate(rows):
        for x in range(width):
            pixels[y * width + x] = (row[x * bpp], row[x * bpp + 1], row[x * bpp + 2])
    # The chart as the layout places it, scaled; the area around it that
    # holds its axis labels counts as the chart too.
    l, t, w, h = layout_chart
    chart = (int(l * scale), int(t * scale), int((l + w) * scale) - 1, int((t + h) * scale) - 1)

    def strong(p):
        hi, lo = max(p), min(p)
        return hi >= 110 and (hi - lo) >= 0.45 * hi

    mask = bytearray(width * height)
    for i, p in enumerate(pixels):
        x, y = i % width, i // width
        if chart[0] <= x <= chart[2] and chart[1] <= y <= chart[3]:
            continue
        if strong(p):
            mask[i] = 1
    blocks, selectors = [], []
    min_area = 100 * scale * scale
    for area in components(mask, width, height):
        if len(area) < min_area:
            continue
        ax = [i % width for i in area]
        ay = [i // width for i in area]
        box = (min(ax), min(ay), max(ax), max(ay))
        w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
        if len(area) < 0.5 * w * h or min(w, h) < 12 * scale:
            continue  # an outline or text, not a filled area
        r = sum(pixels[i][0] for i in area) // len(area)
        g = sum(pixels[i][1] for i in area) // len(area)
        b = sum(pixels[i][2] for i in area) // len(area)
        near = min(sum(abs(a - c) for a, c in zip((r, g, b), cc)) for cc in CHANNEL_COLORS)
        entry = (box, "#%02X%02X%02X" % (r, g, b))
        if near < 40 and 18 * scale <= h <= 26 * scale:
            selectors.append(entry)
        else:
            blocks.append(entry)
    return scale, chart, blocks, selectors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--layout", default=os.path.join(HERE, "..", "skin", "xml", "main.xml"))
    parser.add_argument("screenshots", nargs="*")
    args = parser.parse_args()
    rect = chart_rect(args.layout)
    print("plot from the layout at 100 %%: %d x %d px at %d,%d (height %d px)" % (
        rect[2], rect[3], rect[0], rect[1], rect[3]))
    for shot in args.screenshots:
        scale, chart, blocks, selectors = measure(shot, rect)
        print("%s (%.0f %%): %d saturated areas outside the chart, besides %d channel "
              "selectors" % (os.path.basename(shot), scale * 100, len(blocks), len(selectors)))
        for box, colour in blocks:
            print("    %s at %d,%d size %d x %d" % (colour, box[0], box[1], box[2] - box[0] + 1,
                                                   box[3] - box[1] + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
