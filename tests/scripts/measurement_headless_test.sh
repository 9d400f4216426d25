#!/usr/bin/env bash
# The measurement readers, fitter and smoothing stay headless: no source
# directly in measurement/ includes a window, kit, device or session header
# (the windows over them live in measurement/windows/).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
found=$(grep -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(kit|device|control|ui|dialogs|service|measurement/windows)/' \
  measurement/*.cpp measurement/*.h || true)
if [[ -n "$found" ]]; then
  echo "measurement/ includes window or device headers:"
  echo "$found"
  exit 1
fi
echo "measurement/ stays headless"
