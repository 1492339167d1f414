// SPDX-License-Identifier: MIT
// The session driver of the menu benchmark: a program on a pseudo-terminal of 80x25 (started,
// read from, ended), a program run without a terminal, the CPU a process has used, and the byte
// dumps.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/menu/vt.hh"

namespace bench {

constexpr int kRows = 25, kCols = 80;

// Monotonic time in ms (<chrono> does not compile with the Shift-JIS execution charset: its unit
// suffixes hold a character outside CP932).
double now_ms();
double ms_since(double t0);

double median(std::vector<double> v);  // -1 for none

struct Child {
  pid_t pid = -1;
  int master = -1;
  bool gone = false;  // the master reported hang-up: the program has ended
};

// Starts the program on a pseudo-terminal of its own (80x25), in cwd when one is given. With
// refuse_ring, the kernel refuses it the submission ring (io_uring_setup fails with ENOSYS, as
// under a container's seccomp profile or a kernel without it).
Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd = "", bool refuse_ring = false);
// Hangs up the terminal (the program's session gets SIGHUP) and waits up to a second for the
// program to end before killing it. Returns its peak resident set in KiB (-1 unknown).
long finish(Child& c);
// Waits up to timeout_ms for output and appends it; false on timeout or end of the program.
bool read_some(Child& c, int timeout_ms, std::string& out);
// Everything the program writes until it has been quiet for quiet_ms (at most limit_ms), fed to
// the screen model as it comes.
std::string read_until_quiet(Child& c, Screen& s, int quiet_ms, int limit_ms = 5000);

// Runs a program without a terminal (input and output /dev/null); its time in ms, start to end,
// and in cpu_ms the CPU time it and the programs it waited for used (user and system).
double run_quiet(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& cwd, double* cpu_ms = nullptr);

struct CpuSample {
  long ticks = 0;         // utime + stime
  long long run_ns = -1;  // time on a CPU (schedstat), when the kernel keeps it
  long switches = 0;      // voluntary + involuntary context switches: each is a wake-up
};
CpuSample sample_cpu(pid_t pid);
// Time on a CPU so far of a program and of every program it started that still runs (KAMOT and
// its menu), in ms; -1 when the kernel keeps no schedstat.
double tree_cpu_ms(pid_t pid);

// A program's bytes, key by key, with ESC shown as \e, in DIR/<label>.log (nothing without DIR).
class Dump {
 public:
  Dump(const std::string& dir, const std::string& label);
  void add(const std::string& what, std::string_view bytes);

 private:
  std::ofstream out_;
};

}  // namespace bench
