// SPDX-License-Identifier: MIT
// The files a directory search found, opened and read a batch at a time. Through the kernel's
// submission ring, the opens of a batch (and the closes of the files done with since the last
// one) take one call to the system, and the first reads one more; a search of a few hundred
// files in memory is then as cheap as reading them. Without the ring (an older kernel, or a
// sandbox that forbids it), each file is opened as File::open opens it and read at its first
// read, as before.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/dirsearch.hh"
#include "host/files.hh"

namespace host {

class FileBatch {
 public:
  // The most files one call to the system opens (more are opened a batch at a time).
  static constexpr size_t MOST_FILES = 16;

  explicit FileBatch(int directory);  // DirSearch::directory_fd() of the search
  ~FileBatch();                       // closes the files close_later was given
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Each found file opened in the directory as File::open opens it (a native name, listed as a
  // regular file or not), and its first block read where it is in memory; with ask_disk, asked
  // of the disk instead (File::will_need), to be read later. A file that cannot be opened is a
  // File that is not open, as File::open gives it.
  std::vector<File> open(std::span<const FoundFile* const> files, bool ask_disk);
  // A file that is done with: closed with the next batch's opens.
  void close_later(File&& file);

  // One of the system's own files (see system_path) flushed to disk while the batches go on;
  // flushed() waits for that and tells whether it reached the disk. Without the ring, flushed()
  // flushes it then (sync_file). A flush nobody waits for is left to finish on its own.
  void flush_meanwhile(std::string_view path);
  bool flushed();

 private:
  struct Ring;
  void make_ring();
  int directory_;
  bool ring_wanted_;            // and not made yet
  std::unique_ptr<Ring> ring_;  // none: one call to the system after another
  std::vector<int> closing_;
  std::string flushing_;  // the file flush_meanwhile was given, until flushed()
  int flush_fd_ = -1;     // its descriptor, while the ring flushes it
};

namespace testing {
// Off: file batches go without the submission ring, as where the system has none.
void use_submission_ring(bool on);
}  // namespace testing

}  // namespace host
