#!/usr/bin/env bash
# Builds Velmoxtune and runs it. With no unit plugged in (no hidraw node of
# vendor 0483, product 5750) the emulated amplifier stands in for it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/release"
BUILD_TARGET=velmoxtune "$root/scripts/build.sh" "$dir" >&2
args=("$@")
if ! bash "$root/scripts/unit-plugged.sh"; then
  args=(--emulated-device "${args[@]}")
fi
exec "$dir/app/velmoxtune" "${args[@]}"
