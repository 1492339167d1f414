#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layer check fails on each kind of break it is there for: on a copy of the tree, each break
# made in turn must fail it, naming the file; the copy as it is must pass.
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
source "$source_dir/tests/support/checks.sh"
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
folders="host pc98 screen protocol menu launcher tools tests bench docs"

fresh() {
  rm -rf "${copy:?}"/*
  for folder in $folders; do cp -r "$source_dir/$folder" "$copy/"; done
}
# breaks <description> <file the message names> <shell command run in the copy>
breaks() {
  local what=$1 named=$2
  fresh
  (cd "$copy" && eval "$3")
  local out
  if out=$(bash "$source_dir/tests/structure/layers.sh" "$copy" 2>&1); then
    fail "$what: the check passed"
  else
    check "$what: named" grep -qF -- "$named" <<<"$out"
  fi
}

fresh
check "the tree as it is passes" bash "$source_dir/tests/structure/layers.sh" "$copy"
breaks "host/ including the screen" host/env.cc 'echo "#include \"screen/text.hh\"" >>host/env.cc'
breaks "host/ including the machine" host/files.cc 'echo "#include \"pc98/vram.hh\"" >>host/files.cc'
breaks "the machine including the screen" pc98/vram.cc 'echo "#include \"screen/text.hh\"" >>pc98/vram.cc'
breaks "a system header in the machine" pc98/render.cc 'echo "#include <unistd.h>" >>pc98/render.cc'
breaks "protocol/ including the machine" protocol/datadir.cc 'echo "#include \"pc98/console.hh\"" >>protocol/datadir.cc'
breaks "screen/ including the menu" screen/text.cc 'echo "#include \"menu/state.hh\"" >>screen/text.cc'
breaks "launcher/ including the menu" launcher/places.cc 'echo "#include \"menu/state.hh\"" >>launcher/places.cc'
breaks "tools/ including the menu's key loop" tools/orb.cc 'echo "#include \"menu/keyloop.hh\"" >>tools/orb.cc'
breaks "a host test including the menu" tests/host/sjis_test.cc 'echo "#include \"menu/state.hh\"" >>tests/host/sjis_test.cc'
breaks "a system header outside host/" menu/help.cc 'echo "#include <unistd.h>" >>menu/help.cc'
breaks "standard error outside host/" protocol/datadir.cc 'echo "void f() { std::fputs(\"x\", stderr); }" >>protocol/datadir.cc'
breaks "the environment outside host/" launcher/guard.cc 'echo "auto x = std::getenv(\"X\");" >>launcher/guard.cc'
breaks "a source file not in the map" menu/new.cc 'touch menu/new.cc'
breaks "a mapped file that is not there" host/env.cc 'rm host/env.cc'

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "layers: every break fails the check"
