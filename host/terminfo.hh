// SPDX-License-Identifier: MIT
// The terminal type's own description: string capabilities read from its terminfo entry
// through ncurses' tinfo library (no other part of ncurses is used).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The string capabilities `names` of terminal type `term` (nullptr: $TERM), in that order, ""
// for one the entry lacks. False (and `out` empty) when the type is unknown or has no entry.
bool terminfo_strings(const char* term, std::span<const char* const> names,
                      std::vector<std::string>& out);

// The capabilities of a full screen, cursor addressing and clearing ("cup", "clear"), that the
// terminfo entry of type `term` lacks, as "clear, cup", "cup" or "" (it has both); nothing when
// the type has no entry. The compiled entry is read by hand, where ncurses would look for it,
// not through setupterm(): this is on the way to the first screen of every start, and the
// library's first set-up costs several times a read.
std::optional<std::string> missing_screen_capabilities(const std::string& term);

// Why the terminal cannot show a full screen, as a line for standard error that names
// `program`: its type's entry lacks cursor addressing or clearing (TERM=dumb, an editor's shell
// buffer), so the screen would come out as a stream of codes. Empty when standard input and
// output are not a terminal, when the entry has both, and when the type has no entry (its keys
// and screen are then taken to be an ANSI terminal's, as without terminfo).
std::string unfit_terminal(std::string_view program);

}  // namespace host
