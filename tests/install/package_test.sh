#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package: cpack -G DEB makes it from the build, without a warning; its contents and
# control fields are checked, lintian finds nothing to warn of (a static build carries its
# overrides), and it is installed into a scratch root (its own dpkg database, not the
# machine's), where the programs run from where they landed.
source "$(dirname "$0")/lib.sh"
source "$source_dir/tests/support/pty.sh"
export LC_ALL=C.UTF-8
# dpkg looks for ldconfig and start-stop-daemon on PATH, and a user's PATH may lack the sbin
# directories.
export PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out") \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
deb=$scratch/out/kamot_${version}_$(dpkg --print-architecture).deb
check "the package is made under its Debian name" [ -f "$deb" ]
warned=$(grep -iE -A3 'warning' "$scratch/cpack.log" || true)
check "cpack warns of nothing${warned:+: $warned}" [ -z "$warned" ]
cache() { grep -E "^$1:" "$build/CMakeCache.txt" | cut -d= -f2-; }
static=$(cache KAMOT_STATIC_RUNTIME)

info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
check "Package kamot" [ "$(field Package)" = kamot ]
check "Version $version" [ "$(field Version)" = "$version" ]
maintainer=$(cache KAMOT_MAINTAINER)
check "Maintainer from the cache variable ($maintainer)" [ "$(field Maintainer)" = "$maintainer" ]
homepage=$(cache KAMOT_HOMEPAGE)
check "Homepage ($homepage)" [ -n "$homepage" ] && [ "$(field Homepage)" = "$homepage" ]
check "Section sound" [ "$(field Section)" = sound ]
long=$(field Description | awk 'length > 80' | head -1)
check "description lines within 80 columns${long:+: $long}" [ -z "$long" ]
# The dependencies are those of the programs' own shared libraries, whatever those are: the
# package of each library they load, and nothing else.
package_of() {  # the package that holds a file, by its name as found or as resolved
  local f owner
  for f in "$1" "$(readlink -f "$1")"; do
    owner=$(dpkg -S "$f" 2>/dev/null | head -1) || continue
    [ -z "$owner" ] || { echo "${owner%%:*}"; return; }
  done
}
# (The libraries each program names itself: those load the rest.)
packages=$(for p in KAMOT KMTSUB tools/orb tools/gx; do
  needed=$(objdump -p "$build/$p" | awk '$1 == "NEEDED" { print $2 }')
  ldd "$build/$p" | awk -v needed="$needed" '
    BEGIN { n = split(needed, list, "\n"); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    $2 == "=>" && $3 ~ /^\// && ($1 in want) { print $3 }'
done | sort -u | while read -r lib; do package_of "$lib"; done | sort -u)
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | sort -u)
check "Depends ($depends) names the packages of the libraries: $(echo $packages)" \
  [ "$names" = "$packages" ]
check "Depends has a version for libc6" grep -qE '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends"
check "no maintainer scripts" [ -z "$(grep -E ' (pre|post)(inst|rm)$' <<<"$info")" ]

contents=$(dpkg-deb -c "$deb" |
  awk '{ entry = $1 " " $6; if ($7 != "") entry = entry " " $7 " " $8; print entry }')
expected=(
  "-rwxr-xr-x ./usr/bin/KAMOT" "lrwxrwxrwx ./usr/bin/kamot -> KAMOT"
  "-rwxr-xr-x ./usr/libexec/kamot/KMTSUB" "-rwxr-xr-x ./usr/libexec/kamot/orb"
  "-rwxr-xr-x ./usr/libexec/kamot/gx"
  "-rw-r--r-- ./usr/share/man/man1/KAMOT.1.gz" "-rw-r--r-- ./usr/share/man/man1/KMTSUB.1.gz"
  "-rw-r--r-- ./usr/share/man/man1/orb.1.gz" "-rw-r--r-- ./usr/share/man/man1/gx.1.gz"
  "lrwxrwxrwx ./usr/share/man/man1/kamot.1.gz -> KAMOT.1.gz"
  "-rw-r--r-- ./usr/share/doc/kamot/README.md.gz" "-rw-r--r-- ./usr/share/doc/kamot/guide.md.gz"
  "-rw-r--r-- ./usr/share/doc/kamot/NEWS.md.gz" "-rw-r--r-- ./usr/share/doc/kamot/copyright"
  "-rw-r--r-- ./usr/share/doc/kamot/changelog.gz"
)
# A static build says why lintian's complaints about static programs do not apply.
[ "$static" = ON ] && expected+=("-rw-r--r-- ./usr/share/lintian/overrides/kamot")
for entry in "${expected[@]}"; do
  check "holds $entry" grep -qxF -- "$entry" <<<"$contents"
done
files=$(grep -vc '^d' <<<"$contents")
check "holds nothing else ($files files)" [ "$files" = "${#expected[@]}" ]
check "owned by root" [ -z "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')" ]
in_bin=$(grep -E '^[^d].* \./usr/bin/' <<<"$contents" | awk '{ print $2 }' | tr '\n' ' ')
check "nothing in /usr/bin but the launcher ($in_bin)" [ "$in_bin" = "./usr/bin/KAMOT ./usr/bin/kamot " ]

# What lintian says: no error, no warning (overrides, which a static build carries, each say why).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 && status=0 || status=$?
  said=$(grep -E '^[EW]: ' "$scratch/lintian.log" || true)
  check "lintian: no error, no warning (status $status)${said:+: $said}" \
    [ "$status" = 0 ] && [ -z "$said" ]
else
  fail "lintian is not installed (scripts/setup.sh installs it)"
fi

# Installed into a scratch root with a database of its own. The libraries it depends on are
# the machine's, outside that database: hence --force-depends. A machine set to leave out
# manual pages and documentation (a minimal image's path-exclude) does not count here.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
force=--force-depends
[ "$(id -u)" = 0 ] || force+=,not-root
dpkg --root="$root" --log=/dev/null "$force" --path-include='/usr/share/*' -i "$deb" \
  >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; exit 1; }
check "dpkg knows it in the scratch root" \
  grep -q '^Status: install ok installed' <<<"$(dpkg --root="$root" -s kamot 2>/dev/null)"
for f in usr/bin/KAMOT usr/libexec/kamot/KMTSUB usr/libexec/kamot/orb usr/libexec/kamot/gx; do
  check "/$f landed, executable" [ -f "$root/$f" -a -x "$root/$f" ]
done
check "/usr/bin/kamot is a link to KAMOT" [ "$(readlink "$root/usr/bin/kamot")" = KAMOT ]
check "the manual pages landed" [ -s "$root/usr/share/man/man1/KAMOT.1.gz" ]
check "kamot(1) opens KAMOT(1)" \
  grep -q '^NAME' <<<"$(man -l "$root/usr/share/man/man1/kamot.1.gz" 2>/dev/null)"
check "the README landed" cmp -s <(zcat "$root/usr/share/doc/kamot/README.md.gz") "$source_dir/README.md"
check "the user's guide landed" \
  cmp -s <(zcat "$root/usr/share/doc/kamot/guide.md.gz") "$source_dir/docs/guide.md"
check "KAMOT(1) names the README and the user's guide where they landed" \
  grep -qF "/usr/share/doc/kamot/README.md.gz" <<<"$(zcat "$root/usr/share/man/man1/KAMOT.1.gz")" &&
  grep -qF "/usr/share/doc/kamot/guide.md.gz" <<<"$(zcat "$root/usr/share/man/man1/KAMOT.1.gz")"
copyright=$root/usr/share/doc/kamot/copyright
check "copyright: Debian's machine-readable format" \
  grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$copyright"
check "copyright: the MIT licence of the KAMOT developers" \
  grep -qx "Copyright: 2026 The KAMOT developers" "$copyright"
check "copyright: the licence text" grep -qF "Permission is hereby granted, free of charge" "$copyright"
check "changelog: this version" \
  grep -q "^kamot ($version) " <<<"$(zcat "$root/usr/share/doc/kamot/changelog.gz")"
check "the programs are stripped" \
  eval '! objdump -h "$root/usr/libexec/kamot/KMTSUB" | grep -q debug_info'
check "kamot --version from where it landed" \
  [ "$("$root/usr/bin/kamot" --version | head -1)" = "KAMOT $version" ]

# Started by its full path from elsewhere, with its directory not on PATH, the launcher finds
# the menu program installed with it (on a terminal of its own; ESC and y end it).
mkdir "$scratch/empty" "$scratch/work" "$scratch/home"
pty_start "$scratch/work" "HOME=${scratch@Q}/home PATH=${scratch@Q}/empty ${root@Q}/usr/bin/KAMOT"
pty_wait "Ｏｒｂデータ再生メニュー" && pty_menu_waits && pty_keys '\e'
pty_wait "KAMOTを終了します" && pty_keys y
pty_end
check "full path, not on PATH: status 0" [ "$pty_status" = 0 ]
check "full path, not on PATH: the menu started" grep -qaF "Ｏｒｂデータ再生メニュー" "$pty_out"
check "full path, not on PATH: the farewell" grep -qaF "ありがとう！！" "$pty_out"
# The source tarball: the tree at its top, without any build (the build directory lies inside the
# tree here).
(cd "$scratch" && cpack --config "$build/CPackSourceConfig.cmake" -B "$scratch/src") \
  >"$scratch/cpack-source.log" 2>&1 || { cat "$scratch/cpack-source.log"; exit 1; }
listing=$(tar tzf "$scratch/src/kamot-$version.tar.gz")
check "source tarball: the tree at its top" grep -qx "kamot-$version/CMakeLists.txt" <<<"$listing"
check "source tarball: the licence" grep -qx "kamot-$version/LICENSE" <<<"$listing"
check "source tarball: no build in it" [ -z "$(grep -E '/build/|CMakeCache|\.o$' <<<"$listing")" ]
finish
