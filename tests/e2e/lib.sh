# SPDX-License-Identifier: MIT
# Helpers for the real-terminal tests of KAMOT and KMTSUB, sourced by a NAME_e2e.sh script.
#
# Each script gets a private tmux server (80x25, escape-time 10) running a plain shell in a
# fresh directory, with the programs on PATH. Keys go one at a time: `press` sends one key and
# waits until the screen shows its effect, because the menu discards keys typed ahead while it
# was busy. Nothing sleeps for a fixed time to let something happen; every wait checks every
# 50 ms for up to 10 s whether it has. Where a pause is itself the input (the silence that ends
# a paste whose end never comes), the script sleeps and says so at the spot.
#
# The menu shows a change before it writes its work file, and a program writes its files while
# it runs: a check of a file that a running program writes is `check_soon`, which waits as
# `wait_for` does. Once the program has ended (`kamot_ended`: the shell writes the status after
# it), its files are as it left them, and `check` reads them at once.
#
# A failed `check` is counted and the script goes on; a `press` or `wait_for` that times out
# ends the script at once (what follows would only fail in its wake), showing the screen.
set -euo pipefail

build=${KAMOT_BUILD_DIR:?}
source_dir=${KAMOT_SOURCE_DIR:?}
for program in "$build/KAMOT" "$build/KMTSUB" "$build/tools/orb" "$build/tools/orbgen"; do
  [ -x "$program" ] || { echo "no $program"; exit 1; }
done

# A short directory: the searches list whole paths, and short ones show whole on the screen.
work=$(mktemp -d /tmp/kamot-e2e.XXXXXX)
sock=kamot-${E2E_NAME:-e2e}-$$
tm() { SHELL=/bin/bash tmux -L "$sock" -f "$source_dir/tests/e2e/tmux.conf" "$@"; }
e2e_finish() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap e2e_finish EXIT
trap "exit 1" INT TERM HUP  # so that a timeout also ends the tmux server

source "$source_dir/tests/support/checks.sh"
source "$source_dir/tests/support/procs.sh"

screen_text() { tm capture-pane -p -t e2e; }
# One screen row (1-based), as text or with its colours and attributes as SGR sequences.
row() { tm capture-pane -p -t e2e -S $(($1 - 1)) -E $(($1 - 1)); }
row_sgr() { tm capture-pane -p -e -t e2e -S $(($1 - 1)) -E $(($1 - 1)); }
screen_has() { screen_text | grep -qF -- "$1"; }
screen_lacks() { ! screen_has "$1"; }
row_has() { row "$1" | grep -qF -- "$2"; }
row_starts() { [[ "$(row "$1")" == "$2"* ]]; }
# The row is painted reversed (the cursor bar).
row_reversed() { row_sgr "$1" | grep -qF $'\e[7m'; }
file_has() { [ -s "$1" ]; }
# Every character on the pane is drawn on the black background (SGR 40), as the PC-98 screen is,
# whatever the terminal's own background.
all_cells_black() {
  tm capture-pane -p -e -t e2e | awk '
    BEGIN { RS = "\033"; bg = 0; bad = 0 }
    {
      s = $0
      if (NR > 1 && match(s, /^\[[0-9;]*m/)) {
        n = split(substr(s, 2, RLENGTH - 2), f, ";")
        if (n == 0) { n = 1; f[1] = 0 }
        for (i = 1; i <= n; i++) {
          v = f[i] + 0
          if (v == 0 || v == 49) bg = 0
          if (v == 40) bg = 40
        }
        s = substr(s, RLENGTH + 1)
      }
      gsub(/\n/, "", s)
      if (s != "" && bg != 40) bad++
    }
    END { exit bad > 0 }'
}
lines_in() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }

show_screen() {
  echo "--- screen"
  screen_text
  echo "---"
}
wait_for() {  # wait_for <description> <command...>: ends the script if it never comes
  local what=$1
  shift
  if ! wait_until "$@"; then
    echo "FAIL: timed out waiting: $what"
    show_screen
    exit 1
  fi
}
# The menu, where one runs in the pane (of the session given, e2e's unless one is), is waiting
# for a key: it shows a change before its work file is written, and a key that comes while it
# still writes is discarded with the keys typed ahead, as the menu discards them before every
# command key. (True where no menu runs.)
menu_awaits_key() {
  local pid
  pid=$(menu_pid "${1:-e2e}" | head -1)
  [ -n "$pid" ] || return 0
  in_poll "$pid" || [ ! -e "/proc/$pid" ]
}
# send_key <key...>: sends tmux keys once the menu waits for one (where a test sends keys ahead
# on purpose, it uses tm send-keys itself).
send_key() {
  wait_until menu_awaits_key || true
  tm send-keys -t e2e "$@"
}
# press <key> <command...>: sends one tmux key, once the menu waits for one, and waits until
# the command succeeds.
press() {
  local key=$1
  shift
  wait_until menu_awaits_key || true
  tm send-keys -t e2e "$key"
  wait_for "$* after $key" "$@"
}
# press_for <key> <text>: the common case, a key and a text it makes appear.
press_for() { press "$1" screen_has "$2"; }
# type_text <text> <command...>: sends the text literally (UTF-8) and waits as press does.
type_text() {
  local text=$1
  shift
  wait_until menu_awaits_key || true
  tm send-keys -t e2e -l -- "$text"
  wait_for "$* after typing $text" "$@"
}

# The pane runs a clean shell (E2E_ROWS rows, 25 unless set) with the build's programs on its
# PATH, or with E2E_PATH as its PATH when that is set.
e2e_start_shell() {
  tm new-session -d -s e2e -x 80 -y "${E2E_ROWS:-25}" \
    "env -i HOME=$work HISTFILE=/dev/null TERM=screen LANG=C.UTF-8 PATH=${E2E_PATH:-$build:$build/tools:/usr/bin:/bin} PS1='$ ' bash --norc --noprofile -i"
  tm set-option -g status off >/dev/null
  tm set-option -s escape-time 10
  wait_until screen_has '$' || { echo "no shell"; exit 1; }
}

# run_kamot <dir> [NAME=value...] [-- arguments...]: clears the pane, then in <dir> runs KAMOT
# with TMP=<dir> and the environment and arguments given, saving `stty -g` before and after in
# <dir>/before and <dir>/after and the exit status in <dir>/rc (written last).
run_kamot() {
  local dir=$1 env=() args=()
  shift
  while (($#)) && [ "$1" != -- ]; do env+=("$1"); shift; done
  (($#)) && shift
  args=("$@")
  rm -f "$dir/rc" "$dir/before" "$dir/after"
  # The quotes keep the typed command from looking like its output.
  tm send-keys -t e2e "cd $dir && clear && echo shell''-ready" Enter
  wait_until row_has 1 shell-ready || { echo "the shell does not answer"; exit 1; }
  tm send-keys -t e2e "stty -g >before; TMP=$dir ${env[*]} KAMOT ${args[*]}; echo \$? >rc.tmp; stty -g >after; mv rc.tmp rc" Enter
}
kamot_ended() { [ -s "$1/rc" ]; }

# The pid of the KMTSUB that runs under this script's pane, or under the pane of the session
# given (nothing while none does).
menu_pid() { pids_below "$(tm display-message -p -t "${1:-e2e}" '#{pane_pid}')" KMTSUB; }
# How many bytes the process has read so far, from its terminal, pipes and files.
bytes_read() { awk '$1 == "rchar:" { print $2 }' "/proc/$1/io"; }
# menu_has_read <pid> <bytes>: it has read that many in all (the keys sent to it among them).
menu_has_read() { [ "$(bytes_read "$1")" -ge "$2" ]; }

# make_orb <file> <description lines...>: a data file made by orbgen.
make_orb() {
  local out=$1
  shift
  printf '%s\n' "$@" >"$work/description.txt"
  orbgen "$work/description.txt" "$out"
}
# make_list <file> <path> <comment> ...: a list file, Shift-JIS with CR LF line ends.
make_list() {
  local out=$1
  shift
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP932 >"$out"
}

# no_temporary_files <dir>: KAMOT has left nothing of its own in its temporary directory: no
# hand-off file (kmt1, ...), no work file (KMTTMP01 to KMTTMP99) and no lock beside one.
no_temporary_files() {
  ! compgen -G "$1/kmt[0-9]*" >/dev/null && ! compgen -G "$1/KMTTMP[0-9][0-9]*" >/dev/null
}

# ten_entry_library <dir> [description lines...]: WORK00.ORB to WORK09.ORB in the directory,
# titled 曲その0 ... with the text 本文0 ... and the lines given (%i stands for the number), and
# the list KAMOT.DAT of all ten with the comments コメント0 to コメント9.
ten_entry_library() {
  local dir=$1 i line lines list=()
  shift
  for i in 0 1 2 3 4 5 6 7 8 9; do
    lines=("title 曲その$i")
    for line in "$@"; do lines+=("${line//%i/$i}"); done
    make_orb "$dir/WORK0$i.ORB" "${lines[@]}" "text 本文$i"
    list+=("WORK0$i.ORB" "コメント$i")
  done
  make_list "$dir/KAMOT.DAT" "${list[@]}"
}

e2e_end() {
  if ((failures)); then
    show_screen
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all ${E2E_NAME:-e2e} checks passed"
}
export PATH="$build:$build/tools:$PATH"
