#!/usr/bin/env bash
# Qt is used through the kit only: outside kit/qt (and the kit's and UI's
# developer tools, the Qt backend's own tests and the drawing benchmarks)
# no source includes a Qt header.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
found=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q[A-Za-z]' \
  --include='*.cpp' --include='*.h' \
  app control device dialogs emulator hid kit measurement model platform service ui \
  | grep -vE '^kit/qt/|/tools/' || true)
if [[ -n "$found" ]]; then
  echo "Qt headers included outside kit/qt:"
  echo "$found"
  exit 1
fi
echo "Qt stays inside kit/qt"
