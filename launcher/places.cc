// SPDX-License-Identifier: MIT
#include "launcher/places.hh"

#include <optional>

#include "host/files.hh"
#include "host/process.hh"
#include "protocol/datadir.hh"

// The installation's directories as seen from its bin directory (set by the build).
#ifndef KAMOT_LIBEXEC_FROM_BIN
#define KAMOT_LIBEXEC_FROM_BIN "../libexec/kamot"
#endif
#ifndef KAMOT_DATA_FROM_BIN
#define KAMOT_DATA_FROM_BIN "../share/kamot"
#endif
// The build tree's directory of the stand-in player and the picture program, seen from the
// launcher's.
#ifndef KAMOT_TOOLS_FROM_BIN
#define KAMOT_TOOLS_FROM_BIN "tools"
#endif

namespace launcher {

namespace {

// Joins dir and name with one separator; an empty dir gives a path from the root. With "../" in
// name, dir must not end in a separator, or the first step up would remove only that.
std::string in(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // "../" goes up from the directory by its name, so that /usr/bin gives /usr/libexec/kamot.
  while (name.substr(0, 3) == "../" && !path.empty() && path != "/") {
    size_t sep = path.rfind('/');
    // A name without a separator, or a last part "..", cannot be shortened by its text; the "../"
    // then stays in the result, as in bin/../share/kamot.
    if (sep == std::string::npos || path.substr(sep + 1) == "..") break;
    // Keeps the root's own separator: /bin becomes /, not an empty path.
    path.erase(sep == 0 ? 1 : sep);
    name.remove_prefix(3);
  }
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

}  // namespace

std::string libexec_dir(std::string_view program_dir) {
  return in(program_dir, KAMOT_LIBEXEC_FROM_BIN);
}

std::string share_dir(std::string_view program_dir) { return in(program_dir, KAMOT_DATA_FROM_BIN); }

bool installed(std::string_view program_dir) {
  return host::program_found(in(libexec_dir(program_dir), "KMTSUB.EXE"));
}

// An empty dir stands for the root, so it is tested as "/".
bool users_directory(const ProgramDir& program) {
  if (program.installed) return false;
  std::string native = host::native_path(program.dir.empty() ? "/" : program.dir);
  return host::native_writable(native);
}

std::string menu_program(const ProgramDir& program) {
  if (program.installed) return in(libexec_dir(program.dir), "KMTSUB.EXE");
  const std::string beside = in(program.dir.empty() ? "/" : program.dir, "KMTSUB.EXE");
  if (host::program_found(beside)) return in(program.dir, "KMTSUB.EXE");
  return host::program_on_path("KMTSUB.EXE").value_or("");
}

std::optional<std::string> helpers_dir(const ProgramDir& program) {
  if (program.installed) return libexec_dir(program.dir);
  const std::string tools = in(program.dir.empty() ? "/" : program.dir, KAMOT_TOOLS_FROM_BIN);
  if (host::program_found(in(tools, "ORB.EXE")) || host::program_found(in(tools, "GX.EXE")))
    return tools;
  return std::nullopt;
}

std::string picture_dir(const ProgramDir& program) {
  if (users_directory(program)) return program.dir;
  std::optional<std::string> data = protocol::user_data_dir();
  // Not from a data directory others may write: they could put pictures of their own there.
  if (data && protocol::data_dir_fit() && host::file_readable(in(*data, "KAMOT_T.GX")))
    return *data;
  if (program.installed) return share_dir(program.dir);
  return program.dir;
}

}  // namespace launcher
