// SPDX-License-Identifier: MIT
#include "host/tempname.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/env.hh"
#include "host/files.hh"

namespace host {

namespace {

// The first of the candidates that names a directory.
std::string first_directory(std::string_view dir) {
  for (const char* variable : {"TMP", "TMPDIR"}) {
    // A variable that is unset, empty or names no directory is passed over for the next candidate.
    if (auto value = get_env(variable); value && !value->empty() && is_directory(*value))
      return internal_name(*value);
  }
  if (is_directory("/tmp")) return "/tmp";
  if (!dir.empty() && is_directory(dir)) return std::string(dir);
  if (is_directory("/")) return "/";
  return ".";
}

// Only this user can make or remove names in it.
bool own_directory(const std::string& native) {
  struct stat st;
  if (stat(native.empty() ? "." : native.c_str(), &st) != 0) return true;  // found above
  // 022 is the write bit of group and others. A /tmp of mode 1777 fails this even for root, who
  // owns it.
  return st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace

int check_private_directory(const std::string& native) {
  struct stat st;
  // lstat does not follow a link, so a link to a directory is refused as ENOTDIR below.
  if (lstat(native.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != geteuid()) return EPERM;
  // Any access bit counts, not only writing: mode 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) return EACCES;
  return 0;
}

std::optional<std::string> temp_directory(std::string_view dir, std::string* problem) {
  std::string chosen = first_directory(dir);
  if (own_directory(native_path(chosen))) return chosen;

  std::string priv = chosen;
  if (priv.empty() || (priv.back() != '/' && priv.back() != '\\')) priv += '/';
  priv += "kamot-" + std::to_string(geteuid());
  const std::string native = system_path(priv);
  // A name that exists already is no failure here: it may be the directory of an earlier run, and
  // check_private_directory decides whether it will do.
  if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) {
    // Building the message may change errno, so it is kept and put back for the caller.
    const int e = errno;
    if (problem)
      *problem = "no temporary file can be made (" + std::string(std::strerror(e)) +
                 "); TMP may name a directory for it";
    errno = e;
    return std::nullopt;
  }
  if (int e = check_private_directory(native)) {
    if (problem) {
      struct stat st {};
      // Read again only for the message; st starts zeroed, so a failure here prints zeros and not
      // stray values.
      lstat(native.c_str(), &st);
      char detail[96];
      if (e == ENOTDIR)
        std::snprintf(detail, sizeof detail, "is not a directory (a link or a file)");
      else
        std::snprintf(detail, sizeof detail,
                      "is not private (owner %u, mode %04o; wanted %u, 0700)",
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777),
                      static_cast<unsigned>(geteuid()));
      *problem = native + " " + detail + "; remove it or set TMP to a directory of your own";
    }
    errno = e;
    return std::nullopt;
  }
  return priv;
}

std::optional<std::string> make_temp_name_in(std::string_view chosen, std::string_view prefix) {
  // A prefix of 8 characters leaves no room for even one digit.
  if (prefix.size() >= 8) return std::nullopt;
  const std::string base = std::string(chosen) + "/" + std::string(prefix);

  // The largest number that keeps prefix and number within 8 characters.
  unsigned long limit = 1;
  // A prefix of 5 characters gives a limit of 1000, so the numbers tried are 1 to 999.
  for (size_t i = prefix.size(); i < 8; ++i) limit *= 10;
  for (unsigned long n = 1; n < limit; ++n) {
    std::string name = base + std::to_string(n);
    // Reserving the name by an exclusive create means nobody can plant a file or a link there.
    int fd = ::open(system_path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    if (fd >= 0) {
      ::close(fd);
      // The empty file stays on disk and holds the name; only its descriptor is closed.
      return name;
    }
    // EEXIST means the number is taken, by a file or a link, and the next one is tried. Another
    // error would most likely repeat for every number.
    if (errno != EEXIST) return std::nullopt;  // the directory takes no file at all
  }
  return std::nullopt;
}

std::optional<std::string> make_temp_name(std::string_view dir, std::string_view prefix) {
  // No problem text is asked for, so a failure here shows only as an empty result.
  std::optional<std::string> chosen = temp_directory(dir);
  if (!chosen) return std::nullopt;
  return make_temp_name_in(*chosen, prefix);
}

}  // namespace host
