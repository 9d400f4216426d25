#!/usr/bin/env bash
# Start-up probe: runs the program on the emulated amplifier and, beside it,
# a bare Qt 6 window of the same size (the floor), several times each,
# alternating. For each run of the program it prints the time from process
# start to the end of the main window's first paint (the window drawn in
# full; the bare window draws nothing) with its breakdown, and the resident
# memory once the scene is read; at the end the medians of both and their
# ratios. The program starts with a remembered login (as a user
# who signed in once), so no login window waits for an answer.
# Targets: first paint under 300 ms and at most 1.3 times the bare window's;
# resident memory under 80 MB and at most 1.5 times the bare window's.
#   scripts/startup-probe.sh [runs] (default 5; QT_QPA_PLATFORM decides the display)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
build="$root/build/release"
BUILD_TARGET=velmoxtune bash "$root/scripts/build.sh" "$build" >/dev/null
BUILD_TARGET=bare_qt_window_probe bash "$root/scripts/build.sh" "$build" >/dev/null
BUILD_TARGET=velmox_seed_login bash "$root/scripts/build.sh" "$build" >/dev/null
BUILD_TARGET=exec_stamp bash "$root/scripts/build.sh" "$build" >/dev/null
# Both programs are started through exec_stamp, which hands them the clock's
# reading just before their exec: their start is timed to the microsecond.
stamp="$build/bench/ui/exec_stamp"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache" "$work/data"
# The login's key in a private key file here, never in a desktop keyring.
unset DBUS_SESSION_BUS_ADDRESS
probe_env=(XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  XDG_DATA_HOME="$work/data" VELMOXTUNE_STARTUP_PROBE=1 VELMOXTUNE_NO_DISPLAY_RESTART=1
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}")
cd "$work"
: >"$work/ours" && : >"$work/bare"
env "${probe_env[@]}" "$build/tests/app/velmox_seed_login"
for _ in $(seq 1 "$runs"); do
  env "${probe_env[@]}" timeout 60 "$stamp" "$build/app/velmoxtune" --emulated-device 2>&1 |
    grep startup-probe | tee -a "$work/ours"
  # The bare window as large as ours was: the skin scales ours to fit the screen.
  size=$(sed -nE 's/.*size ([0-9]+x[0-9]+)\).*/\1/p' "$work/ours" | tail -n 1)
  env "${probe_env[@]}" timeout 60 "$stamp" "$build/bench/ui/bare_qt_window_probe" --size "${size:-1230x650}" 2>&1 |
    grep startup-probe | tee -a "$work/bare"
done
# The median of the numbers after `key` in a file of probe lines.
median() {
  sed -nE "s/.*$2 ([0-9.]+)[ ,)].*/\1/p" "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2];
                             else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ours_paint=$(median "$work/ours" "first paint")
bare_paint=$(median "$work/bare" "first paint")
ours_exec=$(median "$work/ours" "exec to main")
bare_exec=$(median "$work/bare" "exec to main")
ours_drawing=$(median "$work/ours" "drawing the window")
ours_memory=$(median "$work/ours" "resident memory")
bare_memory=$(median "$work/bare" "resident memory")
awk -v op="$ours_paint" -v bp="$bare_paint" -v om="$ours_memory" -v bm="$bare_memory" \
  -v oe="$ours_exec" -v be="$bare_exec" -v od="$ours_drawing" 'BEGIN {
  printf "startup-probe: median first paint %.1f ms, bare Qt window %.1f ms: %.2fx (target at most 1.3x)\n",
         op, bp, (bp > 0 ? op / bp : 0)
  printf "startup-probe: of which exec to main (loading the program and its libraries) %.1f ms, bare %.1f ms\n",
         oe, be
  printf "startup-probe: of which drawing the window in its first paint %.1f ms (%.2fx of the bare window'"'"'s start by itself)\n",
         od, (bp > 0 ? od / bp : 0)
  printf "startup-probe: median resident memory %.1f MB, bare Qt window %.1f MB: %.2fx (target at most 1.5x)\n",
         om, bm, (bm > 0 ? om / bm : 0)
}'
