"""Made-up screenshots for the look counters' tests."""
import os
import struct
import zlib


def write_png(path, width, height, fills, scale=1):
    """Writes a dark picture with rectangles (left, top, width, height, rgb)
    given in design pixels, drawn at `scale`, making the folder it lies in."""
    rows = [bytearray(b"\x16\x19\x1d" * width) for _ in range(height)]
    for left, top, w, h, rgb in fills:
        x0, x1 = round(left * scale), min(width, round((left + w) * scale))
        for y in range(round(top * scale), min(height, round((top + h) * scale))):
            rows[y][3 * x0:3 * x1] = bytes(rgb) * (x1 - x0)
    raw = b"".join(b"\0" + bytes(row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
