// SPDX-License-Identifier: MIT
// Keyboard input and the message line on screen row 25.
#pragma once

#include <cstdint>

namespace screen {

using KeyCode = uint16_t;

// The low byte is the ASCII code where the key has one: 0x1579 and 0x1559 share the high byte and
// end in y and Y. Comparisons use the whole word, so both bytes must match.
constexpr KeyCode KEY_ESC = 0x001B;
constexpr KeyCode KEY_RETURN = 0x1C0D;
constexpr KeyCode KEY_SPACE = 0x3420;
constexpr KeyCode KEY_i = 0x1769;
constexpr KeyCode KEY_I = 0x1749;
constexpr KeyCode KEY_y = 0x1579;
constexpr KeyCode KEY_Y = 0x1559;
constexpr KeyCode KEY_n = 0x2E6E;
constexpr KeyCode KEY_N = 0x2E4E;
constexpr KeyCode KEY_ROLL_UP = 0x3600;
constexpr KeyCode KEY_ROLL_DOWN = 0x3700;
constexpr KeyCode KEY_INS = 0x3800;
constexpr KeyCode KEY_DEL = 0x3900;
constexpr KeyCode KEY_UP = 0x3A00;
constexpr KeyCode KEY_LEFT = 0x3B00;
constexpr KeyCode KEY_RIGHT = 0x3C00;
constexpr KeyCode KEY_DOWN = 0x3D00;
constexpr KeyCode KEY_HOME = 0x3E00;
constexpr KeyCode KEY_HELP = 0x3F00;
// The number goes into the high byte and the low byte stays zero: key_f(1) is 0x6200, key_f(10) is
// 0x6B00.
constexpr KeyCode key_f(int n) { return static_cast<KeyCode>((0x61 + n) << 8); }  // f·1 .. f·10

void flush_keys();
KeyCode get_key();
KeyCode wait_key();
int shift_held();
// Blocks until answered; Return counts as yes (1), ESC as no (0).
int ask_yes_no();
void cursor_visible(int on);
void set_console_cursor(int x, int y);
void set_color(int n);
void set_reverse_color(int n);
void clear_message_line();

}  // namespace screen
