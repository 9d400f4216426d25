#!/usr/bin/env bash
# Screenshots of the calibration, automatic EQ and filter import windows with
# real measurement data, in English and Chinese at 100 % and 150 %, under
# Qt's offscreen platform.
#   scripts/measurement-screenshots.sh [output folder] (default build/release/screenshots/measurement)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/measurement}"
BUILD_TARGET=velmox_measurement_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/config" "$work/cache"
XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" \
  "$root/build/release/measurement/windows/velmox_measurement_shots" "$out"
ls "$out"
# Each window within its budget of accent fills (the check fails the script
# otherwise).
python3 "$root/scripts/window-look-check.py" "$out"
