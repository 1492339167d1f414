#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# KAMOT's console guard at a real terminal: ESC during playback brings the continue question
# after the entry (y plays on, n returns to the menu, nothing is asked after the last entry, an
# endless list stops that way); Ctrl+C, Ctrl+Z and Ctrl+\ do nothing, in the player and in the
# menu; a stop and go (SIGSTOP, then fg) shows the question or the menu again and takes raw
# mode back; a resize reaches the menu; SIGTERM to KAMOT ends the menu with it and gives the
# terminal back as it was.
#
# The player here is a bash script that logs the first byte typed to it, reading its own
# terminal in raw mode, where a Ctrl+C, Ctrl+Z or Ctrl+\ that got through would be that byte.
E2E_NAME=guard
source "$(dirname "$0")/lib.sh"

mkdir -p "$work/bin"
ln -s "$source_dir/tests/fixtures/kmtsub" "$work/bin/kmtsub"
cp "$build/KAMOT" "$work/bin/KAMOT"  # a launcher runs the menu program beside it
cat >"$work/bin/orb" <<'EOF'
#!/bin/bash
stty raw -echo
printf 'ORB %s\n' "$2" >>"$GUARD_LOG"
printf 'playing %s\r\n' "$2"
printf 'KEY %s\n' "$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' ')" >>"$GUARD_LOG"
EOF
chmod +x "$work/bin/orb"

# The entries played so far and the keys that reached the player, each as one line.
plays() { grep '^ORB ' "$dir/log" 2>/dev/null | cut -d' ' -f2 | tr '\n' ' ' || true; }
keys() { grep '^KEY ' "$dir/log" 2>/dev/null | cut -d' ' -f2 | tr '\n' ' ' || true; }
menu_runs() { grep -c '^KMTSUB ' "$dir/log" 2>/dev/null || true; }
plays_are() { [ "$(plays)" = "$1" ]; }
question() { screen_has '再生を続けますか？(y/n)＝'; }

# Runs KAMOT in a fresh directory with the stand-in menu following the steps given.
start_scripted() {
  dir=$work/$1
  mkdir -p "$dir"
  printf '%b' "$2" >"$dir/menu"
  run_kamot "$dir" "PATH=$work/bin:\$PATH" "KAMOT_FIXTURE_DIR=$dir" "GUARD_LOG=$dir/log"
}

e2e_start_shell

# 1. Three entries, twice. First pass: Ctrl+C, Ctrl+Z and Ctrl+\ during the first entry do
# nothing; ESC during the second brings the question after it; y plays the third. Second pass:
# ESC during the second and n: back to the menu, the third is not played.
start_scripted three '2 0 0 A B C\n2 0 0 A B C\n1\n'
wait_for "the first entry" plays_are "A "
for key in C-c C-z 'C-\'; do tm send-keys -t e2e "$key"; done
press x plays_are "A B "
check "break keys: the player got only the key after them" [ "$(keys)" = "78 " ]
press Escape question
check "ESC: the player got it too" [ "$(keys)" = "78 1b " ]
press y plays_are "A B C "
press x plays_are "A B C A "
press x plays_are "A B C A B "
press Escape question
press n kamot_ended "$dir"
check "no: the third was not played" plays_are "A B C A B "
check "no: the menu ran again" [ "$(menu_runs)" = 3 ]
check "three: exit status 0" [ "$(cat "$dir/rc")" = 0 ]
check "three: terminal modes as before" cmp -s "$dir/before" "$dir/after"

# 2. ESC during the last entry asks nothing: playback ends as it would, the menu runs again.
start_scripted last '2 0 0 A B C\n1\n'
wait_for "the first entry" plays_are "A "
press x plays_are "A B "
press x plays_are "A B C "
press Escape kamot_ended "$dir"
check "last: the menu ran again without a question" [ "$(menu_runs)" = 2 ]
check "last: exit status 0" [ "$(cat "$dir/rc")" = 0 ]

# 3. An endless list of three goes round until ESC and n.
start_scripted endless '0x12 0 0 A B C\n1\n'
wait_for "the first entry" plays_are "A "
press x plays_are "A B "
press x plays_are "A B C "
press x plays_are "A B C A "
press Escape question
press n kamot_ended "$dir"
check "endless: stopped after the entry with ESC" plays_are "A B C A "
check "endless: the menu ran again" [ "$(menu_runs)" = 2 ]

# 4. A stop and go: the run stopped by SIGSTOP (as a job of the shell, which then takes the
# terminal back in its own modes), then `fg`. At the continue question the question is shown
# again and answered as before; in the real menu (5. below) the menu is painted again and keys
# are keys again, not echoed or held for a line. KAMOT is the shell's only command here: a stop
# ends a list of commands.
pane_tty=$(tm display-message -p -t e2e '#{pane_tty}')
raw_again() { stty -F "$pane_tty" -a | grep -q -- '-icanon'; }
# stop_and_go <pid of KAMOT> <what shows again>: the job stopped, the shell's prompt, fg.
stop_and_go() {
  kill -STOP -- "-$1"
  wait_for "the shell says the job stopped" screen_has 'Stopped'
  tm send-keys -t e2e fg Enter
  wait_for "$2 shown again after fg" "${@:2}"
  wait_until raw_again || true
  check "stop and go: raw mode again" raw_again
}
dir=$work/stop
mkdir -p "$dir"
printf '%b' '2 0 0 A B\n1\n' >"$dir/menu"
tm send-keys -t e2e "cd $dir && clear && PATH=$work/bin:\$PATH KAMOT_FIXTURE_DIR=$dir GUARD_LOG=$dir/log TMP=$dir KAMOT" Enter
wait_for "the first entry" plays_are "A "
press Escape question
kamot=$(pgrep -P "$(tm display-message -p -t e2e '#{pane_pid}')" -x KAMOT)
# The question is the last thing on the screen again, after the shell's lines.
question_last() { screen_text | grep -v '^$' | tail -1 | grep -qF '再生を続けますか？(y/n)＝'; }
stop_and_go "$kamot" question_last
press n eval '! kill -0 '"$kamot"' 2>/dev/null'
check "stop and go: n answered the question" plays_are "A "

# 5. The real menu: the break keys change nothing; a resize reaches it; SIGTERM to KAMOT ends
# the menu with it, removes the hand-off file and gives the terminal back.
dir=$work/menu
mkdir -p "$dir"
list=()
for i in 1 2 3; do
  make_orb "$dir/WORK$i.ORB" "title 曲その$i" "producer 作者$i" "text 本文$i"
  list+=("WORK$i.ORB" "コメント$i")
done
make_list "$dir/KAMOT.DAT" "${list[@]}"
run_kamot "$dir"
wait_for "the menu" screen_has '  1/  3曲目'
shell=$(tm display-message -p -t e2e '#{pane_pid}')
kamot=$(pgrep -P "$shell" -x KAMOT)
menu=$(pgrep -P "$kamot" -x KMTSUB)
whole=$(screen_text)
for key in C-c C-z 'C-\'; do tm send-keys -t e2e "$key"; done
press Down screen_has '  2/  3曲目'
same_but_the_counter() { [ "$(screen_text)" = "${whole/  1\/  3曲目/  2\/  3曲目}" ]; }
check "menu: the break keys changed nothing" same_but_the_counter
check "menu: still running" kill -0 "$menu"

tm resize-window -t e2e -x 60 -y 20
wait_for "the notice at 60x20" screen_has '画面を 80x24 以上にしてください（いま 60x20、キー無効）'
tm resize-window -t e2e -x 80 -y 25
wait_for "the menu whole again at 80x25" same_but_the_counter

handoff_exists() { compgen -G "$dir/kmt[0-9]*" >/dev/null; }

check_soon "the hand-off file's name is reserved" handoff_exists
kill -TERM "$kamot"
wait_for "KAMOT ended by SIGTERM" kamot_ended "$dir"
check "SIGTERM: the status of the signal" [ "$(cat "$dir/rc")" = 143 ]
menu_gone() { ! kill -0 "$menu" 2>/dev/null; }
check "SIGTERM: the menu program is gone" menu_gone
check "SIGTERM: no hand-off file left" eval '! handoff_exists'
check "SIGTERM: nothing changed, nothing left in TMP" no_temporary_files "$dir"
check "SIGTERM: terminal modes as before" cmp -s "$dir/before" "$dir/after"
check "SIGTERM: the shell's screen is back" screen_has 'shell-ready'

# The real menu stopped and continued (its own run, as 4.): painted again whole, and its keys
# work.
tm send-keys -t e2e "clear && TMP=$dir KAMOT" Enter
wait_for "the menu (stop and go)" screen_has '  1/  3曲目'
stopped=$(pgrep -P "$shell" -x KAMOT)
menu_whole() { [ "$(screen_text)" = "$whole" ]; }
stop_and_go "$stopped" menu_whole
press Down screen_has '  2/  3曲目'
press Escape screen_has 'KAMOTを終了します。よろしいですか？(y/n)'
press y eval '! kill -0 '"$stopped"' 2>/dev/null'

e2e_end
