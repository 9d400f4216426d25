#!/usr/bin/env bash
# Builds Velmoxtune and runs it. With no unit plugged in (no hidraw node of
# vendor 0483, product 5750) the emulated amplifier stands in for it. With no
# display to open a window on, it renders the main window connected to the
# emulated amplifier into screenshots instead and says where they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/release"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display to open the window on: writing screenshots of the main window instead." >&2
  exec bash "$root/scripts/main-screenshots.sh" --brief "$dir/screenshots/main"
fi
BUILD_TARGET=velmoxtune "$root/scripts/build.sh" "$dir" >&2
args=("$@")
if ! bash "$root/scripts/unit-plugged.sh"; then
  args=(--emulated-device "${args[@]}")
fi
exec "$dir/app/velmoxtune" "${args[@]}"
