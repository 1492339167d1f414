// SPDX-License-Identifier: MIT
// An exclusive lock held for as long as a program runs: flock(2) on a small file of the system's
// own (exact name, created with mode 0600, never through a symbolic link). The kernel lets go of
// it when the program ends in any way, SIGKILL included, so a lock that can be taken belongs to
// no running program. The file can carry a short record of the holder's.
#pragma once

#include <string>
#include <string_view>

namespace host {

class FileLock {
 public:
  enum class Take { Taken, Held, Failed };  // Held: another running program holds it

  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(false); }

  // Takes the lock on the file (made when missing) without waiting.
  Take take(std::string_view path);
  bool held() const { return fd_ >= 0; }

  // The record: read whole, or replaced (written, not flushed to disk: whoever needs it there
  // flushes it, host::sync_file; a record cut short by a crash reads as its new text followed by
  // what was left of the old).
  std::string read() const;
  bool write(std::string_view record);

  // Lets go of the lock; remove: the file goes first, while it is still held.
  void release(bool remove);

  // Why the last take failed or write could not be made: the errno of making or writing the
  // file (ENOSPC, say), or 0 when the file was there but not one of this user's.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string native_;
};

// Held while a start looks over the directory of the run's files and claims names in it (the
// hand-off name, a work file, the records): two starts at once would otherwise each take the
// other's fresh name for a dead run's leftover. A FileLock on a file of the user's own in that
// directory, START_LOCK_NAME, which stays there: only this user can open it, so nobody else can
// hold a start back. take waits a little for another start and then goes on without it
// (false): a lock that is never let go is no reason not to start.
inline constexpr std::string_view START_LOCK_NAME = "KMTTMP.LCK";
class StartLock {
 public:
  bool take(std::string_view dir);
  void release() { lock_.release(true); }

 private:
  FileLock lock_;
};

}  // namespace host
