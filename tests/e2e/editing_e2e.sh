#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Editing the list at a real terminal: f·8 adds an entry typed in UTF-8 (the editing help
# shown halfway and editing going on after it), f·7 deletes one after its confirmation (no
# keeps it), and quitting with save leaves the list file in Shift-JIS with CR LF line ends.
E2E_NAME=editing
source "$(dirname "$0")/lib.sh"

dir=$work/run
mkdir -p "$dir"
make_list "$dir/KAMOT.DAT" A.ORB コメントA B.ORB コメントB C.ORB コメントC

e2e_start_shell
run_kamot "$dir"
wait_for "the menu" screen_has '  1/  3曲目'

# f·8: the path, with the editing help (HELP) in the middle of typing it.
press_for F8 'データ名を入力　<CR>で終了  <HELP>で操作説明'
type_text NEW row_has 23 '│NEW '
press_for End '入力編集操作'
check "editing help: its first line" screen_has '^S, ←'
check "editing help: its last line" screen_has '^J, HELP：このウィンドウ'
press q screen_lacks '入力編集操作'
check "editing help: the closing key is not typed" row_has 23 '│NEW '
type_text .ORB row_has 23 '│NEW.ORB '
# The comment, typed as UTF-8; ソ and 表 have a trail byte 5Ch in Shift-JIS.
press_for Enter 'コメントを入力　<CR>で終了  <HELP>で操作説明'
comment='ソフト表示の新曲'
type_text "$comment" row_has 23 "│$comment "
press_for Enter '  1/  4曲目'
check "add: the new entry at the end" row_has 9 "NEW.ORB       $comment"
check "add: the cursor stays" row_reversed 6

# f·7 on entry 1: the confirmation names it; n keeps it, y deletes it.
press Down screen_has '  2/  4曲目'
press_for F7 '＜＜確認＞＞'
check "delete: the question" screen_has '以下のデータを削除します。'
check "delete: the path" screen_has 'データ名：B.ORB'
check "delete: the comment" screen_has 'コメント：コメントB'
check "delete: yes or no" screen_has 'よろしいですか？　<y/n>：'
press n screen_lacks '＜＜確認＞＞'
check "delete declined: the entry stays" row_has 7 'B.ORB         コメントB'
press_for F7 '＜＜確認＞＞'
press y screen_has '  2/  3曲目'
check "delete: the next entry moves up" row_has 7 'C.ORB         コメントC'
check "delete: the new entry follows it" row_has 8 'NEW.ORB'
check "delete: nothing below" row_has 9 '┃                '

# ESC: the save question names the list file; yes saves, then yes to the quit question.
press Escape row_has 25 'を更新します。よろしいですか？(y/n)'
press y row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "KAMOT ends" kamot_ended "$dir"
check "end: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
expected=$work/expected.dat
make_list "$expected" A.ORB コメントA C.ORB コメントC NEW.ORB "$comment"
check "saved: Shift-JIS with CR LF, in list order" cmp "$dir/KAMOT.DAT" "$expected"
check "saved: the comment reads back from CP932" \
  grep -qF "$comment" <(iconv -f CP932 -t UTF-8 "$dir/KAMOT.DAT")
check "end: no temporary file left" no_temporary_files "$dir"
check "end: the terminal modes as before" cmp -s "$dir/before" "$dir/after"

e2e_end
