// SPDX-License-Identifier: MIT
// The one-line editor. The cells of the field on screen are the edit buffer: text is typed,
// moved and deleted in the display memory, double-byte characters as two-cell units, and turned
// back into Shift-JIS bytes only when editing ends. Keys come from the console view of the
// keyboard, where the editing keys send ESC-prefixed codes while a line is edited.
#include "screen/editor.hh"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/sjis.hh"
#include "pc98/console.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/text.hh"

namespace screen {

const KeyDefinition EDIT_KEY_TABLE[EDIT_KEY_COUNT] = {
    KeyDefinition{},            // ROLL UP
    KeyDefinition{},            // ROLL DOWN
    KeyDefinition{0x1B, 0x16},  // INS: as ^V
    KeyDefinition{0x1B, 0x07},  // DEL: as ^G
    KeyDefinition{0x1B, 0x7D},  // up arrow: ends the edit with '}'
    KeyDefinition{0x1B, 0x13},  // left arrow: as ^S
    KeyDefinition{0x1B, 0x04},  // right arrow: as ^D
    KeyDefinition{0x1B, 0x7E},  // down arrow: ends the edit with '~'
    KeyDefinition{},            // HOME/CLR
    KeyDefinition{0x1B, 0x0A},  // HELP: as ^J
    KeyDefinition{},            // SHIFT + HOME/CLR
};

namespace {

enum Action : int {
  NOTHING = 0,
  LEFT = 1,
  RIGHT = 2,
  HOME = 3,
  END = 4,
  CLEAR = 5,
  KILL = 6,
  RESTART = 7,
  TOGGLE_MODE = 8,
  DELETE = 9,
  BACKSPACE = 10,
  FINISH = 11,
  ESC_PREFIX = 12,
  CANCEL = 13,
  LEFT_OR_FINISH = 14,
  RIGHT_OR_FINISH = 15,
  BACKSPACE_OR_FINISH = 16,
  FIRST_CALLOUT = 20,
  LAST_CALLOUT = 27,
};

constexpr int CALLOUT_COUNT = LAST_CALLOUT - FIRST_CALLOUT + 1;

struct StartKeys {
  uint8_t table[32] = {};
  constexpr StartKeys() {
    table[0x01] = HOME;         // ^A
    table[0x04] = RIGHT;        // ^D
    table[0x06] = END;          // ^F
    table[0x07] = DELETE;       // ^G
    table[0x08] = BACKSPACE;    // ^H
    table[0x0B] = KILL;         // ^K
    table[0x0D] = FINISH;       // ^M
    table[0x13] = LEFT;         // ^S
    table[0x15] = RESTART;      // ^U
    table[0x16] = TOGGLE_MODE;  // ^V
    table[0x19] = CLEAR;        // ^Y
    table[0x1B] = ESC_PREFIX;   // ESC
  }
};
constexpr StartKeys START_KEYS;

// What stays between calls: the mode, the key table and the call-out slots.
struct EditorState {
  bool insert = true;
  uint8_t keys[32];
  EditCallback callouts[CALLOUT_COUNT] = {};
  EditorState() { std::memcpy(keys, START_KEYS.table, sizeof keys); }
};
EditorState g_editor;

constexpr bool is_left_half(uint16_t code) { return code >= 0x0100 && code < 0x8000; }
constexpr bool is_right_half(uint16_t code) { return code >= 0x8000; }

void show_cursor(int cell) {
  host::TextVram& v = host::vram();
  v.cursor_cell = cell;
  v.cursor_shape = g_editor.insert ? host::CursorShape::Underline : host::CursorShape::Block;
  host::hw_cursor_visible(true);
}

// A character as it enters the field: one cell, or a left and a right half.
struct Glyph {
  uint16_t cells[2];
  int width;
};

// One call of edit_line. Cells are addressed 0..length-1 from the field's first cell; `end_` is
// the number of cells the text takes (the text end is cell end_ - 1).
class LineEdit {
 public:
  LineEdit(char* buffer, int first_cell, int length)
      : buffer_(buffer), first_(first_cell), length_(length) {}

  uint8_t run(uint8_t attr);

 private:
  enum class Outcome { GoOn, Finish, Cancel };

  uint16_t& cell(int i) { return host::vram().chars[first_ + i]; }
  int width_at(int i) { return is_left_half(cell(i)) && i + 1 < length_ ? 2 : 1; }
  uint16_t fill() const { return scr().fill_char; }

  void load();
  void correct_cursor();
  Outcome perform(int action, uint8_t key);
  Outcome perform_one(int action);
  bool read_trail(uint8_t lead, Glyph& glyph);
  void enter(const Glyph& glyph);
  void write(int at, const Glyph& glyph);
  void move_left();
  void move_right();
  void delete_at_cursor();
  void drop_trailing_blanks();
  void store();
  void end_editing();

  char* buffer_;
  int first_;
  int length_;
  int end_ = 0;
  int cursor_ = 0;
  uint8_t result_ = 0;
  int pending_ = -1;  // a console byte taken too early (the broken trail of a lead byte)
};

uint8_t LineEdit::run(uint8_t attr) {
  host::TextVram& v = host::vram();
  for (int i = 0; i < length_; ++i) v.attrs[first_ + i] = attr;
  load();
  show_cursor(first_ + cursor_);
  for (;;) {
    correct_cursor();
    host::vram().cursor_cell = first_ + cursor_;
    int b = pending_ >= 0 ? std::exchange(pending_, -1) : host::console_byte(true);
    Outcome outcome = Outcome::GoOn;
    if (b < 0) {
      // A blocking read gives nothing only when no input can come any more: end the edit as
      // RETURN would, keeping what is on screen, rather than ask again for ever.
      result_ = 0x0D;
      outcome = Outcome::Finish;
    } else if (b < 0x20) {
      outcome = perform(g_editor.keys[b], static_cast<uint8_t>(b));
    } else if (host::is_lead(static_cast<uint8_t>(b))) {
      Glyph glyph;
      if (read_trail(static_cast<uint8_t>(b), glyph)) enter(glyph);
    } else {
      enter(Glyph{{static_cast<uint16_t>(b), 0}, 1});
    }
    if (outcome == Outcome::Finish) {
      store();
      end_editing();
      return result_;
    }
    if (outcome == Outcome::Cancel) {
      load();
      end_editing();
      return 0;
    }
  }
}

// The text the editor was called with, into the field; the cursor as the buffer asks.
void LineEdit::load() {
  const auto* p = reinterpret_cast<const uint8_t*>(buffer_);
  int start_cursor = -1;  // after the text
  if (p[0] == 0xFF) {
    int n = p[1];
    start_cursor = (n == 0 || n > length_) ? length_ - 1 : n - 1;
    p += 2;
  }
  int at = 0;
  for (; *p != 0 && at < length_; ++p) {
    if (*p < 0x20) continue;
    if (host::is_lead(*p)) {
      if (p[1] == 0 || at + 1 >= length_) break;
      write(at, Glyph{{sjis_to_cell(p[0], p[1]), 0}, 2});
      at += 2;
      ++p;
    } else {
      cell(at++) = *p;
    }
  }
  end_ = at;
  for (int i = at; i < length_; ++i) cell(i) = fill();
  cursor_ = start_cursor < 0 ? end_ : start_cursor;
  if (cursor_ < length_ && is_right_half(cell(cursor_))) --cursor_;
}

void LineEdit::correct_cursor() {
  if (cursor_ >= length_) cursor_ = length_ - 1;
  if (cursor_ > 0 && is_right_half(cell(cursor_))) --cursor_;
}

// Runs an action and whatever it leads to: the key-table action of the byte after ESC, or the
// action a call-out routine returns. `key` is the byte that a finishing action reports.
LineEdit::Outcome LineEdit::perform(int action, uint8_t key) {
  for (;;) {
    if (action == ESC_PREFIX) {
      int b = host::console_byte(false);
      if (b < 0) return Outcome::Cancel;  // the ESC key alone
      if (b > 0x5F) {
        result_ = static_cast<uint8_t>(b);
        return Outcome::Finish;
      }
      if (b >= 0x20) return Outcome::GoOn;
      key = static_cast<uint8_t>(b);
      action = g_editor.keys[b];
      continue;
    }
    if (action >= FIRST_CALLOUT && action <= LAST_CALLOUT) {
      EditCallback routine = g_editor.callouts[action - FIRST_CALLOUT];
      if (routine == nullptr) return Outcome::GoOn;
      host::hw_cursor_visible(false);
      action = routine();
      show_cursor(first_ + cursor_);
      continue;
    }
    Outcome outcome = perform_one(action);
    if (outcome == Outcome::Finish) result_ = key;
    return outcome;
  }
}

LineEdit::Outcome LineEdit::perform_one(int action) {
  switch (action) {
    case LEFT:
      if (cursor_ == 0) {
        host::console_bell();
      } else {
        move_left();
      }
      break;
    case RIGHT:
      // A character that ends on the last cell has no cell to its right either.
      if (cursor_ >= end_ || cursor_ + width_at(cursor_) >= length_) {
        host::console_bell();
      } else {
        move_right();
      }
      break;
    case HOME:
      cursor_ = 0;
      break;
    case END:
      cursor_ = std::min(end_, length_ - 1);
      break;
    case CLEAR:
      for (int i = 0; i < length_; ++i) cell(i) = fill();
      end_ = 0;
      cursor_ = 0;
      break;
    case KILL:
      for (int i = cursor_; i < end_; ++i) cell(i) = fill();
      if (cursor_ < end_) end_ = cursor_;
      drop_trailing_blanks();
      break;
    case RESTART:
      load();
      break;
    case TOGGLE_MODE:
      g_editor.insert = !g_editor.insert;
      show_cursor(first_ + cursor_);
      break;
    case DELETE:
      delete_at_cursor();
      break;
    case BACKSPACE:
      if (cursor_ == 0) {
        host::console_bell();
      } else {
        move_left();
        delete_at_cursor();
      }
      break;
    case FINISH:
      return Outcome::Finish;
    case CANCEL:
      return Outcome::Cancel;
    case LEFT_OR_FINISH:
      if (cursor_ == 0) return Outcome::Finish;
      move_left();
      break;
    case RIGHT_OR_FINISH:
      if (cursor_ + width_at(cursor_) >= length_) return Outcome::Finish;
      move_right();
      break;
    case BACKSPACE_OR_FINISH:
      if (cursor_ == 0) return Outcome::Finish;
      move_left();
      delete_at_cursor();
      break;
    default:  // 0, 17..19, and anything a call-out returns from 28 up
      break;
  }
  return Outcome::GoOn;
}

// The trail byte of a double-byte character arrives with its lead byte. A lead byte without a
// proper trail byte is refused; the byte after it is then read as a key of its own.
bool LineEdit::read_trail(uint8_t lead, Glyph& glyph) {
  int trail = host::console_byte(false);
  if (trail < 0x40 || trail == 0x7F || trail > 0xFC) {
    host::console_bell();
    pending_ = trail;
    return false;
  }
  glyph = Glyph{{sjis_to_cell(lead, static_cast<uint8_t>(trail)), 0}, 2};
  return true;
}

void LineEdit::write(int at, const Glyph& glyph) {
  cell(at) = glyph.cells[0];
  if (glyph.width == 2) cell(at + 1) = glyph.cells[0] | 0x8000;
}

void LineEdit::enter(const Glyph& glyph) {
  const int w = glyph.width;
  if (cursor_ >= end_) {
    // Past the text end a blank moves the cursor on but does not lengthen the text, so blanks
    // typed at the end count only when something follows them.
    if (w == 1 && glyph.cells[0] == fill()) {
      cell(cursor_++) = fill();
      return;
    }
    if (w == 2 && cursor_ == length_ - 1) {
      host::console_bell();
      return;
    }
    write(cursor_, glyph);
    cursor_ += w;
    end_ = cursor_;
    return;
  }
  if (cursor_ == length_ - 1) {
    host::console_bell();
    return;
  }
  if (g_editor.insert) {
    if (end_ + w > length_) {
      host::console_bell();
      return;
    }
    for (int i = end_ - 1; i >= cursor_; --i) cell(i + w) = cell(i);
    write(cursor_, glyph);
    end_ += w;
    cursor_ += w;
    return;
  }
  write(cursor_, glyph);
  cursor_ += w;
  end_ = std::max(end_, cursor_);
  // A right half whose left half has just been overwritten is a character no more.
  if (cursor_ < length_ && is_right_half(cell(cursor_))) {
    cell(cursor_) = fill();
    drop_trailing_blanks();
  }
}

void LineEdit::move_left() {
  --cursor_;
  if (cursor_ > 0 && is_right_half(cell(cursor_))) --cursor_;
}

void LineEdit::move_right() { cursor_ += width_at(cursor_); }

void LineEdit::delete_at_cursor() {
  if (cursor_ >= end_) return;
  const int w = std::min(width_at(cursor_), end_ - cursor_);
  for (int i = cursor_; i + w < end_; ++i) cell(i) = cell(i + w);
  for (int i = end_ - w; i < end_; ++i) cell(i) = fill();
  end_ -= w;
  drop_trailing_blanks();
}

void LineEdit::drop_trailing_blanks() {
  while (end_ > 0 && cell(end_ - 1) == fill()) --end_;
}

// The field back into Shift-JIS bytes. The text never takes more bytes than the field has
// cells, so it fits the buffer the caller sized for the field.
void LineEdit::store() {
  auto* out = reinterpret_cast<uint8_t*>(buffer_);
  if (out[0] == 0xFF) {
    out[1] = static_cast<uint8_t>(cursor_ + 1);
    out += 2;
  }
  for (int i = 0; i < end_; ++i) {
    uint16_t code = cell(i);
    if (is_right_half(code)) continue;
    if (is_left_half(code)) {
      cell_to_sjis(code, out[0], out[1]);
      out += 2;
    } else {
      *out++ = static_cast<uint8_t>(code);
    }
  }
  *out = 0;
}

void LineEdit::end_editing() {
  host::TextVram& v = host::vram();
  correct_cursor();
  v.cursor_cell = first_ + cursor_;
  for (int i = 0; i < length_; ++i) v.attrs[first_ + i] = scr().cur_attr & 0xFF;
  host::hw_cursor_visible(false);
}

}  // namespace

uint8_t edit_line(char* buffer, int length, uint8_t attr) {
  const ScreenState& s = scr();
  length = std::min(length, s.win_width - s.cur_col);
  // A field without cells cannot be edited; the text stays as it is.
  if (length <= 0) return 0x0D;
  LineEdit edit(buffer, s.origin + s.cur_row * host::TextVram::COLS + s.cur_col, length);
  return edit.run(attr);
}

void set_edit_key(int code, int action) {
  if (code < 0 || code >= 0x20) return;  // a whole table comes through set_edit_key_table
  g_editor.keys[code] = static_cast<uint8_t>(action >= 0 && action <= LAST_CALLOUT ? action : 0);
}

void set_edit_key_table(const uint8_t table[32]) {
  for (int i = 0; i < 32; ++i) g_editor.keys[i] = table[i] <= LAST_CALLOUT ? table[i] : 0;
}

EditCallback set_edit_callback(int action, EditCallback routine) {
  if (action < FIRST_CALLOUT || action > LAST_CALLOUT) return nullptr;
  return std::exchange(g_editor.callouts[action - FIRST_CALLOUT], routine);
}

void get_key_definition(int key_number, KeyDefinition& area) {
  host::get_key_definition(key_number, area);
}

void set_key_definition(int key_number, const KeyDefinition& area) {
  host::set_key_definition(key_number, area);
}

EditKeysInstalled::EditKeysInstalled() {
  for (int i = 0; i < EDIT_KEY_COUNT; ++i) {
    get_key_definition(FIRST_EDIT_KEY + i, saved_[i]);
    set_key_definition(FIRST_EDIT_KEY + i, EDIT_KEY_TABLE[i]);
  }
}

EditKeysInstalled::~EditKeysInstalled() {
  for (int i = 0; i < EDIT_KEY_COUNT; ++i) set_key_definition(FIRST_EDIT_KEY + i, saved_[i]);
}

void editor_reset() { g_editor = EditorState{}; }

}  // namespace screen
