// SPDX-License-Identifier: MIT
#include "host/terminfo.hh"

#include <array>

#include "host/env.hh"
#include "host/terminal.hh"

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

std::string unfit_terminal(std::string_view program) {
  if (!terminal_available()) return {};
  static constexpr std::array<const char*, 2> needed = {"cup", "clear"};
  std::vector<std::string> found;
  if (!terminfo_strings(nullptr, needed, found)) return {};
  std::string missing;
  for (size_t i = 0; i < needed.size(); ++i) {
    if (found[i].empty()) missing += std::string(missing.empty() ? "" : ", ") + needed[i];
  }
  if (missing.empty()) return {};
  return std::string(program) + ": the terminal type '" + get_env("TERM").value_or("") +
         "' cannot show a full screen (its terminfo entry has no " + missing + "); run " +
         std::string(program) + " in a terminal emulator, with TERM naming its type\n";
}

}  // namespace host
