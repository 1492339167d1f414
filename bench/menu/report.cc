// SPDX-License-Identifier: MIT
#include "bench/menu/report.hh"

#include <cstdio>
#include <string>

namespace bench {

namespace {

// A negative value stands for "not measured" throughout the report and comes out as "n/a"; zero is
// a real figure. The number is rounded to the given decimals, so cell(1.26, 1) gives "1.3".
std::string cell(double v, int decimals) {
  if (v < 0) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

// The figure of every program in its column (blank where it does not apply), the floor where
// there is one (the fewest bytes that draw the screen, or find -exec head per file), and for each
// goal the ratio it is about, the goal and whether it held.
void print_table(const std::array<Figures, cColumns>& figs, const SearchFigures& search,
                 const LongListFigures& longer, const Options& o) {
  std::printf(
      "menu benchmark: %d entries, %dx%d pty, TERM=xterm-256color, a key's output ends after "
      "%d ms of quiet; first frames: median of %d starts, round trips: median of %d, searches: "
      "median of %d, the programs taking turns\n\n",
      kEntries, kCols, kRows, o.quiet_ms, o.runs + 1, o.round_trips, o.search_runs);
  // The widths here are repeated by hand in the row loop and in idle_row: 40 for the name, 9 for
  // each program and the floor, 7 for the ratio. A change to one needs the same change in the
  // others, or the columns drift apart.
  std::printf("%-40s", "figure");
  for (const char* n : kColumnNames) std::printf(" %8s", n);
  std::printf(" %8s %6s  %-25s %s\n", "floor", "ratio", "goal", "");
  using Get = double (*)(const Figures&);
  // The rows below fill this by position, so the order of the fields matters. Get is a plain
  // function pointer, which is why none of the getters may capture anything.
  struct Row {
    const char* name;
    Get get;
    int decimals;
    int ours, versus;  // columns of the ratio; versus -1: the floor
    double floor;
    double goal;  // ratio at most
    const char* goal_text;
    double kmtsub_value = -1;  // a figure of KMTSUB's that no column holds (the search)
  };
  // median() returns -1 for an empty vector, so a program without samples needs no check of its
  // own here.
  auto frame = [](const Figures& f) { return median(f.first_frame_ms); };
  auto frame_cpu = [](const Figures& f) { return median(f.first_frame_cpu_ms); };
  // Zero bytes means that no first frame was recorded; it becomes -1 so that it does not pass for
  // a perfect score.
  auto repaint = [](const Figures& f) {
    return f.first_frame_bytes ? static_cast<double>(f.first_frame_bytes) : -1.0;
  };
  auto rt_ms = [](const Figures& f) { return median(f.round_trip_ms); };
  auto rt_bytes = [](const Figures& f) { return median(f.round_trip_bytes); };
  // Picks the getter for one kind of key. The inner lambdas cannot capture c and still convert to
  // Get, hence one for each case with its index written out. The explicit Get(...) gives the
  // branches one common return type.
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
  auto latency = [](const Figures& f) { return f.keys ? f.key_latency_ms : -1.0; };
  auto rss = [](const Figures& f) {
    return f.max_rss_kb >= 0 ? static_cast<double>(f.max_rss_kb) : -1.0;
  };
  // A marker rather than a getter: the row loop compares r.get with it and then takes the row's
  // kmtsub_value.
  auto none = [](const Figures&) { return -1.0; };
  const double minimum = figs[cKmtsub].minimum_frame_bytes;
  // A figure appears once for each goal set on it, with the same cells and another pair of columns
  // for the ratio. Lower is better in every row. A floor beside a versus of 0 or more is only
  // shown; it becomes the divisor when versus is -1.
  const Row rows[] = {
      {"first complete frame, ms", frame, 2, cKmtsub, cSame, -1, 0.7, "KMTSUB <= 0.7x ncurses"},
      {"first complete frame, ms", frame, 2, cKamot, cSame, -1, 0.9, "KAMOT <= 0.9x ncurses"},
      {"first complete frame, ms", frame, 2, cKmtsub, cCxx, -1, 0.8, "KMTSUB <= 0.8x c++peer"},
      {"first complete frame, ms", frame, 2, cKamot, cCxx, -1, 1.0, "KAMOT <= 1.0x c++peer"},
      // Beside the wall time, which decides: the CPU time the programs took until then, which a
      // busy machine disturbs less.
      {"first complete frame, CPU ms", frame_cpu, 2, cKmtsub, cSame, -1, 0.7,
       "KMTSUB <= 0.7x ncurses"},
      {"first complete frame, CPU ms", frame_cpu, 2, cKamot, cSame, -1, 0.9,
       "KAMOT <= 0.9x ncurses"},
      // A list of 10,000 lines: the 400 entries shown, the rest kept (read after the frame);
      // the floor is the same run's first frame of the 400-entry list.
      {"first frame, 10,000-line list, ms", none, 2, cKmtsub, -1, frame(longer.short_list), 1.3,
       "KMTSUB <= 1.3x 400 entries", frame(longer.long_list)},
      {"bytes of a full repaint (first frame)", repaint, 0, cKmtsub, cSame, minimum, 1.0,
       "KMTSUB <= ncurses"},
      {"bytes of a full repaint (first frame)", repaint, 0, cKmtsub, cCxx, minimum, 1.0,
       "KMTSUB <= c++peer"},
      {"bytes of a full repaint (first frame)", repaint, 0, cKmtsub, -1, minimum, 1.15,
       "KMTSUB <= 1.15x floor"},
      {"RETURN -> player -> menu again, ms", rt_ms, 2, cKamot, cSameLoop, -1, 1.1,
       "KAMOT <= 1.1x nc-loop"},
      {"RETURN -> player -> menu again, bytes", rt_bytes, 0, cKamot, cSameLoop, -1, 1.0,
       "KAMOT <= nc-loop"},
      {"RETURN -> player -> menu again, ms", rt_ms, 2, cKamot, cCxxLoop, -1, 1.1,
       "KAMOT <= 1.1x c++loop"},
      {"RETURN -> player -> menu again, bytes", rt_bytes, 0, cKamot, cCxxLoop, -1, 1.0,
       "KAMOT <= c++loop"},
      {"directory search, us per file, warm", none, 1, cKmtsub, -1, search.find_us, 1.0,
       "KMTSUB <= find", search.kmtsub_us},
      {"directory search, us per file, cold", none, 1, cKmtsub, -1, search.find_cold_us, 1.0,
       "KMTSUB <= find", search.kmtsub_cold_us},
      {"directory search, CPU us per file, warm", none, 1, cKmtsub, -1, search.find_cpu_us, 1.0,
       "KMTSUB <= find", search.kmtsub_cpu_us},
      {"bytes per down inside a page (17)", key(kDownInPage), 1, cKmtsub, cSame, -1, 1.0,
       "KMTSUB <= ncurses"},
      {"bytes per down inside a page (17)", key(kDownInPage), 1, cKmtsub, cCxx, -1, 1.0,
       "KMTSUB <= c++peer"},
      {"bytes per down inside a page (17)", key(kDownInPage), 1, cKamot, cKmtsub, -1, 1.05,
       "KAMOT <= 1.05x KMTSUB"},
      {"bytes per down that scrolls (20)", key(kDownScroll), 1, cKmtsub, cSame, -1, 1.0,
       "KMTSUB <= ncurses"},
      {"bytes per down that scrolls (20)", key(kDownScroll), 1, cKmtsub, cCxx, -1, 1.0,
       "KMTSUB <= c++peer"},
      {"bytes per down that scrolls (20)", key(kDownScroll), 1, cKamot, cKmtsub, -1, 1.05,
       "KAMOT <= 1.05x KMTSUB"},
      {"bytes per page down", key(kPageDown), 1, cKmtsub, cSame, -1, 1.0, "KMTSUB <= ncurses"},
      {"bytes per page down", key(kPageDown), 1, cKmtsub, cCxx, -1, 1.0, "KMTSUB <= c++peer"},
      {"bytes per page down", key(kPageDown), 1, cKamot, cKmtsub, -1, 1.05,
       "KAMOT <= 1.05x KMTSUB"},
      {"key to its last output byte, ms (median)", latency, 2, cKamot, cKmtsub, -1, 1.05,
       "KAMOT <= 1.05x KMTSUB"},
      {"peak resident set, KiB", rss, 0, cKmtsub, cSame, -1, 1.0, "KMTSUB <= ncurses"},
      {"peak resident set, KiB", rss, 0, cKmtsub, cCxx, -1, 1.0, "KMTSUB <= c++peer"},
      // KAMOT's own figure holds those of the programs it waited for: the largest of them.
      {"peak resident set, KiB", rss, 0, cKamot, cCxx, -1, 1.0, "KAMOT <= c++peer"},
  };
  for (const Row& r : rows) {
    std::printf("%-40s", r.name);
    double ours = -1, versus = -1;
    // Prints the cells and picks up the two sides of the ratio on the way. A side that was not
    // measured stays negative, which the check after the loop relies on.
    for (int c = 0; c < cColumns; ++c) {
      // A row marked with none has its value in the KMTSUB column alone; the other cells stay
      // blank.
      double v = r.get == none ? (c == cKmtsub ? r.kmtsub_value : -1) : r.get(figs[c]);
      if (c == r.ours) ours = v;
      if (c == r.versus) versus = v;
      std::printf(" %8s", v < 0 ? "" : cell(v, r.decimals).c_str());
    }
    // A versus of -1 matched no column in the loop, so the floor takes its place.
    if (r.versus < 0) versus = r.floor;
    std::printf(" %8s", r.floor < 0 ? "" : cell(r.floor, r.decimals).c_str());
    // Ours may be zero, which gives a ratio of 0, but a zero versus would be a division by zero
    // and counts as not measured.
    if (ours < 0 || versus <= 0) {
      std::printf(" %6s  %-25s not measured\n", "", r.goal_text);
      continue;
    }
    // The goal is tested on the unrounded ratio: 7.04 ms against 10 ms prints as 0.70x and still
    // misses a goal of 0.7.
    double ratio = ours / versus;
    std::printf(" %5.2fx  %-25s %s\n", ratio, r.goal_text, ratio <= r.goal ? "met" : "NOT MET");
  }
  // Waiting for a key: no CPU and no wake-ups, for both programs.
  auto idle_row = [&](const char* name, auto value, int decimals, const char* goal_text,
                      auto held) {
    std::printf("%-40s", name);
    for (int c = 0; c < cColumns; ++c)
      std::printf(" %8s", figs[c].keys ? cell(value(figs[c]), decimals).c_str() : "");
    // Every program with key figures gets a cell, but the verdict needs both KMTSUB and KAMOT, and
    // both have to hold.
    const bool measured = figs[cKmtsub].keys && figs[cKamot].keys;
    std::printf(" %8s %6s  %-25s %s\n", "", "", goal_text,
                !measured                                   ? "not measured"
                : held(figs[cKmtsub]) && held(figs[cKamot]) ? "met"
                                                            : "NOT MET");
  };
  idle_row(
      "CPU while waiting 1 s for a key, ms", [](const Figures& f) { return f.idle_cpu_ms; }, 3,
      "KMTSUB, KAMOT < 1 ms", [](const Figures& f) { return f.idle_cpu_ms < 1.0; });
  idle_row(
      "wake-ups while waiting 1 s",
      [](const Figures& f) { return static_cast<double>(f.idle_wakeups); }, 0, "KMTSUB, KAMOT none",
      [](const Figures& f) { return f.idle_wakeups == 0; });
  std::printf("\n%s\n\n", column_legend());

  // This heading is 42 characters long, the same as the two name fields (34 and 8) of the lines
  // below it.
  std::printf("where the bytes of one key go (average)   ");
  for (const char* kind : kKindNames) std::printf(" %8s", kind);
  std::printf("\n");
  // Entry c names the figures in parts[c], so the order here has to follow the case indices.
  const char* case_names[kCases] = {"down inside a page", "down that scrolls", "page down"};
  for (int c = 0; c < kCases; ++c) {
    bool first = true;
    // The two shell loops are left out of this breakdown.
    for (int i : {cKmtsub, cKamot, cSame, cCxx}) {
      // Skipped before first is cleared, so the case name lands on the first program that is
      // printed, even when KMTSUB has no key figures.
      if (!figs[i].keys) continue;
      std::printf("%-34s%8s", first ? case_names[c] : "", kColumnNames[i]);
      first = false;
      for (double x : figs[i].parts[c]) std::printf(" %8.1f", x);
      std::printf("\n");
    }
  }
  std::printf("\n");
  for (int i = 0; i < cColumns; ++i) {
    // A program that neither ran nor reported a problem gets no line; one that failed to run still
    // shows its problem.
    if (!figs[i].ran && figs[i].problem.empty()) continue;
    std::printf("%s: %s\n", kColumnNames[i],
                figs[i].problem.empty() ? "screen right after every key" : figs[i].problem.c_str());
  }
  if (!o.dump_dir.empty()) std::printf("byte dumps: %s/<program>.log\n", o.dump_dir.c_str());
}

// The costs are differences between medians, not medians of paired differences, so noise can make
// one negative. With KMTSUB at 2.00 ms and the spawned start at 2.60 ms, one process more costs
// 0.60 ms.
void print_launcher_floor(const std::array<Figures, cColumns>& figs, const Figures& spawned) {
  const double kmtsub = median(figs[cKmtsub].first_frame_ms);
  const double kamot = median(figs[cKamot].first_frame_ms);
  const double floor = median(spawned.first_frame_ms);
  const double kmtsub_cpu = median(figs[cKmtsub].first_frame_cpu_ms);
  const double kamot_cpu = median(figs[cKamot].first_frame_cpu_ms);
  const double floor_cpu = median(spawned.first_frame_cpu_ms);
  // Without both wall times the subtraction would work on the -1 marker and print a meaningless
  // cost.
  if (kmtsub < 0 || floor < 0) return;
  std::printf(
      "KMTSUB started by a C program that only starts it (spawn_c.c): first frame %.2f ms, CPU "
      "%.2f ms; one process more costs %.2f ms (CPU %.2f ms)",
      floor, floor_cpu, floor - kmtsub, floor_cpu - kmtsub_cpu);
  // KAMOT and the ncurses peer are optional: each adds its clause to the same line only if it was
  // measured, and the line is ended after both.
  if (kamot >= 0)
    std::printf(", KAMOT on top of KMTSUB %.2f ms (CPU %.2f ms)", kamot - kmtsub,
                kamot_cpu - kmtsub_cpu);
  // The test is > 0 rather than >= 0 because same is the divisor.
  if (const double same = median(figs[cSame].first_frame_ms); same > 0)
    std::printf("; that floor is %.2fx ncurses", floor / same);
  std::printf("\n\n");
}

void print_search_without_ring(const SearchFigures& search) {
  // The 400-file times decide whether the comparison is printed at all.
  if (search.no_ring_ms[1] < 0 || search.kmtsub_ms[1] < 0) return;
  // The arguments change their pattern: the per-file figures alternate between without and with
  // the ring, while the whole-search times give both sizes without it and then both with it. Index
  // 0 is 100 files, index 1 is 400.
  std::printf(
      "KMTSUB refused the submission ring (io_uring_setup fails, as under a container's seccomp "
      "profile): the search %.1f us per file warm against %.1f with it, %.1f cold against %.1f, "
      "CPU %.1f against %.1f; a whole warm search %.2f ms at 100 files and %.2f ms at 400, against "
      "%.2f and %.2f ms with it\n\n",
      search.no_ring_us, search.kmtsub_us, search.no_ring_cold_us, search.kmtsub_cold_us,
      search.no_ring_cpu_us, search.kmtsub_cpu_us, search.no_ring_ms[0], search.no_ring_ms[1],
      search.kmtsub_ms[0], search.kmtsub_ms[1]);
}

}  // namespace bench
