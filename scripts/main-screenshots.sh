#!/usr/bin/env bash
# Screenshots of the main window connected to the emulated amplifier
# (English and Chinese, 100 %, 125 % and 150 %) and of each menu open, under Qt's
# offscreen platform.
#   scripts/main-screenshots.sh [output folder] (default build/release/screenshots/main)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/main}"
BUILD_TARGET=velmox_main_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache"
XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/ui/velmox_main_shots" "$out"
echo "Screenshots written to $out:"
ls "$out"
