#!/usr/bin/env bash
# Start-up probe: runs the program on the emulated amplifier several times and
# prints, for each run, the time from process start to the main window's first
# paint with its breakdown, and the resident memory once the scene is read.
# Targets: first paint under 300 ms, resident memory under 80 MB.
#   scripts/startup-probe.sh [runs] (default 3; QT_QPA_PLATFORM decides the display)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
BUILD_TARGET=velmoxtune bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache"
for _ in $(seq 1 "$runs"); do
  XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    VELMOXTUNE_STARTUP_PROBE=1 VELMOXTUNE_NO_DISPLAY_RESTART=1 \
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    timeout 60 "$root/build/release/app/velmoxtune" --emulated-device 2>&1 | grep startup-probe
done
