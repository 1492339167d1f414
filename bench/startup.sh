#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The start-up cost of linking the programs dynamically (KAMOT_STATIC_RUNTIME=OFF,
# as distributions build) against statically (ON, the default: static PIEs): both are built in
# Release both ways (build/startup-static, build/startup-shared), then each start of
# "KMTSUB --version" and "KAMOT --version" (the loader, the libraries' start-up and the
# program's own, no terminal) is timed over RUNS starts (default 500), alternating the two
# builds in rounds so that a drift of the machine's speed falls on both alike.
# Prints per start: wall, user and system milliseconds, the median of ROUNDS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-500} rounds=${ROUNDS:-5}
for kind in static shared; do
  flag=$([ "$kind" = static ] && echo ON || echo OFF)
  cmake -S . -B "build/startup-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DKAMOT_STATIC_RUNTIME=$flag >/dev/null
  cmake --build "build/startup-$kind" --target KAMOT KMTSUB >/dev/null
done
# One round: RUNS starts, "wall user sys" in seconds for all of them together.
round() {
  local program=$1 i
  TIMEFORMAT='%R %U %S'
  { time for ((i = 0; i < runs; i++)); do "$program" --version >/dev/null; done; } 2>&1
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-8s %-7s %9s %9s %9s  %s\n' program runtime "wall ms" "user ms" "sys ms" \
  "(per start, median of $rounds rounds of $runs)"
for program in KMTSUB KAMOT; do
  declare -A wall=() user=() sys=()
  for ((r = 0; r < rounds; r++)); do
    for kind in static shared; do
      read -r w u s <<<"$(round "build/startup-$kind/$program")"
      wall[$kind]+="$w "; user[$kind]+="$u "; sys[$kind]+="$s "
    done
  done
  for kind in static shared; do
    per() { tr ' ' '\n' <<<"$1" | grep . | median | awk -v n="$runs" '{ printf "%.3f", $1 * 1000 / n }'; }
    printf '%-8s %-7s %9s %9s %9s\n' "$program" "$kind" "$(per "${wall[$kind]}")" \
      "$(per "${user[$kind]}")" "$(per "${sys[$kind]}")"
  done
  unset wall user sys
done
