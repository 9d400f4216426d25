#!/usr/bin/env bash
# Screenshots of the scene slot window and the small windows (noise
# threshold, model selection, preferences, About) in English and Chinese at
# 100 % and 150 %, under Qt's offscreen platform.
#   scripts/small-windows-screenshots.sh [output folder] (default build/release/screenshots/small-windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/small-windows}"
BUILD_TARGET=velmox_small_windows_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/dialogs/velmox_small_windows_shots" "$out"
ls "$out"
# Each window within its budget of accent fills (the check fails the script
# otherwise).
python3 "$root/scripts/window-look-check.py" "$out"
