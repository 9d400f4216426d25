#!/usr/bin/env python3
"""Draws the skin's PNG images into skin/ (standard library only).

Each image is drawn at twice its 100 % size with 4 x 4 supersampling; the
layouts place them with `dest`, so they stay sharp at 150 %. Colours follow
skin/README.md. Run from anywhere: python3 scripts/make-skin-images.py
"""
import math
import os
import struct
import zlib

SKIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin")

FIELD = (0x10, 0x13, 0x16)
BORDER = (0x3A, 0x41, 0x49)
HAIRLINE = (0x2C, 0x31, 0x37)
PANEL = (0x1F, 0x23, 0x28)
CAPTION = (0x8E, 0x97, 0x9F)
ACCENT = (0x38, 0xB2, 0xA3)
ON_ACCENT = (0x0C, 0x17, 0x16)
WARNING = (0xE5, 0x53, 0x4B)
WARNING_PRESSED = (0xB8, 0x41, 0x3B)
CAUTION = (0xE0, 0xA4, 0x3A)
WHITE = (0xFF, 0xFF, 0xFF)


def write_png(path, width, height, pixels):
    """pixels: list of rows of (r, g, b, a) tuples, straight alpha."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path + ".tmp", "wb") as f:
        f.write(png)
    os.replace(path + ".tmp", path)


def render(size, layers):
    """layers: list of (inside(x, y) -> bool, colour, opacity) painted in order."""
    w, h = size
    n = 4
    rows = []
    for py in range(h):
        row = []
        for px in range(w):
            r = g = b = a = 0.0
            for inside, colour, opacity in layers:
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        if inside(px + (sx + 0.5) / n, py + (sy + 0.5) / n):
                            hits += 1
                cov = hits / (n * n) * opacity
                if cov <= 0:
                    continue
                # source-over in straight alpha
                out_a = cov + a * (1 - cov)
                r = (colour[0] * cov + r * a * (1 - cov)) / out_a
                g = (colour[1] * cov + g * a * (1 - cov)) / out_a
                b = (colour[2] * cov + b * a * (1 - cov)) / out_a
                a = out_a
            row.append((round(r), round(g), round(b), round(a * 255)))
        rows.append(row)
    return rows


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out ** 2


def segment(ax, ay, bx, by, width):
    """A line from a to b with round ends."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def full(w, h):
    return lambda x, y: True


def cross(size, arm, width):
    c = size / 2
    return union(segment(c - arm, c - arm, c + arm, c + arm, width),
                 segment(c - arm, c + arm, c + arm, c - arm, width))


def tick(x0, y0, s, width):
    return union(segment(x0 + 0.22 * s, y0 + 0.52 * s, x0 + 0.42 * s, y0 + 0.72 * s, width),
                 segment(x0 + 0.42 * s, y0 + 0.72 * s, x0 + 0.78 * s, y0 + 0.32 * s, width))


def box(border, fill, mark=None, mark_colour=None):
    layers = [(rounded_rect(1, 1, 31, 31, 6), border, 1.0),
              (rounded_rect(3, 3, 29, 29, 4.5), fill, 1.0)]
    if mark:
        layers.append((mark, mark_colour, 1.0))
    return layers


def radio(border, fill, dot=None):
    layers = [(circle(16, 16, 15), border, 1.0), (circle(16, 16, 13), fill, 1.0)]
    if dot:
        layers.append((circle(16, 16, 6), dot, 1.0))
    return layers


def spinner():
    c, r_out, r_in = 48, 44, 36
    layers = [(ring(c, c, r_out, r_in), HAIRLINE, 1.0)]
    # a 270 degree arc whose opacity fades towards its tail
    steps = 54
    for i in range(steps):
        a0 = math.radians(-90 + i * 5)
        a1 = math.radians(-90 + (i + 1) * 5 + 0.5)

        def inside(x, y, a0=a0, a1=a1):
            d2 = (x - c) ** 2 + (y - c) ** 2
            if d2 < r_in ** 2 or d2 > r_out ** 2:
                return False
            ang = math.atan2(y - c, x - c)
            if ang < -math.pi / 2:
                ang += 2 * math.pi
            return a0 <= ang <= a1
        layers.append((inside, ACCENT, 0.15 + 0.85 * (i + 1) / steps))
    # round head at the end of the arc
    head = math.radians(-90 + steps * 5)
    layers.append((circle(c + 40 * math.cos(head), c + 40 * math.sin(head), 4), ACCENT, 1.0))
    return layers


def info_icon(colour, exclamation):
    layers = [(circle(32, 32, 30), colour, 1.0)]
    if exclamation:
        layers.append((union(segment(32, 15, 32, 37, 7), circle(32, 47, 4.2)), ON_ACCENT, 1.0))
    else:
        layers.append((union(circle(32, 17, 4.2), segment(32, 28, 32, 48, 7)), ON_ACCENT, 1.0))
    return layers


def arc(cx, cy, radius, width, centre_deg, span_deg):
    """A ring sector of `span_deg` around the direction `centre_deg` (0 = right, 90 = down)."""
    half = math.radians(span_deg) / 2
    centre = math.radians(centre_deg)

    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - radius) > width / 2:
            return False
        delta = math.atan2(y - cy, x - cx) - centre
        delta = (delta + math.pi) % (2 * math.pi) - math.pi
        return abs(delta) <= half
    return inside


# Speaker pictures, one set per speaker group: a driver seen from the front
# (a small dome for tweeters, a cone for the others, a large cone for the
# subwoofer) with sound waves towards the side it plays from (both sides for
# the centre). 24 px buttons, drawn at 48.
SPEAKER_GROUPS = {
    "speaker_no_pic": (None, None),
    "speaker_left_hi": ("hi", "left"),
    "speaker_left_all": ("all", "left"),
    "speaker_right_hi": ("hi", "right"),
    "speaker_right_all": ("all", "right"),
    "speaker_center_hi": ("hi", "center"),
    "speaker_center_all": ("all", "center"),
    "speaker_sub": ("sub", None),
}
BUTTON = (0x2A, 0x30, 0x36)
TEXT = (0xE6, 0xE9, 0xED)


def speaker_glyph(kind, side):
    cx = {"left": 28, "right": 20}.get(side, 24)
    shapes = []
    if kind == "hi":
        shapes += [ring(cx, 24, 8, 5.6), circle(cx, 24, 3)]
    elif kind == "all":
        shapes += [ring(cx, 24, 11.5, 9.2), ring(cx, 24, 6.6, 4.8), circle(cx, 24, 2.4)]
    elif kind == "sub":
        shapes += [ring(24, 24, 17, 13.6), ring(24, 24, 9.5, 7.4), circle(24, 24, 3.6)]
    else:  # no picture of its own: an empty driver outline
        shapes += [ring(24, 24, 10, 8.2)]
    reach = 8 if kind == "hi" else 11.5
    # Two waves towards one side; the centre has room for one a side.
    directions = {"left": [180], "right": [0], "center": [180, 0]}.get(side, [])
    waves = [(reach + 4.5, 70)] if side == "center" else [(reach + 4.5, 70), (reach + 9, 62)]
    for direction in directions:
        shapes += [arc(cx, 24, radius, 2.4, direction, span) for radius, span in waves]
    return union(*shapes)


def speaker_tile(kind, side, state):
    """normal: the button fill with a border; focus: accent border; selected: accent fill."""
    frame = lambda x, y: 0 <= x <= 48 and 0 <= y <= 48
    inner = lambda x, y: 2 <= x <= 46 and 2 <= y <= 46
    glyph = speaker_glyph(kind, side)
    if state == "selected":
        return [(frame, ACCENT, 1.0), (glyph, ON_ACCENT, 1.0)]
    edge = ACCENT if state == "focus" else BORDER
    colour = TEXT if kind else CAPTION
    return [(frame, edge, 1.0), (inner, BUTTON, 1.0), (glyph, colour, 1.0)]


def speaker_images():
    out = {}
    for prefix, (kind, side) in SPEAKER_GROUPS.items():
        out[prefix + ".png"] = ((48, 48), speaker_tile(kind, side, "normal"))
        out[prefix + "_focus.png"] = ((48, 48), speaker_tile(kind, side, "focus"))
        out[prefix + "_selected.png"] = ((48, 48), speaker_tile(kind, side, "selected"))
    return out


IMAGES = {
    "close_normal.png": ((72, 72), [(cross(72, 9, 3.2), CAPTION, 1.0)]),
    "close_hot.png": ((72, 72), [(full(72, 72), WARNING, 1.0), (cross(72, 9, 3.2), WHITE, 1.0)]),
    "close_pushed.png": ((72, 72), [(full(72, 72), WARNING_PRESSED, 1.0),
                                    (cross(72, 9, 3.2), WHITE, 1.0)]),
    "check_off.png": ((32, 32), box(BORDER, FIELD)),
    "check_hot.png": ((32, 32), box(CAPTION, FIELD)),
    # On: the option's look (accent ring and mark on the field), not an
    # accent fill, so a column of ticked boxes does not flood a window.
    "check_on.png": ((32, 32), box(ACCENT, FIELD, tick(1, 1, 30, 4.2), ACCENT)),
    "check_disabled.png": ((32, 32), box(HAIRLINE, PANEL)),
    "radio_off.png": ((32, 32), radio(BORDER, FIELD)),
    "radio_hot.png": ((32, 32), radio(CAPTION, FIELD)),
    "radio_on.png": ((32, 32), radio(ACCENT, FIELD, ACCENT)),
    # A notice names no state: its mark is grey, the accent stays with the
    # primary button.
    "icon_info.png": ((64, 64), info_icon(CAPTION, False)),
    "icon_warning.png": ((64, 64), info_icon(CAUTION, True)),
    # A failure told on a status line in the warning colour: the icon beside
    # it wears the same red, so the line reads as one message.
    "icon_error.png": ((64, 64), info_icon(WARNING, True)),
    "spinner.png": ((96, 96), spinner()),
    "right.png": ((36, 36), [(tick(0, 0, 36, 4.5), ACCENT, 1.0)]),
}


IMAGES.update(speaker_images())


def main():
    for name, (size, layers) in IMAGES.items():
        write_png(os.path.join(SKIN, name), size[0], size[1], render(size, layers))
        print("wrote", name)


if __name__ == "__main__":
    main()
