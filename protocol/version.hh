// The system's version: the menu's title shows it, and every program's --version prints it.
// The build reads it from here for the package's version.
#pragma once

#include <cstdio>

#define KAMOT_VERSION "0.15"

namespace protocol {

// What --help and --version print, on standard output. Returns the exit status: 0, or 1 when
// the text could not be written.
inline int print_info(const char* text) {
  return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace protocol
