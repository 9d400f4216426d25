#!/usr/bin/env bash
# The screenshot scripts whose programs take a lock beside a running copy of
# the program (the per-unit upgrade lock, the single-instance lock) give them
# runtime, settings and cache folders of their own. Each script runs from a
# copy of the tree whose build step does nothing and whose program only
# writes down the folders it was given; the caller's folders hold what a
# running copy leaves there.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/shared" "$work/shared/run" "$work/shared/config" "$work/shared/cache"
touch "$work/shared/run/velmoxtune-unit-00000000000000000000000000000000.lock"
failed=0
for entry in "firmware-screenshots.sh" "main-screenshots.sh --brief" "edit-screenshots.sh"; do
  read -r name flags <<<"$entry"
  tree="$work/tree-${name%.sh}"
  mkdir -p "$tree/scripts"
  cp "$root/scripts/$name" "$tree/scripts/"
  printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/build.sh"
  program="$(grep -oE '\$root/build/release/[a-z/_]+/velmox_[a-z_]+' "$root/scripts/$name" | head -n 1)"
  program="$tree/${program#\$root/}"
  mkdir -p "$(dirname "$program")"
  cat >"$program" <<'STUB'
#!/usr/bin/env bash
mkdir -p "$1"
for folder in XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME; do
  path="${!folder:-}"
  if [[ -z "$path" || ! -d "$path" ]]; then echo "$folder: no folder"; continue; fi
  mode="$(stat -c %a "$path")"
  entries="$(ls -A "$path" | wc -l)"
  echo "$folder=$path mode $mode entries $entries"
done >"$1/folders.txt"
STUB
  chmod +x "$program"
  out="$work/out-${name%.sh}"
  # The stub writes no pictures, so the look checks after it fail: only the
  # folders it was given count here.
  # shellcheck disable=SC2086  # the flags are words
  XDG_RUNTIME_DIR="$work/shared/run" XDG_CONFIG_HOME="$work/shared/config" \
    XDG_CACHE_HOME="$work/shared/cache" bash "$tree/scripts/$name" $flags "$out" >/dev/null 2>&1 ||
    true
  while read -r line; do
    if [[ "$line" != *" mode 700 entries 0" || "$line" == *"$work/shared"* ]]; then
      echo "$name: the program is not given a private, empty folder: $line"
      failed=1
    fi
  done <"$out/folders.txt"
  [[ "$(wc -l <"$out/folders.txt")" -eq 3 ]] || { echo "$name: folders missing"; failed=1; }
done
((failed == 0)) && echo "the screenshot programs run in folders of their own"
exit "$failed"
