// SPDX-License-Identifier: MIT
#include "host/filebatch.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifdef KAMOT_HAVE_LIBURING
#include <liburing.h>
#endif

namespace host {

namespace {

bool g_ring_allowed = true;

// The most files one batch opens, and the most closes one call to the system hands over beside
// them.
constexpr size_t MOST_FILES = 16;
constexpr size_t MOST_CLOSES = 32;

// A found file opened one call after another: as File::open opens it.
File open_one(int directory, const FoundFile& found) {
  OpenOptions by_native;
  by_native.native = true;
  by_native.directory = directory;
  by_native.listed_regular = found.listed_regular;
  by_native.reader = found.reader;  // checked again on the file opened
  return File::open(found.name, "rb", by_native);
}

#ifdef KAMOT_HAVE_LIBURING

// The kernel's submission ring: requests are queued, then handed over with one call to the
// system, which also waits for their completions.
class Ring {
 public:
  static std::unique_ptr<Ring> make();
  Ring() = default;
  ~Ring() {
    if (made_) io_uring_queue_exit(&ring_);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // A request to fill in; user_data 0 is one whose result nobody wants. A batch's requests and
  // a flush always fit (ENTRIES), so there is always one.
  io_uring_sqe& queue(uint64_t user_data) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    io_uring_sqe_set_data64(sqe, user_data);
    ++queued_;
    return *sqe;
  }
  // Hands over the requests queued and waits for all of them (not for a flush under way);
  // results[user_data - 1] gets each wanted one's result. False when the ring failed (the
  // results may then be partial).
  bool run(std::vector<long>& results) {
    const unsigned count = std::exchange(queued_, 0);
    unsigned done = 0;
    return wait_for([&] { return done < count ? count - done : 0; }, results, done);
  }
  // A flush of the file begun, not waited for.
  bool begin_flush(int fd) {
    io_uring_prep_fsync(&queue(FLUSH), fd, 0);
    --queued_;  // no batch waits for it
    flush_pending_ = true;
    if (enter(0)) return true;
    flush_pending_ = false;
    return false;
  }
  // Waits for the flush begun: its result (0 or -errno), or 1 when the ring failed.
  long end_flush() {
    std::vector<long> none;
    unsigned done = 0;
    if (!wait_for([&] { return flush_pending_ ? 1u : 0u; }, none, done)) return 1;
    return flush_result_;
  }

  static constexpr unsigned ENTRIES = 64;
  static_assert(MOST_FILES + MOST_CLOSES + 1 <= ENTRIES, "a batch, its closes and a flush");

 private:
  static constexpr uint64_t FLUSH = ~uint64_t{0};
  // A call the kernel refuses for now (a signal came: EINTR; short of room: EAGAIN, EBUSY) is
  // made again, but not for ever: after this many in a row that brought nothing, the ring is
  // given up, and the files go one call after another.
  static constexpr int MOST_TRIES = 4;

  // Hands over what is queued, waiting for `wait_for` completions; false when the ring failed.
  bool enter(unsigned wait_for) {
    for (int tries = 0; tries < MOST_TRIES; ++tries) {
      const int r = io_uring_submit_and_wait(&ring_, wait_for);
      if (r >= 0) return true;
      if (r != -EINTR && r != -EAGAIN && r != -EBUSY) return false;
    }
    return false;
  }

  // Waits, a call at a time, until no completion is still to come (remaining()); each wanted
  // one's result goes to results[user_data - 1], the flush's aside, and the others are counted in
  // done. False when the ring failed, or calls that succeed keep bringing nothing.
  template <typename Remaining>
  bool wait_for(Remaining remaining, std::vector<long>& results, unsigned& done) {
    for (int idle = 0; remaining() > 0;) {
      if (!enter(remaining())) return false;
      if (reap(results, done) > 0) idle = 0;
      else if (++idle == MOST_TRIES) return false;
    }
    return true;
  }

  unsigned reap(std::vector<long>& results, unsigned& done) {
    unsigned head, seen = 0;
    io_uring_cqe* cqe;
    io_uring_for_each_cqe(&ring_, head, cqe) {
      ++seen;
      const uint64_t data = io_uring_cqe_get_data64(cqe);
      if (data == FLUSH) {
        flush_pending_ = false;
        flush_result_ = cqe->res;
        continue;
      }
      ++done;
      if (data != 0 && data <= results.size()) results[data - 1] = cqe->res;
    }
    io_uring_cq_advance(&ring_, seen);
    return seen;
  }

  io_uring ring_;
  bool made_ = false;
  unsigned queued_ = 0;  // requests queued since the last run, a flush aside
  bool flush_pending_ = false;
  long flush_result_ = 0;
};

std::unique_ptr<Ring> Ring::make() {
  auto ring = std::make_unique<Ring>();
  // One thread submits, and completions are taken only when it waits for them (newer kernels);
  // older ones are asked for a plain ring.
  for (unsigned flags : {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN, 0u}) {
    io_uring_params params;
    std::memset(&params, 0, sizeof params);
    params.flags = flags;
    const int r = io_uring_queue_init_params(ENTRIES, &ring->ring_, &params);
    ring->made_ = r == 0;
    if (r != -EINVAL) break;
  }
  if (!ring->made_) return nullptr;
  io_uring_probe* probe = io_uring_get_probe_ring(&ring->ring_);
  bool supported = probe != nullptr;
  for (int op : {IORING_OP_OPENAT, IORING_OP_READ, IORING_OP_CLOSE, IORING_OP_FSYNC})
    supported = supported && io_uring_opcode_supported(probe, op);
  if (probe) io_uring_free_probe(probe);
  return supported ? std::move(ring) : nullptr;
}

#else

class Ring {
 public:
  static std::unique_ptr<Ring> make() { return nullptr; }
};

#endif

}  // namespace

// The opens, first reads and closes of a search's files, and the flush beside them: through the
// ring where there is one, else one call after another.
class FileBatch {
 public:
  explicit FileBatch(int directory)
      : directory_(directory), ring_wanted_(g_ring_allowed && directory >= 0) {}
  ~FileBatch() {
    for (int fd : closing_) ::close(fd);
    if (flush_fd_ >= 0) ::close(flush_fd_);  // the flush goes on without it
  }
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Each found file opened (at most MOST_FILES), and its first block read where it is in
  // memory; with ask_disk, asked of the disk instead (File::will_need), to be read later.
  std::vector<File> open(std::span<const FoundFile* const> files, bool ask_disk);
  // A file that is done with: closed with the next batch's opens.
  void close_later(File&& file) {
    if (ring_ && file.fd_ >= 0 && !file.stream_ && closing_.size() < MOST_CLOSES)
      closing_.push_back(std::exchange(file.fd_, -1));
    File done = std::move(file);  // closed here when it was not handed over
  }
  void flush_meanwhile(std::string_view path);
  bool flushed();

 private:
  // The ring, made when it is first wanted: a search that finds nothing sets up none.
  void make_ring() {
    if (std::exchange(ring_wanted_, false)) ring_ = Ring::make();
  }
  bool open_in_ring(std::span<const FoundFile* const> files, bool ask_disk, std::vector<File>& out,
                    std::vector<bool>& done);

  int directory_;
  bool ring_wanted_;            // and not made yet
  std::unique_ptr<Ring> ring_;  // none: one call to the system after another
  std::vector<int> closing_;
  std::string flushing_;  // the file flush_meanwhile was given, until flushed()
  int flush_fd_ = -1;     // its descriptor, while the ring flushes it
};

std::vector<File> FileBatch::open(std::span<const FoundFile* const> files, bool ask_disk) {
  make_ring();
  std::vector<File> out(files.size());
  std::vector<bool> done(files.size(), false);
#ifdef KAMOT_HAVE_LIBURING
  if (ring_ && !open_in_ring(files, ask_disk, out, done)) ring_.reset();
#endif
  for (size_t i = 0; i < files.size(); ++i) {
    if (done[i]) continue;
    out[i] = open_one(directory_, *files[i]);
    if (ask_disk) out[i].will_need();
  }
  return out;
}

#ifdef KAMOT_HAVE_LIBURING
// The files done with are closed, and each file listed as a regular file is opened as File::open
// opens it: in the directory, not following a link, not looked at again. done[i]: file i is as
// File::open would give it. False when the ring failed: the rest go one call after another.
bool FileBatch::open_in_ring(std::span<const FoundFile* const> files, bool ask_disk,
                             std::vector<File>& out, std::vector<bool>& done) {
  for (int fd : closing_) io_uring_prep_close(&ring_->queue(0), fd);
  closing_.clear();
  std::vector<long> fds(files.size(), -ENOENT);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->listed_regular) continue;
    io_uring_prep_openat(&ring_->queue(i + 1), directory_, files[i]->name.c_str(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  }
  // The first block of each file opened, where it is in memory (the file is not blocking, so a
  // block that is not there comes back refused, and is read when it is wanted). Something other
  // than a regular file in a listed file's place never makes it wait either: a directory gives
  // no bytes, a FIFO only what a writer has already put in it (as a file planted there could),
  // and a link is not followed.
  std::vector<long> got(files.size(), -EAGAIN);
  std::vector<std::unique_ptr<char[]>> blocks(files.size());
  bool ran = ring_->run(fds);
  for (size_t i = 0; ran && !ask_disk && i < files.size(); ++i) {
    if (fds[i] < 0) continue;
    blocks[i] = std::make_unique_for_overwrite<char[]>(File::READ_BUFFER);
    io_uring_prep_read(&ring_->queue(i + 1), static_cast<int>(fds[i]), blocks[i].get(),
                       File::READ_BUFFER, 0);
  }
  ran = ran && ring_->run(got);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->listed_regular) continue;
    File& f = out[i];
    if (fds[i] < 0) {
      if (ran) {
        f.error_ = static_cast<int>(-fds[i]);
        done[i] = true;
      }
      continue;
    }
    f.fd_ = static_cast<int>(fds[i]);
    f.seekable_ = true;
    done[i] = true;
    if (got[i] > 0) {
      f.buffer_ = std::move(blocks[i]);
      f.buffer_len_ = static_cast<size_t>(got[i]);
    } else if (ask_disk) {
      f.will_need();
    }
  }
  // A read the failed ring did not report may still be under way: its block is left to it.
  if (!ran)
    for (auto& block : blocks) static_cast<void>(block.release());
  return ran;
}
#endif

void FileBatch::flush_meanwhile(std::string_view path) {
  flushing_ = path;
  make_ring();
#ifdef KAMOT_HAVE_LIBURING
  if (!ring_) return;
  flush_fd_ = open_to_flush(system_path(path));
  if (flush_fd_ >= 0 && !ring_->begin_flush(flush_fd_)) {
    ::close(std::exchange(flush_fd_, -1));
    ring_.reset();
  }
#endif
}

bool FileBatch::flushed() {
  if (flushing_.empty()) return false;
  const std::string path = std::exchange(flushing_, {});
#ifdef KAMOT_HAVE_LIBURING
  if (flush_fd_ >= 0) {
    const long result = ring_ ? ring_->end_flush() : 1;
    ::close(std::exchange(flush_fd_, -1));
    if (result == 1) ring_.reset();
    if (result == 0) {
      file_flushed(path);
      return true;
    }
    if (result < 0) return false;  // the flush failed: so would another
  }
#endif
  return sync_file(path);  // not begun, or the ring failed
}

FoundFileReader::FoundFileReader(int directory, std::span<const FoundFile> files,
                                 std::function<bool(size_t)> wanted)
    : files_(files),
      wanted_(std::move(wanted)),
      batch_(std::make_unique<FileBatch>(files.empty() ? -1 : directory)) {}

FoundFileReader::~FoundFileReader() = default;

std::optional<size_t> FoundFileReader::next() {
  finish_current();
  while (turn_ < files_.size() && !wanted_(turn_)) ++turn_;
  if (turn_ == files_.size()) return std::nullopt;
  const size_t k = turn_++;
  // The files opened ahead of this one were left out after all. A file that is wanted now always
  // was when the batch that holds its place was opened, so this one is next, or the batch is done.
  while (!ahead_.empty() && ahead_.front().first != k) {
    batch_->close_later(std::move(ahead_.front().second));
    ahead_.pop_front();
  }
  if (ahead_.empty()) open_batch(k);
  current_ = std::move(ahead_.front().second);
  ahead_.pop_front();
  return k;
}

void FoundFileReader::finish_current() {
  if (current_.waited() && ++waits_ == 3) {
    from_disk_ = true;
    for (auto& [index, opened] : ahead_) opened.will_need();
  }
  batch_->close_later(std::move(current_));
  current_ = File();
}

// The next batch: the file `first` and the wanted ones after it.
void FoundFileReader::open_batch(size_t first) {
  std::vector<const FoundFile*> batch = {&files_[first]};
  std::vector<size_t> indices = {first};
  for (size_t k = first + 1; k < files_.size() && batch.size() < MOST_FILES; ++k) {
    if (!wanted_(k)) continue;
    batch.push_back(&files_[k]);
    indices.push_back(k);
  }
  std::vector<File> opened = batch_->open(batch, from_disk_);
  for (size_t i = 0; i < opened.size(); ++i) ahead_.emplace_back(indices[i], std::move(opened[i]));
}

void FoundFileReader::flush_meanwhile(std::string_view path) { batch_->flush_meanwhile(path); }

bool FoundFileReader::flushed() { return batch_->flushed(); }

namespace testing {
void use_submission_ring(bool on) { g_ring_allowed = on; }
}  // namespace testing

}  // namespace host
