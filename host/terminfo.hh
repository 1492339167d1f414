// SPDX-License-Identifier: MIT
// The terminal type's own description: string capabilities read from its terminfo entry
// through ncurses' tinfo library (no other part of ncurses is used).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The string capabilities `names` of terminal type `term` (nullptr: $TERM), in that order, ""
// for one the entry lacks. False (and `out` empty) when the type is unknown or has no entry.
bool terminfo_strings(const char* term, std::span<const char* const> names,
                      std::vector<std::string>& out);

// Why the terminal cannot show a full screen, as a line for standard error that names
// `program`: its type's entry lacks cursor addressing or clearing (TERM=dumb, an editor's shell
// buffer), so the screen would come out as a stream of codes. Empty when standard input and
// output are not a terminal, when the entry has both, and when the type has no entry (its keys
// and screen are then taken to be an ANSI terminal's, as without terminfo).
std::string unfit_terminal(std::string_view program);

}  // namespace host
