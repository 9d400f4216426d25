# Sourced by .ci/run (and its test), after ctest_stage.sh, whose counts it
# adds to: runs every fuzz target of a fuzz build tree for a fixed time, with
# bounds on memory and time per input. Needs $logs.
#
# The bounds hold every reader of outside input to memory and time that grow
# with its input: the inputs are kilobytes (at most the largest seed), so a
# reader within its bounds stays far below them, even under the sanitizers,
# and one whose memory or time grows faster than its input (a square in the
# depth of a name, a size it trusts) goes past them on a seed or a mutation
# and fails the stage.
#   - resident memory of the whole process, the sanitizers' own included (a
#     20 s run of a target within its bounds peaks at 70-310 MB, most of it
#     ASan's quarantine of freed memory);
fuzz_rss_limit_mb=512
#   - any one allocation;
fuzz_malloc_limit_mb=64
#   - time for any one input, in seconds.
fuzz_timeout_seconds=10

# The fuzz targets the sources declare (velmox_fuzz(<name> ...) in
# fuzz/<layer>/CMakeLists.txt), one a line.
declared_fuzz_targets() {
  local source="$1"
  cat "$source"/fuzz/*/CMakeLists.txt 2>/dev/null |
    sed -nE 's/^[[:space:]]*velmox_fuzz\([[:space:]]*([A-Za-z0-9_]+).*/\1/p' | sort -u
}

# run_fuzz_stage <source tree> <fuzz build tree> <seconds per target>
# Each declared target runs from its seeds (fuzz/corpus/<target>/) and the
# corpus it grew in earlier runs (<build tree>/corpus/<target>/); what it
# finds is kept under <build tree>/artifacts/. The stage fails when a target
# fails, runs no input, or was not built; when the sources declare no target;
# and when seeds name a target that does not exist, so they would never run.
run_fuzz_stage() {
  local source="$1" tree="$2" seconds="$3"
  local targets=() name problems=0
  mapfile -t targets < <(declared_fuzz_targets "$source")
  if ((${#targets[@]} == 0)); then
    echo "ci: the fuzz stage found no fuzz target declared in $source/fuzz" >&2
    failed=$((failed + 1))
    return 1
  fi
  local seeds
  for seeds in "$source"/fuzz/corpus/*/; do
    [[ -d "$seeds" ]] || continue
    name="$(basename "$seeds")"
    if ! printf '%s\n' "${targets[@]}" | grep -qx -- "$name"; then
      echo "ci: seeds in fuzz/corpus/$name are for no fuzz target, so they never run" >&2
      problems=$((problems + 1))
    fi
  done
  local ran=0 broke=0 target log status runs rss slowest
  mkdir -p "$tree/artifacts"
  for name in "${targets[@]}"; do
    target="$(find "$tree/fuzz" -type f -executable -name "$name" 2>/dev/null | head -n 1)"
    if [[ -z "$target" ]]; then
      echo "-- $name: FAILED, not built in $tree"
      broke=$((broke + 1))
      continue
    fi
    local dirs=("$tree/corpus/$name")
    mkdir -p "${dirs[0]}"
    [[ -d "$source/fuzz/corpus/$name" ]] && dirs+=("$source/fuzz/corpus/$name")
    log="$logs/fuzz-$name.log"
    status=0
    "$target" -max_total_time="$seconds" -rss_limit_mb="$fuzz_rss_limit_mb" \
      -malloc_limit_mb="$fuzz_malloc_limit_mb" -timeout="$fuzz_timeout_seconds" \
      -artifact_prefix="$tree/artifacts/$name-" -print_final_stats=1 "${dirs[@]}" \
      </dev/null >"$log" 2>&1 || status=$?
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
    rss=$(sed -nE 's/^stat::peak_rss_mb: *([0-9]+).*/\1/p' "$log" | tail -n 1)
    slowest=$(sed -nE 's/^stat::slowest_unit_time_sec: *([0-9]+).*/\1/p' "$log" | tail -n 1)
    if ((status != 0)); then
      echo "-- $name: FAILED (exit $status); the end of its log, $log:"
      grep -vE "^(#[0-9]+|INFO:|stat::)" "$log" | tail -n 40 | sed 's/^/    /'
      broke=$((broke + 1))
    elif [[ -z "$runs" ]] || ((runs == 0)); then
      echo "-- $name: FAILED, it ran no input; its log, $log:"
      tail -n 20 "$log" | sed 's/^/    /'
      broke=$((broke + 1))
    else
      echo "-- $name: $runs inputs, peak ${rss:-?} MB, slowest ${slowest:-?} s"
      ran=$((ran + 1))
    fi
  done
  broke=$((broke + problems))
  passed=$((passed + ran))
  failed=$((failed + broke))
  echo "ci: fuzz: $ran passed, $broke failed"
  ((broke == 0))
}
