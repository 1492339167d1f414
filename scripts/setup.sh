#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing need, when it is missing (Debian packages, from the
# package registry, as root: directly, or through sudo when that is there).
set -euo pipefail
need=()
# ncurses-term: the terminfo entries of the terminals most people use (st, Konsole, urxvt…).
# procps: pgrep, which the real-terminal tests use. clang-format: the check of the code's format.
# groff-base, man-db: the manual pages' test. dpkg-dev, file, lintian: the Debian package (cpack
# reads the programs' libraries with dpkg-shlibdeps and their kind with file) and its check.
# libchafa-dev, libgdk-pixbuf-2.0-dev: the picture program gx (scaling, sixel and colour blocks;
# decoding PNG, JPEG and GIF); chafa: the command beside gx in its benchmark (bench/pictures).
# liburing-dev: the kernel's submission ring, through which the directory search reads its files.
# xvfb, kitty, mlterm, xterm, xdotool, imagemagick, fonts-dejavu-core: the pictures' test in real
# terminals (a private X display, its screenshots read by pixel); stterm: st, which
# scripts/terminal-logs.sh runs beside kitty.
for pkg in g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev \
  liburing-dev ncurses-term tmux procps clang-format groff-base man-db dpkg-dev file lintian \
  pkg-config libchafa-dev libgdk-pixbuf-2.0-dev chafa xvfb kitty mlterm xterm xdotool \
  imagemagick fonts-dejavu-core stterm; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ((${#need[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
  elif command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    echo "These Debian packages are needed: ${need[*]}" >&2
    echo "Install them as root (apt-get install ${need[*]}), then run this again." >&2
    exit 1
  fi
  echo "installing: ${need[*]}"
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi
