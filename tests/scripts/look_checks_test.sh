#!/usr/bin/env bash
# scripts/look-checks.sh runs every screenshot script at once (two scripts
# that each wait for the other finish only so), each into a folder of its
# own and with runtime and settings folders no other script shares; it says
# which failed, prints that script's log, closes with the counts, and exits 1
# when any failed, and when it found no script at all (whatever shell options
# the shell runs it with). Runs from a copy of the scripts beside made-up
# screenshot scripts.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts"
cp "$root/scripts/look-checks.sh" "$work/tree/scripts/"
# A script that marks itself started, then waits (up to 20 s) for the other
# one's mark, and writes down the folders it was given.
for pair in "first second" "second first"; do
  read -r me other <<<"$pair"
  cat >"$work/tree/scripts/$me-screenshots.sh" <<STUB
#!/usr/bin/env bash
mkdir -p "\$1"
touch "$work/$me.started"
for _ in \$(seq 200); do
  [[ -e "$work/$other.started" ]] && break
  sleep 0.1
done
[[ -e "$work/$other.started" ]] || { echo "$me: ran alone"; exit 1; }
echo "\$XDG_RUNTIME_DIR \$XDG_CONFIG_HOME" >"\$1/folders.txt"
echo "$me: pictures within budget"
STUB
done
printf '#!/usr/bin/env bash\necho "linksel_one: over the budget"\nexit 1\n' \
  >"$work/tree/scripts/broken-screenshots.sh"

status=0
out="$(bash "$work/tree/scripts/look-checks.sh" "$work/out" 2>&1)" || status=$?
echo "$out"
fail() {
  echo "FAIL: $1"
  exit 1
}
((status == 1)) || fail "a failing screenshot script passed the checks (status $status)"
grep -qx "look check first: passed" <<<"$out" || fail "the two waiting scripts did not run at once"
grep -qx "look check second: passed" <<<"$out" || fail "the two waiting scripts did not run at once"
grep -q "^look check broken: FAILED" <<<"$out" || fail "the failing script is not named"
grep -q "linksel_one: over the budget" <<<"$out" || fail "the failing script's log is not shown"
[[ "$(tail -n 1 <<<"$out")" == "look checks: 2 passed, 1 failed" ]] || fail "no closing counts"
first="$(cat "$work/out/first/folders.txt")"
second="$(cat "$work/out/second/folders.txt")"
[[ -n "$first" && "$first" != "$second" ]] || fail "the scripts shared folders: '$first' '$second'"

rm "$work/tree/scripts/broken-screenshots.sh" "$work"/*.started
bash "$work/tree/scripts/look-checks.sh" "$work/out" >/dev/null 2>&1 ||
  fail "passing screenshot scripts failed the checks"

# No screenshot script at all: nothing was checked, which is no pass, also
# when bash is told to drop patterns that match nothing.
rm "$work/tree/scripts/"*-screenshots.sh
for options in "+O nullglob" "-O nullglob"; do
  status=0
  # shellcheck disable=SC2086
  out="$(bash $options "$work/tree/scripts/look-checks.sh" "$work/out" 2>&1)" || status=$?
  ((status == 1)) || fail "no screenshot script passed the checks (options '$options'): $out"
  grep -q "no screenshot script found" <<<"$out" ||
    fail "no word that no screenshot script was found (options '$options'): $out"
  [[ "$(tail -n 1 <<<"$out")" == "look checks: 0 passed, 1 failed" ]] ||
    fail "closing counts without a script (options '$options'): $out"
done
echo "look checks: every screenshot script at once, a failure named and counted, none found fails"
