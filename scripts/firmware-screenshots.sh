#!/usr/bin/env bash
# Screenshots of the firmware windows (update, forced update, A2B download):
# before, during, success and failure, in English and Chinese at 100 % and
# 150 %, under Qt's offscreen platform.
#   scripts/firmware-screenshots.sh [output folder] (default build/release/screenshots/firmware)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/firmware}"
BUILD_TARGET=velmox_firmware_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/service/velmox_firmware_shots" "$out"
ls "$out"
