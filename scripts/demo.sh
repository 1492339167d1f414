#!/usr/bin/env bash
# Builds everything, makes the demo library of generated works and starts KAMOT in it, with the
# stand-in player on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
build="$PWD/build/default"
cd "$build/demo"
# The works are searched as "./NAME.ORB", short enough for the list whatever the checkout.
ORBDT=. PATH="$build:$build/tools:$PATH" exec "$build/KAMOT"
