# SPDX-License-Identifier: MIT
# Counted checks for the shell tests, sourced: `check DESCRIPTION COMMAND...` runs the command
# and reports ok or FAIL; `fail` counts a failure; $failures holds the count. `wait_until` and
# `check_soon` wait, within bounds, for what a running program makes.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
wait_until() {  # wait_until <command...>: true once the command succeeds, within about 10 s
  local i
  for ((i = 0; i < 200; i++)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}
# check_soon <description> <command...>: a check that passes once the command succeeds, within
# about 10 s (a failure counted as check counts it): for a file that a running program writes.
# The command runs again at every look, so what it reads is read inside it (eval '...' or a
# function), never in a $(...) of the call, which is expanded once.
check_soon() {
  local what=$1
  shift
  if wait_until "$@"; then echo "ok: $what"; else fail "$what"; fi
}
