#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian packages).
set -euo pipefail
need=()
# ncurses-term: the terminfo entries of the terminals most people use (st, Konsole, urxvt…).
# libchafa-dev, libgdk-pixbuf-2.0-dev: the picture program gx (scaling, sixel and colour blocks;
# decoding PNG, JPEG and GIF). xvfb, kitty, mlterm, xdotool, imagemagick, fonts-dejavu-core: the
# pictures' test in real terminals (a private X display, its screenshots read by pixel).
for pkg in g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev \
  ncurses-term tmux groff-base man-db dpkg-dev pkg-config libchafa-dev libgdk-pixbuf-2.0-dev \
  xvfb kitty mlterm xdotool imagemagick fonts-dejavu-core; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
