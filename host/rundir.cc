// SPDX-License-Identifier: MIT
#include "host/rundir.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

int g_fd = -1;
// The directory's native name as the names in it are compared: no separator twice in a row,
// none at the end (but the root's own). Plain data, for the signal handlers.
char g_name[PATH_MAX];
size_t g_name_len = 0;

std::string tidy(std::string_view dir) {
  std::string out;
  for (char c : dir)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

}  // namespace

std::optional<DirectoryOwner> directory_owner(std::string_view native) {
  struct stat st;
  if (stat(std::string(native).c_str(), &st) != 0) return std::nullopt;
  return DirectoryOwner{S_ISDIR(st.st_mode), st.st_uid, st.st_mode & 07777u};
}

unsigned user_id() { return geteuid(); }

bool only_user_writes(const DirectoryOwner& seen) {
  return seen.uid == user_id() && (seen.mode & 022) == 0;
}

std::string owner_and_mode(const DirectoryOwner& seen, const char* wanted) {
  char text[128];
  std::snprintf(text, sizeof text, "(owner %u, mode %04o; wanted %u, %s)", seen.uid, seen.mode,
                user_id(), wanted);
  return text;
}

int hold_run_directory(std::string_view native, bool follow_link, bool private_only,
                       DirectoryOwner* seen) {
  let_go_run_directory();
  const std::string name = tidy(native);
  if (name.size() >= sizeof g_name) return ENAMETOOLONG;
  int fd =
      ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    // A link where none may be, or a file: not a directory to use.
    const int e = errno;
    return e == ELOOP ? ENOTDIR : e;
  }
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : 0;
  if (!err && seen) *seen = {S_ISDIR(st.st_mode), st.st_uid, st.st_mode & 07777u};
  if (!err && !S_ISDIR(st.st_mode)) err = ENOTDIR;
  if (!err && st.st_uid != geteuid()) err = EPERM;
  if (!err && (st.st_mode & (private_only ? 077u : 022u)) != 0) err = EACCES;
  if (err) {
    ::close(fd);
    return err;
  }
  g_fd = fd;
  std::memcpy(g_name, name.c_str(), name.size() + 1);
  g_name_len = name.size();
  return 0;
}

void let_go_run_directory() {
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
  g_name[0] = '\0';
  g_name_len = 0;
}

int run_directory_fd() { return g_fd; }

Reached reach(std::string_view native) {
  const size_t slash = native.rfind('/');
  if (g_fd >= 0 && slash != std::string_view::npos && slash + 1 < native.size()) {
    const std::string_view base = native.substr(slash + 1);
    if (base != "." && base != ".." &&
        tidy(slash == 0 ? "/" : native.substr(0, slash)) == std::string_view(g_name, g_name_len))
      return {g_fd, std::string(base)};
  }
  return {AT_FDCWD, std::string(native)};
}

Reached reach_directory(std::string_view native_dir) {
  if (g_fd >= 0 && tidy(native_dir) == std::string_view(g_name, g_name_len)) return {g_fd, "."};
  return {AT_FDCWD, native_dir.empty() ? std::string(".") : std::string(native_dir)};
}

const char* reach_from_handler(const char* native, int* dir) {
  *dir = AT_FDCWD;
  if (g_fd < 0 || g_name_len == 0) return native;
  // The directory's name, then one separator or more, then a name with none.
  size_t i = 0, j = 0;
  while (j < g_name_len) {
    if (native[i] != g_name[j]) return native;
    // A separator twice in a row in the name counts once, as tidy() keeps it.
    if (native[i] == '/')
      while (native[i + 1] == '/') ++i;
    ++i;
    ++j;
  }
  if (g_name_len > 1 || g_name[0] != '/') {
    if (native[i] != '/') return native;
    while (native[i] == '/') ++i;
  }
  const char* base = native + i;
  if (*base == '\0') return native;
  for (const char* p = base; *p; ++p)
    if (*p == '/') return native;
  *dir = g_fd;
  return base;
}

}  // namespace host
