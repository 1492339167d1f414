// SPDX-License-Identifier: MIT
#include "pc98/render.hh"

#include <algorithm>
#include <cstdlib>

#include "pc98/display.hh"
#include "pc98/graphics.hh"

namespace host {

namespace {

constexpr int COLS = TextVram::COLS;
constexpr int ROWS = TextVram::ROWS;
constexpr int DEFAULT_COLOUR = 8;  // after SGR 0: the terminal's own foreground
constexpr uint8_t FLAGS = SGR_REVERSE | SGR_BLINK | SGR_UNDERLINE;
constexpr uint8_t SHOWS_BLANK = SGR_SHOWS_BLANK;
// State::sgr bits 8-11: the background, 0 the terminal's own, else the PC-98 colour + 1.
constexpr int BG_SHIFT = 8, BG_MASK = 0xF00;
constexpr int BLACK_BG = 1 << BG_SHIFT;

constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h";
constexpr std::string_view SYNC_END = "\x1b[?2026l";
constexpr size_t SYNC_WORTH_BYTES = 1024;
// Colours off, scroll region off, cursor home, screen cleared: in the default background (a
// larger terminal keeps the user's colours outside the 80x25 area), or all black.
constexpr std::string_view CLEAR = "\x1b[0m\x1b[r\x1b[H\x1b[2J";

using State = Renderer::State;

const DrawnCell BLANK{};
// A cell left in the terminal's own background, outside what the renderer draws.
const DrawnCell USER_BLANK{u' ', GlyphKind::Narrow, 1};

// The colour a blank cell shows (an erase in that background draws it), or -1 for a cell that
// is not one: a space, not underlined, black unless reversed.
int erase_colour(const DrawnCell& d) {
  if (d.cp != u' ' || d.kind != GlyphKind::Narrow || (d.sgr & SGR_UNDERLINE)) return -1;
  if (d.sgr == 0) return 0;
  if ((d.sgr & SGR_SET) == 0) return -1;  // the terminal's own blank
  return d.sgr & SGR_REVERSE ? d.sgr & 7 : 0;
}

void append_num(std::string& out, int n) {  // n >= 0; called for every move
  char buf[12];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  out.append(p, buf + sizeof buf);
}

// CSI n final, with n left out when it is 1 (the default of every move used
// here).
std::string csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) append_num(s, n);
  s += final;
  return s;
}

std::string cup(int row, int col) {
  std::string s = "\x1b[";
  if (row > 0 || col > 0) append_num(s, row + 1);
  if (col > 0) {
    s += ';';
    append_num(s, col + 1);
  }
  s += 'H';
  return s;
}

void keep_shorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// The shortest horizontal move on the cursor's row from c0 (-1: unknown) to c.
// `fill` is the text of the cells from c0 up to c when writing them again is
// allowed (the same colours).
std::string horizontal(int c0, int c, std::string_view fill) {
  if (c0 == c) return {};
  std::string best = c == 0 ? std::string("\r") : csi(c + 1, 'G');
  if (c0 < 0) return best;
  if (c > c0) {
    keep_shorter(best, csi(c - c0, 'C'));
    if (!fill.empty()) keep_shorter(best, std::string(fill));
  } else {
    int k = c0 - c;
    keep_shorter(best, k <= 3 ? std::string(k, '\b') : csi(k, 'D'));
    if (c > 0) keep_shorter(best, std::string("\r").append(csi(c, 'C')));
  }
  return best;
}

// Writes moves, colours and glyphs, and keeps State up to date with what they
// do.
class Emitter {
 public:
  // `top`: the screen row on the terminal's top row. Rows are screen rows throughout.
  // `black`: the background parameter of the PC-98's black (SGR 40, or a black of the 256
  // colours where the terminal's colour 0 is another).
  Emitter(std::string& out, State& st, int cols, int top, TerminalCharset cs,
          std::string_view black = "40")
      : out_(out), st_(st), cols_(cols), top_(top), cs_(cs), black_(black) {}

  void move_to(int row, int col, std::string_view fill = {}) {
    if (st_.row == row && st_.col == col) return;
    std::string best = cup(row - top_, col);
    if (st_.row >= 0) {
      std::string v;
      if (row > st_.row) v = csi(row - st_.row, 'B');
      if (row < st_.row) v = csi(st_.row - row, 'A');
      keep_shorter(best, v + horizontal(st_.col, col, row == st_.row ? fill : ""));
    }
    out_ += best;
    st_.row = row;
    st_.col = col;
  }

  // True when a cell drawn in `sgr` can be written in the current colours as
  // they are.
  bool fits(uint8_t sgr) const {
    if (st_.sgr < 0 || (st_.sgr & BG_MASK) != BLACK_BG) return false;
    if (sgr == 0) return (st_.sgr & SHOWS_BLANK) == 0;
    return (sgr & ~SGR_SET) == (st_.sgr & ~BG_MASK);
  }

  // Every cell drawn carries the black background, blanks included.
  void set_sgr(uint8_t sgr) {
    if (fits(sgr)) return;
    int colour, flags;
    if (sgr != 0) {
      colour = sgr & 7;
      flags = sgr & FLAGS;
    } else if (st_.sgr >= 0) {  // a blank: any colour, no flag that shows on a space
      colour = st_.sgr & 0x0F;
      flags = st_.sgr & FLAGS & ~SHOWS_BLANK;
    } else {
      colour = DEFAULT_COLOUR;
      flags = 0;
    }
    std::string reset = "\x1b[0";
    append_flags(reset, flags, "7", "5", "4");
    if (colour != DEFAULT_COLOUR) {
      reset += ';';
      append_num(reset, ansi_colour(colour));
    }
    reset += ';';
    reset += black_;
    reset += 'm';
    if (st_.sgr >= 0) {
      int cur_flags = st_.sgr & FLAGS;
      std::string change;
      append_flags(change, cur_flags & ~flags, "27", "25", "24");
      append_flags(change, flags & ~cur_flags, "7", "5", "4");
      if ((st_.sgr & 0x0F) != colour) {
        change += ';';
        append_num(change, colour == DEFAULT_COLOUR ? 39 : ansi_colour(colour));
      }
      if ((st_.sgr & BG_MASK) != BLACK_BG) {
        change += ';';
        change += black_;
      }
      change.replace(0, 1, "\x1b[").push_back('m');
      keep_shorter(reset, change);
    }
    out_ += reset;
    st_.sgr = colour | flags | BLACK_BG;
  }

  // Erased cells take the background colour (PC-98 colour `colour`) and nothing else.
  void set_erase_colour(int colour) {
    const int bg = (colour + 1) << BG_SHIFT;
    if (st_.sgr >= 0 && (st_.sgr & BG_MASK) == bg) return;
    if (colour == 0) return set_sgr(0);
    // Only the background matters; the foreground and the flags may stay.
    out_ += "\x1b[";
    append_num(out_, ansi_colour(colour) + 10);
    out_ += 'm';
    st_.sgr = st_.sgr < 0 ? -1 : (st_.sgr & ~BG_MASK) | bg;
  }

  // The cells from the cursor to the end of the screen's row become blanks of `colour`: EL
  // where the row ends there, ECH where the terminal is wider (it does not move the cursor).
  void erase_rest(int colour) {
    set_erase_colour(colour);
    if (cols_ <= COLS) {
      out_ += "\x1b[K";
      return;
    }
    out_ += "\x1b[";
    append_num(out_, COLS - st_.col);
    out_ += 'X';
  }

  // Writes the glyph at the cursor (drawn cells have their width decided: no ambiguous kind is
  // left). After the last column the column is unknown: a wrap is pending.
  void put(const DrawnCell& d) {
    append_encoded(d.cp, cs_, out_);
    if (st_.col < 0) return;
    st_.col += d.kind == GlyphKind::WideLeft ? 2 : 1;
    if (st_.col >= cols_) st_.col = -1;
  }

  void raw(std::string_view s) { out_ += s; }
  const State& state() const { return st_; }
  TerminalCharset charset() const { return cs_; }

 private:
  static void append_flags(std::string& s, int flags, const char* rev, const char* blink,
                           const char* under) {
    if (flags & SGR_REVERSE) s.append(";").append(rev);
    if (flags & SGR_BLINK) s.append(";").append(blink);
    if (flags & SGR_UNDERLINE) s.append(";").append(under);
  }

  std::string& out_;
  State& st_;
  int cols_;
  int top_;
  TerminalCharset cs_;
  std::string_view black_;
};

// Cells that change, widened so that a wide glyph, new or old, is always
// written whole: a terminal that gets one half of a wide character overwritten
// blanks the other half.
std::array<bool, COLS> changed_cells(const DrawnRow& shown, const DrawnRow& want, bool& any) {
  std::array<bool, COLS> dirty{};
  any = false;
  for (int c = 0; c < COLS; ++c) any |= dirty[c] = !(shown[c] == want[c]);
  for (bool grew = any; grew;) {
    grew = false;
    auto mark = [&](int k) {
      if (k >= 0 && k < COLS && !dirty[k]) grew = dirty[k] = true;
    };
    for (int c = 0; c < COLS; ++c) {
      if (!dirty[c]) continue;
      for (GlyphKind kind : {shown[c].kind, want[c].kind}) {
        if (kind == GlyphKind::WideLeft) mark(c + 1);
        if (kind == GlyphKind::WideRight) mark(c - 1);
      }
    }
  }
  return dirty;
}

// The cells from the cursor up to col when they may be written again instead of
// a move: one-column glyphs in the current colours.
std::string gap_fill(const Emitter& e, const DrawnRow& want, int row, int col) {
  constexpr int MAX_GAP = 6;
  const State& st = e.state();
  std::string fill;
  if (st.row != row || st.col < 0 || st.col >= col || col - st.col > MAX_GAP) return fill;
  for (int k = st.col; k < col; ++k) {
    if (want[k].kind != GlyphKind::Narrow || !e.fits(want[k].sgr)) return {};
    append_encoded(want[k].cp, e.charset(), fill);
  }
  return fill;
}

// Brings terminal row `row` from `shown` to `want`.
void emit_row(Emitter& e, DrawnRow& shown, const DrawnRow& want, int row) {
  bool any;
  std::array<bool, COLS> dirty = changed_cells(shown, want, any);
  if (!any) return;
  // Cells from `tail` on are blanks of one colour.
  const int colour = erase_colour(want[COLS - 1]);
  int tail = COLS;
  while (colour >= 0 && tail > 0 && erase_colour(want[tail - 1]) == colour) --tail;
  for (int c = 0; c < COLS;) {
    if (!dirty[c] || want[c].kind == GlyphKind::WideRight) {
      ++c;
      continue;
    }
    if (c >= tail) {
      int to_write = static_cast<int>(std::count(dirty.begin() + c, dirty.end(), true));
      int last = COLS - 1;
      while (!dirty[last]) --last;
      if (to_write >= 3 || last - c + 1 > to_write) {  // erasing the rest beats spaces and moves
        e.move_to(row, c, gap_fill(e, want, row, c));
        e.erase_rest(colour);
        std::copy(want.begin() + c, want.end(), shown.begin() + c);
        return;
      }
    }
    e.move_to(row, c, gap_fill(e, want, row, c));
    e.set_sgr(want[c].sgr);
    e.put(want[c]);
    shown[c] = want[c];
    if (want[c].kind == GlyphKind::WideLeft && c + 1 < COLS) {
      shown[c + 1] = want[c + 1];
      c += 2;
    } else {
      ++c;
    }
  }
}

// A screen turned all blank in one colour (as it is cleared before another program runs) is one
// erase of the terminal, where the terminal is the size of what is shown.
void erase_all_if_blank(Emitter& e, std::string& body, TerminalSize size, int top,
                        std::array<DrawnRow, ROWS>& shown, const std::array<DrawnRow, ROWS>& want) {
  if (size.cols != COLS || size.rows != ROWS - top) return;
  const int colour = erase_colour(want[ROWS - 1][COLS - 1]);
  if (colour < 0) return;
  bool differs = false;
  for (int r = top; r < ROWS; ++r) {
    for (const DrawnCell& d : want[r]) {
      if (erase_colour(d) != colour) return;
    }
    differs |= shown[r] != want[r];
  }
  if (!differs) return;
  e.set_erase_colour(colour);
  body += "\x1b[2J";
  for (int r = top; r < ROWS; ++r) shown[r] = want[r];
}

// Bytes that rows first..last would take, from state st.
size_t rows_cost(const State& st, int cols, int top, TerminalCharset cs,
                 const std::array<DrawnRow, ROWS>& shown, const std::array<DrawnRow, ROWS>& want,
                 int first, int last) {
  std::string out;
  State s = st;
  Emitter e(out, s, cols, top, cs);
  for (int r = first; r <= last; ++r) {
    DrawnRow copy = shown[r];
    emit_row(e, copy, want[r], r);
  }
  return out.size();
}

// The width in columns of the UTF-8 character starting at s[i], and its length
// in bytes.
int utf8_width(std::string_view s, size_t i, size_t& len) {
  char32_t cp = 0;
  len = decode_utf8(s, i, cp);
  if (len == 0) len = 1;  // not UTF-8: a byte of one column
  return glyph_kind(cp) == GlyphKind::WideLeft ? 2 : 1;
}

}  // namespace

int ansi_colour(int colour) {
  // The PC-98 colour number is G R B; ANSI's is B G R.
  return 30 + ((colour >> 1) & 1) + ((colour >> 2) & 1) * 2 + (colour & 1) * 4;
}

std::string row_text(int page, int row, int col, int n) {
  if (row < 1 || row > ROWS) return {};
  int first = std::max(col, 1) - 1;
  int end = std::min(col - 1 + n, COLS);
  if (end <= first) return {};
  DrawnRow cells;
  draw_row(vram(), page, row - 1, cells);
  return drawn_text(std::span<const DrawnCell>(cells).subspan(first, end - first));
}

std::string row_text(int row) { return row_text(vram().displayed_page, row, 1, COLS); }

// --- Renderer
// ---------------------------------------------------------------------------------

void Renderer::invalidate() {
  known_ = false;
  notice_ = false;
  st_ = State{};
}

void Renderer::set_ambiguous_width(AmbiguousWidth w) {
  if (w == ambiguous_) return;
  ambiguous_ = w;
  raw_page_ = -1;  // every row is drawn anew
  known_ = false;
}

void Renderer::set_warning(std::string_view ascii) {
  if (ascii == warning_) return;
  warning_ = ascii;
  known_ = false;
  notice_ = false;  // what is shown now is written again
}

void Renderer::set_sync_output(bool on) { sync_ = on; }

void Renderer::set_charset(TerminalCharset cs) {
  if (cs == charset_) return;
  charset_ = cs;
  raw_page_ = -1;  // every row is drawn anew
  known_ = false;
  notice_ = false;
}

// Moves rows on the terminal with a scroll region when that and the rewrite of
// what then differs cost fewer bytes than rewriting the rows. The region is
// always the full width: the cells beside a narrower block move too, and the
// diff puts back any of them that then differ (none, when they are equal all
// the way down, as the frame columns of a window are).
bool Renderer::apply_move(std::string& out, VramMove m) {
  if (keep_pictures_) return false;    // a scroll would take the picture under the text along
  m.top = std::max<int>(m.top, top_);  // a row above the view is not on the terminal
  int height = m.bottom - m.top + 1;
  if (m.top < 0 || m.bottom >= ROWS || height < 2 || m.n == 0 || std::abs(m.n) >= height) {
    return false;
  }
  // New lines take the current background: black, unless the terminal is wider than the
  // screen (the user's own background goes on beside it).
  const bool wider = size_.cols > COLS;
  std::array<DrawnRow, ROWS> moved = shown_;
  for (int r = m.top; r <= m.bottom; ++r) {
    int from = r + m.n;
    if (from >= m.top && from <= m.bottom) {
      moved[r] = shown_[from];
    } else {
      moved[r].fill(wider ? USER_BLANK : BLANK);
    }
  }

  std::string scroll;
  State after = st_;
  Emitter e(scroll, after, size_.cols, top_, charset_, black());
  if (wider) {
    if (after.sgr != DEFAULT_COLOUR) scroll += "\x1b[0m";
    after.sgr = DEFAULT_COLOUR;
  } else {
    e.set_sgr(0);
  }
  bool whole = m.top == top_ && m.bottom - top_ == size_.rows - 1;
  if (!whole) {
    scroll += "\x1b[";
    append_num(scroll, m.top - top_ + 1);
    scroll += ';';
    append_num(scroll, m.bottom - top_ + 1);
    scroll += 'r';
    after.row = top_;  // setting the region homes the cursor
    after.col = 0;
  }
  if (m.n > 0) {
    e.move_to(m.bottom, 0);
    scroll.append(m.n, '\n');
    after.col = -1;  // LF may or may not return the carriage
  } else {
    e.move_to(m.top, 0);
    for (int i = 0; i < -m.n; ++i) scroll += "\x1bM";
  }
  if (!whole) {
    scroll += "\x1b[r";
    after.row = top_;
    after.col = 0;
  }

  size_t plain = rows_cost(st_, size_.cols, top_, charset_, shown_, want_, m.top, m.bottom);
  size_t with =
      scroll.size() + rows_cost(after, size_.cols, top_, charset_, moved, want_, m.top, m.bottom);
  if (with >= plain) return false;
  out += scroll;
  st_ = after;
  shown_ = moved;
  return true;
}

void Renderer::append_clear(std::string& out, std::string_view clear, int rows) const {
  if (!keep_pictures_) {
    out += clear;
    return;
  }
  // ED 2 would delete the picture under the text, which the screen shows again (also once a
  // window too small has grown): each line is erased instead.
  out += clear.substr(0, clear.size() - 4);  // without the ED 2
  for (int r = 0; r < rows; ++r) {
    if (r) out += "\r\n";
    out += "\x1b[K";
  }
  out += "\x1b[H";
}

std::string Renderer::notice(TerminalSize size) {
  std::string out(sync_ ? SYNC_BEGIN : "");
  append_clear(out, CLEAR, size.rows);
  if (!warning_.empty()) {
    // A terminal that cannot show the screen's text is told so in plain ASCII, alone: its
    // lines, then the size where that is too small as well.
    std::string text = warning_;
    if (!fits(size)) {
      text += "\nWindow " + std::to_string(size.cols) + 'x' + std::to_string(size.rows) +
              ": make it 80x24 or larger; keys do nothing until then.";
    }
    std::string_view rest = text;
    for (int r = 0; r < size.rows && !rest.empty(); ++r) {
      const size_t end = rest.find('\n');
      out += cup(r, 0);
      out += rest.substr(0, std::min<size_t>(end, static_cast<size_t>(size.cols)));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  } else {
    std::string text = reinterpret_cast<const char*>(u8"画面を 80x24 以上にしてください（いま ");
    text += std::to_string(size.cols) + 'x' + std::to_string(size.rows);
    text += reinterpret_cast<const char*>(u8"、キー無効）");
    std::string_view s = text;
    int width = 0;
    for (size_t i = 0, len = 0; i < s.size(); i += len) {
      width += utf8_width(s, i, len);
      if (width > size.cols) break;
      char32_t cp = 0;
      if (decode_utf8(s, i, cp) != 0) append_encoded(cp, charset_, out);
    }
  }
  out += "\x1b[?25l";
  if (sync_) out += SYNC_END;
  st_ = State{};
  st_.sgr = DEFAULT_COLOUR;
  st_.cursor_visible = 0;
  return out;
}

void Renderer::draw_changed_rows(const TextVram& v, int page, std::array<bool, ROWS>& changed) {
  const int base = page * TextVram::PAGE_CELLS;
  for (int r = 0; r < ROWS; ++r) {
    auto chars = v.chars.begin() + base + r * COLS;
    auto attrs = v.attrs.begin() + base + r * COLS;
    changed[r] = page != raw_page_ || !std::equal(chars, chars + COLS, raw_chars_[r].begin()) ||
                 !std::equal(attrs, attrs + COLS, raw_attrs_[r].begin());
    if (!changed[r]) continue;
    std::copy_n(chars, COLS, raw_chars_[r].begin());
    std::copy_n(attrs, COLS, raw_attrs_[r].begin());
    draw_row(v, page, r, want_[r], ambiguous_, charset_);
    // A picture under the text is drawn over every cell's background, a reversed bar's too:
    // a reversed cell shows as its colour, underlined.
    if (keep_pictures_) {
      for (DrawnCell& d : want_[r]) {
        if (d.sgr & SGR_REVERSE)
          d.sgr = static_cast<uint8_t>((d.sgr & ~SGR_REVERSE) | SGR_UNDERLINE);
      }
    }
  }
  raw_page_ = page;
}

std::string Renderer::follow_view(int rows) {
  if (picture_id_ == 0 || rows == picture_rows_) return {};
  const bool placed = picture_rows_ != 0;
  picture_rows_ = rows;
  if (rows == 0) return placed ? terminal_picture_off(picture_id_) : std::string();
  return terminal_picture_place(picture_id_, rows);
}

std::string Renderer::frame(const TextVram& v, std::span<const VramMove> moves, TerminalSize size) {
  if (size.cols <= 0 || size.rows <= 0) size = {COLS, ROWS};  // unknown: assume it fits
  bool same_size = size.cols == size_.cols && size.rows == size_.rows;
  if (!fits(size) || !warning_.empty()) {
    if (notice_ && same_size) return {};
    known_ = false;
    notice_ = true;
    size_ = size;
    return follow_view(0) + notice(size);
  }
  const std::string placement = follow_view(size.rows < ROWS ? ROWS - 1 : ROWS);

  const int page = v.displayed_page ? 1 : 0;
  const int top = size.rows < ROWS ? ROWS - size.rows : 0;
  if (top != top_) {
    top_ = top;
    known_ = false;
  }
  std::array<bool, ROWS> changed;
  draw_changed_rows(v, page, changed);

  std::string body;
  bool painted = false;
  if (!known_ || notice_ || !same_size) {
    // A terminal of the screen's size is cleared black at once; a larger one keeps its own
    // background, and the rows are painted black over it.
    bool exact = size.cols == COLS && size.rows == ROWS - top_;
    const std::string clear_black = "\x1b[0;" + std::string(black()) + "m\x1b[r\x1b[H\x1b[2J";
    append_clear(body, exact ? std::string_view(clear_black) : CLEAR, size.rows);
    st_.sgr = exact ? DEFAULT_COLOUR | BLACK_BG : DEFAULT_COLOUR;
    st_.row = top_;
    st_.col = 0;
    for (DrawnRow& row : shown_) row.fill(exact ? BLANK : USER_BLANK);
    known_ = true;
    notice_ = false;
    size_ = size;
    painted = true;
    changed.fill(true);
  } else {
    for (const VramMove& m : moves) {
      if ((m.page ? 1 : 0) != page || !apply_move(body, m)) continue;
      painted = true;
      std::fill(changed.begin() + std::max<int>(m.top, top_), changed.begin() + m.bottom + 1, true);
    }
  }

  // Every other row the terminal shows as it should: each frame ends with
  // shown_ == want_.
  Emitter e(body, st_, size_.cols, top_, charset_, black());
  size_t before = body.size();
  if (!keep_pictures_) erase_all_if_blank(e, body, size_, top_, shown_, want_);
  for (int r = top_; r < ROWS; ++r) {
    if (changed[r]) emit_row(e, shown_[r], want_[r], r);
  }
  painted |= body.size() != before;

  int cell = v.cursor_cell - page * TextVram::PAGE_CELLS;
  if (v.cursor_shown && cell >= top_ * COLS && cell < ROWS * COLS) {
    e.move_to(cell / COLS, cell % COLS);
    int shape = static_cast<int>(v.cursor_shape);
    if (st_.cursor_shape != shape) {
      // Blinking, as the PC-98's cursor: an underline while inserting, a block
      // overwriting.
      body += v.cursor_shape == CursorShape::Underline ? "\x1b[3 q" : "\x1b[1 q";
      st_.cursor_shape = shape;
    }
    if (st_.cursor_visible != 1) body += "\x1b[?25h";
    st_.cursor_visible = 1;
  } else if (st_.cursor_visible != 0) {
    body += "\x1b[?25l";
    st_.cursor_visible = 0;
  }

  body += placement;
  // A small update reaches the terminal in one read and cannot tear; only a larger one is worth
  // the 16 bytes of synchronized output.
  if (!painted || !sync_ || body.size() < SYNC_WORTH_BYTES) return body;
  return std::string(SYNC_BEGIN) + body + std::string(SYNC_END);
}

}  // namespace host
