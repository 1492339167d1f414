#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What cmake --install --strip puts in a prefix, and how the installed KAMOT finds its own: the
# menu program only under libexec (one planted in the current directory or on PATH never runs),
# the stand-in player there after the user's own, and the list in the user's data directory
# (made at the first save), never in the install tree. Then the install removed as the README
# says, by its manifest: nothing of it is left.
source "$(dirname "$0")/lib.sh"
source "$source_dir/tests/support/pty.sh"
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
# kamot <keys> <environment...>: the installed KAMOT in $work on a terminal of its own: the
# search lists A.ORB, the keys (a play) are typed, and once the menu is back ESC drops the
# search's list and ends the run. What it says on standard error is in $scratch/err.
kamot() {
  local keys=$1
  shift
  pty_start "$work" "env -i HOME=${home@Q} PATH=${bin@Q}:/usr/bin:/bin LANG=C.UTF-8 TMP=${work@Q} \
    ${*@Q} ${prefix@Q}/bin/kamot 2>${scratch@Q}/err"
  local menu="Ｏｒｂデータ再生メニュー"
  pty_wait "$menu" || return 1
  if [ -n "$keys" ]; then  # a play: the menu's screen again after it
    pty_keys "$keys"
    pty_wait "$menu" 2 || return 1
  fi
  pty_menu_waits || return 1
  pty_keys '\e'
  pty_wait "よろしいですか？(y/n)" && pty_keys n
  pty_wait "KAMOTを終了します" && pty_keys y
  pty_end
}
kamot ""
check "installed: status 0" [ "$pty_status" = 0 ]
check "installed: the menu ran" grep -qaF "Ｏｒｂデータ再生メニュー" "$pty_out"
check "installed: the farewell" grep -qaF "ありがとう！！" "$pty_out"
check "installed: no planted KMTSUB ran" [ ! -e "$scratch/planted" ]
check "installed: start-up names the list file in the data directory" \
  grep -qxF "KAMOT: the list file is $home/.local/share/kamot/KAMOT.DAT" "$scratch/err"
kamot "" XDG_DATA_HOME="$scratch/xdg"
check "installed: XDG_DATA_HOME holds it when set" \
  grep -qxF "KAMOT: the list file is $scratch/xdg/kamot/KAMOT.DAT" "$scratch/err"

# RETURN plays the entry under the bar (the search listed A.ORB): the stand-in in libexec when
# the user has no player, the user's own when there is one in the current directory.
kamot '\r' ORB_STANDIN_LOG="$scratch/played" ORB_STANDIN_SECONDS=0
check "the stand-in player from libexec" grep -qF "/e" "$scratch/played"
printf '#!/bin/sh\necho "own $*" >>"%s/own"\n' "$scratch" >"$work/orb"
chmod +x "$work/orb"
kamot '\r' ORB_STANDIN_LOG="$scratch/played2"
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
