#!/usr/bin/env bash
# Screenshots of the mixer window (the 6 x 8 grid, the cross-source picks,
# the largest 34 x 32 grid, and the optical, Bluetooth, AUX and USB sources
# on a 1280 x 1024 screen, those that scroll also scrolled to their far end)
# in English and Chinese at 100 % and 150 %, under Qt's offscreen platform.
#   scripts/mixer-screenshots.sh [output folder] (default build/release/screenshots/mixer)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/mixer}"
BUILD_TARGET=velmox_mixer_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/dialogs/velmox_mixer_shots" "$out"
ls "$out"
# Each window within its budget of accent fills (the check fails the script
# otherwise).
python3 "$root/scripts/window-look-check.py" "$out"
