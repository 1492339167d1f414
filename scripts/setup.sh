#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian packages).
set -euo pipefail
need=()
# ncurses-term: the terminfo entries of the terminals most people use (st, Konsole, urxvt…).
for pkg in g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev \
  ncurses-term tmux groff-base man-db dpkg-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
