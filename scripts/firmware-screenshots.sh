#!/usr/bin/env bash
# Screenshots of the firmware windows (update, forced update, A2B download):
# before, during, success and failure, and the file dialogs they open, in
# English and Chinese at 100 % and 150 %, under Qt's offscreen platform; then
# the file dialogs once more on an X display under a window manager (Xvfb and
# openbox, "<window>_openbox_<language>_<scale>.png"), where the platform's
# theme has its say in what the toolkit draws. The program gets a runtime, settings
# and cache folder of its own: the upgrade lock lives in the runtime folder,
# so a copy of the program running beside it would otherwise turn every
# failure shot into "another update is running".
#   scripts/firmware-screenshots.sh [output folder] (default build/release/screenshots/firmware)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/firmware}"
BUILD_TARGET=velmox_firmware_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache"
XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" \
  "$root/build/release/service/velmox_firmware_shots" "$out"
XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  bash "$root/tests/kit_qt/run_under_openbox.sh" "$root/build/release/service/velmox_firmware_shots" \
  "$out" --file-dialogs-only _openbox
ls "$out"
# Each window within its budget of accent fills (the check fails the script
# otherwise).
python3 "$root/scripts/window-look-check.py" "$out"
