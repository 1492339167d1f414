// SPDX-License-Identifier: MIT
// The standard streams: what a program says outside its screen (usage, --help, --version, a
// start that cannot be made), before it takes the terminal or after it has given it back; and
// the options every program has, which ask for one of those.
#pragma once

#include <string_view>

namespace host {

// What a command line asks for besides its operands.
enum class Asked { Run, Help, Version, Unknown };
struct CommandLine {
  Asked asked = Asked::Run;
  int first_operand = 1;  // argv's operands are from here on
};
enum class OptionsGo { Anywhere, First };
// The options of every program, -h or --help and --version, read by getopt_long: --help wins
// over --version; an unknown option (or an argument given to one) is Unknown, and unless `quiet`
// getopt_long's message and "Try 'NAME --help' for more information." go to standard error,
// naming the program `name` however it was called. "--" ends the options. Anywhere: options may
// stand among the operands (the operands are moved after them). First: only before the first
// operand, and all from there on are operands (the names a program is handed, which may begin
// with a dash).
CommandLine read_options(int argc, char** argv, const char* name, OptionsGo where,
                         bool quiet = false);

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
