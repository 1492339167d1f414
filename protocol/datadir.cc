// SPDX-License-Identifier: MIT
#include "protocol/datadir.hh"

#include <cerrno>

#include "host/env.hh"
#include "host/files.hh"
#include "host/rundir.hh"

namespace protocol {

// Finds the user's data directory, judges whether it may be used, and makes it when the list is to
// be kept there. The other two functions start from the name found here and turn it into the
// native form before they touch the disk. Making the directory ends with the same check that
// callers can run alone.
std::optional<std::string> user_data_dir() {
  std::optional<std::string> base = host::xdg_directory("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  // A base of "/" already ends in the separator, so it gives "/kamot" and not "//kamot".
  return host::internal_name(*base + (*base == "/" ? "" : "/") + "kamot");
}

bool data_dir_fit(std::string* problem) {
  std::optional<std::string> dir = user_data_dir();
  if (!dir) return true;
  const std::string native = host::native_path(*dir);
  std::optional<host::DirectoryOwner> seen = host::directory_owner(native);
  // No answer from directory_owner counts as fit; only a directory that was seen can be refused.
  if (!seen || (seen->directory && host::only_user_writes(*seen))) return true;
  if (problem) {
    *problem = native +
               (seen->directory ? " is not yours alone " +
                                      host::owner_and_mode(*seen, "not writable by group or others")
                                : std::string(" is not a directory")) +
               ": the list is not kept there";
  }
  return false;
}

int make_list_directory(std::string_view list_file) {
  std::optional<std::string> dir = user_data_dir();
  // The byte after the prefix must be a slash, so a sibling such as kamot2/LIST does not match,
  // and a second slash rules out subdirectories.
  if (!dir || list_file.size() <= dir->size() || list_file.substr(0, dir->size()) != *dir ||
      list_file[dir->size()] != '/' ||
      list_file.find('/', dir->size() + 1) != std::string_view::npos)
    return 0;
  if (int err = host::make_native_directories(host::native_path(*dir), 0700)) return err;
  // The mode 0700 does not change a directory that was already there, so it is checked after the
  // making.
  return data_dir_fit() ? 0 : EACCES;
}

}  // namespace protocol
