// The text screen: the current window's state and the cells of the display memory.
#include "screen/text.hh"

#include <algorithm>

#include "host/sjis.hh"
#include "host/vram.hh"

namespace screen {

namespace {
ScreenState g_screen;
}  // namespace

ScreenState& scr() { return g_screen; }

void screen_reset() { g_screen = ScreenState{}; }

uint16_t sjis_to_cell(uint8_t lead, uint8_t trail) {
  uint16_t jis = host::sjis_to_jis(lead, trail);
  unsigned j1 = jis >> 8, j2 = jis & 0xFF;
  return static_cast<uint16_t>(((j2 << 8) | (j1 - 0x20)) & 0xFFFF);
}

void cell_to_sjis(uint16_t cell, uint8_t& lead, uint8_t& trail) {
  unsigned j1 = (cell & 0xFF) + 0x20, j2 = (cell >> 8) & 0x7F;
  uint16_t sjis = host::jis_to_sjis(static_cast<uint16_t>((j1 << 8) | j2));
  lead = static_cast<uint8_t>(sjis >> 8);
  trail = static_cast<uint8_t>(sjis & 0xFF);
}

void locate(int x, int y) {
  g_screen.cur_col = static_cast<int16_t>(x <= 0 ? 0 : std::min<int>(x, g_screen.win_width) - 1);
  g_screen.cur_row = static_cast<int16_t>(y <= 0 ? 0 : std::min<int>(y, g_screen.win_height) - 1);
}

}  // namespace screen
