// SPDX-License-Identifier: MIT
#include "host/memfile.hh"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace host {

// Keeps bytes in an anonymous memory file that a child process can inherit. make creates it
// close-on-exec, hand_to_children lifts or restores that flag, and handed_memory turns an
// environment variable back into a descriptor. Reads and rewrites use explicit offsets, so the
// file position that inherited descriptors share plays no part.
bool RunMemory::make(const char* name) {
  if (fd_ >= 0) return true;
  fd_ = ::memfd_create(name, MFD_CLOEXEC);
  return fd_ >= 0;
}

void RunMemory::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RunMemory::hand_to_children(bool on) {
  if (fd_ < 0) return;
  int flags = ::fcntl(fd_, F_GETFD);
  if (flags >= 0) ::fcntl(fd_, F_SETFD, on ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
}

std::string RunMemory::read(size_t limit) const { return read_memory(fd_, limit); }

int handed_memory(const char* variable) {
  const char* v = std::getenv(variable);
  if (!v || !*v) return -1;
  char* end = nullptr;
  const long fd = std::strtol(v, &end, 10);
  struct stat st;
  // Descriptors 0 to 2 are the standard streams; the INT_MAX test must come before the cast, which
  // could otherwise narrow to another descriptor's number.
  if (*end != '\0' || fd < 3 || fd > INT_MAX || ::fstat(static_cast<int>(fd), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return -1;
  return static_cast<int>(fd);
}

std::string read_memory(int fd, size_t limit) {
  std::string out;
  if (fd < 0) return out;
  constexpr size_t CHUNK = 64 * 1024;
  while (out.size() < limit) {
    const size_t at = out.size();
    // Grown first, then trimmed to what arrived: with a limit of 100000 the requests are at most
    // 65536, then 34464. An interrupted read adds nothing and retries at the same offset.
    out.resize(at + std::min(CHUNK, limit - at));
    const ssize_t n = ::pread(fd, out.data() + at, out.size() - at, static_cast<off_t>(at));
    out.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  return out;
}

bool rewrite_memory(int fd, std::string_view bytes) {
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return false;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Emptied on failure, so that a reader does not take a cut-off text for a whole one.
    if (n <= 0) {
      (void)!::ftruncate(fd, 0);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace host
