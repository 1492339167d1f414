#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Random kill -9 trials at a real terminal (tmux, 80x25), with the run's files where a user's
# are by default: TMP unset, so in the state directory ($HOME/.local/state/kamot).
#
#   bash scripts/crash-trials.sh [TRIALS [SEED]]     (200 trials, seed 1 by default)
#
# Each trial starts KAMOT on one list, makes a few changes (an entry deleted with f·7, one added
# with f·8, two new data files found by the search of f·2, the list saved with ESC and y, then n
# to stay), each one waited for until the menu
# asks for the next key (by then it is in the work file), and then makes one more and kills
# KMTSUB, KAMOT or both with SIGKILL: either once it is done, or 0 to 30 ms after its last key.
# Then it checks that the list file is whole (as last saved, or as the save under way would
# have made it), starts KAMOT again on the list, saves what it offers and ends, and checks:
#   - no completed change lost: the list now holds every change waited for, and the one under
#     way either whole or not at all;
#   - nothing left behind: no work file, record or hand-off file in the state directory after
#     that clean end.
# Prints a line for each trial (what was killed, in which change, when) and the totals; exits 1 when one did.
# Needs the ci build (cmake --preset ci && cmake --build --preset ci), tmux and iconv.
set -uo pipefail
trials=${1:-200}
RANDOM=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
export KAMOT_SOURCE_DIR=$root KAMOT_BUILD_DIR=${KAMOT_BUILD_DIR:-$root/build/ci}
E2E_NAME=crash
source "$root/tests/e2e/lib.sh"
set +e

dir=$work/list
state=$work/.local/state/kamot
mkdir -p "$dir"
entries=()  # the list as the changes waited for have made it: "path|comment"
for i in 1 2 3 4 5 6; do entries+=("A$i.ORB|comment$i"); done
cursor=0
added=0
searched=0

# write_list <file> <entry...>: the list file those entries make (as the menu saves it).
write_list() {
  local out=$1 e args=()
  shift
  for e in "$@"; do args+=("${e%%|*}" "${e#*|}"); done
  if ((${#args[@]})); then make_list "$out" "${args[@]}"; else : >"$out"; fi
}
write_list "$dir/KAMOT.DAT" "${entries[@]}"
cp "$dir/KAMOT.DAT" "$work/saved"

e2e_start_shell
pane=$(tm display-message -p -t e2e '#{pane_pid}')
kamot_pid() { pgrep -x KAMOT -P "$pane"; }
count_shown() { screen_has "/$(printf '%3d' "$1")曲目"; }
awaits() { [ -n "$(menu_pid)" ] && menu_awaits_key; }
# step <key> <command...>: the key once the menu waits for one, then the command comes true.
step() {
  local key=$1
  shift
  wait_until awaits || return 1
  tm send-keys -t e2e "$key"
  wait_until "$@"
}
typed() {  # typed <text> <command...>
  local text=$1
  shift
  wait_until awaits || return 1
  tm send-keys -t e2e -l -- "$text"
  wait_until "$@"
}

# KAMOT started afresh on the list: true once its menu shows.
start_run() {
  rm -f "$work/rc"
  # (The quotes keep the typed command from looking like its output.)
  tm send-keys -t e2e "clear; cd $dir && echo ready''-$t" Enter
  wait_until screen_has "ready-$t" || return 1
  tm send-keys -t e2e "KAMOT; echo \$? >$work/rc" Enter
  wait_until screen_has '曲目'
}

# The data files in the list's directory, in the directory's own order (the search's), that no
# entry names yet (by the name without its extension, in any case, as the search compares).
unlisted() {
  local name e listed=" "
  for e in "${entries[@]}"; do
    e=${e%%|*}
    e=${e##*/}
    listed+="${e%.*} "
  done
  listed=${listed^^}
  ls -U "$dir" | while read -r name; do
    [[ $name == *.ORB && $listed != *" ${name%.ORB} "* ]] && echo "$name"
  done
}

# The change to make next, and what it makes of the list: sets $op, $last_key and $pending
# (the entries after it, "|"-joined, in pending_entries).
pending_entries=()
plan_change() {
  local n=${#entries[@]} r=$((RANDOM % 100)) name
  if ((r >= 75 && !dirty)); then r=$((RANDOM % 75)); fi  # nothing to save yet
  if ((r >= 30 && r < 75 && n >= 10)); then r=0; fi  # long enough
  if ((r < 30 && n <= 2)); then r=30; fi
  if ((r < 30)); then
    op=delete
    pending_entries=("${entries[@]:0:cursor}" "${entries[@]:cursor+1}")
  elif ((r < 55)); then
    op=add
    added=$((added + 1))
    pending_entries=("${entries[@]}" "N$added.ORB|new$added")
  elif ((r < 75)); then
    # Two new data files for the search to find, and none else it would.
    op=search
    searched=$((searched + 1))
    while read -r name; do rm -f "$dir/$name"; done < <(unlisted)
    make_orb "$dir/S$searched.ORB" "title s$searched"
    make_orb "$dir/T$searched.ORB" "title t$searched"
    pending_entries=("${entries[@]}")
    while read -r name; do
      name=${name%.ORB}
      pending_entries+=("$dir/$name.ORB|${name,,} By.")  # the title: the name in lower case
    done < <(unlisted)
  else
    op=save
    pending_entries=("${entries[@]}")
  fi
}
# The keys of the change but the last; then the last one, sent as it is.
change_before_last() {
  local n=${#entries[@]}
  case $op in
    delete) step F7 screen_has '＜＜確認＞＞' ;;
    add)
      step F8 screen_has 'データ名を入力' &&
        typed "N$added.ORB" screen_has "N$added.ORB" &&
        step Enter screen_has 'コメントを入力' &&
        typed "new$added" screen_has "new$added"
      ;;
    save) step Escape screen_has 'を更新します。よろしいですか？(y/n)' ;;
    search) step F2 screen_has '検索ディレクトリ名を入力' ;;
  esac
}
last_key() {
  case $op in
    delete) echo y ;;
    add | search) echo Enter ;;
    save) echo y ;;
  esac
}
# After the last key: the change is done and the menu waits for the next key.
change_done() {
  case $op in
    delete | add | search) count_shown "${#pending_entries[@]}" && awaits ;;
    save) screen_has 'KAMOTを終了します。よろしいですか？(y/n)' && awaits ;;
  esac
}
commit_change() {
  entries=("${pending_entries[@]}")
  ((cursor >= ${#entries[@]})) && cursor=$((${#entries[@]} - 1))
  dirty=1
  if [ "$op" = save ]; then
    dirty=0
    write_list "$work/saved" "${entries[@]}"
    step n screen_lacks 'KAMOTを終了します' || return 1
  fi
  return 0
}
# A move of the cursor, now and then, so that deletes take different entries.
move_cursor() {
  local n=${#entries[@]}
  if ((RANDOM % 2 && cursor + 1 < n)); then
    step Down screen_has "$(printf '%3d/%3d' $((cursor + 2)) "$n")曲目" || return 1
    cursor=$((cursor + 1))
  elif ((cursor > 0)); then
    step Up screen_has "$(printf '%3d/%3d' "$cursor" "$n")曲目" || return 1
    cursor=$((cursor - 1))
  fi
  return 0
}
gone() { ! kill -0 "$1" 2>/dev/null; }
# gone_soon <pid>: it ends within a second.
gone_soon() {
  local i
  for ((i = 0; i < 20; i++)); do
    gone "$1" && return 0
    sleep 0.05
  done
  return 1
}

# The run ended through its clean-up: the list saved as offered, then the quit question.
save_and_end() {
  local i
  for ((i = 0; i < 100; i++)); do
    if screen_has 'KAMOTを終了します。よろしいですか？(y/n)'; then
      tm send-keys -t e2e y
      wait_until test -s "$work/rc"
      return
    elif screen_has 'よろしいですか？(y/n)' || screen_has '上書きしますか？(y/n)'; then
      tm send-keys -t e2e y
      wait_until screen_has 'KAMOTを終了します。よろしいですか？(y/n)'
    elif awaits; then
      tm send-keys -t e2e Escape
      wait_until eval 'screen_has "(y/n)" || ! awaits'
    else
      sleep 0.05
    fi
  done
  return 1
}

bad=0 lost=0 damaged=0 left=0 stuck=0
declare -A killed_in killed_by
during=0
report() {
  echo "trial $t ($op, $target, $when): $*"
  bad=$((bad + 1))
}
stuck() {
  report "$@"
  stuck=$((stuck + 1))
  show_screen
}
for ((t = 1; t <= trials; t++)); do
  op=- target=- when=- dirty=0 bad_before=$bad
  start_run || { stuck "no menu"; break; }
  cursor=0
  ok=1
  for ((c = 1 + RANDOM % 3; c > 0 && ok; c--)); do
    if move_cursor && plan_change && change_before_last && step "$(last_key)" change_done &&
      commit_change; then :; else ok=0; fi
  done
  ((ok)) || { stuck "a change did not come"; break; }
  move_cursor || { stuck "the cursor did not move"; break; }
  plan_change
  write_list "$work/pending" "${pending_entries[@]}"
  [ "$op" = save ] && cp "$work/pending" "$work/pending-save" || cp "$work/saved" "$work/pending-save"
  change_before_last || { stuck "the change did not begin"; break; }
  targets=(KMTSUB both KAMOT)
  target=${targets[RANDOM % 3]}
  killed_in[$op]=$((${killed_in[$op]:-0} + 1))
  killed_by[$target]=$((${killed_by[$target]:-0} + 1))
  kamot=$(kamot_pid)
  menu=$(menu_pid)
  wait_until awaits
  if ((RANDOM % 3 == 0)); then
    # Done, and waited for: from now on it must be kept.
    step "$(last_key)" change_done || { stuck "the change did not come"; break; }
    when=after
  else
    delay=$((RANDOM % 31))
    during=$((during + 1))
    when="+${delay}ms"
    tm send-keys -t e2e "$(last_key)"
    sleep "$(printf '0.%03d' "$delay")"
  fi
  case $target in
    KMTSUB) kill -9 "$menu" ;;
    both) kill -9 "$kamot" "$menu" ;;
    KAMOT)
      kill -9 "$kamot"
      # The menu left behind ends by itself, or is killed as well.
      gone_soon "$menu" || kill -9 "$menu" 2>/dev/null
      ;;
  esac
  wait_until eval 'gone "$menu" && gone "$kamot"'
  if ! cmp -s "$dir/KAMOT.DAT" "$work/saved" && ! cmp -s "$dir/KAMOT.DAT" "$work/pending-save"; then
    report "the list file is neither as saved nor as being saved"
    damaged=$((damaged + 1))
  fi
  # Whatever the terminal shows now (KAMOT's farewell, the shell), the next run starts afresh.
  wait_until test -s "$work/rc" || tm send-keys -t e2e Enter
  start_run || { stuck "no menu after the kill"; break; }
  save_and_end || { stuck "the run after the kill did not end"; break; }
  if cmp -s "$dir/KAMOT.DAT" "$work/pending"; then
    entries=("${pending_entries[@]}")
  elif [ "$op" != save ] && [ "$when" != after ] && write_list "$work/kept" "${entries[@]}" &&
    cmp -s "$dir/KAMOT.DAT" "$work/kept"; then
    :  # the change under way was not made
  else
    report "a change was lost: the list holds $(iconv -f CP932 -t UTF-8 "$dir/KAMOT.DAT" | tr '\r\n' ' ')"
    lost=$((lost + 1))
    entries=()
    while IFS= read -r path && IFS= read -r comment; do entries+=("${path%$'\r'}|${comment%$'\r'}"); done \
      < <(iconv -f CP932 -t UTF-8 "$dir/KAMOT.DAT")
  fi
  cp "$dir/KAMOT.DAT" "$work/saved"
  ((bad == bad_before)) && echo "trial $t ($op, $target, $when): ok"
  if ! no_temporary_files "$state"; then
    report "left in the state directory: $(ls "$state" | tr '\n' ' ')"
    left=$((left + 1))
    rm -f "$state"/KMTTMP[0-9]* "$state"/kmt[0-9]*
  fi
done
echo "$((t - 1)) trials: $lost with a change lost, $damaged with the list damaged, $left with files left, $stuck stuck"
echo "killed in: $(for k in delete add search save; do printf '%s %s, ' "$k" "${killed_in[$k]:-0}"; done)" \
  "killed: $(for k in KMTSUB KAMOT both; do printf '%s %s, ' "$k" "${killed_by[$k]:-0}"; done)" \
  "right after the last key: $during of them"
((bad == 0))
