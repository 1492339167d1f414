// SPDX-License-Identifier: MIT
#include "host/env.hh"

#include <cstdlib>

namespace host {

std::optional<std::string> get_env(std::string_view name) {
  // A string_view need not end in a NUL, so the name is copied into a string that does.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  // Copied out, since a later set_env or unset_env may invalidate the pointer getenv gave.
  return std::string(v);
}

void set_env(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset_env(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

std::optional<std::string> xdg_directory(std::string_view variable, std::string_view fallback) {
  std::optional<std::string> base = get_env(variable);
  if (!base || base->empty() || (*base)[0] != '/') {
    std::optional<std::string> home = get_env("HOME");
    if (!home || home->empty() || (*home)[0] != '/') return std::nullopt;
    // With fallback ".local/share", HOME "/home/u" gives "/home/u/.local/share"; HOME "/" already
    // ends in the separator and gives "/.local/share".
    base = *home + (home->back() == '/' ? "" : "/") + std::string(fallback);
  }
  while (base->size() > 1 && base->back() == '/') base->pop_back();
  return base;
}

}  // namespace host
