#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documents a newcomer reads: a front page that stays short with the two commands near its
# top, a package list that names what scripts/setup.sh installs, and links (to files, to
# headings, to pictures) that lead somewhere.
#   docs.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?}
cd "$source_dir"
source tests/support/checks.sh

lines=$(wc -l <README.md)
check "README.md is a front page: at most 200 lines ($lines)" [ "$lines" -le 200 ]
for command in "bash scripts/demo.sh" "bash scripts/test.sh"; do
  at=$(grep -nF "    $command" README.md | head -1 | cut -d: -f1)
  check "README.md gives '$command' in its first 30 lines (${at:-not at all})" \
    [ -n "$at" ] && [ "$at" -le 30 ]
done

# The packages setup.sh installs, as its loop lists them.
packages=$(sed -n '/^for pkg in/,/; do$/p' scripts/setup.sh |
  sed 's/^for pkg in//; s/; do$//; s/\\$//' | tr ' ' '\n' | grep . | sort -u)
check "setup.sh's package list was read" [ "$(wc -l <<<"$packages")" -gt 10 ]
for doc in README.md docs/packaging.md; do
  for package in $packages; do
    pattern=$(sed 's/[+.]/\\&/g' <<<"$package")
    check "$doc names $package, which setup.sh installs" grep -qE "(^|[ (])$pattern([ ,.;)]|$)" "$doc"
  done
done

# A heading's anchor as the forge makes it: lower case, punctuation left out, spaces as dashes.
anchor() { tr '[:upper:]' '[:lower:]' <<<"$1" | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'; }
anchors_of() { grep -E '^#+ ' "$1" | sed -E 's/^#+ //' | while read -r h; do anchor "$h"; done; }
docs=(README.md CONTRIBUTING.md NEWS.md docs/*.md bench/README.md bench/menu/README.md)
for doc in "${docs[@]}"; do
  dir=$(dirname "$doc")
  # Every ](target) of the document that is not a web address.
  for link in $(grep -oE '\]\([^)]+\)' "$doc" | sed -E 's/^\]\(//; s/\)$//' | grep -vE '^[a-z]+:'); do
    file=${link%%#*} fragment=""
    [[ $link == *"#"* ]] && fragment=${link#*#}
    target=$doc
    [ -n "$file" ] && target=$dir/$file
    check "$doc: $link leads to a file" [ -e "$target" ]
    if [ -n "$fragment" ] && [ -f "$target" ]; then
      check "$doc: $link leads to a heading" grep -qxF "$fragment" <<<"$(anchors_of "$target")"
    fi
  done
done
((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
