#!/usr/bin/env bash
# Starts the program on the emulated amplifier with the diagnostic log on,
# waits until the connect button reads "Connected", then stops it.
#   end_to_end.sh <velmoxtune>
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache"
touch "$work/savelog.ini"
cd "$work"
XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  VELMOXTUNE_NO_DISPLAY_RESTART=1 "$program" --emulated-device 2>"$work/stderr.log" &
pid=$!
for _ in $(seq 1 300); do
  if grep -q "btnConnect text=Connected" "$work/stderr.log"; then
    echo "connected: $(grep -m1 'btnConnect text=Connected' "$work/stderr.log")"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended early"; cat "$work/stderr.log"; exit 1
  fi
  sleep 0.1
done
echo "no connection within 30 s"; tail -40 "$work/stderr.log"; exit 1
