#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An installed KAMOT (cmake --install into a prefix) started in a directory of data files: the
# menu lists them, and the first save makes the user's data directory and writes the list
# there; nothing is written into the installation or the data directory.
E2E_NAME=installed
source "$(dirname "$0")/lib.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
before=$(cd "$prefix" && find . -printf '%p %s %T@\n' | sort)
dir=$work/songs
mkdir -p "$dir"
make_orb "$dir/SONG.ORB" "title 夜明け" "producer アン" "text 歌詞"
data=$work/.local/share/kamot  # the pane's HOME is $work

e2e_start_shell
run_kamot "$dir" "PATH=$prefix/bin:\$PATH"
wait_for "the search lists the data file" screen_has 'SONG.ORB'
check_soon "no data directory before the save" [ ! -e "$data" ]
press Escape row_has 25 'を更新します。よろしいですか？(y/n)'
press y row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "KAMOT ends" kamot_ended "$dir"
check "exit status 0" [ "$(cat "$dir/rc")" = 0 ]
check "the list saved in the user's data directory" \
  grep -qF "SONG.ORB" "$data/KAMOT.DAT"
check "the data directory is the user's alone" [ "$(stat -c %a "$data")" = 700 ]
check "the shell's screen names the list file" \
  screen_has "KAMOT: the list file is $data/KAMOT.DAT"
check "nothing written into the installation" \
  [ "$(cd "$prefix" && find . -printf '%p %s %T@\n' | sort)" = "$before" ]
check "no list in the directory of data files" [ ! -e "$dir/KAMOT.DAT" ]

# The next start finds the saved list there.
run_kamot "$dir" "PATH=$prefix/bin:\$PATH"
wait_for "the saved list" screen_has 'SONG.ORB'
press Escape row_has 25 'KAMOTを終了します。よろしいですか？(y/n)'
send_key y
wait_for "KAMOT ends again" kamot_ended "$dir"
e2e_end
