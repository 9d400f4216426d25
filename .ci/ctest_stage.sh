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
# where the passed include the skipped; those it lists under "The following
# tests did not run:" as "(Skipped)" or "(Disabled)". A stage that finds no
# test fails: it would pass having tested nothing.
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
  local f t s
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  s=$(grep -cE "^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$" "$logs/$name.log" || true)
  passed=$((passed + t - f - s))
  failed=$((failed + f))
  skipped=$((skipped + s))
  echo "ci: $name: $((t - f - s)) passed, $f failed, $s skipped"
  return $status
}
