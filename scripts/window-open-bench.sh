#!/usr/bin/env bash
# The windows' opening and the mixer's meters as the user meets them, in one
# table:
#  - every window from its launcher's call to its first frame flushed to the
#    platform (on X: taken by the server), and its ratio to the main window's
#    start timed the same way in the same rounds (bench/app/window_open_bench),
#    offscreen and under Xvfb, at 100 % and 150 %: once opened before
#    ("warm": interleaved rounds in one process) and at its first opening
#    (a fresh process per opening); the floor, an empty window opened the
#    same way, is measured in the same runs; target: within one 60 Hz frame,
#    16.7 ms, first openings too;
#  - the 34 x 32 mixer's meters swinging over their whole range every second
#    under Xvfb: the program's and the X server's CPU together, as a share of
#    one core (bench/dialogs/mixer_qt_bench); target: at most 2 %;
#  - the chart curve kernel's 8-channel update against its register-blocked
#    floor in the same rounds (bench/model/model_bench, the x_floor counter);
#    target: at most 1.3x.
# Each figure is min / median / max over the rounds; the machine's load
# average (1 minute) is read before and after each run.
#   scripts/window-open-bench.sh [rounds] [meter runs] [first openings] [--write-design]
# (defaults 7, 3 and 3). --write-design puts the table into docs/DESIGN.md
# between its window-open-table markers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
numbers=()
write_design=0
for arg in "$@"; do
  if [[ "$arg" == "--write-design" ]]; then write_design=1; else numbers+=("$arg"); fi
done
rounds="${numbers[0]:-7}"
meter_runs="${numbers[1]:-3}"
first_runs="${numbers[2]:-3}"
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

# The window benchmark on a platform (offscreen or xcb) with its arguments.
window_bench() {
  local platform="$1"
  shift
  if [[ "$platform" == offscreen ]]; then
    QT_QPA_PLATFORM="offscreen:configfile=$root/scripts/offscreen-screen.json" \
      "$build/bench/app/window_open_bench" "$@"
  else
    QT_QPA_PLATFORM=xcb "${xvfb[@]}" "$build/bench/app/window_open_bench" "$@"
  fi
}

# One run of the window benchmark: platform and scale; the warm rounds, then
# each window's first opening in fresh processes.
run_windows() {
  local platform="$1" scale="$2" out="$work/windows-$1-$2"
  local before after
  before=$(load)
  window_bench "$platform" --rounds "$rounds" --scale "$scale" >"$out" 2>"$out.err"
  : >"$out.first"
  for _ in $(seq 1 "$first_runs"); do
    for w in $(sed -nE 's/^window-open-summary: ([a-z0-9_]+) .*/\1/p' "$out"); do
      [[ "$w" == main_window_start ]] && continue
      window_bench "$platform" --scale "$scale" --first "$w" >>"$out.first" 2>>"$out.err" || true
    done
  done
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
# min / median / max of the numbers on standard input ("-" for none).
stats() {
  sort -g | awk '{ v[++n] = $1 } END {
    if (n == 0) { print "-"; exit }
    med = (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
    printf "%.1f %.1f %.1f\n", v[1], med, v[n]
  }'
}
{
  echo "Made by \`scripts/window-open-bench.sh $rounds $meter_runs $first_runs\` on $(date -u +%Y-%m-%d), $(nproc) cores."
  echo "Launcher's call to the window's first frame flushed to the platform (under Xvfb: taken by"
  echo "the X server), ms: min / median / max. \"warm\": over $rounds interleaved rounds in one process,"
  echo "the window opened before (and, under X, the spare windows taken by the opening before made"
  echo "again, within a second); ratio: the median over the main window's start (construction to"
  echo "its first frame flushed) in the same rounds. \"first\": the window's first opening in a fresh"
  echo "process ($first_runs processes), the main window started, connected and idle, the dialogs'"
  echo "layouts parsed, the memory for windows made resident and, under X, the spare windows made"
  echo "in the background by then."
  echo "empty_window: the floor, a window of the kit with"
  echo "nothing in it, opened and timed the same way. Target 16.7 ms; \"over\" says by how much a"
  echo "median misses it, warm or first."
  echo "Load: the 1-minute load average before and after each column pair's runs."
  echo
  printf "| window |"
  for platform in offscreen xcb; do
    for scale in 100 150; do
      name="offscreen"; [[ "$platform" == xcb ]] && name="Xvfb"
      printf " %s %s %% warm | first |" "$name" "$scale"
    done
  done
  echo
  echo "|---|---|---|---|---|---|---|---|---|"
  : >"$work/over"
  windows=$(sed -nE 's/^window-open-summary: ([a-z0-9_]+) .*/\1/p' "$work/windows-offscreen-100")
  for w in $windows; do
    printf "| %s |" "$w"
    for platform in offscreen xcb; do
      for scale in 100 150; do
        out="$work/windows-$platform-$scale"
        line=$(grep "^window-open-summary: $w " "$out" || true)
        if [[ -z "$line" ]]; then
          printf " - |"
        else
          echo "$line" | awk -v w="$w" -v col="$platform-$scale" -v over="$work/over" '{
            min = $4; med = $6; max = $8; ratio = $10
            cell = sprintf("%.1f / %.1f / %.1f", min, med, max)
            if (w != "main_window_start") cell = cell sprintf(" (%.2fx)", ratio)
            if (w != "main_window_start" && med > 16.7) {
              cell = cell sprintf(" over %.1f", med - 16.7)
              print "warm " col " " w >> over
            }
            printf " %s |", cell
          }'
        fi
        if [[ "$w" == main_window_start ]]; then
          printf " - |"
          continue
        fi
        read -r fmin fmed fmax < <(sed -nE "s/^window-open-first: $w ([0-9.]+)$/\1/p" "$out.first" |
          stats) || true
        if [[ -z "${fmed:-}" ]]; then
          printf " - |"
        else
          cell="$fmin / $fmed / $fmax"
          if awk -v m="$fmed" 'BEGIN { exit !(m > 16.7) }'; then
            cell="$cell over $(awk -v m="$fmed" 'BEGIN { printf "%.1f", m - 16.7 }')"
            echo "first $platform-$scale $w" >>"$work/over"
          fi
          printf " %s |" "$cell"
        fi
        unset fmin fmed fmax
      done
    done
    echo
  done
  printf "| load |"
  for platform in offscreen xcb; do
    for scale in 100 150; do printf " %s | |" "$(tr ' ' '/' <"$work/windows-$platform-$scale.load")"; done
  done
  echo
  echo
  cells=$(( $(echo "$windows" | grep -vc '^main_window_start$') * 4 ))
  warm_over=$(grep -c '^warm ' "$work/over" || true)
  first_over=$(grep -c '^first ' "$work/over" || true)
  echo "Medians over the frame: warm $warm_over of $cells, first openings $first_over of $cells."
  # By window: the columns it misses, warm and first.
  awk '
    { split($2, c, "-"); col = (c[1] == "xcb" ? "Xvfb" : c[1]) " " c[2]
      if (!($3 in seen)) { seen[$3] = 1; order[++n] = $3 }
      list[$3 SUBSEP $1] = list[$3 SUBSEP $1] (list[$3 SUBSEP $1] == "" ? "" : ", ") col }
    END {
      for (i = 1; i <= n; ++i) {
        w = order[i]; line = "- " w ":"
        if ((w SUBSEP "warm") in list) line = line " warm " list[w SUBSEP "warm"] ";"
        if ((w SUBSEP "first") in list) line = line " first " list[w SUBSEP "first"] ";"
        print substr(line, 1, length(line) - 1)
      }
    }' "$work/over"
  echo
  printf "The dialogs' layouts parsed, the memory for windows made resident and, under X, the spare"
  printf " windows made, in the background, from the main window's first frame to the end of all"
  printf " three, ms (min / median / max over the"
  printf " first-opening processes):"
  for platform in offscreen xcb; do
    for scale in 100 150; do
      name="offscreen"; [[ "$platform" == xcb ]] && name="Xvfb"
      read -r a b c < <(sed -nE 's/^window-open-warm-up: ([0-9.]+)$/\1/p' \
        "$work/windows-$platform-$scale.first" | stats) || true
      printf " %s %s %%: %s / %s / %s;" "$name" "$scale" "${a:--}" "${b:--}" "${c:--}"
    done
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
