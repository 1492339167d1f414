// SPDX-License-Identifier: MIT
#include "protocol/datadir.hh"

#include "host/env.hh"
#include "host/files.hh"

namespace protocol {

std::optional<std::string> user_data_dir() {
  std::optional<std::string> base = host::xdg_directory("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return host::internal_name(*base + (*base == "/" ? "" : "/") + "kamot");
}

int make_list_directory(std::string_view list_file) {
  std::optional<std::string> dir = user_data_dir();
  if (!dir || list_file.size() <= dir->size() || list_file.substr(0, dir->size()) != *dir ||
      list_file[dir->size()] != '/' ||
      list_file.find('/', dir->size() + 1) != std::string_view::npos)
    return 0;
  return host::make_native_directories(host::native_path(*dir), 0700);
}

}  // namespace protocol
