#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A locale that is not in UTF-8 (LANG=C) in a terminal that is: the menu puts up its warning
# until the terminal's answer says that it reads UTF-8 all the same, and then shows the
# screen, whose keys work as ever. And the terminal (tmux, which answers only the cursor
# position and the device attributes) is sent none of the modes it did not say it has.
E2E_NAME=charset
source "$(dirname "$0")/lib.sh"

dir=$work/run
mkdir -p "$dir"
make_orb "$dir/WORK00.ORB" "title 曲" "producer 作者" "text 本文"
make_list "$dir/KAMOT.DAT" WORK00.ORB "コメント0"

e2e_start_shell
tm pipe-pane -t e2e -o "cat >>$dir/output"
run_kamot "$dir" LANG=C LC_ALL=C
wait_for "the menu" screen_has 'Ｏｒｂデータ再生メニュー'
check "the warning is gone" screen_lacks 'not in UTF-8'
# The warning is drawn until the terminal's answer comes; where the answer comes before the
# first frame, the screen is drawn at once. Either way no warning follows the screen.
first_at() { grep -boaF -- "$2" "$1" | head -1 | cut -d: -f1; }
warning_before_screen() {
  local warning screen
  warning=$(first_at "$1" 'This terminal is not in UTF-8')
  screen=$(first_at "$1" 'Ｏｒｂデータ再生メニュー')
  [ -n "$screen" ] && { [ -z "$warning" ] || [ "$warning" -lt "$screen" ]; }
}
check_soon "no warning after the screen" warning_before_screen "$dir/output"
check "the list" screen_has 'WORK00.ORB    コメント0'
press Escape row_has 25 'KAMOTを終了します。'
send_key y
wait_for "KAMOT ends" kamot_ended "$dir"
check "end: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
# The pane's output reaches the file through a pipe, after the screen: what KAMOT wrote is all
# there once the shell's next line is. (The quotes keep the typed command from matching.)
tm send-keys -t e2e "echo output''-done" Enter
wait_for "the pane's output in its file" grep -qF output-done "$dir/output"
check "no modifyOtherKeys sent" bash -c "! grep -qF \$'\\e[>4;2m' '$dir/output'"
check "no kitty protocol sent" bash -c "! grep -qF \$'\\e[>1u' '$dir/output'"
check "no synchronized output sent" bash -c "! grep -qF '2026' '$dir/output'"

e2e_end
