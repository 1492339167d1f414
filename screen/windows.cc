// SPDX-License-Identifier: MIT
// Pop-up windows: each window keeps in its save buffer what it covers while shown, and its own
// cells while hidden; showing and hiding swap the two, so a window is never drawn twice.
#include "screen/windows.hh"

#include <algorithm>
#include <memory>
#include <new>

#include "pc98/vram.hh"
#include "screen/text.hh"

namespace screen {

struct WindowRecord {
  int16_t page, left, top, right, bottom;
  int16_t width, height;                 // outer size
  int16_t saved_col = 0, saved_row = 0;  // screen state while another window is current
  uint16_t saved_attr = 0, saved_fill = 0;
  int id = 0;
  int16_t state = 0;                        // SHOWN, HIDDEN or MARKED
  int16_t frame_cells = 2;                  // 2 for a FrameSet frame, 4 for the ruled one
  std::unique_ptr<uint16_t[]> save_buffer;  // H x (W + 1) x 2 words
  WindowRecord* below = nullptr;
  WindowRecord* above = nullptr;
  int position = 0;  // cell of the outer top-left corner (page 1 adds 2048)
};

namespace {

constexpr int COLS = host::TextVram::COLS;
constexpr int PAGE_CELLS = host::TextVram::PAGE_CELLS;
constexpr int16_t SHOWN = 0, HIDDEN = 1, MARKED = -1;

// The two-cell pieces of the ruled frame, by JIS code (row 2Ch).
constexpr uint16_t RULE_HORIZONTAL = 0x2C25, RULE_VERTICAL = 0x2C27;
constexpr uint16_t RULE_TOP_LEFT = 0x2C33, RULE_TOP_RIGHT = 0x2C37;
constexpr uint16_t RULE_BOTTOM_LEFT = 0x2C3B, RULE_BOTTOM_RIGHT = 0x2C3F;
constexpr uint16_t RULE_LEFT_TEE = 0x2C47, RULE_RIGHT_TEE = 0x2C4F;
constexpr uint16_t RULE_TEE_DOWN = 0x2C57, RULE_TEE_UP = 0x2C5F, RULE_CROSS = 0x2C6F;

WindowRecord* g_top = nullptr;
// The window whose inner area the screen state describes. It is the top of the list, except
// after the top was deleted over a hidden window: then the first shown window below is current
// while the hidden one stays the top, and the current one must still get its state saved.
WindowRecord* g_current = nullptr;
int g_fail_allocation = 0;  // tests: the allocation that fails (1 record, 2 buffer), 0 none

constexpr uint16_t left_half(uint16_t jis) {
  return static_cast<uint16_t>(((jis & 0xFF) << 8) | ((jis >> 8) - 0x20));
}
bool is_right_half(uint16_t code) { return code >= 0x8000; }
bool is_left_half(uint16_t code) { return code >= 0x100 && code < 0x8000; }

bool fail_now(int which) {
  if (g_fail_allocation != which) return false;
  g_fail_allocation = 0;
  return true;
}

auto& chars() { return host::vram().chars; }
auto& attrs() { return host::vram().attrs; }

int row_cell(const WindowRecord& w, int r) { return w.position + r * COLS; }
uint16_t* char_block(WindowRecord& w, int r) { return &w.save_buffer[2 * r * w.width]; }
uint16_t* attr_block(WindowRecord& w, int r) { return char_block(w, r) + w.width; }
uint16_t* right_edge(WindowRecord& w) { return &w.save_buffer[2 * w.width * w.height]; }
uint16_t* left_edge(WindowRecord& w) { return right_edge(w) + w.height; }

// --- Saving, swapping, restoring ------------------------------------------------------------

// Saves the cells just outside the window and blanks (code 0000h) a half character whose other
// half the window now covers.
void edge_fix_up(WindowRecord& w) {
  for (int r = 0; r < w.height; ++r) {
    if (w.right < COLS) {
      uint16_t& cell = chars()[row_cell(w, r) + w.width];
      right_edge(w)[r] = cell;
      if (is_right_half(cell)) cell = 0;
    }
    if (w.left > 1) {
      uint16_t& cell = chars()[row_cell(w, r) - 1];
      left_edge(w)[r] = cell;
      if (is_left_half(cell)) cell = 0;
    }
  }
}

// Puts back the halves that edge_fix_up blanked.
void edge_restore(WindowRecord& w) {
  for (int r = 0; r < w.height; ++r) {
    if (w.right < COLS && is_right_half(right_edge(w)[r])) {
      chars()[row_cell(w, r) + w.width] = right_edge(w)[r];
    }
    if (w.left > 1 && is_left_half(left_edge(w)[r])) {
      chars()[row_cell(w, r) - 1] = left_edge(w)[r];
    }
  }
}

void save_under(WindowRecord& w) {
  for (int r = 0; r < w.height; ++r) {
    std::copy_n(&chars()[row_cell(w, r)], w.width, char_block(w, r));
    std::copy_n(&attrs()[row_cell(w, r)], w.width, attr_block(w, r));
  }
  edge_fix_up(w);
}

void swap_cells(WindowRecord& w) {
  for (int r = 0; r < w.height; ++r) {
    std::swap_ranges(char_block(w, r), char_block(w, r) + w.width, &chars()[row_cell(w, r)]);
    std::swap_ranges(attr_block(w, r), attr_block(w, r) + w.width, &attrs()[row_cell(w, r)]);
  }
}

void swap_in(WindowRecord& w) {
  swap_cells(w);
  edge_fix_up(w);
  w.state = SHOWN;
}

void swap_out(WindowRecord& w) {
  swap_cells(w);
  edge_restore(w);
}

// Puts back what lay under a shown window, giving up its own cells.
void restore_under(WindowRecord& w) {
  for (int r = 0; r < w.height; ++r) {
    std::copy_n(char_block(w, r), w.width, &chars()[row_cell(w, r)]);
    std::copy_n(attr_block(w, r), w.width, &attrs()[row_cell(w, r)]);
  }
  edge_restore(w);
}

// --- The list and the screen state ----------------------------------------------------------

WindowRecord* find_id(int id) {
  for (WindowRecord* w = g_top; w; w = w->below) {
    if (w->id == id) return w;
  }
  return nullptr;
}

// Id 0 is the top of the list, whatever its state.
WindowRecord* find(int id) { return id == 0 ? g_top : find_id(id); }

void unlink(WindowRecord& w) {
  if (w.above) w.above->below = w.below;
  if (w.below) w.below->above = w.above;
  if (g_top == &w) g_top = w.below;
  w.above = w.below = nullptr;
}

void link_top(WindowRecord& w) {
  w.below = g_top;
  w.above = nullptr;
  if (g_top) g_top->above = &w;
  g_top = &w;
}

// Moves origin, showing the other page when the new origin lies on it.
void set_origin(int origin) {
  ScreenState& s = scr();
  int old_page = s.origin >= PAGE_CELLS, new_page = origin >= PAGE_CELLS;
  s.origin = origin;
  if (old_page != new_page && s.screen_rows <= 25) host::vram().displayed_page = new_page;
}

int inner_origin(const WindowRecord& w) { return w.position + COLS + w.frame_cells / 2; }

void save_state(WindowRecord& w) {
  const ScreenState& s = scr();
  w.saved_col = s.cur_col;
  w.saved_row = s.cur_row;
  w.saved_attr = s.cur_attr;
  w.saved_fill = s.fill_char;
}

void load_state(WindowRecord& w) {
  ScreenState& s = scr();
  s.cur_col = w.saved_col;
  s.cur_row = w.saved_row;
  s.cur_attr = w.saved_attr;
  s.fill_char = w.saved_fill;
  s.win_width = static_cast<int16_t>(w.width - w.frame_cells);
  s.win_height = static_cast<int16_t>(w.height - 2);
  set_origin(inner_origin(w));
  g_current = &w;
}

// Before another window becomes current.
void save_current() {
  if (g_current && g_current->state == SHOWN) save_state(*g_current);
}

void make_top(WindowRecord& w) {
  if (g_top == &w) return;
  unlink(w);
  link_top(w);
}

// The first shown window from w down becomes current; 0 (and origin at the start of page 0)
// when there is none.
int current_from(WindowRecord* w, bool raise) {
  for (; w; w = w->below) {
    if (w->state != SHOWN) continue;
    if (raise && w != g_top) {
      unlink(*w);
      link_top(*w);
    }
    load_state(*w);
    return w->id;
  }
  g_current = nullptr;
  set_origin(0);
  return 0;
}

int top_result() { return g_top && g_top->state == SHOWN ? g_top->id : 0; }

// --- Overlap --------------------------------------------------------------------------------

// x overlaps w's outer rectangle widened by one column on each side.
bool overlaps(const WindowRecord& x, const WindowRecord& w) {
  return x.right >= w.left - 1 && x.left <= w.right + 1 && x.bottom >= w.top && x.top <= w.bottom;
}

bool mark_above(const WindowRecord& w, const WindowRecord& t) {
  bool any = false;
  for (WindowRecord* x = w.above; x; x = x->above) {
    if (x->state == SHOWN && x->page == t.page && overlaps(*x, w)) {
      x->state = MARKED;
      any = true;
    }
  }
  return any;
}

// For a shown window t below the top: takes t off the screen while every window above it that
// covers it (or covers one that does) stays as it was. Returns whether t was covered; when not,
// nothing changed and t is still on screen.
bool take_out_covered(WindowRecord& t) {
  bool any = mark_above(t, t);
  for (WindowRecord* w = t.above; w && w != g_top; w = w->above) {
    if (w->state == MARKED) any = mark_above(*w, t) || any;
  }
  if (!any) return false;
  t.state = MARKED;
  for (WindowRecord* w = g_top; w; w = w->below) {
    if (w->state == MARKED) swap_out(*w);
    if (w == &t) break;
  }
  for (WindowRecord* w = t.above; w; w = w->above) {
    if (w->state == MARKED) swap_in(*w);
  }
  return true;
}

// --- Frames ---------------------------------------------------------------------------------

void put(int cell, uint16_t code, uint8_t attr) {
  chars()[cell] = code;
  attrs()[cell] = attr;
}

void put_piece(int cell, uint16_t jis, uint8_t attr) {
  put(cell, left_half(jis), attr);
  put(cell + 1, left_half(jis) | 0x8000, attr);
}

// A title line of a FrameSet frame: field output with the horizontal code as the blank, the rest
// of the line horizontal. Returns the text for the bottom line when this one ended with LF.
const char* frame_title(const char* title, int cell, int n, uint8_t attr, uint16_t horizontal) {
  int used = 0;
  bool line_feed = false;
  const char* rest = field_output(title, cell, n, attr, horizontal, &used, &line_feed);
  for (int i = used; i < n; ++i) put(cell + i, horizontal, attr);
  return line_feed ? rest : "";
}

void draw_frame(const WindowRecord& w, uint8_t attr, const FrameSet& f, const char* title) {
  int top = w.position, bottom = row_cell(w, w.height - 1), last = w.width - 1;
  put(top, f.top_left, attr);
  put(top + last, f.top_right, attr);
  put(bottom, f.bottom_left, attr);
  put(bottom + last, f.bottom_right, attr);
  for (int r = 1; r < w.height - 1; ++r) {
    put(row_cell(w, r), f.vertical, attr);
    put(row_cell(w, r) + last, f.vertical, attr);
  }
  const char* second = frame_title(title, top + 1, w.width - 2, attr, f.horizontal);
  frame_title(second, bottom + 1, w.width - 2, attr, f.horizontal);
}

// The same for the ruled frame, whose blanks are two-cell pieces; an odd cell left over becomes a
// space before them.
const char* ruled_title(const char* title, int cell, int n, uint8_t attr) {
  int used = 0;
  bool line_feed = false;
  const char* rest =
      ruled_field_output(title, cell, n, attr, left_half(RULE_HORIZONTAL), &used, &line_feed);
  if ((n - used) % 2) put(cell + used++, 0x20, attr);
  for (; used + 1 < n; used += 2) put_piece(cell + used, RULE_HORIZONTAL, attr);
  return line_feed ? rest : "";
}

void draw_ruled_frame(const WindowRecord& w, uint8_t attr, const char* title) {
  int top = w.position, bottom = row_cell(w, w.height - 1), last = w.width - 2;
  put_piece(top, RULE_TOP_LEFT, attr);
  put_piece(top + last, RULE_TOP_RIGHT, attr);
  put_piece(bottom, RULE_BOTTOM_LEFT, attr);
  put_piece(bottom + last, RULE_BOTTOM_RIGHT, attr);
  for (int r = 1; r < w.height - 1; ++r) {
    put_piece(row_cell(w, r), RULE_VERTICAL, attr);
    put_piece(row_cell(w, r) + last, RULE_VERTICAL, attr);
  }
  const char* second = ruled_title(title, top + 2, w.width - 4, attr);
  ruled_title(second, bottom + 2, w.width - 4, attr);
}

// --- Opening --------------------------------------------------------------------------------

// A frame that fits on its page with room for the frame itself; anything else is refused,
// since its cells would lie outside the display memory.
bool valid(const WindowGeometry& g, int frame_cells) {
  return g.left >= 1 && g.right <= COLS && g.right - g.left + 1 >= frame_cells && g.top >= 1 &&
         g.bottom <= host::TextVram::ROWS && g.bottom - g.top + 1 >= 2;
}

// Steps 1-5 of opening: the record with what lies under it saved; not yet linked or drawn.
WindowRecord* create(int id, const WindowGeometry& g, int frame_cells) {
  if (find_id(id) || !valid(g, frame_cells)) return nullptr;
  WindowRecord* w = fail_now(1) ? nullptr : new (std::nothrow) WindowRecord;
  if (!w) return nullptr;
  w->page = g.page ? 1 : 0;
  w->left = g.left;
  w->top = g.top;
  w->right = g.right;
  w->bottom = g.bottom;
  w->width = static_cast<int16_t>(g.right - g.left + 1);
  w->height = static_cast<int16_t>(g.bottom - g.top + 1);
  w->frame_cells = static_cast<int16_t>(frame_cells);
  w->position = w->page * PAGE_CELLS + (g.top - 1) * COLS + (g.left - 1);
  size_t words = static_cast<size_t>(w->height) * (w->width + 1) * 2;
  if (!fail_now(2)) w->save_buffer.reset(new (std::nothrow) uint16_t[words]);
  if (!w->save_buffer) {
    delete w;
    return nullptr;
  }
  save_under(*w);
  w->state = SHOWN;
  w->id = id;
  return w;
}

// Steps 6-8: the new window on top, current and cleared.
void enter(WindowRecord& w, uint8_t attr, uint16_t fill) {
  save_current();
  link_top(w);
  g_current = &w;
  ScreenState& s = scr();
  s.cur_attr = attr;
  s.win_width = static_cast<int16_t>(w.width - w.frame_cells);
  s.win_height = static_cast<int16_t>(w.height - 2);
  set_origin(inner_origin(w));
  s.fill_char = w.id >= 10000 ? fill : 0x20;
  clear_window();
}

}  // namespace

WindowRecord* open_window(int id, const WindowGeometry& geometry, uint8_t attr, uint8_t frame_attr,
                          const FrameSet& frame, const char* title, uint16_t fill) {
  WindowRecord* w = create(id, geometry, 2);
  if (!w) return nullptr;
  enter(*w, attr, fill);
  draw_frame(*w, frame_attr, frame, title ? title : "");
  return w;
}

WindowRecord* open_ruled_window(int id, const WindowGeometry& geometry, uint8_t attr,
                                uint8_t frame_attr, const char* title, uint16_t fill) {
  WindowRecord* w = create(id, geometry, 4);
  if (!w) return nullptr;
  enter(*w, attr, fill);
  draw_ruled_frame(*w, frame_attr, title ? title : "");
  return w;
}

WindowRecord* activate_window(int id) {
  WindowRecord* w = find(id);
  if (!w) return nullptr;
  if (w == g_top && w->state == SHOWN) return w;
  if (w->state == HIDDEN || take_out_covered(*w)) swap_in(*w);
  save_current();
  make_top(*w);
  load_state(*w);
  return w;
}

int hide_window(int id) {
  WindowRecord* w = find(id);
  if (!w) return -1;
  if (w->state == HIDDEN) return top_result();
  if (w == g_top || !take_out_covered(*w)) swap_out(*w);
  w->state = HIDDEN;
  if (w != g_top) return g_top->id;
  save_state(*w);
  return current_from(w->below, true);
}

int delete_window(int id) {
  WindowRecord* w = find(id);
  if (!w) return -1;
  bool was_top = w == g_top;
  if (w->state == SHOWN && (was_top || !take_out_covered(*w))) restore_under(*w);
  WindowRecord* below = w->below;
  if (w == g_current) g_current = nullptr;
  unlink(*w);
  delete w;
  if (!was_top) return top_result();
  return current_from(below, false);
}

void close_all_windows() {
  while (WindowRecord* w = g_top) {
    if (w->state == SHOWN) restore_under(*w);
    unlink(*w);
    delete w;
  }
  g_current = nullptr;
  set_origin(0);
}

void draw_rule(int n) {
  const ScreenState& s = scr();
  WindowRecord* w = g_top;
  // Only a shown ruled window has the two-cell frame pieces this joins to.
  if (!w || w->state != SHOWN || w->frame_cells != 4 || n < 1 || n > s.win_height) return;
  int row = s.origin + (n - 1) * COLS;
  uint8_t attr = static_cast<uint8_t>(attrs()[row - 1]);
  uint16_t vertical = left_half(RULE_VERTICAL);
  put_piece(row - 2, RULE_LEFT_TEE, attr);
  int col = 0;
  for (; col + 1 < s.win_width; col += 2) {
    int cell = row + col;
    bool up = chars()[cell - COLS] == vertical, down = chars()[cell + COLS] == vertical;
    put_piece(cell,
              up && down ? RULE_CROSS
              : up       ? RULE_TEE_UP
              : down     ? RULE_TEE_DOWN
                         : RULE_HORIZONTAL,
              attr);
  }
  if (col < s.win_width) put(row + col, 0x20, attr);
  put_piece(row + s.win_width, RULE_RIGHT_TEE, attr);
}

int window_id(const WindowRecord* w) { return w ? w->id : 0; }

int window_count() {
  int n = 0;
  for (WindowRecord* w = g_top; w; w = w->below) ++n;
  return n;
}

namespace testing {
void fail_window_allocation(int which) { g_fail_allocation = which; }
}  // namespace testing

}  // namespace screen
