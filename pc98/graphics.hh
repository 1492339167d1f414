// SPDX-License-Identifier: MIT
// The PC-98 graphics screen, as a model; what the terminal shows of it is the picture program's
// (only its deletion is here). The launcher's picture steps drive this screen as they would
// drive the graphics ROM: each call takes its parameters from a parameter block in the caller's
// work area, laid out as the graphics ROM's calls lay them out (bytes in order, 16-bit values low
// byte first). The screen is 640 by 400 points of palette numbers 0 to 15, with a 16-entry palette
// of colour words 0x0GRB.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum GraphicsFunction : uint8_t {
  GINIT = 0x00,    // initialise: —
  GSCREEN = 0x01,  // screen mode, screen switch, active page, displayed pages
  GCOLOR1 = 0x03,  // 0, background, border, foreground, palette mode
  GCOLOR2 = 0x04,  // palette number, colour word low byte, high byte
  GCLS = 0x05,     // clear the screen: —
  GPSET = 0x06,    // x, y (16-bit each), colour
  GPOINT2 = 0x0F,  // x, y (16-bit each); result: the colour there (0xFF outside the screen)
  GEND = 0x13,     // end: —
};

// Makes one call with the parameter block; the result is GPOINT2's colour, 0 for the others.
// Points before the first GINIT, and outside the screen, are not drawn.
uint8_t graphics_call(uint8_t function, const uint8_t* parameters);

struct GraphicsScreen {
  static constexpr int WIDTH = 640, HEIGHT = 400;
  std::vector<uint8_t> points;         // WIDTH x HEIGHT palette numbers, from the first GINIT
  std::array<uint16_t, 16> palette{};  // colour words 0x0GRB
  uint8_t background = 0, border = 0, foreground = 7, palette_mode = 0;
  uint8_t screen_mode = 0, screen_switch = 0, active_page = 0, displayed_pages = 0;
  bool initialised = false;  // between GINIT and GEND
  int planes = 4;            // colour bits a point keeps: 4 for 16 colours, 3 for 8
};
const GraphicsScreen& graphics_screen();

// The terminal's own picture: set when the picture program has placed one under the text (the
// kitty graphics protocol). Clearing and ending the screen then delete it on the terminal too:
// picture `id` is taken off the screen and its data kept, to be placed again without being sent
// again; without a number, every picture placed goes, with its data.
void graphics_on_terminal(bool placed, uint32_t id = 0);
bool graphics_on_terminal();
// The terminal lets go of the data of picture `id` (placed or not).
void graphics_forget_on_terminal(uint32_t id);
// What deletes every picture placed (and its data) on such a terminal.
inline constexpr const char* TERMINAL_PICTURES_DELETE = "\x1b_Ga=d,d=A,q=2\x1b\\";
// The commands that take picture `id` off the screen (keeping its data) and that delete it
// with its data.
std::string terminal_picture_off(uint32_t id);
// The command that places picture `id`, which the terminal holds (the whole graphics screen),
// under the text at the top left over `rows` rows of the text screen: 25, or 24 for the 80x24
// view, which shows neither the screen's row 1 nor its points. Where the picture program placed
// it, it replaces that placement (the same placement number); the cursor stays.
std::string terminal_picture_place(uint32_t id, int rows);
std::string terminal_picture_delete(uint32_t id);

namespace testing {
// A fresh screen (3 planes: colour 8 reads back as 0); from here on the calls are kept.
void graphics_reset(int planes = 4);
// The function numbers of the calls since the reset, in order.
const std::vector<uint8_t>& graphics_calls();
}  // namespace testing

}  // namespace host
