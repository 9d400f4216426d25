#!/usr/bin/env python3
"""Counts the accent in every window's screenshots and checks it against a budget (standard library only).

The accent marks what is current, selected or active; a window that fills
many areas with it, or much of itself, has spent it on something else. For
each screenshot ("<window>_<en|cn>_<scale>.png", as the scripts/*-screenshots.sh
write them, or "<window>_<scale>.png" for a picture without translated text)
it counts the connected areas of the skin's accent fill at least
ACCENT_MIN_SIDE px across and ACCENT_MIN_AREA px large (text and hairline
borders in the accent are thin and are not counted), and measures the
accent's share of the window (every accent pixel, so one flood counts as
much as many small fills). It prints one row per window with a column per
language and scale and the largest share. Everything is measured in design
pixels (the window at 100 %: a 150 % screenshot is read at every design
pixel's centre), so a window counts the same at every scale.

Each window (each page of the main window) has a budget in the table both
look counters share, scripts/look_budgets.py: the areas (its primary button,
its chosen options and its current items) and the share. A window the
toolkit draws (a file dialog) has a budget of colours too: the areas of a
clear colour other than the accent (the toolkit's or the platform theme's
stock pictures: an orange folder, a floppy, a red cross), counted in each of
its screenshots. The exit status is 1 when a window exceeds any in any
screenshot, or has no budget, and when a PNG file is not named as above (so
no picture goes uncounted).

    scripts/window-look-check.py [--details] [folder or screenshot.png ...]

With no argument it reads every folder under build/release/screenshots/.
"""
import argparse
import colorsys
import importlib.util
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("main_look_check",
                                               os.path.join(HERE, "main-look-check.py"))
main_look_check = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(main_look_check)
look_budgets = main_look_check.look_budgets  # the table both counters share

# The accent fill, its hover and pressed shades (skin/README.md); a pixel
# within ACCENT_TOLERANCE of one of them on every channel is accent.
ACCENTS = [(0x38, 0xB2, 0xA3), (0x4C, 0xC6, 0xB7), (0x2B, 0x8F, 0x83)]
ACCENT_TOLERANCE = 6
# 5, not 6: a progress bar's 6 px fill keeps 5 1/3 design pixels at 150 %
# (its border grows to 2 px), and must count the same at both scales.
ACCENT_MIN_SIDE = 5
ACCENT_MIN_AREA = 60
# A colour other than the accent: saturated (main-look-check.py's strong())
# and a hue more than COLOUR_HUE_APART degrees from the accent's; an area of
# it counts from COLOUR_MIN_AREA design pixels (an icon's fill; the fringes
# of text drawn with coloured sub-pixels are thinner).
COLOUR_HUE_APART = 20
COLOUR_MIN_AREA = 6
COLUMNS = [("en", 100), ("en", 150), ("cn", 100), ("cn", 150)]
# The language is left out of a picture that shows no translated text; its
# column is "any".
SHOT_NAME = re.compile(r"^(?P<window>.+?)(?:_(?P<language>en|cn))?_(?P<scale>\d+)\.png$")
ANY_LANGUAGE = "any"


def _channel_table(channel):
    """For one channel value (0..255), a bit per accent shade it is near."""
    return bytes(sum(1 << k for k, shade in enumerate(ACCENTS)
                     if abs(value - shade[channel]) <= ACCENT_TOLERANCE) for value in range(256))


_TABLES = [_channel_table(c) for c in range(3)]
_ANY_BIT = bytes([0] + [1] * 255)


def accent_mask(rows, width, bpp):
    """A flat 0/1 mask of the accent pixels: a pixel is accent when one shade
    is near on all three channels (whole rows at a time, bytes.translate and
    integer AND, so a large screenshot takes a moment, not minutes)."""
    mask = bytearray()
    for row in rows:
        bits = None
        for channel in range(3):
            plane = int.from_bytes(row[channel::bpp][:width].translate(_TABLES[channel]), "big")
            bits = plane if bits is None else bits & plane
        mask += bits.to_bytes(width, "big").translate(_ANY_BIT)
    return mask


def accent_areas(path, scale):
    """The accent-filled areas of one screenshot, (left, top, width, height)
    each, and the accent's share of the window (per cent of its pixels, text
    and borders included), all in design pixels."""
    width, height, bpp, rows = main_look_check.read_png(path)
    width, height, rows = main_look_check.design_rows(width, height, bpp, rows, scale)
    mask = accent_mask(rows, width, 3)
    share = 100.0 * sum(mask) / (width * height)
    areas = []
    for area in main_look_check.components(mask, width, height):
        if len(area) < ACCENT_MIN_AREA:
            continue
        xs = [i % width for i in area]
        ys = [i // width for i in area]
        w, h = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
        if min(w, h) < ACCENT_MIN_SIDE or len(area) < 0.5 * w * h:
            continue  # text, a border or an outline, not a fill
        areas.append((min(xs), min(ys), w, h))
    return areas, share


def _hue(rgb):
    return 360.0 * colorsys.rgb_to_hsv(*(c / 255.0 for c in rgb))[0]


_ACCENT_HUE = _hue(ACCENTS[0])


def colour_areas(path, scale):
    """The areas of a clear colour other than the accent in one screenshot,
    (left, top, width, height) each, in design pixels."""
    width, height, bpp, rows = main_look_check.read_png(path)
    width, height, rows = main_look_check.design_rows(width, height, bpp, rows, scale)
    judged = {}  # a screenshot holds few colours: each is judged once
    mask = bytearray(width * height)
    for y, row in enumerate(rows):
        for x, p in enumerate(zip(row[0::3], row[1::3], row[2::3])):
            hit = judged.get(p)
            if hit is None:
                apart = abs(_hue(p) - _ACCENT_HUE)
                hit = judged[p] = (main_look_check.strong(p) and
                                   min(apart, 360 - apart) > COLOUR_HUE_APART)
            if hit:
                mask[y * width + x] = 1
    areas = []
    for area in main_look_check.components(mask, width, height):
        if len(area) < COLOUR_MIN_AREA:
            continue
        xs = [i % width for i in area]
        ys = [i // width for i in area]
        areas.append((min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1))
    return areas


def screenshots(arguments):
    """(window, language, scale, path) of every screenshot named like the
    screenshot scripts name them, in the given folders or files, and the PNG
    files named otherwise (which the counter cannot read)."""
    found, unnamed = [], []
    for argument in arguments:
        paths = ([os.path.join(d, f) for d, _, files in os.walk(argument) for f in files]
                 if os.path.isdir(argument) else [argument])
        for path in sorted(paths):
            match = SHOT_NAME.match(os.path.basename(path))
            if match:
                found.append((match["window"], match["language"] or ANY_LANGUAGE,
                              int(match["scale"]), path))
            elif path.lower().endswith(".png"):
                unnamed.append(path)
    return found, unnamed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--details", action="store_true", help="list every area found")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    paths = args.paths or [os.path.join(HERE, "..", "build", "release", "screenshots")]
    shots, unnamed = screenshots(paths)
    for path in unnamed:
        print("%s: not named <window>_<en|cn>_<scale>.png (or <window>_<scale>.png), so not "
              "counted" % path, file=sys.stderr)
    if not shots:
        print("no screenshots found in %s" % ", ".join(paths), file=sys.stderr)
        return 1
    counts, shares, colours, colour_failures = {}, {}, {}, []
    for window, language, scale, path in shots:
        areas, share = accent_areas(path, scale / 100.0)
        counts.setdefault(window, {})[(language, scale)] = len(areas)
        shares[window] = max(shares.get(window, 0.0), share)
        if args.details:
            for left, top, w, h in areas:
                print("%s: accent area at %d,%d size %d x %d" % (
                    os.path.basename(path), left, top, w, h))
            print("%s: the accent on %.2f %% of the window" % (os.path.basename(path), share))
        budget = look_budgets.BUDGETS.get(window)
        if budget is not None and budget.colours is not None:
            found = colour_areas(path, scale / 100.0)
            colours[window] = colours.get(window, 0) + len(found)
            if len(found) > budget.colours:
                colour_failures.append(
                    "%s: %d areas of a colour other than the accent (at %s), over the budget "
                    "of %d: a stock picture" % (
                        os.path.basename(path), len(found),
                        "; ".join("%d,%d size %d x %d" % a for a in found[:4]), budget.colours))
    # Scales beyond the usual two (the main window's 125 %) get columns too.
    columns = COLUMNS + sorted({c for cells in counts.values() for c in cells} - set(COLUMNS))
    name_width = max(len("window"), max(len(w) for w in counts))
    print("accent per window: the filled areas (at least %d px across and %d px large) in each "
          "screenshot, and the largest share of the window the accent covers (in design "
          "pixels)" % (ACCENT_MIN_SIDE, ACCENT_MIN_AREA))
    print("%-*s  %s  budget   share  budget" % (
        name_width, "window", "  ".join("%s %d" % c for c in columns)))
    failed = colour_failures
    for window in sorted(colours):
        print("%s: %d areas of a colour other than the accent in its %d screenshots" % (
            window, colours[window], len(counts[window])))
    for window in sorted(counts):
        cells = ["%*s" % (len("%s %d" % c), counts[window].get(c, "-")) for c in columns]
        budget = look_budgets.BUDGETS.get(window)
        print("%-*s  %s  %6s  %5.2f%%  %6s" % (
            name_width, window, "  ".join(cells), "-" if budget is None else budget.areas,
            shares[window], "-" if budget is None else "%.2f%%" % budget.share))
        if budget is None:
            failed.append("%s: no budget: give it one in scripts/look_budgets.py" % window)
            continue
        if max(counts[window].values()) > budget.areas:
            failed.append("%s: %d accent-filled areas, over the budget of %d" % (
                window, max(counts[window].values()), budget.areas))
        if shares[window] > budget.share:
            failed.append("%s: the accent on %.2f %% of the window, over the budget of %.2f %%" % (
                window, shares[window], budget.share))
    for line in failed:
        print(line, file=sys.stderr)
    return 1 if failed or unnamed else 0


if __name__ == "__main__":
    sys.exit(main())
