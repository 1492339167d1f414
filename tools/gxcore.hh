// SPDX-License-Identifier: MIT
// The parts of the picture program gx that make no call of the system: what the terminal's
// answers say it can do, where the 640x400 graphics screen goes on its cells, the picture's
// decoding, and the bytes that draw it (the kitty graphics commands that place it under the text,
// sixel and colour blocks) and what a showing leaves for the next. tools/gx.cc is the side that
// meets the system: the terminal, the picture's file, the launcher's memory.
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
  bool kitty = false;          // the graphics query was answered OK
  bool sixel = false;          // the primary device attributes list 4
  bool attributes = false;     // the primary device attributes came (the last answer of the probe)
  bool direct_colour = false;  // a 24-bit colour set was reported back as set (DECRQSS)
  bool placement_failed = false;        // a placement of a picture kept by the terminal was refused
  int cell_width = 0, cell_height = 0;  // CSI 16 t: one cell in pixels
  int text_width = 0, text_height = 0;  // CSI 14 t: the text area in pixels
  int test_columns = 0;                 // the columns the test character took (0: no answer)
};

// The id of the probe's graphics query, so that its answer is told from any other.
inline constexpr int PROBE_ID = 31;
// The row the test character is written on: not row 1, where a late cursor report would read as
// F3 with modifiers, nor row 2, where the menu writes its own.
inline constexpr int TEST_ROW = 3;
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
// What the probe asks besides the graphics query and the device attributes.
struct Questions {
  CharTest test = CharTest::None;
  bool pixels = false;  // the cell and text area sizes (CSI 16 t, CSI 14 t): where the window
                        // size does not give its pixels
  bool colour = false;  // whether a 24-bit colour stays set (DECRQSS after setting one)
};
// The probe: the test character's, then a kitty graphics query, what `q` asks, the primary
// device attributes (asked last: every terminal answers it, and answers come in order).
std::string probe_request(const Questions& q = {});
// 24-bit colour from what is known without asking: COLORTERM (`colorterm`, may be null) says
// truecolor or 24bit, or the terminal type is st's, which draws it and answers no question on
// it (`term`, may be null).
bool direct_colour_known(const char* colorterm, const char* term);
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

// A decoded picture scaled to the graphics screen: 640x400 RGBA points, every one opaque (a
// picture with transparency is laid onto black).
struct Picture {
  std::vector<uint8_t> rgba;  // SCREEN_WIDTH * SCREEN_HEIGHT * 4
};
// The largest picture accepted, in points a side.
inline constexpr int MAX_SIDE = 8192;
// Decodes a picture file's content (PNG, JPEG, GIF or any format the decoder library knows) and
// scales it to 640x400. nullopt with `error` set for anything that is not a whole picture.
std::optional<Picture> decode(const std::vector<uint8_t>& data, std::string& error);
// The picture as PNG (the demo's files, the tests).
std::optional<std::vector<uint8_t>> encode_png(const Picture& p);
// RGB points of `width` x `height` as a JPEG file (the benchmark's photograph).
bool save_jpeg(const std::vector<uint8_t>& rgb, int width, int height, const std::string& path);
// The picture for the kitty graphics protocol: PNG of its RGB points at zlib's fastest level,
// which takes a fraction of the default level's time.
std::optional<std::vector<uint8_t>> encode_kitty(const Picture& p);

// The kitty graphics commands that send PNG data `z` of encode_kitty (as image `id`, when not 0)
// and show it under the text at the text screen's top left, over the cells of `pl` (the terminal
// scales it to them), and leave the cursor where it was. Base64 in chunks, as the protocol wants.
std::string kitty_place(const std::vector<uint8_t>& z, const Placement& pl, uint32_t id = 0);
// The commands that show image `id`, which the terminal already holds, again over the cells of
// `pl`; a terminal that no longer holds it answers with an error (q=1), which parse_answers
// reads as placement_failed.
std::string kitty_place_again(const Placement& pl, uint32_t id);
// The z-index of the picture: under the text, over the cells' backgrounds (a black cell shows it).
inline constexpr int KITTY_Z = -1;

// The picture as sixel or colour blocks (`mode`) over the cells of `pl`, through chafa: at the
// text screen's top left, in sixel display mode or each row of blocks at its place, so that a
// picture that reaches the last row never scrolls the screen; the cursor left where it was.
// half_blocks: two colours a cell (half blocks), else one (coloured spaces); direct: 24-bit
// colour, else the 240 indexed colours. Sixel needs the placement's pixels.
std::string draw_cells(const Picture& pic, const Placement& pl, Mode mode, bool half_blocks,
                       bool direct);
// What a title shows at once on a terminal smaller than the text screen (cols x rows): the
// screen cleared and the menu's notice, in UTF-8 (`utf8`) or else in ASCII.
std::string size_notice(int cols, int rows, bool utf8);

// What one showing of a picture leaves for the next in the same run (the launcher keeps it in
// memory between the runs of gx): the file's identity and the terminal's size it was made for,
// the way it was drawn, and the bytes drawn (sixel, colour blocks; none for kitty, whose
// terminal keeps the picture), or why it could not be shown.
struct Remembered {
  std::string key;   // the file (file_key)
  std::string size;  // the terminal's cells and pixels the bytes drawn were made for
                     // (size_key)
  Mode mode = Mode::None;
  bool direct_colour = false;
  std::string error;  // the reason the picture cannot be shown (empty: it can)
  std::string drawn;  // the bytes that drew it (sixel, blocks)
};
// The keys: device, inode, size and time of the file; cells and pixels of the terminal.
std::string file_key(uint64_t dev, uint64_t ino, int64_t size, int64_t mtime_ns);
std::string size_key(int cols, int rows, int xpixel, int ypixel);
std::string remembered_bytes(const Remembered& r);
// nullopt for bytes that are not a whole record (none yet, another program's).
std::optional<Remembered> remembered_from(std::string_view bytes);

}  // namespace gx
