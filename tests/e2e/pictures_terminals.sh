#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The title and the backdrop in real terminals: KAMOT with the demo's pictures in kitty (kitty
# graphics protocol: the backdrop under the menu) and in mlterm (sixel: the title only), each on
# a private X display (Xvfb), keys pressed as real key events, the window read back by pixel:
#   - after the start, the title's colours fill the window;
#   - after a key, the menu: in kitty the backdrop's colours between its letters and under its
#     black cells, with its text drawn over them; in mlterm nothing of the title is left;
#   - after the farewell, nothing of either picture is left.
#   pictures_terminals.sh [kitty|mlterm ...]      (default: both)
set -euo pipefail
build=${KAMOT_BUILD_DIR:?}
terminals=("$@")
((${#terminals[@]})) || terminals=(kitty mlterm)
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
cd "$scratch/lib" && ORBDT=. PATH="$scratch/bin:\$PATH" "$scratch/bin/KAMOT"
echo done >"$scratch/ended"
sleep 60
EOF
chmod +x "$scratch/run.sh"

source "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$scratch"

source "$(dirname "$0")/../support/checks.sh"

# The share of the window's pixels within 8% of a colour (not black).
share() {
  convert "$1" -alpha off -fuzz 8% -fill black +opaque "$2" -fill white -opaque "$2" \
    -colorspace gray -format '%[fx:mean]' info:
}
# The share of light pixels (text drawn in white or light grey).
light_share() {
  convert "$1" -alpha off -colorspace gray -threshold 70% -format '%[fx:mean]' info:
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

shot() { import -window "$wid" "$scratch/$1.png" 2>/dev/null; }
# Takes shots until `condition NAME` holds or 15 seconds have passed.
wait_for() {
  local name=$1 condition=$2
  for _ in $(seq 60); do
    shot "$name" && "$condition" "$scratch/$name.png" && return 0
    sleep 0.25
  done
  return 1
}
press() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --window "$wid" "$1"
}

# The title's red band and dark green field; the backdrop's dark blue.
title_shown() { above "$(share "$1" 'rgb(255,0,0)')" 0.08 && above "$(share "$1" 'rgb(0,170,0)')" 0.15; }
no_title() { below "$(share "$1" 'rgb(255,0,0)')" 0.01; }
backdrop_shown() { no_title "$1" && above "$(share "$1" 'rgb(0,0,170)')" 0.2; }
menu_shown() { no_title "$1" && above "$(light_share "$1")" 0.01; }
ended() { [ -e "$scratch/ended" ] && no_title "$1"; }

for terminal in "${terminals[@]}"; do
  echo "== $terminal"
  rm -f "$scratch/ended" "$scratch/lib/KAMOT.DAT"
  case $terminal in
    kitty)
      LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o remember_window_size=no \
        -o initial_window_width=80c -o initial_window_height=25c "$scratch/run.sh" \
        >/dev/null 2>&1 &
      ;;
    mlterm) mlterm -g 80x25 -e "$scratch/run.sh" >/dev/null 2>&1 & ;;
    *) echo "FAIL: unknown terminal $terminal"; exit 1 ;;
  esac
  term=$!
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --pid "$term" 2>/dev/null | tail -1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    check "$terminal: the window opened" false
    continue
  fi
  check "$terminal: the title picture fills the window after the start" wait_for "$terminal-title" title_shown
  press space
  if [ "$terminal" = kitty ]; then
    check "$terminal: the backdrop under the menu, its text drawn over it" \
      wait_for "$terminal-menu" backdrop_shown
    check "$terminal: the menu's text is there" menu_shown "$scratch/$terminal-menu.png"
    press Down
    sleep 0.5
    shot "$terminal-scrolled"
    check "$terminal: the backdrop stays while the cursor moves" backdrop_shown "$scratch/$terminal-scrolled.png"
  else
    check "$terminal: the menu, nothing of the title left" wait_for "$terminal-menu" menu_shown
    check "$terminal: no backdrop without graphics under the text" \
      below "$(share "$scratch/$terminal-menu.png" 'rgb(0,0,170)')" 0.02
  fi
  # The quit question takes only keys pressed after it is shown: y until the run has ended.
  press Escape
  for _ in $(seq 20); do
    sleep 0.5
    [ -e "$scratch/ended" ] && break
    press y
  done
  check "$terminal: after the farewell nothing of either picture is left" wait_for "$terminal-farewell" ended
  check "$terminal: ... nor of the backdrop" below "$(share "$scratch/$terminal-farewell.png" 'rgb(0,0,170)')" 0.01
  kill "$term" 2>/dev/null || true
  wait "$term" 2>/dev/null || true
  term=""
done

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
