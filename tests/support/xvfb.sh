# SPDX-License-Identifier: MIT
# A private X display, sourced: `start_xvfb DIR` starts Xvfb, which takes a display number that
# is free and says which (-displayfd), waits until it answers, and exports DISPLAY; $xvfb holds
# its process id, for the caller to end. The number is never guessed from lock files: in a
# chroot, or beside another user's server, a number whose lock file is missing may still be
# someone else's display, and the terminals would open there. When it does not come up, the
# script ends with status 1 and says why, with the server's last words.
start_xvfb() {
  local dir=$1 n="" up=""
  mkfifo "$dir/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/displayfd" \
    >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  read -r -t 20 n <"$dir/displayfd" || true
  if [[ $n =~ ^[0-9]+$ ]]; then
    export DISPLAY=:$n
    for _ in $(seq 50); do
      kill -0 "$xvfb" 2>/dev/null || break
      xdotool getdisplaygeometry >/dev/null 2>&1 && { up=1; break; }
      sleep 0.1
    done
  fi
  if [ -z "$up" ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "FAIL: Xvfb did not bring up a display of its own${n:+ (it said :$n)}; its last words:"
    tail -5 "$dir/xvfb.log" | sed 's/^/  /'
    exit 1
  fi
  echo "X display $DISPLAY, Xvfb's own"
}
