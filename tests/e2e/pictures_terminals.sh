#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The title and the backdrop in real terminals: KAMOT with the demo's pictures in kitty (kitty
# graphics protocol: the backdrop under the menu), in mlterm and in xterm started as a VT340
# (sixel: the title only), each on a private X display (Xvfb), keys pressed as real key events,
# the window read back by pixel:
#   - after the start, the title's colours fill the window, to its bottom right corner (xterm
#     answers no question on its pixels: the relay passes them on), and no cursor (drawn in
#     orange) shows over it;
#   - after a key, the menu: in kitty the backdrop's colours between its letters and under its
#     black cells, with its text drawn over them, also after a playback (placed again) and in
#     the 80x24 view, where screen and picture are the 25-row view less its first row; in the
#     others nothing of the title is left;
#   - after the farewell, nothing of either picture is left;
#   - kitty in its own default window (71x20): the title's place shows the size notice at once;
#   - kitty with a backdrop whose right half is transparent: after the help window has closed,
#     nothing of it shows through there (kitty 0.26 draws old text through transparent points:
#     the picture is laid onto black first).
#   pictures_terminals.sh [kitty|mlterm|xterm ...]      (default: all three)
set -euo pipefail
build=${KAMOT_BUILD_DIR:?}
terminals=("$@")
((${#terminals[@]})) || terminals=(kitty mlterm xterm)
for tool in Xvfb xdotool import convert "${terminals[@]}"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh)"; exit 77; }
done

scratch=$(mktemp -d)
xvfb="" term=""
cleanup() {
  # KAMOT_SHOTS=DIR keeps the screenshots for a look.
  [ -n "${KAMOT_SHOTS:-}" ] && mkdir -p "$KAMOT_SHOTS" && cp "$scratch"/*.png "$KAMOT_SHOTS/" 2>/dev/null
  [ -n "$term" ] && kill "$term" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_CONFIG_HOME=$scratch/home/.config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The programs beside the pictures, as the demo installs them, and three works.
mkdir -p "$scratch/bin" "$scratch/lib"
cp "$build/KAMOT" "$build/KMTSUB" "$build/tools/gx" "$build/tools/orb" "$scratch/bin/"
cp "$build/pictures/KAMOT_T.GX" "$build/pictures/KAMOT_B.GX" "$scratch/bin/"
for f in "$build"/demo/*.ORB; do cp "$f" "$scratch/lib/"; done
cat >"$scratch/run.sh" <<EOF
#!/bin/sh
cd "$scratch/lib" && ORBDT=. ORB_STANDIN_SECONDS=1 PATH="$scratch/bin:\$PATH" "$scratch/bin/KAMOT"
echo done >"$scratch/ended"
sleep 60  # the window stays open with the farewell for its shot; the test closes it
EOF
chmod +x "$scratch/run.sh"

source "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$scratch"

source "$(dirname "$0")/../support/checks.sh"
source "$(dirname "$0")/../support/procs.sh"

# The share of the window's pixels within 8% of a colour (not black).
share() {
  convert "$1" -alpha off -fuzz 8% -fill black +opaque "$2" -fill white -opaque "$2" \
    -colorspace gray -format '%[fx:mean]' info:
}
# The share of light pixels (text drawn in white or light grey), in the right half with `right`.
light_share() {
  local crop=()
  [ "${2:-}" = right ] && crop=(-gravity east -crop 50%x100%+0+0 +repage)
  convert "$1" -alpha off "${crop[@]}" -colorspace gray -threshold 70% -format '%[fx:mean]' info:
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

shot() { import -window "$wid" "$scratch/$1.png" 2>/dev/null; }
same_shot() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
# Takes shots until `condition NAME` holds or 15 seconds have passed.
wait_for() {
  local name=$1 condition=$2
  for _ in $(seq 60); do
    shot "$name" && "$condition" "$scratch/$name.png" && return 0
    sleep 0.25
  done
  return 1
}
# The same, on a shot that is the same as the one before it: the terminal has drawn all that
# was sent to it (a frame of the screen before, in a window of the new size, looks right too).
wait_settled() {
  local name=$1 condition=$2 last=$scratch/$1-last.png
  rm -f "$last"
  for _ in $(seq 60); do
    if shot "$name"; then
      [ -e "$last" ] && same_shot "$scratch/$name.png" "$last" &&
        "$condition" "$scratch/$name.png" && return 0
      cp "$scratch/$name.png" "$last"
    fi
    sleep 0.25
  done
  return 1
}

# The run's menu program (KAMOT runs it, and again after every playback).
run_menu() {
  local kamot
  kamot=$(pgrep -f -x "$scratch/bin/KAMOT") && pgrep -P "$kamot" -x KMTSUB
}
# The bytes a process has written so far: the menu's to the terminal.
written() { awk '$1 == "wchar:" { print $2 }' "/proc/$1/io" 2>/dev/null; }
# menu_drew <pid> <bytes>: the menu has written more than that and waits for a key again: it
# has drawn what the key or the resize before made it draw.
menu_drew() { [ "$(written "$1")" -gt "$2" ] 2>/dev/null && in_poll "$1"; }
# menu_again <pid>: another menu program than that one waits for a key: the menu is back after
# a playback.
menu_again() {
  local menu
  menu=$(run_menu) && [ "$menu" != "$1" ] && in_poll "$menu"
}
press() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --window "$wid" "$1"
}

# The share of a colour in the bottom right corner of the window (a tenth of each side).
corner_share() {
  convert "$1" -alpha off -gravity southeast -crop 10%x10%+0+0 +repage -fuzz 8% -fill black \
    +opaque "$2" -fill white -opaque "$2" -colorspace gray -format '%[fx:mean]' info:
}
# The title's red band and dark green field, which reaches the bottom right corner; the
# backdrop's dark blue; no orange cursor.
title_shown() {
  above "$(share "$1" 'rgb(255,0,0)')" 0.08 && above "$(share "$1" 'rgb(0,170,0)')" 0.15 &&
    above "$(corner_share "$1" 'rgb(0,170,0)')" 0.5
}
# Shot $1 (24 rows) is shot $2 (25 rows) without its first row, within a few pixels.
same_but_first_row() {
  local w h row differ
  w=$(identify -format %w "$1")
  h=$(identify -format %h "$1")
  row=$(($(identify -format %h "$2") / 25))  # one text row
  convert "$2" -crop "${w}x${h}+0+$row" +repage "$scratch/cropped.png"
  differ=$(compare -metric AE -fuzz 15% "$1" "$scratch/cropped.png" null: 2>&1 || true)
  below "$differ" "$((w * h / 20))"
}
no_cursor() { below "$(share "$1" 'rgb(255,128,0)')" 0.00005; }
no_title() { below "$(share "$1" 'rgb(255,0,0)')" 0.01; }
backdrop_shown() { no_title "$1" && above "$(share "$1" 'rgb(0,0,170)')" 0.2; }
menu_shown() { no_title "$1" && above "$(light_share "$1")" 0.01; }
ended() { [ -e "$scratch/ended" ] && no_title "$1"; }

kitty_window() {  # COLS ROWS
  LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o remember_window_size=no -o cursor=#ff8000 \
    -o cursor_blink_interval=0 -o initial_window_width="$1"c -o initial_window_height="$2"c \
    "$scratch/run.sh" >/dev/null 2>&1 &
}
open_window() {
  term=$!
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --pid "$term" 2>/dev/null | tail -1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ]
}
close_window() {
  kill "$term" 2>/dev/null || true
  wait "$term" 2>/dev/null || true
  term=""
}

for terminal in "${terminals[@]}"; do
  echo "== $terminal"
  rm -f "$scratch/ended" "$scratch/lib/KAMOT.DAT"
  case $terminal in
    kitty) kitty_window 80 25 ;;
    mlterm) mlterm -g 80x25 --crbg='#ff8000' -e "$scratch/run.sh" >/dev/null 2>&1 & ;;
    xterm) xterm -ti vt340 -geometry 80x25 -bg white -cr '#ff8000' -xrm '*cursorBlink: false' \
             -e "$scratch/run.sh" >/dev/null 2>&1 & ;;
    *) echo "FAIL: unknown terminal $terminal"; exit 1 ;;
  esac
  if ! open_window; then
    check "$terminal: the window opened" false
    continue
  fi
  check "$terminal: the title picture fills the window after the start" wait_for "$terminal-title" title_shown
  check "$terminal: no cursor over the title" no_cursor "$scratch/$terminal-title.png"
  press space
  if [ "$terminal" = kitty ]; then
    check "$terminal: the backdrop under the menu, its text drawn over it" \
      wait_settled "$terminal-menu" backdrop_shown
    check "$terminal: the menu's text is there" menu_shown "$scratch/$terminal-menu.png"
    press Down
    moved() { backdrop_shown "$1" && ! same_shot "$1" "$scratch/$terminal-menu.png"; }
    check "$terminal: the backdrop stays while the cursor moves" wait_for "$terminal-scrolled" moved
    # A work played (the stand-in player shows it for a second), and the menu back: the
    # backdrop placed again.
    menu=$(run_menu)
    press Return
    wait_until menu_again "$menu" || fail "$terminal: the menu again after the playback"
    check "$terminal: the backdrop placed again after a playback" \
      wait_settled "$terminal-played" backdrop_shown
    # The 80x24 view: a row fewer.
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    menu=$(run_menu) drawn=$(written "$menu")
    xdotool windowsize --sync "$wid" "$WIDTH" "$((HEIGHT * 24 / 25))" 2>/dev/null || true
    wait_until menu_drew "$menu" "$drawn" || fail "$terminal: the menu drawn at 80x24"
    check "$terminal: the backdrop in the 80x24 view" wait_settled "$terminal-view24" backdrop_shown
    # Back to 25 rows: the 80x24 view is the 25-row screen without its first row, picture and
    # text alike (the picture placed again each time, never a row off).
    drawn=$(written "$menu")
    xdotool windowsize --sync "$wid" "$WIDTH" "$HEIGHT" 2>/dev/null || true
    wait_until menu_drew "$menu" "$drawn" || fail "$terminal: the menu drawn at 80x25 again"
    check "$terminal: the backdrop in the 25-row view again" wait_settled "$terminal-view25" backdrop_shown
    check "$terminal: the 80x24 view shows the 25-row screen less its first row" \
      same_but_first_row "$scratch/$terminal-view24.png" "$scratch/$terminal-view25.png"
  else
    check "$terminal: the menu, nothing of the title left" wait_for "$terminal-menu" menu_shown
    check "$terminal: no backdrop without graphics under the text" \
      below "$(share "$scratch/$terminal-menu.png" 'rgb(0,0,170)')" 0.02
  fi
  # y to each question once it is drawn (the save question where the list is new, then the quit
  # question): a question takes only keys pressed after it shows. A y that nothing was drawn after
  # (no question took it) is pressed again.
  menu=$(run_menu) drawn=$(written "$menu")
  press Escape
  next_question() { [ -e "$scratch/ended" ] || menu_drew "$menu" "$drawn"; }
  for _ in $(seq 6); do
    wait_until next_question || true
    [ -e "$scratch/ended" ] && break
    drawn=$(written "$menu")
    press y
  done
  check "$terminal: after the farewell nothing of either picture is left" wait_for "$terminal-farewell" ended
  check "$terminal: ... nor of the backdrop" below "$(share "$scratch/$terminal-farewell.png" 'rgb(0,0,170)')" 0.01
  close_window
done

# kitty's own default window is smaller than the screen: the size notice at once, in the title's
# place, never a black window waiting for a key.
if [[ " ${terminals[*]} " == *" kitty "* ]]; then
  echo "== kitty 71x20"
  rm -f "$scratch/ended" "$scratch/lib/KAMOT.DAT"
  kitty_window 71 20
  if open_window; then
    notice_shown() { no_title "$1" && above "$(light_share "$1")" 0.0005; }
    check "kitty 71x20: the size notice at once" wait_for "kitty-small" notice_shown
  else
    check "kitty 71x20: the window opened" false
  fi
  close_window

  echo "== kitty, a backdrop with transparency"
  rm -f "$scratch/ended" "$scratch/lib/KAMOT.DAT"
  convert -size 640x400 xc:none -fill 'rgb(0,0,170)' -draw 'rectangle 0,0 319,399' \
    "PNG32:$scratch/bin/KAMOT_B.GX"
  kitty_window 80 25
  if open_window; then
    wait_for "kitty-clear-title" title_shown || true
    press space
    wait_settled "kitty-clear-menu" menu_shown || fail "kitty, transparency: the menu"
    # The help window (HELP, here End) shown and closed again.
    menu=$(run_menu) drawn=$(written "$menu")
    press End
    wait_until menu_drew "$menu" "$drawn" || fail "kitty, transparency: the help window drawn"
    help_shown() { ! same_shot "$1" "$scratch/kitty-clear-menu.png"; }
    check "kitty, transparency: the help window shown" wait_for "kitty-clear-help" help_shown
    drawn=$(written "$menu")
    press Escape
    wait_until menu_drew "$menu" "$drawn" || fail "kitty, transparency: the help window closed"
    wait_settled "kitty-clear-after" true || fail "kitty, transparency: the menu again"
    before=$(light_share "$scratch/kitty-clear-menu.png" right)
    after=$(light_share "$scratch/kitty-clear-after.png" right)
    check "kitty: nothing of the help window shows through the transparent half ($before, then $after)" \
      below "$after" "$(awk -v b="$before" 'BEGIN { print b * 1.2 + 0.001 }')"
  else
    check "kitty, transparency: the window opened" false
  fi
  close_window
fi

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
