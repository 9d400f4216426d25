#!/usr/bin/env bash
# Screenshots of the main window connected to the emulated amplifier
# (English and Chinese, 100 %, 125 % and 150 %): the page, the page in the states
# an installer meets (a linked pair, a bridged pair, a muted channel, a selected
# band, the phase curve, the EQ playing and bypassed: state_*), every output
# type's name on the strip (state_types*), each menu open, and the page with
# "debug.ini" present (main_debug_*, 100 % and 150 %) and the page on a
# 1024 x 768 screen (main_1024x768_*_80, at the 80 % such a screen takes),
# under Qt's offscreen platform. Then both look counters on every picture
# (they fail the script when a page is over its budget).
#   scripts/main-screenshots.sh [--brief] [output folder]
#   (default build/release/screenshots/main)
# --brief (scripts/run.sh without a display): one line saying where the
# pictures are, no file list and no look check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
brief=0
if [[ "${1:-}" == "--brief" ]]; then
  brief=1
  shift
fi
out="${1:-$root/build/release/screenshots/main}"
BUILD_TARGET=velmox_main_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache"
XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/ui/velmox_main_shots" "$out"
if ((brief)); then
  echo "Screenshots of the main window are in $out (main_en_100.png: the page in English at 100 %)."
  exit 0
fi
echo "Screenshots written to $out:"
ls "$out"
# Every page within its budget of saturated areas and of accent fills (each
# check exits 1 otherwise, and the window counter also when a picture is not
# named as it reads them).
status=0
python3 "$root/scripts/main-look-check.py" "$out"/*.png || status=1
python3 "$root/scripts/window-look-check.py" "$out" || status=1
exit "$status"
