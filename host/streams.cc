// SPDX-License-Identifier: MIT
#include "host/streams.hh"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace host {

int print_out(std::string_view text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush runs even after a short write, and its result counts because a full disk or closed
  // pipe may show up only when the buffer is written out.
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

void print_error(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void print_error_named(std::string_view text) {
  std::string line(program_invocation_short_name);
  print_error(line.append(": ").append(text));
}

bool standard_output_is_tty() { return ::isatty(STDOUT_FILENO) == 1; }

CommandLine read_options(int argc, char** argv, const char* name, OptionsGo where, bool quiet) {
  static const option options[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long's messages begin with argument 0.
  char* const called_as = argv[0];
  std::string shown = name;
  // getopt_long keeps no copy, so `shown` must outlive the loop.
  argv[0] = shown.data();
  opterr = quiet ? 0 : 1;
  optind = 1;
  CommandLine line;
  // The leading "+" stops the scan at the first operand; without it glibc moves operands behind
  // the options.
  const char* short_options = where == OptionsGo::First ? "+h" : "h";
  for (int c; line.asked != Asked::Unknown &&
              (c = getopt_long(argc, argv, short_options, options, nullptr)) != -1;) {
    if (c == 'h') {
      line.asked = Asked::Help;
    } else if (c == 'V') {
      // Only Run gives way, so "--help --version" stays Help, while in "--version --help" the
      // later Help overwrites Version.
      if (line.asked == Asked::Run) line.asked = Asked::Version;
    } else {
      line.asked = Asked::Unknown;
    }
  }
  // Put back before `shown` is destroyed, or argv[0] would dangle in the caller.
  argv[0] = called_as;
  line.first_operand = optind;
  if (line.asked == Asked::Unknown && !quiet)
    print_error("Try '" + std::string(name) + " --help' for more information.\n");
  return line;
}

}  // namespace host
