// SPDX-License-Identifier: MIT
#include "host/files.hh"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/clock.hh"
#include "host/rundir.hh"
#include "host/sjis.hh"

namespace host {

namespace {

int g_fail_saves = 0;
std::function<void(const testing::FileEvent&)> g_file_watcher;

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

bool ending_signals_blocked() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  for (int sig : ENDING_SIGNALS)
    if (sigismember(&now, sig) != 1) return false;
  return true;
}

void record(testing::FileStep step, std::string_view path) {
  if (g_file_watcher) g_file_watcher({step, std::string(path), ending_signals_blocked()});
}

// What was written to the file (named path) is on the disk. 0 or the errno.
int flush_to_disk(int fd, std::string_view path) {
  if (fsync(fd) != 0) return errno;
  record(testing::FileStep::Sync, path);
  return 0;
}

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-blind comparison of Shift-JIS names: one-byte letters fold, two-byte characters compare
// exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    size_t n = char_length(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (ascii_upper(a[i]) != ascii_upper(b[i])) {
      return false;
    }
    i += n;
  }
  return true;
}

// Finds the entry of directory dir that the Shift-JIS component names.
bool match_component(const std::string& dir, std::string_view component, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (same_name(name, component) || same_name(internal_name(name), component)) {
      found = name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

// The file a chain of symbolic links ends at, also when that file does not exist yet.
std::string resolve_links(std::string target) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buf[PATH_MAX];
    ssize_t n = readlink(target.c_str(), buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) break;
    std::string next(buf, static_cast<size_t>(n));
    size_t slash = target.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    target = std::move(next);
  }
  return target;
}

}  // namespace

std::string internal_name(std::string_view native) {
  if (is_ascii(native)) return std::string(native);
  std::string sjis;
  if (utf8_to_sjis(native, sjis) && sjis_to_utf8(sjis) == native) return sjis;
  // Character by character, a mark for each one that CP932 lacks.
  std::string out;
  for (size_t i = 0; i < native.size();) {
    char32_t cp = 0;
    size_t n = decode_utf8(native, i, cp);
    if (n == 0) return std::string(native);  // not UTF-8
    std::string_view ch = native.substr(i, n);
    std::string one;
    if (utf8_to_sjis(ch, one) && sjis_to_utf8(one) == ch) out += one;
    else out += is_wide(cp) ? "？" : "?";
    i += n;
  }
  return out;
}

std::string current_directory() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return ".";
  return internal_name(buf);
}

std::string native_path(std::string_view path, bool exact_name) {
  std::string p;
  std::string_view rest = path;
  // Drive prefix: X: becomes $KAMOT_DRIVE_X when that is set.
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    std::string var = "KAMOT_DRIVE_";
    var += ascii_upper(rest[0]);
    if (const char* dir = std::getenv(var.c_str())) {
      p = dir;
      rest.remove_prefix(2);
      if (!rest.empty() && !is_separator(rest[0]) && !p.empty() && p.back() != '/') p += '/';
    }
  }
  for (size_t i = 0; i < rest.size();) {
    size_t n = char_length(rest, i);
    if (n == 1 && rest[i] == '\\') p += '/';
    else p.append(rest.substr(i, n));
    i += n;
  }
  if (p.empty() || exists(p)) return p;
  // One of the system's own files is never matched, only its directory: where that is there as
  // written, so is the name.
  if (exact_name) {
    const size_t slash = p.rfind('/');
    if (slash != std::string::npos && exists(slash == 0 ? "/" : p.substr(0, slash))) return p;
  }

  // Match what does not exist component by component, without regard to case.
  std::string out;
  size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    i = 1;
  }
  bool lost = false;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (!comp.empty()) {
      std::string candidate = out + comp;
      std::string found;
      const bool own_name = exact_name && j == p.size();
      const bool there = exists(candidate);
      if (!lost && !own_name && !there && comp != "." && comp != ".." &&
          match_component(out, comp, found)) {
        candidate = out + found;
      } else if (!there) {
        lost = true;  // the rest cannot exist either: keep it as written
      }
      out = candidate;
    }
    if (j < p.size()) out += '/';
    i = j + 1;
  }
  return out;
}

std::string system_path(std::string_view path) { return native_path(path, true); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (stream_) std::fclose(stream_);
    if (fd_ >= 0) ::close(fd_);
    stream_ = std::exchange(other.stream_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    seekable_ = other.seekable_;
    failed_ = other.failed_;
    waited_ = other.waited_;
    buffer_ = std::move(other.buffer_);
    buffer_start_ = other.buffer_start_;
    buffer_pos_ = other.buffer_pos_;
    buffer_len_ = other.buffer_len_;
    text_ = other.text_;
    ended_ = other.ended_;
    error_ = other.error_;
  }
  return *this;
}

File::~File() {
  if (stream_) std::fclose(stream_);
  if (fd_ >= 0) ::close(fd_);
}

namespace {
// Set once a positioned read that must not wait is refused outright (a file system without it).
bool g_no_nowait = false;
// A read told to wait that took longer than this waited for the disk: a copy from memory takes a
// microsecond or two, a disk (even a fast one) more.
constexpr long DISK_READ_NS = 10'000;
constexpr int MOST_INTERRUPTED = 4;  // see File::fill
}  // namespace

File File::open(std::string_view path, std::string_view mode, const OpenOptions& options) {
  File f;
  bool writing = !mode.empty() && mode[0] == 'w';
  f.text_ = mode.find('b') == std::string_view::npos;
  int flags = writing ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
  if (options.no_follow) flags |= O_NOFOLLOW;
  if (writing && options.exclusive) flags |= O_EXCL;
  // Not blocking in open, so that a FIFO planted where a file is expected is refused below
  // instead of hanging. Only regular files pass the checks, and for them O_NONBLOCK changes
  // nothing, so it stays set.
  flags |= O_CLOEXEC | O_NONBLOCK;
  std::string name = options.native ? std::string(path) : native_path(path, options.exact_name);
  const bool in_directory = options.native && options.directory >= 0;
  // The system's own files in the run's directory are reached through its descriptor.
  int at = in_directory ? options.directory : AT_FDCWD;
  if (options.exact_name && !options.native) {
    Reached reached = reach(name);
    at = reached.dir;
    name = std::move(reached.name);
  }
  // Only regular files are read or written: a FIFO, a device or a directory is refused as a file
  // that cannot be opened (MS-DOS knows no such things), before opening it can have any effect.
  // A name the directory search gave was a regular file there (it lists no others), so a
  // search's every file is spared the look-up; the check after the open still holds for it.
  struct stat st;
  if (!options.native) {
    bool present = fstatat(at, name.c_str(), &st, options.no_follow ? AT_SYMLINK_NOFOLLOW : 0) == 0;
    if (present && !S_ISREG(st.st_mode) && !(options.no_follow && S_ISLNK(st.st_mode))) {
      f.error_ = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
      return f;
    }
  }
  // A name its directory has just listed as a regular file is not looked at again after the
  // open: a call less for each file of a search. It is opened without following a link, and
  // what else can have taken its place meanwhile gives no bytes: a socket cannot be opened, and
  // a directory, a FIFO or a terminal cannot be read at a position (every read here is
  // positioned). Only a device node could be read, and only a privileged user can make one.
  const bool listed_regular =
      in_directory && options.listed_regular && !writing && !options.own_only && !options.reader;
  if (listed_regular) flags |= O_NOFOLLOW;
  int fd = ::openat(at, name.c_str(), flags, options.create_mode);
  if (fd < 0) {
    f.error_ = errno;
    return f;
  }
  if (listed_regular) {
    f.fd_ = fd;
    f.seekable_ = true;
    return f;
  }
  int refused = 0;
  if (fstat(fd, &st) != 0) refused = errno;
  else if (S_ISDIR(st.st_mode)) refused = EISDIR;
  else if (!S_ISREG(st.st_mode)) refused = EPERM;
  else if (!writing && options.own_only && st.st_uid != geteuid()) refused = EACCES;
  else if (!writing && options.reader &&
           !may_read(*options.reader, st.st_uid, st.st_gid, st.st_mode))
    refused = EACCES;
  if (refused) {
    ::close(fd);
    f.error_ = refused;
    return f;
  }
  if (!writing) {
    f.fd_ = fd;
    f.seekable_ = true;
    return f;
  }
  f.stream_ = fdopen(fd, "wb");
  if (!f.stream_) {
    f.error_ = errno;
    ::close(fd);
  }
  return f;
}

// The buffer refilled from the file position after what it holds; false at the end or on an
// error.
bool File::fill() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(READ_BUFFER);
  buffer_start_ += buffer_len_;
  buffer_pos_ = buffer_len_ = 0;
  // A read cut short by a signal is made again, a few times: one that keeps being cut short
  // fails, so that it cannot hold the program.
  for (int interrupted = 0;; ++interrupted) {
    const bool again = interrupted < MOST_INTERRUPTED;
    ssize_t n = -1;
    bool refused = false;
    if (seekable_ && !g_no_nowait) {
      // From memory if the data is there; else told so, and read waiting for the disk.
      struct iovec v = {buffer_.get(), READ_BUFFER};
      n = ::preadv2(fd_, &v, 1, static_cast<off_t>(buffer_start_), RWF_NOWAIT);
      if (n < 0 && errno == EINTR && again) continue;
      if (n < 0 && (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) g_no_nowait = true;
      refused = n < 0 && errno == EAGAIN;
    }
    if (n < 0) {
      // Refused now and then for data in memory too (a page being looked at by the system just
      // then): it waited only if the read that waits takes as long as the disk does.
      const long start = refused ? monotonic_ns() : 0;
      n = seekable_ ? ::pread(fd_, buffer_.get(), READ_BUFFER, static_cast<off_t>(buffer_start_))
                    : ::read(fd_, buffer_.get(), READ_BUFFER);
      if (n < 0 && errno == EINTR && again) continue;
      if (refused && monotonic_ns() - start > DISK_READ_NS) waited_ = true;
    }
    if (n < 0) failed_ = true;
    if (n <= 0) return false;
    buffer_len_ = static_cast<size_t>(n);
    return true;
  }
}

void File::will_need() {
  if (fd_ >= 0 && seekable_) posix_fadvise(fd_, 0, READ_BUFFER, POSIX_FADV_WILLNEED);
}

int File::next_byte() {
  if (buffer_pos_ == buffer_len_ && !fill()) return -1;
  return static_cast<uint8_t>(buffer_[buffer_pos_++]);
}

int File::get_slow() {
  if (fd_ < 0 || ended_) return -1;
  int c = next_byte();
  if (c < 0 || !text_) return c;
  if (c == 0x1A) {
    ended_ = true;
    return -1;
  }
  if (c == '\r') {
    int next = next_byte();
    if (next == '\n') return '\n';
    if (next >= 0) --buffer_pos_;  // still in the buffer: fill() keeps the byte it returns
  }
  return c;
}

bool File::get_line(std::string& line) {
  for (;;) {
    // A run of plain bytes at once; a byte get() treats apart (a line end, CR, Ctrl-Z) one by one.
    if (fd_ >= 0 && !ended_) {
      const char* from = buffer_.get() + buffer_pos_;
      const char* end = buffer_.get() + buffer_len_;
      const char* p = from;
      while (p < end && *p != '\n' && !(text_ && (*p == '\r' || *p == 0x1A))) ++p;
      line.append(from, static_cast<size_t>(p - from));
      buffer_pos_ += static_cast<size_t>(p - from);
    }
    const int c = get();
    if (c == '\n') return true;
    if (c < 0) return false;
    line += static_cast<char>(c);
  }
}

size_t File::read(void* buffer, size_t n) {
  if (fd_ < 0) return 0;
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (buffer_pos_ == buffer_len_ && !fill()) break;
    size_t k = std::min(n - done, buffer_len_ - buffer_pos_);
    std::memcpy(out + done, buffer_.get() + buffer_pos_, k);
    buffer_pos_ += k;
    done += k;
  }
  return done;
}

std::string_view File::read_view(size_t n, std::string& spill) {
  if (fd_ >= 0 && buffer_len_ - buffer_pos_ >= n) {
    std::string_view bytes(buffer_.get() + buffer_pos_, n);
    buffer_pos_ += n;
    return bytes;
  }
  spill.resize(n);
  spill.resize(read(spill.data(), n));
  return spill;
}

bool File::seek(uint64_t position) {
  if (fd_ < 0 || position > static_cast<uint64_t>(LONG_MAX)) return false;
  ended_ = false;
  if (position >= buffer_start_ && position <= buffer_start_ + buffer_len_) {
    buffer_pos_ = static_cast<size_t>(position - buffer_start_);
    return true;
  }
  if (!seekable_) return false;
  buffer_start_ = position;
  buffer_pos_ = buffer_len_ = 0;
  return true;
}

bool File::read_failed() const { return fd_ >= 0 && failed_; }

bool File::write(std::string_view bytes) {
  if (!stream_) return false;
  if (!text_) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
      error_ = errno;
      return false;
    }
    return true;
  }
  for (char c : bytes) {
    if ((c == '\n' && std::putc('\r', stream_) == EOF) || std::putc(c, stream_) == EOF) {
      error_ = errno;
      return false;
    }
  }
  return true;
}

int File::close() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
    return failed_ ? -1 : 0;
  }
  if (!stream_) return -1;
  bool failed = std::ferror(stream_) != 0;
  if (std::fclose(stream_) != 0) failed = true;
  stream_ = nullptr;
  if (failed && error_ == 0) error_ = errno ? errno : EIO;
  return failed ? -1 : 0;
}

bool may_read(const FileReader& reader, unsigned file_uid, unsigned file_gid, unsigned mode) {
  if (reader.uid == 0) return true;
  if (file_uid == reader.uid) return (mode & S_IRUSR) != 0;
  return (mode & (file_gid == reader.gid ? S_IRGRP : S_IROTH)) != 0;
}

bool file_readable(std::string_view path) { return File::open(path, "r").is_open(); }

bool is_directory(std::string_view path) {
  struct stat st;
  std::string name = native_path(path);
  return stat(name.empty() ? "." : name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int directory_error(std::string_view path) {
  std::string native = native_path(path);
  DIR* d = opendir(native.empty() ? "." : native.c_str());
  if (!d) return errno;
  closedir(d);
  return 0;
}

bool remove_file(std::string_view path, bool exact_name) {
  if (!exact_name) return ::unlink(native_path(path).c_str()) == 0;
  const Reached reached = reach(system_path(path));
  return ::unlinkat(reached.dir, reached.name.c_str(), 0) == 0;
}

bool native_exists(std::string_view native) {
  struct stat st;
  const Reached reached = reach(native);
  return fstatat(reached.dir, reached.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// All of n bytes, or fewer at the end of the file (async-signal-safe).
ssize_t read_full(int fd, char* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, buffer + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool same_contents(int a, int b) {
  char x[4096], y[4096];
  for (;;) {
    const ssize_t n = read_full(a, x, sizeof x), m = read_full(b, y, sizeof y);
    if (n < 0 || m < 0 || n != m || std::memcmp(x, y, static_cast<size_t>(n)) != 0) return false;
    if (n == 0) return true;
  }
}

}  // namespace

bool remove_native_copy(const char* copy, const char* original) {
  if (!copy || !*copy) return true;
  const int saved_errno = errno;
  int dir = AT_FDCWD;
  const char* name = reach_from_handler(copy, &dir);  // in the run's own directory
  const int a = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  bool gone = a < 0 && errno == ENOENT;
  if (a >= 0) {
    struct stat st;
    int b = -1;
    bool original_missing = !original || !*original;
    if (!original_missing) {
      b = ::open(original, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      original_missing = b < 0 && errno == ENOENT;
    }
    bool same = false;
    if (::fstat(a, &st) == 0 && S_ISREG(st.st_mode)) {
      char c;
      if (b >= 0) same = same_contents(a, b);
      else same = original_missing && read_full(a, &c, 1) == 0;
    }
    if (b >= 0) ::close(b);
    ::close(a);
    gone = same && ::unlinkat(dir, name, 0) == 0;
  }
  errno = saved_errno;
  return gone;
}

bool native_writable(std::string_view native) {
  return access(std::string(native).c_str(), W_OK) == 0;
}

int make_native_directories(std::string_view native, unsigned mode) {
  std::string name(native);
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return 0;
  // Each missing component from the top, as mkdir -p does.
  for (size_t slash = name.find('/', 1);; slash = name.find('/', slash + 1)) {
    std::string part = name.substr(0, slash);
    const unsigned part_mode = slash == std::string::npos ? mode : 0777;
    if (mkdir(part.c_str(), part_mode) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

std::optional<std::vector<std::string>> native_names(std::string_view native_dir,
                                                     std::string_view prefix) {
  const Reached reached = reach_directory(native_dir);
  const int fd = ::openat(reached.dir, reached.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, prefix.size()) == prefix) names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

void remove_own_native_file(std::string_view native) {
  const Reached reached = reach(native);
  struct stat st;
  if (fstatat(reached.dir, reached.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode) && st.st_uid == geteuid())
    ::unlinkat(reached.dir, reached.name.c_str(), 0);
}

namespace {
FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.size = static_cast<uint64_t>(st.st_size);
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
  s.mtime_nsec = st.st_mtim.tv_nsec;
  return s;
}
}  // namespace

FileStamp file_stamp(std::string_view path) {
  struct stat st;
  const std::string native = native_path(path);
  return stat(native.c_str(), &st) == 0 ? stamp_of(st) : FileStamp{};
}

FileStamp native_stamp(std::string_view native) {
  struct stat st;
  const Reached reached = reach(native);
  return fstatat(reached.dir, reached.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? stamp_of(st)
                                                                                   : FileStamp{};
}

int rewrite_own_file(std::string_view path, std::string_view bytes) {
  const Reached reached = reach(system_path(path));
  int fd =
      ::openat(reached.dir, reached.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : 0;
  if (!err && (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) err = EPERM;
  if (!err) err = rewrite_descriptor(fd, bytes);
  ::close(fd);
  return err;
}

int rewrite_descriptor(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 ? 0 : errno;
}

std::string absolute_name(std::string_view path) {
  std::string native = native_path(path);
  char resolved[PATH_MAX];
  if (realpath(native.c_str(), resolved)) return resolved;
  if (!native.empty() && native[0] == '/') return native;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return native;
  std::string out = cwd;
  if (out.back() != '/') out += '/';
  return out + native;
}

int open_to_flush(const std::string& name) {
  const Reached reached = reach(name);
  return ::openat(reached.dir, reached.name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool sync_file(std::string_view path) {
  const std::string name = system_path(path);
  int fd = open_to_flush(name);
  if (fd < 0) return false;
  bool ok = flush_to_disk(fd, name) == 0;
  ::close(fd);
  return ok;
}

void file_flushed(std::string_view path) { record(testing::FileStep::Sync, system_path(path)); }

void flush_directory_of(std::string_view path) {
  const std::string name = system_path(path);
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash ? slash : 1);
  // The run's own directory is flushed through the descriptor held; any other is opened for it.
  const Reached reached = reach_directory(dir);
  const int fd = reached.dir != AT_FDCWD
                     ? reached.dir
                     : ::open(reached.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (fsync(fd) == 0) record(testing::FileStep::SyncDirectory, name);
  if (fd != reached.dir) ::close(fd);
}

namespace {

// Writes all bytes at the descriptor's offset, then flushes them to disk. 0 or the errno.
// target: the file they are for (the record of the steps names it).
int write_and_sync(int fd, std::string_view bytes, const std::string& target) {
  size_t done = 0;
  while (done < bytes.size()) {
    size_t chunk = bytes.size() - done;
    if (g_fail_saves) chunk = chunk / 2;  // a disk that fills up half way
    ssize_t n = chunk ? ::write(fd, bytes.data() + done, chunk) : 0;
    if (g_fail_saves) return g_fail_saves;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  record(testing::FileStep::Write, target);
  return flush_to_disk(fd, target);
}

// A file in a directory: the directory's descriptor (or AT_FDCWD) and the name in it, with the
// file's whole native name for the record of the steps.
struct InDir {
  int dir = AT_FDCWD;
  std::string name, target;
};

// The file's own inode rewritten: nothing beside it is needed, but a failure half way leaves a
// half-written file, so this is only the way out where a replacement is not to be had.
int save_in_place(const InDir& file, std::string_view bytes) {
  int fd = ::openat(file.dir, file.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EPERM);
  if (!err) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!err && ftruncate(fd, 0) != 0) err = errno;
  if (!err) err = write_and_sync(fd, bytes, file.target);
  if (::close(fd) != 0 && !err) err = errno;
  return err;
}

// A file nobody may write (mode 0444, say) is not written, not even by root; otherwise the
// system's own rule for this user decides. 0 or EACCES.
int may_write(const InDir& file, const struct stat& st) {
  if ((st.st_mode & 0222) == 0 || faccessat(file.dir, file.name.c_str(), W_OK, AT_EACCESS) != 0)
    return EACCES;
  return 0;
}

// A fresh hidden name beside the target for the new file: the pattern's last six characters
// (XXXXXX) replaced, attempt by attempt.
std::string hidden_name(const std::string& pattern, int attempt) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long n = static_cast<unsigned long>(getpid()) * 7919ul +
                    static_cast<unsigned long>(monotonic_ns()) + static_cast<unsigned>(attempt);
  std::string name = pattern.substr(0, pattern.size() - 6);
  for (int i = 0; i < 6; ++i, n /= 62) name += kChars[n % 62];
  return name;
}

// Gives an unnamed file (O_TMPFILE) a temporary name beside the target, which rename needs.
int name_file(int fd, int dir, const std::string& temp_pattern, std::string& temp) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = hidden_name(temp_pattern, attempt);
    if (linkat(AT_FDCWD, proc, dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Where a save goes, and how. Every step is taken in the target's directory through its
// descriptor: the one the run holds for its own files, else one opened for the save.
class SavePlan {
 public:
  SavePlan() = default;
  SavePlan(const SavePlan&) = delete;
  SavePlan& operator=(const SavePlan&) = delete;
  ~SavePlan() {
    if (own_dir_ >= 0) ::close(own_dir_);
  }

  InDir file;                // the file that is replaced
  std::string temp_pattern;  // a hidden name beside it, in its directory
  bool exists = false;
  struct stat old {};
  mode_t mode = 0;         // of the new file
  bool in_place = false;   // the file is rewritten where it is
  bool can_flush = false;  // the directory's descriptor can be flushed (it could be read)

  // The target's directory, by its native name ("" the current one).
  int open_directory(const std::string& target, const std::string& dir) {
    const Reached reached = reach(target);
    if (reached.dir != AT_FDCWD) {
      file = {reached.dir, reached.name, target};
      can_flush = true;
      return 0;
    }
    const std::string name = dir.empty() ? "." : dir;
    own_dir_ = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    can_flush = own_dir_ >= 0;
    // A directory that may be written but not read (mode 0300) is still reached.
    if (own_dir_ < 0) own_dir_ = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (own_dir_ < 0) return errno;
    file = {own_dir_, target.substr(dir.size()), target};
    return 0;
  }

 private:
  int own_dir_ = -1;
};

// The target and the new file's mode. 0, or the errno that refuses the save.
int plan_save(std::string_view path, const SaveOptions& options, SavePlan& plan) {
  std::string target = native_path(path, options.exact_name);
  if (options.follow_links) target = resolve_links(target);
  size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (int err = plan.open_directory(target, dir)) return err;
  plan.temp_pattern = "." + base + ".XXXXXX";

  plan.exists = fstatat(plan.file.dir, plan.file.name.c_str(), &plan.old, AT_SYMLINK_NOFOLLOW) == 0;
  if (plan.exists && S_ISREG(plan.old.st_mode) && options.honour_file) {
    plan.mode = plan.old.st_mode & 07777;
    if (int err = may_write(plan.file, plan.old)) return err;
    // Replacing a file with more than one name would part it from its other names: the file
    // is rewritten where it is instead.
    plan.in_place = plan.old.st_nlink > 1;
    return 0;
  }
  // A FIFO, a device or a directory at the list file's name is never replaced by a file.
  if (plan.exists && options.honour_file) return S_ISDIR(plan.old.st_mode) ? EISDIR : EPERM;
  // The system's own files get their own mode whatever stood at the name: a file another user
  // planted there (0666, say) must not lend its mode to the new one.
  mode_t mask = umask(0);
  umask(mask);
  plan.mode = options.create_mode & ~mask;
  return 0;
}

// The new file beside the target: without a name (O_TMPFILE), or under a hidden one, in temp.
// The descriptor, or -1 with errno set.
int open_new_file(const SavePlan& plan, bool unnamed, std::string& temp) {
  if (unnamed) return ::openat(plan.file.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = hidden_name(plan.temp_pattern, attempt);
    int fd = ::openat(plan.file.dir, temp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The new file takes the mode, and for a user's own file the owner and group, of the old one.
// False where this user cannot give it that owner (another user's file that this user may
// write): the file is then saved in place.
bool take_old_identity(int fd, const SavePlan& plan, const SaveOptions& options) {
  fchmod(fd, plan.mode);
  if (!plan.exists || !options.honour_file) return true;
  struct stat now;
  if (fstat(fd, &now) == 0 && (now.st_uid != plan.old.st_uid || now.st_gid != plan.old.st_gid) &&
      fchown(fd, plan.old.st_uid, plan.old.st_gid) != 0)
    return false;
  fchmod(fd, plan.mode);  // a change of owner clears the set-id bits
  return true;
}

// The new file takes the target's name, and the directory is flushed so that the name survives
// a power cut (a directory that cannot be flushed keeps the name all the same). 0 or the errno.
int rename_over(const std::string& temp, const SavePlan& plan) {
  if (renameat(plan.file.dir, temp.c_str(), plan.file.dir, plan.file.name.c_str()) != 0)
    return errno;
  record(testing::FileStep::Rename, plan.file.target);
  if (plan.can_flush && fsync(plan.file.dir) == 0)
    record(testing::FileStep::SyncDirectory, plan.file.target);
  return 0;
}

constexpr int TRY_NAMED = -1;  // an unnamed file cannot be named here: start again with a name

// Writes the new file, names it where it has no name yet, and renames it over the target.
// Closes fd. 0, the errno of the failure, or TRY_NAMED.
int write_name_rename(int fd, bool named, std::string& temp, const SavePlan& plan,
                      std::string_view bytes) {
  int err = write_and_sync(fd, bytes, plan.file.target);
  if (!err && !named) {
    err = name_file(fd, plan.file.dir, plan.temp_pattern, temp);
    if (err && err != EIO && err != ENOSPC && err != EDQUOT) {
      ::close(fd);  // no way to name it here (no /proc)
      return TRY_NAMED;
    }
    named = err == 0;
  }
  if (::close(fd) != 0 && !err) err = errno;
  if (!err) err = rename_over(temp, plan);
  if (err && named) unlinkat(plan.file.dir, temp.c_str(), 0);
  return err;
}

// The new file has no name while it is written where the file system allows (a crash or
// SIGKILL then leaves nothing behind); it gets a hidden name beside the target only for the
// rename. Elsewhere it is made under that hidden name from the start.
int save_replacing(const SavePlan& plan, std::string_view bytes, const SaveOptions& options) {
  for (bool unnamed : {true, false}) {
    std::string temp;
    int fd = open_new_file(plan, unnamed, temp);
    if (fd < 0) {
      int err = errno;
      if (unnamed && err != EACCES && err != EPERM && err != EROFS) continue;
      // A directory the user may not write, holding a file the user may: the file is saved in
      // place rather than not at all.
      if (options.honour_file && plan.exists && err != EROFS)
        return save_in_place(plan.file, bytes);
      return err;
    }
    if (!take_old_identity(fd, plan, options)) {
      ::close(fd);
      if (!unnamed) unlinkat(plan.file.dir, temp.c_str(), 0);
      return save_in_place(plan.file, bytes);
    }
    int err = write_name_rename(fd, !unnamed, temp, plan, bytes);
    if (err != TRY_NAMED) return err;
  }
  return EIO;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : ENDING_SIGNALS) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  if (!ending_signals_blocked()) record(testing::FileStep::Release, {});
}

int save_file_atomic(std::string_view path, std::string_view bytes, const SaveOptions& options) {
  // A signal that ends the program waits for the end of the save: no temporary name is left
  // behind, and the save is either done or not begun.
  EndingSignalsHeld hold;
  SavePlan plan;
  if (int err = plan_save(path, options, plan)) return err;
  if (plan.in_place) return save_in_place(plan.file, bytes);
  return save_replacing(plan, bytes, options);
}

int remove_list_file(std::string_view path) {
  const std::string named = native_path(path);
  const std::string target = resolve_links(named);
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) return errno;
  // What a save would never replace is not removed either.
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EPERM;
  const InDir file{AT_FDCWD, target, target};
  if (int err = may_write(file, st)) return err;
  // Removing the name would part the file from its other names, leave the link that was given
  // naming nothing, or take another user's file away: the file is emptied where it is instead,
  // which reads back as the same empty list.
  if (st.st_nlink == 1 && target == named && (st.st_uid == geteuid() || geteuid() == 0) &&
      ::unlink(target.c_str()) == 0)
    return 0;
  return save_in_place(file, "");
}

namespace testing {
void fail_saves(int err) { g_fail_saves = err; }
void watch_file_steps(std::function<void(const FileEvent&)> watcher) {
  g_file_watcher = std::move(watcher);
}
}  // namespace testing

}  // namespace host
