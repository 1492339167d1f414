#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs, the picture program and the demo library of generated works (nothing of
# the tests) and starts KAMOT in it, with the stand-in player and gx on PATH and the demo's
# generated title and backdrop beside the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target KAMOT KMTSUB orb gx demo demo_pictures
build="$PWD/build/default"
# The launcher and the menu program copied to a directory of their own, with the generated title
# and backdrop beside them (16 colours, 640x400: gxgen made them), so that the pictures show
# first; gx draws them. (The build's own KAMOT shows no pictures.)
demo_bin="$build/demo-bin"
mkdir -p "$demo_bin"
cp "$build/KAMOT" "$build/KMTSUB" "$build/pictures/KAMOT_T.GX" "$build/pictures/KAMOT_B.GX" \
  "$demo_bin/"
cd "$build/demo"
# The works are searched as "./NAME.ORB", short enough for the list whatever the checkout.
ORBDT=. PATH="$build/tools:$PATH" exec "$demo_bin/KAMOT"
