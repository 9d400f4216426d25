#!/usr/bin/env bash
# Screenshots of every prompt window, the channel-link selection window and
# the scene file dialogs in English and Chinese at 100 % and 150 %, under Qt's
# offscreen platform; then the file dialogs once more on an X display under a
# window manager (Xvfb and openbox, "<window>_openbox_<language>_<scale>.png"),
# where the platform's theme has its say in what the toolkit draws.
#   scripts/prompt-screenshots.sh [output folder] (default build/release/screenshots/prompts)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/screenshots/prompts}"
BUILD_TARGET=velmox_prompt_shots bash "$root/scripts/build.sh" "$root/build/release" >/dev/null
QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" "$root/build/release/ui/velmox_prompt_shots" "$out"
bash "$root/tests/kit_qt/run_under_openbox.sh" "$root/build/release/ui/velmox_prompt_shots" "$out" \
  --file-dialogs-only _openbox
ls "$out"
# Each window within its budget of accent fills (the check fails the script
# otherwise).
python3 "$root/scripts/window-look-check.py" "$out"
