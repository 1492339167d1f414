// SPDX-License-Identifier: MIT
#include "tests/support/terminal_model.hh"

#include <wchar.h>

#include <algorithm>

#include "host/sjis.hh"

namespace testsupport {

namespace {

// Display width as the terminal decides it (the caller has set a UTF-8 LC_CTYPE).
int wc_width(char32_t cp) {
  int w = wcwidth(static_cast<wchar_t>(cp));
  // wcwidth returns -1 for a character it considers unprintable; counting that as one cell keeps
  // the cursor moving.
  return w < 0 ? 1 : w;
}

}  // namespace

// Both screen buffers are allocated here, one row after another in a flat array, and the scroll
// region's bottom starts at the last row. Without a width function, wc_width decides.
TerminalModel::TerminalModel(int rows, int cols, Width width)
    : rows_(rows), cols_(cols), width_(width ? width : wc_width), bottom_(rows) {
  for (auto& g : grid_) g.assign(static_cast<size_t>(rows * cols), Cell{});
}

const Cell& TerminalModel::at(int row, int col) const {
  // Rows and columns count from 1, and callers must stay within the screen. With 80 columns, row
  // 2, column 3 is index 82.
  return grid_[buffer_][static_cast<size_t>((row - 1) * cols_ + (col - 1))];
}

Cell& TerminalModel::cell(int row, int col) {
  return grid_[buffer_][static_cast<size_t>((row - 1) * cols_ + (col - 1))];
}

std::string TerminalModel::row_utf8(int row) const {
  std::string out;
  for (int c = 1; c <= cols_; ++c) {
    const Cell& x = at(row, c);
    // The left half has already given the whole character, so its tail adds nothing to the text.
    if (!x.wide_tail) host::append_utf8(x.ch, out);
  }
  return out;
}

// The parser state lives in members, so a character or escape sequence may be split between two
// calls. Printable bytes go to print(); a sequence is gathered in sequence_, applied at its final
// byte and then handed to the observer, which therefore sees the screen after the change. Printed
// text is not reported.
void TerminalModel::feed(std::string_view bytes) {
  for (unsigned char c : bytes) {
    switch (state_) {
      case State::ground:
        if (utf8_left_ > 0) {
          if ((c & 0xC0) == 0x80) {
            // Each continuation byte adds six bits: E3 81 82 starts with 3, becomes 0xC1 and ends
            // as U+3042.
            utf8_cp_ = (utf8_cp_ << 6) | (c & 0x3F);
            if (--utf8_left_ == 0) print(utf8_cp_);
            continue;
          }
          utf8_left_ = 0;  // a broken sequence: drop it and read this byte afresh
          print(U'\uFFFD');
        }
        if (c == 0x1B) {
          state_ = State::esc;
          sequence_.assign(1, '\x1b');
        } else if (c < 0x20 || c == 0x7F) {
          control(c);
          if (observer_) observer_(std::string_view(reinterpret_cast<const char*>(&c), 1));
        } else if (c < 0x80) {
          print(c);
        } else if ((c & 0xE0) == 0xC0) {
          utf8_cp_ = c & 0x1F, utf8_left_ = 1;
        } else if ((c & 0xF0) == 0xE0) {
          utf8_cp_ = c & 0x0F, utf8_left_ = 2;
        } else if ((c & 0xF8) == 0xF0) {
          utf8_cp_ = c & 0x07, utf8_left_ = 3;
        } else {
          // A continuation byte with no lead before it, or a byte from 0xF8 up, cannot start a
          // character.
          print(U'\uFFFD');
        }
        break;
      case State::esc:
        sequence_ += static_cast<char>(c);
        if (c == '[') {
          state_ = State::csi;
          params_.clear();
          param_started_ = false;
          private_ = 0;
          intermediates_.clear();
        } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
          // The string's content has no effect on the screen; it is only gathered for the
          // observer.
          state_ = State::string;
        } else if (c >= 0x20 && c <= 0x2F) {
          state_ = State::esc_skip_one;  // charset designation and the like: ESC ( B
        } else {
          state_ = State::ground;
          esc_final(c);
          sequence_done();
        }
        break;
      case State::esc_skip_one:
        sequence_ += static_cast<char>(c);
        state_ = State::ground;
        sequence_done();
        break;
      case State::csi:
        // Controls inside a sequence are reported on their own and ESC starts a new sequence, so
        // neither belongs in this one's text.
        if (c != 0x1B && (c >= 0x20 || c == 0x7F)) sequence_ += static_cast<char>(c);
        if (c >= '0' && c <= '9') {
          if (!param_started_) params_.push_back(0), param_started_ = true;
          // The cap keeps a long run of digits from overflowing int.
          params_.back() = std::min(params_.back() * 10 + (c - '0'), 100000);
        } else if (c == ';' || c == ':') {
          // An omitted parameter is stored as -1 to hold its place: ESC [ ; 5 H gives {-1, 5},
          // which moves to row 1, column 5.
          if (!param_started_) params_.push_back(-1);
          param_started_ = false;
        } else if (c >= '<' && c <= '?') {
          private_ = static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x2F) {
          intermediates_ += static_cast<char>(c);
        } else if (c >= 0x40 && c <= 0x7E) {
          state_ = State::ground;
          csi_final(c);
          sequence_done();
        } else if (c == 0x1B) {
          sequence_done();  // cut off by the next one
          state_ = State::esc;
          sequence_.assign(1, '\x1b');
        } else if (c < 0x20) {
          control(c);  // controls act even inside a sequence
          if (observer_) observer_(std::string_view(reinterpret_cast<const char*>(&c), 1));
        }
        break;
      case State::string:  // OSC, DCS, APC...: ends at BEL or ST
        sequence_ += static_cast<char>(c);
        if (c == 0x07) {
          state_ = State::ground;
          sequence_done();
        }
        if (c == 0x1B) state_ = State::string_esc;
        break;
      case State::string_esc:
        sequence_ += static_cast<char>(c);
        // Only a backslash after ESC ends the string; with another byte the string goes on.
        state_ = c == '\\' ? State::ground : State::string;
        if (state_ == State::ground) sequence_done();
        break;
    }
  }
}

void TerminalModel::sequence_done() {
  if (observer_) observer_(sequence_);
  sequence_.clear();
}

void TerminalModel::print(char32_t cp) {
  int w = width_(cp);
  if (w == 0) return;  // combining marks do not take a cell
  // The wrap put off when the last column was filled happens now, just before the next character
  // is placed.
  if (pending_wrap_ && autowrap_) {
    col_ = 1;
    line_feed();
  }
  pending_wrap_ = false;
  // A double-width character cannot straddle the edge. At column 80 of 80 it moves to the next
  // line, or without autowrap back to column 79.
  if (col_ + w - 1 > cols_) {
    if (autowrap_) {
      col_ = 1;
      line_feed();
    } else {
      col_ = cols_ - w + 1;
    }
  }
  // Overwriting half of a double-width character leaves the other half blank.
  for (int c = col_; c < col_ + w; ++c) {
    if (cell(row_, c).wide_tail && c > 1) cell(row_, c - 1) = Cell{};
    if (c < cols_ && cell(row_, c + 1).wide_tail) cell(row_, c + 1) = Cell{};
  }
  cell(row_, col_) = Cell{cp, false, reverse_, fg_, bg_, blink_, underline_};
  if (w == 2) cell(row_, col_ + 1) = Cell{U' ', true, reverse_, fg_, bg_, blink_, underline_};
  last_printed_ = cp;
  col_ += w;
  if (col_ > cols_) {
    // The cursor stays on the last column and only notes the wrap, so a full line does not scroll
    // the screen until more text arrives.
    col_ = cols_;
    pending_wrap_ = true;
  }
}

void TerminalModel::control(unsigned char c) {
  switch (c) {
    case '\r':
      col_ = 1, pending_wrap_ = false;
      break;
    case '\n':
    case 0x0B:
    case 0x0C:
      line_feed();
      break;
    case '\b':
      if (col_ > 1) --col_;
      pending_wrap_ = false;
      break;
    case '\t':
      // Tab stops are every eight columns: columns 1 to 8 go to 9, and 9 goes to 17, but never
      // past the last column.
      col_ = std::min(cols_, (col_ - 1) / 8 * 8 + 9);
      break;
    default:
      break;
  }
}

void TerminalModel::line_feed() {
  pending_wrap_ = false;
  // Only the region's bottom row scrolls. Below the region the cursor moves down as far as the
  // last row and then stays there.
  if (row_ == bottom_) {
    scroll_up(top_, bottom_, 1);
  } else if (row_ < rows_) {
    ++row_;
  }
}

void TerminalModel::esc_final(unsigned char c) {
  switch (c) {
    case '7':
      // There is one saved position: ESC 7, CSI s and mode 1049 all write it, so a later save
      // replaces an earlier one.
      saved_ = {row_, col_, reverse_};
      break;
    case '8':
      row_ = saved_.row, col_ = saved_.col, reverse_ = saved_.reverse, pending_wrap_ = false;
      break;
    case 'D':
      line_feed();
      break;
    case 'E':
      col_ = 1;
      line_feed();
      break;
    case 'M':
      pending_wrap_ = false;
      // The mirror of line_feed(): at the region's top the content moves down, elsewhere the
      // cursor moves up, stopping at row 1.
      if (row_ == top_) {
        scroll_down(top_, bottom_, 1);
      } else if (row_ > 1) {
        --row_;
      }
      break;
    case 'c': {
      // Assigning a fresh model would drop the observer, so it is taken out first and put back
      // afterwards.
      auto observer = std::move(observer_);
      *this = TerminalModel(rows_, cols_, width_);
      observer_ = std::move(observer);
      break;
    }
    default:
      break;  // keypad modes (ESC = / ESC >) and the like change nothing on the
              // screen
  }
}

// A missing parameter, an omitted one (-1) and an explicit 0 all give the fallback, so ESC [ 0 A
// still moves up one row.
int TerminalModel::param(size_t i, int fallback) const {
  if (i >= params_.size() || params_[i] <= 0) return fallback;
  return params_[i];
}

void TerminalModel::csi_final(unsigned char c) {
  if (intermediates_ == " " && c == 'q' && private_ == 0) {  // DECSCUSR
    cursor_style_ = param(0, 0);
    return;
  }
  if (!intermediates_.empty()) return;  // other rarities
  if (private_ == '?' && (c == 'h' || c == 'l')) return set_mode(c == 'h');
  if (private_ != 0) return;  // queries and keyboard protocol requests: no answer, no effect
  int n = param(0, 1);
  auto clamp_row = [&](int r) { return std::clamp(r, 1, rows_); };
  auto clamp_col = [&](int x) { return std::clamp(x, 1, cols_); };
  // Attributes leave a wrap pending, as xterm's do; moves and edits take it back.
  if (c != 'm') pending_wrap_ = false;
  switch (c) {
    case 'H':
    case 'f':
      row_ = clamp_row(param(0, 1)), col_ = clamp_col(param(1, 1));
      break;
    case 'A':
      // A cursor at or below the top margin stops at the margin; one above it stops at row 1. With
      // the region starting at row 5, moving up 4 from row 7 ends at 5, and from row 3 at 1.
      row_ = std::max(row_ - n, row_ >= top_ ? top_ : 1);
      break;
    case 'B':
      row_ = std::min(row_ + n, row_ <= bottom_ ? bottom_ : rows_);
      break;
    case 'C':
      col_ = clamp_col(col_ + n);
      break;
    case 'D':
      col_ = clamp_col(col_ - n);
      break;
    case 'E':
      row_ = clamp_row(row_ + n), col_ = 1;
      break;
    case 'F':
      row_ = clamp_row(row_ - n), col_ = 1;
      break;
    case 'G':
    case '`':
      col_ = clamp_col(n);
      break;
    case 'd':
      row_ = clamp_row(n);
      break;
    case 'K': {
      int mode = params_.empty() ? 0 : std::max(params_[0], 0);
      if (mode == 0) blank(row_, col_, cols_);
      if (mode == 1) blank(row_, 1, col_);
      if (mode == 2) blank(row_, 1, cols_);
      break;
    }
    case 'J': {
      int mode = params_.empty() ? 0 : std::max(params_[0], 0);
      if (mode == 0) {
        blank(row_, col_, cols_);
        for (int r = row_ + 1; r <= rows_; ++r) blank(r, 1, cols_);
      } else if (mode == 1) {
        for (int r = 1; r < row_; ++r) blank(r, 1, cols_);
        blank(row_, 1, col_);
      } else {
        // Modes from 2 up clear the whole screen and leave the cursor where it is.
        for (int r = 1; r <= rows_; ++r) blank(r, 1, cols_);
      }
      break;
    }
    case 'X':
      blank(row_, col_, std::min(cols_, col_ + n - 1));
      break;
    case '@': {
      auto* line = &cell(row_, 1);
      // Runs from the right so that each cell is read before it is overwritten. With 10 columns,
      // the cursor at 3 and n = 2, columns 3 to 8 move to 5 to 10, and 3 and 4 are then blanked.
      for (int x = cols_; x >= col_ + n; --x) line[x - 1] = line[x - 1 - n];
      blank(row_, col_, std::min(cols_, col_ + n - 1));
      break;
    }
    case 'P': {
      auto* line = &cell(row_, 1);
      // Runs from the left for the same reason. With 10 columns, the cursor at 3 and n = 2,
      // columns 5 to 10 move to 3 to 8, and 9 and 10 are blanked.
      for (int x = col_; x + n <= cols_; ++x) line[x - 1] = line[x - 1 + n];
      blank(row_, std::max(col_, cols_ - n + 1), cols_);
      break;
    }
    case 'L':
      // Inserting lines is a scroll of the part from the cursor row to the bottom margin; outside
      // the region no line moves.
      if (row_ >= top_ && row_ <= bottom_) scroll_down(row_, bottom_, n);
      col_ = 1;
      break;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) scroll_up(row_, bottom_, n);
      col_ = 1;
      break;
    case 'S':
      scroll_up(top_, bottom_, n);
      break;
    case 'T':
      scroll_down(top_, bottom_, n);
      break;
    case 'b':
      // The count is limited to the number of cells on the screen, so a huge parameter cannot keep
      // the loop running long.
      for (int i = 0; i < n && i < cols_ * rows_; ++i) print(last_printed_);
      break;
    case 'r': {
      int t = param(0, 1), b = param(1, rows_);
      // Margins that are reversed, equal or beyond the screen leave the old region in force, yet
      // the cursor goes home either way.
      if (t < b && b <= rows_) top_ = t, bottom_ = b;
      row_ = 1, col_ = 1;
      break;
    }
    case 's':
      saved_ = {row_, col_, reverse_};
      break;
    case 'u':
      row_ = saved_.row, col_ = saved_.col, reverse_ = saved_.reverse;
      break;
    case 'm':
      sgr();
      break;
    default:
      break;
  }
}

void TerminalModel::set_mode(bool on) {
  for (int p : params_) {
    switch (p) {
      case 1:
        app_cursor_ = on;
        break;
      case 7:
        autowrap_ = on;
        break;
      case 25:
        cursor_visible_ = on;
        break;
      case 2026:
        sync_ = on;
        break;
      case 47:
      case 1047:
      case 1049:
        // Only 1049 saves the cursor on entry and restores it on leaving; 47 and 1047 just switch
        // buffers.
        if (on && p == 1049) saved_ = {row_, col_, reverse_};
        buffer_ = on ? 1 : 0;
        // The alternate buffer starts empty on each entry, while the main one keeps its content
        // for the return.
        if (on) grid_[1].assign(grid_[1].size(), Cell{});
        if (!on && p == 1049) row_ = saved_.row, col_ = saved_.col;
        break;
      default:
        break;
    }
  }
}

void TerminalModel::sgr() {
  if (params_.empty()) reverse_ = blink_ = underline_ = false, fg_ = bg_ = -1;
  for (size_t i = 0; i < params_.size(); ++i) {
    int p = params_[i];
    // An omitted parameter (-1) resets just as 0 does, and later ones still apply: {-1, 7} ends
    // with reverse alone.
    if (p <= 0) reverse_ = blink_ = underline_ = false, fg_ = bg_ = -1;
    if (p == 7) reverse_ = true;
    if (p == 27) reverse_ = false;
    if (p == 5) blink_ = true;
    if (p == 25) blink_ = false;
    if (p == 4) underline_ = true;
    if (p == 24) underline_ = false;
    if (p >= 30 && p <= 37) fg_ = static_cast<signed char>(p - 30);
    // Bright colours follow the eight normal ones: 33 is stored as 3 and 93 as 11, with -1 for the
    // default.
    if (p >= 90 && p <= 97) fg_ = static_cast<signed char>(p - 90 + 8);
    if (p == 39) fg_ = -1;
    if (p >= 40 && p <= 47) bg_ = static_cast<signed char>(p - 40);
    if (p >= 100 && p <= 107) bg_ = static_cast<signed char>(p - 100 + 8);
    if (p == 49) bg_ = -1;
    // Extended colours carry numbers that are not attributes: 38;5;n and 38;2;r;g;b.
    if ((p == 38 || p == 48 || p == 58) && i + 1 < params_.size()) {
      // Skips the colour's own numbers. In 38;5;7;4 the loop goes on at 4 (underline); otherwise 5
      // would turn on blinking and 7 reverse.
      i += params_[i + 1] == 5 ? 2 : params_[i + 1] == 2 ? 4 : 0;
    }
  }
}

// Both columns are included. Only the two ends need the check for a split character, since both
// halves of one inside the range are erased anyway.
void TerminalModel::blank(int row, int col_from, int col_to) {
  for (int c = col_from; c <= col_to; ++c) {
    // Erasing one half of a double-width character takes the whole character.
    if (c == col_from && cell(row, c).wide_tail && c > 1) cell(row, c - 1) = Cell{};
    if (c == col_to && c < cols_ && cell(row, c + 1).wide_tail) cell(row, c + 1) = Cell{};
    cell(row, c) = Cell{};
    cell(row, c).bg = bg_;  // erasing takes the background colour, as xterm does
  }
}

void TerminalModel::scroll_up(int top, int bottom, int n) {
  // Limiting n to the region's height makes a larger count clear the region without touching rows
  // outside it.
  n = std::min(n, bottom - top + 1);
  // Going down from the top reads each row before it is overwritten: for rows 1 to 24 and n = 1,
  // row 2 goes to 1 first, and row 24 is blanked last.
  for (int r = top; r <= bottom - n; ++r) std::copy_n(&cell(r + n, 1), cols_, &cell(r, 1));
  for (int r = bottom - n + 1; r <= bottom; ++r) blank(r, 1, cols_);
}

void TerminalModel::scroll_down(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  // Goes up from the bottom, because copying from the top would overwrite rows that are still to
  // be moved.
  for (int r = bottom; r >= top + n; --r) std::copy_n(&cell(r - n, 1), cols_, &cell(r, 1));
  for (int r = top; r < top + n; ++r) blank(r, 1, cols_);
}

}  // namespace testsupport
