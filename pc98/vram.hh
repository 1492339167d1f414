// SPDX-License-Identifier: MIT
// The text display memory of the PC-98, modelled exactly: a character plane of 16-bit cell
// codes and an attribute plane, two pages of 2048 cells (80 cells a row, 25 rows shown), the
// displayed page, and the hardware cursor. screen/ writes it directly; the renderer
// (pc98/display.hh) shows the displayed page on the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace host {

enum class CursorShape { Underline, Block };

struct TextVram {
  static constexpr int COLS = 80;
  static constexpr int ROWS = 25;
  static constexpr int PAGE_CELLS = 2048;
  static constexpr int CELLS = 2 * PAGE_CELLS;

  std::array<uint16_t, CELLS> chars;  // cell codes (see screen/text.hh)
  std::array<uint16_t, CELLS> attrs;  // TextAttr in the low byte
  int displayed_page = 0;
  int cursor_cell = 0;  // hardware cursor: cell index counted from page 0
  bool cursor_shown = false;
  CursorShape cursor_shape = CursorShape::Underline;
};

TextVram& vram();

// Back to the power-on state: blanks (20h) in white (E1h), page 0 shown, cursor hidden at 0.
void vram_reset();

// A block of rows moved by n rows (n > 0 up, n < 0 down) between rows top and bottom
// (0-based screen rows, inclusive) and columns left..right of one page. The cells have already
// been moved in the planes; this only tells the renderer, so it can move them on the terminal
// too instead of writing them again.
struct VramMove {
  int page, top, bottom, left, right, n;
};
void vram_note_move(const VramMove& move);
std::vector<VramMove> vram_take_moves();

}  // namespace host
