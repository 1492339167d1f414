// SPDX-License-Identifier: MIT
// The terminal type's own description: string capabilities read from its terminfo entry
// through ncurses' tinfo library (no other part of ncurses is used).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace host {

// The string capabilities `names` of terminal type `term` (nullptr: $TERM), in that order, ""
// for one the entry lacks. False (and `out` empty) when the type is unknown or has no entry.
bool terminfo_strings(const char* term, std::span<const char* const> names,
                      std::vector<std::string>& out);

}  // namespace host
