# SPDX-License-Identifier: MIT
# Helpers for the tests of what is installed, sourced by a NAME_test.sh script: a scratch
# directory removed at the end, and checks that are counted and reported.
set -euo pipefail

build=${KAMOT_BUILD_DIR:?}
source_dir=${KAMOT_SOURCE_DIR:?}
version=${KAMOT_VERSION:?}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

source "$source_dir/tests/support/checks.sh"
finish() {
  if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
