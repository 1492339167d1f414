// SPDX-License-Identifier: MIT
#include "pc98/vram.hh"

#include <utility>

namespace host {

namespace {
TextVram g_vram;
std::vector<VramMove> g_moves;
bool g_ready = false;
}  // namespace

TextVram& vram() {
  if (!g_ready) vram_reset();
  return g_vram;
}

void vram_reset() {
  g_vram.chars.fill(0x20);
  g_vram.attrs.fill(0xE1);
  g_vram.displayed_page = 0;
  g_vram.cursor_cell = 0;
  g_vram.cursor_shown = false;
  g_vram.cursor_shape = CursorShape::Underline;
  g_moves.clear();
  g_ready = true;
}

void vram_note_move(const VramMove& move) {
  if (move.n == 0) return;
  // Moves are kept only until the next flush; a long run of them is as good as a repaint.
  if (g_moves.size() < 64) g_moves.push_back(move);
}

std::vector<VramMove> vram_take_moves() { return std::exchange(g_moves, {}); }

}  // namespace host
