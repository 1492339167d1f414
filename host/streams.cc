// SPDX-License-Identifier: MIT
#include "host/streams.hh"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace host {

int print_out(std::string_view text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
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

}  // namespace host
