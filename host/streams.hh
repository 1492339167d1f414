// SPDX-License-Identifier: MIT
// The standard streams: what a program says outside its screen (usage, --help, --version, a
// start that cannot be made), before it takes the terminal or after it has given it back.
#pragma once

#include <string_view>

namespace host {

// The text as it is on standard output, flushed. Returns the exit status of --help and
// --version: 0, or 1 when it could not be written.
int print_out(std::string_view text);

// The text as it is on standard error; print_error_named puts the program's name and ": "
// before it.
void print_error(std::string_view text);
void print_error_named(std::string_view text);

// Standard output is a terminal (the console writes screen codes only to one).
bool standard_output_is_tty();

}  // namespace host
