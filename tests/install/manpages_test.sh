#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages: each renders without a warning, has the usual sections, and names in its
# ENVIRONMENT every variable its programs read.
source "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8 MANWIDTH=80

# Environment variables read by name in the sources of a page's programs: getenv and get_env
# literals, and the prefix of a family of names built at run time (KAMOT_DRIVE_ + a letter).
variables_read() {
  grep -rhoE '(getenv|get_env)\("[A-Za-z_][A-Za-z0-9_]*"\)|"KAMOT_[A-Z_]*_"' "$@" |
    sed -E 's/.*"([A-Za-z0-9_]+)".*/\1/' | sort -u
}
product=("$source_dir"/{host,screen,protocol,launcher,menu})

for page in KAMOT KMTSUB orb orbgen gx; do
  file=$build/man/$page.1
  check "$page: the page is built" [ -s "$file" ]
  warnings=$(groff -k -man -Tutf8 -ww -z "$file" 2>&1)
  check "$page: groff renders it without a warning${warnings:+: $warnings}" [ -z "$warnings" ]
  warnings=$(man --warnings=w -l "$file" 2>&1 >/dev/null)
  check "$page: man -l renders it without a warning${warnings:+: $warnings}" [ -z "$warnings" ]
  text=$(man -l "$file" 2>/dev/null)
  sections=(NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO")
  [ "$page" = KAMOT ] && sections+=(KEYS)
  for section in "${sections[@]}"; do
    check "$page: section $section" grep -qx "$section" <<<"$text"
  done
  check "$page: the version in its footer" grep -qE "^KAMOT $version +" <<<"$text"
done

# What each page's ENVIRONMENT section must name.
environment_of() {
  man -l "$build/man/$1.1" 2>/dev/null | sed -n '/^ENVIRONMENT$/,/^[A-Z]/p'
}
for page in KAMOT KMTSUB; do
  section=$(environment_of "$page")
  for variable in $(variables_read "${product[@]}"); do
    check "$page: ENVIRONMENT names $variable" grep -qF "$variable" <<<"$section"
  done
done
section=$(environment_of orb)
for variable in $(variables_read "$source_dir/tools/orb.cc"); do
  check "orb: ENVIRONMENT names $variable" grep -qF "$variable" <<<"$section"
done
section=$(environment_of gx)
for variable in $(variables_read "$source_dir"/tools/gx*.cc); do
  check "gx: ENVIRONMENT names $variable" grep -qF "$variable" <<<"$section"
done
check "the sources read the variables this test looks for" \
  [ "$(variables_read "${product[@]}" | tr '\n' ' ')" != "" ]

# KMTSUB(1) shows the command line the launcher gives the menu program: the same arguments. A
# menu program beside a copy of the launcher (which runs that one) writes down what it got.
run=$scratch/menu-args
mkdir "$run"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/args"\nexit 1\n' "$run" >"$run/KMTSUB"
chmod +x "$run/KMTSUB"
cp "$build/KAMOT" "$run/KAMOT"
(cd "$run" && TMP=$run script -qec "${run@Q}/KAMOT" /dev/null </dev/null >/dev/null 2>&1) || true
given=$(sed -e "s|^$run/||" "$run/args" | tr '\n' ' ')
shown=$(man -l "$build/man/KMTSUB.1" 2>/dev/null | sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' |
  grep -E '^ +KMTSUB /' | head -1 | sed -E 's|^ +KMTSUB ||; s|/home/user/orb/||g')
check "KMTSUB(1): the launcher's command line ($shown) has the arguments it gives ($given)" \
  [ "$(wc -w <<<"$shown")" = "$(wc -w <<<"$given")" ]

# The installed pages, kamot(1) among them.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
man1=$scratch/prefix/share/man/man1
opens() { man -l "$1" >/dev/null 2>&1; }
for page in KAMOT KMTSUB orb kamot; do
  check "installed: $page.1.gz opens" opens "$man1/$page.1.gz"
done
check "installed: orbgen(1) only with the tools" [ ! -e "$man1/orbgen.1.gz" ]
for page in KAMOT orb; do
  check "installed: $page(1) names the user's guide where it is" \
    grep -qF "$scratch/prefix/share/doc/kamot/guide.md.gz" <<<"$(zcat "$man1/$page.1.gz")"
done
check "installed: kamot(1) is KAMOT(1)" [ "$(readlink "$man1/kamot.1.gz")" = KAMOT.1.gz ]
finish
