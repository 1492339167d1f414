// SPDX-License-Identifier: MIT
#include "host/lockfile.hh"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <utility>

#include "host/files.hh"
#include "host/rundir.hh"

namespace host {

FileLock::FileLock(FileLock&& other) noexcept { *this = std::move(other); }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release(false);
    fd_ = std::exchange(other.fd_, -1);
    native_ = std::move(other.native_);
  }
  return *this;
}

FileLock::Take FileLock::take(std::string_view path) {
  release(false);
  error_ = 0;
  const std::string native = system_path(path);
  const Reached at = reach(native);
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = ::openat(at.dir, at.name.c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
      error_ = errno;
      return Take::Failed;
    }
    struct stat st, now;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      ::close(fd);
      return Take::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      return e == EWOULDBLOCK ? Take::Held : Take::Failed;
    }
    // The holder before may have removed the file after this one opened it: a lock on a file
    // that is no longer under the name counts for nothing, so it is taken again.
    if (fstatat(at.dir, at.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
      fd_ = fd;
      native_ = native;
      return Take::Taken;
    }
    ::close(fd);
  }
  return Take::Failed;
}

std::string FileLock::read() const {
  std::string out;
  if (fd_ < 0) return out;
  char buf[1024];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || out.size() > 16384) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

bool FileLock::write(std::string_view record) {
  if (fd_ < 0) return false;
  // Not flushed to disk here: a record matters only beside a work file, and the menu flushes it
  // before it writes the first one, so that a start, which writes a record every time, does not
  // wait for the disk.
  error_ = rewrite_descriptor(fd_, record);
  return error_ == 0;
}

void FileLock::release(bool remove) {
  if (fd_ < 0) return;
  if (remove) {
    const Reached at = reach(native_);
    ::unlinkat(at.dir, at.name.c_str(), 0);
  }
  ::close(fd_);
  fd_ = -1;
  native_.clear();
}

bool StartLock::take(std::string_view dir) {
  std::string name(dir);
  if (name.empty() || (name.back() != '/' && name.back() != '\\')) name += '/';
  name += START_LOCK_NAME;
  // A start takes a few milliseconds: two seconds is another start gone wrong.
  for (int attempt = 0; attempt < 200; ++attempt) {
    switch (lock_.take(name)) {
      case FileLock::Take::Taken:
        return true;
      case FileLock::Take::Failed:
        return false;
      case FileLock::Take::Held:
        break;
    }
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace host
