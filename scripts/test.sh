#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the unit and real-terminal tests with warnings as
# errors, then the unit tests and fuzz targets again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
