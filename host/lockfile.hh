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

 private:
  int fd_ = -1;
  std::string native_;
};

}  // namespace host
