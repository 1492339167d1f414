// SPDX-License-Identifier: MIT
#include "bench/menu/measure.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tools/orbwriter.hh"

namespace bench {

namespace {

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

}  // namespace

bool write_list_file(const std::filesystem::path& file, int entries) {
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < entries; ++i) {
    out << entry_name(i) << "\r\n";
    for (int k = 0; k < 30; ++k) out.write(kGlyphsSjis + 2 * glyph_of(i, k), 2);
    out << "\r\n";
  }
  return static_cast<bool>(out);
}

// The 76 cells of a list row as the screen must show them; 0 stands for the right half of a

namespace {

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

}  // namespace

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

namespace {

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

std::string key_down(const Screen& s) { return s.app_cursor_keys() ? "\eOB" : "\e[B"; }
std::string key_up(const Screen& s) { return s.app_cursor_keys() ? "\eOA" : "\e[A"; }
constexpr std::string_view kPageDownKey = "\e[6~";

// Starts the program and reads until its first frame, whose time it adds to f. When none comes,
// sets f.problem (if it is the first), dumps what came and ends the program: false.
bool start_to_first_frame(const Program& p, const std::vector<std::string>& env, const Options& o,
                          Figures& f, Screen& s, Child& c, std::string& out, Dump* dump) {
  double t0 = now_ms();
  c = spawn(p.args, env, p.cwd);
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
  if (double cpu = tree_cpu_ms(c.pid); cpu >= 0) f.first_frame_cpu_ms.push_back(cpu);
  return true;
}

}  // namespace

void run_session(const Program& p, const std::vector<std::string>& env, const Options& o,
                 Figures& f) {
  Screen s(kRows, kCols);
  Dump dump(o.dump_dir, p.label);
  Child c;
  std::string out;
  if (!start_to_first_frame(p, env, o, f, s, c, out, &dump)) return;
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
  Child c = spawn(p.args, env, p.cwd);
  if (c.pid < 0) return;
  std::string out;
  if (auto frame = wait_first_frame(c, s, t0, out)) {
    f.first_frame_ms.push_back(*frame);
    if (double cpu = tree_cpu_ms(c.pid); cpu >= 0) f.first_frame_cpu_ms.push_back(cpu);
  }
  finish(c);
}

namespace {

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
      if (cp < 0x80) total += 1;
      else if (cp < 0x800) total += 2;
      else if (cp < 0x10000) total += 3;
      else total += 4;
      ++c;
    }
  }
  return total;
}

// The player's own text, which tells that a round trip has reached the player.
const std::string_view kPlayerMark = reinterpret_cast<const char*>(u8"スタンドイン再生中");

}  // namespace

// Start, first frame, then RETURN: the program hands the cursor entry to the player (which ends
// at once) and the menu comes back. The time from RETURN until the first page is complete again
// after the player has shown itself, and every byte until all is quiet.
void run_round_trip(const Program& p, const std::vector<std::string>& env, const Options& o,
                    Figures& f, bool dump_it) {
  Screen s(kRows, kCols);
  Child c;
  std::string out;
  std::optional<Dump> dump;
  if (dump_it) dump.emplace(o.dump_dir, p.label);
  if (!start_to_first_frame(p, env, o, f, s, c, out, dump ? &*dump : nullptr)) return;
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

void run_key_latency(const Program& a, const Program& b, const std::vector<std::string>& env,
                     const Options& o, Figures& fa, Figures& fb) {
  struct Side {
    Child c;
    Screen s{kRows, kCols};
    std::vector<double> ms;
  } sides[2];
  const Program* programs[2] = {&a, &b};
  Figures* figures[2] = {&fa, &fb};
  bool started = true;
  for (int i = 0; i < 2; ++i) {
    std::string out;
    Figures ignored;
    started = started && start_to_first_frame(*programs[i], env, o, ignored, sides[i].s, sides[i].c,
                                              out, nullptr);
    if (started) read_until_quiet(sides[i].c, sides[i].s, o.quiet_ms);
  }
  // Down and up again, each program in turn (the other first every second round), so that a
  // busy moment hits both alike.
  for (int r = 0; started && r < o.latency_rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      Side& side = sides[(r + turn) % 2];
      for (bool down : {true, false}) {
        const std::string key = down ? key_down(side.s) : key_up(side.s);
        if (write(side.c.master, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
          continue;
        double sent = now_ms(), last = -1;
        std::string bytes;
        while (ms_since(sent) < 5000 && read_some(side.c, o.quiet_ms, bytes)) last = ms_since(sent);
        side.s.feed(bytes);
        if (last >= 0) side.ms.push_back(last);
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    finish(sides[i].c);
    if (started) figures[i]->key_latency_ms = median(sides[i].ms);
  }
}

double minimum_frame_bytes(const Program& p, const std::vector<std::string>& env,
                           const Options& o) {
  Screen s(kRows, kCols);
  Child c = spawn(p.args, env, p.cwd);
  std::string out;
  double bytes = -1;
  if (c.pid > 0 && wait_first_frame(c, s, now_ms(), out)) {
    read_until_quiet(c, s, o.quiet_ms);
    bytes = minimum_bytes(s);
  }
  finish(c);
  return bytes;
}

namespace {

// Drops the files' pages from the page cache (written back first, so that they can be dropped).
void evict(const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

}  // namespace

// KMTSUB on a terminal of its own, started on an empty list, searches its data directory: the time
// from the start until the screen counts the `files` found, and in cpu_ms its CPU time by then
// (-1 unknown). The terminal is hung up after. -1 when the count never shows.
double search_on_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& cwd, int files, double* cpu_ms, bool refuse_ring) {
  Screen s(kRows, kCols);
  const std::string counter = "/" + std::to_string(files) + reinterpret_cast<const char*>(u8"曲目");
  const double t0 = now_ms();
  Child c = spawn(args, env, cwd, refuse_ring);
  if (c.pid < 0) return -1;
  std::string out;
  double wall = -1;
  while (ms_since(t0) < 20000) {
    const size_t before = out.size();
    if (!read_some(c, 1000, out)) break;
    s.feed(std::string_view(out).substr(before));
    if (!s.in_sync() && s.row_utf8(2).find(counter) != std::string::npos) {
      wall = ms_since(t0);
      *cpu_ms = tree_cpu_ms(c.pid);
      break;
    }
  }
  finish(c);
  return wall;
}

// KMTSUB, on a terminal, searches a directory of data files for an empty list until it shows
// them; so does KMTSUB refused the submission ring; find -exec head -c 2048 reads the same files.
// Each is timed on 100 and on 400 files, taking turns, and the difference of the medians over the
// 300 files is the cost of one file, whatever each pays once. Cold: the data files are evicted
// before every run.
SearchFigures run_search(const Options& o, const std::filesystem::path& dir,
                         const std::vector<std::string>& env) {
  SearchFigures sf;
  const int counts[2] = {100, 400};
  std::filesystem::path dirs[2];
  orbgen::OrbDescription desc;
  desc.block1 = 300;
  desc.block2 = 40;
  desc.has_info = true;
  desc.items = {orbgen::text_item(1, "ABCD"),
                orbgen::text_item(2, "春夏秋冬東西南北山川海空雲雨雪"),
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
  // [cold][count]; CPU time of the warm runs; [ring refused] for KMTSUB's
  std::vector<double> kmt[2][2][2], fnd[2][2], kmt_cpu[2][2], fnd_cpu[2];
  double cpu = 0;
  for (int r = 0; r < o.search_runs; ++r) {
    for (int cold = 0; cold < 2; ++cold) {
      for (int k = 0; k < 2; ++k) {
        const std::filesystem::path work = dir / "searchrun";
        // With the ring and refused it, the other first every second round.
        for (int turn = 0; turn < 2 && !o.kmtsub.empty(); ++turn) {
          const int refused = turn ^ (r % 2);
          std::filesystem::remove_all(work);
          std::filesystem::create_directories(work);
          std::vector<std::string> e = env;
          e.push_back("ORBDT=" + dirs[k].string());
          if (cold) evict(dirs[k]);
          const double wall = search_on_terminal(
              {o.kmtsub, (work / "kmt1").string(), (work / "NONE.DAT").string(), ","}, e,
              work.string(), counts[k], &cpu, refused);
          if (wall >= 0) kmt[refused][cold][k].push_back(wall);
          if (!cold && wall >= 0 && cpu >= 0) kmt_cpu[refused][k].push_back(cpu);
        }
        if (cold) evict(dirs[k]);
        fnd[cold][k].push_back(run_quiet(
            {find, dirs[k].string(), "-name", "*.ORB", "-exec", "head", "-c", "2048", "{}", "+"},
            env, "", &cpu));
        if (!cold) fnd_cpu[k].push_back(cpu);
      }
    }
  }
  auto per_file = [](const std::vector<double>* v) {
    if (v[0].empty() || v[1].empty()) return -1.0;
    return (median(v[1]) - median(v[0])) * 1000 / 300;
  };
  sf.kmtsub_us = per_file(kmt[0][0]);
  sf.find_us = per_file(fnd[0]);
  sf.kmtsub_cold_us = per_file(kmt[0][1]);
  sf.find_cold_us = per_file(fnd[1]);
  sf.kmtsub_cpu_us = per_file(kmt_cpu[0]);
  sf.find_cpu_us = per_file(fnd_cpu);
  sf.no_ring_us = per_file(kmt[1][0]);
  sf.no_ring_cold_us = per_file(kmt[1][1]);
  sf.no_ring_cpu_us = per_file(kmt_cpu[1]);
  for (int k = 0; k < 2; ++k) {
    sf.kmtsub_ms[k] = median(kmt[0][0][k]);
    sf.no_ring_ms[k] = median(kmt[1][0][k]);
  }
  return sf;
}

LongListFigures run_long_list(const Program& kmtsub, const std::filesystem::path& dir,
                              const std::vector<std::string>& env, const Options& o) {
  LongListFigures lf;
  const std::string list = (dir / "LONG.DAT").string();
  if (!write_list_file(list, kLongListEntries)) return lf;
  Program longer = kmtsub;
  longer.args[2] = list;
  for (int r = 0; r <= o.runs; ++r) {
    // Every second round the other first.
    for (int i = 0; i < 2; ++i) {
      if ((i == 0) == (r % 2 == 0)) run_first_frame(kmtsub, env, lf.short_list);
      else run_first_frame(longer, env, lf.long_list);
    }
  }
  return lf;
}

}  // namespace bench
