#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keys as particular terminals send them: st's Delete and Insert with TERM=st-256color (and
# keypad-transmit mode on while keys are read), a terminal's colour answer and a bracketed
# paste whose end never comes, in the line editor. None of them becomes text, acts as another
# key or leaves the keys deaf; and a paste at a question answers nothing.
E2E_NAME=keys
source "$(dirname "$0")/lib.sh"

dir=$work/run
mkdir -p "$dir"
make_list "$dir/KAMOT.DAT" A.ORB コメントA B.ORB コメントB

keypad() { [ "$(tm display -p -t e2e '#{keypad_cursor_flag}#{keypad_flag}')" = "$1" ]; }
bytes() { tm send-keys -t e2e -H "$@"; }  # raw bytes, as the terminal itself would send them

e2e_start_shell
run_kamot "$dir" TERM=st-256color
wait_for "the menu" screen_has '  1/  2曲目'
check "keypad-transmit mode while keys are read" keypad 11

# st's Delete without keypad-transmit mode, ESC [ P, is kitty's F1: here it is no f·1, so the
# menu is still there for Down.
bytes 1b 5b 50
press Down screen_has '  2/  2曲目'

# f·8: the path. ^A goes home; st's Delete takes the A, its Insert switches to overwrite.
press_for F8 'データ名を入力　<CR>で終了  <HELP>で操作説明'
type_text ABCD row_has 23 '│ABCD '
send_key C-a
bytes 1b 5b 50
wait_for "st's Delete deletes" row_has 23 '│BCD '
bytes 1b 5b 34 68
type_text X row_has 23 '│XCD '
# A colour answer (OSC 11, ended by ST) while the field is edited is not typed.
bytes 1b 5d 31 31 3b 72 67 62 3a 30 30 30 30 2f 30 30 30 30 2f 30 30 30 30 1b 5c
type_text Y row_has 23 '│XYD '
check "the colour answer left nothing in the field" screen_lacks rgb
# A paste whose end never comes: after a pause Enter acts again.
bytes 1b 5b 32 30 30 7e 7a 7a
wait_for "the pasted text" row_has 23 '│XYzz '
sleep 0.3  # the user's pause, which ends the paste: the pause is the input
press_for Enter 'コメントを入力　<CR>で終了  <HELP>で操作説明'
type_text c row_has 23 '│c '
press_for Enter '  2/  3曲目'
check "the new entry, pasted text and all" row_has 8 'XYzz          c'

# A paste answers no question: f·7 and a pasted "yes" leave the entry; a typed n keeps it.
press_for F7 'よろしいですか？　<y/n>：'
bytes 1b 5b 32 30 30 7e 79 65 73 1b 5b 32 30 31 7e
# The n comes after the paste: had the pasted y answered, the entry would be gone by then.
press n screen_lacks 'よろしいですか？　<y/n>：'
check "a pasted yes deletes nothing" row_has 8 'XYzz          c'

press Escape row_has 25 'を更新します。よろしいですか？(y/n)'
press n row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "KAMOT ends" kamot_ended "$dir"
check "keypad-transmit mode off again" keypad 00
check "end: the terminal modes as before" cmp -s "$dir/before" "$dir/after"

e2e_end
