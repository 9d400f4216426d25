#!/usr/bin/env bash
# Exits 0 when a unit is plugged in: a hidraw node whose HID id names vendor
# 0483 and product 5750 together. Another device of the same vendor does not
# count. The hidraw class folder defaults to /sys/class/hidraw.
#   scripts/unit-plugged.sh [hidraw-class-folder]
set -uo pipefail
class="${1:-/sys/class/hidraw}"
for uevent in "$class"/*/device/uevent; do
  [[ -r "$uevent" ]] || continue
  # HID_ID=<bus>:<vendor>:<product>, each a zero-padded hex number.
  if grep -qiE '^HID_ID=[0-9a-f]+:0*483:0*5750$' "$uevent"; then exit 0; fi
done
exit 1
