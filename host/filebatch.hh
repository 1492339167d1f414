// SPDX-License-Identifier: MIT
// The files a directory search found, handed over one at a time, in their order, each opened and
// its first block read before its turn. They are opened a batch at a time through the kernel's
// submission ring (liburing): a batch's opens, with the closes of the files done since the last
// one, take one call to the system, and their first reads one more, so a search of a few hundred
// files in memory costs about what reading them does. Where the system refuses the ring (an older
// kernel, a sandbox that forbids it), or keeps failing it, each file is opened as File::open opens
// it and read at its first read. The ring also flushes one of the system's own files to disk while
// the files are read.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "host/dirsearch.hh"
#include "host/files.hh"

namespace host {

class FileBatch;

class FoundFileReader {
 public:
  // directory: DirSearch::directory_fd() of the search that found the files, open while this
  // reads them. wanted(k): whether found file k is to be read. It is asked ahead of k's turn, for
  // the batches, and again at its turn; a file that is not wanted once is never wanted again.
  FoundFileReader(int directory, std::span<const FoundFile> files,
                  std::function<bool(size_t)> wanted);
  ~FoundFileReader();
  FoundFileReader(const FoundFileReader&) = delete;
  FoundFileReader& operator=(const FoundFileReader&) = delete;

  // The next wanted file, at its turn: its index, and file() opened as File::open opens it (a
  // native name in the directory, listed as a regular file or not), at its start; a file that
  // cannot be opened is a File that is not open, as File::open gives it. Nothing after the last.
  // The file of the turn before is done with then.
  std::optional<size_t> next();
  File& file() { return current_; }

  // One of the system's own files (see system_path) flushed to disk while the files are read;
  // flushed() waits for that and tells whether it reached the disk. Without the ring (or with
  // no files to read), flushed() flushes it then (sync_file). A flush nobody waits for is left
  // to finish on its own.
  void flush_meanwhile(std::string_view path);
  bool flushed();

 private:
  void finish_current();
  void open_batch(size_t first);

  std::span<const FoundFile> files_;
  std::function<bool(size_t)> wanted_;
  std::unique_ptr<FileBatch> batch_;
  size_t turn_ = 0;                            // the first file not yet handed over
  std::deque<std::pair<size_t, File>> ahead_;  // opened before their turn, by index
  File current_;
  // Reads that waited for the disk. One of a file in memory may be slow now and then all the
  // same (the process was put off the processor during it), so it takes three to ask the disk
  // ahead: from then on, the files of a batch are asked of the disk as they are opened, so that
  // a directory whose files are not in memory is read with several requests under way, not one
  // at a time (and one whose files are costs nothing more).
  int waits_ = 0;
  bool from_disk_ = false;
};

namespace testing {
// Off: the files go without the submission ring, as where the system has none.
void use_submission_ring(bool on);
}  // namespace testing

}  // namespace host
