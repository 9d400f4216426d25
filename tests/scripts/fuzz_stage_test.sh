#!/usr/bin/env bash
# CI's fuzz stage runs every fuzz target the sources declare, from its seeds,
# with bounds on memory and time per input, and fails when it ran nothing it
# should have: no target declared, a target not built, a target that ran no
# input, seeds for a target that does not exist. Runs the stage runner of
# .ci/run on made-up source and build trees: first with stand-ins that say
# how they were started, then with real libFuzzer targets (clang, which
# scripts/install-deps.sh installs) whose seeds break each bound.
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
for want in "-max_total_time=3" "-rss_limit_mb=$fuzz_rss_limit_mb" \
  "-malloc_limit_mb=$fuzz_malloc_limit_mb" "-timeout=$fuzz_timeout_seconds" \
  "$tree/corpus/fuzz_one" "$src/fuzz/corpus/fuzz_one"; do
  grep -qx -- "$want" <<<"$args" || fail "fuzz_one was not started with $want: $args"
done
((fuzz_rss_limit_mb > 0 && fuzz_malloc_limit_mb > 0 && fuzz_timeout_seconds > 0)) ||
  fail "a bound is off"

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

# Real libFuzzer targets, built as the fuzz tree builds them: one program
# under four names, which by its name breaks one bound on its first input
# (one block larger than any input needs, memory that keeps growing, an
# input that never ends) or stays within them.
command -v clang++ >/dev/null || fail "clang++ not found; run scripts/install-deps.sh"
real="$work/real"
mkdir -p "$real/fuzz/limits" "$real/build/fuzz/limits"
: >"$real/fuzz/limits/CMakeLists.txt"
cat >"$work/target.cpp" <<'SOURCE'
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string name;

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  name = (*argv)[0];
  name = name.substr(name.rfind('/') + 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) {
  if (name == "fuzz_big_block") {
    char* block = static_cast<char*>(std::malloc(std::size_t{MALLOC_MB + 1} << 20));
    std::memset(block, 1, 4096);
    std::free(block);
  } else if (name == "fuzz_growing") {
    // Resident at once (a loaded machine takes long to fault pages in one
    // by one), then held while the memory check looks, once a second.
    for (int mb = 0; mb < 4 * RSS_MB; mb += 64) {
      ::mmap(nullptr, std::size_t{64} << 20, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (mb > RSS_MB) ::usleep(100000);
    }
    ::sleep(TIMEOUT_S);
  } else if (name == "fuzz_endless") {
    for (;;) ::usleep(100000);
  }
  return 0;
}
SOURCE
clang++ -std=c++20 -g -fsanitize=fuzzer,address -DRSS_MB="$fuzz_rss_limit_mb" \
  -DMALLOC_MB="$fuzz_malloc_limit_mb" -DTIMEOUT_S="$fuzz_timeout_seconds" "$work/target.cpp" \
  -o "$real/build/fuzz/limits/fuzz_within" || fail "clang++ could not build a libFuzzer target"
for name in fuzz_big_block fuzz_growing fuzz_endless fuzz_within; do
  echo "velmox_fuzz($name SOURCES target.cpp)" >>"$real/fuzz/limits/CMakeLists.txt"
  mkdir -p "$real/fuzz/corpus/$name"
  printf 'seed' >"$real/fuzz/corpus/$name/seed"
  [[ $name == fuzz_within ]] || ln "$real/build/fuzz/limits/fuzz_within" "$real/build/fuzz/limits/$name"
done
stage "$real" "$real/build" && fail "a stage whose seeds break the bounds passed"
out="$(cat "$work/stage.out")"
grep -q "fuzz_big_block: FAILED" <<<"$out" || fail "one block too large passed:"$'\n'"$out"
grep -q "out-of-memory (malloc([0-9]*))" <<<"$out" || fail "not failed for its block:"$'\n'"$out"
grep -q "fuzz_growing: FAILED" <<<"$out" || fail "growing memory passed:"$'\n'"$out"
grep -q "out-of-memory (used: [0-9]*Mb; limit: ${fuzz_rss_limit_mb}Mb)" <<<"$out" ||
  fail "not failed for its memory:"$'\n'"$out"
grep -q "fuzz_endless: FAILED" <<<"$out" || fail "an endless input passed:"$'\n'"$out"
grep -q "ERROR: libFuzzer: timeout" <<<"$out" || fail "not failed for its time:"$'\n'"$out"
grep -q -- "-- fuzz_within: [0-9]* inputs" <<<"$out" || fail "the target within its bounds:"$'\n'"$out"
[[ "$(summary)" == "tests: 1 passed, 3 failed, 0 skipped" ]] || fail "counts: $(summary)"$'\n'"$out"
echo "fuzz stage: every declared target runs within its bounds; a stage that runs nothing fails"
