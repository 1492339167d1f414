// SPDX-License-Identifier: MIT
// The parts of the picture program gx that do not touch the terminal: what the terminal's answers
// say it can do, where the 640x400 graphics screen goes on its cells, the picture's decoding and
// the kitty graphics commands that place it under the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gx {

// How the picture is shown.
enum class Mode { Kitty, Sixel, Blocks, None };

// "kitty", "sixel", "blocks", "none"; nullopt for anything else.
std::optional<Mode> mode_named(std::string_view name);
const char* mode_name(Mode m);

// What the answers to the probe said.
struct Answers {
  bool kitty = false;       // the graphics query was answered OK
  bool sixel = false;       // the primary device attributes list 4
  bool attributes = false;  // the primary device attributes came (the last answer of the probe)
  int cell_width = 0, cell_height = 0;  // CSI 16 t: one cell in pixels
  int text_width = 0, text_height = 0;  // CSI 14 t: the text area in pixels
  int test_columns = 0;                 // the columns the test character took (0: no answer)
};

// The id of the probe's graphics query, so that its answer is told from any other.
inline constexpr int PROBE_ID = 31;
// What the probe learns by writing one test character at the top left (erased again) and
// asking where the cursor went.
enum class CharTest : uint8_t {
  None,
  // é (U+00E9, whose bytes in UTF-8 are no control codes in any other set): one column in
  // UTF-8, two elsewhere (two characters of Latin-1, one wide character of EUC-JP), so one
  // column says the terminal reads UTF-8 whatever the locale says.
  Utf8,
  // The upper half block (U+2580), which the colour blocks are made of: one column, or two in a
  // terminal that draws East Asian ambiguous-width glyphs wide, whose blocks would not line up.
  HalfBlock,
};
// The probe: the test character's, then a kitty graphics query, the cell and text area sizes,
// the primary device attributes (asked last: every terminal answers it, and answers come in
// order).
std::string probe_request(CharTest test = CharTest::None);
// The test the probe makes, and whether colour blocks may use half blocks: where the terminal
// reads UTF-8 (the locale says so, or the test finds it) and draws them one column wide
// (KAMOT_AMBIGUOUS_WIDTH, `width`, says "narrow", or the test finds it; without an answer they
// are taken to be narrow). `width` may be null.
CharTest char_test(bool utf8_locale, const char* width);
bool half_blocks_drawn(bool utf8_locale, const char* width, int test_columns);
// Reads the answers in `in` (bytes as they came, keys typed meanwhile among them).
Answers parse_answers(std::string_view in);
// The mode the answers allow: kitty before sixel before blocks.
Mode choose_mode(const Answers& a);

// Where the graphics screen goes: its 640x400 points lie over the 80x25 text cells, 8x16 points a
// cell, at the text screen's top left. At 80x24 the screen's row 1 is not shown, and neither are
// its points (the top 16).
struct Placement {
  bool fits = false;                      // the terminal is 80x24 or larger
  int rows = 0;                           // text rows covered: 25, or 24 in the 80x24 view
  int source_top = 0;                     // first point row shown (16 in the 80x24 view)
  int source_height = 0;                  // point rows shown
  int pixel_width = 0, pixel_height = 0;  // the picture on the terminal, 0 where unknown
};
inline constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 400;
inline constexpr int SCREEN_COLS = 80, SCREEN_ROWS = 25;
// `area_width` x `area_height`: the pixels of the terminal's cols x rows cells (0 where unknown).
Placement place(int cols, int rows, int area_width, int area_height);
// The pixels of the terminal's cells from what is known: the window's own (TIOCGWINSZ), the
// text area answered, or the cell size answered times the cells; 0x0 where nothing says.
void area_size(const Answers& a, int cols, int rows, int win_xpixel, int win_ypixel, int& width,
               int& height);

// A decoded picture scaled to the graphics screen: 640x400 RGBA points.
struct Picture {
  std::vector<uint8_t> rgba;  // SCREEN_WIDTH * SCREEN_HEIGHT * 4
};
// The largest picture accepted, in points a side.
inline constexpr int MAX_SIDE = 8192;
// Decodes a picture file's content (PNG, JPEG, GIF or any format the decoder library knows) and
// scales it to 640x400. nullopt with `error` set for anything that is not a whole picture.
std::optional<Picture> decode(const std::vector<uint8_t>& data, std::string& error);
// The picture as PNG, for the kitty graphics protocol.
std::optional<std::vector<uint8_t>> encode_png(const Picture& p);

// The kitty graphics commands that show PNG data `png` under the text at the text screen's top
// left, over the cells of `pl` (the terminal scales it to them), and leave the cursor where it
// was. Base64 in chunks, as the protocol wants.
std::string kitty_place(const std::vector<uint8_t>& png, const Placement& pl);
// The z-index of the picture: under the text, over the cells' backgrounds (a black cell shows it).
inline constexpr int KITTY_Z = -1;

}  // namespace gx
