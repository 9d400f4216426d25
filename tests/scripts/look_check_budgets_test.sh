#!/usr/bin/env bash
# The look counters are checks over one table of budgets
# (scripts/look_budgets.py): a window (or main-window page) within its
# budget passes, one fill over it fails, a window flooded with the accent,
# whole or half, fails however few areas the flood makes, an all-red main
# page fails, a main page whose current channel's panel holds a blank band
# from edge to edge fails, and a screenshot at 150 % counts what the same window counts
# at 100 %. Run with no argument, each counter reads every screenshot of its
# kind under build/release/screenshots/ (here: a copy of the scripts beside
# made-up screenshots), the main window's pages included.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Writes the fixtures and prints the window's and the page's names:
#   window/{within,over,flood}/  for window-look-check.py
#   main/{within,over,flood}/    for main-look-check.py
#   copy/                        the scripts and the layout with screenshots
#                                where a run with no argument looks
names="$(python3 - "$root" "$work" <<'PY'
import importlib.util, os, shutil, sys

root, work = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(root, "scripts"))
sys.path.insert(0, os.path.join(root, "tests", "scripts"))
import look_budgets  # noqa: E402
from test_png import write_png  # noqa: E402

budgets = look_budgets.BUDGETS
accent = (0x38, 0xB2, 0xA3)
warning = (0xE5, 0x53, 0x4B)

# A window with the most accent areas: fills of 30 x 17 design pixels (odd
# sizes round differently at 150 %) in a window large enough that they stay
# within its share.
window = max((w for w in budgets if budgets[w].saturated is None),
             key=lambda w: (budgets[w].areas, w))
budget = budgets[window]
size = (800, 600)
fills = [(11 + 41 * i, 13, 30, 17, accent) for i in range(budget.areas + 1)]
assert 100.0 * budget.areas * 30 * 17 / (size[0] * size[1]) < budget.share
for folder, scale, language, shown in (("within", 1.0, "en", fills[:budget.areas]),
                                       ("within", 1.5, "cn", fills[:budget.areas]),
                                       ("over", 1.0, "en", fills),
                                       ("flood", 1.0, "en", [(0, 0) + size + (accent,)]),
                                       ("flood", 1.5, "cn", [(0, 0, size[0], size[1] // 2, accent)])):
    write_png("%s/window/%s/%s_%s_%d.png" % (work, folder, window, language, scale * 100),
              round(size[0] * scale), round(size[1] * scale), shown, scale)

# The page with the most saturated areas: blocks of 41 x 23 in the main
# window's top bar, outside the chart.
page = max((p for p in budgets if budgets[p].saturated is not None),
           key=lambda p: (budgets[p].saturated, p))
saturated = budgets[page].saturated
blocks = [(301 + 53 * i, 9, 41, 23, warning) for i in range(saturated + 1)]
for folder, scale, language, shown in (("within", 1.0, "en", blocks[:saturated]),
                                       ("within", 1.5, "cn", blocks[:saturated]),
                                       ("over", 1.0, "en", blocks),
                                       ("flood", 1.0, "en", [(0, 0, 1230, 650, warning)])):
    write_png("%s/main/%s/%s_%s_%d.png" % (work, folder, page, language, scale * 100),
              round(1230 * scale), round(650 * scale), shown, scale)

# The current channel's panel, where the layout puts it in a 1230 x 650
# window: its fill with rows of controls 24 px tall spread over it (gaps of
# 30 px) within the budget, and the same rows packed at its top over a blank
# band of 60 px edge to edge.
spec = importlib.util.spec_from_file_location(
    "main_look_check", os.path.join(root, "scripts", "main-look-check.py"))
main_look_check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(main_look_check)
left, top, w, h = main_look_check.element_rect(
    os.path.join(root, "skin", "xml", "main.xml"), main_look_check.PANEL_NAME, (1230, 650))
fill = (left, top, w, h, main_look_check.PANEL_FILL)
grey = (0x2A, 0x30, 0x36)
assert 60 > main_look_check.BLANK_BAND_MAX > 30 and h >= 24 + 60
spread = [(left + 12, y, w - 24, 24, grey) for y in range(top + 8, top + h - 24, 24 + 30)]
packed = [(left + 12, top + 8 + 28 * i, w - 24, 24, grey) for i in range((h - 16 - 60) // 28)]
write_png("%s/main/panel_spread/%s_en_100.png" % (work, page), 1230, 650, [fill] + spread)
write_png("%s/main/panel_packed/%s_en_100.png" % (work, page), 1230, 650, [fill] + packed)

# A copy of the scripts with the layout beside them, and screenshots where a
# run with no argument looks: the page within its budgets in the main
# window's folder, the window within its budgets in another.
copy = os.path.join(work, "copy")
os.makedirs(os.path.join(copy, "skin", "xml"))
shutil.copytree(os.path.join(root, "scripts"), os.path.join(copy, "scripts"),
                ignore=shutil.ignore_patterns("__pycache__"))
shutil.copy(os.path.join(root, "skin", "xml", "main.xml"), os.path.join(copy, "skin", "xml"))
shots = os.path.join(copy, "build", "release", "screenshots")
shutil.copytree(os.path.join(work, "main", "within"), os.path.join(shots, "main"))
shutil.copytree(os.path.join(work, "window", "within"), os.path.join(shots, "prompts"))
print(window, page)
PY
)"
read -r window page <<<"$names"
failed=0
expect_status() {  # expected status, what, command...
  local want="$1" what="$2"
  shift 2
  local status=0
  out="$("$@" 2>&1)" || status=$?
  echo "$out"
  ((status == want)) || { echo "$what: status $status, not $want"; failed=1; }
}

# window-look-check.py: the window's row, then its exit status.
expect_status 0 "$window within its budget" python3 "$root/scripts/window-look-check.py" \
  "$work/window/within"
read -r -a cells <<<"$(grep -E "^$window " <<<"$out")"
# window, en 100, en 150, cn 100, cn 150, budget, share, budget
[[ "${cells[1]}" == "${cells[4]}" && "${cells[1]}" == "${cells[5]}" ]] ||
  { echo "$window: not counted the same at both scales, or not at its budget"; failed=1; }
expect_status 1 "$window over its budget" python3 "$root/scripts/window-look-check.py" \
  "$work/window/over"
grep -q "accent-filled areas, over the budget" <<<"$out" || { echo "no word of the areas"; failed=1; }
# Flooded whole (one area) and half: the share fails both.
for shot in "${window}_en_100.png" "${window}_cn_150.png"; do
  expect_status 1 "$shot flooded" python3 "$root/scripts/window-look-check.py" \
    "$work/window/flood/$shot"
  grep -q "of the window, over the budget" <<<"$out" || { echo "$shot: no word of the share"; failed=1; }
done

# main-look-check.py: the count of each shot, then the exit status.
expect_status 0 "$page within its budget" python3 "$root/scripts/main-look-check.py" \
  "$work/main/within/${page}_en_100.png" "$work/main/within/${page}_cn_150.png"
counts="$(grep -oE ': [0-9]+ saturated areas' <<<"$out" | sort -u | wc -l)"
((counts == 1)) || { echo "$page: not counted the same at both scales"; failed=1; }
expect_status 1 "$page over its budget" python3 "$root/scripts/main-look-check.py" \
  "$work/main/over/${page}_en_100.png"
grep -q "saturated areas outside the chart, over the budget" <<<"$out" ||
  { echo "no word of the areas"; failed=1; }
expect_status 1 "an all-red $page" python3 "$root/scripts/main-look-check.py" \
  "$work/main/flood/${page}_en_100.png"
grep -q "saturated colour on .* of the window, over the budget" <<<"$out" ||
  { echo "no word of the share"; failed=1; }

# The current channel's panel: rows spread over it pass, a blank band under
# packed rows fails.
expect_status 0 "$page with the panel's rows spread" python3 "$root/scripts/main-look-check.py" \
  "$work/main/panel_spread/${page}_en_100.png"
expect_status 1 "$page with a blank band in the panel" \
  python3 "$root/scripts/main-look-check.py" "$work/main/panel_packed/${page}_en_100.png"
grep -q "panel is blank from edge to edge" <<<"$out" || { echo "no word of the blank band"; failed=1; }

# With no argument: every page of the main window's folder, and every
# screenshot folder, the pages included, all with budgets.
expect_status 0 "main-look-check.py with no argument" python3 "$work/copy/scripts/main-look-check.py"
grep -q "${page}_cn_150.png" <<<"$out" || { echo "the main window's folder was not read"; failed=1; }
expect_status 0 "window-look-check.py with no argument" \
  python3 "$work/copy/scripts/window-look-check.py"
grep -qE "^$page " <<<"$out" || { echo "the main window's pages were not read"; failed=1; }
grep -qE "^$window " <<<"$out" || { echo "the other folders were not read"; failed=1; }
! grep -q "no budget" <<<"$out" || { echo "a window without a budget"; failed=1; }
exit "$failed"
