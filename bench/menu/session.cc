// SPDX-License-Identifier: MIT
#include "bench/menu/session.hh"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace bench {

// The monotonic clock is not moved by changes to the system's date, so differences are sound. A
// single value has no meaning as a time of day.
double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_since(double t0) { return now_ms() - t0; }

// Takes a copy, so sorting leaves the caller's order alone. For an even count it returns the upper
// of the two middle values: 1, 2, 3, 4 gives 3. An empty list gives -1, which the report treats as
// not measured.
double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

namespace {

// From here on (and in the program this process becomes), io_uring_setup fails with ENOSYS. The
// filter leaves the processor's speculation as it was (where the kernel would otherwise restrict
// it for a filtered program), so that nothing but the ring tells the two searches apart.
bool refuse_submission_ring() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &program) ==
             0 ||
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd, bool refuse_ring) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  Child c;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (refuse_ring && !refuse_submission_ring()) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  if (c.pid < 0) std::perror("forkpty");
  return c;
}

// Hangs up the terminal (the program's session gets SIGHUP) and waits up to a second for the
// program to end before killing it. Returns its peak resident set in KiB (-1 unknown).
long finish(Child& c) {
  if (c.pid <= 0) return -1;
  // A pidfd becomes readable when the process ends, which gives a wait with a timeout. If it
  // cannot be opened, the program is killed at once.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, c.pid, 0));
  close(c.master);
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    if (poll(&p, 1, 1000) == 0) kill(c.pid, SIGKILL);
    close(pidfd);
  } else {
    kill(c.pid, SIGKILL);
  }
  rusage ru{};
  // Reaps the child as well. Until then its pid cannot be reused, so the kill above cannot hit
  // another process; the -1 set below makes a second call return early.
  long rss = wait4(c.pid, nullptr, 0, &ru) > 0 ? ru.ru_maxrss : -1;
  c.pid = -1;
  return rss;
}

// Waits up to timeout_ms for output and appends it; false on timeout or end of the program.
bool read_some(Child& c, int timeout_ms, std::string& out) {
  if (c.gone) return false;
  pollfd p{c.master, POLLIN, 0};
  int n = poll(&p, 1, timeout_ms);
  if (n <= 0) return false;
  char buf[65536];
  ssize_t got = read(c.master, buf, sizeof buf);
  if (got <= 0) {  // EIO: every slave descriptor is closed
    c.gone = true;
    return false;
  }
  out.append(buf, static_cast<size_t>(got));
  return true;
}

// Everything the program writes until it has been quiet for quiet_ms (at most limit_ms).
std::string read_until_quiet(Child& c, Screen& s, int quiet_ms, int limit_ms) {
  std::string out;
  double end = now_ms() + limit_ms;
  // Each chunk starts the quiet period afresh. The limit is tested only between reads: with 50 ms
  // of quiet and a limit of 1000 ms, a wait begun at 990 ms can last until 1040 ms.
  while (now_ms() < end) {
    size_t before = out.size();
    if (!read_some(c, quiet_ms, out)) break;
    // Only the new bytes go to the screen; feeding all of out would replay earlier output.
    s.feed(std::string_view(out).substr(before));
  }
  return out;
}

// Runs a program without a terminal (input and output /dev/null); its time in ms, start to end.
double run_quiet(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& cwd, double* cpu_ms) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  // The time includes fork and exec as well as the program's own run.
  double t0 = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double wall = ms_since(t0);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  // The usage from wait4 also covers descendants that the program itself waited for.
  if (cpu_ms) *cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
  return wall;
}

CpuSample sample_cpu(pid_t pid) {
  CpuSample s;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  if (std::ifstream f(path); f) {
    std::string text((std::istreambuf_iterator<char>(f)), {});
    // Fields after the command name, which may hold blanks and parentheses: state is field 3, utime
    // and stime are fields 14 and 15.
    size_t p = text.rfind(')');
    if (p != std::string::npos) {
      std::vector<std::string> fields;
      // Skips the parenthesis and the blank, so fields[0] is field 3, and fields 14 and 15 are at
      // indexes 11 and 12.
      size_t i = p + 2;
      while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        fields.push_back(text.substr(i, j - i));
        i = j + 1;
      }
      if (fields.size() > 12)
        s.ticks = std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
    }
  }
  std::snprintf(path, sizeof path, "/proc/%d/schedstat", pid);
  if (std::ifstream f(path); f) f >> s.run_ns;
  std::snprintf(path, sizeof path, "/proc/%d/status", pid);
  if (std::ifstream f(path); f) {
    for (std::string line; std::getline(f, line);) {
      // Matching at position 0 keeps the two names apart, so each line is added once.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        s.switches += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return s;
}

// Adds the CPU time of a process and, by recursion, of its current children; those already reaped
// are not in the sum. A process that cannot be read gives -1, which the caller's level leaves out.
double tree_cpu_ms(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/schedstat", pid);
  long long ns = -1;
  if (std::ifstream f(path); !(f >> ns)) return -1;
  double ms = ns / 1e6;
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", pid, pid);
  if (std::ifstream f(path); f) {
    for (pid_t child; f >> child;) {
      const double c = tree_cpu_ms(child);
      if (c > 0) ms += c;
    }
  }
  return ms;
}

namespace {

std::string escaped(std::string_view bytes) {
  std::string out;
  // Unsigned, because UTF-8 bytes from 0x80 up would be negative as signed char and pass for
  // control characters. Backslashes are doubled so that a literal one differs from an escape.
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "\\e";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);  // UTF-8 stays readable
    }
  }
  return out;
}

}  // namespace

Dump::Dump(const std::string& dir, const std::string& label) {
  if (dir.empty()) return;
  std::filesystem::create_directories(dir);
  out_.open(std::filesystem::path(dir) / (label + ".log"), std::ios::binary);
}

void Dump::add(const std::string& what, std::string_view bytes) {
  // The count is of the raw bytes: ESC [ H counts as 3, though it is written as four characters.
  if (out_) out_ << what << " (" << bytes.size() << " bytes)\n" << escaped(bytes) << "\n\n";
}

}  // namespace bench
