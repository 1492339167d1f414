// SPDX-License-Identifier: MIT
// The picture program beside chafa: gx and `chafa` draw the same picture in the same mode over
// the same cells, each on a pseudo-terminal of 80x25 cells of 10x20 pixels whose other side
// answers as the terminal would (the device attributes, kitty's graphics query and its
// placements), and the times and bytes are compared; then what gx takes to show a picture
// again from the memory the launcher keeps for it during a run.
//   pictures_bench GX CHAFA [RUNS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/gxcore.hh"

extern char** environ;

namespace {

struct Run {
  double ms = 0;
  size_t bytes = 0;
  bool ok = false;
};

// Runs argv on a fresh pseudo-terminal with `env` added, answering its questions, until it has
// ended and its output is drained.
Run run_on_pty(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Run r;
  int master = -1, slave = -1;
  struct winsize ws = {25, 80, 800, 500};
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return r;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const std::string& e : env) envs.push_back(e);
  std::vector<char*> ev, av;
  for (std::string& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (std::string& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&fa, slave, fd);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  close(slave);
  if (spawned != 0) {
    close(master);
    return r;
  }
  std::string seen;  // the tail of the output, for questions cut across reads
  char buf[1 << 16];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO: the program has ended and closed its side
    r.bytes += static_cast<size_t>(n);
    seen.append(buf, static_cast<size_t>(n));
    std::string answer;
    for (size_t at; (at = seen.find("\x1b[c")) != std::string::npos; seen.erase(0, at + 3)) {
      if (seen.substr(0, at).find("a=q") != std::string::npos) answer += "\x1b_Gi=31;OK\x1b\\";
      answer += "\x1b[?62;4;22c";
    }
    if (seen.size() > 64) seen.erase(0, seen.size() - 64);
    if (!answer.empty()) (void)!write(master, answer.data(), answer.size());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
  close(master);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A photograph's stand-in, 1280x800: smooth colour fields, edges and a little grain.
bool make_picture(const std::string& path) {
  gx::Picture p;
  const int w = 1280, h = 800;
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525 + 1013904223;
      const int grain = static_cast<int>(seed >> 29) - 4;
      const int edge = (x / 160 + y / 100) % 2 ? 40 : 0;
      const double wave = (std::sin(x / 97.0) + std::cos(y / 53.0 + x / 211.0)) * 60 + 128;
      uint8_t* px = &rgb[(size_t(y) * w + x) * 3];
      px[0] = static_cast<uint8_t>(std::clamp(int(wave) + grain + edge, 0, 255));
      px[1] = static_cast<uint8_t>(std::clamp(255 * y / h + grain, 0, 255));
      px[2] = static_cast<uint8_t>(std::clamp(255 * x / w - grain - edge, 0, 255));
    }
  return gx::save_jpeg(rgb, w, h, path);
}

struct Row {
  std::string figure;
  double gx = 0, chafa = -1;
  std::string goal;
  bool met = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pictures_bench GX CHAFA [RUNS]\n");
    return 2;
  }
  const std::string gx = argv[1], chafa = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 15;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pictures-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string picture = (dir / "photo.jpg").string();
  if (!make_picture(picture)) {
    std::fprintf(stderr, "pictures_bench: cannot write %s\n", picture.c_str());
    return 1;
  }

  // The first showing, side by side, taking turns.
  struct Mode {
    const char* name;
    std::vector<std::string> chafa_args;
  } modes[] = {{"kitty", {chafa, "-f", "kitty", "-s", "80x25", "--stretch", picture}},
               {"sixel", {chafa, "-f", "sixels", "-s", "80x25", "--stretch", picture}},
               {"blocks",
                {chafa, "-f", "symbols", "-c", "full", "--symbols", "half+space", "-s", "80x25",
                 "--stretch", picture}}};
  std::vector<Row> rows;
  for (const Mode& m : modes) {
    std::vector<double> g_ms, c_ms;
    size_t g_bytes = 0, c_bytes = 0;
    for (int i = 0; i < runs; ++i) {
      Run g = run_on_pty({gx, picture},
                         {std::string("KAMOT_GRAPHICS=") + m.name, "COLORTERM=truecolor"});
      Run c = run_on_pty(m.chafa_args, {});
      if (!g.ok || !c.ok) {
        std::fprintf(stderr, "pictures_bench: %s failed (gx %d, chafa %d)\n", m.name, g.ok, c.ok);
        return 1;
      }
      g_ms.push_back(g.ms);
      c_ms.push_back(c.ms);
      g_bytes = g.bytes;
      c_bytes = c.bytes;
    }
    const double gm = median(g_ms), cm = median(c_ms);
    const bool kitty = std::string(m.name) == "kitty";
    rows.push_back({std::string("picture drawn, ") + m.name + ", ms", gm, cm,
                    kitty ? "gx <= 1.0x chafa" : "", !kitty || gm <= cm});
    rows.push_back({std::string("picture drawn, ") + m.name + ", bytes", double(g_bytes),
                    double(c_bytes), kitty ? "gx <= 0.5x chafa" : "",
                    !kitty || g_bytes * 2 <= c_bytes});
  }

  // Shown again in the same run: the launcher's memory for the picture, its number.
  for (const char* mode : {"kitty", "sixel", "blocks"}) {
    const int memory = memfd_create("picture", 0);
    const std::vector<std::string> env = {std::string("KAMOT_GRAPHICS=") + mode,
                                          "KAMOT_PICTURE=title", "KAMOT_PICTURE_ID=7",
                                          "KAMOT_PICTURE_MEMORY=" + std::to_string(memory)};
    Run first = run_on_pty({gx, picture}, env);
    std::vector<double> ms;
    size_t bytes = 0;
    for (int i = 0; i < runs && first.ok; ++i) {
      Run again = run_on_pty({gx, picture}, env);
      if (!again.ok) first.ok = false;
      ms.push_back(again.ms);
      bytes = again.bytes;
    }
    close(memory);
    if (!first.ok) {
      std::fprintf(stderr, "pictures_bench: %s shown again failed\n", mode);
      return 1;
    }
    const bool kitty = std::string(mode) == "kitty";
    rows.push_back({std::string("picture shown again, ") + mode + ", ms", median(ms), -1,
                    "gx < 10 ms", median(ms) < 10});
    rows.push_back({std::string("picture shown again, ") + mode + ", bytes", double(bytes), -1,
                    kitty ? "gx < 2 KiB" : "", !kitty || bytes < 2048});
  }
  std::filesystem::remove_all(dir);

  std::printf("    %-40s %10s %10s %6s  %s\n", "figure", "gx", "chafa", "ratio", "goal");
  bool all = true;
  for (const Row& r : rows) {
    const bool bytes = r.figure.ends_with("bytes");
    char g[32], c[32] = "", ratio[16] = "";
    std::snprintf(g, sizeof g, bytes ? "%.0f" : "%.2f", r.gx);
    if (r.chafa >= 0) {
      std::snprintf(c, sizeof c, bytes ? "%.0f" : "%.2f", r.chafa);
      std::snprintf(ratio, sizeof ratio, "%.2fx", r.gx / r.chafa);
    }
    std::printf("    %-40s %10s %10s %6s  %-18s %s\n", r.figure.c_str(), g, c, ratio,
                r.goal.c_str(),
                r.goal.empty() ? ""
                : r.met        ? "met"
                               : "NOT MET");
    all &= r.met;
  }
  std::printf("\n    %d runs of each, medians; a pseudo-terminal of 80x25 cells of 10x20 pixels\n",
              runs);
  return all ? 0 : 1;
}
