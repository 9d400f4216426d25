#!/usr/bin/env bash
# Starts the program on the emulated amplifier with the diagnostic log on and
# a remembered login, waits until the connect button reads "Connected", checks
# the login was used, then stops it. Before the start, copies killed in the
# middle of their work left a tool folder in the temporary folder and a
# partial file in the skin work folder, while a running copy holds its own:
# the start removes the killed copies' leftovers and keeps the running
# copy's and another program's look-alike.
#   end_to_end.sh <velmoxtune> <velmox_seed_login>
set -euo pipefail
program="$1"
seed="$2"
work="$(mktemp -d)"
pid=""
holder=""
trap 'kill $pid $holder 2>/dev/null || true; wait $pid $holder 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/config" "$work/cache" "$work/data" "$work/tmp"
export TMPDIR="$work/tmp"
# Copies that held their folder or file (as the program holds what it
# uses) and were killed mid-work; and a running copy's folder, still held.
skin="$work/cache/velmoxtune/velmox_skin_7/data"
mkdir -p "$skin"
killed_folder="$TMPDIR/velmoxtune-mcu-upg-K1lled"
killed_part="$skin/.unzip-0123456789abcdef"
running_folder="$TMPDIR/velmoxtune-mcu-upg-Runn1n"
look_alike="$TMPDIR/velmoxtune-mcu-upgrade-Ab12Cd"
mkdir -m 700 "$killed_folder" "$running_folder" "$look_alike"
for folder in "$killed_folder" "$running_folder" "$look_alike"; do echo "part" >"$folder/app.bin"; done
echo "part" >"$killed_part"
# A copy that holds `$1` (opened and locked, then living on as the process
# that holds it) in the background.
hold() { (exec 9<"$1" && flock --exclusive 9 && exec sleep 600) & }
held_now() { [ "$(flock --nonblock "$1" echo free 2>/dev/null)" != "free" ]; }
for held in "$killed_folder" "$killed_part"; do
  hold "$held"
  copy=$!
  until held_now "$held"; do sleep 0.01; done
  kill -KILL "$copy"
  wait "$copy" 2>/dev/null || true
  if held_now "$held"; then echo "the killed copy's hold stayed"; exit 1; fi
done
hold "$running_folder"
holder=$!
until held_now "$running_folder"; do sleep 0.01; done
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
  if grep -q "btnConnect text=Connected" "$work/stderr.log" && [ ! -e "$killed_folder" ] &&
    [ ! -e "$killed_part" ]; then
    echo "connected: $(grep -m1 'btnConnect text=Connected' "$work/stderr.log")"
    if grep -q "ShowLoginDialog" "$work/stderr.log"; then
      echo "the remembered login was not used"; exit 1
    fi
    if grep -q "seeded-pw" "$work/stderr.log"; then
      echo "the password reached the log"; exit 1
    fi
    for kept in "$running_folder/app.bin" "$look_alike/app.bin" "$skin"; do
      if [ ! -e "$kept" ]; then echo "the start removed $kept"; exit 1; fi
    done
    echo "the killed copies' leftovers were removed: $(grep -m1 'temporaries left by' "$work/stderr.log")"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended early"; cat "$work/stderr.log"; exit 1
  fi
  sleep 0.1
done
for left in "$killed_folder" "$killed_part"; do
  if [ -e "$left" ]; then echo "a killed copy's leftover stayed: $left"; fi
done
echo "no connection with the leftovers removed within 30 s"; tail -40 "$work/stderr.log"; exit 1
