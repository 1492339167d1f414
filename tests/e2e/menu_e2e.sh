#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The typical use at a real terminal: KAMOT shows the list, three entries marked out of order
# play in that order through the stand-in player, the menu comes back where it was with no
# marks, the quit question can be declined and then accepted; KAMOT leaves no temporary file
# and the terminal modes as they were. A resize while the menu runs repaints it.
E2E_NAME=menu
source "$(dirname "$0")/lib.sh"

dir=$work/run
mkdir -p "$dir"
ten_entry_library "$dir" "producer 作者%i"
cp "$dir/KAMOT.DAT" "$work/KAMOT.DAT.made"

e2e_start_shell
run_kamot "$dir" ORB_STANDIN_LOG=$dir/log ORB_STANDIN_SECONDS=1.5
wait_for "the menu" screen_has '  1/ 10曲目'
check "list: entry 0 on screen row 6" row_has 6 'WORK00.ORB    コメント0'
check "list: entry 9 on screen row 15" row_has 15 'WORK09.ORB    コメント9'
check "list: the cursor bar on entry 0" row_reversed 6
check "labels on row 25" row_has 25 'Ｏｒｂ  読込   一覧'
handoff_reserved() { compgen -G "$dir/kmt[0-9]*" >/dev/null; }
check_soon "the hand-off file's name is reserved in TMP" handoff_reserved

# Entries 7, 2 and 5 (screen rows 13, 8 and 11), marked in that order; the cursor moves down
# after each mark.
for n in 2 3 4 5 6 7 8; do press Down screen_has " $n/ 10曲目"; done
press Space screen_has 'マーク：  1データ'
check "mark: the cursor moved on to entry 8" screen_has '  9/ 10曲目'
for n in 8 7 6 5 4 3; do press Up screen_has " $n/ 10曲目"; done
press Space screen_has 'マーク：  2データ'
press Down screen_has '  5/ 10曲目'
press Down screen_has '  6/ 10曲目'
press Space screen_has 'マーク：  3データ'
marked_rows() { screen_text | grep -n '^ ┃\*' | cut -d: -f1 | tr '\n' ' '; }
check "mark: rows 8, 11 and 13 carry the mark" [ "$(marked_rows)" = "8 11 13 " ]
check "mark: the cursor bar on entry 6" row_reversed 12

# f·3 lists them in the order marked; ESC closes the list.
press_for F3 '＜＜再生データ一覧（選択順）＞＞'
check "selection list: entry 7 first" row_has 6 '│   WORK07.ORB    コメント7'
check "selection list: then entry 2" row_has 7 '│   WORK02.ORB    コメント2'
check "selection list: then entry 5" row_has 8 '│   WORK05.ORB    コメント5'
press Escape screen_lacks '再生データ一覧'

# RETURN plays the three in that order; then the menu is back at the same page and cursor.
send_key Enter
wait_for "three plays logged" lines_in "$dir/log" 3
wait_for "the menu again" screen_has 'マーク：  0データ'
check "play: the player got the paths in the order marked" \
  [ "$(cat "$dir/log")" = $'/e\tWORK07.ORB\n/e\tWORK02.ORB\n/e\tWORK05.ORB' ]
check "play: the cursor where it was" screen_has '  7/ 10曲目'
check "play: the cursor bar where it was" row_reversed 12
check "play: no marks left" [ -z "$(marked_rows)" ]
check "play: the first page" row_has 6 'WORK00.ORB'

# ESC during a work asks, after it, whether to go on; n ends the playback and the menu comes
# back, with no work played after the question. Four are marked, so that an ESC that reaches a
# busy machine's launcher only in the third work is still asked about. The two marked checks
# fail while the launcher does not watch for ESC during playback: the key then only ends the
# work that is playing.
for n in 1 2 3 4; do press Space screen_has "マーク：  ${n}データ"; done
send_key Enter
wait_for "the second work playing" screen_has '再生中: WORK07.ORB'
send_key Escape
played_at_question=""
if wait_until screen_has '再生を続けますか？(y/n)＝'; then
  echo "ok: ESC: the continue question"
  played_at_question=$(tail -n +4 "$dir/log")
  send_key n
else
  fail "ESC: the continue question (needs the launcher's ESC watch)"
fi
wait_for "the menu after the break" screen_has 'マーク：  0データ'
played=$(tail -n +4 "$dir/log")
# The works up to the one the ESC came in (the second, or on a busy machine the third), and none
# after the question.
stopped_at_break() {
  [ "$played" = "$played_at_question" ] || return 1
  local two=$'/e\tWORK06.ORB\n/e\tWORK07.ORB'
  [ "$played" = "$two" ] || [ "$played" = "$two"$'\n/e\tWORK08.ORB' ]
}
check "ESC: no work after the break (needs the launcher's ESC watch)" stopped_at_break
check "ESC: the cursor where it was" screen_has ' 10/ 10曲目'

# A resize repaints the menu: larger shows it at the top left, smaller than 80x25 cannot show
# it, back at 80x25 it is whole again.
whole=$(screen_text)
screen_is_whole() { [ "$(screen_text | head -25 | sed 's/ *$//')" = "$(sed 's/ *$//' <<<"$whole")" ]; }
tm resize-window -t e2e -x 100 -y 30
wait_for "the menu at 100x30" screen_is_whole
rest_blank() { [ -z "$(screen_text | sed -n '26,30p' | tr -d ' ')" ]; }
check "resize: nothing below the menu at 100x30" rest_blank
tm resize-window -t e2e -x 60 -y 20
wait_for "the notice at 60x20" screen_has '画面を 80x24 以上にしてください'
tm resize-window -t e2e -x 80 -y 25
wait_for "the menu whole again at 80x25" screen_is_whole

# ESC on a clean list asks only the quit question; n brings the labels back.
press Escape row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
check "quit: no save question for a clean list" screen_lacks 'を更新します'
press n row_has 25 'Ｏｒｂ  読込   一覧'
check "quit declined: the menu stays" screen_has ' 10/ 10曲目'

# ESC and y: the farewell, no temporary file left, the terminal modes as before.
press Escape row_has 25 'KAMOTを終了します。'
send_key y
wait_for "KAMOT ends" kamot_ended "$dir"
check "end: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
check "end: the farewell" screen_has 'ありがとう！！まったね～　(^-^)/~'
check "end: no temporary file left" no_temporary_files "$dir"
check "end: the terminal modes as before" cmp -s "$dir/before" "$dir/after"
check "end: the list file untouched" cmp -s "$dir/KAMOT.DAT" "$work/KAMOT.DAT.made"

e2e_end
