#!/usr/bin/env bash
# The layers, as the build keeps them: each folder includes only itself and the folders below
# it, and only host/ talks to the operating system or writes to the standard streams.
#
#   host/                    nothing of ours
#   screen/, protocol/       host/
#   menu/, launcher/         screen/, protocol/, host/
#   tools/                   host/, protocol/ and the menu's data-file reader and search (the
#                            stand-in player shows a work as the menu's `i` reads it)
#   tests/, bench/           anything
#
# Run with the source directory as its argument (ctest does); prints each include that breaks
# a rule and fails when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

allowed() {  # folder -> the folders it may include
  case $1 in
    host) echo "host" ;;
    screen) echo "screen host" ;;
    protocol) echo "protocol host" ;;
    menu) echo "menu screen protocol host" ;;
    launcher) echo "launcher screen protocol host" ;;
    tools) echo "tools protocol host menu/datafile.hh menu/search.hh" ;;
  esac
}
# What only host/ may include: the system's own interfaces.
posix='^#include <(unistd|fcntl|poll|signal|termios|dirent|spawn|pwd|grp|dlfcn|sys/[a-z_]+)\.h>'

broken=0
for folder in host screen protocol menu launcher tools; do
  rules=$(allowed "$folder")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^#include "([^"]+)".*/\1/' <<<"$text")
    ok=0
    for rule in $rules; do
      case $target in "$rule"/* | "$rule") ok=1 ;; esac
    done
    if ((!ok)); then
      echo "$file:$line: $folder/ may not include $target"
      broken=1
    fi
  done < <(git ls-files "$folder" | grep -E '\.(cc|hh)$' | xargs grep -nE '^#include "' /dev/null)
done
# The operating system and the standard streams only through host/ (tools/ are programs of
# their own and may use them).
for folder in screen protocol menu launcher; do
  while IFS= read -r hit; do
    echo "$hit: only host/ may use the system's interfaces"
    broken=1
  done < <(git ls-files "$folder" | grep -E '\.(cc|hh)$' |
    xargs grep -nE "$posix|\b(std::)?(f?printf|fputs|puts|fwrite)\s*\(\s*(stdout|stderr)|\b(stdout|stderr)\b|\breadlink\s*\(" /dev/null || true)
done
if ((broken)); then
  echo "layers: FAILED"
  exit 1
fi
echo "layers: every include keeps to its layer"
