// SPDX-License-Identifier: MIT
#include "pc98/console.hh"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "host/charset.hh"
#include "host/sjis.hh"
#include "host/streams.hh"
#include "host/terminal.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"

namespace host {

namespace {

constexpr uint8_t kNormalAttr = 0xE1;
constexpr size_t kMaxSequence = 32;  // longer escape sequences are dropped whole

// PC-98 colour number (bits 7-5: G R B) of the ANSI colours 30..37.
constexpr uint8_t kColour[8] = {0, 2, 4, 6, 1, 3, 5, 7};

enum class Parse { Text, Esc, Csi, Drop };

struct Console {
  std::optional<ConsoleSink> sink;
  ConsoleState state;
  Parse parse = Parse::Text;
  std::string seq;            // parameters and intermediates of the CSI sequence being read
  int lead = -1;              // a Shift-JIS lead byte waiting for its trail byte
  bool wrap_pending = false;  // the last text filled column 80: the next text starts a line
  std::string* capture = nullptr;
  std::string out;  // Terminal and Plain: bytes of the current write
  // Terminal: a colour of the programs' is set, which is shown on black as on the PC-98 (its
  // text is readable on any theme); the black background is on at the terminal now.
  bool colour_set = false;
  bool black_on = false;
  int bells = 0;
};

Console g;
bool g_keep_pictures = false;  // console_keep_pictures

ConsoleSink sink() {
  if (!g.sink) g.sink = standard_output_is_tty() ? ConsoleSink::Terminal : ConsoleSink::Plain;
  return *g.sink;
}

void emit(std::string_view bytes) {
  if (bytes.empty()) return;
  if (g.capture) {
    g.capture->append(bytes);
  } else {
    terminal_write(bytes);
  }
}

void send_out() {
  emit(g.out);
  g.out.clear();
}

// ---- Display sink: the TextVram, page 0 ----------------------------------------------------

int cell_index(int col, int row) { return row * TextVram::COLS + col; }

void fill_cells(int from, int n, uint16_t ch, uint8_t attr) {
  TextVram& v = vram();
  int end = std::min(from + n, g.state.rows * TextVram::COLS);
  for (int i = std::max(from, 0); i < end; ++i) {
    v.chars[i] = ch;
    v.attrs[i] = attr;
  }
}

void display_scroll_up() {
  TextVram& v = vram();
  const int cols = TextVram::COLS, last = g.state.rows - 1;
  for (int i = 0; i < last * cols; ++i) {
    v.chars[i] = v.chars[i + cols];
    v.attrs[i] = v.attrs[i + cols];
  }
  fill_cells(last * cols, cols, g.state.blank, g.state.attr);
  vram_note_move({0, 0, last, 0, cols - 1, 1});
}

void next_line() {
  g.state.col = 0;
  g.wrap_pending = false;
  if (g.state.row < g.state.rows - 1) {
    ++g.state.row;
  } else if (sink() == ConsoleSink::Display) {
    display_scroll_up();
  }
}

// Makes room for a character `width` cells wide at the cursor: wraps at column 80.
void make_room(int width) {
  if (g.wrap_pending || g.state.col + width > TextVram::COLS) next_line();
}

void advance(int width) {
  g.state.col += width;
  if (g.state.col >= TextVram::COLS) {
    g.state.col = TextVram::COLS - 1;
    g.wrap_pending = true;
  }
}

void display_char(uint16_t code) {
  make_room(1);
  TextVram& v = vram();
  int i = cell_index(g.state.col, g.state.row);
  v.chars[i] = code;
  v.attrs[i] = g.state.attr;
  advance(1);
}

void display_double(uint8_t lead, uint8_t trail) {
  make_room(2);
  uint16_t jis = sjis_to_jis(lead, trail);
  uint16_t left = static_cast<uint16_t>(((jis & 0xFF) << 8) | ((jis >> 8) - 0x20));
  TextVram& v = vram();
  int i = cell_index(g.state.col, g.state.row);
  v.chars[i] = left;
  v.chars[i + 1] = left | 0x8000;
  v.attrs[i] = v.attrs[i + 1] = g.state.attr;
  advance(2);
}

// ---- Text, all sinks ------------------------------------------------------------------------

bool valid_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

void text_char(uint8_t lead, int trail) {
  switch (sink()) {
    case ConsoleSink::Display:
      if (trail >= 0) {
        display_double(lead, static_cast<uint8_t>(trail));
      } else {
        display_char(lead);
      }
      break;
    case ConsoleSink::Terminal:
    case ConsoleSink::Plain: {
      if (sink() == ConsoleSink::Terminal && g.colour_set && !g.black_on) {
        g.out += "\x1b[40m";
        g.black_on = true;
      }
      char sj[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::string_view text(sj, trail >= 0 ? 2 : 1);
      g.out += sink() == ConsoleSink::Terminal ? sjis_to_terminal(text, terminal_charset())
                                               : sjis_to_utf8(text);
      make_room(trail >= 0 ? 2 : 1);
      advance(trail >= 0 ? 2 : 1);
      break;
    }
  }
}

void control_char(uint8_t c) {
  ConsoleSink s = sink();
  switch (c) {
    case '\n':
      // The programs write text-mode output: LF starts the next line at its first column.
      next_line();
      if (s == ConsoleSink::Terminal) {
        // A line the terminal scrolls in keeps its own background: only text is on black.
        if (g.black_on) g.out += "\x1b[49m";
        g.black_on = false;
        g.out += "\r\n";
      }
      if (s == ConsoleSink::Plain) g.out += '\n';
      break;
    case '\r':
      g.state.col = 0;
      g.wrap_pending = false;
      if (s == ConsoleSink::Terminal) g.out += '\r';
      break;
    case '\a':
      send_out();
      console_bell();
      break;
    case '\b':
      if (g.state.col > 0 && !g.wrap_pending) --g.state.col;
      g.wrap_pending = false;
      if (s == ConsoleSink::Terminal) g.out += '\b';
      break;
    case '\t': {
      int to = std::min((g.state.col / 8 + 1) * 8, TextVram::COLS - 1);
      if (s == ConsoleSink::Display) {
        while (g.state.col < to) display_char(g.state.blank);
      } else {
        g.out += '\t';
        g.state.col = to;
      }
      break;
    }
    default:
      break;  // other control characters show nothing
  }
}

// ---- Escape sequences -----------------------------------------------------------------------

// Parameters of a CSI sequence; absent ones are 0.
struct Params {
  char marker = 0;  // '>' or '?' before the numbers
  int n = 0;
  int v[8] = {};
  bool ok = true;
};

Params parse_params(std::string_view s) {
  Params p;
  size_t i = 0;
  if (!s.empty() && (s[0] == '>' || s[0] == '?' || s[0] == '=' || s[0] == '<')) p.marker = s[i++];
  if (i == s.size()) return p;
  p.n = 1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      int& v = p.v[p.n - 1];
      v = std::min(v * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      if (p.n == 8) {
        p.ok = false;
        return p;
      }
      ++p.n;
    } else {
      p.ok = false;  // intermediates or other markers: not one of ours
      return p;
    }
  }
  return p;
}

void apply_sgr(const Params& p) {
  uint8_t& a = g.state.attr;
  int count = std::max(p.n, 1);
  for (int i = 0; i < count; ++i) {
    int v = p.v[i];
    if (v == 0) {
      a = kNormalAttr;
    } else if (v == 4) {
      a |= 0x08;
    } else if (v == 5) {
      a |= 0x02;
    } else if (v == 7) {
      a |= 0x04;
    } else if (v == 8) {
      a &= static_cast<uint8_t>(~0x01);  // secret: not shown
    } else if (v >= 30 && v <= 37) {
      a = static_cast<uint8_t>((a & 0x1F) | (kColour[v - 30] << 5));
    } else if (v >= 40 && v <= 47) {
      a = static_cast<uint8_t>((a & 0x1F) | (kColour[v - 40] << 5) | 0x04);
    }
  }
}

void erase_line(int mode) {
  int row = g.state.row * TextVram::COLS;
  switch (mode) {
    case 0:
      fill_cells(row + g.state.col, TextVram::COLS - g.state.col, g.state.blank, g.state.attr);
      break;
    case 1:
      fill_cells(row, g.state.col + 1, g.state.blank, g.state.attr);
      break;
    default:
      fill_cells(row, TextVram::COLS, g.state.blank, g.state.attr);
      break;
  }
}

void move_cursor(int col, int row) {
  g.state.col = col;
  g.state.row = row;
  g.wrap_pending = false;
}

void sequence(std::string_view params, char final) {
  const ConsoleSink s = sink();
  const Params p = parse_params(params);
  if (!p.ok) return;
  const bool term = s == ConsoleSink::Terminal;
  std::string seq = "\x1b[" + std::string(params) + final;
  if (p.marker == '>') {
    if (final != 'h' && final != 'l') return;
    bool set = final == 'h';
    if (p.v[0] == 5) {
      g.state.cursor_hidden = set;
      if (term) g.out += set ? "\x1b[?25l" : "\x1b[?25h";
    } else if (p.v[0] == 1) {
      g.state.fkey_line_shown = !set;  // the line does not exist on a terminal: state only
    }
    return;  // ">3l" (25 lines) and the rest change nothing here
  }
  if (p.marker != 0) return;
  switch (final) {
    case 'm':
      apply_sgr(p);
      if (term) {
        g.out += seq;
        for (int i = 0; i < std::max(p.n, 1); ++i) {
          if (p.v[i] == 0) g.colour_set = g.black_on = false;  // the terminal's own colours
          if (p.v[i] >= 30 && p.v[i] <= 37) g.colour_set = true;
        }
      }
      break;
    case 'K':
      if (s == ConsoleSink::Display) erase_line(p.v[0]);
      if (term) g.out += seq;
      break;
    case 'J':
      if (p.v[0] != 2) break;
      if (s == ConsoleSink::Display)
        fill_cells(0, g.state.rows * TextVram::COLS, g.state.blank, g.state.attr);
      if (term) g.out += g_keep_pictures ? "\x1b[H\x1b[J" : "\x1b[H\x1b[2J";
      move_cursor(0, 0);
      break;
    case 'H':
    case 'f': {
      int row = std::max(p.v[0], 1) - 1, col = std::max(p.n > 1 ? p.v[1] : 0, 1) - 1;
      if (row >= g.state.rows || col >= TextVram::COLS) break;
      move_cursor(col, row);
      if (term) g.out += seq;
      break;
    }
    default:
      break;  // "\e[3l" and anything unknown: no effect
  }
}

void feed(uint8_t b) {
  switch (g.parse) {
    case Parse::Esc:
      if (b == '[') {
        g.parse = Parse::Csi;
        g.seq.clear();
      } else {
        g.parse = Parse::Text;  // a two-byte escape: none of ours, dropped
      }
      return;
    case Parse::Csi:
    case Parse::Drop:
      if (b >= 0x40 && b <= 0x7E) {
        if (g.parse == Parse::Csi) sequence(g.seq, static_cast<char>(b));
        g.parse = Parse::Text;
      } else if (b == 0x1B) {
        g.parse = Parse::Esc;  // broken off by a new sequence
      } else if (b < 0x20) {
        g.parse = Parse::Text;  // not a sequence after all
        control_char(b);
      } else if (g.parse == Parse::Csi) {
        if (g.seq.size() < kMaxSequence) {
          g.seq += static_cast<char>(b);
        } else {
          g.parse = Parse::Drop;
        }
      }
      return;
    case Parse::Text:
      break;
  }
  if (g.lead >= 0) {
    uint8_t lead = static_cast<uint8_t>(g.lead);
    g.lead = -1;
    if (valid_trail(b)) {
      text_char(lead, b);
      return;
    }
    text_char(lead, -1);  // a lead byte without a trail byte stands alone
  }
  if (b == 0x1B) {
    g.parse = Parse::Esc;
  } else if (b < 0x20 || b == 0x7F) {
    control_char(b);
  } else if (is_lead(b)) {
    g.lead = b;
  } else {
    text_char(b, -1);
  }
}

}  // namespace

void console_select(ConsoleSink s) { g.sink = s; }

void console_write(std::string_view bytes) {
  for (char c : bytes) feed(static_cast<uint8_t>(c));
  send_out();
}

void console_printf(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    console_write(std::string_view(buf, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, format);
  std::vsnprintf(big.data(), big.size(), format, ap);
  va_end(ap);
  big.pop_back();
  console_write(big);
}

void console_set_cursor(int col, int row) {
  if (col < 0 || col >= TextVram::COLS || row < 0 || row >= g.state.rows) return;
  move_cursor(col, row);
  if (sink() == ConsoleSink::Terminal) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    emit(std::string_view(buf, static_cast<size_t>(n)));
  }
}

void console_bell() {
  if (!key_bell_wanted()) return;  // a paste rang already
  ++g.bells;
  if (sink() == ConsoleSink::Plain) return;  // no bells in a file or a pipe
  if (g.capture) {
    g.capture->push_back('\a');
  } else if (standard_output_is_tty()) {
    terminal_write("\a");
  }
}

void hw_cursor_visible(bool on) {
  switch (sink()) {
    case ConsoleSink::Display:
      vram().cursor_shown = on;
      break;
    case ConsoleSink::Terminal:
      emit(on ? "\x1b[?25h" : "\x1b[?25l");
      break;
    case ConsoleSink::Plain:
      break;
  }
}

const ConsoleState& console_state() { return g.state; }

void console_flush() { send_out(); }

void console_keep_pictures(bool on) { g_keep_pictures = on; }

void console_write_terminal(std::string_view bytes) {
  if (sink() != ConsoleSink::Terminal) return;
  send_out();
  emit(bytes);
}

void console_reset() {
  g = Console{};
  g_keep_pictures = false;
}

namespace testing {
void capture_console(std::string* s) { g.capture = s; }
int console_bells() { return g.bells; }
}  // namespace testing

}  // namespace host
