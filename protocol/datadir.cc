// SPDX-License-Identifier: MIT
#include "protocol/datadir.hh"

#include "host/env.hh"
#include "host/files.hh"

namespace protocol {

// Works out the user's data directory from the environment, and creates it for a list file that
// lies directly inside it. make_list_directory compares the list's name with the very string
// user_data_dir returns.
std::optional<std::string> user_data_dir() {
  std::optional<std::string> base = host::get_env("XDG_DATA_HOME");
  // A relative value is to be ignored, as if it were not set.
  if (!base || base->empty() || (*base)[0] != '/') {
    std::optional<std::string> home = host::get_env("HOME");
    if (!home || home->empty() || (*home)[0] != '/') return std::nullopt;
    base = *home + (home->back() == '/' ? "" : "/") + ".local/share";
  }
  while (base->size() > 1 && base->back() == '/') base->pop_back();
  return host::internal_name(*base + (*base == "/" ? "" : "/") + "kamot");
}

int make_list_directory(std::string_view list_file) {
  std::optional<std::string> dir = user_data_dir();
  // The size test comes first so that the byte after the prefix exists. With /d/kamot, /d/kamot/a
  // passes, while /d/kamot2/a and /d/kamot/x/a return 0 and make nothing.
  if (!dir || list_file.size() <= dir->size() || list_file.substr(0, dir->size()) != *dir ||
      list_file[dir->size()] != '/' ||
      list_file.find('/', dir->size() + 1) != std::string_view::npos)
    return 0;
  return host::make_native_directories(host::native_path(*dir), 0700);
}

}  // namespace protocol
