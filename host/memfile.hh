// SPDX-License-Identifier: MIT
// Memory kept for this program's run that a child program is handed as a descriptor: the
// picture program leaves there what it did, so that its next run shows the same picture again
// without doing it all again. Nothing of it is on disk; it goes with this program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The memory a parent program handed this one, by the descriptor the environment variable
// `variable` names (a number of 3 or more, open on a regular file); -1 without one.
int handed_memory(const char* variable);
// What the memory at `fd` holds (at most `limit` bytes).
std::string read_memory(int fd, size_t limit);
// The memory at `fd` made to hold `bytes` and nothing else; where the write fails it holds
// nothing (half a record is none). False then.
bool rewrite_memory(int fd, std::string_view bytes);

class RunMemory {
 public:
  RunMemory() = default;
  RunMemory(const RunMemory&) = delete;
  RunMemory& operator=(const RunMemory&) = delete;
  ~RunMemory() { close(); }

  // Made at the first use (false where the system has no such memory); `name` is for its
  // descriptor's listing only.
  bool make(const char* name);
  void close();
  int fd() const { return fd_; }
  // While on, the programs started keep the descriptor; off (as it is made), none does.
  void hand_to_children(bool on);
  // What it holds (at most `limit` bytes).
  std::string read(size_t limit) const;

 private:
  int fd_ = -1;
};

}  // namespace host
