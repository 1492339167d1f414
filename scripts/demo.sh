#!/usr/bin/env bash
# Builds everything, makes the demo library of generated works and starts KAMOT in it, with the
# stand-in player and the picture program on PATH and the demo's title and backdrop installed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
build="$PWD/build/default"
# Installed into the build tree, with the generated title and backdrop beside the launcher (16
# colours, 640x400: gxgen made them), so that the pictures show first; gx draws them.
prefix="$build/demo-install"
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$build/pictures/KAMOT_T.GX" "$build/pictures/KAMOT_B.GX" "$prefix/bin/"
cd "$build/demo"
# The works are searched as "./NAME.ORB", short enough for the list whatever the checkout.
ORBDT=. PATH="$prefix/bin:$PATH" exec "$prefix/bin/KAMOT"
