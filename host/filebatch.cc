// SPDX-License-Identifier: MIT
#include "host/filebatch.hh"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#if __has_include(<linux/io_uring.h>) && defined(SYS_io_uring_setup)
#include <linux/io_uring.h>
#define KAMOT_SUBMISSION_RING 1
#endif

namespace host {

namespace {

bool g_ring_allowed = true;

// The most closes one call to the system hands over, beside a batch's opens.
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

}  // namespace

#ifdef KAMOT_SUBMISSION_RING

// The kernel's submission and completion queues, mapped into this process. Requests are written
// into the submission queue and handed over with one io_uring_enter, which also waits for their
// completions.
struct FileBatch::Ring {
  int fd = -1;
  void* rings = MAP_FAILED;
  size_t rings_size = 0;
  void* entries = MAP_FAILED;
  size_t entries_size = 0;
  unsigned *sq_head = nullptr, *sq_tail = nullptr, *sq_mask = nullptr, *sq_array = nullptr;
  unsigned *cq_head = nullptr, *cq_tail = nullptr, *cq_mask = nullptr;
  io_uring_sqe* sqes = nullptr;
  io_uring_cqe* cqes = nullptr;
  unsigned tail = 0;     // the next request's place
  unsigned written = 0;  // requests written since the last run

  static constexpr unsigned ENTRIES = 64;  // a batch's opens and the closes that go with them
  static_assert(MOST_FILES + MOST_CLOSES + 1 <= ENTRIES, "and a flush under way");

  ~Ring() {
    if (entries != MAP_FAILED) munmap(entries, entries_size);
    if (rings != MAP_FAILED) munmap(rings, rings_size);
    if (fd >= 0) ::close(fd);
  }

  static std::unique_ptr<Ring> make();
  bool supports(std::initializer_list<unsigned> ops) const;

  // A zeroed request; user_data 0 is one whose result nobody wants.
  io_uring_sqe& next(uint64_t user_data) {
    const unsigned at = tail & *sq_mask;
    io_uring_sqe& sqe = sqes[at];
    std::memset(&sqe, 0, sizeof sqe);
    sqe.user_data = user_data;
    sq_array[at] = at;
    ++tail;
    ++written;
    return sqe;
  }

  // The completions there are: each wanted one's result into results[user_data - 1], the
  // flush's aside; the others counted in done.
  void reap(std::vector<long>& results, unsigned& done) {
    unsigned head = *cq_head;
    const unsigned ready = std::atomic_ref<unsigned>(*cq_tail).load(std::memory_order_acquire);
    for (; head != ready; ++head) {
      const io_uring_cqe& cqe = cqes[head & *cq_mask];
      if (cqe.user_data == FLUSH) {
        flush_pending = false;
        flush_result = cqe.res;
        continue;
      }
      ++done;
      if (cqe.user_data != 0 && cqe.user_data <= results.size())
        results[cqe.user_data - 1] = cqe.res;
    }
    std::atomic_ref<unsigned>(*cq_head).store(head, std::memory_order_release);
  }

  // Hands over the requests written; false when the ring failed.
  bool enter(unsigned wait_for) {
    std::atomic_ref<unsigned>(*sq_tail).store(tail, std::memory_order_release);
    const unsigned unsent =
        tail - std::atomic_ref<unsigned>(*sq_head).load(std::memory_order_acquire);
    const unsigned flags = wait_for ? IORING_ENTER_GETEVENTS : 0;
    return syscall(SYS_io_uring_enter, fd, unsent, wait_for, flags, nullptr, 0) >= 0 ||
           errno == EINTR || errno == EAGAIN || errno == EBUSY;
  }

  // Hands over the requests written and waits for all of them (not for a flush under way);
  // results[user_data - 1] gets each wanted one's result. False when the ring failed (the
  // results may then be partial).
  bool run(std::vector<long>& results) {
    const unsigned count = std::exchange(written, 0);
    unsigned done = 0;
    for (;;) {
      reap(results, done);
      if (done >= count) return true;
      if (!enter(count - done)) return false;
    }
  }

  // A flush of fd begun, not waited for.
  bool begin_flush(int file) {
    io_uring_sqe& sqe = next(FLUSH);
    sqe.opcode = IORING_OP_FSYNC;
    sqe.fd = file;
    --written;  // no batch waits for it
    flush_pending = true;
    if (enter(0)) return true;
    flush_pending = false;
    return false;
  }

  // Waits for the flush begun: its result (0 or -errno), or 1 when the ring failed.
  long end_flush() {
    std::vector<long> none;
    unsigned done = 0;
    while (flush_pending) {
      reap(none, done);
      if (flush_pending && !enter(1)) return 1;
    }
    return flush_result;
  }

  static constexpr uint64_t FLUSH = ~uint64_t{0};
  bool flush_pending = false;
  long flush_result = 0;
};

std::unique_ptr<FileBatch::Ring> FileBatch::Ring::make() {
  auto ring = std::make_unique<Ring>();
  io_uring_params params;
  // One thread submits, and completions are taken only when it waits for them (newer kernels);
  // older ones are asked for a plain ring.
#ifdef IORING_SETUP_DEFER_TASKRUN
  constexpr unsigned QUIET = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
#else
  constexpr unsigned QUIET = 0;
#endif
  for (unsigned flags : {QUIET, 0u}) {
    std::memset(&params, 0, sizeof params);
    params.flags = flags;
    ring->fd = static_cast<int>(syscall(SYS_io_uring_setup, ENTRIES, &params));
    if (ring->fd >= 0 || errno != EINVAL) break;
  }
  // The queues in one mapping (every kernel that has the requests used here maps them so).
  if (ring->fd < 0 || !(params.features & IORING_FEAT_SINGLE_MMAP)) return nullptr;
  ring->rings_size = std::max(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                              params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
  ring->rings = mmap(nullptr, ring->rings_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                     ring->fd, IORING_OFF_SQ_RING);
  ring->entries_size = params.sq_entries * sizeof(io_uring_sqe);
  ring->entries = mmap(nullptr, ring->entries_size, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_POPULATE, ring->fd, IORING_OFF_SQES);
  if (ring->rings == MAP_FAILED || ring->entries == MAP_FAILED) return nullptr;
  char* base = static_cast<char*>(ring->rings);
  auto at = [base](unsigned offset) { return reinterpret_cast<unsigned*>(base + offset); };
  ring->sq_head = at(params.sq_off.head);
  ring->sq_tail = at(params.sq_off.tail);
  ring->sq_mask = at(params.sq_off.ring_mask);
  ring->sq_array = at(params.sq_off.array);
  ring->cq_head = at(params.cq_off.head);
  ring->cq_tail = at(params.cq_off.tail);
  ring->cq_mask = at(params.cq_off.ring_mask);
  ring->cqes = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
  ring->sqes = static_cast<io_uring_sqe*>(ring->entries);
  ring->tail = *ring->sq_tail;
  if (!ring->supports({IORING_OP_OPENAT, IORING_OP_READ, IORING_OP_CLOSE, IORING_OP_FSYNC}))
    return nullptr;
  return ring;
}

bool FileBatch::Ring::supports(std::initializer_list<unsigned> ops) const {
  constexpr unsigned COUNT = 64;
  alignas(
      io_uring_probe) char bytes[sizeof(io_uring_probe) + COUNT * sizeof(io_uring_probe_op)] = {};
  auto* probe = reinterpret_cast<io_uring_probe*>(bytes);
  if (syscall(SYS_io_uring_register, fd, IORING_REGISTER_PROBE, probe, COUNT) < 0) return false;
  for (unsigned op : ops)
    if (op > probe->last_op || !(probe->ops[op].flags & IO_URING_OP_SUPPORTED)) return false;
  return true;
}

#else

struct FileBatch::Ring {
  static std::unique_ptr<Ring> make() { return nullptr; }
};

#endif

FileBatch::FileBatch(int directory)
    : directory_(directory), ring_wanted_(g_ring_allowed && directory >= 0) {}

// The ring, made when it is first wanted: a search that finds nothing sets up none.
void FileBatch::make_ring() {
  if (std::exchange(ring_wanted_, false)) ring_ = Ring::make();
}

FileBatch::~FileBatch() {
  for (int fd : closing_) ::close(fd);
  if (flush_fd_ >= 0) ::close(flush_fd_);  // the flush goes on without it
}

void FileBatch::close_later(File&& file) {
  if (ring_ && file.fd_ >= 0 && !file.stream_ && closing_.size() < MOST_CLOSES)
    closing_.push_back(std::exchange(file.fd_, -1));
  File done = std::move(file);  // closed here when it was not handed over
}

std::vector<File> FileBatch::open(std::span<const FoundFile* const> files, bool ask_disk) {
  if (files.size() > MOST_FILES) {  // a batch at a time
    std::vector<File> out;
    for (size_t at = 0; at < files.size(); at += MOST_FILES) {
      const size_t n = std::min(MOST_FILES, files.size() - at);
      for (File& f : open(files.subspan(at, n), ask_disk)) out.push_back(std::move(f));
    }
    return out;
  }
  make_ring();
  std::vector<File> out(files.size());
  std::vector<bool> done(files.size(), false);
#ifdef KAMOT_SUBMISSION_RING
  if (ring_) {
    // The files done with are closed, and each file listed as a regular file is opened as
    // File::open opens it: in the directory, not following a link, not looked at again.
    for (int fd : closing_) {
      io_uring_sqe& close = ring_->next(0);
      close.opcode = IORING_OP_CLOSE;
      close.fd = fd;
    }
    closing_.clear();
    std::vector<long> fds(files.size(), -ENOENT);
    for (size_t i = 0; i < files.size(); ++i) {
      if (!files[i]->listed_regular) continue;
      io_uring_sqe& open = ring_->next(i + 1);
      open.opcode = IORING_OP_OPENAT;
      open.fd = directory_;
      open.addr = reinterpret_cast<uintptr_t>(files[i]->name.c_str());
      open.open_flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    }
    // The first block of each file opened, where it is in memory (the file is not blocking, so
    // a block that is not there comes back refused, and is read when it is wanted). Something
    // other than a regular file in a listed file's place never makes it wait either: a directory
    // gives no bytes, a FIFO only what a writer has already put in it (as a file planted there
    // could), and a link is not followed.
    std::vector<long> got(files.size(), -EAGAIN);
    std::vector<std::unique_ptr<char[]>> blocks(files.size());
    bool ran = ring_->run(fds);
    for (size_t i = 0; ran && !ask_disk && i < files.size(); ++i) {
      if (fds[i] < 0) continue;
      blocks[i] = std::make_unique_for_overwrite<char[]>(File::READ_BUFFER);
      io_uring_sqe& read = ring_->next(i + 1);
      read.opcode = IORING_OP_READ;
      read.fd = static_cast<int>(fds[i]);
      read.addr = reinterpret_cast<uintptr_t>(blocks[i].get());
      read.len = File::READ_BUFFER;
      read.off = 0;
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
    // A ring that failed is given up: these files and the rest go one call after another. A
    // read it did not report may still be under way: its block is left to it.
    if (!ran) {
      for (auto& block : blocks) static_cast<void>(block.release());
      ring_.reset();
    }
  }
#endif
  for (size_t i = 0; i < files.size(); ++i) {
    if (done[i]) continue;
    out[i] = open_one(directory_, *files[i]);
    if (ask_disk) out[i].will_need();
  }
  return out;
}

void FileBatch::flush_meanwhile(std::string_view path) {
  flushing_ = path;
  make_ring();
#ifdef KAMOT_SUBMISSION_RING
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
#ifdef KAMOT_SUBMISSION_RING
  if (flush_fd_ >= 0) {
    const long result = ring_ ? ring_->end_flush() : 1;
    ::close(std::exchange(flush_fd_, -1));
    if (result == 0) {
      file_flushed(path);
      return true;
    }
    if (result < 0) return false;  // the flush failed: so would another
  }
#endif
  return sync_file(path);  // not begun, or the ring failed
}

namespace testing {
void use_submission_ring(bool on) { g_ring_allowed = on; }
}  // namespace testing

}  // namespace host
