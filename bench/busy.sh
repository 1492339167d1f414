#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command beside N busy loops (one CPU each), to see what a benchmark's figures do on a
# busy machine:
#
#   bash bench/busy.sh N COMMAND [ARG...]
#
# e.g. bash bench/busy.sh 15 cmake --build --preset bench --target run_menu_bench
# The loops end with the command; its status is the command's. The load average at the start
# and at the end is printed after the command's own output.
set -euo pipefail
if (($# < 2)) || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "Usage: bash bench/busy.sh N COMMAND [ARG...]" >&2
  exit 2
fi
n=$1
shift
loops=()
trap 'kill "${loops[@]}" 2>/dev/null || true' EXIT
for ((i = 0; i < n; i++)); do
  bash -c 'while :; do :; done' &
  loops+=($!)
done
sleep 5 # the loops under way before the command starts
start=$(cut -d' ' -f1 /proc/loadavg)
status=0
"$@" || status=$?
echo "busy.sh: $n busy loops; load average ${start} at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
exit "$status"
