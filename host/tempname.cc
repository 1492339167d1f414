#include "host/tempname.hh"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/env.hh"
#include "host/files.hh"

namespace host {

namespace {

std::string choose_directory(std::string_view dir) {
  if (auto tmp = get_env("TMP"); tmp && !tmp->empty() && is_directory(*tmp))
    return internal_name(*tmp);
  if (!dir.empty() && is_directory(dir)) return std::string(dir);
  if (is_directory("/")) return "/";
  return ".";
}

}  // namespace

std::optional<std::string> make_temp_name(std::string_view dir, std::string_view prefix) {
  if (prefix.size() >= 8) return std::nullopt;
  const std::string base = choose_directory(dir) + "/" + std::string(prefix);

  // The largest number that keeps prefix and number within 8 characters.
  unsigned long limit = 1;
  for (size_t i = prefix.size(); i < 8; ++i) limit *= 10;
  for (unsigned long n = 1; n < limit; ++n) {
    std::string name = base + std::to_string(n);
    // Reserving the name by an exclusive create means nobody can plant a file or a link there.
    int fd = ::open(native_path(name, true).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;  // the directory takes no file at all
  }
  return std::nullopt;
}

}  // namespace host
