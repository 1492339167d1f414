#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as the README makes it for a distribution: the package preset (the shared
# runtime, no tests) built from the source tree in a scratch directory, cpack -G DEB without a
# warning, and lintian with nothing to say beyond information: no error, no warning, and no
# override needed.
source "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

command -v lintian >/dev/null || { fail "lintian is not installed (scripts/setup.sh installs it)"; finish; }
tree=$scratch/build
(cd "$source_dir" && cmake --preset package -B "$tree" && cmake --build "$tree" -j "$(nproc)") \
  >"$scratch/build.log" 2>&1 || { tail -30 "$scratch/build.log"; exit 1; }
(cd "$tree" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
warned=$(grep -iE -A3 'warning' "$scratch/build.log" "$scratch/cpack.log" || true)
check "the build and cpack warn of nothing${warned:+: $warned}" [ -z "$warned" ]
deb=$tree/kamot_${version}_$(dpkg --print-architecture).deb
check "the package is made" [ -f "$deb" ]

check "the programs use the shared runtime" \
  grep -q "NEEDED.*libstdc++" <<<"$(objdump -p "$tree/KMTSUB")"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6 libtinfo6 liburing2; do
  check "Depends names $library ($depends)" grep -qxF "$library" <<<"$names"
done
check "no lintian overrides in it" eval '! dpkg-deb -c "$deb" | grep -q lintian'
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 && status=0 || status=$?
said=$(grep -E '^[EW]: ' "$scratch/lintian.log" || true)
check "lintian: no error, no warning (status $status)${said:+: $said}" [ "$status" = 0 ] && [ -z "$said" ]
finish
