#!/usr/bin/env bash
# Screenshots of the main page while editing channels
# (a linked pair, a bridged pair, the EQ bypassed, the phase curve) in English and Chinese, under Qt's
# offscreen platform.
#   scripts/edit-screenshots.sh [output folder] (default build/release/screenshots/edit)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/edit}"
BUILD_TARGET=velmox_edit_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache"
XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/ui/velmox_edit_shots" "$out"
ls "$out"
# Each picture within its budget of accent fills (the check fails the script
# otherwise).
python3 "$root/scripts/window-look-check.py" "$out"
