// SPDX-License-Identifier: MIT
// The programs of the menu benchmark, one column of the table each: KMTSUB, KAMOT, the same-work
// peer (a C program on ncurses: the menu's whole main screen on black, from the same Shift-JIS
// list), a shell loop of it and the player, the C++ peer (ncurses through the shared libstdc++,
// the same screen on the terminal's default background) and its shell loop.
#pragma once

#include <array>
#include <string>

#include "bench/menu/measure.hh"

namespace bench {

enum Column { cKmtsub, cKamot, cSame, cSameLoop, cCxx, cCxxLoop, cColumns };
constexpr const char* kColumnNames[cColumns] = {"KMTSUB",  "KAMOT",   "ncurses",
                                                "nc-loop", "c++peer", "c++loop"};

struct Programs {
  std::array<Program, cColumns> at;
  std::array<bool, cColumns> have{};  // the program was given
};

// list: the list file; dir: the run's own directory (where KAMOT and the loops start).
Programs make_programs(const Options& o, const std::string& list, const std::string& dir);

// One line that says what each column is, for under the table.
const char* column_legend();

}  // namespace bench
