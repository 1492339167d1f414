#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C and C++ sources are written as .clang-format says: prints each file clang-format would
# change (with the first lines of the change) and fails when there is one. To write a file so:
# clang-format -i FILE.
#
# Run with the source directory as its argument (ctest does).
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"
if ! command -v clang-format >/dev/null; then
  echo "format: clang-format is not installed (scripts/setup.sh installs it)"
  exit 1
fi
broken=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" 2>/dev/null; then
    echo "$file: not as .clang-format writes it:"
    diff <(cat "$file") <(clang-format "$file") | head -12 || true
    broken=1
  fi
done < <(find host screen protocol menu launcher tools tests bench \
  \( -name "*.cc" -o -name "*.hh" -o -name "*.c" -o -name "*.h" \) -print0 | sort -z)
if ((broken)); then
  echo "format: FAILED"
  exit 1
fi
echo "format: every source is written as .clang-format says"
