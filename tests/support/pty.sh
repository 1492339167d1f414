# SPDX-License-Identifier: MIT
# A program on a pseudo-terminal of its own (script(1)) for the shell tests, sourced after
# checks.sh with $scratch set: keys are written to it once its screen shows what they answer,
# as a user would type them, so that none comes while the program is busy.
#
#   pty_start DIR COMMAND   runs the shell command in DIR; what it draws goes to $pty_out
#   pty_wait TEXT [N]       until the screen has shown TEXT (N times: a screen drawn again),
#                           about 10 s at most (false then)
#   pty_keys BYTES          types the bytes (printf %b escapes: \e is Esc, \r Enter)
#   pty_menu_waits          until the menu program on it waits for a key (a key typed while it
#                           is busy is discarded with the keys typed ahead, as the menu discards
#                           them before every command key), about 10 s at most (false then)
#   pty_end                 waits for the command to end; its exit status is in $pty_status
source "$(dirname "${BASH_SOURCE[0]}")/procs.sh"

pty_start() {
  local dir=$1 command=$2
  pty_fifo=$(mktemp -u "$scratch/pty-in.XXXXXX")
  pty_out=$(mktemp "$scratch/pty-out.XXXXXX")
  mkfifo "$pty_fifo"
  (cd "$dir" && exec script -qfec "$command; echo \"pty-status \$?\"" /dev/null \
    <"$pty_fifo" >"$pty_out") &
  pty_pid=$!
  exec {pty_in}>"$pty_fifo"
}
pty_shows() { [ "$(grep -aoF -- "$1" "$pty_out" | wc -l)" -ge "$2" ]; }
pty_wait() {
  wait_until pty_shows "$1" "${2:-1}" && return 0
  echo "--- no '$1' on the screen; it showed:"
  tr -d '\033' <"$pty_out" | tail -c 600
  echo
  return 1
}
pty_ended() { ! kill -0 "$pty_pid" 2>/dev/null; }
pty_keys() { printf '%b' "$1" >&"$pty_in"; }
pty_menu_waiting() {
  local pid
  pid=$(pids_below "$pty_pid" KMTSUB | head -1)
  [ -n "$pid" ] && in_poll "$pid"
}
pty_menu_waits() {
  wait_until pty_menu_waiting && return 0
  echo "--- the menu program never waited for a key"
  return 1
}
pty_end() {
  exec {pty_in}>&-
  local i
  wait_until pty_ended || true
  # Still running: ended, by SIGKILL if it will not go (the wait below is bounded too).
  kill "$pty_pid" 2>/dev/null || true
  for ((i = 0; i < 40; i++)); do
    kill -0 "$pty_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$pty_pid" 2>/dev/null || true
  wait "$pty_pid" 2>/dev/null || true
  pty_status=$(tr -d '\r' <"$pty_out" | sed -n 's/^.*pty-status //p' | tail -1)
  rm -f "$pty_fifo"
}
