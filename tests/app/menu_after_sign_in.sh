#!/usr/bin/env bash
# Starts the program `starts` times on the display given, each time closing
# the sign-in window and clicking a menu at once (menu_after_sign_in_check);
# fails when any start's menu did not open.
#   menu_after_sign_in.sh <menu_after_sign_in_check> [starts]
set -uo pipefail
check="$1"
starts="${2:-12}"
failed=0
for i in $(seq 1 "$starts"); do
  out=$(timeout 90 "$check" 2>&1)
  rc=$?
  echo "start $i: $(grep -m1 'menu-after-sign-in' <<<"$out" || echo "exit $rc")"
  if ((rc != 0)); then
    failed=$((failed + 1))
    tail -20 <<<"$out"
  fi
done
echo "$((starts - failed)) passed, $failed failed"
((failed == 0))
