// The renderer: shows the TextVram's displayed page on the terminal, writing only what changed
// (cursor moves, SGR changes, UTF-8 text) in one write per flush, and moving row blocks with a
// scroll region where the screen layer reported a move. The hardware cursor is shown blinking,
// as the PC-98's: an underline (DECSCUSR 3) for insert mode, a block (1) for overwrite. A
// terminal smaller than 80x25 shows a one-line notice instead of the screen.
#pragma once

#include <string>

namespace host {

// KMTSUB: take the terminal for the screen model (raw mode, console sink Display, flush before
// every wait for a key and before another program runs, which gets the terminal's modes back
// and leaves it to be painted again). Without a terminal nothing is drawn. own_screen: draw on
// the terminal's alternate screen, which another program and the end of this one leave (a
// program started by itself from a shell); else on the screen the terminal shows.
void display_start(bool own_screen = false);
void display_flush();
void display_invalidate();  // the terminal's contents are unknown: repaint everything next time
void display_stop();        // put back every terminal mode the display set

// A row of the displayed page as the renderer draws it, in UTF-8 (tests read screens this way):
// all 80 cells, blanks included; a double-byte character cut by either end of a span is a blank.
std::string row_text(int row /*1-based*/);
// A row of any page (page 0 or 1), columns col..col+n-1 (1-based).
std::string row_text(int page, int row, int col, int n);

}  // namespace host
