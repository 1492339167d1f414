// SPDX-License-Identifier: MIT
#include "launcher/places.hh"

#include <optional>

#include "host/files.hh"
#include "protocol/datadir.hh"

// The installation's directories as seen from its bin directory (set by the build).
#ifndef KAMOT_LIBEXEC_FROM_BIN
#define KAMOT_LIBEXEC_FROM_BIN "../libexec/kamot"
#endif
#ifndef KAMOT_DATA_FROM_BIN
#define KAMOT_DATA_FROM_BIN "../share/kamot"
#endif

namespace launcher {

namespace {

std::string in(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // "../" goes up from the directory by its name, so that /usr/bin gives /usr/libexec/kamot.
  while (name.substr(0, 3) == "../" && !path.empty() && path != "/") {
    size_t sep = path.rfind('/');
    if (sep == std::string::npos || path.substr(sep + 1) == "..") break;
    path.erase(sep == 0 ? 1 : sep);
    name.remove_prefix(3);
  }
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

// An executable regular file under one of the names the program search tries for "NAME.EXE":
// NAME.EXE, name.exe, NAME, name.
// The directory is matched once: where it is missing, so are all four (one look, not four
// walks of every component).
bool has_program(std::string_view dir, std::string_view upper, std::string_view lower) {
  const std::string native_dir = host::native_path(dir);
  if (!host::native_directory(native_dir)) return false;
  for (std::string name : {std::string(upper) + ".EXE", std::string(lower) + ".exe",
                           std::string(upper), std::string(lower)}) {
    if (host::native_executable(in(native_dir, name))) return true;
  }
  return false;
}

}  // namespace

std::string libexec_dir(std::string_view program_dir) {
  return in(program_dir, KAMOT_LIBEXEC_FROM_BIN);
}

std::string share_dir(std::string_view program_dir) { return in(program_dir, KAMOT_DATA_FROM_BIN); }

bool installed(std::string_view program_dir) {
  return has_program(libexec_dir(program_dir), "KMTSUB", "kmtsub");
}

bool users_directory(std::string_view program_dir) {
  if (installed(program_dir)) return false;
  std::string native = host::native_path(program_dir.empty() ? "/" : program_dir);
  return host::native_writable(native);
}

std::string menu_program(std::string_view program_dir) {
  if (installed(program_dir)) return in(libexec_dir(program_dir), "KMTSUB.EXE");
  if (has_program(program_dir.empty() ? "/" : program_dir, "KMTSUB", "kmtsub"))
    return in(program_dir, "KMTSUB.EXE");
  return "KMTSUB.EXE";
}

std::string picture_dir(std::string_view program_dir) {
  if (users_directory(program_dir)) return std::string(program_dir);
  std::optional<std::string> data = protocol::user_data_dir();
  if (data && host::file_readable(in(*data, "KAMOT_T.GX"))) return *data;
  if (installed(program_dir)) return share_dir(program_dir);
  return std::string(program_dir);
}

}  // namespace launcher
