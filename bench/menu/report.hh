// SPDX-License-Identifier: MIT
// The report of the menu benchmark: one table of every program's figures, and for each goal the
// ratio it is about, the goal and whether it held in this run; then where a key's bytes go.
#pragma once

#include <array>

#include "bench/menu/measure.hh"
#include "bench/menu/peers.hh"

namespace bench {

void print_table(const std::array<Figures, cColumns>& figs, const SearchFigures& search,
                 const LongListFigures& longer, const Options& o);
// KMTSUB's first frame when a C program that does nothing else starts it: the floor of a
// launcher, beside KAMOT's.
void print_launcher_floor(const std::array<Figures, cColumns>& figs, const Figures& spawned);
// The search of a KMTSUB that the kernel refuses the submission ring, beside the search with it.
void print_search_without_ring(const SearchFigures& search);

}  // namespace bench
