#!/usr/bin/env bash
# The windows' openings and the mixer's meters as the user meets them, in one
# table:
#  - every window's opening from the click that opens it to its whole first
#    frame on the X server (bench/app/window_open_bench), on a virtual X
#    server under a window manager (Xvfb and openbox), on a 1280 x 1024 screen
#    (the program at 100 %) and a 1920 x 1080 one (150 %); each opening in a
#    fresh process started as the program starts, clicked 1 s after the main
#    window's first frame and, in other processes, 0.2 s after it; then opened
#    again 0.5 s after each closing ("warm"). The floor, in the same run: an
#    empty dialog of the window's size, opened the same way in a process of
#    its own right after the window's. Targets: every first opening within
#    1.5 times its floor; every warm opening within 16.7 ms (one 60 Hz frame);
#  - the program's resident memory once the unit's scene is read, against a
#    bare Qt window's (scripts/startup-probe.sh), on the 1280 x 1024 screen
#    under the window manager; target: at most 1.5 times;
#  - the 34 x 32 mixer's meters swinging over their whole range every second
#    under Xvfb: the program's and the X server's CPU together, as a share of
#    one core (bench/dialogs/mixer_qt_bench); target: at most 2 %;
#  - the chart curve kernel's 8-channel update against its register-blocked
#    floor in the same rounds (bench/model/model_bench, the x_floor counter);
#    target: at most 1.3x.
# Each figure is min / median / max; the machine's load average (1 minute)
# is read before and after each part.
#   scripts/window-open-bench.sh [processes] [meter runs] [--only NAME,...] [--write-design]
# (defaults 3 and 3: processes per window, click time and screen; --only
# times those windows alone).
# --write-design puts the table into docs/DESIGN.md between its
# window-open-table markers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
numbers=()
write_design=0
only=""
while (($#)); do
  case "$1" in
    --write-design) write_design=1 ;;
    --only) only="$2"; shift ;;
    *) numbers+=("$1") ;;
  esac
  shift
done
processes="${numbers[0]:-3}"
meter_runs="${numbers[1]:-3}"
build="$root/build/release"
for target in window_open_bench mixer_qt_bench model_bench; do
  BUILD_TARGET=$target bash "$root/scripts/build.sh" "$build" >/dev/null
done
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "window-open-bench: $tool missing (scripts/install-deps.sh)" >&2; exit 1; }
done
work="$(mktemp -d)"
x_pids=()
cleanup() {
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
load() { cut -d' ' -f1 /proc/loadavg; }

# Starts a virtual X server of `size` with openbox on it and exports its
# DISPLAY; stop_desktop ends both.
start_desktop() {
  local size="$1" fd_file="$work/display"
  : >"$fd_file"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  x_pids=("$!")
  for _ in $(seq 1 100); do [[ -s "$fd_file" ]] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '[:space:]' <"$fd_file")"
  openbox --sm-disable >/dev/null 2>&1 &
  x_pids+=("$!")
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "window-open-bench: the window manager did not start" >&2
  exit 1
}
stop_desktop() {
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${x_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  x_pids=()
}

bench="$build/bench/app/window_open_bench"
mapfile -t windows < <("$bench" --list | grep -v '^empty_window$' |
  { if [[ -n "$only" ]]; then grep -xF -f <(tr ',' '\n' <<<"$only"); else cat; fi; })
# Lines of "<screen> <after> <window> first|warm|floor <ms> [size]".
: >"$work/openings"
run_one() {  # screen after window [size]
  local screen="$1" after="$2" window="$3" size="${4:-}" out
  if [[ -n "$size" ]]; then
    out=$(QT_QPA_PLATFORM=xcb timeout 120 "$bench" --window empty_window --size "$size" \
      --after "$after" 2>>"$work/errors") || true
    sed -nE "s/^window-open-first: empty_window ([0-9.]+) .*/$screen $after $window floor \1/p" \
      <<<"$out" >>"$work/openings"
  else
    out=$(QT_QPA_PLATFORM=xcb timeout 120 "$bench" --window "$window" --after "$after" \
      2>>"$work/errors") || true
    sed -nE "s/^window-open-first: $window ([0-9.]+) size ([0-9x]+).*/$screen $after $window first \1 \2/p" \
      <<<"$out" >>"$work/openings"
    sed -nE "s/^window-open-warm: $window ([0-9.]+)$/$screen $after $window warm \1/p" \
      <<<"$out" >>"$work/openings"
    sed -nE "s/^window-open-first: $window [0-9.]+ size ([0-9x]+).*/\1/p" <<<"$out"
  fi
}
for screen in 1280x1024 1920x1080; do
  start_desktop "$screen"
  echo "$screen $(load)" >>"$work/load-before"
  for _ in $(seq 1 "$processes"); do
    for window in "${windows[@]}"; do
      for after in 1000 200; do
        size=$(run_one "$screen" "$after" "$window")
        [[ -n "$size" ]] && run_one "$screen" "$after" "$window" "$size" >/dev/null
      done
    done
  done
  echo "$screen $(load)" >>"$work/load-after"
  stop_desktop
done

# Memory: the start-up probe on the smaller screen under the window manager.
start_desktop 1280x1024
memory_load_before=$(load)
QT_QPA_PLATFORM=xcb bash "$root/scripts/startup-probe.sh" 5 2>&1 |
  grep 'median resident memory' >"$work/memory" || true
memory_load_after=$(load)
stop_desktop

# The meters: several runs of the full-range case under Xvfb.
: >"$work/meters"
meter_load_before=$(load)
for _ in $(seq 1 "$meter_runs"); do
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp" \
    "$build/bench/dialogs/mixer_qt_bench" --benchmark_filter='BM_IdleMixerOnQt/2' \
    --benchmark_format=csv 2>/dev/null | grep '^"BM_IdleMixerOnQt/2' >>"$work/meters" || true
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
python3 - "$work" "$processes" "$meter_runs" "$(date -u +%Y-%m-%d)" "$(nproc)" \
  "$memory_load_before" "$memory_load_after" "$meter_load_before" "$meter_load_after" \
  "$kernel_load_before" "$kernel_load_after" >"$table" <<'EOF'
import csv, statistics, sys
(work, processes, meter_runs, day, cores, mem_before, mem_after, meter_before, meter_after,
 kernel_before, kernel_after) = sys.argv[1:]
screens = [("1280x1024", "100 %"), ("1920x1080", "150 %")]
afters = [("1000", "1 s"), ("200", "0.2 s")]
rows = {}
order = []
for line in open(f"{work}/openings"):
    f = line.split()
    screen, after, window, kind, ms = f[0], f[1], f[2], f[3], float(f[4])
    if window not in rows:
        rows[window] = {}
        order.append(window)
    rows[window].setdefault((screen, after, kind), []).append(ms)
loads = {}
for name in ("load-before", "load-after"):
    for line in open(f"{work}/{name}"):
        screen, value = line.split()
        loads.setdefault(screen, []).append(value)

def med(v):
    return statistics.median(v) if v else None

print(f"Made by `scripts/window-open-bench.sh {processes} {meter_runs}` on {day}, {cores} cores.")
print("From the click's arrival in the program (a click sent through the X server, its release")
print("handed to the main window) to the window's whole first frame taken by the X server, under")
print("a window manager (Xvfb and openbox); ms, the median over "
      f"{processes} processes. \"1 s\", \"0.2 s\": the")
print("window's first opening in a fresh process started as the program starts, clicked that long")
print("after the main window's first frame; in brackets its ratio to the floor, an empty dialog of")
print("the same size opened the same way in a fresh process right after it (target 1.5x).")
print("\"warm\": the same window opened again 0.5 s after each closing, three times a process,")
print("median / max (target 16.7 ms). \"floor\": the empty dialog's first openings, 1 s / 0.2 s.")
print()
head = "| window |"
rule = "|---|"
for screen, scale in screens:
    head += f" {scale} 1 s | 0.2 s | warm | floor |"
    rule += "---|---|---|---|"
print(head)
print(rule)
first_over, warm_over, firsts, warms = [], [], 0, 0
for window in order:
    cells = [window]
    for screen, scale in screens:
        floors = []
        for after, label in afters:
            mine = med(rows[window].get((screen, after, "first"), []))
            floor = med(rows[window].get((screen, after, "floor"), []))
            floors.append("-" if floor is None else f"{floor:.1f}")
            if mine is None:
                cells.append("-")
                continue
            firsts += 1
            if floor:
                ratio = mine / floor
                cell = f"{mine:.1f} ({ratio:.2f}x)"
                if ratio > 1.5:
                    cell += " over"
                    first_over.append(f"{window} {scale} {label} {ratio:.2f}x")
            else:
                cell = f"{mine:.1f}"
            cells.append(cell)
        warm = sorted(rows[window].get((screen, "1000", "warm"), []) +
                      rows[window].get((screen, "200", "warm"), []))
        if warm:
            warms += 1
            m = med(warm)
            cell = f"{m:.1f} / {warm[-1]:.1f}"
            if m > 16.7:
                cell += " over"
                warm_over.append(f"{window} {scale} {m:.1f} ms")
            cells.append(cell)
        else:
            cells.append("-")
        cells.append(" / ".join(floors))
    print("| " + " | ".join(cells) + " |")
load_row = "| load |"
for screen, scale in screens:
    load_row += f" {'/'.join(loads.get(screen, ['-']))} | | | |"
print(load_row)
print()
print(f"First openings within 1.5x their floor: {firsts - len(first_over)} of {firsts}; "
      f"warm medians within 16.7 ms: {warms - len(warm_over)} of {warms}.")
for item in first_over:
    print(f"- first over: {item}")
for item in warm_over:
    print(f"- warm over: {item}")
print()
memory = open(f"{work}/memory").read().strip()
print("Resident memory once the scene is read, 1280 x 1024 under the window manager, median of 5")
print(f"(load {mem_before} before, {mem_after} after): "
      + (memory.replace("startup-probe: ", "") if memory else "-"))
print()
print("The 34 x 32 mixer's meters swinging over their whole range every second, under Xvfb, ten")
print(f"seconds of the real loop per run ({meter_runs} runs; load {meter_before} before,")
print(f"{meter_after} after), percent of one core: min / median / max.")
print()
print("| | program | X server | together (target 2 %) |")
print("|---|---|---|---|")

def stats(v):
    v = sorted(v)
    return f"{v[0]:.2f} / {statistics.median(v):.2f} / {v[-1]:.2f}"

# The counters close each CSV line, in name order: core_share, frames,
# with_x_share, x_share.
program, together, x = [], [], []
for row in csv.reader(open(f"{work}/meters")):
    program.append(float(row[-4])); together.append(float(row[-2])); x.append(float(row[-1]))
if program:
    line = f"| full-range swings | {stats(program)} | {stats(x)} | {stats(together)}"
    if statistics.median(together) > 2:
        line += f" over {statistics.median(together) - 2:.2f}"
    print(line + " |")
else:
    print("| full-range swings | - | - | - |")
print()
print("The chart curve kernel, 8 channels: each run's best round over the floor's (x_floor), min /")
print(f"median / max over {meter_runs} runs (load {kernel_before} before, {kernel_after} after).")
print()
print("| order | kernel / floor (target 1.3x) |")
print("|---|---|")
kernel = list(csv.reader(open(f"{work}/kernel")))
for o in ("4", "8"):
    # The counters close each CSV line in name order: ..., x_floor, x_floor_median.
    v = [float(r[-2]) for r in kernel if f"order:{o}/" in r[0]]
    if not v:
        print(f"| {o} | - |")
        continue
    line = f"| {o} | {stats(v)}"
    if statistics.median(v) > 1.3:
        line += f" over {statistics.median(v) - 1.3:.2f}"
    print(line + " |")
EOF
cat "$table"
if [[ -s "$work/errors" ]] && grep -q "showed no frame" "$work/errors"; then
  echo "window-open-bench: $(grep -m3 'showed no frame' "$work/errors")" >&2
fi

if [[ "$write_design" == 1 ]]; then
  design="$root/docs/DESIGN.md"
  python3 - "$design" "$table" <<'EOF'
import os, sys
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
os.replace(tmp, design)
EOF
fi
