// The menu's terminal benchmark: runs KMTSUB and an ncurses peer (menu_peer) on a pseudo-terminal
// of 80x25, sends keys as a terminal would and counts every byte each program writes for them, side
// by side in one run; also the time to the first complete frame and the CPU used while a program
// waits for a key.
//
//   menu_bench --peer PATH [--kmtsub PATH] [--runs N] [--pages N] [--quiet-ms N] [--dump DIR]
//
// The output of a key ends when the program has been quiet for --quiet-ms. The first frame is
// complete when the harness's own screen model shows all 18 rows of the first page with the bar on
// the first one, outside a synchronized update: that is what a user sees, whatever the program does
// after it (watching for the program to block on input would also count work done after the frame,
// and would take a program that stops half-way for a frame).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/menu/vt.hh"
#include "tools/orbwriter.hh"

namespace bench {
namespace {

// Monotonic time in ms (<chrono> does not compile with the Shift-JIS execution charset: its unit
// suffixes hold a character outside CP932).
double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

constexpr int kRows = 25, kCols = 80;
constexpr int kEntries = 400;
constexpr int kPageRows = 18;
constexpr int kListRow = 6;  // screen row of the first list row
constexpr int kListCol = 3;  // screen column of the first cell of a list row
constexpr int kRowCells = 76;

// The comments are drawn from these 47 characters, in both encodings (the narrow literal is
// Shift-JIS, as every narrow literal of this project is).
constexpr char kGlyphsSjis[] =
    "春夏秋冬東西南北山川海空雲雨雪風花鳥月星光音楽歌舞夢愛心森林田町村市島橋道"
    "あいうえおかきくけこ";
constexpr char8_t kGlyphsUtf8[] =
    u8"春夏秋冬東西南北山川海空雲雨雪風花鳥月星光音楽歌舞夢愛心森林田町村市島橋"
    u8"道あいうえおかきくけこ";
constexpr int kGlyphs = 47;
static_assert(sizeof kGlyphsSjis - 1 == 2 * kGlyphs);
static_assert(sizeof kGlyphsUtf8 - 1 == 3 * kGlyphs);

// ------------------------------------------------------------------------------------------------
// The list: 400 entries of an 8-byte name and a comment of 30 full-width characters, in an order
// that looks like real text to a diffing renderer (no row is a shifted copy of another).

int glyph_of(int entry, int k) {
  unsigned x = static_cast<unsigned>(entry) * 2654435761u + static_cast<unsigned>(k) * 40503u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return static_cast<int>(x % kGlyphs);
}

std::string entry_name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "ABCD%04d", i + 1);
  return buf;
}

char32_t glyph_cp(int g) {
  const auto* p = kGlyphsUtf8 + 3 * g;
  return static_cast<char32_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
}

bool write_list_file(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < kEntries; ++i) {
    out << entry_name(i) << "\r\n";
    for (int k = 0; k < 30; ++k) out.write(kGlyphsSjis + 2 * glyph_of(i, k), 2);
    out << "\r\n";
  }
  return static_cast<bool>(out);
}

// The 76 cells of a list row as the screen must show them; 0 stands for the right half of a
// double-width character.
std::u32string expected_row(int entry) {
  std::u32string row(kRowCells, U' ');
  if (entry >= kEntries) return row;
  std::string name = entry_name(entry);
  for (size_t k = 0; k < name.size(); ++k) row[2 + k] = static_cast<char32_t>(name[k]);
  for (int k = 0; k < 30; ++k) {
    row[static_cast<size_t>(16 + 2 * k)] = glyph_cp(glyph_of(entry, k));
    row[static_cast<size_t>(17 + 2 * k)] = 0;
  }
  return row;
}

// Empty when the list rows show page_top.. with the bar on bar_row (0 .. 17), else what is wrong.
std::string check_page(const Screen& s, int page_top, int bar_row) {
  for (int r = 0; r < kPageRows; ++r) {
    std::u32string want = expected_row(page_top + r);
    for (int k = 0; k < kRowCells; ++k) {
      const Cell& c = s.at(kListRow + r, kListCol + k);
      bool ok = want[static_cast<size_t>(k)] == 0
                    ? c.wide_tail
                    : !c.wide_tail && c.ch == want[static_cast<size_t>(k)];
      if (ok && c.reverse != (r == bar_row)) ok = false;
      if (!ok) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "row %d col %d (want entry %d%s): \"%s\"", kListRow + r,
                      kListCol + k, page_top + r, r == bar_row ? ", bar" : "",
                      s.row_utf8(kListRow + r).c_str());
        return buf;
      }
    }
  }
  return {};
}

// ------------------------------------------------------------------------------------------------
// A program on a pseudo-terminal.

struct Child {
  pid_t pid = -1;
  int master = -1;
  bool gone = false;  // the master reported hang-up: the program has ended
};

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd = "") {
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
std::string read_until_quiet(Child& c, Screen& s, int quiet_ms, int limit_ms = 5000) {
  std::string out;
  double end = now_ms() + limit_ms;
  while (now_ms() < end) {
    size_t before = out.size();
    if (!read_some(c, quiet_ms, out)) break;
    s.feed(std::string_view(out).substr(before));
  }
  return out;
}

double ms_since(double t0) { return now_ms() - t0; }

// Reads until the first page is on the screen; the time from t0 in ms, or nothing.
std::optional<double> wait_first_frame(Child& c, Screen& s, double t0, std::string& out,
                                       int timeout_ms = 5000) {
  double end = t0 + timeout_ms;
  while (now_ms() < end) {
    size_t before = out.size();
    int left = static_cast<int>(end - now_ms());
    if (!read_some(c, std::max(left, 1), out)) return std::nullopt;
    s.feed(std::string_view(out).substr(before));
    if (!s.in_sync() && check_page(s, 0, 0).empty()) return ms_since(t0);
  }
  return std::nullopt;
}

// ------------------------------------------------------------------------------------------------
// CPU use of a process, from /proc.

struct CpuSample {
  long ticks = 0;         // utime + stime
  long long run_ns = -1;  // time on a CPU (schedstat), when the kernel keeps it
  long switches = 0;      // voluntary + involuntary context switches: each is a wake-up
};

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
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        s.switches += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return s;
}

// ------------------------------------------------------------------------------------------------
// One program's figures.

struct Program {
  std::string label;
  std::vector<std::string> args;
};

// What the bytes of a key are spent on.
enum Kind { kText, kMoves, kColours, kScroll, kErase, kModes, kKinds };
constexpr const char* kKindNames[kKinds] = {"text", "moves", "colours", "scroll", "erase", "modes"};
using Parts = std::array<double, kKinds>;

// Sorts bytes by the sequence they belong to: text (glyphs and blanks), cursor moves (CUP, CHA,
// VPA, CUF..., CR, LF, BS, DECSC/DECRC), colours (SGR, charset), scrolling (DECSTBM, IND, RI, SU,
// SD, IL, DL), erasing (EL, ED, ECH, ICH, DCH, REP) and modes (private modes, keyboard protocol,
// strings).
void classify(std::string_view b, Parts& parts) {
  for (size_t i = 0; i < b.size();) {
    auto c = static_cast<unsigned char>(b[i]);
    if (c != 0x1B) {
      parts[c >= 0x20 && c != 0x7F ? kText : (c == 0x0E || c == 0x0F) ? kColours : kMoves] += 1;
      ++i;
      continue;
    }
    size_t start = i++;
    char k = i < b.size() ? b[i] : 0;
    Kind kind = kModes;
    if (k == '[') {
      ++i;
      bool priv = i < b.size() && b[i] >= '<' && b[i] <= '?';
      while (i < b.size() && !(b[i] >= 0x40 && b[i] <= 0x7E)) ++i;
      char f = i < b.size() ? b[i] : 0;
      ++i;
      if (priv) {
        kind = kModes;
      } else if (f == 'm') {
        kind = kColours;
      } else if (std::strchr("HfGdABCDEF`", f)) {
        kind = kMoves;
      } else if (std::strchr("rSTLM", f)) {
        kind = kScroll;
      } else if (std::strchr("KJX@Pb", f)) {
        kind = kErase;
      }
    } else if (k == '(' || k == ')') {
      i += 2;
      kind = kColours;
    } else if (k == ']' || k == 'P' || k == '_' || k == '^' || k == 'X') {
      while (i < b.size() && b[i] != 0x07 && !(b[i] == '\\' && b[i - 1] == 0x1B)) ++i;
      ++i;
    } else {
      ++i;
      kind = (k == '7' || k == '8')               ? kMoves
             : (k == 'D' || k == 'M' || k == 'E') ? kScroll
                                                  : kModes;
    }
    parts[kind] += static_cast<double>(std::min(i, b.size()) - start);
    i = std::min(i, b.size());
  }
}

enum Case { kDownInPage, kDownScroll, kPageDown, kCases };

struct Figures {
  bool ran = false;
  bool keys = false;    // the keys were sent (run_session)
  std::string problem;  // why a figure is missing, or the first wrong screen
  std::vector<double> first_frame_ms;
  std::array<double, kCases> per_key{};  // average bytes of one key
  std::array<Parts, kCases> parts{};     // the same, by kind
  double key_latency_ms = 0;             // median, key written to its last output byte
  double idle_cpu_ms = -1;
  long idle_wakeups = -1;
  size_t idle_bytes = 0;
  size_t first_frame_bytes = 0;
  double minimum_frame_bytes = -1;  // what the settled first screen needs at least (see below)
  long max_rss_kb = -1;
  std::vector<double> round_trip_ms, round_trip_bytes;
};

struct Options {
  std::string kmtsub, kamot, orb, peer, dump_dir;
  int runs = 40, pages = 10, quiet_ms = 40, round_trips = 15, search_runs = 21;
};

std::string escaped(std::string_view bytes) {
  std::string out;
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

class Dump {
 public:
  Dump(const std::string& dir, const std::string& label) {
    if (dir.empty()) return;
    std::filesystem::create_directories(dir);
    out_.open(std::filesystem::path(dir) / (label + ".log"), std::ios::binary);
  }
  void add(const std::string& what, std::string_view bytes) {
    if (out_) out_ << what << " (" << bytes.size() << " bytes)\n" << escaped(bytes) << "\n\n";
  }

 private:
  std::ofstream out_;
};

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string key_down(const Screen& s) { return s.app_cursor_keys() ? "\eOB" : "\e[B"; }
constexpr std::string_view kPageDownKey = "\e[6~";

// The whole session: first frame, a second of waiting, then the keys, checking the screen after
// each key against what the list must show.
// Starts the program and reads until its first frame, whose time it adds to f. When none comes,
// sets f.problem (if it is the first), dumps what came and ends the program: false.
bool start_to_first_frame(const Program& p, const std::vector<std::string>& env,
                          const std::string& cwd, const Options& o, Figures& f, Screen& s, Child& c,
                          std::string& out, Dump* dump) {
  double t0 = now_ms();
  c = spawn(p.args, env, cwd);
  if (c.pid < 0) {
    if (f.problem.empty()) f.problem = "cannot start";
    return false;
  }
  auto frame = wait_first_frame(c, s, t0, out);
  if (!frame) {
    out += read_until_quiet(c, s, o.quiet_ms, 1000);
    if (dump) dump->add("start, no first frame", out);
    if (f.problem.empty()) f.problem = "no first frame: " + check_page(s, 0, 0);
    finish(c);
    return false;
  }
  f.first_frame_ms.push_back(*frame);
  return true;
}

void run_session(const Program& p, const std::vector<std::string>& env, const Options& o,
                 Figures& f) {
  Screen s(kRows, kCols);
  Dump dump(o.dump_dir, p.label);
  Child c;
  std::string out;
  if (!start_to_first_frame(p, env, "", o, f, s, c, out, &dump)) return;
  out += read_until_quiet(c, s, o.quiet_ms);
  f.first_frame_bytes = out.size();
  dump.add("start", out);

  CpuSample before = sample_cpu(c.pid);
  std::string idle = read_until_quiet(c, s, 1000, 1000);
  CpuSample after = sample_cpu(c.pid);
  f.idle_bytes = idle.size();
  f.idle_wakeups = after.switches - before.switches;
  f.idle_cpu_ms = before.run_ns >= 0 ? (after.run_ns - before.run_ns) / 1e6
                                     : (after.ticks - before.ticks) * 1000.0 / sysconf(_SC_CLK_TCK);
  if (!idle.empty()) dump.add("while waiting for a key", idle);

  std::vector<double> key_latency;  // to the last of a key's output reads
  auto press = [&](Case which, std::string_view key, const char* what, int n, int page_top,
                   int bar_row) {
    if (write(c.master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return;
    double sent = now_ms(), last = -1;
    std::string bytes;
    while (ms_since(sent) < 5000 && read_some(c, o.quiet_ms, bytes)) last = ms_since(sent);
    if (last >= 0) key_latency.push_back(last);
    s.feed(bytes);
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", what, n);
    dump.add(title, bytes);
    if (f.problem.empty()) {
      std::string wrong = check_page(s, page_top, bar_row);
      if (!wrong.empty()) f.problem = std::string("after ") + title + ": " + wrong;
    }
    f.per_key[which] += static_cast<double>(bytes.size());
    classify(bytes, f.parts[which]);
  };
  auto average = [&](Case which, int presses) {
    f.per_key[which] /= presses;
    for (double& x : f.parts[which]) x /= presses;
  };

  for (int k = 1; k < kPageRows; ++k) press(kDownInPage, key_down(s), "down", k, 0, k);
  average(kDownInPage, kPageRows - 1);
  constexpr int kScrolls = 20;
  for (int k = 1; k <= kScrolls; ++k) {
    press(kDownScroll, key_down(s), "down scrolling", k, k, kPageRows - 1);
  }
  average(kDownScroll, kScrolls);
  for (int k = 1; k <= o.pages; ++k) {
    press(kPageDown, kPageDownKey, "page down", k, kScrolls + kPageRows * k, 0);
  }
  average(kPageDown, o.pages);
  f.key_latency_ms = median(key_latency);
  f.ran = true;
  f.keys = true;
  f.max_rss_kb = finish(c);
}

// Only the first frame, for more samples of its time.
void run_first_frame(const Program& p, const std::vector<std::string>& env, Figures& f) {
  Screen s(kRows, kCols);
  double t0 = now_ms();
  Child c = spawn(p.args, env);
  if (c.pid < 0) return;
  std::string out;
  if (auto frame = wait_first_frame(c, s, t0, out)) f.first_frame_ms.push_back(*frame);
  finish(c);
}

// The fewest bytes that draw a screen on a terminal of unknown contents: erase it ("\e[H\e[2J"),
// then for each row one cursor move to its first cell that is not a plain blank, its text in
// UTF-8 up to its last such cell, a colour change (only the parts that change) wherever the
// attributes change, and a forward move instead of a run of blanks where that is shorter.
double minimum_bytes(const Screen& s) {
  auto plain = [](const Cell& c) { return c.ch == U' ' && !c.wide_tail && !c.reverse && c.bg < 0; };
  auto digits = [](int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; };
  auto colour_len = [](int v, int base) { return v < 8 || base == 30 ? 2 : 3; };  // 39, 33, 93, 103
  double total = 7;
  Cell cur;  // the terminal's attributes: the defaults after the erase
  for (int r = 1; r <= kRows; ++r) {
    int first = 0, last = 0;
    for (int c = 1; c <= kCols; ++c) {
      if (plain(s.at(r, c))) continue;
      if (!first) first = c;
      last = c;
    }
    if (!first) continue;
    total += 2 + digits(r) + (first > 1 ? 1 + digits(first) : 0) + 1;  // \e[r;cH
    for (int c = first; c <= last;) {
      const Cell& x = s.at(r, c);
      if (x.wide_tail) {
        ++c;
        continue;
      }
      // A run of plain blanks in the default colours: spaces or one forward move.
      if (plain(x) && cur.bg < 0 && !cur.reverse) {
        int n = 0;
        while (c + n <= last && plain(s.at(r, c + n))) ++n;
        total += std::min(n, 3 + digits(n));
        c += n;
        continue;
      }
      bool blank = x.ch == U' ';
      int len = 0, parts = 0;
      if (x.reverse != cur.reverse) len += x.reverse ? 1 : 2, ++parts;
      if (x.bg != cur.bg) len += colour_len(x.bg, 40), ++parts;
      if (!blank && x.fg != cur.fg) len += colour_len(x.fg, 30), ++parts;
      if (parts) {
        total += 3 + len + (parts - 1);
        cur.reverse = x.reverse;
        cur.bg = x.bg;
        if (!blank) cur.fg = x.fg;
      }
      char32_t cp = x.ch;
      if (cp < 0x80)
        total += 1;
      else if (cp < 0x800)
        total += 2;
      else if (cp < 0x10000)
        total += 3;
      else
        total += 4;
      ++c;
    }
  }
  return total;
}

// The player's own text, which tells that a round trip has reached the player.
const std::string_view kPlayerMark = reinterpret_cast<const char*>(u8"スタンドイン再生中");

// Start, first frame, then RETURN: the program hands the cursor entry to the player (which ends
// at once) and the menu comes back. The time from RETURN until the first page is complete again
// after the player has shown itself, and every byte until all is quiet.
void run_round_trip(const Program& p, const std::vector<std::string>& env, const std::string& cwd,
                    const Options& o, Figures& f, bool dump_it) {
  Screen s(kRows, kCols);
  Child c;
  std::string out;
  std::optional<Dump> dump;
  if (dump_it) dump.emplace(o.dump_dir, p.label);
  if (!start_to_first_frame(p, env, cwd, o, f, s, c, out, dump ? &*dump : nullptr)) return;
  f.ran = true;
  out += read_until_quiet(c, s, o.quiet_ms);
  if (write(c.master, "\r", 1) != 1) {
    finish(c);
    return;
  }
  double sent = now_ms();
  std::string bytes;
  std::optional<double> back;
  while (ms_since(sent) < 5000) {
    size_t before = bytes.size();
    if (!read_some(c, 5000, bytes)) break;
    s.feed(std::string_view(bytes).substr(before));
    if (bytes.find(kPlayerMark) != std::string::npos && !s.in_sync() &&
        check_page(s, 0, 0).empty()) {
      back = ms_since(sent);
      break;
    }
  }
  if (back) {
    bytes += read_until_quiet(c, s, o.quiet_ms);
    f.round_trip_ms.push_back(*back);
    f.round_trip_bytes.push_back(static_cast<double>(bytes.size()));
  } else if (f.problem.empty()) {
    f.problem = "no menu after RETURN: " + check_page(s, 0, 0);
  }
  if (dump) {
    dump->add("start", out);
    dump->add("RETURN, player, menu again", bytes);
  }
  f.max_rss_kb = std::max(f.max_rss_kb, finish(c));  // the program's own, not its children's
}

// Runs a program without a terminal (input and output /dev/null); its time in ms, start to end.
double run_quiet(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& cwd) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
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
  waitpid(pid, &status, 0);
  return ms_since(t0);
}

// The directory search per data file read: KMTSUB started on an empty list searches a directory
// of data files (and ends, its input being at its end); find -exec head -c 2048 reads the same
// files. Each is timed on 100 and on 400 files, taking turns, and the difference of the medians
// over the 300 files is the cost of one file, whatever either pays once.
struct SearchFigures {
  double kmtsub_us = -1, find_us = -1;
};

SearchFigures run_search(const Options& o, const std::filesystem::path& dir,
                         const std::vector<std::string>& env) {
  SearchFigures sf;
  const int counts[2] = {100, 400};
  std::filesystem::path dirs[2];
  orbgen::OrbDescription desc;
  desc.block1 = 300;
  desc.block2 = 40;
  desc.has_info = true;
  desc.items = {orbgen::text_item(1, "ABCD"), orbgen::text_item(2, "春夏秋冬東西南北山川海空雲雨雪"),
                orbgen::text_item(22, "風花鳥月")};
  desc.text = std::string(1200, 'x');
  const std::string bytes = orbgen::build_orb(desc);
  for (int k = 0; k < 2; ++k) {
    dirs[k] = dir / ("search" + std::to_string(counts[k]));
    std::filesystem::create_directories(dirs[k]);
    for (int i = 0; i < counts[k]; ++i) {
      std::ofstream(dirs[k] / ("F" + std::to_string(1000 + i) + ".ORB"), std::ios::binary) << bytes;
    }
  }
  std::string find = std::filesystem::exists("/usr/bin/find") ? "/usr/bin/find" : "/bin/find";
  std::vector<double> kmt[2], fnd[2];
  for (int r = 0; r < o.search_runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      std::filesystem::path work = dir / "searchrun";
      std::filesystem::remove_all(work);
      std::filesystem::create_directories(work);
      if (!o.kmtsub.empty()) {
        std::vector<std::string> e = env;
        e.push_back("ORBDT=" + dirs[k].string());
        kmt[k].push_back(
            run_quiet({o.kmtsub, (work / "kmt1").string(), (work / "NONE.DAT").string(), ","}, e,
                      work.string()));
      }
      fnd[k].push_back(run_quiet(
          {find, dirs[k].string(), "-name", "*.ORB", "-exec", "head", "-c", "2048", "{}", "+"}, env,
          ""));
    }
  }
  if (!o.kmtsub.empty()) sf.kmtsub_us = (median(kmt[1]) - median(kmt[0])) * 1000 / 300;
  sf.find_us = (median(fnd[1]) - median(fnd[0])) * 1000 / 300;
  return sf;
}

// ------------------------------------------------------------------------------------------------
// The table.

std::string cell(double v, int decimals) {
  if (v < 0) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The programs of the table, by column.
enum Column { cKmtsub, cKamot, cPeer, cPeerScr, cLoop, cLoopScr, cColumns };
constexpr const char* kColumnNames[cColumns] = {"KMTSUB",   "KAMOT", "peer",
                                                "peer+scr", "loop",  "loop+scr"};

// One table: every program's figure in its column (blank where it does not apply), the floor
// where there is one (the fewest bytes that draw the screen, or find -exec head per file), and
// for each goal the ratio it is about, the goal and whether it held.
void print_table(const std::array<Figures, cColumns>& figs, const SearchFigures& search,
                 const Options& o) {
  std::printf(
      "menu benchmark: %d entries, %dx%d pty, TERM=xterm-256color, a key's output ends after "
      "%d ms of quiet; first frames: median of %d starts, round trips: median of %d, the "
      "programs taking turns\n\n",
      kEntries, kCols, kRows, o.quiet_ms, o.runs + 1, o.round_trips);
  std::printf("%-40s", "figure");
  for (const char* n : kColumnNames) std::printf(" %8s", n);
  std::printf(" %8s %6s  %-22s %s\n", "floor", "ratio", "goal", "");
  using Get = double (*)(const Figures&);
  struct Row {
    const char* name;
    Get get;
    int decimals;
    int ours, versus;  // columns of the ratio; versus -1: the floor
    double floor;
    double goal;  // ratio at most; <0: no goal
    const char* goal_text;
  };
  auto frame = [](const Figures& f) { return median(f.first_frame_ms); };
  auto repaint = [](const Figures& f) {
    return f.first_frame_bytes ? static_cast<double>(f.first_frame_bytes) : -1.0;
  };
  auto rt_ms = [](const Figures& f) { return median(f.round_trip_ms); };
  auto rt_bytes = [](const Figures& f) { return median(f.round_trip_bytes); };
  auto key = [](int c) {
    switch (c) {
      case kDownInPage:
        return Get([](const Figures& f) { return f.keys ? f.per_key[kDownInPage] : -1.0; });
      case kDownScroll:
        return Get([](const Figures& f) { return f.keys ? f.per_key[kDownScroll] : -1.0; });
      default:
        return Get([](const Figures& f) { return f.keys ? f.per_key[kPageDown] : -1.0; });
    }
  };
  auto rss = [](const Figures& f) {
    return f.max_rss_kb >= 0 ? static_cast<double>(f.max_rss_kb) : -1.0;
  };
  auto none = [](const Figures&) { return -1.0; };
  const double minimum = figs[cKmtsub].minimum_frame_bytes;
  const Row rows[] = {
      {"first complete frame, ms", frame, 2, cKmtsub, cPeerScr, -1, 0.8, "KMTSUB <= 0.8x peer+scr"},
      {"first complete frame, ms", frame, 2, cKamot, cPeerScr, -1, 1.0, "KAMOT <= 1.0x peer+scr"},
      {"bytes of a full repaint (first frame)", repaint, 0, cKmtsub, cPeerScr, minimum, 1.0,
       "KMTSUB <= 1.0x peer+scr"},
      {"bytes of a full repaint (first frame)", repaint, 0, cKmtsub, -1, minimum, 1.15,
       "KMTSUB <= 1.15x floor"},
      {"RETURN -> player -> menu again, ms", rt_ms, 2, cKamot, cLoop, -1, 1.1,
       "KAMOT <= 1.1x loop"},
      {"RETURN -> player -> menu again, bytes", rt_bytes, 0, cKamot, cLoop, -1, 1.5,
       "KAMOT <= 1.5x loop"},
      {"RETURN -> player -> menu again, ms", rt_ms, 2, cKamot, cLoopScr, -1, 1.1,
       "KAMOT <= 1.1x loop+scr"},
      {"RETURN -> player -> menu again, bytes", rt_bytes, 0, cKamot, cLoopScr, -1, 1.5,
       "KAMOT <= 1.5x loop+scr"},
      {"directory search, us per data file", none, 1, cKmtsub, -1, search.find_us, 1.5,
       "KMTSUB <= 1.5x find"},
      {"bytes per down inside a page (17)", key(kDownInPage), 1, cKmtsub, cPeer, -1, 1.0,
       "KMTSUB <= peer"},
      {"bytes per down that scrolls (20)", key(kDownScroll), 1, cKmtsub, cPeerScr, -1, 1.0,
       "KMTSUB <= peer+scr"},
      {"bytes per page down", key(kPageDown), 1, cKmtsub, cPeer, -1, 1.0, "KMTSUB <= peer"},
      {"peak resident set, KiB", rss, 0, cKmtsub, cPeer, -1, 1.0, "KMTSUB <= peer"},
  };
  for (const Row& r : rows) {
    std::printf("%-40s", r.name);
    double ours = -1, versus = -1;
    for (int c = 0; c < cColumns; ++c) {
      double v = r.get == none && c == cKmtsub ? search.kmtsub_us : r.get(figs[c]);
      if (c == r.ours) ours = v;
      if (c == r.versus) versus = v;
      std::printf(" %8s", v < 0 ? "" : cell(v, r.decimals).c_str());
    }
    if (r.versus < 0) versus = r.floor;
    std::printf(" %8s", r.floor < 0 ? "" : cell(r.floor, r.decimals).c_str());
    if (ours < 0 || versus <= 0) {
      std::printf(" %6s  %-22s not measured\n", "", r.goal_text);
      continue;
    }
    double ratio = ours / versus;
    std::printf(" %5.2fx  %-22s %s\n", ratio, r.goal_text, ratio <= r.goal ? "met" : "NOT MET");
  }
  const Figures& k = figs[cKmtsub];
  std::printf("%-40s %8s", "CPU while waiting 1 s for a key, ms",
              k.ran ? cell(k.idle_cpu_ms, 3).c_str() : "");
  for (int c = 1; c < cColumns; ++c)
    std::printf(" %8s", figs[c].keys ? cell(figs[c].idle_cpu_ms, 3).c_str() : "");
  std::printf(" %8s %6s  %-22s %s\n", "", "", "KMTSUB < 1 ms",
              !k.ran                ? "not measured"
              : k.idle_cpu_ms < 1.0 ? "met"
                                    : "NOT MET");
  std::printf("%-40s %8s", "wake-ups while waiting 1 s",
              k.ran ? cell(static_cast<double>(k.idle_wakeups), 0).c_str() : "");
  for (int c = 1; c < cColumns; ++c)
    std::printf(" %8s",
                figs[c].keys ? cell(static_cast<double>(figs[c].idle_wakeups), 0).c_str() : "");
  std::printf(" %8s %6s  %-22s %s\n", "", "", "KMTSUB none",
              !k.ran                ? "not measured"
              : k.idle_wakeups == 0 ? "met"
                                    : "NOT MET");
  std::printf("%-40s", "key to its last output byte, ms (median)");
  for (int c = 0; c < cColumns; ++c)
    std::printf(" %8s", figs[c].keys ? cell(figs[c].key_latency_ms, 2).c_str() : "");
  std::printf("\n\n");
  std::printf(
      "peer: the ncurses list alone; peer+scr: the same drawing KMTSUB's whole main screen; loop, "
      "loop+scr: a shell loop of peer or peer+scr and the same player (orb, ending at once); "
      "floor: the fewest bytes that draw KMTSUB's first screen, or find -exec head -c 2048 per "
      "file.\n\n");

  std::printf("where the bytes of one key go (average)   ");
  for (const char* kind : kKindNames) std::printf(" %8s", kind);
  std::printf("\n");
  const char* case_names[kCases] = {"down inside a page", "down that scrolls", "page down"};
  for (int c = 0; c < kCases; ++c) {
    bool first = true;
    for (int i : {cKmtsub, cPeer, cPeerScr}) {
      if (!figs[i].ran) continue;
      std::printf("%-34s%8s", first ? case_names[c] : "", kColumnNames[i]);
      first = false;
      for (double x : figs[i].parts[c]) std::printf(" %8.1f", x);
      std::printf("\n");
    }
  }
  std::printf("\n");
  for (int i = 0; i < cColumns; ++i) {
    if (!figs[i].ran && figs[i].problem.empty()) continue;
    std::printf("%s: %s\n", kColumnNames[i],
                figs[i].problem.empty() ? "screen right after every key" : figs[i].problem.c_str());
  }
  if (!o.dump_dir.empty()) std::printf("byte dumps: %s/<program>.log\n", o.dump_dir.c_str());
}

int usage() {
  std::fprintf(stderr,
               "usage: menu_bench --peer PATH [--kmtsub PATH] [--kamot PATH --orb PATH] [--runs N] "
               "[--round-trips N] [--search-runs N] [--pages N] [--quiet-ms N] [--dump DIR]\n");
  return 2;
}

std::string directory_of(const std::string& path) {
  return std::filesystem::absolute(path).parent_path().string();
}

int run(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (a == "--kmtsub")
      o.kmtsub = v;
    else if (a == "--kamot")
      o.kamot = v;
    else if (a == "--orb")
      o.orb = v;
    else if (a == "--peer")
      o.peer = v;
    else if (a == "--dump")
      o.dump_dir = v;
    else if (a == "--runs")
      o.runs = std::max(0, std::atoi(v));
    else if (a == "--round-trips")
      o.round_trips = std::max(0, std::atoi(v));
    else if (a == "--search-runs")
      o.search_runs = std::max(1, std::atoi(v));
    else if (a == "--pages")
      o.pages = std::clamp(std::atoi(v), 1, 20);
    else if (a == "--quiet-ms")
      o.quiet_ms = std::max(5, std::atoi(v));
    else
      return usage();
  }
  if (o.peer.empty()) return usage();
  for (std::string* p : {&o.kmtsub, &o.kamot, &o.orb, &o.peer})  // the programs run elsewhere
    if (!p->empty()) *p = std::filesystem::absolute(*p).string();
  std::setlocale(LC_CTYPE, "C.UTF-8");  // the screen model's character widths

  char tmpl[] = "/tmp/menu_bench.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  std::filesystem::path dir = tmpl;
  std::filesystem::create_directory(dir / "orbdt");  // empty: a search finds nothing
  std::string list = (dir / "KAMOT.DAT").string();
  if (!write_list_file(list)) {
    std::fprintf(stderr, "cannot write %s\n", list.c_str());
    return 1;
  }
  // The programs' own directories first, so that KAMOT finds KMTSUB and the player.
  std::string path = "/usr/bin:/bin";
  if (!o.orb.empty()) path = directory_of(o.orb) + ":" + path;
  if (!o.kamot.empty()) path = directory_of(o.kmtsub.empty() ? o.kamot : o.kmtsub) + ":" + path;
  std::vector<std::string> env = {
      "TERM=xterm-256color",  "LANG=C.UTF-8",        "LC_ALL=C.UTF-8",       "PATH=" + path,
      "HOME=" + dir.string(), "TMP=" + dir.string(), "ORB_STANDIN_SECONDS=0"};
  std::vector<std::string> menu_env = env;
  menu_env.push_back("ORBDT=" + (dir / "orbdt").string());

  std::array<Program, cColumns> programs;
  programs[cKmtsub] = {"KMTSUB", {o.kmtsub, (dir / "kmt1").string(), list, ","}};
  programs[cKamot] = {"KAMOT", {o.kamot, list}};
  programs[cPeer] = {"peer", {o.peer, list}};
  programs[cPeerScr] = {"peer+scr", {o.peer, list, "--screen"}};
  // The shell loop: the peer, and on RETURN the player with the cursor entry, then the peer again.
  const char* loop = "while \"$0\" \"$1\" $3 --play; do \"$2\" /e ABCD0001; done";
  programs[cLoop] = {"loop", {"/bin/sh", "-c", loop, o.peer, list, o.orb, ""}};
  programs[cLoopScr] = {"loop+scr", {"/bin/sh", "-c", loop, o.peer, list, o.orb, "--screen"}};
  const bool have[cColumns] = {
      !o.kmtsub.empty(), !o.kamot.empty() && !o.orb.empty(), true, true, !o.orb.empty(),
      !o.orb.empty()};
  const std::string cwd = dir.string();

  std::array<Figures, cColumns> figs;
  for (int c : {cKmtsub, cPeer, cPeerScr}) {
    if (!have[c]) continue;
    run_session(programs[c], menu_env, o, figs[c]);
  }
  if (have[cKmtsub]) {  // the fewest bytes for KMTSUB's first screen, from a start of its own
    Screen s(kRows, kCols);
    Child c = spawn(programs[cKmtsub].args, menu_env);
    std::string out;
    if (c.pid > 0 && wait_first_frame(c, s, now_ms(), out)) {
      read_until_quiet(c, s, o.quiet_ms);
      figs[cKmtsub].minimum_frame_bytes = minimum_bytes(s);
    }
    finish(c);
  }
  // First frames and round trips, the programs taking turns so that a busy moment hits all alike.
  const int turns = std::max(o.runs, o.round_trips);
  for (int r = 0; r < turns; ++r) {
    for (int c = 0; c < cColumns; ++c) {
      if (!have[c]) continue;
      if (c == cKamot || c == cLoop || c == cLoopScr) {
        if (r < o.round_trips) run_round_trip(programs[c], menu_env, cwd, o, figs[c], r == 0);
      } else if (r < o.runs && figs[c].ran) {
        run_first_frame(programs[c], menu_env, figs[c]);
      }
    }
  }
  SearchFigures search = run_search(o, dir, env);
  print_table(figs, search, o);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }
