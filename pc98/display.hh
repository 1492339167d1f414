// SPDX-License-Identifier: MIT
// The renderer: shows the TextVram's displayed page on the terminal, writing only what changed
// (cursor moves, SGR changes, text in the terminal's character set) in one write per flush, and
// moving row blocks with a scroll region where the screen layer reported a move. The hardware
// cursor is shown blinking, as the PC-98's: an underline (DECSCUSR 3) for insert mode, a block
// (1) for overwrite. A terminal of 80x24 shows rows 2-25 (row 1 holds only the main window's
// top border); a smaller one shows a one-line notice instead of the screen, and keys pressed
// meanwhile are dropped.
//
// What the terminal is like is asked at the start (host/probe.hh): how it draws glyphs of
// ambiguous East Asian width (a test text, then a cursor-position request), whether it has the
// kitty keyboard protocol, modifyOtherKeys and synchronized output. The answers are taken
// whenever they arrive among the keys (never waited for) and repaint if needed; until then, and
// without them, ambiguous glyphs are narrow (wide in a Japanese character set) and none of those
// modes is used. KAMOT_AMBIGUOUS_WIDTH=narrow or wide sets the width instead.
//
// The screen is drawn in the locale's character set where that can hold it (UTF-8, EUC-JP,
// Shift_JIS: host/charset.hh). In any other, a warning in plain ASCII is shown alone at once,
// the keys still working; if the probe finds the terminal reads UTF-8 all the same (LANG=C in a
// UTF-8 terminal), the screen is shown. A terminal in UTF-8 whose answer says it is not gets
// the warning too.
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
// During long work: flush when the last flush is more than ~50 ms old (costs nothing when
// nothing changed).
void display_progress();
// Whether display_progress() would flush now: what changes only for it need not be drawn before.
bool display_progress_due();
void display_invalidate();  // the terminal's contents are unknown: repaint everything next time
void display_stop();        // put back every terminal mode the display set

// A row of the displayed page as the renderer draws it, in UTF-8 (tests read screens this way):
// all 80 cells, blanks included; a double-byte character cut by either end of a span is a blank.
std::string row_text(int row /*1-based*/);
// A row of any page (page 0 or 1), columns col..col+n-1 (1-based).
std::string row_text(int page, int row, int col, int n);

}  // namespace host
