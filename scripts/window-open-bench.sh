#!/usr/bin/env bash
# The windows' opening and the mixer's meters as the user meets them, in one
# table:
#  - every window from its launcher's call to the end of its first paint, and its
#    ratio to the main window's start timed the same way in the same rounds
#    (bench/app/window_open_bench), offscreen and under Xvfb, at 100 % and
#    150 %; target: within one 60 Hz frame, 16.7 ms;
#  - the 34 x 32 mixer's meters swinging over their whole range every second
#    under Xvfb: the program's and the X server's CPU together, as a share of
#    one core (bench/dialogs/mixer_qt_bench); target: at most 2 %;
#  - the chart curve kernel's 8-channel update against its register-blocked
#    floor in the same rounds (bench/model/model_bench, the x_floor counter);
#    target: at most 1.3x.
# Each figure is min / median / max over the rounds; the machine's load
# average (1 minute) is read before and after each run.
#   scripts/window-open-bench.sh [rounds] [meter runs] [--write-design]
# (defaults 7 and 3). --write-design puts the table into docs/DESIGN.md
# between its window-open-table markers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-7}"
meter_runs="${2:-3}"
write_design=0
for arg in "$@"; do [[ "$arg" == "--write-design" ]] && write_design=1; done
build="$root/build/release"
BUILD_TARGET=window_open_bench bash "$root/scripts/build.sh" "$build" >/dev/null
BUILD_TARGET=mixer_qt_bench bash "$root/scripts/build.sh" "$build" >/dev/null
BUILD_TARGET=model_bench bash "$root/scripts/build.sh" "$build" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
load() { cut -d' ' -f1 /proc/loadavg; }
xvfb=(xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp")

# One run of the window benchmark: platform (offscreen or xcb) and scale.
run_windows() {
  local platform="$1" scale="$2" out="$work/windows-$1-$2"
  local before after
  before=$(load)
  if [[ "$platform" == offscreen ]]; then
    QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" \
      "$build/bench/app/window_open_bench" --rounds "$rounds" --scale "$scale" >"$out" 2>"$out.err"
  else
    QT_QPA_PLATFORM=xcb "${xvfb[@]}" \
      "$build/bench/app/window_open_bench" --rounds "$rounds" --scale "$scale" >"$out" 2>"$out.err"
  fi
  after=$(load)
  echo "$before $after" >"$out.load"
}

for platform in offscreen xcb; do
  for scale in 100 150; do run_windows "$platform" "$scale"; done
done

# The meters: several runs of the full-range case under Xvfb.
: >"$work/meters"
meter_load_before=$(load)
for _ in $(seq 1 "$meter_runs"); do
  QT_QPA_PLATFORM=xcb "${xvfb[@]}" "$build/bench/dialogs/mixer_qt_bench" \
    --benchmark_filter='BM_IdleMixerOnQt/2' --benchmark_format=csv 2>/dev/null |
    grep '^"BM_IdleMixerOnQt/2' >>"$work/meters" || true
done
meter_load_after=$(load)

# The curve kernel: several runs of the 8-channel update at orders 4 and 8.
: >"$work/kernel"
kernel_load_before=$(load)
for _ in $(seq 1 "$meter_runs"); do
  "$build/bench/model/model_bench" --benchmark_filter='BM_ChannelCurvesAllChannels/order:[48]/portable:0' \
    --benchmark_format=csv 2>/dev/null | grep '^"BM_ChannelCurvesAllChannels' >>"$work/kernel" || true
done
kernel_load_after=$(load)

table="$work/table"
{
  echo "Made by \`scripts/window-open-bench.sh $rounds $meter_runs\` on $(date -u +%Y-%m-%d), $(nproc) cores."
  echo "Launcher's call to the end of the window's first paint, ms: min / median / max over $rounds"
  echo "interleaved rounds; ratio: the median over the main window's start (construction to the end"
  echo "of its first paint) in the same rounds. Target 16.7 ms; \"over\" says by how much a median"
  echo "misses it."
  echo "Load: the 1-minute load average before and after each column's run."
  echo
  printf "| window |"
  for platform in offscreen xcb; do
    for scale in 100 150; do
      name="offscreen"; [[ "$platform" == xcb ]] && name="Xvfb"
      printf " %s %s %% |" "$name" "$scale"
    done
  done
  echo
  echo "|---|---|---|---|---|"
  windows=$(sed -nE 's/^window-open-summary: ([a-z0-9_]+) .*/\1/p' "$work/windows-offscreen-100")
  for w in $windows; do
    printf "| %s |" "$w"
    for platform in offscreen xcb; do
      for scale in 100 150; do
        line=$(grep "^window-open-summary: $w " "$work/windows-$platform-$scale" || true)
        if [[ -z "$line" ]]; then
          printf " - |"
          continue
        fi
        echo "$line" | awk -v w="$w" '{
          min = $4; med = $6; max = $8; ratio = $10
          cell = sprintf("%.1f / %.1f / %.1f", min, med, max)
          if (w != "main_window_start") cell = cell sprintf(" (%.2fx)", ratio)
          if (w != "main_window_start" && med > 16.7) cell = cell sprintf(" over %.1f", med - 16.7)
          printf " %s |", cell
        }'
      done
    done
    echo
  done
  printf "| load |"
  for platform in offscreen xcb; do
    for scale in 100 150; do printf " %s |" "$(tr ' ' '/' <"$work/windows-$platform-$scale.load")"; done
  done
  echo
  echo
  echo "The 34 x 32 mixer's meters swinging over their whole range every second, under Xvfb, ten"
  echo "seconds of the real loop per run ($meter_runs runs; load $meter_load_before before,"
  echo "$meter_load_after after), percent of one core: min / median / max."
  echo
  echo "| | program | X server | together (target 2 %) |"
  echo "|---|---|---|---|"
  # The counters close each CSV line, in name order: core_share, frames,
  # with_x_share, x_share.
  awk -F, '
    { for (i = 1; i <= NF; ++i) gsub(/"/, "", $i) }
    { p[NR] = $(NF - 3); t[NR] = $(NF - 1); x[NR] = $NF }
    function stats(a, n,   i, j, v, tmp) {
      for (i = 1; i <= n; ++i) v[i] = a[i]
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { tmp = v[i]; v[i] = v[j]; v[j] = tmp }
      return sprintf("%.2f / %.2f / %.2f", v[1], (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2), v[n])
    }
    END {
      if (NR == 0) { print "| full-range swings | - | - | - |"; exit }
      line = "| full-range swings | " stats(p, NR) " | " stats(x, NR) " | " stats(t, NR)
      n = NR; split("", v)
      for (i = 1; i <= n; ++i) v[i] = t[i]
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { tmp = v[i]; v[i] = v[j]; v[j] = tmp }
      med = (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
      if (med > 2) line = line sprintf(" over %.2f", med - 2)
      print line " |"
    }' "$work/meters"
  echo
  echo "The chart curve kernel, 8 channels: each run's best round over the floor's (x_floor), min /"
  echo "median / max over $meter_runs runs (load $kernel_load_before before, $kernel_load_after after)."
  echo
  echo "| order | kernel / floor (target 1.3x) |"
  echo "|---|---|"
  for order in 4 8; do
    # The counters close each CSV line in name order: ..., x_floor, x_floor_median.
    awk -F, -v order="order:$order/" '
      index($1, order) { v[++n] = $(NF - 1) }
      END {
        if (n == 0) { printf "| %s | - |\n", substr(order, 7, 1); exit }
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        med = (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
        line = sprintf("| %s | %.2f / %.2f / %.2f", substr(order, 7, 1), v[1], med, v[n])
        if (med > 1.3) line = line sprintf(" over %.2f", med - 1.3)
        print line " |"
      }' "$work/kernel"
  done
} >"$table"
cat "$table"
for f in "$work"/windows-*.err; do
  if [[ -s "$f" ]] && grep -q "showed no frame\|did not connect" "$f"; then
    echo "window-open-bench: $(basename "$f"): $(grep -m3 'showed no frame\|did not connect' "$f")" >&2
  fi
done

if [[ "$write_design" == 1 ]]; then
  design="$root/docs/DESIGN.md"
  python3 - "$design" "$table" <<'EOF'
import sys
design, table = sys.argv[1], sys.argv[2]
text = open(design, encoding="utf-8").read()
start, end = "<!-- window-open-table -->", "<!-- /window-open-table -->"
body = open(table, encoding="utf-8").read()
if start not in text or end not in text:
    sys.exit("docs/DESIGN.md has no window-open-table markers")
head, rest = text.split(start, 1)
_, tail = rest.split(end, 1)
tmp = design + ".tmp"
with open(tmp, "w", encoding="utf-8") as f:
    f.write(head + start + "\n" + body + end + tail)
import os
os.replace(tmp, design)
EOF
fi
