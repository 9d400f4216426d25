#!/usr/bin/env python3
"""The channel colours (scripts/make-main-layouts.py CHANNEL_COLORS) are told
apart at a glance by every installer, also one with a red, green or blue
colour deficiency; none reads as the accent (selected) or the warning colour;
each reads as text on a button; and the charts that draw channels (the main
page's, the calibration's with its key) wear exactly these colours.

Colour differences are CIEDE2000 on the colours as people with each full
deficiency see them (Machado, Oliveira and Fernandes 2009, severity 1).
"""
import importlib.util
import itertools
import math
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ACCENT = (0x38, 0xB2, 0xA3)
WARNING = (0xE5, 0x53, 0x4B)
BUTTON = (0x2A, 0x30, 0x36)
# At least this far apart: two channels' curves, a channel and the accent, a
# channel and the warning colour.
MIN_BETWEEN_CHANNELS = 12.0
MIN_FROM_ACCENT = 25.0
MIN_FROM_WARNING = 20.0
MIN_TEXT_CONTRAST = 4.5

DEFICIENCIES = {
    "protan": [[0.152286, 1.052583, -0.204868], [0.114503, 0.786281, 0.099216],
               [-0.003882, -0.048116, 1.051998]],
    "deutan": [[0.367322, 0.860646, -0.227968], [0.280085, 0.672501, 0.047413],
               [-0.011820, 0.042940, 0.968881]],
    "tritan": [[1.255528, -0.076749, -0.178779], [-0.078411, 0.930809, 0.147602],
               [0.004733, 0.691367, 0.303900]],
}


def linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def encoded(c):
    c = min(1.0, max(0.0, c))
    return 255.0 * (12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055)


def seen_as(rgb, deficiency):
    if deficiency is None:
        return rgb
    lin = [linear(c) for c in rgb]
    return tuple(encoded(sum(m * v for m, v in zip(row, lin))) for row in DEFICIENCIES[deficiency])


def lab(rgb):
    r, g, b = (linear(c) for c in rgb)
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883
    f = [t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116 for t in (x, y, z)]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def ciede2000(one, two):
    (l1, a1, b1), (l2, a2, b2) = lab(one), lab(two)
    c_mean = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(c_mean ** 7 / (c_mean ** 7 + 25 ** 7)))
    a1, a2 = (1 + g) * a1, (1 + g) * a2
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    h1 = math.degrees(math.atan2(b1, a1)) % 360
    h2 = math.degrees(math.atan2(b2, a2)) % 360
    dh = 0.0
    if c1 * c2:
        dh = h2 - h1
        dh = dh - 360 if dh > 180 else dh + 360 if dh < -180 else dh
    d_hue = 2 * math.sqrt(c1 * c2) * math.sin(math.radians(dh / 2))
    l_mean, c_mean = (l1 + l2) / 2, (c1 + c2) / 2
    if c1 * c2 == 0:
        h_mean = h1 + h2
    elif abs(h1 - h2) <= 180:
        h_mean = (h1 + h2) / 2
    else:
        h_mean = (h1 + h2 + 360) / 2 if h1 + h2 < 360 else (h1 + h2 - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(h_mean - 30)) + 0.24 * math.cos(math.radians(2 * h_mean))
         + 0.32 * math.cos(math.radians(3 * h_mean + 6))
         - 0.20 * math.cos(math.radians(4 * h_mean - 63)))
    rotation = 30 * math.exp(-((h_mean - 275) / 25) ** 2)
    rc = 2 * math.sqrt(c_mean ** 7 / (c_mean ** 7 + 25 ** 7))
    sl = 1 + 0.015 * (l_mean - 50) ** 2 / math.sqrt(20 + (l_mean - 50) ** 2)
    sc, sh = 1 + 0.045 * c_mean, 1 + 0.015 * c_mean * t
    rt = -math.sin(math.radians(2 * rotation)) * rc
    dl, dc, dhh = (l2 - l1) / sl, (c2 - c1) / sc, d_hue / sh
    return math.sqrt(dl ** 2 + dc ** 2 + dhh ** 2 + rt * dc * dhh)


def contrast(one, two):
    def luminance(rgb):
        r, g, b = (linear(c) for c in rgb)
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
    high, low = sorted((luminance(one), luminance(two)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def rgb(argb):
    return tuple(int(argb[i:i + 2], 16) for i in (3, 5, 7))


def main():
    spec = importlib.util.spec_from_file_location(
        "make_main_layouts", os.path.join(ROOT, "scripts", "make-main-layouts.py"))
    layouts = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(layouts)
    names = list(layouts.CHANNEL_COLORS)
    colours = [rgb(c) for c in names]
    failures = []
    for deficiency in (None, "protan", "deutan", "tritan"):
        for (i, one), (j, two) in itertools.combinations(enumerate(colours), 2):
            d = ciede2000(seen_as(one, deficiency), seen_as(two, deficiency))
            if d < MIN_BETWEEN_CHANNELS:
                failures.append("CH%d and CH%d differ by %.1f (%s vision), under %.0f" % (
                    i + 1, j + 1, d, deficiency or "normal", MIN_BETWEEN_CHANNELS))
    for i, colour in enumerate(colours):
        for what, other, least in (("accent", ACCENT, MIN_FROM_ACCENT),
                                   ("warning colour", WARNING, MIN_FROM_WARNING)):
            d = ciede2000(colour, other)
            if d < least:
                failures.append("CH%d is %.1f from the %s, under %.0f" % (i + 1, d, what, least))
        ratio = contrast(colour, BUTTON)
        if ratio < MIN_TEXT_CONTRAST:
            failures.append("CH%d on a button reads at %.1f:1, under %.1f:1" % (
                i + 1, ratio, MIN_TEXT_CONTRAST))
    # The charts and the calibration's key wear these colours, in this order.
    wanted = " ".join(names)
    with open(os.path.join(ROOT, "skin", "xml", "main.xml")) as f:
        main = f.read()
    if 'curvecolor="%s"' % wanted not in main:
        failures.append("the main chart's curvecolor is not the channel colours")
    with open(os.path.join(ROOT, "skin", "xml", "auto_cal.xml")) as f:
        calibration = f.read()
    for attribute in ("longcurvecolor", "shortcurvecolor"):
        if '%s="%s"' % (attribute, wanted) not in calibration:
            failures.append("the calibration chart's %s is not the channel colours" % attribute)
    swatches = re.findall(r'name="legend_swatch_(\d+)" bkcolor="(#[0-9A-Fa-f]{8})"', calibration)
    if [c for _, c in sorted(swatches, key=lambda s: int(s[0]))] != names:
        failures.append("the calibration key's swatches are not the channel colours: %s" % swatches)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
