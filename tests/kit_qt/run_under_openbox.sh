#!/usr/bin/env bash
# Runs a program on a private virtual X display under a window manager
# (openbox), with Qt's xcb platform: what a desktop does with a window (its
# moves, its focus) is the window manager's, and some faults show only with
# one. xvfb-run and openbox are installed by scripts/install-deps.sh: without
# them, or when the window manager never starts, the test fails rather than
# passing untested.
set -euo pipefail
for tool in xvfb-run openbox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: this machine lacks a tool the test needs; run scripts/install-deps.sh" >&2
    exit 1
  fi
done
export QT_QPA_PLATFORM=xcb
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
ready="$(mktemp -d)"
trap 'rm -rf "$ready"' EXIT
# The program starts once the window manager has started (openbox runs its
# start-up command then): a window mapped while it starts may go unmanaged.
# A loaded machine may take long to start it; the test's own time-out bounds
# the wait, and a window manager that ended without starting fails the test.
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
  ready="$1"
  shift
  openbox --sm-disable --startup "touch $ready/started" >/dev/null 2>&1 &
  wm=$!
  until [[ -e "$ready/started" ]]; do
    if ! kill -0 "$wm" 2>/dev/null; then
      echo "the window manager ended before it started" >&2
      exit 1
    fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  exit "$status"' run-under-openbox "$ready" "$@"
