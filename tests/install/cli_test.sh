#!/usr/bin/env bash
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

# Options only alone: with a second argument it is KAMOT's usage and status 1, as always.
out=$(cd "$scratch" && "$build/KAMOT" --help extra </dev/null 2>&1) && status=0 || status=$?
check "two arguments: status 1" [ "$status" = 1 ]
check "two arguments: the usage" grep -qF "使用方法：KAMOT [リストファイル名]" <<<"$out"
check "--version for orbgen only alone" eval '! "$build/tools/orbgen" --version x 2>/dev/null'
check "a write error gives status 1" eval '! "$build/KAMOT" --version >/dev/full'
finish
