#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The size most terminals open at: at 80x24 the menu shows rows 2-25 of its screen and is fully
# usable (an F7 question answered, a playback) without asking the terminal to grow; every cell
# carries the black background; smaller than 80x24 a notice shows and keys pressed meanwhile do
# nothing.
E2E_NAME=view24
E2E_ROWS=24
source "$(dirname "$0")/lib.sh"

dir=$work/run
mkdir -p "$dir"
ten_entry_library "$dir"

e2e_start_shell
run_kamot "$dir" ORB_STANDIN_LOG=$dir/log ORB_STANDIN_SECONDS=0.3
wait_for "the menu" screen_has '  1/ 10曲目'
check "24 rows: the title row on top" row_has 1 'Ｏｒｂデータ再生メニュー'
check "24 rows: entry 0 on row 5" row_has 5 'WORK00.ORB    コメント0'
check "24 rows: the cursor bar on entry 0" row_reversed 5
check "24 rows: the labels on the last row" row_has 24 'Ｏｒｂ  読込   一覧'
check "24 rows: the window keeps its size" [ "$(tm display-message -p -t e2e '#{window_height}')" = 24 ]
check "24 rows: every cell on the black background" all_cells_black

# F7 on entry 1 asks in a pop-up; y deletes it.
press Down screen_has '  2/ 10曲目'
press_for F7 '以下のデータを削除します。'
check "F7: the question names entry 1" screen_has 'データ名：WORK01.ORB'
check "F7: the pop-up on the black background" all_cells_black
press y screen_has '  2/  9曲目'
check "F7: entry 1 gone" screen_lacks 'WORK01.ORB'
check "F7: the pop-up gone" screen_lacks '以下のデータを削除します。'

# RETURN plays the entry under the cursor; the menu comes back whole.
send_key Enter
wait_for "one play logged" lines_in "$dir/log" 1
wait_for "the menu again" screen_has '  2/  9曲目'
check "play: the player got WORK02" [ "$(cat "$dir/log")" = $'/e\tWORK02.ORB' ]
check "play: entry 0 on row 5 again" row_has 5 'WORK00.ORB    コメント0'
check "play: the cursor bar on entry 2" row_reversed 6

# Below 80x24 only the notice shows, and keys do nothing: F7 y and RETURN would delete and play.
tm resize-window -t e2e -x 80 -y 23
wait_for "the notice at 80x23" screen_has '画面を 80x24 以上にしてください（いま 80x23、キー無効）'
menu=$(menu_pid)
check "notice: the menu is found" [ -n "$menu" ]
read_before=$(bytes_read "$menu")
tm send-keys -t e2e F7
tm send-keys -t e2e y
tm send-keys -t e2e Enter
# The menu has read the keys (ESC [ 1 8 ~, y, CR: 7 bytes) before the resize that follows.
wait_for "the menu reads the keys" menu_has_read "$menu" $((read_before + 7))
tm resize-window -t e2e -x 80 -y 24
wait_for "the menu at 80x24 again" row_has 5 'WORK00.ORB    コメント0'
check "notice: no entry deleted" screen_has '  2/  9曲目'
check "notice: no question" screen_lacks '以下のデータを削除します。'
check "notice: nothing played" [ "$(wc -l <"$dir/log")" = 1 ]

# ESC: the list changed, so first the save question (n), then the quit question (y).
press Escape row_has 24 'を更新します。よろしいですか？(y/n)'
press n row_has 24 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "KAMOT ends" kamot_ended "$dir"
check "end: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
check "end: the terminal modes as before" cmp -s "$dir/before" "$dir/after"

e2e_end
