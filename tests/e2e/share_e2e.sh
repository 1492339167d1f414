#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs beside other runs and other users, at a real terminal, on one shared temporary directory
# (mode 1777, as /tmp): four KAMOTs on four lists after a run ended by closing its terminal (no
# two running runs share a hand-off file); four runs of one list, all ended by closing their
# terminals (each leftover is offered in turn, newest first, and one made before the list was
# saved says so); and, where the test runs as root, a second user on the same directory (their
# files apart; a private directory, link, file or FIFO they made at root's name sends root's run
# to its state directory; KMTSUB by itself takes no name they planted).
E2E_NAME=share
source "$(dirname "$0")/lib.sh"

# Outside $work (0700), so that a second user can reach it too.
shared=$(mktemp -d /tmp/kamot-e2e-shared.XXXXXX)
chmod 1777 "$shared"
private=$shared/kamot-$(id -u)
home2=
trap 'rm -rf "$shared" ${home2:+"$home2"}; e2e_finish' EXIT

e2e_start_shell

# In session <s>: KAMOT on the list in $dir with TMP the shared directory; what the player was
# given goes to $dir/played.<s>, the exit status to $dir/rc.<s>. (The pane then stays, its screen
# to be read, until the test closes it: the sleep holds it, it waits for nothing.)
start_in() {
  local s=$1 list=$2
  shift 2
  rm -f "$dir/rc.$s"
  tm new-session -d -s "$s" -x 80 -y 25 \
    "cd $dir && env -i HOME=$work TERM=screen LANG=C.UTF-8 PATH=$build:$build/tools:/usr/bin:/bin TMP=$shared ORB_STANDIN_SECONDS=${SECONDS_TO_PLAY:-0} ORB_STANDIN_LOG=$dir/played.$s $* KAMOT $list; echo \$? >$dir/rc.$s; sleep 600"
}
has() { tm capture-pane -p -t "$1" | grep -qF -- "$2"; }
# A key, once the session's menu waits for one (a key typed while it writes is discarded).
key() {
  wait_until menu_awaits_key "$1" || true
  tm send-keys -t "$1" "$2"
}
# key_for <session> <key> <text>: the key, then the text it makes appear.
key_for() {
  key "$1" "$2"
  wait_for "$1: $3 after $2" has "$1" "$3"
}
# The KAMOT running in the session (the pane runs a shell that runs it).
kamot_of() { pgrep -x KAMOT -P "$(tm display-message -p -t "$1" '#{pane_pid}')"; }
# Closes the session's terminal (SIGHUP, as closing a terminal window) and waits for its KAMOT
# to be gone.
close_terminal() {
  local pid
  pid=$(kamot_of "$1")
  tm kill-session -t "$1"
  wait_for "$1: KAMOT gone" eval "! kill -0 $pid 2>/dev/null"
}
# The record (lock file) in the private directory that names the list.
record_of() { grep -lF -- "$dir/$1" "$private"/KMTTMP*.LCK 2>/dev/null | head -1; }
handoff_of() { sed -n 3p "$(record_of "$1")"; }
three_of() { make_list "$dir/$1.DAT" "A$1.ORB" "コメントA" "B$1.ORB" "コメントB" "C$1.ORB" "コメントC"; }

# 1. The hand-off name of a run ended by closing its terminal is given to the next run; no later
#    start removes it or gives it to another run.
dir=$work/handoff
mkdir -p "$dir"
for l in L1 L2 L3 L4; do three_of $l; done
start_in s1 L1.DAT
wait_for "handoff: L1's menu" has s1 '  1/  3曲目'
key_for s1 Down '  2/  3曲目'
key_for s1 F7 '＜＜確認＞＞'
key_for s1 y '  2/  2曲目'
check_soon "handoff: the shared directory's own files are in a private directory" \
  eval '[ "$(stat -c %a:%u "$private")" = "700:$(id -u)" ] && [ -e "$private/KMTTMP01" ] && [ ! -e "$shared/KMTTMP01" ]'
check_soon "handoff: the work file is 0600" eval '[ "$(stat -c %a "$private/KMTTMP01")" = 600 ]'
check_soon "handoff: L1's record names kmt1" eval '[ "$(handoff_of L1.DAT)" = "$private/kmt1" ]'
close_terminal s1
check_soon "handoff: L1's hand-off file went with its terminal" [ ! -e "$private/kmt1" ]
start_in s2 L2.DAT
wait_for "handoff: L2's menu" has s2 '  1/  3曲目'
check_soon "handoff: L2 is given kmt1" eval '[ "$(handoff_of L2.DAT)" = "$private/kmt1" ]'
check_soon "handoff: L1's record no longer claims it" eval '! grep -qx "$private/kmt1" "$(record_of L1.DAT)"'
start_in s3 L3.DAT
wait_for "handoff: L3's menu" has s3 '  1/  3曲目'
check_soon "handoff: L3 leaves L2's hand-off file" [ -e "$private/kmt1" ]
start_in s4 L4.DAT
wait_for "handoff: L4's menu" has s4 '  1/  3曲目'
check_soon "handoff: L4 is given a name of its own, not L2's" \
  eval '[ -n "$(handoff_of L4.DAT)" ] && [ "$(handoff_of L4.DAT)" != "$private/kmt1" ]'
# Three entries marked in L2's run and RETURN there, then RETURN in L4's while L2 plays.
# (SPACE marks and moves down.)
key_for s2 Space 'マーク：  1データ'
key_for s2 Space 'マーク：  2データ'
key_for s2 Space 'マーク：  3データ'
SECONDS_TO_PLAY=1
key s2 Enter
wait_for "handoff: L2 plays" file_has "$dir/played.s2"
key s4 Enter
wait_for "handoff: L4 has played" file_has "$dir/played.s4"
wait_for "handoff: L2 has played its three" lines_in "$dir/played.s2" 3
wait_for "handoff: L2's menu again" has s2 'マーク：  0データ'
check "handoff: L2 played its own three entries" \
  eval '[ "$(cut -f2 "$dir/played.s2" | tr "\n" " ")" = "AL2.ORB BL2.ORB CL2.ORB " ]'
check "handoff: L4 played its own entry" [ "$(cut -f2 "$dir/played.s4")" = AL4.ORB ]
for s in s2 s3 s4; do
  key_for $s Escape 'KAMOTを終了します。よろしいですか？(y/n)'
  key $s y
  wait_for "handoff: $s ends" test -s "$dir/rc.$s"
  check "handoff: $s ends with 0" [ "$(cat "$dir/rc.$s")" = 0 ]
  tm kill-session -t $s
done
check "handoff: L1's edit is still kept for it" [ -e "$(record_of L1.DAT)" ]
check "handoff: no hand-off file left" eval '! compgen -G "$private/kmt[0-9]*" >/dev/null'

# 2. Four runs of one list, each deleting a different entry, all ended by closing their
#    terminals. The next starts offer the four leftovers one at a time, newest first; once one is
#    saved, each older one says that the list was saved after its changes were made.
dir=$work/four
mkdir -p "$dir"
make_list "$dir/KAMOT.DAT" A.ORB コメントA B.ORB コメントB C.ORB コメントC D.ORB コメントD
cp "$dir/KAMOT.DAT" "$work/four.dat"
# Run n deletes entry n (of four) in session r<n>. Each Down waits for its row: keys sent ahead
# of the menu are discarded, as the menu discards keys typed ahead. The work files' times tell
# the runs apart: each run's edit is in its work file before the next run starts.
letters=(- A B C D)
# A work file of this list without entry <letter>: the one the run that deleted it wrote.
edit_kept() {
  local lock
  for lock in "$private"/KMTTMP*.LCK; do
    grep -qF -- "$dir/KAMOT.DAT" "$lock" 2>/dev/null || continue
    [ -s "${lock%.LCK}" ] && ! grep -qF "$1.ORB" "${lock%.LCK}" && return 0
  done
  return 1
}
for n in 1 2 3 4; do
  start_in r$n KAMOT.DAT
  wait_for "four: run $n's menu" has r$n '  1/  4曲目'
  for ((row = 2; row <= n; row++)); do key_for r$n Down "  $row/  4曲目"; done
  key_for r$n F7 '＜＜確認＞＞'
  key_for r$n y '/  3曲目'
  wait_for "four: run $n's edit in its work file" edit_kept "${letters[n]}"
done
for n in 1 2 3 4; do close_terminal r$n; done
check "four: four leftovers kept" [ "$(ls "$private"/KMTTMP*.LCK | xargs grep -lF "$dir/KAMOT.DAT" | wc -l)" = 4 ]
# The newest (run 4's: D deleted) first, made from the list as it stands: saved without a word.
start_in n1 KAMOT.DAT
wait_for "four: the first start's menu" has n1 '/  3曲目'
check "four: the newest leftover first" eval '! has n1 "D.ORB"'
check "four: nothing said about the list" eval '! has n1 "保存されとるで"'
key_for n1 Escape 'を更新します。よろしいですか？(y/n)'
key_for n1 y 'KAMOTを終了します。よろしいですか？(y/n)'
key n1 y
wait_for "four: the first start ends" test -s "$dir/rc.n1"
tm kill-session -t n1
make_list "$work/without-d.dat" A.ORB コメントA B.ORB コメントB C.ORB コメントC
check "four: run 4's edit saved" cmp -s "$dir/KAMOT.DAT" "$work/without-d.dat"
check "four: three leftovers still kept" [ "$(ls "$private"/KMTTMP*.LCK | xargs grep -lF "$dir/KAMOT.DAT" | wc -l)" = 3 ]
# The next (run 3's: C deleted) was made before that save: the start says so, with both times.
start_in n2 KAMOT.DAT
wait_for "four: the second start's menu" has n2 '/  3曲目'
check "four: run 3's leftover next" eval 'has n2 D.ORB && ! has n2 C.ORB'
check "four: the start says the list was saved after the changes" \
  has n2 ')の後にリストが保存されとるで('
tm capture-pane -p -t n2 >"$work/n2.txt"
# Both times to the second (a minute apart at most here: one day, unless midnight came between).
time_of_day='[0-9]{2}:[0-9]{2}:[0-9]{2}'
date_time='[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}'
check "four: with both times" \
  grep -qE "変更\(($time_of_day|$date_time)\)の後にリストが保存されとるで\(($time_of_day|$date_time)\)" "$work/n2.txt"
key_for n2 Escape 'は変更の後に保存されとるで！上書きしますか？(y/n)'
key_for n2 n 'KAMOTを終了します。よろしいですか？(y/n)'
key n2 y
wait_for "four: the second start ends" test -s "$dir/rc.n2"
tm kill-session -t n2
check "four: the list keeps the save, as chosen" cmp -s "$dir/KAMOT.DAT" "$work/without-d.dat"
check "four: two leftovers still kept" [ "$(ls "$private"/KMTTMP*.LCK | xargs grep -lF "$dir/KAMOT.DAT" | wc -l)" = 2 ]

# 3. A second user on the same shared directory (needs root to switch users).
if [ "$(id -u)" != 0 ]; then
  echo "skipped: a second user needs the test to run as root (runuser)"
elif ! command -v runuser >/dev/null; then
  echo "skipped: no runuser to switch to a second user"
else
  other=nobody
  other_uid=$(id -u $other)
  # The other user needs programs and a directory they can reach.
  home2=$(mktemp -d /tmp/kamot-e2e-user.XXXXXX)
  chmod 0755 "$home2"
  cp "$build/KAMOT" "$build/KMTSUB" "$build/tools/orb" "$home2/"
  mkdir -p "$home2/data"
  make_list "$home2/data/KAMOT.DAT" X.ORB コメントX Y.ORB コメントY
  chown -R $other "$home2/data"
  dir=$work/root2
  mkdir -p "$dir"
  three_of R
  start_in u0 R.DAT
  wait_for "user: root's menu" has u0 '  1/  3曲目'
  key_for u0 Down '  2/  3曲目'
  key_for u0 F7 '＜＜確認＞＞'
  key_for u0 y '  2/  2曲目'
  # The other user can neither plant a file in root's directory nor open root's work file.
  check "user: nothing can be planted beside root's files" \
    eval '! runuser -u $other -- sh -c "echo x >$private/KMTTMP02" 2>/dev/null'
  check "user: root's work file cannot be read" \
    eval '! runuser -u $other -- cat "$private/KMTTMP01" >/dev/null 2>&1'
  # A file planted at the old name in the shared directory itself is nothing to root's run.
  runuser -u $other -- sh -c "umask 0; echo planted >$shared/KMTTMP01" || true
  # (As start_in, for the other user.)
  tm new-session -d -s u1 -x 80 -y 25 \
    "cd $home2/data && runuser -u $other -- env -i HOME=$home2/data TERM=screen LANG=C.UTF-8 PATH=$home2:/usr/bin:/bin TMP=$shared ORB_STANDIN_SECONDS=0 $home2/KAMOT KAMOT.DAT; echo \$? >$home2/rc; sleep 600"
  wait_for "user: the other user's menu" has u1 '  1/  2曲目'
  key_for u1 Down '  2/  2曲目'
  key_for u1 F7 '＜＜確認＞＞'
  key_for u1 y '  1/  1曲目'
  check_soon "user: the other user's files in their own private directory" \
    eval '[ "$(stat -c %a:%u "$shared/kamot-$other_uid")" = "700:$other_uid" ] && [ -e "$shared/kamot-$other_uid/KMTTMP01" ]'
  check_soon "user: root's work file untouched" \
    eval '[ "$(stat -c %a:%u "$private/KMTTMP01")" = "600:0" ] && ! grep -q planted "$private/KMTTMP01"'
  key_for u1 Escape 'を更新します。よろしいですか？(y/n)'
  key_for u1 y 'KAMOTを終了します。よろしいですか？(y/n)'
  key u1 y
  wait_for "user: the other user's run ends" test -s "$home2/rc"
  check "user: the other user's run ends with 0" [ "$(cat "$home2/rc")" = 0 ]
  tm kill-session -t u1
  key_for u0 Escape 'を更新します。よろしいですか？(y/n)'
  key_for u0 y 'KAMOTを終了します。よろしいですか？(y/n)'
  key u0 y
  wait_for "user: root's run ends" test -s "$dir/rc.u0"
  tm kill-session -t u0
  make_list "$work/r-saved.dat" AR.ORB コメントA CR.ORB コメントC
  check "user: root's list saved with root's edit" cmp -s "$dir/R.DAT" "$work/r-saved.dat"

  # Root's private name made first by the other user, in four shapes: root's run goes on in its
  # state directory (which nobody else can make) and says so once, on the shell's screen.
  state=$work/.local/state/kamot
  for plant in dir link file fifo; do
    rm -rf "$shared/kamot-0" "$state"
    case $plant in
      dir) runuser -u $other -- mkdir -m 0777 "$shared/kamot-0" ;;
      link) runuser -u $other -- ln -s "$home2/data" "$shared/kamot-0" ;;
      file) runuser -u $other -- touch "$shared/kamot-0" ;;
      fifo) runuser -u $other -- mkfifo "$shared/kamot-0" ;;
    esac
    tm send-keys -t e2e "cd $dir && clear && TMP=$shared KAMOT R.DAT; echo rc=\$?" Enter
    wait_for "user: planted $plant: the menu all the same" screen_has '  1/  2曲目'
    check_soon "user: planted $plant: the run's files in the state directory" \
      eval '[ "$(stat -c %a:%u "$state")" = "700:0" ] && compgen -G "$state/KMTTMP0[0-9].LCK" >/dev/null'
    check_soon "user: planted $plant: nothing made in the planted name" eval '[ -z "$(ls -A "$home2/data" | grep -v KAMOT.DAT)" ]'
    tm send-keys -t e2e Escape
    wait_for "user: planted $plant: the quit question" screen_has 'KAMOTを終了します。よろしいですか？(y/n)'
    tm send-keys -t e2e y
    wait_for "user: planted $plant: ended" screen_has 'rc=0'
    tm capture-pane -p -J -t e2e >"$work/said.txt"
    check "user: planted $plant: said once, naming the name and where the files are" \
      eval '[ "$(grep -cF "KAMOT: $shared/kamot-0 is not" "$work/said.txt")" = 1 ] && grep -qF "the run'"'"'s files are in $state" "$work/said.txt"'
  done

  # KMTSUB by itself with a temporary name in the shared directory takes its work file where
  # KAMOT would (here TMP's private directory), never a name the other user can plant there.
  rm -rf "$shared/kamot-0"
  for n in 01 02 03; do runuser -u $other -- touch "$shared/KMTTMP$n" "$shared/KMTTMP$n.LCK"; done
  tm send-keys -t e2e "cd $dir && clear && TMP=$shared KMTSUB $shared/kmt-alone R.DAT ,; echo rc=\$?" Enter
  wait_for "alone: the menu" screen_has '  1/  2曲目'
  check_soon "alone: its work file in the private directory" eval '[ -e "$shared/kamot-0/KMTTMP01.LCK" ]'
  tm send-keys -t e2e Escape
  wait_for "alone: the quit question" screen_has 'KAMOTを終了します。よろしいですか？(y/n)'
  tm send-keys -t e2e y
  wait_for "alone: ended" screen_has 'rc=1'
  rm -f "$shared"/KMTTMP*
  rm -rf "$shared/kamot-0"
fi

e2e_end
