// SPDX-License-Identifier: MIT
#include "host/graphics.hh"

#include <algorithm>

#include "host/console.hh"

namespace host {

namespace {

// Applies numbered graphics calls to one shared screen held in memory, which callers read back
// through a const reference. Drawing changes only this model. Clearing or ending the screen also
// deletes the terminal's picture, if the flag says one was placed.
GraphicsScreen g;
std::vector<uint8_t> g_calls;
bool g_recording = false;  // only tests keep the calls
bool g_on_terminal = false;

void delete_terminal_picture() {
  // The flag drops after one deletion, so GCLS followed by GEND sends the sequence once.
  if (!g_on_terminal) return;
  console_write_terminal(TERMINAL_PICTURES_DELETE);
  console_flush();
  g_on_terminal = false;
}

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The index of point (x, y) in the points, or -1 outside the screen.
long point_index(const uint8_t* parameters) {
  const int x = word(parameters), y = word(parameters + 2);
  if (g.points.empty() || x >= GraphicsScreen::WIDTH || y >= GraphicsScreen::HEIGHT) return -1;
  // Row by row: x = 10, y = 2 gives 2 * 640 + 10 = 1290.
  return static_cast<long>(y) * GraphicsScreen::WIDTH + x;
}

}  // namespace

uint8_t graphics_call(uint8_t function, const uint8_t* p) {
  // Kept before the switch, so unknown function numbers are recorded too.
  if (g_recording) g_calls.push_back(function);
  switch (function) {
    case GINIT:
      // A repeated GINIT keeps the picture; only GCLS blanks it.
      if (g.points.empty()) g.points.assign(GraphicsScreen::WIDTH * GraphicsScreen::HEIGHT, 0);
      g.initialised = true;
      break;
    case GSCREEN:
      g.screen_mode = p[0];
      g.screen_switch = p[1];
      g.active_page = p[2];
      g.displayed_pages = p[3];
      break;
    case GCOLOR1:
      g.background = p[1];
      g.border = p[2];
      g.foreground = p[3];
      g.palette_mode = p[4];
      break;
    case GCOLOR2:
      if (p[0] < g.palette.size()) g.palette[p[0]] = word(p + 1);
      break;
    case GCLS:
      std::fill(g.points.begin(), g.points.end(), 0);
      delete_terminal_picture();
      break;
    case GPSET:
      // The mask keeps the low plane bits: with 3 planes it is 7, so colour 9 is stored as 1.
      if (long i = point_index(p); i >= 0)
        g.points[static_cast<size_t>(i)] = p[4] & ((1 << g.planes) - 1);
      break;
    case GPOINT2: {
      long i = point_index(p);
      return i >= 0 ? g.points[static_cast<size_t>(i)] : 0xFF;
    }
    case GEND:
      // Points and palette stay, and GPOINT2 can still read them.
      g.initialised = false;
      delete_terminal_picture();
      break;
    default:
      break;
  }
  return 0;
}

const GraphicsScreen& graphics_screen() { return g; }

void graphics_on_terminal(bool placed) { g_on_terminal = placed; }
bool graphics_on_terminal() { return g_on_terminal; }

namespace testing {
void graphics_reset(int planes) {
  g = GraphicsScreen{};
  g.planes = planes;
  g_calls.clear();
  g_recording = true;
  // Forgets a placed picture without sending its deletion.
  g_on_terminal = false;
}
const std::vector<uint8_t>& graphics_calls() { return g_calls; }
}  // namespace testing

}  // namespace host
