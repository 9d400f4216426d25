#!/usr/bin/env python3
"""Measures the main window's look and checks it against a budget (standard library only).

- The plot's height at 100 %, read from the skin's layout (xml/main.xml): the
  height the layouts leave the EQ chart ("equalizer") on its way down from
  the window's size.
- For each screenshot: the saturated areas outside the chart (its rectangle
  from the layout, in a window of the screenshot's size): solid blocks of
  strong colour at least BLOCK_MIN_SIDE px across and BLOCK_MIN_AREA px large
  (text is not counted: strokes are thin, and even a bold Chinese glyph of
  the largest font is narrower than a block). The channel selectors (a block
  in a channel colour of a selector's size) are counted apart. Beside the
  count, the saturated colour's share of the whole window, the chart
  included: one flood is a single area but a large share. And the tallest
  band of the current channel's panel (its rectangle from the layout) that is
  its bare fill from edge to edge: the window's spare height belongs between
  the panel's groups of rows, not in one blank band. Everything is
  measured in design pixels (the window at 100 %: a 150 % screenshot is read
  at every design pixel's centre), so a page counts the same at every scale.

Each page ("<page>_<en|cn>_<scale>.png", as scripts/main-screenshots.sh names
them) has a budget of saturated areas and share in the table both look
counters share, scripts/look_budgets.py; the exit status is 1 when a page
exceeds either or has none, or when a blank band of the current channel's
panel is over BLANK_BAND_MAX px.

    scripts/main-look-check.py [--layout skin/xml/main.xml] [screenshot.png ...]

With no screenshot it reads every page under build/release/screenshots/main/.
"""
import argparse
import operator
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from collections import deque

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import look_budgets  # noqa: E402  (the table both look counters share)

HERE = os.path.dirname(os.path.abspath(__file__))
CHANNEL_COLORS = [(0x9B, 0xCB, 0xFD), (0xE7, 0x81, 0x13), (0xD3, 0xE4, 0xAB), (0xFC, 0xB2, 0xC7),
                  (0x8F, 0x90, 0xFC), (0xE3, 0xE4, 0x46), (0xBB, 0x8C, 0xB8), (0xAC, 0xA8, 0x71)]
WINDOW_WIDTH = 1230
BLOCK_MIN_SIDE = 16
BLOCK_MIN_AREA = 100
# The current channel's panel beside the chart: however tall the window, the
# height beyond the design goes between its groups of rows, so no band of
# its bare fill runs edge to edge over more than BLANK_BAND_MAX px (a blank
# band reads as something missing).
PANEL_NAME = "current_channel_panel"
PANEL_FILL = (0x1F, 0x23, 0x28)
PANEL_TOLERANCE = 3
BLANK_BAND_MAX = 40
SHOT_NAME = re.compile(r"^(?P<window>.+)_(?P<language>en|cn)_(?P<scale>\d+)\.png$")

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
    # As the kit shares a line out: fixed sizes first, then each flexible
    # child its minimum and an even share of what is left (the last the
    # remainder).
    least = "minheight" if axis == 1 else "minwidth"
    shown = [c for c in parent if _visible(c) and c.tag != "Font"]
    flexible = [c for c in shown if not c.get(key)]
    padding = int(parent.get("childpadding", "0"))
    used = sum(int(c.get(key)) for c in shown if c.get(key))
    used += sum(int(c.get(least, "0")) for c in flexible) + padding * (len(shown) - 1)
    spare = max(0, inner - used)
    offset, adjusted = before, 0
    for c in shown:
        if c.get(key):
            own = int(c.get(key))
        else:
            adjusted += 1
            share = spare if adjusted == len(flexible) else spare // (len(flexible) - adjusted + 1)
            spare -= share
            own = int(c.get(least, "0")) + share
        if c is child:
            return offset, own
        offset += own + padding
    raise ValueError("child not shown")


def chart_rect(layout_path, size=None):
    """The EQ chart's rectangle in design pixels (left, top, width, height),
    as the layouts share the window out on the way down to it: in a window
    of the layout's own size, or of `size` (width, height)."""
    return element_rect(layout_path, "equalizer", size)


def element_rect(layout_path, name, size=None):
    """The rectangle of the element named `name`, as chart_rect finds the
    chart's."""
    root = ET.parse(layout_path).getroot()
    parents = {c: p for p in root.iter() for c in p}
    chart = next(e for e in root.iter() if e.get("name") == name)
    path = [chart]
    while path[-1] in parents:
        path.append(parents[path[-1]])
    path.reverse()  # Window ... chart
    width, height = size or _ints(path[0].get("size"), 2)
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


def design_rows(width, height, bpp, rows, scale):
    """The screenshot at design size (the window at 100 %): every design
    pixel takes the screenshot's pixel at its centre. Returns (width, height,
    rows of RGB bytes); a 100 % screenshot comes back as it is (as RGB)."""
    design_width = max(1, int(round(width / scale)))
    design_height = max(1, int(round(height / scale)))
    xs = [min(width - 1, int((x + 0.5) * scale)) for x in range(design_width)]
    pick = operator.itemgetter(*xs) if design_width > 1 else (lambda plane: (plane[xs[0]],))
    out = []
    for y in range(design_height):
        row = rows[min(height - 1, int((y + 0.5) * scale))]
        planes = [bytes(pick(row[c::bpp])) for c in range(3)]
        rgb = bytearray(3 * design_width)
        for c in range(3):
            rgb[c::3] = planes[c]
        out.append(bytes(rgb))
    return design_width, design_height, out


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


def strong(p):
    """A saturated colour: bright enough, and far from grey."""
    hi, lo = max(p), min(p)
    return hi >= 110 and (hi - lo) >= 0.45 * hi


def measure(path, layout):
    """(scale, chart rectangle, blocks, selectors, saturated share) of one
    screenshot, all in design pixels; blocks and selectors as (box,
    "#RRGGBB"); the share is the saturated pixels' per cent of the whole
    window, the chart included (its curves are lines: a flood is not)."""
    width, height, bpp, rows = read_png(path)
    scale = shot_scale(path, width)
    width, height, rows = design_rows(width, height, bpp, rows, scale)
    pixels = [None] * (width * height)
    for y, row in enumerate(rows):
        pixels[y * width:(y + 1) * width] = zip(row[0::3], row[1::3], row[2::3])
    # The chart as the layout places it in a window of this size; the area
    # around it that holds its axis labels counts as the chart too.
    l, t, w, h = chart_rect(layout, (width, height))
    chart = (l, t, l + w - 1, t + h - 1)
    seen = {}  # a screenshot holds few colours: each is judged once
    mask = bytearray(width * height)
    saturated = 0
    for i, p in enumerate(pixels):
        hit = seen.get(p)
        if hit is None:
            hit = seen[p] = strong(p)
        if not hit:
            continue
        saturated += 1
        x, y = i % width, i // width
        if not (chart[0] <= x <= chart[2] and chart[1] <= y <= chart[3]):
            mask[i] = 1
    blocks, selectors = [], []
    for area in components(mask, width, height):
        if len(area) < BLOCK_MIN_AREA:
            continue
        ax = [i % width for i in area]
        ay = [i // width for i in area]
        box = (min(ax), min(ay), max(ax), max(ay))
        w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
        if len(area) < 0.5 * w * h or min(w, h) < BLOCK_MIN_SIDE:
            continue  # an outline or text, not a filled area
        r = sum(pixels[i][0] for i in area) // len(area)
        g = sum(pixels[i][1] for i in area) // len(area)
        b = sum(pixels[i][2] for i in area) // len(area)
        near = min(sum(abs(a - c) for a, c in zip((r, g, b), cc)) for cc in CHANNEL_COLORS)
        entry = (box, "#%02X%02X%02X" % (r, g, b))
        if near < 40 and 18 <= h <= 26:
            selectors.append(entry)
        else:
            blocks.append(entry)
    band = blank_band(rows, element_rect(layout, PANEL_NAME, (width, height)))
    return scale, chart, blocks, selectors, 100.0 * saturated / (width * height), band


def blank_band(rows, rect):
    """(top, height) of the tallest band of the panel at `rect` (left, top,
    width, height) that is its bare fill from edge to edge, in the design
    rows of RGB bytes."""
    left, top, width, height = rect
    bare = bytes(PANEL_FILL) * width
    best, run_top, run = (top, 0), top, 0
    for y in range(top, top + height):
        row = rows[y][3 * left:3 * (left + width)]
        if all(abs(a - b) <= PANEL_TOLERANCE for a, b in zip(row, bare)):
            if run == 0:
                run_top = y
            run += 1
            if run > best[1]:
                best = (run_top, run)
        else:
            run = 0
    return best


def shot_scale(path, width):
    """The scale a screenshot was taken at: the one its name gives
    ("main_en_150.png"), else its width's share of the design width."""
    match = SHOT_NAME.match(os.path.basename(path))
    return int(match["scale"]) / 100.0 if match else width / float(WINDOW_WIDTH)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--layout", default=os.path.join(HERE, "..", "skin", "xml", "main.xml"))
    parser.add_argument("screenshots", nargs="*")
    args = parser.parse_args()
    rect = chart_rect(args.layout)
    print("plot from the layout at 100 %%: %d x %d px at %d,%d (height %d px)" % (
        rect[2], rect[3], rect[0], rect[1], rect[3]))
    shots = args.screenshots
    if not shots:
        folder = os.path.join(HERE, "..", "build", "release", "screenshots", "main")
        shots = sorted(os.path.join(folder, f) for f in os.listdir(folder)
                       if SHOT_NAME.match(f)) if os.path.isdir(folder) else []
        if not shots:
            print("no screenshots found in %s" % folder, file=sys.stderr)
            return 1
    failed = False
    for shot in shots:
        name = os.path.basename(shot)
        match = SHOT_NAME.match(name)
        page = match["window"] if match else None
        scale, chart, blocks, selectors, share, band = measure(shot, args.layout)
        print("%s (%.0f %%): %d saturated areas outside the chart, besides %d channel "
              "selectors; saturated colour on %.2f %% of the window; the current channel's "
              "panel blank for %d px at most (in design pixels)" % (
                  name, scale * 100, len(blocks), len(selectors), share, band[1]))
        if band[1] > BLANK_BAND_MAX:
            print("%s: the current channel's panel is blank from edge to edge for %d px from "
                  "y %d, over %d px: its spare height belongs between its groups of rows" % (
                      name, band[1], band[0], BLANK_BAND_MAX), file=sys.stderr)
            failed = True
        for box, colour in blocks:
            print("    %s at %d,%d size %d x %d" % (colour, box[0], box[1], box[2] - box[0] + 1,
                                                   box[3] - box[1] + 1))
        budget = look_budgets.BUDGETS.get(page)
        if budget is None or budget.saturated is None:
            print("%s: no budget for the page %s: give it one in scripts/look_budgets.py" % (
                name, page), file=sys.stderr)
            failed = True
            continue
        if len(blocks) > budget.saturated:
            print("%s: %d saturated areas outside the chart, over the budget of %d" % (
                name, len(blocks), budget.saturated), file=sys.stderr)
            failed = True
        if share > budget.saturated_share:
            print("%s: saturated colour on %.2f %% of the window, over the budget of %.2f %%" % (
                name, share, budget.saturated_share), file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
