// SPDX-License-Identifier: MIT
#include "pc98/graphics.hh"

#include <algorithm>

#include "pc98/console.hh"

namespace host {

namespace {

// points stays empty until the first GINIT, and that emptiness is what makes drawing and reading
// before it do nothing.
GraphicsScreen g;
std::vector<uint8_t> g_calls;
bool g_recording = false;  // only tests keep the calls
bool g_on_terminal = false;
uint32_t g_terminal_id = 0;

// Clearing the flag makes a second GCLS or GEND in a row write nothing. Id 0 means the picture has
// no number, so every placed picture is deleted.
void delete_terminal_picture() {
  if (!g_on_terminal) return;
  console_write_terminal(g_terminal_id ? terminal_picture_off(g_terminal_id)
                                       : std::string(TERMINAL_PICTURES_DELETE));
  console_flush();
  g_on_terminal = false;
}

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The index of point (x, y) in the points, or -1 outside the screen.
long point_index(const uint8_t* parameters) {
  // Both values are unsigned, so only the upper bounds need a check. The last point, (639, 399),
  // gives 399 * 640 + 639 = 255999.
  const int x = word(parameters), y = word(parameters + 2);
  if (g.points.empty() || x >= GraphicsScreen::WIDTH || y >= GraphicsScreen::HEIGHT) return -1;
  return static_cast<long>(y) * GraphicsScreen::WIDTH + x;
}

}  // namespace

uint8_t graphics_call(uint8_t function, const uint8_t* p) {
  if (g_recording) g_calls.push_back(function);
  switch (function) {
    case GINIT:
      // Allocated only once: a GINIT after GEND finds the old points still there, and only GCLS
      // zeroes them.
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
      // Palette numbers of 16 and up are ignored, which keeps the write inside the array.
      if (p[0] < g.palette.size()) g.palette[p[0]] = word(p + 1);
      break;
    case GCLS:
      std::fill(g.points.begin(), g.points.end(), 0);
      delete_terminal_picture();
      break;
    case GPSET:
      // The mask keeps the low `planes` bits: with 3 planes it is 7, so colour 9 is stored as 1.
      if (long i = point_index(p); i >= 0)
        g.points[static_cast<size_t>(i)] = p[4] & ((1 << g.planes) - 1);
      break;
    case GPOINT2: {
      long i = point_index(p);
      return i >= 0 ? g.points[static_cast<size_t>(i)] : 0xFF;
    }
    case GEND:
      g.initialised = false;
      delete_terminal_picture();
      break;
    default:
      break;
  }
  return 0;
}

const GraphicsScreen& graphics_screen() { return g; }

void graphics_on_terminal(bool placed, uint32_t id) {
  g_on_terminal = placed;
  g_terminal_id = id;
}
bool graphics_on_terminal() { return g_on_terminal; }

std::string terminal_picture_off(uint32_t id) {
  return "\x1b_Ga=d,d=i,i=" + std::to_string(id) + ",q=2\x1b\\";
}

std::string terminal_picture_place(uint32_t id, int rows) {
  // A text row is 16 points high, so 24 rows show points 16 to 399, a height of 384.
  const int top = rows < 25 ? 16 : 0;
  // ESC 7 and ESC 8 save and restore the cursor around the move to the top left. The literals are
  // split because \x1b7 would be read as one longer hex escape.
  return "\x1b"
         "7\x1b[1;1H\x1b_Ga=p,q=2,C=1,z=-1,c=80,r=" +
         std::to_string(rows) + ",x=0,y=" + std::to_string(top) +
         ",w=640,h=" + std::to_string(GraphicsScreen::HEIGHT - top) + ",i=" + std::to_string(id) +
         ",p=1\x1b\\\x1b"
         "8";
}

std::string terminal_picture_delete(uint32_t id) {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
}

void graphics_forget_on_terminal(uint32_t id) {
  console_write_terminal(terminal_picture_delete(id));
  console_flush();
}

namespace testing {
void graphics_reset(int planes) {
  g = GraphicsScreen{};
  g.planes = planes;
  g_calls.clear();
  g_recording = true;
  g_on_terminal = false;
  g_terminal_id = 0;
}
const std::vector<uint8_t>& graphics_calls() { return g_calls; }
}  // namespace testing

}  // namespace host
