// SPDX-License-Identifier: MIT
// The text screen: the current window's state, the cells of the display memory, and the field,
// flowing and centred output of Shift-JIS text with the in-string control pairs.
#include "screen/text.hh"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "host/sjis.hh"
#include "pc98/console.hh"
#include "pc98/vram.hh"

namespace screen {

namespace {

constexpr int COLS = host::TextVram::COLS;
constexpr int PAGE_CELLS = host::TextVram::PAGE_CELLS;
constexpr int CELLS = host::TextVram::CELLS;

constexpr uint8_t PAIR_BLANK = 0xFD;  // FDh n: n blank cells (fields), attribute n (flowing)
constexpr uint8_t PAIR_ATTR = 0xFE;   // FEh n: attribute n; FEh FFh the default one
constexpr uint8_t PAIR_CODE = 0xFF;   // FFh n: the cell code n
constexpr uint8_t DEFAULT_ATTR = 0xFF;
constexpr int TAB_CELLS = 4;

ScreenState g_screen;

bool is_pair(uint8_t b) { return b >= PAIR_BLANK; }
bool is_right_half(uint16_t code) { return code >= 0x8000; }

// Every write goes through here: a cell index outside the display memory is dropped, so a
// broken window state can spoil the picture but never memory.
void write_cell(int cell, uint16_t code, uint8_t attr) {
  if (cell < 0 || cell >= CELLS) return;
  auto& v = host::vram();
  v.chars[cell] = code;
  v.attrs[cell] = attr;
}

int cell_at(int row, int col) { return g_screen.origin + row * COLS + col; }

uint8_t low(uint16_t attr) { return static_cast<uint8_t>(attr & 0xFF); }

// Blanks n cells from `cell` with fill_char in cur_attr.
void blank_run(int cell, int n) {
  for (int i = 0; i < n; ++i) write_cell(cell + i, g_screen.fill_char, low(g_screen.cur_attr));
}

void blank_rows(int first, int count) {
  for (int r = first; r < first + count; ++r) blank_run(cell_at(r, 0), g_screen.win_width);
}

// Blanks from the cursor over n cells; a right half in the first cell takes its left half along,
// so no half character stays on screen. The left half must be inside the window.
void blank_from_cursor(int n) {
  int cell = cell_at(g_screen.cur_row, g_screen.cur_col);
  if (g_screen.cur_col > 0 && cell >= 0 && cell < CELLS &&
      is_right_half(host::vram().chars[cell])) {
    blank_run(cell - 1, 1);
  }
  blank_run(cell, n);
}

// Copies window row `from` onto row `to`, both planes.
void copy_row(int from, int to) {
  int src = cell_at(from, 0), dst = cell_at(to, 0), w = g_screen.win_width;
  if (std::min(src, dst) < 0 || std::max(src, dst) + w > CELLS) return;
  auto& v = host::vram();
  std::copy_n(v.chars.begin() + src, w, v.chars.begin() + dst);
  std::copy_n(v.attrs.begin() + src, w, v.attrs.begin() + dst);
}

// Moves window rows first..last by n (n > 0 up, n < 0 down) inside that band and tells the
// renderer; the rows left behind are the caller's to blank.
void move_rows(int first, int last, int n) {
  if (n > 0) {
    for (int r = first; r + n <= last; ++r) copy_row(r + n, r);
  } else {
    for (int r = last; r + n >= first; --r) copy_row(r + n, r);
  }
  int page = g_screen.origin >= PAGE_CELLS ? 1 : 0;
  int offset = g_screen.origin - page * PAGE_CELLS;
  int top = offset / COLS, left = offset % COLS;
  host::vram_note_move({page, top + first, top + last, left, left + g_screen.win_width - 1, n});
}

void set_cursor(int col, int row) {
  g_screen.cur_col = static_cast<int16_t>(col);
  g_screen.cur_row = static_cast<int16_t>(row);
}

// --- Flowing output -------------------------------------------------------------------------

void new_line() {
  if (g_screen.cur_row + 1 >= g_screen.win_height) {
    scroll_window(1);  // leaves the cursor at column 0 of the blank bottom row
  } else {
    set_cursor(0, g_screen.cur_row + 1);
  }
}

void flow_cell(uint16_t code, uint8_t attr) {
  if (g_screen.cur_col >= g_screen.win_width) new_line();
  write_cell(cell_at(g_screen.cur_row, g_screen.cur_col), code, attr);
  ++g_screen.cur_col;
  if (g_screen.cur_col >= g_screen.win_width) new_line();
}

void flow_wide(uint8_t lead, uint8_t trail, uint8_t attr) {
  if (g_screen.win_width < 2) return;  // a double-byte character cannot be shown at all
  if (g_screen.cur_col >= g_screen.win_width) new_line();
  if (g_screen.cur_col + 1 >= g_screen.win_width) flow_cell(g_screen.fill_char, attr);
  uint16_t left = sjis_to_cell(lead, trail);
  int cell = cell_at(g_screen.cur_row, g_screen.cur_col);
  write_cell(cell, left, attr);
  write_cell(cell + 1, left | 0x8000, attr);
  g_screen.cur_col = static_cast<int16_t>(g_screen.cur_col + 2);
  if (g_screen.cur_col >= g_screen.win_width) new_line();
}

// LF, TAB and BEL in flowing output; other control characters are skipped.
void flow_control(uint8_t c, uint8_t attr) {
  switch (c) {
    case '\n':
      new_line();
      break;
    case '\t':
      for (int i = 0; i < TAB_CELLS; ++i) flow_cell(g_screen.fill_char, attr);
      break;
    case '\a':
      host::console_bell();
      break;
    default:
      break;  // other control characters are skipped
  }
}

// Flowing output of s; with one_line it stops after the first LF. Returns where it stopped.
const char* flow(const char* s, bool one_line) {
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  uint8_t attr = low(g_screen.cur_attr);
  while (*p) {
    uint8_t c = *p;
    if (c < 0x20) {
      ++p;
      flow_control(c, attr);
      if (c == '\n' && one_line) break;
    } else if (is_pair(c)) {
      uint8_t n = p[1];
      if (n == 0) {
        ++p;
        break;
      }
      p += 2;
      if (c == PAIR_CODE) {
        flow_cell(n, attr);
      } else {
        attr = n == DEFAULT_ATTR ? low(g_screen.cur_attr) : n;
      }
    } else if (host::is_lead(c)) {
      if (p[1] == 0) {
        ++p;
        break;
      }
      flow_wide(c, p[1], attr);
      p += 2;
    } else {
      ++p;
      flow_cell(c, attr);
    }
  }
  return reinterpret_cast<const char*>(p);
}

// Cells one line of centred text takes (up to LF or the end); *end gets where the line stops.
int line_width(const char* s, const char** end) {
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  int width = 0;
  while (*p && *p != '\n') {
    uint8_t c = *p;
    if (c < 0x20) {
      width += c == '\t' ? TAB_CELLS : 0;
      ++p;
    } else if (is_pair(c) || host::is_lead(c)) {
      if (p[1] == 0) {
        ++p;
        break;
      }
      width += c == PAIR_CODE ? 1 : host::is_lead(c) ? 2 : 0;
      p += 2;
    } else {
      ++width;
      ++p;
    }
  }
  *end = reinterpret_cast<const char*>(p);
  return width;
}

}  // namespace

ScreenState& scr() { return g_screen; }

void screen_reset() { g_screen = ScreenState{}; }

uint16_t sjis_to_cell(uint8_t lead, uint8_t trail) {
  uint16_t jis = host::sjis_to_jis(lead, trail);
  unsigned j1 = jis >> 8, j2 = jis & 0xFF;
  return static_cast<uint16_t>(((j2 << 8) | (j1 - 0x20)) & 0xFFFF);
}

void cell_to_sjis(uint16_t cell, uint8_t& lead, uint8_t& trail) {
  unsigned j1 = (cell & 0xFF) + 0x20, j2 = (cell >> 8) & 0x7F;
  uint16_t sjis = host::jis_to_sjis(static_cast<uint16_t>((j1 << 8) | j2));
  lead = static_cast<uint8_t>(sjis >> 8);
  trail = static_cast<uint8_t>(sjis & 0xFF);
}

void locate(int x, int y) {
  int col = x <= 0 ? 0 : std::min<int>(x, g_screen.win_width) - 1;
  int row = y <= 0 ? 0 : std::min<int>(y, g_screen.win_height) - 1;
  set_cursor(std::max(col, 0), std::max(row, 0));
}

void erase_to_eol() { blank_from_cursor(g_screen.win_width - g_screen.cur_col); }

void erase_cells(int n) {
  if (n > 0) {
    blank_from_cursor(std::min(n, g_screen.win_width - g_screen.cur_col));
  } else if (n == 0) {
    g_screen.cur_col = 0;
    blank_run(cell_at(g_screen.cur_row, 0), g_screen.win_width);
  }
}

void clear_below() {
  blank_rows(g_screen.cur_row, g_screen.win_height - g_screen.cur_row);
  g_screen.cur_col = 0;
}

void clear_window() {
  blank_rows(0, g_screen.win_height);
  set_cursor(0, 0);
}

void delete_line() {
  int last = g_screen.win_height - 1;
  if (g_screen.cur_row < last) move_rows(g_screen.cur_row, last, 1);
  blank_rows(last, 1);
}

void insert_line() {
  int last = g_screen.win_height - 1;
  if (g_screen.cur_row < last) move_rows(g_screen.cur_row, last, -1);
  blank_rows(g_screen.cur_row, 1);
  g_screen.cur_col = 0;
}

void scroll_window(int n) {
  int h = g_screen.win_height;
  if (n == 0 || h <= 0) return;
  if (n >= h || -n >= h) {
    blank_rows(0, h);
    set_cursor(0, 0);
  } else if (n > 0) {
    move_rows(0, h - 1, n);
    blank_rows(h - n, n);
    set_cursor(0, h - n);
  } else {
    move_rows(0, h - 1, n);
    blank_rows(0, -n);
    set_cursor(0, 0);
  }
}

void scroll_rows(int a, int b, int n) {
  // The band is kept inside the window, so the scroll never writes outside it.
  a = std::max(a, 1);
  b = std::min<int>(b, g_screen.win_height);
  if (a > b) return;
  int origin = g_screen.origin;
  int16_t height = g_screen.win_height;
  g_screen.origin += (a - 1) * COLS;
  g_screen.win_height = static_cast<int16_t>(b - a + 1);
  scroll_window(n);
  g_screen.origin = origin;
  g_screen.win_height = height;
  g_screen.cur_row = static_cast<int16_t>(g_screen.cur_row + a - 1);
}

void set_cell_attrs(uint8_t attr, int n) {
  int col = g_screen.cur_col;
  if (n == 0) {
    col = 0;
    n = g_screen.win_width;
  } else {
    n = std::min(n, g_screen.win_width - col);
  }
  auto& v = host::vram();
  for (int i = 0, cell = cell_at(g_screen.cur_row, col); i < n; ++i, ++cell) {
    if (cell >= 0 && cell < CELLS) v.attrs[cell] = attr;
  }
}

void put_char(uint8_t c) {
  // Every byte from 20h up is one cell here, lead bytes and pair bytes included.
  if (c >= 0x20) {
    flow_cell(c, low(g_screen.cur_attr));
  } else if (c != 0) {
    flow_control(c, low(g_screen.cur_attr));
  }
}

void put_text(const char* s) { flow(s, false); }

const char* put_centered(const char* s) {
  while (*s) {
    const char* end;
    int width = line_width(s, &end);
    if (width > g_screen.win_width) return s;
    g_screen.cur_col = static_cast<int16_t>((g_screen.win_width - width) / 2);
    s = flow(s, true);
  }
  return s;
}

namespace {

// How field output writes the blanks of TAB and FDh n.
enum class Blanks {
  Field,  // blank cells in the current attribute
  Frame,  // frame line cells: they keep the frame attribute whatever FEh n did
  Ruled,  // two-cell frame pieces (blank, then its right half), n / 2 of them, likewise
};

const char* field_core(const char* s, int cell, int n, uint8_t attr, uint16_t blank, Blanks kind,
                       int* cells_written, bool* line_feed) {
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  uint8_t cur = attr;
  int used = 0;
  bool lf = false;
  auto put_in = [&](uint16_t code, uint8_t a) { write_cell(cell + used++, code, a); };
  auto put = [&](uint16_t code) { put_in(code, cur); };
  auto blanks = [&](int count) {
    if (n - used <= count) return false;
    if (kind == Blanks::Ruled) {
      for (int i = 0; i < count / 2; ++i) put_in(blank, attr), put_in(blank | 0x8000, attr);
    } else {
      for (int i = 0; i < count; ++i) put_in(blank, kind == Blanks::Frame ? attr : cur);
    }
    return true;
  };
  while (used < n && *p) {
    uint8_t c = *p;
    if (c < 0x20) {
      ++p;
      if (c == '\n') {
        lf = true;
        break;
      }
      if (c == '\t' && !blanks(TAB_CELLS)) break;
      if (c == '\a') host::console_bell();
    } else if (is_pair(c)) {
      uint8_t param = p[1];
      if (param == 0) {
        ++p;
        break;
      }
      p += 2;
      if (c == PAIR_CODE) {
        put(param);
      } else if (c == PAIR_ATTR) {
        cur = param == DEFAULT_ATTR ? attr : param;
      } else if (!blanks(param)) {
        break;
      }
    } else if (host::is_lead(c)) {
      if (p[1] == 0) {
        ++p;
        break;
      }
      if (n - used == 1) break;  // the character is not split: it stays for the next line
      uint16_t left = sjis_to_cell(c, p[1]);
      put(left);
      put(left | 0x8000);
      p += 2;
    } else {
      put(c);
      ++p;
    }
  }
  if (cells_written) *cells_written = used;
  if (line_feed) *line_feed = lf;
  return reinterpret_cast<const char*>(p);
}

}  // namespace

const char* field_output(const char* s, int cell, int n, uint8_t attr, uint16_t blank,
                         int* cells_written, bool* line_feed) {
  return field_core(s, cell, n, attr, blank, Blanks::Frame, cells_written, line_feed);
}

const char* ruled_field_output(const char* s, int cell, int n, uint8_t attr, uint16_t piece,
                               int* cells_written, bool* line_feed) {
  return field_core(s, cell, n, attr, piece, Blanks::Ruled, cells_written, line_feed);
}

const char* put_field(const char* s, int n, uint8_t attr) {
  n = std::min(n, g_screen.win_width - g_screen.cur_col);
  if (n <= 0) return s;
  int cell = cell_at(g_screen.cur_row, g_screen.cur_col);
  int used = 0;
  const char* rest =
      field_core(s, cell, n, attr, g_screen.fill_char, Blanks::Field, &used, nullptr);
  for (int i = used; i < n; ++i) write_cell(cell + i, g_screen.fill_char, attr);
  return rest;
}

const char* put_at(int x, int y, const char* s) {
  if (x < 1 || x > g_screen.win_width || y < 1 || y > g_screen.win_height) return s;
  return field_core(s, cell_at(y - 1, x - 1), g_screen.win_width - (x - 1), low(g_screen.cur_attr),
                    g_screen.fill_char, Blanks::Field, nullptr, nullptr);
}

int print_at(int x, int y, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return n;
  // Text too long for the buffer is cut before a character that lost its trail byte.
  int kept = 0, end = std::min<int>(n, sizeof buffer - 1);
  while (kept < end) {
    int step = host::is_lead(static_cast<uint8_t>(buffer[kept])) ? 2 : 1;
    if (kept + step > end) break;
    kept += step;
  }
  buffer[kept] = '\0';
  put_at(x, y, buffer);
  return kept;
}

void clear_text_screen(int page) {
  const host::ConsoleState& console = host::console_state();
  int start = 0, count = 0;
  if (page == 0) {
    count = std::clamp(console.rows, 1, host::TextVram::ROWS) * COLS;
    host::console_set_cursor(0, 0);
  } else {
    start = PAGE_CELLS;
    count = host::TextVram::ROWS * COLS;
  }
  for (int i = start; i < start + count; ++i) write_cell(i, console.blank, console.attr);
}

void text_cursor(int on) {
  if (on) {
    int cell = cell_at(g_screen.cur_row, g_screen.cur_col);
    host::vram().cursor_cell = std::clamp(cell, 0, CELLS - 1);
  }
  host::hw_cursor_visible(on != 0);
}

// --- Byte strings ---------------------------------------------------------------------------

void replace_pair(char* s, const char pair[2], char value) {
  // Walks by characters, so the trail byte of one character and the next byte are never taken
  // for a pair.
  auto* p = reinterpret_cast<uint8_t*>(s);
  while (*p) {
    if (p[0] == static_cast<uint8_t>(pair[0]) && p[1] == static_cast<uint8_t>(pair[1])) {
      p[0] = p[1] = static_cast<uint8_t>(value);
      p += 2;
    } else {
      p += host::is_lead(*p) && p[1] ? 2 : 1;
    }
  }
}

}  // namespace screen
