#!/usr/bin/env bash
# Starts the program on the emulated amplifier with the diagnostic log on and
# a remembered login, waits until the connect button reads "Connected", checks
# the login was used, then stops it.
#   end_to_end.sh <velmoxtune> <velmox_seed_login>
set -euo pipefail
program="$1"
seed="$2"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache" "$work/data"
touch "$work/savelog.ini"
cd "$work"
# The login's key in a private key file here, never in a desktop keyring.
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data"
unset DBUS_SESSION_BUS_ADDRESS
"$seed"
VELMOXTUNE_NO_DISPLAY_RESTART=1 "$program" --emulated-device 2>"$work/stderr.log" &
pid=$!
for _ in $(seq 1 300); do
  if grep -q "btnConnect text=Connected" "$work/stderr.log"; then
    echo "connected: $(grep -m1 'btnConnect text=Connected' "$work/stderr.log")"
    if grep -q "ShowLoginDialog" "$work/stderr.log"; then
      echo "the remembered login was not used"; exit 1
    fi
    if grep -q "seeded-pw" "$work/stderr.log"; then
      echo "the password reached the log"; exit 1
    fi
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended early"; cat "$work/stderr.log"; exit 1
  fi
  sleep 0.1
done
echo "no connection within 30 s"; tail -40 "$work/stderr.log"; exit 1
