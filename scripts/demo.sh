#!/usr/bin/env bash
# Builds the programs and the demo library of generated works (nothing of the tests) and starts
# KAMOT in it, with the stand-in player on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target KAMOT KMTSUB orb demo
build="$PWD/build/default"
cd "$build/demo"
# The works are searched as "./NAME.ORB", short enough for the list whatever the checkout.
ORBDT=. PATH="$build/tools:$PATH" exec "$build/KAMOT"
