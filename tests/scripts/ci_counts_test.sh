#!/usr/bin/env bash
# CI keeps passed, failed and skipped tests apart, so a skip is never counted
# as a pass and a disabled test never takes a pass away; a stage whose ctest
# finds no test, or only tests that do not run, fails; and the display tests'
# wrappers fail, rather than skip, on a machine without their tools. Runs the
# stage runner of .ci/run on made-up ctest trees.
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

true_bin="$(command -v true)"
false_bin="$(command -v false)"
mkdir -p "$work/mixed" "$work/empty" "$work/idle" "$work/quiet"
cat >"$work/mixed/CTestTestfile.cmake" <<TREE
add_test(passes "$true_bin")
add_test(passes_too "$true_bin")
add_test(fails "$false_bin")
add_test(skips "$(command -v bash)" "-c" "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(off "$true_bin")
add_test(off_too "$true_bin")
set_tests_properties(off off_too PROPERTIES DISABLED TRUE)
TREE
: >"$work/empty/CTestTestfile.cmake"
# Every test it finds is skipped or disabled.
cat >"$work/idle/CTestTestfile.cmake" <<TREE
add_test(skips "$(command -v bash)" "-c" "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(off "$true_bin")
set_tests_properties(off PROPERTIES DISABLED TRUE)
TREE
# Passing tests beside disabled ones.
cat >"$work/quiet/CTestTestfile.cmake" <<TREE
add_test(one "$true_bin")
add_test(two "$true_bin")
add_test(three "$true_bin")
add_test(four "$true_bin")
add_test(off "$true_bin")
add_test(off_too "$true_bin")
set_tests_properties(off off_too PROPERTIES DISABLED TRUE)
TREE

run_ctest "$work/mixed" mixed >"$work/mixed.out" 2>&1 && fail "a stage with a failed test passed"
[[ "$(summary)" == "tests: 2 passed, 1 failed, 3 skipped" ]] ||
  fail "counts of the mixed stage: $(summary)"$'\n'"$(cat "$work/mixed.out")"

run_ctest "$work/empty" empty >"$work/empty.out" 2>&1 && fail "a stage that found no test passed"
grep -q "ran no test" "$work/empty.out" || fail "no word that the stage ran no test"
[[ "$(summary)" == "tests: 2 passed, 1 failed, 3 skipped" ]] || fail "the empty stage counted: $(summary)"

run_ctest "$work/idle" idle >"$work/idle.out" 2>&1 &&
  fail "a stage whose tests were all skipped or disabled passed"$'\n'"$(cat "$work/idle.out")"
grep -q "ran no test" "$work/idle.out" || fail "no word that the idle stage ran no test"
[[ "$(summary)" == "tests: 2 passed, 1 failed, 5 skipped" ]] || fail "the idle stage counted: $(summary)"

run_ctest "$work/quiet" quiet >"$work/quiet.out" 2>&1 ||
  fail "a stage of passing and disabled tests failed"$'\n'"$(cat "$work/quiet.out")"
grep -qx "ci: quiet: 4 passed, 0 failed, 2 skipped" "$work/quiet.out" ||
  fail "counts of the stage with disabled tests:"$'\n'"$(cat "$work/quiet.out")"
[[ "$(summary)" == "tests: 6 passed, 1 failed, 7 skipped" ]] || fail "the quiet stage counted: $(summary)"

# The display wrappers on a machine without xvfb-run or openbox.
mkdir -p "$work/bin"
for tool in bash env dirname mktemp rm; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
for wrapper in run_under_xvfb.sh run_under_openbox.sh; do
  PATH="$work/bin" "$work/bin/bash" "$root/tests/kit_qt/$wrapper" "$true_bin" >"$work/wrapper.out" 2>&1
  status=$?
  ((status != 0 && status != 77)) || fail "$wrapper ended with $status without its tools"
  grep -q "install-deps" "$work/wrapper.out" || fail "$wrapper did not say how to mend the machine"
done
echo "ci: passed, failed, skipped and disabled apart; stages that run nothing and missing display tools fail"
