#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What cmake --install --strip puts in a prefix, and how the installed KAMOT finds its own: the
# menu program only under libexec (one planted in the current directory or on PATH never runs),
# the stand-in player there after the user's own, and the list in the user's data directory
# (made at the first save), never in the install tree. Then the install removed as the README
# says, by its manifest: nothing of it is left.
source "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" --strip >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; exit 1; }
for program in bin/KAMOT libexec/kamot/KMTSUB libexec/kamot/orb libexec/kamot/gx; do
  check "$program is stripped" eval '! readelf -SW "$prefix/$program" | grep -qE "[.](debug_info|symtab) "'
done
programs=$(cd "$prefix" && find . -type f -perm -u+x | sort | tr '\n' ' ')
check "the programs: KAMOT in bin, KMTSUB, orb and gx in libexec/kamot ($programs)" \
  [ "$programs" = "./bin/KAMOT ./libexec/kamot/KMTSUB ./libexec/kamot/gx ./libexec/kamot/orb " ]
check "bin holds KAMOT and kamot only" [ "$(ls "$prefix/bin" | tr '\n' ' ')" = "KAMOT kamot " ]
check "no orbgen unless the tools are asked for" [ -z "$(find "$prefix" -name 'orbgen*')" ]
for doc in README.md guide.md; do
  check "the manual names the installed $doc" \
    zgrep -qF "$prefix/share/doc/kamot/$doc.gz" "$prefix/share/man/man1/KAMOT.1.gz"
  check "the $doc is there" [ -s "$prefix/share/doc/kamot/$doc.gz" ]
done
before=$(cd "$prefix" && find . | sort)

# A directory of data files with a planted KMTSUB and a KMTSUB on PATH: neither may run.
work=$scratch/work home=$scratch/home bin=$scratch/bin
mkdir -p "$work" "$home" "$bin"
for planted in "$work/KMTSUB" "$bin/KMTSUB" "$work/kmtsub.exe"; do
  printf '#!/bin/sh\necho "%s" >>"%s/planted"\n' "$planted" "$scratch" >"$planted"
  chmod +x "$planted"
done
"$build/tools/orbgen" "$source_dir/tools/demo/$(ls "$source_dir/tools/demo" | head -1)" "$work/A.ORB"
# kamot <environment...>: the installed KAMOT in $work, keys from standard input.
kamot() {
  (cd "$work" && env -i HOME="$home" PATH="$bin:/usr/bin:/bin" LANG=C.UTF-8 TMP="$work" "$@" \
    "$prefix/bin/kamot" 2>"$scratch/err")
}
# Without input the menu ends at once: the planted programs would have run by then.
out=$(kamot </dev/null 2>&1) && status=0 || status=$?
check "installed: status 0" [ "$status" = 0 ]
check "installed: the menu ran" grep -qF "KMTSUB: input ended" "$scratch/err"
check "installed: the farewell" grep -qF "ありがとう！！" <<<"$out"
check "installed: no planted KMTSUB ran" [ ! -e "$scratch/planted" ]
check "installed: start-up names the list file in the data directory" \
  grep -qxF "KAMOT: the list file is $home/.local/share/kamot/KAMOT.DAT" "$scratch/err"
kamot XDG_DATA_HOME="$scratch/xdg" </dev/null >/dev/null 2>&1 || true
check "installed: XDG_DATA_HOME holds it when set" \
  grep -qxF "KAMOT: the list file is $scratch/xdg/kamot/KAMOT.DAT" "$scratch/err"

# RETURN plays the entry under the bar (the search listed A.ORB): the stand-in in libexec when
# the user has no player, the user's own when there is one in the current directory.
printf '\r' | kamot ORB_STANDIN_LOG="$scratch/played" ORB_STANDIN_SECONDS=0 >/dev/null 2>&1 || true
check "the stand-in player from libexec" grep -qF "/e" "$scratch/played"
printf '#!/bin/sh\necho "own $*" >>"%s/own"\n' "$scratch" >"$work/orb"
chmod +x "$work/orb"
printf '\r' | kamot ORB_STANDIN_LOG="$scratch/played2" >/dev/null 2>&1 || true
check "a player in the current directory wins" grep -qxF "own /e $work/A.ORB" "$scratch/own"
check "... and the stand-in did not run" [ ! -e "$scratch/played2" ]
check "nothing was written into the install tree" [ "$(cd "$prefix" && find . | sort)" = "$before" ]

# Removed by the manifest of the install, and the two directories of the system's own.
manifest=$build/install_manifest.txt
check "the manifest names every file installed" \
  [ "$(sed "s|^$prefix|.|" "$manifest" | sort)" = "$(cd "$prefix" && find . ! -type d | sort)" ]
xargs -d '\n' rm -f -- <"$manifest"
rmdir "$prefix/libexec/kamot" "$prefix/share/doc/kamot"
left=$(cd "$prefix" && find . ! -type d)
check "nothing of the install is left${left:+: $left}" [ -z "$left" ]
finish
