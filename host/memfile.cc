// SPDX-License-Identifier: MIT
#include "host/memfile.hh"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace host {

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

std::string RunMemory::read(size_t limit) const {
  std::string out;
  if (fd_ < 0) return out;
  char buf[4096];
  while (out.size() < limit) {
    ssize_t n = ::pread(fd_, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace host
