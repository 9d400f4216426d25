#!/usr/bin/env bash
# Builds Velmoxtune and runs every test suite (no device needed: the device
# tests talk to the emulated amplifier). Prints CTest's summary; fails on any
# failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/release}"
shift || true
"$root/scripts/build.sh" "$dir" "$@"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
