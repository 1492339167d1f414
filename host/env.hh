// SPDX-License-Identifier: MIT
// The environment: read, and changed in place so that every program started later sees it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

std::optional<std::string> get_env(std::string_view name);
void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);

// A base directory of the user's, as the XDG base directory rules give it, as a native name:
// the variable's value when it is an absolute path (a relative one is ignored, as if it were not
// set), else $HOME and the fallback below it (".local/share"); nothing when neither gives one.
// No trailing separator, unless it is the root.
std::optional<std::string> xdg_directory(std::string_view variable, std::string_view fallback);

}  // namespace host
