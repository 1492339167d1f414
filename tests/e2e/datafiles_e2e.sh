#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Data files at a real terminal: with no list, KAMOT lists the data files of the current
# directory with comments made from them (title " By." producer, or the start of the text);
# i shows a work's information; f·2 searches another directory typed in its prompt and adds
# the files not listed yet. The work file the search writes is gone when KAMOT ends.
E2E_NAME=datafiles
source "$(dirname "$0")/lib.sh"

dir=$work/lib
more=$work/more
mkdir -p "$dir" "$more"
make_orb "$dir/SONG.ORB" "title 夜の歌" "producer アン" "text 歌詞"
make_orb "$dir/PLAIN.ORB" 'text \e[33m  こんにちは' 'text 　　世界　です'
make_orb "$dir/INFO.ORB" \
  "short_title 短い題" "title 長い題名の作品" "subtitle 副題" "work_form 1" "genre 7" \
  "completed 1995/04/01" "modify_permission 3" "reprint_permission 2" "collaboration 1" \
  "sound_source 9" "picture_format 9" 'memo 一行目\n二行目' "composer 作曲家" \
  "arranger 編曲家" "lyricist 作詞家" "illustrator 絵師" "writer 文筆家" "effects 効果係" \
  "producer 製作所" "cooperator 協力隊" "text 本文"
make_orb "$more/EXTRA.ORB" "title 追加の曲" "producer ボブ"
make_orb "$more/song.orb" "title 同じ名前" "producer 別人"

e2e_start_shell
# LIST.DAT does not exist: the menu searches the current directory.
run_kamot "$dir" -- LIST.DAT
wait_for "the menu" screen_has '  1/  3曲目'
check "found: title By. producer" screen_has 'SONG.ORB      夜の歌 By.アン'
check "found: the text, cleaned" screen_has 'PLAIN.ORB     こんにちは 世界 です'
check "found: a title over the short title" screen_has 'INFO.ORB      長い題名の作品 By.製作所'
check_soon "the search wrote the work file" [ -s "$dir/KMTTMP01" ]

# i on INFO.ORB: twenty labels with their values.
info_row=$(screen_text | grep -n 'INFO.ORB' | cut -d: -f1)
for ((n = 2; n <= info_row - 5; n++)); do press Down screen_has "  $n/  3曲目"; done
press_for i '［作品情報］'
fields=(
  'タイトル(短)：短い題' 'タイトル　　：長い題名の作品' 'サブタイトル：副題'
  '作品形態　　：音楽' 'ジャンル　　：ゲームミュージック' '完成日　　　：1995/04/01'
  '改変許可　　：改変自由' '転載許可　　：許可を得れば可' '合作希望　　：望まない'
  '対応音源　　：GS系' '画像ﾌｫｰﾏｯﾄ　：その他' 'メモ　　　　：一行目 '
  '作曲者　　　：作曲家' '編曲者　　　：編曲家' '作詞者　　　：作詞家' '作画者　　　：絵師'
  '著述者　　　：文筆家' '効果担当　　：効果係' '製作者　　　：製作所' '協力者　　　：協力隊'
)
for ((k = 0; k < 20; k++)); do
  check "information row $((k + 1)): ${fields[k]}" row_has $((k + 4)) "│${fields[k]}"
done
check "information: the memo's first line only" screen_lacks '二行目'
check "information: the closing line" row_has 24 '<<Hit any Key !!>>'
position=$(row 2 | grep -o '[0-9]/  3曲目')
press Down screen_lacks '［作品情報］'
check "information: the closing key does not move the cursor" screen_has "$position"

# f·2: the prompt shows the data directory; ^Y clears it, the other directory is typed in.
press_for F2 '検索ディレクトリ名を入力　<CR>で終了  <HELP>で操作説明'
check "prompt: the current directory" row_has 23 "│$dir "
press C-y row_has 23 '│                '
type_text "$more" row_has 23 "│$more "
press_for Enter '/  4曲目'
check "f·2: the new file added at the end" row_has 9 'EXTRA.ORB     追加の曲 By.ボブ'
check "f·2: a name already listed is not added again" screen_lacks '同じ名前'
work_file_has() { iconv -f CP932 -t UTF-8 "$dir/KMTTMP01" 2>/dev/null | grep -qF -- "$1"; }
check_soon "f·2: the work file holds the added file" work_file_has "$more/EXTRA.ORB"

# Quit without saving: no list file is made, and the work file is deleted with the rest.
press Escape row_has 25 'LIST.DATを更新します。よろしいですか？(y/n)'
press n row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "KAMOT ends" kamot_ended "$dir"
check "end: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
check "end: no list file saved" [ ! -e "$dir/LIST.DAT" ]
check "end: no temporary file left" no_temporary_files "$dir"
check "end: the terminal modes as before" cmp -s "$dir/before" "$dir/after"

e2e_end
