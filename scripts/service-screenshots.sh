#!/usr/bin/env bash
# Screenshots of the login window and the two service consoles in English and
# Chinese at 100 % and 150 %, under Qt's offscreen platform.
#   scripts/service-screenshots.sh [output folder] (default build/release/screenshots/service)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/service}"
BUILD_TARGET=velmox_service_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/service/velmox_service_shots" "$out"
ls "$out"
# Each window within its budget of accent fills (the check fails the script
# otherwise).
python3 "$root/scripts/window-look-check.py" "$out"
