// SPDX-License-Identifier: MIT
#include "bench/menu/peers.hh"

namespace bench {

// Fills both arrays slot by slot, indexed by the Column enum. Command lines are built even from
// empty option paths, so an entry of at is fit to start only where the same index of have is true.
Programs make_programs(const Options& o, const std::string& list, const std::string& dir) {
  Programs p;
  p.at[cKmtsub] = {"KMTSUB", {o.kmtsub, dir + "/kmt1", list, ","}, ""};
  p.at[cKamot] = {"KAMOT", {o.kamot, list}, dir};
  p.at[cSame] = {"ncurses", {o.peer_c, list}, ""};
  p.at[cCxx] = {"c++peer", {o.peer_cxx, list, "--screen"}, ""};
  // The shell loop: the peer, and on RETURN the player with the cursor entry, then the peer again.
  const char* loop = "while \"$0\" \"$1\" $3 --play; do \"$2\" /e ABCD0001; done";
  // sh -c hands the words after the script to it as $0, $1, $2 and $3. $3 stands unquoted so that
  // an empty value vanishes instead of becoming an argument: menu_peer_c looks for --play only in
  // argv[2].
  p.at[cSameLoop] = {"nc-loop", {"/bin/sh", "-c", loop, o.peer_c, list, o.orb, ""}, dir};
  p.at[cCxxLoop] = {"c++loop", {"/bin/sh", "-c", loop, o.peer_cxx, list, o.orb, "--screen"}, dir};
  p.have[cKmtsub] = !o.kmtsub.empty();
  // KAMOT counts as given only together with orb, although its argument list does not name it.
  p.have[cKamot] = !o.kamot.empty() && !o.orb.empty();
  p.have[cSame] = !o.peer_c.empty();
  p.have[cCxx] = !o.peer_cxx.empty();
  p.have[cSameLoop] = !o.peer_c.empty() && !o.orb.empty();
  p.have[cCxxLoop] = !o.peer_cxx.empty() && !o.orb.empty();
  return p;
}

const char* column_legend() {
  return "ncurses: the same-work peer, a C program on ncurses that reads the same Shift-JIS list "
         "(iconv) and draws the same main screen with every cell on black; c++peer: the earlier "
         "C++ ncurses peer (shared libstdc++, the same screen on the terminal's default "
         "background); nc-loop, c++loop: a shell loop of that peer and the same player (orb, "
         "ending at once); floor: the fewest bytes that draw KMTSUB's first screen, or find -exec "
         "head -c 2048 per file.";
}

}  // namespace bench
