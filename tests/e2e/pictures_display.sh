#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pictures' test draws only on an X server of its own: when its Xvfb does not come up, it
# fails at once, says so, and opens no terminal. Each case puts a stand-in Xvfb first on PATH
# (and stand-in terminals that note being started).
set -euo pipefail
here=$(dirname "$0")
source "$here/../support/checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for tool in xdotool import convert kitty mlterm; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh)"; exit 77; }
done
mkdir "$scratch/bin"
for terminal in kitty mlterm; do
  printf '#!/bin/sh\ntouch "%s/started"\n' "$scratch" >"$scratch/bin/$terminal"
done
# (One says no number and stays up, as a server that hangs: its sleep is that.)
cases=(  # what the stand-in Xvfb does | its script (display fd 3)
  "cannot start at all|exit 1"
  "says a display, then ends|echo 65000 >&3; exit 1"
  "says no number|echo ready >&3; exec sleep 30"
)
for c in "${cases[@]}"; do
  what=${c%%|*} body=${c#*|}
  printf '#!/bin/sh\necho "no screens" >&2\n%s\n' "$body" >"$scratch/bin/Xvfb"
  chmod +x "$scratch/bin"/*
  rm -f "$scratch/started"
  out=$(PATH=$scratch/bin:$PATH timeout 60 bash "$here/pictures_terminals.sh" 2>&1) && status=0 || status=$?
  check "Xvfb $what: the test fails (status $status)" [ "$status" = 1 ]
  check "Xvfb $what: it says why" grep -q "FAIL: Xvfb did not bring up a display of its own" <<<"$out"
  check "Xvfb $what: its own words are shown" grep -q "no screens" <<<"$out"
  check "Xvfb $what: no terminal opened" [ ! -e "$scratch/started" ]
done
((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
