#!/usr/bin/env bash
# Runs a program on a private virtual X display with Qt's xcb platform.
# xvfb-run is installed by scripts/install-deps.sh: without it this machine
# cannot run the test, which then fails rather than passing untested.
set -euo pipefail
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not found: this machine lacks a tool the test needs; run scripts/install-deps.sh" >&2
  exit 1
fi
export QT_QPA_PLATFORM=xcb
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$@"
