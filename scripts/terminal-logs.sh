#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What real terminals complain of while KAMOT runs in them: starts the demo in kitty and in st
# under a private X display (Xvfb), plays a work, answers the continue question, quits, and
# prints each terminal's own error output with the number of its lines. A terminal sent a
# sequence it does not know says so there (kitty: "[PARSE ERROR]", st: "erresc: ...").
#
#   bash scripts/terminal-logs.sh [build directory, default build/ci]
#
# scripts/setup.sh installs Xvfb, xdotool, kitty and st when they are missing. Everything it
# starts is ended by its process id.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/ci}")
[ -x "$build/KAMOT" ] || { echo "no $build/KAMOT: build first (cmake --preset ci ...)" >&2; exit 1; }
bash scripts/setup.sh

scratch=$(mktemp -d)
xvfb="" term=""
finish() {
  [ -n "$term" ] && kill "$term" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
source tests/support/xvfb.sh
start_xvfb "$scratch"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The demo library, copied, with KAMOT started in it; the shell waits a little after its end.
cat >"$scratch/run.sh" <<EOF
#!/usr/bin/env bash
cp -r "$build/demo" "$scratch/demo" && cd "$scratch/demo"
ORBDT=. PATH="$build:$build/tools:\$PATH" LANG=C.UTF-8 "$build/KAMOT"
echo \$? >"$scratch/status"
sleep 2
EOF
chmod +x "$scratch/run.sh"

for terminal in kitty st; do
  rm -rf "$scratch/demo" "$scratch/status"
  log=$scratch/$terminal.log
  case $terminal in
    kitty)
      LIBGL_ALWAYS_SOFTWARE=1 kitty -o remember_window_size=no -o initial_window_width=80c \
        -o initial_window_height=25c "$scratch/run.sh" 2>"$log" & ;;
    st) stterm -g 80x25 -e "$scratch/run.sh" 2>"$log" & ;;
  esac
  term=$!
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name . 2>/dev/null | tail -1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  sleep 2
  # Two works marked and played; Esc ends the first and asks whether to go on; n; then quit.
  for key in space space Return Escape n Escape y; do
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key --window "$wid" "$key" 2>/dev/null
    sleep 0.8
  done
  sleep 3
  kill "$term" 2>/dev/null || true
  wait "$term" 2>/dev/null || true
  term=""
  status=$(cat "$scratch/status" 2>/dev/null || echo "none: KAMOT did not end")
  echo "$terminal: KAMOT's exit status $status; $(wc -l <"$log") lines of errors"
  sed 's/^/  /' "$log"
done
