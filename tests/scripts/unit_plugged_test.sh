#!/usr/bin/env bash
# scripts/unit-plugged.sh against made-up hidraw class folders: only a node
# whose HID id names vendor 0483 and product 5750 together counts as a unit.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# check <name> <expected exit> <uevent text per node...>
check() {
  local name="$1" expected="$2"
  shift 2
  local class="$work/$name"
  mkdir -p "$class"
  local i=0
  for text in "$@"; do
    mkdir -p "$class/hidraw$i/device"
    printf '%s\n' "$text" >"$class/hidraw$i/device/uevent"
    i=$((i + 1))
  done
  bash "$root/scripts/unit-plugged.sh" "$class"
  local got=$?
  if [[ $got -ne $expected ]]; then
    echo "FAIL $name: exit $got, expected $expected"
    failures=$((failures + 1))
  fi
}

unit=$'DRIVER=hid-generic\nHID_ID=0003:00000483:00005750\nHID_NAME=DSP'
other_product=$'DRIVER=hid-generic\nHID_ID=0003:00000483:0000DF11\nHID_NAME=STM32 bootloader'
product_elsewhere=$'DRIVER=hid-generic\nHID_ID=0003:0000046D:00005750\nHID_NAME=Keyboard 0483'
check "the unit" 0 "$unit"
check "another product of the vendor" 1 "$other_product"
check "the digits elsewhere in the text" 1 "$product_elsewhere"
check "the unit among other devices" 0 "$other_product" "$unit"
check "no hidraw nodes" 1

((failures == 0)) && echo "unit-plugged: all cases pass"
exit $((failures > 0))
