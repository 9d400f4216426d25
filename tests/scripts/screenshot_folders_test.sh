#!/usr/bin/env bash
# Every screenshot script is named "<what>-screenshots.sh", writes by default
# under build/release/screenshots/, and the README names the script and the
# folder it writes to.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
failed=0
fail() {
  echo "$1"
  failed=1
}
for script in scripts/*screenshot*.sh; do
  name="$(basename "$script")"
  [[ "$name" == *-screenshots.sh ]] || fail "$name: not named like the other screenshot scripts"
  default="$(sed -nE 's/^out="\$\{1:-(.*)\}"$/\1/p' "$script")"
  if [[ -z "$default" ]]; then
    fail "$name: no default output folder (out=\"\${1:-...}\")"
    continue
  fi
  folder="${default//\$root\/build\/release/build/release}"
  folder="${folder//\$dir/build/release}"
  [[ "$folder" == build/release/screenshots/* ]] ||
    fail "$name: writes to $folder, not under build/release/screenshots/"
  grep -qF "scripts/$name" README.md || fail "$name: the README does not name it"
  grep -qF "$folder" README.md || fail "$name: the README does not say it writes to $folder"
done
((failed == 0)) && echo "every screenshot script writes under build/release/screenshots/"
exit "$failed"
