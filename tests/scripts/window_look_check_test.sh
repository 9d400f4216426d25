#!/usr/bin/env bash
# scripts/window-look-check.py counts the accent fills of a made-up window,
# not its accent text or hairlines, in the column of the screenshot's
# language and scale, and measures the accent's share of the window.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$root" "$work" <<'PY'
import os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "scripts"))
from test_png import write_png as png  # noqa: E402
folder = sys.argv[2]

accent, hover, text = (0x38, 0xB2, 0xA3), (0x4C, 0xC6, 0xB7), (0xE6, 0xE9, 0xED)
# Two fills (a button, a hovered tag), a 1 px accent border, a 2 px accent
# text stroke and a light block: two areas.
png(folder + "/demo_en_100.png", 200, 100,
    [(10, 10, 88, 30, accent), (120, 10, 30, 18, hover), (0, 60, 200, 1, accent),
     (10, 80, 60, 2, accent), (160, 60, 30, 30, text)])
# At 150 % a 6 x 6 block is below the size that counts (9 px there): one area.
png(folder + "/demo_cn_150.png", 300, 150,
    [(15, 15, 132, 45, accent), (200, 100, 6, 6, accent)])
PY
status=0
out="$(python3 "$root/scripts/window-look-check.py" "$work" 2>&1)" || status=$?
echo "$out"
row="$(grep -E '^demo ' <<<"$out")"
read -r -a cells <<<"$row"
# window, en 100, en 150, cn 100, cn 150, budget (the made-up window has none),
# the largest share of the window the accent covers (fills, the border and
# the text, less the 30 px of border under the light block: 3470 of 20000
# pixels at 100 %), its budget
[[ "${cells[*]}" == "demo 2 - - 1 - 17.35% -" ]] || { echo "unexpected row: $row"; exit 1; }
((status == 1)) || { echo "a window without a budget passed (status $status)"; exit 1; }

# Every picture is read: one without translated text ("<window>_<scale>.png")
# in a column of its own, and a PNG named otherwise (another language's tag,
# no scale) fails the check instead of going uncounted. "model_select" has a
# budget of one area, so only the names decide.
python3 - "$root" "$work" <<'PY'
import os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "scripts"))
from test_png import write_png as png  # noqa: E402
folder = sys.argv[2]

button = [(10, 10, 40, 20, (0x38, 0xB2, 0xA3))]
for case, names in (("neutral", ["model_select_en_100.png", "model_select_100.png"]),
                    ("zh", ["model_select_en_100.png", "model_select_zh_100.png"]),
                    ("unscaled", ["model_select_en_100.png", "model_select_cn.png"]),
                    ("extra", ["model_select_en_100.png", "model_select_100_zoom.png"])):
    for name in names:
        png("%s/names/%s/%s" % (folder, case, name), 150, 100, button)
PY
status=0
out="$(python3 "$root/scripts/window-look-check.py" "$work/names/neutral" 2>&1)" || status=$?
((status == 0)) || { echo "pictures named as the counter reads them failed:"; echo "$out"; exit 1; }
row="$(grep -E '^model_select ' <<<"$out")"
read -r -a cells <<<"$row"
# window, en 100, en 150, cn 100, cn 150, any 100 (the picture without a
# language), budget, share, budget
[[ "${cells[*]:0:7}" == "model_select 1 - - - 1 1" ]] || { echo "unexpected row: $row"; exit 1; }
for case in zh unscaled extra; do
  status=0
  out="$(python3 "$root/scripts/window-look-check.py" "$work/names/$case" 2>&1)" || status=$?
  ((status == 1)) || { echo "$case: a picture the counter cannot read passed (status $status):"; echo "$out"; exit 1; }
done

# A file dialog may show no colour but the accent: its icons are the
# program's grey outlines; a stock picture (an orange folder, a red cross)
# fails it, at either scale, while its selected row (a 2 px bar and text in
# the accent, a grey icon) passes.
python3 - "$root" "$work" <<'PY'
import os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "scripts"))
from test_png import write_png as png  # noqa: E402
folder = sys.argv[2]

accent, grey, text = (0x38, 0xB2, 0xA3), (0x8E, 0x97, 0x9F), (0xE6, 0xE9, 0xED)
selected = [(20, 40, 2, 24, accent), (30, 46, 1, 12, grey), (30, 46, 12, 1, grey),
            (50, 48, 80, 2, accent), (50, 54, 80, 2, accent), (500, 400, 60, 2, text)]
png(folder + "/dialogs/plain/file_dialog_en_100.png", 640, 440, selected)
png(folder + "/dialogs/plain/file_dialog_cn_150.png", 960, 660, selected, 1.5)
png(folder + "/dialogs/folder/file_dialog_en_100.png", 640, 440,
    selected + [(480, 404, 14, 11, (0xE8, 0x9A, 0x2E))])
png(folder + "/dialogs/cross/file_dialog_openbox_cn_150.png", 960, 660,
    selected + [(560, 404, 10, 10, (0xD9, 0x2D, 0x20))], 1.5)
PY
status=0
out="$(python3 "$root/scripts/window-look-check.py" "$work/dialogs/plain" 2>&1)" || status=$?
((status == 0)) || { echo "a file dialog in the program's colours failed:"; echo "$out"; exit 1; }
for case in folder cross; do
  status=0
  out="$(python3 "$root/scripts/window-look-check.py" "$work/dialogs/$case" 2>&1)" || status=$?
  ((status == 1)) || { echo "$case: a stock picture passed (status $status):"; echo "$out"; exit 1; }
  grep -q "a stock picture" <<<"$out" || { echo "$case: not told why:"; echo "$out"; exit 1; }
done
echo "window look check: every picture read, a misnamed one fails, a stock picture fails"
