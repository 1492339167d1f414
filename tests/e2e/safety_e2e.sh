#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Nothing typed is lost, at a real terminal: f·1 with a player that ends with status 1, two KAMOT
# runs on one temporary directory, the menu killed by SIGKILL after an edit, KAMOT killed by
# SIGKILL with its menu running, the save of a list
# file that nobody may write, and the menu started by itself beside a KAMOT. Every edit comes
# back at the next start, with the save question, until the user saves it or drops it.
E2E_NAME=safety
source "$(dirname "$0")/lib.sh"

three() { make_list "$1" A.ORB コメントA B.ORB コメントB C.ORB コメントC; }
# The list as it stands after deleting entry 2.
without_b=$work/without-b.dat
make_list "$without_b" A.ORB コメントA C.ORB コメントC
# delete_second: f·7 on entry 2, confirmed.
delete_second() {
  press Down screen_has '  2/  3曲目'
  press_for F7 '＜＜確認＞＞'
  press y screen_has '  2/  2曲目'
}
work_file_is() { [ -f "$1/KMTTMP01" ] && cmp -s "$1/KMTTMP01" "$2"; }
# run_pids: the pane's KAMOT and its KMTSUB, in $kamot_pid and $menu_pid.
run_pids() {
  local shell_pid
  shell_pid=$(tm display-message -p -t e2e '#{pane_pid}')
  kamot_pid=$(pgrep -P "$shell_pid" -x KAMOT)
  menu_pid=$(pgrep -P "$kamot_pid" -x KMTSUB)
}
# run_beside <what> <command>: runs the command (a program with its arguments) on $dir in a second
# pane while the first pane's KAMOT has an edit in its work file; checks that it shows the list
# file, then quits it with ESC and y and waits for its exit status in $dir/rc2. (The pane then
# stays until the test closes it: the sleep holds it, it waits for nothing.)
beside_has() { tm capture-pane -p -t beside | grep -qF -- "$1"; }
run_beside() {
  local what=$1 command=$2
  tm new-session -d -s beside -x 80 -y 25 \
    "cd $dir && env -i HOME=$work TERM=screen LANG=C.UTF-8 PATH=$build:/usr/bin:/bin $command; echo \$? >$dir/rc2; sleep 600"
  wait_for "$what: its menu" beside_has '  1/  3曲目'
  check "$what shows the list file, not the first run's edit" beside_has 'B.ORB         コメントB'
  tm send-keys -t beside Escape
  wait_for "$what: its quit question" beside_has 'KAMOTを終了します。よろしいですか？(y/n)'
  tm send-keys -t beside y
  wait_for "$what ends" test -s "$dir/rc2"
}
# The start offers the changes: the list as edited, and ESC asks to save it.
offered_then_saved() {
  local dir=$1 what=$2
  wait_for "$what: the menu" screen_has '  1/  2曲目'
  check "$what: the edited list is back" row_has 7 'C.ORB         コメントC'
  press Escape row_has 25 'を更新します。よろしいですか？(y/n)'
  press y row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
  send_key y
  wait_for "$what: KAMOT ends" kamot_ended "$dir"
  check "$what: saved into the list file" cmp -s "$dir/KAMOT.DAT" "$without_b"
  check "$what: no work file left" [ ! -e "$dir/KMTTMP01" ] && [ ! -e "$dir/KMTTMP01.LCK" ]
  check "$what: no hand-off file left" eval '! compgen -G "$dir/kmt[0-9]*" >/dev/null'
}

e2e_start_shell

# 1. f·1 hands the process to a player that ends with status 1: KAMOT takes that for a quit, and
#    the edit stays in the work file for the next start.
dir=$work/direct
mkdir -p "$dir/bin"
three "$dir/KAMOT.DAT"
cp "$dir/KAMOT.DAT" "$work/three.dat"
printf '#!/bin/sh\nexit 1\n' >"$dir/bin/orb"
chmod +x "$dir/bin/orb"
run_kamot "$dir" "PATH=$dir/bin:\$PATH"
wait_for "f1: the menu" screen_has '  1/  3曲目'
delete_second
send_key F1
wait_for "f1: KAMOT ends after the player" kamot_ended "$dir"
check "f1: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
check "f1: the list file untouched" cmp -s "$dir/KAMOT.DAT" "$work/three.dat"
check "f1: the edit is in the work file" work_file_is "$dir" "$without_b"
run_kamot "$dir"
offered_then_saved "$dir" "f1"

# 2. Two runs on one temporary directory: the second neither shows nor deletes the first's edit.
dir=$work/two
mkdir -p "$dir"
three "$dir/KAMOT.DAT"
run_kamot "$dir"
wait_for "two: first run" screen_has '  1/  3曲目'
delete_second
wait_for "two: the first run's edit in its work file" work_file_is "$dir" "$without_b"
run_beside "two: the second run" "TMP=$dir KAMOT"
check "two: second run's exit status 0" [ "$(cat "$dir/rc2")" = 0 ]
check_soon "two: the first run's work file is intact" work_file_is "$dir" "$without_b"
check_soon "two: the first run's hand-off file is still there" [ -e "$dir/kmt1" ]
check "two: the second run's own files are gone" \
  eval '[ ! -e "$dir/kmt2" ] && [ ! -e "$dir/KMTTMP02" ] && [ ! -e "$dir/KMTTMP02.LCK" ]'
tm kill-session -t beside
# The first run goes on as if nothing happened: its edit is still its own.
press Escape row_has 25 'を更新します。よろしいですか？(y/n)'
press y row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "two: first run ends" kamot_ended "$dir"
check "two: the first run saved its edit" cmp -s "$dir/KAMOT.DAT" "$without_b"

# 3. The menu killed by SIGKILL once an edit is in its work file (it shows the edit first, then
#    writes it): the run ends with its message, and the next start offers the edit.
dir=$work/killed
mkdir -p "$dir"
three "$dir/KAMOT.DAT"
run_kamot "$dir"
wait_for "kill: the menu" screen_has '  1/  3曲目'
delete_second
wait_for "kill: the edit in its work file" work_file_is "$dir" "$without_b"
run_pids
kill -KILL "$menu_pid"
wait_for "kill: KAMOT ends" kamot_ended "$dir"
check "kill: KAMOT says the menu was killed" screen_has 'シグナル 9 (KILL)'
check "kill: the edit is in the work file" work_file_is "$dir" "$without_b"
run_kamot "$dir"
offered_then_saved "$dir" "kill"

# 3b. KAMOT itself killed outright (SIGKILL): its menu notices, keeps an unsaved edit in the work
#     file, gives the terminal back in the shell's modes (the shell's own screen, not the
#     alternate one), and ends; the next start offers the edit. With nothing unsaved it leaves
#     nothing behind.
dir=$work/launcher-killed
mkdir -p "$dir"
three "$dir/KAMOT.DAT"
kill_kamot() {
  run_pids
  kill -KILL "$kamot_pid"
  wait_for "$1: the menu ends with its launcher" eval "! kill -0 $menu_pid 2>/dev/null"
  wait_for "$1: the shell is back" kamot_ended "$dir"
  # The shell's modes as they stand once the menu has gone (the shell wrote "after" at once).
  tm send-keys -t e2e "stty -g >after-menu" Enter
  wait_for "$1: the modes read" test -s "$dir/after-menu"
  check "$1: terminal modes as before" cmp -s "$dir/before" "$dir/after-menu"
  check "$1: the shell's screen is back" screen_has 'shell-ready'
  rm -f "$dir/after-menu"
}
run_kamot "$dir"
wait_for "launcher killed: the menu" screen_has '  1/  3曲目'
delete_second
kill_kamot "launcher killed"
check "launcher killed: the edit is in the work file" work_file_is "$dir" "$without_b"
check "launcher killed: its record stays with it" [ -e "$dir/KMTTMP01.LCK" ]
run_kamot "$dir"
offered_then_saved "$dir" "launcher killed"
run_kamot "$dir"
wait_for "launcher killed, nothing unsaved: the menu" screen_has '  1/  2曲目'
kill_kamot "launcher killed, nothing unsaved"
check "launcher killed, nothing unsaved: nothing left" no_temporary_files "$dir"

# 4. A list file that nobody may write (mode 0444, root included): the save fails in red on
#    row 25, the list stays dirty and unchanged, and quitting without saving drops the edit.
dir=$work/readonly
mkdir -p "$dir"
three "$dir/KAMOT.DAT"
chmod 0444 "$dir/KAMOT.DAT"
run_kamot "$dir"
wait_for "0444: the menu" screen_has '  1/  3曲目'
delete_second
press Escape row_has 25 'を更新します。よろしいですか？(y/n)'
press y row_has 25 'が書き込めないじゃん(--; [Permission denied]'
check "0444: the failure in red" eval 'row_sgr 25 | grep -qF $'"'"'\e[31m'"'"''
check_soon "0444: the list file unchanged" cmp -s "$dir/KAMOT.DAT" "$work/three.dat"
check_soon "0444: its mode unchanged" eval '[ "$(stat -c %a "$dir/KAMOT.DAT")" = 444 ]'
check_soon "0444: the edit stays in the work file" work_file_is "$dir" "$without_b"
# The key that closes the message is taken by it; ESC again asks to save again.
press Space screen_lacks 'が書き込めないじゃん'
press Escape row_has 25 'を更新します。よろしいですか？(y/n)'
press n row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "0444: KAMOT ends" kamot_ended "$dir"
check "0444: the edit dropped, as chosen" [ ! -e "$dir/KMTTMP01" ]
check "0444: no temporary file beside the list" eval '[ -z "$(ls -A "$dir" | grep "^\.")" ]'

# 5. The menu started by itself beside a running KAMOT of another list: it takes a work file of
#    its own, and neither shows nor deletes the KAMOT's edit.
dir=$work/alone
mkdir -p "$dir"
three "$dir/KAMOT.DAT"
three "$dir/OTHER.DAT"
run_kamot "$dir"
wait_for "alone: KAMOT's menu" screen_has '  1/  3曲目'
delete_second
wait_for "alone: KAMOT's edit in its work file" work_file_is "$dir" "$without_b"
run_beside "alone: the menu by itself" "KMTSUB $dir/kmtx OTHER.DAT ,"
check_soon "alone: KAMOT's work file is intact" work_file_is "$dir" "$without_b"
check "alone: the menu's own files are gone" \
  eval '[ ! -e "$dir/KMTTMP02" ] && [ ! -e "$dir/KMTTMP02.LCK" ]'
tm kill-session -t beside
press Escape row_has 25 'を更新します。よろしいですか？(y/n)'
press n row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "alone: KAMOT ends" kamot_ended "$dir"

e2e_end
