#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layers, as the build keeps them: each folder includes only itself and the folders below
# it, and of the product only host/ talks to the operating system or writes to the standard
# streams (tools/ are programs of their own and may).
#
#   host/                    nothing of ours: the Linux services
#   pc98/                    host/: the PC-98 machine the programs believe they run on
#   screen/                  pc98/, host/
#   protocol/                host/
#   menu/, launcher/         screen/, protocol/, pc98/, host/
#   tools/                   host/, pc98/, protocol/ and the menu's data-file reader and search
#                            (the stand-in player shows a work as the menu's `i` reads it)
#   tests/, bench/           anything, but menu/ only from the menu's tests (tests/menu/ and
#                            tests/fuzz/) and launcher/ only from tests/launcher/
#
# And the code map, docs/CODEMAP.md, names every source file of those seven folders, and
# nothing that is not there.
#
# Run with the source directory as its argument (ctest does); prints each break of a rule and
# fails when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

product="host pc98 screen protocol menu launcher tools"

allowed() {  # folder -> the folders (or files) it may include; "*" anything, "!x" never x/
  case $1 in
    host) echo "host" ;;
    pc98) echo "pc98 host" ;;
    screen) echo "screen pc98 host" ;;
    protocol) echo "protocol host" ;;
    menu) echo "menu screen protocol pc98 host" ;;
    launcher) echo "launcher screen protocol pc98 host" ;;
    tools) echo "tools protocol pc98 host menu/datafile.hh menu/search.hh" ;;
    tests/menu | tests/fuzz) echo "* !launcher" ;;
    tests/launcher) echo "* !menu" ;;
    *) echo "* !menu !launcher" ;;
  esac
}
# What only host/ may include: the system's own interfaces.
posix='^\s*#\s*include\s*<(unistd|fcntl|poll|signal|termios|dirent|spawn|pwd|grp|dlfcn|sys/[a-z_/]+|iostream)\.?h?>'
# ... and what only it may call: the standard streams, the environment, the program's own path.
calls='\b(std::)?(f?printf|fputs|puts|fwrite|fflush)\s*\(\s*(stdout|stderr)|\b(stdout|stderr)\b|\bstd::(cout|cerr|clog)\b|\b(std::)?getenv\s*\(|\breadlink\s*\('

sources() {  # folder -> its C++ files
  find "$1" -type f \( -name '*.cc' -o -name '*.hh' -o -name '*.c' -o -name '*.h' \) | sort
}

broken=0
fail() {
  echo "$1"
  broken=1
}

# A folder's rules: its own includes, and what it may include of the others.
check_includes() {  # folder rules...
  local folder=$1
  shift
  local file line text target rule ok
  while IFS=: read -r file line text; do
    [[ $text =~ \"([^\"]+)\" ]] && target=${BASH_REMATCH[1]}
    ok=0
    for rule in "$@"; do
      case $rule in
        '*') ok=1 ;;
        !*) if [[ $target == "${rule#!}"/* ]]; then
          ok=0
          break
        fi ;;
        *) if [[ $target == "$rule"/* || $target == "$rule" ]]; then ok=1; fi ;;
      esac
    done
    if ((!ok)); then fail "$file:$line: $folder/ may not include $target"; fi
  done < <(sources "$folder" | xargs grep -nE '^\s*#\s*include\s*"' /dev/null || true)
}

for folder in $product tests/* bench; do
  [[ -d $folder ]] || continue
  read -ra rules <<<"$(allowed "$folder")"
  check_includes "$folder" "${rules[@]}"
done

# The operating system and the standard streams only through host/ (tools/ are programs of
# their own and may use them). Comments do not count.
for folder in pc98 screen protocol menu launcher; do
  while IFS= read -r hit; do
    code=$(sed -E 's#^[^:]+:[0-9]+:##; s#^\s*//.*$##; s#\s//\s.*$##' <<<"$hit")
    if grep -qE "$posix|$calls" <<<"$code"; then
      fail "$hit: only host/ may use the system's interfaces"
    fi
  done < <(sources "$folder" | xargs grep -nE "$posix|$calls" /dev/null || true)
done

# The code map: every source file of the product and its tools on a line of its own, and no
# name there that is not a file.
map=docs/CODEMAP.md
if [[ ! -f $map ]]; then
  fail "$map: missing"
else
  mapped=$( (grep -oE '`(host|pc98|screen|protocol|menu|launcher|tools)/[^`]+`' "$map" || true) | tr -d '`' | sort -u)
  for folder in $product; do
    while IFS= read -r file; do
      if ! grep -qxF "$file" <<<"$mapped"; then fail "$map: $file is not in the map"; fi
    done < <(sources "$folder")
  done
  while IFS= read -r file; do
    if [[ -n $file && ! -f $file ]]; then fail "$map: $file is mapped but does not exist"; fi
  done <<<"$mapped"
fi

if ((broken)); then
  echo "layers: FAILED"
  exit 1
fi
echo "layers: every include keeps to its layer, and the code map names every source file"
