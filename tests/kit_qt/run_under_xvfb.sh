#!/usr/bin/env bash
# Runs a program on a private virtual X display with Qt's xcb platform.
# Exit 77 (skipped) when xvfb-run is not installed.
set -euo pipefail
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not installed: skipped"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$@"
