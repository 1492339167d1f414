#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The conventions a user meets in every program, as one table: --version with the copyright
# and the licence, usage lines that start "Usage:", a terminal that cannot show a full screen
# refused with a message and status 1, screen codes only to a terminal, and a manual page that
# renders without a warning in the POSIX locale (ASCII stand-ins for its Japanese texts).
source "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

declare -A path=([KAMOT]=$build/KAMOT [kamot]=$build/kamot [KMTSUB]=$build/KMTSUB
                 [orb]=$build/tools/orb [gx]=$build/tools/gx [orbgen]=$build/tools/orbgen
                 [gxgen]=$build/tools/gxgen)
rows=(  # program | convention | its argument
  "KAMOT|version" "kamot|version" "KMTSUB|version" "orb|version" "gx|version" "orbgen|version"
  "KAMOT|usage|--help" "KMTSUB|usage|--help" "orb|usage|--help" "gx|usage|--help"
  "orbgen|usage|--help" "gx|usage|" "gx|usage|-x" "orbgen|usage|" "gxgen|usage|"
  "KAMOT|refuses the terminal|dumb" "KAMOT|refuses the terminal|glasstty"
  "kamot|refuses the terminal|dumb" "KMTSUB|refuses the terminal|dumb"
  "KMTSUB|refuses the terminal|glasstty"
  "orb|screen codes only to a terminal"
  # the manual: a Japanese sample, and what stands in for it in ASCII
  "KAMOT|manual|ありがとう！！まったね～~(in Japanese) Thank you!! See you"
  "KMTSUB|manual|使用方法：KMTSUB~(in Japanese) Usage: KMTSUB" "orb|manual|" "gx|manual|"
  "orbgen|manual|夜の街~title Yoru no machi"
)

# The first line of what `program args...` writes on either stream, and its status.
first_line() {
  local out status
  out=$("${path[$1]}" "${@:2}" </dev/null 2>&1) && status=0 || status=$?
  printf '%s\n%s\n' "$status" "$(head -1 <<<"$out")"
}

version() {
  local text
  text=$("${path[$1]}" --version </dev/null)
  check "$1 --version: its name and the version first" \
    [ "$(head -1 <<<"$text")" = "${1/kamot/KAMOT} $version" ]
  check "$1 --version: the copyright" grep -qxF "Copyright (C) 2026 The KAMOT developers" <<<"$text"
  check "$1 --version: the licence" \
    grep -qxF "License MIT: <https://opensource.org/licenses/MIT>" <<<"$text"
}

usage() {
  local result name=${1/kamot/KAMOT}
  result=$(first_line "$1" ${2:+"$2"})
  check "$1 ${2:-(no argument)}: the line starts 'Usage: $name' ($(tail -1 <<<"$result"))" \
    grep -q "^Usage: $name " <<<"$(tail -1 <<<"$result")"
}

# On a pseudo-terminal of its own (script(1)) with TERM set, in an empty directory that is also
# TMP, standard error to a file: the terminal's modes before and after, and the status.
refuses() {
  local program=$1 term=$2 dir=$scratch/run on_tty args=(LIST.DAT)
  rm -rf "$dir" && mkdir "$dir"
  [ "$program" = KMTSUB ] && args=("$dir/kmt1" LIST.DAT 0)
  on_tty=$(cd "$dir" && env -u KAMOT_SESSION TERM="$term" TMP="$dir" script -qec \
    "stty -g; ${path[$program]@Q} ${args[*]@Q} 2>${scratch@Q}/err; echo \"status \$?\"; stty -g" \
    /dev/null </dev/null | tr -d '\r')
  local what="$program with TERM=$term"
  check "$what: status 1" grep -qx "status 1" <<<"$on_tty"
  check "$what: says why on standard error ($(head -1 "$scratch/err"))" \
    grep -qF "${program/kamot/KAMOT}: the terminal type '$term' cannot show a full screen" "$scratch/err"
  check "$what: nothing written to the terminal" [ "$(grep -c $'\e' <<<"$on_tty")" = 0 ]
  local modes
  modes=$(grep -E '^[0-9a-f]+(:[0-9a-f]+)+$' <<<"$on_tty" || true)
  check "$what: terminal modes as before" [ "$(sort -u <<<"$modes" | wc -l)" = 1 ]
  check "$what: no file made" [ -z "$(ls -A "$dir")" ]
}

screen_codes() {
  local work=$build/demo/$(ls "$build/demo" | head -1)
  ORB_STANDIN_SECONDS=0 "${path[$1]}" /e "$work" >"$scratch/out" </dev/null
  check "$1 into a file: the work's text" grep -qF "$work" "$scratch/out"
  check "$1 into a file: no screen code" [ "$(grep -c $'\e' "$scratch/out")" = 0 ]
  ORB_STANDIN_SECONDS=0 script -qec "${path[$1]@Q} /e ${work@Q}" /dev/null </dev/null \
    >"$scratch/out"
  check "$1 on a terminal: the screen is cleared first" grep -qF $'\e[H\e[J' "$scratch/out"
}

# man as a user without a locale runs it (LANG unset: POSIX, so an ASCII device), and in UTF-8.
manual() {
  local page=$build/man/$1.1 sample=${2%%~*} stand_in=${2#*~} warnings text
  warnings=$(env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u LC_MESSAGES MANWIDTH=80 \
    man --warnings=w -l "$page" 2>&1 >/dev/null)
  check "$1(1) without a locale: no warning${warnings:+: $(head -3 <<<"$warnings")}" [ -z "$warnings" ]
  text=$(env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE MANWIDTH=80 man -l "$page" 2>/dev/null | tr -s " ")
  check "$1(1) without a locale: ASCII only" eval '! LC_ALL=C grep -q "[^ -~]" <<<"$text"'
  if [ -n "$sample" ]; then
    check "$1(1) without a locale: '$stand_in' for '$sample'" grep -qF "$stand_in" <<<"$text"
    check "$1(1) in UTF-8: its Japanese texts as the system shows them" \
      grep -qF "$sample" <<<"$(MANWIDTH=80 man -l "$page" 2>/dev/null)"
  fi
}

for row in "${rows[@]}"; do
  IFS='|' read -r program convention argument <<<"$row"
  case $convention in
    version) version "$program" ;;
    usage) usage "$program" "$argument" ;;
    "refuses the terminal") refuses "$program" "$argument" ;;
    "screen codes only to a terminal") screen_codes "$program" ;;
    manual) manual "$program" "$argument" ;;
    *) fail "unknown convention: $convention" ;;
  esac
done
finish
