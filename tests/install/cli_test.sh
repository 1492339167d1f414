#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --help, -h and --version of the programs: the text on standard output, exit status 0, and
# neither the terminal nor any file touched. Two arguments still give KAMOT's usage.
source "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

declare -A path=([KAMOT]=$build/KAMOT [kamot]=$build/kamot [KMTSUB]=$build/KMTSUB
                 [orb]=$build/tools/orb [orbgen]=$build/tools/orbgen)
cases=(  # program, argument, what the first line of the text holds
  "KAMOT --version|KAMOT $version"
  "kamot --version|KAMOT $version"
  "KMTSUB --version|KMTSUB $version"
  "orb --version|orb $version"
  "orbgen --version|orbgen $version"
  "KAMOT --help|Usage: KAMOT [LIST_FILE]"
  "KAMOT -h|Usage: KAMOT [LIST_FILE]"
  "orb --help|Usage: orb"
  "orb -h|Usage: orb"
  "orbgen --help|Usage: orbgen DESCRIPTION OUTPUT"
  "orbgen -h|Usage: orbgen DESCRIPTION OUTPUT"
  "KMTSUB --help|Usage: KMTSUB"
  "KMTSUB -h|Usage: KMTSUB"
  "KAMOT --hel|Usage: KAMOT [LIST_FILE]"
)
# Runs a program on a pseudo-terminal of its own (script(1)) in an empty directory that is
# also TMP, with the terminal's modes printed before and after it.
run_on_terminal() {
  local dir=$scratch/run
  rm -rf "$dir" && mkdir "$dir"
  (cd "$dir" && TMP=$dir ORB_STANDIN_LOG=$dir/log script -qec \
    "stty -g; ${1@Q} ${2@Q}; echo \"status \$?\"; stty -g" /dev/null </dev/null)
}
starts_with() { [[ $1 == "$2"* ]]; }
for c in "${cases[@]}"; do
  what=${c%%|*} first=${c#*|}
  read -r program arg <<<"$what"
  out=$("${path[$program]}" "$arg" </dev/null 2>"$scratch/err") && status=0 || status=$?
  check "$what: status 0" [ "$status" = 0 ]
  check "$what: first line" starts_with "$(head -1 <<<"$out")" "$first"
  check "$what: nothing on standard error" [ ! -s "$scratch/err" ]
  check "$what: no control sequence" [ "$(tr -d '\n' <<<"$out" | tr -d '[:print:]')" = "" ]
  on_tty=$(run_on_terminal "${path[$program]}" "$arg" | tr -d '\r')
  modes=$(grep -E '^[0-9a-f]+(:[0-9a-f]+)+$' <<<"$on_tty" || true)
  check "$what: terminal modes as before" [ "$(sort -u <<<"$modes" | wc -l)" = 1 ]
  check "$what: status 0 on a terminal" grep -qx "status 0" <<<"$on_tty"
  check "$what: no escape sequence on a terminal" [ "$(grep -c $'\e' <<<"$on_tty")" = 0 ]
  check "$what: no file made" [ -z "$(ls -A "$scratch/run")" ]
done
check "--help names the manual" grep -q "man KAMOT" <<<"$("$build/KAMOT" --help)"
check "orb --help says it is a stand-in" grep -q "stand-in player" <<<"$("$build/tools/orb" --help)"

# (The copyright and licence lines of every --version: conventions_test.sh.)

# Without a terminal on standard input or output (cron, a script) the programs say so and end
# with status 1, having made nothing.
for program in KAMOT KMTSUB; do
  for redirect in "</dev/null" ">$scratch/out"; do
    dir=$scratch/noterm && rm -rf "$dir" && mkdir "$dir"
    (cd "$dir" && TMP=$dir script -qec \
      "${path[$program]@Q} $dir/kmt1 $dir/L.DAT , $redirect 2>$scratch/err; echo status \$?" \
      /dev/null </dev/null | tr -d '\r' >"$scratch/status")
    check "$program $redirect: status 1" grep -qx "status 1" "$scratch/status"
    check "$program $redirect: says why" \
      grep -qxF "$program: standard input and output must be a terminal" "$scratch/err"
    check "$program $redirect: no file made" [ -z "$(ls -A "$dir")" ]
  done
done

# KAMOT's command line: every form of a dash. Each runs on a terminal of its own (script(1)) in
# an empty directory of its own (the menu, when it starts, ends at the end of input); what it
# says on each output, its status, and the list file the menu was given (a KMTSUB beside a copy
# of KAMOT notes it).
launcher=$scratch/launcher
mkdir "$launcher"
cp "$build/KAMOT" "$launcher/KAMOT"
printf '#!/bin/sh\nprintf "%%s\\n" "$2" >"$KAMOT_ARGS"\nexit 1\n' >"$launcher/KMTSUB"
chmod +x "$launcher/KMTSUB"
options=(  # arguments | status | first line on standard output | on standard error | list file
  "--verison|1||KAMOT: unrecognized option '--verison'|"
  "-x|1||KAMOT: invalid option -- 'x'|"
  "-hx|1||KAMOT: invalid option -- 'x'|"
  "--version=2|1||KAMOT: option '--version' doesn't allow an argument|"
  "LIST.DAT --verison|1||KAMOT: unrecognized option '--verison'|"
  "--help extra|0|Usage: KAMOT [LIST_FILE]||"
  "extra --help|0|Usage: KAMOT [LIST_FILE]||"
  "-h --version|0|Usage: KAMOT [LIST_FILE]||"
  "--version --help|0|Usage: KAMOT [LIST_FILE]||"
  "-- --help|0|||--help"
  "-- -NEW.DAT|0|||-NEW.DAT"
  "./-NEW.DAT|0|||./-NEW.DAT"
  "-|0|||-"
  "--|0|||KAMOT.DAT"
  "A.DAT B.DAT|1||パラメタの個数が合わないよ～ん(^^)|"
  "-- A.DAT B.DAT|1||パラメタの個数が合わないよ～ん(^^)|"
)
for c in "${options[@]}"; do
  IFS='|' read -r args want_status want_out want_err want_list <<<"$c"
  dir=$scratch/options && rm -rf "$dir" && mkdir "$dir"
  read -ra argv <<<"$args"
  (cd "$dir" && KAMOT_ARGS=$dir/args TMP=$dir script -qec \
    "${launcher@Q}/KAMOT ${argv[*]@Q} 2>$scratch/err; echo status \$? >$scratch/status" \
    /dev/null </dev/null | tr -d '\r' >"$scratch/out")
  status=$(sed 's/^status //' "$scratch/status")
  check "KAMOT $args: status $want_status" [ "$status" = "$want_status" ]
  if [ -z "$want_list" ]; then  # else the menu ran, and the farewell is there
    check "KAMOT $args: standard output" starts_with "$(head -1 "$scratch/out")" "$want_out"
    [ -n "$want_out" ] || check "KAMOT $args: nothing on standard output" [ ! -s "$scratch/out" ]
  fi
  if [ -n "$want_err" ]; then
    check "KAMOT $args: standard error" [ "$(head -1 "$scratch/err")" = "$want_err" ]
  fi
  if [ -n "$want_err" ] && [ "$want_status" = 1 ] && [[ $want_err == KAMOT:* ]]; then
    check "KAMOT $args: how to get help" grep -qxF "Try 'KAMOT --help' for more information." "$scratch/err"
  fi
  if [ -n "$want_list" ]; then
    check "KAMOT $args: the menu got the list file $want_list" \
      [ "$(sed "s|^$dir/||; s|^$launcher/||" "$dir/args" 2>/dev/null)" = "$want_list" ]
  else
    check "KAMOT $args: no menu, no file made" [ ! -e "$dir/args" ] && [ -z "$(ls -A "$dir")" ]
  fi
done
# The other programs' options, refused with the program's name however it was called, before
# anything else is done.
refusals=(  # program and arguments | status | standard error's first line | its second line
  "KMTSUB -x|1|KMTSUB: invalid option -- 'x'|Try 'KMTSUB --help' for more information."
  "KMTSUB --verison a b ,|1|KMTSUB: unrecognized option '--verison'|Try 'KMTSUB --help' for more information."
  "orb --verison|2|orb: unrecognized option '--verison'|Try 'orb --help' for more information."
  "orbgen -x a b|2|Usage: orbgen DESCRIPTION OUTPUT|"
)
for c in "${refusals[@]}"; do
  IFS='|' read -r what want_status want_first want_second <<<"$c"
  read -r program args <<<"$what"
  read -ra argv <<<"$args"
  "${path[$program]}" "${argv[@]}" </dev/null >"$scratch/out" 2>"$scratch/err" && status=0 || status=$?
  check "$what: status $want_status" [ "$status" = "$want_status" ]
  check "$what: says why" [ "$(sed -n 1p "$scratch/err")" = "$want_first" ]
  check "$what: then no more than that" [ "$(sed -n 2p "$scratch/err")" = "$want_second" ]
  check "$what: nothing on standard output" [ ! -s "$scratch/out" ]
done

# The menu program reads options only before its first argument, the temporary file's name: a
# TMP that begins with a dash (relative) still gives the menu a name, and the run goes as ever.
source "$source_dir/tests/support/pty.sh"
dir=$scratch/dash && mkdir -p "$dir/-t" && chmod 700 "$dir/-t"
pty_start "$dir" "TMP=-t ${build@Q}/KAMOT L.DAT 2>${scratch@Q}/err"
pty_wait "Ｏｒｂデータ再生メニュー" && pty_menu_waits && pty_keys '\e'
pty_wait "KAMOTを終了します" && pty_keys y
pty_end
check "TMP=-t: the menu ran" grep -qaF "Ｏｒｂデータ再生メニュー" "$pty_out"
check "TMP=-t: status 0" [ "$pty_status" = 0 ]
check "TMP=-t: nothing said ($(head -1 "$scratch/err"))" [ ! -s "$scratch/err" ]
check "TMP=-t: no temporary file left" [ -z "$(ls -A "$dir/-t")" ]
check "--version for orbgen only alone" eval '! "$build/tools/orbgen" --version x 2>/dev/null'
check "a write error gives status 1" eval '! "$build/KAMOT" --version >/dev/full'
finish
