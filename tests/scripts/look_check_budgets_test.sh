#!/usr/bin/env bash
# The look counters are checks: a window (or main-window page) over its
# budget makes them exit 1, one within it exits 0, and a screenshot at 150 %
# counts what the same window counts at 100 %.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Writes the fixtures: for each check, a window at its budget in English at
# 100 % and Chinese at 150 % (in "within/"), and the same window with one
# fill more at 100 % (in "over/"). Prints the window's and the page's names.
names="$(python3 - "$root" "$work" <<'PY'
import importlib.util, os, struct, sys, zlib

root, work = sys.argv[1], sys.argv[2]

def load(name):
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"),
                                                  os.path.join(root, "scripts", name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module

def png(path, width, height, scale, fills):
    """A dark window with rectangles (left, top, width, height, rgb) given in
    design pixels, drawn at `scale`."""
    rows = [bytearray(b"\x16\x19\x1d" * width) for _ in range(height)]
    for left, top, w, h, rgb in fills:
        x0, x1 = round(left * scale), round((left + w) * scale)
        for y in range(round(top * scale), round((top + h) * scale)):
            rows[y][3 * x0:3 * x1] = bytes(rgb) * (x1 - x0)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

# Accent fills 30 x 17 design pixels (odd sizes round differently at 150 %).
window_check = load("window-look-check")
window = max(window_check.BUDGETS, key=lambda w: (window_check.BUDGETS[w], w))
budget = window_check.BUDGETS[window]
accent = (0x38, 0xB2, 0xA3)
fills = [(11 + 41 * i, 13, 30, 17, accent) for i in range(budget + 1)]
size = (41 * (budget + 1) + 20, 60)
for folder, scale, language, shown in (("within", 1.0, "en", budget), ("within", 1.5, "cn", budget),
                                       ("over", 1.0, "en", budget + 1)):
    png("%s/window/%s/%s_%s_%d.png" % (work, folder, window, language, scale * 100),
        round(size[0] * scale), round(size[1] * scale), scale, fills[:shown])

# Saturated blocks 41 x 23 in the main window's top bar, outside the chart.
main_check = load("main-look-check")
page = max(main_check.BUDGETS, key=lambda p: (main_check.BUDGETS[p], p))
budget = main_check.BUDGETS[page]
warning = (0xE5, 0x53, 0x4B)
blocks = [(301 + 53 * i, 9, 41, 23, warning) for i in range(budget + 1)]
for folder, scale, language, shown in (("within", 1.0, "en", budget), ("within", 1.5, "cn", budget),
                                       ("over", 1.0, "en", budget + 1)):
    png("%s/main/%s/%s_%s_%d.png" % (work, folder, page, language, scale * 100),
        round(1230 * scale), round(650 * scale), scale, blocks[:shown])
print(window, page)
PY
)"
read -r window page <<<"$names"
failed=0

# window-look-check.py: the window's row, then its exit status.
status=0
out="$(python3 "$root/scripts/window-look-check.py" "$work/window/within" 2>&1)" || status=$?
echo "$out"
read -r -a cells <<<"$(grep -E "^$window " <<<"$out")"
# window, en 100, en 150, cn 100, cn 150, budget
[[ "${cells[1]}" == "${cells[4]}" && "${cells[1]}" == "${cells[5]}" ]] ||
  { echo "$window: not counted the same at both scales, or not at its budget"; failed=1; }
((status == 0)) || { echo "$window within its budget failed (status $status)"; failed=1; }
status=0
out="$(python3 "$root/scripts/window-look-check.py" "$work/window/over" 2>&1)" || status=$?
echo "$out"
((status == 1)) || { echo "$window over its budget passed (status $status)"; failed=1; }
grep -q "over the budget" <<<"$out" || { echo "no word of the budget"; failed=1; }

# main-look-check.py: the count of each shot, then the exit status.
status=0
out="$(python3 "$root/scripts/main-look-check.py" "$work/main/within/${page}_en_100.png" \
  "$work/main/within/${page}_cn_150.png" 2>&1)" || status=$?
echo "$out"
counts="$(grep -oE ': [0-9]+ saturated areas' <<<"$out" | sort -u | wc -l)"
((counts == 1)) || { echo "$page: not counted the same at both scales"; failed=1; }
((status == 0)) || { echo "$page within its budget failed (status $status)"; failed=1; }
status=0
out="$(python3 "$root/scripts/main-look-check.py" "$work/main/over/${page}_en_100.png" 2>&1)" ||
  status=$?
echo "$out"
((status == 1)) || { echo "$page over its budget passed (status $status)"; failed=1; }
grep -q "over the budget" <<<"$out" || { echo "no word of the budget"; failed=1; }
exit "$failed"
