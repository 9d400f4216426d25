#!/usr/bin/env bash
# CI's fuzz stage runs every fuzz target the sources declare, from its seeds,
# and fails when it ran nothing it should have: no target declared, a target
# not built, a target that ran no input, seeds for a target that does not
# exist. Runs the stage runner of .ci/run on made-up source and build trees
# with stand-ins that say how they were started.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
logs="$work/logs"
mkdir -p "$logs"
# shellcheck source=../../.ci/ctest_stage.sh
source "$root/.ci/ctest_stage.sh"
# shellcheck source=../../.ci/fuzz_stage.sh
source "$root/.ci/fuzz_stage.sh" || fail "no fuzz stage runner"

# A source tree declaring `fuzz_one` (with seeds) and `fuzz_two`.
src="$work/src"
mkdir -p "$src/fuzz/alpha" "$src/fuzz/beta" "$src/fuzz/corpus/fuzz_one"
printf 'velmox_fuzz(fuzz_one SOURCES fuzz_one.cpp LIBS velmox_alpha)\n' >"$src/fuzz/alpha/CMakeLists.txt"
printf 'velmox_fuzz(fuzz_two SOURCES fuzz_two.cpp LIBS velmox_beta)\n' >"$src/fuzz/beta/CMakeLists.txt"
echo seed >"$src/fuzz/corpus/fuzz_one/seed"

# A stand-in target: writes down its arguments, then says it ran $2 inputs
# and ends with $3.
stand_in() {
  local path="$1" runs="$2" status="$3"
  mkdir -p "$(dirname "$path")"
  cat >"$path" <<STUB
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$path.args"
echo "INFO: Seed: 1"
echo "stat::number_of_executed_units: $runs"
echo "stat::slowest_unit_time_sec: 0"
echo "stat::peak_rss_mb: 40"
echo "the stand-in's last words"
exit $status
STUB
  chmod +x "$path"
}

stage() {
  passed=0
  failed=0
  skipped=0
  run_fuzz_stage "$1" "$2" 3 >"$work/stage.out" 2>&1
}

tree="$work/tree"
stand_in "$tree/fuzz/alpha/fuzz_one" 12 0
stand_in "$tree/fuzz/beta/fuzz_two" 7 0
stage "$src" "$tree" || fail "a stage whose targets all ran failed"$'\n'"$(cat "$work/stage.out")"
[[ "$(summary)" == "tests: 2 passed, 0 failed, 0 skipped" ]] || fail "counts: $(summary)"
grep -qx -- "-- fuzz_one: 12 inputs, peak 40 MB, slowest 0 s" "$work/stage.out" ||
  fail "no line for fuzz_one"$'\n'"$(cat "$work/stage.out")"
args="$(cat "$tree/fuzz/alpha/fuzz_one.args")"
for want in "-max_total_time=3" "$tree/corpus/fuzz_one" "$src/fuzz/corpus/fuzz_one"; do
  grep -qx -- "$want" <<<"$args" || fail "fuzz_one was not started with $want: $args"
done

# Sources that declare no target.
mkdir -p "$work/bare/fuzz"
stage "$work/bare" "$tree" && fail "a stage with no declared target passed"
grep -q "found no fuzz target" "$work/stage.out" || fail "no word that no target was found"

# A declared target that was not built.
rm "$tree/fuzz/beta/fuzz_two"
stage "$src" "$tree" && fail "a stage with a target not built passed"
grep -q "fuzz_two: FAILED, not built" "$work/stage.out" || fail "the missing target is not named"
[[ "$(summary)" == "tests: 1 passed, 1 failed, 0 skipped" ]] || fail "counts: $(summary)"

# A target that ran no input.
stand_in "$tree/fuzz/beta/fuzz_two" 0 0
stage "$src" "$tree" && fail "a stage with a target that ran no input passed"
grep -q "fuzz_two: FAILED, it ran no input" "$work/stage.out" || fail "the idle target is not named"

# A target that failed: named, and the end of its log shown.
stand_in "$tree/fuzz/beta/fuzz_two" 7 1
stage "$src" "$tree" && fail "a stage with a failed target passed"
grep -q "fuzz_two: FAILED (exit 1)" "$work/stage.out" || fail "the failed target is not named"
grep -q "the stand-in's last words" "$work/stage.out" || fail "the failed target's log is not shown"

# Seeds for a target that does not exist would never run.
stand_in "$tree/fuzz/beta/fuzz_two" 7 0
mkdir -p "$src/fuzz/corpus/fuzz_three"
echo seed >"$src/fuzz/corpus/fuzz_three/seed"
stage "$src" "$tree" && fail "a stage with seeds for no target passed"
grep -q "fuzz/corpus/fuzz_three are for no fuzz target" "$work/stage.out" ||
  fail "the orphaned seeds are not named"$'\n'"$(cat "$work/stage.out")"
rm -r "$src/fuzz/corpus/fuzz_three"

echo "fuzz stage: every declared target runs from its seeds; a stage that runs nothing fails"
