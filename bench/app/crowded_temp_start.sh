#!/usr/bin/env bash
# Start-up beside a crowded temporary folder. Runs the program on the
# emulated amplifier with the start-up probe (as scripts/startup-probe.sh
# does, with a remembered login) with $TMPDIR empty and holding 50,000 and
# 200,000 entries of other programs (files, folders and links, a quarter
# named "velmoxtune-..." like the program's own), the sizes interleaved
# round by round, so a busy machine slows each alike. Prints, for each size,
# the median and the fastest time from process start to the end of the main
# window's first paint and their ratios to the empty folder's in the same run
# (the aim: within noise, about 1), and the stat calls one start makes
# (strace, when installed; the aim: the same for every size).
#   bench/app/crowded_temp_start.sh [rounds] [program]
#   (default 5 rounds and build/release/app/velmoxtune, built first)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds="${1:-5}"
build="$root/build/release"
program="${2:-}"
if [[ -z "$program" ]]; then
  BUILD_TARGET=velmoxtune bash "$root/scripts/build.sh" "$build" >/dev/null
  program="$build/app/velmoxtune"
fi
BUILD_TARGET=velmox_seed_login bash "$root/scripts/build.sh" "$build" >/dev/null
BUILD_TARGET=exec_stamp bash "$root/scripts/build.sh" "$build" >/dev/null
stamp="$build/bench/ui/exec_stamp"
sizes=(0 50000 200000)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache" "$work/data"
# A temporary folder of `count` entries: every tenth a folder, every tenth
# a link, the rest empty files.
fill() {
  python3 - "$1" "$2" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.mkdir(folder, 0o700)
for i in range(count):
    path = os.path.join(folder, ("velmoxtune-other-" if i % 4 == 0 else "session-") + str(i))
    if i % 10 == 1:
        os.mkdir(path)
    elif i % 10 == 2:
        os.symlink("/nowhere", path)
    else:
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
PY
}
for size in "${sizes[@]}"; do fill "$work/tmp-$size" "$size"; done
unset DBUS_SESSION_BUS_ADDRESS
probe_env=(XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  XDG_DATA_HOME="$work/data" VELMOXTUNE_STARTUP_PROBE=1 VELMOXTUNE_NO_DISPLAY_RESTART=1
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}")
cd "$work"
env "${probe_env[@]}" "$build/tests/app/velmox_seed_login"
for _ in $(seq 1 "$rounds"); do
  for size in "${sizes[@]}"; do
    env "${probe_env[@]}" TMPDIR="$work/tmp-$size" timeout 60 "$stamp" "$program" \
      --emulated-device 2>&1 | grep "first paint" | tee -a "$work/paint-$size" |
      sed -E "s/^/$size entries: /; s/ \(exec to main.*//"
  done
done
# The median of the first paint times in a file of probe lines.
median() {
  sed -nE 's/.*first paint ([0-9.]+) ms.*/\1/p' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2];
                             else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The fastest, the start a busy machine disturbed least.
fastest() {
  sed -nE 's/.*first paint ([0-9.]+) ms.*/\1/p' "$1" | sort -g | head -n 1
}
empty=$(median "$work/paint-0")
empty_fastest=$(fastest "$work/paint-0")
for size in "${sizes[@]}"; do
  stats="(strace not installed)"
  if command -v strace >/dev/null; then
    env "${probe_env[@]}" TMPDIR="$work/tmp-$size" timeout 120 strace -f -qq -c \
      -e trace=%stat,%fstat -o "$work/strace-$size" "$program" --emulated-device \
      >/dev/null 2>&1 || true
    stats="$(awk '$NF == "total" { print $4 }' "$work/strace-$size") stat calls"
  fi
  awk -v n="$size" -v p="$(median "$work/paint-$size")" -v e="$empty" -v s="$stats" \
    -v f="$(fastest "$work/paint-$size")" -v ef="$empty_fastest" 'BEGIN {
    printf "crowded-temp: %6d entries: first paint median %.1f ms (%.2fx the empty folder'"'"'s), fastest %.1f ms (%.2fx); %s\n",
           n, p, (e > 0 ? p / e : 0), f, (ef > 0 ? f / ef : 0), s }'
done
