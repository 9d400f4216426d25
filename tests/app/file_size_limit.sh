#!/usr/bin/env bash
# The program started under a file size limit (ulimit -f, a service's
# LimitFSIZE) that its output crosses: a write past the limit fails and the
# program goes on to its own end, instead of the kernel ending it with
# SIGXFSZ (status 153, as a shell tells it). Here the limit is 0 blocks and
# the output the help text written to a file.
#   file_size_limit.sh <velmoxtune>
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(ulimit -f 0 && exec "$program" --help >"$work/help.txt" 2>"$work/stderr.log")
status=$?
if ((status == 128 + 25)); then
  echo "the kernel ended the program for writing past the file size limit (SIGXFSZ)"; exit 1
fi
if ((status != 0)); then
  echo "ended with status $status"; cat "$work/stderr.log"; exit 1
fi
if [[ -s "$work/help.txt" ]]; then
  echo "the help text was written past a limit of 0 blocks"; exit 1
fi
echo "status 0 under a file size limit of 0 blocks"
