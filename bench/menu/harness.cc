// SPDX-License-Identifier: MIT
// The menu's terminal benchmark: runs KMTSUB, KAMOT and the ncurses peers on a pseudo-terminal of
// 80x25, sends keys as a terminal would and counts every byte each program writes for them, side
// by side in one run; also the time to the first complete frame, the round trip through the
// player, the directory search, the memory and the CPU used while a program waits for a key.
//
//   menu_bench --peer-c PATH --peer PATH [--kmtsub PATH] [--kamot PATH --orb PATH] [--runs N]
//              [--round-trips N] [--search-runs N] [--pages N] [--latency-rounds N]
//              [--quiet-ms N] [--spawn-c PATH] [--dump DIR]
//
// The output of a key ends when the program has been quiet for --quiet-ms. The first frame is
// complete when the harness's own screen model shows all 18 rows of the first page with the bar on
// the first one, outside a synchronized update: that is what a user sees, whatever the program does
// after it (watching for the program to block on input would also count work done after the frame,
// and would take a program that stops half-way for a frame).
//
// session.* drives a program on its terminal, measure.* makes the figures, peers.* names the
// programs, report.* prints the table.
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/menu/measure.hh"
#include "bench/menu/peers.hh"
#include "bench/menu/report.hh"

namespace bench {
namespace {

int usage() {
  std::fprintf(stderr,
               "usage: menu_bench [--peer-c PATH] [--peer PATH] [--kmtsub PATH] [--kamot PATH "
               "--orb PATH] [--runs N] [--round-trips N] [--search-runs N] [--pages N] "
               "[--latency-rounds N] [--quiet-ms N] [--spawn-c PATH] [--dump DIR]\n");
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
    if (a == "--kmtsub") o.kmtsub = v;
    else if (a == "--kamot") o.kamot = v;
    else if (a == "--orb") o.orb = v;
    else if (a == "--peer-c") o.peer_c = v;
    else if (a == "--peer") o.peer_cxx = v;
    else if (a == "--spawn-c") o.spawn_c = v;
    else if (a == "--dump") o.dump_dir = v;
    else if (a == "--runs") o.runs = std::max(0, std::atoi(v));
    else if (a == "--round-trips") o.round_trips = std::max(0, std::atoi(v));
    else if (a == "--search-runs") o.search_runs = std::max(1, std::atoi(v));
    else if (a == "--pages") o.pages = std::clamp(std::atoi(v), 1, 20);
    else if (a == "--latency-rounds") o.latency_rounds = std::max(1, std::atoi(v));
    else if (a == "--quiet-ms") o.quiet_ms = std::max(5, std::atoi(v));
    else return usage();
  }
  if (o.peer_c.empty() && o.peer_cxx.empty()) return usage();
  for (std::string* p : {&o.kmtsub, &o.kamot, &o.orb, &o.peer_c, &o.peer_cxx, &o.spawn_c})
    if (!p->empty()) *p = std::filesystem::absolute(*p).string();  // the programs run elsewhere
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

  const Programs programs = make_programs(o, list, dir.string());
  std::array<Figures, cColumns> figs;
  for (int c : {cKmtsub, cKamot, cSame, cCxx}) {
    if (programs.have[c]) run_session(programs.at[c], menu_env, o, figs[c]);
  }
  // A key through KAMOT against the same key to KMTSUB alone, at the same moments.
  if (programs.have[cKmtsub] && programs.have[cKamot] && figs[cKmtsub].keys && figs[cKamot].keys)
    run_key_latency(programs.at[cKmtsub], programs.at[cKamot], menu_env, o, figs[cKmtsub],
                    figs[cKamot]);
  if (programs.have[cKmtsub])
    figs[cKmtsub].minimum_frame_bytes = minimum_frame_bytes(programs.at[cKmtsub], menu_env, o);
  // First frames and round trips, the programs taking turns so that a busy moment hits all alike.
  // KAMOT's round trips give first frames too; it has first frames of its own for the rest.
  // KMTSUB started by a C program that does nothing else: what one process more costs, beside
  // KAMOT's first frame.
  const bool floor_run = !o.spawn_c.empty() && programs.have[cKmtsub] && figs[cKmtsub].ran;
  Program spawned = programs.at[cKmtsub];
  spawned.args.insert(spawned.args.begin(), o.spawn_c);
  Figures spawn_figs;
  const int turns = std::max(o.runs, o.round_trips);
  for (int r = 0; r < turns; ++r) {
    // Every second round backwards, so that no program is always the one after another's
    // teardown.
    for (int i = 0; i < cColumns; ++i) {
      const int c = r % 2 ? cColumns - 1 - i : i;
      if (!programs.have[c]) continue;
      const bool round_trips = c == cKamot || c == cSameLoop || c == cCxxLoop;
      if (round_trips && r < o.round_trips) {
        run_round_trip(programs.at[c], menu_env, o, figs[c], r == 0);
      } else if (c != cSameLoop && c != cCxxLoop && r < o.runs && figs[c].ran) {
        run_first_frame(programs.at[c], menu_env, figs[c]);
      }
    }
    if (floor_run && r < o.runs) run_first_frame(spawned, menu_env, spawn_figs);
  }
  SearchFigures search = run_search(o, dir, env);
  LongListFigures longer;
  if (programs.have[cKmtsub]) longer = run_long_list(programs.at[cKmtsub], dir, menu_env, o);
  print_table(figs, search, longer, o);
  if (floor_run) print_launcher_floor(figs, spawn_figs);
  print_search_without_ring(search);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }
