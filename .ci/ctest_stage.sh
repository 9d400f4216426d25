# Sourced by .ci/run (and its test): runs ctest for one stage and keeps the
# counts of every stage apart: passed, failed and skipped. Needs $logs, the
# folder the stages' logs go to.
passed=0
failed=0
skipped=0

summary() {
  echo "tests: $passed passed, $failed failed, $skipped skipped"
}

# Runs ctest in a build tree, keeps its output, and adds its counts to the
# closing summary. ctest prints "N% tests passed, F tests failed out of T",
# where T counts the skipped tests but not the disabled ones; it lists both
# under "The following tests did not run:", as "(Skipped)" and "(Disabled)".
# Both are counted as skipped. A stage that finds no test, or whose tests
# were all skipped or disabled, fails: it would pass having tested nothing.
run_ctest() {
  local dir="$1" name="$2"
  shift 2
  local status=0
  (cd "$dir" && ctest --output-on-failure --no-tests=error --parallel "$(nproc)" "$@") 2>&1 |
    tee "$logs/$name.log" || status=$?
  local line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$logs/$name.log" | tail -n 1 || true)
  if [[ -z "$line" ]]; then
    echo "ci: the $name stage ran no test" >&2
    return 1
  fi
  local f t skips disabled
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  skips=$(grep -cE "^[[:space:]]+[0-9]+ - .* \(Skipped\)$" "$logs/$name.log" || true)
  disabled=$(grep -cE "^[[:space:]]+[0-9]+ - .* \(Disabled\)$" "$logs/$name.log" || true)
  local p=$((t - f - skips)) s=$((skips + disabled))
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  echo "ci: $name: $p passed, $f failed, $s skipped"
  if ((p == 0 && f == 0)); then
    echo "ci: the $name stage ran no test: all $s it found were skipped or disabled" >&2
    return 1
  fi
  return $status
}
