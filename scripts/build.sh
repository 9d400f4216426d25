#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [build-dir] [extra cmake arguments...]
# BUILD_TARGET=<target> builds only that target (and what it needs);
# VELMOX_JOBS=<n> limits the parallel compile jobs (default: all cores).
# Builds of one tree wait for each other.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/release}"
shift || true
# One build of a tree at a time: screenshot scripts run side by side share the
# tree, and two CMake runs in one tree spoil each other's files. The lock goes
# with this script's end.
mkdir -p "$dir"
if command -v flock >/dev/null 2>&1; then
  exec {lock}>"$dir/.build.lock"
  flock "$lock"
fi
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
target=()
if [[ -n "${BUILD_TARGET:-}" ]]; then target=(--target "$BUILD_TARGET"); fi
cmake --build "$dir" --parallel "${VELMOX_JOBS:-$(nproc)}" "${target[@]}"
