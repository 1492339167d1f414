// The system's version: the menu's title shows it, and every program's --version prints it.
// The build reads it from here for the package's version.
#pragma once

#include <cstdio>

#define KAMOT_VERSION "0.15"

// The lines after the first of every --version text.
#define KAMOT_COPYRIGHT                                                   \
  "Copyright (C) 2026 The KAMOT developers\n"                             \
  "License MIT: <https://opensource.org/licenses/MIT>\n"                  \
  "This is free software: you are free to change and redistribute it.\n" \
  "There is NO WARRANTY, to the extent permitted by law.\n"

namespace protocol {

// What --help and --version print, on standard output. Returns the exit status: 0, or 1 when
// the text could not be written.
inline int print_info(const char* text) {
  return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace protocol
