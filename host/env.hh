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

}  // namespace host
