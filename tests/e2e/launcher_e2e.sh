#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# KAMOT in a real terminal (tmux, 80x25) with a scripted stand-in menu program and a recording
# stand-in player: playback in order, endless playback, a player that cannot start, the
# farewell at the shell's cursor, and the terminal modes as they were before.
E2E_NAME=launcher
source "$(dirname "$0")/lib.sh"
kamot=$build/KAMOT

mkdir -p "$work/bin" "$work/noplayer"
ln -s "$source_dir/tests/fixtures/kmtsub" "$work/bin/kmtsub"
ln -s "$source_dir/tests/fixtures/orb" "$work/bin/orb"
ln -s "$source_dir/tests/fixtures/kmtsub" "$work/noplayer/kmtsub"
# A launcher runs the menu program beside it: a copy of KAMOT beside each stand-in menu.
cp "$kamot" "$work/bin/KAMOT"
cp "$kamot" "$work/noplayer/KAMOT"

# Only the stand-ins are found: the build's menu program and player are not on the pane's PATH.
E2E_PATH=/usr/bin:/bin e2e_start_shell

# Runs KAMOT in the pane from a fresh directory with the menu steps given; stty -g before and
# after, the exit status in $dir/rc, the temporary files in $dir. $1 names the run, $2 the PATH
# directory, $3 the menu steps, $4 extra environment.
start_run() {
  local name=$1 bin=$2 steps=$3 extra=${4:-}
  dir=$work/$name
  mkdir -p "$dir"
  printf '%b' "$steps" >"$dir/menu"
  tm send-keys -t e2e "clear; cd $dir; for i in 1 2 3; do echo scrollback \$i; done" Enter
  tm send-keys -t e2e "stty -g >before; TMP=$dir $extra KAMOT_FIXTURE_DIR=$dir PATH=$bin:\$PATH $bin/KAMOT LIST.DAT; echo \$? >rc.tmp; stty -g >after; mv rc.tmp rc" Enter
}
plays() { grep '^ORB ' "$dir/log" 2>/dev/null | cut -d' ' -f2- || true; }

# 1. Three paths played in order, then the menu at the position from the hand-off file.
start_run three "$work/bin" '2 36 40 A.ORB B.ORB C.ORB\n1\n'
wait_until file_has "$dir/rc" || fail "three: KAMOT did not end"
check "three: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
check "three: played in order" [ "$(plays | tr '\n' ' ')" = "/e A.ORB /e B.ORB /e C.ORB " ]
check "three: menu again at 36,40" grep -q "^KMTSUB $dir/kmt1|LIST.DAT|36,40 " "$dir/log"
check "three: first menu run got ','" grep -q "^KMTSUB $dir/kmt1|LIST.DAT|, " "$dir/log"
check "three: farewell shown" screen_has 'ありがとう！！まったね～　(^-^)/~'
# At the shell's cursor, below what was on the screen, which is still there.
# A command typed before the prompt came may stand twice (echoed, then redrawn): the last counts.
farewell_row=$(screen_text | grep -nF 'ありがとう' | cut -d: -f1 | tail -1)
command_row=$(screen_text | grep -nF 'stty -g >before' | cut -d: -f1 | tail -1)
check "three: scrollback kept" screen_has 'scrollback 3'
check "three: farewell below the command line" [ "${farewell_row:-0}" -gt "${command_row:-99}" ]
check "three: terminal modes as before" cmp -s "$dir/before" "$dir/after"
check "three: temporary files deleted" no_temporary_files "$dir"

# 2. Endless play of one entry: the player fixture ends KAMOT after the third play.
start_run endless "$work/bin" '0x12 0 0 E.ORB\n' "KAMOT_FIXTURE_STOP_AFTER=3"
wait_until file_has "$dir/rc" || fail "endless: KAMOT did not end"
check "endless: the one entry played three times" \
  [ "$(plays | tr '\n' ' ')" = "/e E.ORB /e E.ORB /e E.ORB " ]
check "endless: terminal modes as before" cmp -s "$dir/before" "$dir/after"

# 3. A player that cannot start: the red message with CODE =2 on row 25; after a key the menu
# runs again.
start_run noplayer "$work/noplayer" '2 5 6 A.ORB\n1\n'
wait_until row_has 25 'Ｏｒｂが起動できないじゃん(--; [CODE =2]' || fail "noplayer: no message on row 25"
row25_red() { row_sgr 25 | grep -qF $'\e[31m'; }
check "noplayer: message in red" row25_red
check "noplayer: the menu waits for the key" [ "$(grep -c '^KMTSUB' "$dir/log")" = 1 ]
send_key Enter
wait_until file_has "$dir/rc" || fail "noplayer: KAMOT did not end after the key"
check "noplayer: menu ran again at 5,6" grep -q "^KMTSUB $dir/kmt1|LIST.DAT|5,6 " "$dir/log"
check "noplayer: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
check "noplayer: terminal modes as before" cmp -s "$dir/before" "$dir/after"

e2e_end
