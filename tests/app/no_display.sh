#!/usr/bin/env bash
# The program started with no display at all (no DISPLAY, no WAYLAND_DISPLAY,
# no QT_QPA_PLATFORM) says so on standard error and ends with a non-zero
# status at once, instead of running with no window anyone can see.
#   no_display.sh <velmoxtune>
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache" "$work/data"
cd "$work"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/run" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" \
  VELMOXTUNE_NO_DISPLAY_RESTART=1 timeout 20 "$program" --emulated-device \
  >"$work/stdout.log" 2>"$work/stderr.log"
status=$?
if ((status == 124)); then
  echo "still running after 20 s with no display"; exit 1
fi
if ((status == 0)); then
  echo "ended with status 0"; exit 1
fi
if ! grep -q "no display found" "$work/stderr.log"; then
  echo "standard error does not say that no display was found:"; cat "$work/stderr.log"; exit 1
fi
if [[ -s "$work/stdout.log" ]]; then
  echo "standard output is not empty:"; cat "$work/stdout.log"; exit 1
fi
echo "status $status: $(head -1 "$work/stderr.log")"
