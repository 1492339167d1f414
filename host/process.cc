// SPDX-License-Identifier: MIT
#include "host/process.hh"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "host/files.hh"
#include "host/memfile.hh"
#include "host/relay.hh"
#include "host/rundir.hh"
#include "host/sjis.hh"
#include "host/terminal.hh"

extern char** environ;

namespace host {

std::string self_path(std::string_view fallback) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 && n < static_cast<ssize_t>(sizeof buf) ? std::string(buf, n)
                                                       : std::string(fallback);
}

namespace {

void (*g_before)() = nullptr;
void (*g_after)() = nullptr;

// The running child, for end_running_child() (read in signal handlers).
volatile sig_atomic_t g_child_pid = 0;
volatile sig_atomic_t g_child_group = 0;  // it leads a process group of its own (the relay's)
volatile sig_atomic_t g_child_pidfd = -1;
volatile sig_atomic_t g_child_end_ms = CHILD_END_MS;

bool has_ascii_suffix(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The DOS name variants of a program file, in the order they are tried: as given, in lower
// case, and both without ".EXE". Only one-byte letters fold, so a trail byte is never touched.
std::vector<std::string> name_variants(std::string_view name) {
  std::string lower(name);
  for (size_t i = 0; i < lower.size(); i += char_length(lower, i)) {
    if (char_length(lower, i) == 1 && lower[i] >= 'A' && lower[i] <= 'Z') lower[i] += 'a' - 'A';
  }
  std::vector<std::string> out;
  auto add = [&out](std::string v) {
    if (v.empty()) return;
    for (const std::string& have : out)
      if (have == v) return;
    out.push_back(std::move(v));
  };
  add(std::string(name));
  add(lower);
  if (has_ascii_suffix(name, ".EXE")) {
    add(std::string(name.substr(0, name.size() - 4)));
    add(lower.substr(0, lower.size() - 4));
  }
  return out;
}

bool has_drive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

bool has_separator(std::string_view s) {
  for (size_t i = 0; i < s.size(); i += char_length(s, i))
    if (is_separator(s[i])) return true;
  return false;
}

// Where a program is looked for: the name as given (in the current directory, unless it names
// a directory of its own) and then PATH, or PATH alone (its absolute directories).
enum class Search { Everywhere, PathOnly };

// The directories a program file is looked for in, each ready to have a name appended:
// "" for the name as given, then every directory of PATH (all of it, colon-separated) and
// last_dir, unless the name carries a directory or a drive of its own.
std::vector<std::string> search_dirs(std::string_view program, std::string_view last_dir,
                                     Search where = Search::Everywhere) {
  std::vector<std::string> dirs;
  if (where == Search::Everywhere) dirs.emplace_back();
  if (has_separator(program) || has_drive(program)) return dirs;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (path) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry is the current directory, already tried; PATH alone leaves out every
    // directory that depends on where the program was started.
    if (!dir.empty() && (where == Search::Everywhere || dir.front() == '/')) {
      std::string d(dir);
      if (d.back() != '/') d += '/';
      dirs.push_back(std::move(d));
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (!last_dir.empty()) {
    std::string d = native_path(last_dir);
    if (d.empty() || d.back() != '/') d += '/';
    dirs.push_back(std::move(d));
  }
  return dirs;
}

// The program's directory part (converted like any DOS path) and its own name.
void split_program(std::string_view program, std::string& dir, std::string& base) {
  size_t sep = last_separator(program);
  if (sep == std::string_view::npos && has_drive(program)) sep = 1;
  if (sep == std::string_view::npos) {
    dir.clear();
    base = program;
    return;
  }
  dir = native_path(program.substr(0, sep + 1));
  if (!dir.empty() && dir.back() != '/') dir += '/';
  base = program.substr(sep + 1);
}

// Errors as the programs report them: 2 not found, 7 too long, 8 not an executable, 12 memory.
int dos_errno(int e) {
  switch (e) {
    case EACCES:
    case ENOEXEC:
    case EISDIR:
    case ELIBBAD:
    case ETXTBSY:
      return ENOEXEC;
    case EAGAIN:
      return ENOMEM;
    default:
      return e;
  }
}

// Every candidate file in search order; calls start(file) on each executable one until it
// reports something other than "not found". Returns that result, or -1 with errno ENOENT (or
// ENOEXEC when only files without execute permission were found).
template <typename Start>
int search_and_start(std::string_view program, std::string_view last_dir, Start start,
                     Search where = Search::Everywhere) {
  std::string prefix, base;
  split_program(program, prefix, base);
  std::vector<std::string> variants = name_variants(base);
  bool saw_unrunnable = false;
  for (const std::string& dir : search_dirs(program, last_dir, where)) {
    for (const std::string& v : variants) {
      std::string file = (dir.empty() ? prefix : dir) + v;
      struct stat st;
      if (stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (!S_ISREG(st.st_mode) || access(file.c_str(), X_OK) != 0) {
        saw_unrunnable = true;
        continue;
      }
      int e = start(file);
      if (e == 0) return 0;
      if (e != ENOENT) {
        errno = dos_errno(e);
        return -1;
      }
    }
  }
  errno = saw_unrunnable ? ENOEXEC : ENOENT;
  return -1;
}

std::vector<char*> make_argv(std::span<const std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The child's end, awaited without polling; interrupted waits are resumed.
// The name of the program a process runs now, as the system keeps it: the last component of
// the file name it was started from, cut to 15 bytes. "" when it cannot be read.
std::string program_name_of(pid_t pid) {
  char name[32];
  std::snprintf(name, sizeof name, "/proc/%d/comm", static_cast<int>(pid));
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  std::string out = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The same name for a program file about to be started (which sets it only after the start
// has returned).
std::string program_name_for(const std::string& file) {
  size_t slash = file.rfind('/');
  return file.substr(slash == std::string::npos ? 0 : slash + 1, 15);
}

bool g_child_replaced_itself = false;

// Waits for the child's end, and tells whether the program that ended is still the one started:
// a child may have handed its process to another program (the menu to the player, by f·1).
int reap(pid_t pid, const std::string& started_as) {
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  const std::string ended_as = program_name_of(pid);  // still there until it is reaped
  g_child_replaced_itself = !started_as.empty() && !ended_as.empty() && ended_as != started_as;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

// On the relay's pseudo-terminal the child leads a session of its own, with that terminal as
// its controlling terminal: it opens it as its standard input after setsid(), and standard
// output and error are the same terminal.
bool relay_actions(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attr,
                   const RelayPty& pty) {
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawn_file_actions_addopen(&actions, 0, pty.slave_name.c_str(), O_RDWR, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&actions, 0, 1) != 0 ||
      posix_spawn_file_actions_adddup2(&actions, 0, 2) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  short flags = 0;
  posix_spawnattr_getflags(&attr, &flags);
  posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSID));
  return true;
}

// A child on this program's own terminal may turn the keys that raise signals on for itself (the
// player that the menu hands its process to may): then Ctrl+Z and Ctrl+\ would stop or end this
// program and the child alike. While it runs, both ignore those signals, as they ignore SIGINT
// while the Ctrl-C check is off; the child inherits that. What was set before comes back after.
class KeySignalsOff {
 public:
  void take() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &ignore, &saved_[i]);
    taken_ = true;
  }
  ~KeySignalsOff() {
    if (!taken_) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }

 private:
  static constexpr int kSignals[] = {SIGTSTP, SIGQUIT};
  struct sigaction saved_[std::size(kSignals)];
  bool taken_ = false;
};

// On this program's own terminal: where that is not standard input and output (tests give it
// other descriptors), the child gets it there all the same.
bool own_terminal_actions(posix_spawn_file_actions_t& actions) {
  const int fd = terminal_input_fd();
  if (fd == STDIN_FILENO) return false;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO) != 0 ||
      posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  return true;
}

}  // namespace

void set_child_hooks(void (*before)(), void (*after)()) {
  g_before = before;
  g_after = after;
}

void end_running_child() {
  const pid_t pid = g_child_pid;
  if (pid <= 0) return;
  const pid_t target = g_child_group ? -pid : pid;
  // A closed terminal's signal, then the plain request for those that keep going after it, and
  // a stopped child is woken to take them.
  ::kill(target, SIGHUP);
  ::kill(target, SIGTERM);
  ::kill(target, SIGCONT);
  const int fd = g_child_pidfd;
  struct pollfd p = {fd, POLLIN, 0};
  // Its own clean-up may take a while (a save under way flushes to disk first): bounded.
  const bool ended = fd >= 0 && ::poll(&p, 1, g_child_end_ms) == 1;
  if (!ended) ::kill(target, SIGKILL);
  ::waitpid(pid, nullptr, 0);  // gone, not left for whoever adopts this program's children
}

namespace testing {
void set_child_end_ms(int ms) { g_child_end_ms = ms; }
}  // namespace testing

void remove_native_file(const char* native_path) {
  if (!native_path || !*native_path) return;
  int dir = AT_FDCWD;
  const char* name = reach_from_handler(native_path, &dir);  // the run's own directory's
  ::unlinkat(dir, name, 0);
}

int run_and_wait(std::string_view program, std::span<const std::string> args, int* signal_out,
                 std::string_view last_dir, ChildTerminal where) {
  std::vector<char*> argv = make_argv(args);

  // The child starts with no signal blocked and SIGPIPE at its default; an ignored SIGINT
  // (the Ctrl-C check off) is inherited as it is.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    errno = ENOMEM;
    return -1;
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  if (g_before) g_before();
  const bool own = where == ChildTerminal::Own && terminal_available();
  RelayPty pty;
  posix_spawn_file_actions_t actions;
  bool relay = !own && relay_active() && relay_open(pty);
  if (relay && !relay_actions(actions, attr, pty)) {
    relay_close(pty);
    relay = false;  // then it runs directly on this program's descriptors
  }
  bool with_actions = relay;
  KeySignalsOff key_signals;
  if (own) {
    terminal_child_begin();
    terminal_raw(false);
    with_actions = own_terminal_actions(actions);
    key_signals.take();
  } else if (relay) {
    terminal_child_begin();
    terminal_raw(false);  // the real terminal is raw while the relay runs, whatever came before
  } else if (relay_active()) {
    terminal_restore();  // no pseudo-terminal to be had: the child gets this one as the shell left
                         // it
  }
  // Our own program tells what its terminal said it has (host/terminal.hh); this program's
  // own parent's memory, if any, has been taken by terminal_raw() above.
  static RunMemory features;
  const bool told = own && features.make("terminal") && ::ftruncate(features.fd(), 0) == 0;
  if (told) {
    ::setenv(TERMINAL_MEMORY_ENV, std::to_string(features.fd()).c_str(), 1);
    features.hand_to_children(true);
  }
  // A signal that ends this program while the child is being started waits until the child is
  // known, so that the fatal-signal handler ends the child too instead of leaving it running.
  sigset_t fatal, mask_before;
  sigemptyset(&fatal);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&fatal, sig);
  ::sigprocmask(SIG_BLOCK, &fatal, &mask_before);
  pid_t pid = -1;
  std::string started_as;
  int r = search_and_start(program, last_dir, [&](const std::string& file) {
    started_as = program_name_for(file);
    return posix_spawn(&pid, file.c_str(), with_actions ? &actions : nullptr, &attr, argv.data(),
                       environ);
  });
  posix_spawnattr_destroy(&attr);
  if (with_actions) posix_spawn_file_actions_destroy(&actions);
  if (told) {
    features.hand_to_children(false);
    ::unsetenv(TERMINAL_MEMORY_ENV);
  }
  if (r != 0) {
    int e = errno;
    ::sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    if (relay) relay_close(pty);
    if (relay || own) terminal_child_end(false);
    if (g_after) g_after();
    errno = e;
    return -1;
  }

  const int pidfd = pidfd_open(pid);
  g_child_group = relay;
  g_child_pidfd = pidfd;
  g_child_pid = pid;
  ::sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  bool left_alternate = false;
  std::string modes_left;
  if (relay) relay_run(pty, pidfd, left_alternate, modes_left);
  const int status = reap(pid, started_as);
  g_child_pid = 0;
  g_child_pidfd = -1;
  if (pidfd >= 0) ::close(pidfd);
  if (relay) {
    relay_close(pty);
    terminal_child_end(left_alternate, &modes_left);
  } else if (own) {
    if (TerminalFeatures f; told && terminal_features_from(features.read(64), f))
      terminal_set_features(f);
    // Our own program puts back what it set when it ends; one that was killed, or an outside
    // program it handed its process to, may have left anything (of what the terminal has).
    const bool untracked = WIFSIGNALED(status) || g_child_replaced_itself;
    terminal_child_end(g_child_replaced_itself, untracked ? nullptr : &modes_left);
  }
  if (g_after) g_after();
  if (WIFSIGNALED(status)) {
    if (signal_out) *signal_out = WTERMSIG(status);
    return -2;
  }
  return WEXITSTATUS(status) & 0xFF;
}

bool last_child_replaced_itself() { return g_child_replaced_itself; }

bool program_found(std::string_view program, std::string_view last_dir) {
  const int saved = errno;
  const bool found = search_and_start(program, last_dir, [](const std::string&) { return 0; }) == 0;
  errno = saved;
  return found;
}

std::optional<std::string> program_on_path(std::string_view program) {
  const int saved = errno;
  std::string found;
  const int r = search_and_start(
      program, {},
      [&found](const std::string& file) {
        found = file;
        return 0;
      },
      Search::PathOnly);
  errno = saved;
  if (r != 0) return std::nullopt;
  return internal_name(found);
}

int replace_process(std::string_view program, std::span<const std::string> args) {
  std::vector<char*> argv = make_argv(args);
  if (g_before) g_before();
  // The new program starts as a spawned one would: nothing blocked, SIGPIPE at its default.
  sigset_t none, old_mask;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, &old_mask);
  struct sigaction dfl = {}, old_pipe;
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old_pipe);
  int r = search_and_start(program, {}, [&](const std::string& file) {
    execve(file.c_str(), argv.data(), environ);
    return errno;
  });
  int e = errno;
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  if (g_after) g_after();
  errno = e;
  return r;
}

}  // namespace host
