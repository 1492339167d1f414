// SPDX-License-Identifier: MIT
// The measurements of the menu benchmark: the list every program shows, what its screen must
// look like, and the runs that give the figures (a whole session of keys, first frames, round
// trips through the player, the directory search).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/menu/session.hh"
#include "bench/menu/vt.hh"

namespace bench {

constexpr int kEntries = 400;
constexpr int kPageRows = 18;

// The list file: 400 entries (or as many as given) of an 8-byte name and a comment of 30
// full-width characters.
bool write_list_file(const std::filesystem::path& file, int entries = kEntries);
// Empty when the list rows show page_top.. with the bar on bar_row (0 .. 17), else what is wrong.
std::string check_page(const Screen& s, int page_top, int bar_row);

struct Options {
  std::string kmtsub, kamot, orb, peer_c, peer_cxx, spawn_c, dump_dir;
  int runs = 60, pages = 10, quiet_ms = 40, round_trips = 21, search_runs = 31;
  int latency_rounds = 100;
};

struct Program {
  std::string label;
  std::vector<std::string> args;
  std::string cwd;  // "" for the harness's own
};

// What the bytes of a key are spent on.
enum Kind { kText, kMoves, kColours, kScroll, kErase, kModes, kKinds };
constexpr const char* kKindNames[kKinds] = {"text", "moves", "colours", "scroll", "erase", "modes"};
using Parts = std::array<double, kKinds>;

enum Case { kDownInPage, kDownScroll, kPageDown, kCases };

struct Figures {
  bool ran = false;
  bool keys = false;    // the keys were sent (run_session)
  std::string problem;  // why a figure is missing, or the first wrong screen
  std::vector<double> first_frame_ms;
  std::vector<double> first_frame_cpu_ms;  // CPU time of the program (and its menu) until then
  std::array<double, kCases> per_key{};    // average bytes of one key
  std::array<Parts, kCases> parts{};       // the same, by kind
  double key_latency_ms = 0;               // median, key written to its last output byte
  double idle_cpu_ms = -1;
  long idle_wakeups = -1;
  size_t idle_bytes = 0;
  size_t first_frame_bytes = 0;
  double minimum_frame_bytes = -1;  // what the settled first screen needs at least
  long max_rss_kb = -1;
  std::vector<double> round_trip_ms, round_trip_bytes;
};

// The whole session: first frame, a second of waiting, then the keys, checking the screen after
// each key against what the list must show.
void run_session(const Program& p, const std::vector<std::string>& env, const Options& o,
                 Figures& f);
// Only the first frame, for more samples of its time.
void run_first_frame(const Program& p, const std::vector<std::string>& env, Figures& f);
// Start, first frame, then RETURN: the program hands the cursor entry to the player (which ends
// at once) and the menu comes back. dump_it: its bytes go to the dump.
void run_round_trip(const Program& p, const std::vector<std::string>& env, const Options& o,
                    Figures& f, bool dump_it);
// Two programs side by side, keys taking turns between them (down and up again, latency_rounds
// times): each one's median time from a key to its last output byte, in place of the session's.
void run_key_latency(const Program& a, const Program& b, const std::vector<std::string>& env,
                     const Options& o, Figures& fa, Figures& fb);
// The fewest bytes that draw the program's settled first screen on a terminal of unknown
// contents; -1 when it shows none.
double minimum_frame_bytes(const Program& p, const std::vector<std::string>& env, const Options& o);

// The first frame of a list of 10,000 lines (the 400 entries shown, the rest kept) beside that of
// the 400-entry list, KMTSUB alone, the two taking turns.
struct LongListFigures {
  Figures short_list, long_list;
};
constexpr int kLongListEntries = 5000;  // 10,000 lines
LongListFigures run_long_list(const Program& kmtsub, const std::filesystem::path& dir,
                              const std::vector<std::string>& env, const Options& o);

// The directory search per data file read, in microseconds: KMTSUB and find -exec head -c 2048,
// with the files in the page cache (warm) and evicted before every run (cold); warm also as the
// CPU time the programs used.
struct SearchFigures {
  double kmtsub_us = -1, find_us = -1;
  double kmtsub_cold_us = -1, find_cold_us = -1;
  double kmtsub_cpu_us = -1, find_cpu_us = -1;  // warm, CPU time (less moved by a busy machine)
  // KMTSUB refused the submission ring: per file as above, and the medians of whole searches
  // (warm) at 100 and 400 files, with the ring and without.
  double no_ring_us = -1, no_ring_cold_us = -1, no_ring_cpu_us = -1;
  double kmtsub_ms[2] = {-1, -1}, no_ring_ms[2] = {-1, -1};
};
SearchFigures run_search(const Options& o, const std::filesystem::path& dir,
                         const std::vector<std::string>& env);

}  // namespace bench
