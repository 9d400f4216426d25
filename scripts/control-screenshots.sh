#!/usr/bin/env bash
# Pictures of the program's own controls, for looking at them: the EQ chart
# with an eight-channel car setting (one band selected, its Q handles, both
# pass-filter markers) and the response chart with all three curve sets, at
# 100 % and 150 %, rendered offscreen through the QPainter canvas.
#   scripts/control-screenshots.sh [output folder] [build dir]
#   (default build/release/screenshots/controls, and build/release)
# Writes eq_chart_<scale>.png (and eq_chart_zoom_<3 x scale>.png, a
# three-times enlargement around the selected band), response_chart,
# progress_ring, pie_chart and html_buttons, and the bypassed chart in English
# and Chinese (eq_bypass_<en|cn>_<scale>.png); then the look counter reads
# every picture (it fails the script when one is over its budget).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${2:-$root/build/release}"
out="${1:-$dir/screenshots/controls}"
BUILD_TARGET=velmox_control_snapshot "$root/scripts/build.sh" "$dir" >/dev/null
mkdir -p "$out"
export QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json"
for scale in 100 150; do
  "$dir/ui/controls/velmox_control_snapshot" "$out" "$scale"
done
ls "$out"
python3 "$root/scripts/window-look-check.py" "$out"
