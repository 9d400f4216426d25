#!/usr/bin/env bash
# Dependencies point downwards only: a source includes its own folder's
# headers and those of the layers below it, never a layer above nor one
# beside it (the windows of dialogs/, service/ and measurement/windows/ share
# ui/ and none of the others). The ranks are the house's drawing, bottom up.
# A source's tools/ folder belongs to its layer.
#   tests/scripts/layers_test.sh [source root]   (default: this checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"
declare -A rank=(
  [platform]=0
  [kit]=1 [model]=1 [hid]=1
  [device]=2 [emulator]=2 [measurement]=2
  [control]=3
  [ui]=4
  [dialogs]=5 [service]=5 [measurement/windows]=5
  [app]=6
)
# One pass over every quoted include (grep, then awk): a shell loop per file
# takes minutes on a loaded machine.
grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
  --include='*.cpp' --include='*.h' \
  app control device dialogs emulator hid kit measurement model platform service ui |
  awk -v ranks="$(for k in "${!rank[@]}"; do printf '%s=%s ' "$k" "${rank[$k]}"; done)" '
    function layer(path) {
      if (path ~ /^measurement\/windows\//) return "measurement/windows"
      sub(/\/.*/, "", path)
      return path
    }
    BEGIN {
      n = split(ranks, pairs, " ")
      for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] }
    }
    {
      file = substr($0, 1, index($0, ":") - 1)
      target = $0
      sub(/^[^"]*"/, "", target)
      sub(/".*/, "", target)
      from = layer(file)
      to = layer(target)
      if (!(from in rank) || !(to in rank)) next  # not a layer (tests fixtures in tools)
      checked++
      if (to != from && rank[to] >= rank[from]) {
        printf "%s includes %s: %s (rank %d) may not include %s (rank %d)\n", file, target, from, rank[from], to, rank[to]
        bad = 1
      }
    }
    END {
      if (checked < 1000) { printf "only %d includes checked: the folders were not found\n", checked; exit 1 }
      if (bad) exit 1
      printf "every include of %d points down or within its layer\n", checked
    }'
