#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The menu benchmark's first frames of this tree's programs and of another commit's, in turns,
# with the same peers: whether a figure moved with the code or with the machine.
#
#   bash bench/menu/against.sh REV [TURNS]      (TURNS: default 3)
#
# REV is built with the bench preset in a worktree under build/against/; this tree's bench build
# must be there already (cmake --preset bench && cmake --build --preset bench). Each turn runs the
# whole benchmark once on each, this tree first on even turns, and prints the rows of the first
# frame (wall time and CPU time) with the program and the turn in front. `git worktree remove
# build/against/REV` takes the other tree away again.
set -euo pipefail
cd "$(dirname "$0")/../.."
if (($# < 1 || $# > 2)) || ! [[ ${2:-3} =~ ^[0-9]+$ ]]; then
  echo "Usage: bash bench/menu/against.sh REV [TURNS]" >&2
  exit 2
fi
rev=$(git rev-parse --short "$1")
turns=${2:-3}
here=$PWD/build/bench
there=$PWD/build/against/$rev
[ -x "$here/bench/menu/menu_bench" ] || { echo "against.sh: no bench build in $here" >&2; exit 1; }
if [ ! -d "$there" ]; then
  mkdir -p build/against
  git worktree add --detach "$there" "$rev" >/dev/null
fi
(cd "$there" && cmake --preset bench >/dev/null && cmake --build --preset bench --target KMTSUB KAMOT orb >/dev/null)

peers=$here/bench/menu
once() {  # once NAME BUILD
  "$peers/menu_bench" --kmtsub "$2/KMTSUB" --kamot "$2/KAMOT" --orb "$2/tools/orb" \
    --peer-c "$peers/menu_peer_c" --peer "$peers/menu_peer" --spawn-c "$peers/menu_spawn_c" |
    grep -E '^(figure|first complete frame)' | sed "s|^|$1 |"
}
for ((turn = 1; turn <= turns; turn++)); do
  if ((turn % 2 == 0)); then
    once "this,$turn" "$here"
    once "$rev,$turn" "$there/build/bench"
  else
    once "$rev,$turn" "$there/build/bench"
    once "this,$turn" "$here"
  fi
done
