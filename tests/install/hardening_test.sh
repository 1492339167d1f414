#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The hardened build, when the builder gave no flags of their own: position-independent programs
# with full RELRO and immediate binding, the stack protector in the project's objects, and
# FORTIFY's checked calls where the optimiser runs.
source "$(dirname "$0")/lib.sh"
export LC_ALL=C

cache() { grep -E "^$1:" "$build/CMakeCache.txt" | cut -d= -f2-; }
if [ "$(cache KAMOT_HARDENING)" != ON ] || [ -n "$(cache CMAKE_CXX_FLAGS)" ] ||
   [ -n "$(cache CMAKE_EXE_LINKER_FLAGS)" ]; then
  echo "flags of the builder's own: nothing added, nothing to check"
  exit 0
fi
for program in KAMOT KMTSUB tools/orb; do
  check "$program: a position-independent executable" \
    grep -q "DYN (Position-Independent Executable" <<<"$(readelf -hW "$build/$program")"
  check "$program: full RELRO" grep -q GNU_RELRO <<<"$(readelf -lW "$build/$program")"
  check "$program: bound at start (BIND_NOW)" grep -q BIND_NOW <<<"$(readelf -dW "$build/$program")"
done
objects=$(find "$build/CMakeFiles" -path '*kamot_*.dir/*' -name '*.o')
check "the project's objects were found" [ -n "$objects" ]
undefined=$(for o in $objects; do nm -u "$o"; done | awk '{ print $2 }' | sort -u)
check "the stack protector in the project's objects" grep -qx "__stack_chk_fail" <<<"$undefined"
if [ "$(cache CMAKE_BUILD_TYPE)" != Debug ]; then
  check "FORTIFY's checked calls in the project's objects" grep -qE '^__[a-z]+_chk$' <<<"$undefined"
fi
finish
