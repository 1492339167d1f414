# SPDX-License-Identifier: MIT
# Processes for the shell tests, sourced.
#   pids_below TOP NAME   the pids of the processes named NAME (comm) among TOP's descendants
#   in_poll PID           the process waits in poll(): the menu, between keys, waits for one
#                         there, after it has drawn what the last key made it draw
pids_below() {
  ps -e -o pid=,ppid=,comm= | awk -v top="$1" -v want="$2" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (p in name) {
        if (name[p] != want) continue
        for (q = p; q != top && q in parent; q = parent[q]) {}
        if (q == top) print p
      }
    }'
}
in_poll() { grep -q poll "/proc/$1/wchan" 2>/dev/null; }
