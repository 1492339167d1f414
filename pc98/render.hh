// SPDX-License-Identifier: MIT
// The renderer without a terminal: turns the displayed page of a TextVram into the bytes that
// bring a terminal from what it shows to that page. It keeps its own copy of the terminal's
// cells and writes only the difference; the terminal glue (pc98/display.cc) sends the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/charset.hh"
#include "host/terminal.hh"
#include "pc98/glyphs.hh"
#include "pc98/vram.hh"

namespace host {

// The ANSI colour parameter (30-37) of a PC-98 colour number.
int ansi_colour(int colour);

class Renderer {
 public:
  // The bytes that show the displayed page of v on a terminal of `size`, with the row moves
  // the screen layer made since the last frame. Empty when the terminal already shows it.
  std::string frame(const TextVram& v, std::span<const VramMove> moves, TerminalSize size);
  // The terminal's contents and modes are unknown: the next frame repaints everything.
  void invalidate();
  // Only the colours are unknown: the next one drawn is set whole.
  void forget_colours() { st_.sgr = -1; }
  // How the terminal draws ambiguous-width glyphs (narrow until told); a change repaints.
  void set_ambiguous_width(AmbiguousWidth w);
  AmbiguousWidth ambiguous_width() const { return ambiguous_; }
  // ASCII text (lines ended by LF) shown alone in place of the screen, for a terminal that
  // cannot show the screen's text (empty: none, the screen is shown).
  void set_warning(std::string_view ascii);
  // Large frames are wrapped in synchronized output (mode 2026), for a terminal that has it
  // (off until told).
  void set_sync_output(bool on);
  // The character set the terminal reads (UTF-8 until told); a change repaints.
  void set_charset(TerminalCharset cs);
  // A picture lies under the text (the kitty graphics protocol): nothing is erased or scrolled
  // in a way that takes it away (no ED 2, no scrolled rows), and the black cells show it.
  void set_keep_pictures(bool on) { keep_pictures_ = on; }
  // That picture is the terminal's picture `id` (0: unknown): it follows the view, placed again
  // when the screen's 24-row and 25-row views change over and taken off while the screen does
  // not fit (first placed again by the first frame).
  void set_picture(uint32_t id) {
    picture_id_ = id;
    picture_rows_ = -1;
  }

  // The terminal's colour 0 is not black (a theme's dark grey): the PC-98's black is drawn as
  // the black of the 256 colours, where no picture lies under the text.
  void set_true_black(bool on) {
    if (on != true_black_) invalidate();
    true_black_ = on;
  }

  // Sizes the screen can be shown on: 80x24 shows rows 2-25, 80x25 or more all of it. A
  // smaller terminal gets a one-line notice instead (or the warning and a line on the size).
  static bool fits(TerminalSize size) { return size.cols >= TextVram::COLS && size.rows >= 24; }

  // Puts back the modes a frame leaves set: colours, cursor shape, cursor visibility.
  static constexpr std::string_view RESET_MODES = "\x1b[0m\x1b[0 q\x1b[?25h";

  // The terminal's cursor and modes as far as the renderer knows them (-1: unknown).
  struct State {
    int row = -1, col = -1;
    int sgr = -1;  // colour (0-7, 8 the terminal's default) | SGR flags | BLACK_BG
    int cursor_visible = -1;
    int cursor_shape = -1;
  };

 private:
  // The screen cleared with `clear` (CLEAR or CLEAR_BLACK), rows lines of it.
  void append_clear(std::string& out, std::string_view clear, int rows) const;

  bool apply_move(std::string& out, VramMove m);
  void draw_changed_rows(const TextVram& v, int page, std::array<bool, TextVram::ROWS>& changed);
  std::string notice(TerminalSize size);
  // The picture's placement for a screen of `rows` rows shown (0: none), where that changes.
  std::string follow_view(int rows);

  // The page's cells as they were at the last frame, so that unchanged rows are not drawn again.
  using RawRow = std::array<uint16_t, TextVram::COLS>;
  std::array<RawRow, TextVram::ROWS> raw_chars_{}, raw_attrs_{};
  int raw_page_ = -1;

  bool known_ = false;   // shown_ is what the terminal shows
  bool notice_ = false;  // the terminal shows the too-small notice
  TerminalSize size_{0, 0};
  int top_ = 0;  // the screen row on the terminal's top row (1 at 24 rows)
  AmbiguousWidth ambiguous_ = AmbiguousWidth::Narrow;
  std::string warning_;
  bool sync_ = false;
  TerminalCharset charset_ = TerminalCharset::Utf8;
  bool keep_pictures_ = false;
  bool true_black_ = false;
  std::string_view black() const { return true_black_ && !keep_pictures_ ? "48;5;16" : "40"; }
  uint32_t picture_id_ = 0;
  int picture_rows_ = -1;  // the rows the picture is placed over, 0 none, -1 unknown
  State st_;
  std::array<DrawnRow, TextVram::ROWS> shown_{};
  std::array<DrawnRow, TextVram::ROWS> want_{};
};

}  // namespace host
