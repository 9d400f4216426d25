#!/usr/bin/env bash
# Runs every screenshot script (scripts/*-screenshots.sh) at once, each with
# its look counters, into a folder of its own under the output folder, and
# says which passed. They share the release build (scripts/build.sh lets one
# build of a tree run at a time, so the first script builds and the others
# find it done). Each runs with runtime, settings and cache folders of its
# own, so no two share a lock or a settings file. Exits 1 when any script
# fails (its log is printed) and when there is no script to run: checks that
# ran nothing have checked nothing.
#   scripts/look-checks.sh [output folder] (default build/release/look-checks)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release/look-checks}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
shopt -u failglob
shopt -s nullglob
scripts=("$root"/scripts/*-screenshots.sh)
if ((${#scripts[@]} == 0)); then
  echo "look checks: no screenshot script found in $root/scripts, so nothing was checked" >&2
  echo "look checks: 0 passed, 1 failed"
  exit 1
fi
names=()
pids=()
for script in "${scripts[@]}"; do
  name="$(basename "$script" -screenshots.sh)"
  rm -rf "${out:?}/$name"
  mkdir -m 700 -p "$work/$name/run" "$work/$name/config" "$work/$name/cache"
  XDG_RUNTIME_DIR="$work/$name/run" XDG_CONFIG_HOME="$work/$name/config" \
    XDG_CACHE_HOME="$work/$name/cache" bash "$script" "$out/$name" </dev/null >"$out/$name.log" 2>&1 &
  names+=("$name")
  pids+=("$!")
done
passed=0
failed=0
for i in "${!names[@]}"; do
  if wait "${pids[$i]}"; then
    echo "look check ${names[$i]}: passed"
    passed=$((passed + 1))
  else
    echo "look check ${names[$i]}: FAILED (exit $?); its log, $out/${names[$i]}.log:"
    sed 's/^/    /' "$out/${names[$i]}.log"
    failed=$((failed + 1))
  fi
done
echo "look checks: $passed passed, $failed failed"
((failed == 0))
