// SPDX-License-Identifier: MIT
// A small terminal screen model for the tests and the benchmarks: enough of an xterm to follow
// what a full-screen program writes (text, cursor moves, erasing, scroll regions, line insert and
// delete, the alternate screen, synchronized output, the cursor's visibility and shape) and to
// tell when a frame is on the screen. What a program may write is the caller's to judge: every
// control, escape sequence and string it reads can be shown to an observer as it came.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct Cell {
  char32_t ch = U' ';
  bool wide_tail = false;  // right half of the double-width character to its left
  bool reverse = false;
  signed char fg = -1, bg = -1;  // ANSI colour 0-15, -1 the terminal's default
  bool blink = false, underline = false;
};

class TerminalModel {
 public:
  // The columns a character takes (0 for a combining mark); by default wcwidth's, which needs a
  // UTF-8 LC_CTYPE.
  using Width = int (*)(char32_t);
  TerminalModel(int rows, int cols, Width width = nullptr);

  void feed(std::string_view bytes);
  // Called with each control byte, escape sequence, control sequence and string sequence (OSC,
  // DCS, ...) as it came, once it is complete; an empty one stops.
  void observe(std::function<void(std::string_view)> observer) { observer_ = std::move(observer); }

  // 1-based, as the terminal counts.
  const Cell& at(int row, int col) const;
  std::string row_utf8(int row) const;  // for messages
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }  // DECTCEM (mode 25)
  // Within an escape sequence or a UTF-8 character that has not ended yet.
  bool mid_sequence() const { return state_ != State::ground || utf8_left_ > 0; }
  int cursor_style() const { return cursor_style_; }  // DECSCUSR, 0 until set

  // Inside a synchronized update (mode 2026 set): a terminal keeps showing the last frame.
  bool in_sync() const { return sync_; }
  // Cursor keys in application mode (DECCKM): a terminal then sends ESC O B for the down arrow.
  bool app_cursor_keys() const { return app_cursor_; }

 private:
  enum class State { ground, esc, esc_skip_one, csi, string, string_esc };

  void print(char32_t cp);
  void control(unsigned char c);
  void esc_final(unsigned char c);
  void csi_final(unsigned char c);
  void set_mode(bool on);
  void sgr();

  Cell& cell(int row, int col);
  void blank(int row, int col_from, int col_to);
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void line_feed();
  int param(size_t i, int fallback) const;
  void sequence_done();

  int rows_, cols_;
  Width width_;
  std::vector<Cell> grid_[2];
  int buffer_ = 0;  // 1 on the alternate screen
  int row_ = 1, col_ = 1;
  bool pending_wrap_ = false;
  bool reverse_ = false;
  signed char fg_ = -1, bg_ = -1;
  int top_ = 1, bottom_;
  bool blink_ = false, underline_ = false;
  bool autowrap_ = true, app_cursor_ = false, sync_ = false;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  struct Saved {
    int row = 1, col = 1;
    bool reverse = false;
  } saved_;
  char32_t last_printed_ = U' ';

  State state_ = State::ground;
  std::vector<int> params_;
  bool param_started_ = false;
  char private_ = 0;
  std::string intermediates_;

  char32_t utf8_cp_ = 0;
  int utf8_left_ = 0;

  std::function<void(std::string_view)> observer_;
  std::string sequence_;  // the escape sequence being read
};

}  // namespace testsupport
