// SPDX-License-Identifier: MIT
#include "host/terminfo.hh"

// term.h defines a macro for every capability name; it comes last and stays in this file.
#include <term.h>

namespace host {

bool terminfo_strings(const char* term, std::span<const char* const> names,
                      std::vector<std::string>& out) {
  out.clear();
  int err = 0;
  // No descriptor: the entry alone is wanted, not the terminal's size or modes. With `err`
  // given, an unknown type is reported here instead of printed.
  if (setupterm(term, -1, &err) != 0) return false;
  TERMINAL* entry = cur_term;
  for (const char* name : names) {
    const char* s = tigetstr(name);
    out.emplace_back(s != nullptr && s != reinterpret_cast<const char*>(-1) ? s : "");
  }
  del_curterm(entry);
  return true;
}

}  // namespace host
