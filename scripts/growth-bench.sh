#!/usr/bin/env bash
# Time and peak memory of every reader and writer of outside input at n, 2n
# and 4n, with the ratio per doubling (see bench/support/growth.h): builds
# the growth benchmarks in the release tree and runs each. Exits 1 when any
# ratio is over what its case expects. Read the figures on a quiet machine.
#   scripts/growth-bench.sh [build folder] (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/release}"
status=0
for bench in kit/package_growth_bench model/scene_file_growth_bench \
  measurement/mdat_growth_bench platform/settings_log_growth_bench; do
  BUILD_TARGET="$(basename "$bench")" bash "$root/scripts/build.sh" "$dir" >/dev/null
  echo "== $(basename "$bench")"
  "$dir/bench/$bench" || status=1
done
exit "$status"
