#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the front page's pictures again: docs/title.png (the demo's title, as kitty shows it
# through its graphics protocol) and docs/menu.png (the menu in kitty at 80x25, two entries
# marked, the bar on the seventh), each with term-shot, the shared screenshot tool, on a private
# X display. The demo library and the programs are those of scripts/demo.sh.
#   bash scripts/screenshots.sh [TERM_SHOT]      (default: ../shared/tools/term-shot)
set -euo pipefail
cd "$(dirname "$0")/.."
shot_tool=${1:-../shared/tools/term-shot}
[ -x "$shot_tool" ] || { echo "no term-shot at $shot_tool: name it as the argument" >&2; exit 1; }
shot_tool=$(realpath "$shot_tool")
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target KAMOT KMTSUB orb gx demo demo_pictures
build="$PWD/build/default"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The launcher with the title only (the menu's picture on black, as every terminal shows it),
# and the demo's works.
mkdir "$scratch/bin" "$scratch/lib"
cp "$build/KAMOT" "$build/KMTSUB" "$build/pictures/KAMOT_T.GX" "$scratch/bin/"
cp "$build"/demo/*.ORB "$scratch/lib/"
cat >"$scratch/run.sh" <<EOF
#!/bin/sh
cd "$scratch/lib" && ORBDT=. PATH="$build/tools:\$PATH" exec "$scratch/bin/KAMOT"
EOF
chmod +x "$scratch/run.sh"
# 00: the title after the start; then a key for the menu, two marks, the bar down to the 7th.
(cd "$scratch" && "$shot_tool" --terminal kitty --geometry 80x25 --wait 4 --pause 1 \
  --keys "space Down space Down Down space Down" shot -- "$scratch/run.sh") >/dev/null
# A palette of their own keeps them small; the screen has few colours.
convert "$scratch/shot-00.png" PNG8:docs/title.png
convert "$scratch/shot-07.png" -dither None -colors 32 PNG8:docs/menu.png
echo "docs/title.png docs/menu.png"
