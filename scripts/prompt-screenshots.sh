#!/usr/bin/env bash
# Screenshots of every prompt window, the channel-link selection window and
# the scene file dialog in English and Chinese at 100 % and 150 %, under Qt's
# offscreen platform.
#   scripts/prompt-screenshots.sh [output folder] (default build/release/screenshots/prompts)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/prompts}"
BUILD_TARGET=velmox_prompt_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/ui/velmox_prompt_shots" "$out"
ls "$out"
# Each window within its budget of accent fills (the check fails the script
# otherwise).
python3 "$root/scripts/window-look-check.py" "$out"
