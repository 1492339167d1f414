// SPDX-License-Identifier: MIT
// The menu benchmark's terminal: the tests' terminal model (tests/support/terminal_model.hh).
#pragma once

#include "tests/support/terminal_model.hh"

namespace bench {

using Screen = testsupport::TerminalModel;
using testsupport::Cell;

}  // namespace bench
