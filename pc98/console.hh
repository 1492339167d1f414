// SPDX-License-Identifier: MIT
// The console: what the programs write to standard output.
//
// One parser reads Shift-JIS text, LF, and the console escape sequences the programs use
// ("\e[%dm", "\e[7;%dm", "\e[5;33m", "\e[0m", "\e[2K", "\e[2J", "\e[>5h/l", "\e[>1h/l",
// "\e[>3l", "\e[3l"), plus the cursor-position service, and feeds one of three sinks:
// - Display: the TextVram (KMTSUB): row 25 messages and screen clears are cells of the one
//   screen model, so tests read the whole screen and the renderer shows it;
// - Terminal: the real terminal directly, in its character set (UTF-8, EUC-JP or Shift_JIS:
//   host/charset.hh) and ANSI at its own cursor (KAMOT); text in a colour of the programs' is
//   on black, as on the PC-98 and in the menu (readable on a light theme too), and "\e[0m"
//   gives the terminal its own colours back;
// - Plain: standard output is not a terminal: UTF-8 text, control sequences dropped.
// The function-key line does not exist on a terminal; its shown/hidden state is kept here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

enum class ConsoleSink { Display, Terminal, Plain };

// Chooses the sink. Until this is called: Terminal when standard output is a terminal,
// otherwise Plain.
void console_select(ConsoleSink sink);

void console_write(std::string_view bytes);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The cursor-position service: 0-based column and row; ignored outside 80 by 25.
void console_set_cursor(int col, int row);

// The bell (BEL through the fast character output); while the keys of a paste are handled it
// rings once for the whole paste.
void console_bell();

// The hardware cursor on or off (Display: the TextVram's cursor; Terminal: DECTCEM).
void hw_cursor_visible(bool on);

// The console's own state, which clear_text_screen and the guard read.
struct ConsoleState {
  int col = 0, row = 0;         // where the next text goes (0-based)
  uint8_t attr = 0xE1;          // current attribute as a TextAttr
  uint16_t blank = 0x20;        // blank character
  int rows = 25;                // text lines (the row count less one is 24)
  bool cursor_hidden = false;   // "\e[>5h"
  bool fkey_line_shown = true;  // "\e[>1h" hides it, "\e[>1l" shows it
};
const ConsoleState& console_state();

// Terminal and Plain sinks: pending output goes out now.
void console_flush();
// Terminal sink only: bytes for the terminal itself (a graphics command), after what is pending,
// as they are.
void console_write_terminal(std::string_view bytes);
// The terminal keeps pictures of this program's (kitty's graphics, to be placed again): a clear
// of the screen (ESC [ 2 J) then reaches it as an erase from the top left (ESC [ H ESC [ J),
// which looks the same and leaves them, instead of the erase of the whole display, after which
// kitty drops every picture it keeps.
void console_keep_pictures(bool on);

void console_reset();  // tests: state as at program start, sink chosen again

namespace testing {
// While set, the Terminal and Plain sinks append their bytes here instead of writing fd 1.
void capture_console(std::string* sink);
// How often the bell has rung since console_reset().
int console_bells();
}  // namespace testing

}  // namespace host
