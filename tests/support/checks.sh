# SPDX-License-Identifier: MIT
# Counted checks for the shell tests, sourced: `check DESCRIPTION COMMAND...` runs the command
# and reports ok or FAIL; `fail` counts a failure; $failures holds the count.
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
