// The renderer: shows the TextVram's displayed page on the terminal, writing only what changed
// (cursor moves, SGR changes, UTF-8 text) in one write per flush, and moving row blocks with a
// scroll region where the screen layer reported a move.
#pragma once

#include <string>

namespace host {

// KMTSUB: take the terminal for the screen model (raw mode, console sink Display, flush before
// every wait for a key and before another program runs). Without a terminal nothing is drawn.
void display_start();
void display_flush();
void display_invalidate();  // the terminal's contents are unknown: repaint everything next time
void display_stop();        // put back every terminal mode the display set

// A row of the displayed page as the renderer draws it, in UTF-8 (tests read screens this way).
std::string row_text(int row /*1-based*/);
// A row of any page (page 0 or 1), columns col..col+n-1 (1-based).
std::string row_text(int page, int row, int col, int n);

}  // namespace host
