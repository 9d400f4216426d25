#!/usr/bin/env bash
# .ci/run stops at once, with a message, when clang++ is missing, instead of
# building everything and then skipping the fuzz stage. Runs CI with a PATH
# that holds every tool it needs up to that point except clang++.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$(mktemp -d)"
trap 'rm -rf "$bin"' EXIT
for tool in bash env dirname mkdir dpkg-query grep id; do
  path="$(command -v "$tool")" || { echo "FAIL: $tool not found, so this test cannot run"; exit 1; }
  ln -s "$path" "$bin/$tool"
done
output="$(cd "$root" && CCACHE_DIR="$bin/ccache" PATH="$bin" bash .ci/run 2>&1)"
status=$?
if [[ $status -eq 0 ]]; then
  echo "FAIL: CI passed without clang++"
  exit 1
fi
if ! grep -q "clang++ not found" <<<"$output"; then
  echo "FAIL: CI failed without naming clang++:"
  echo "$output"
  exit 1
fi
if grep -q "== build and test" <<<"$output"; then
  echo "FAIL: CI started building before it checked for clang++"
  exit 1
fi
echo "ci: fails early without clang++"
