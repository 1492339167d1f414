// SPDX-License-Identifier: MIT
#include "screen/keys.hh"

#include "pc98/console.hh"
#include "pc98/keyboard.hh"

namespace screen {

// Thin keyboard and console helpers over the host layer; get_key drops keys typed ahead before it
// waits, while wait_key accepts them.
void flush_keys() { host::key_flush(); }

KeyCode get_key() {
  host::key_flush();
  return host::key_wait();
}

KeyCode wait_key() { return host::key_wait(); }

int shift_held() { return host::key_shift() ? 1 : 0; }

int ask_yes_no() {
  for (;;) {
    // get_key flushes on each round, so a key typed before the question cannot answer it.
    switch (get_key()) {
      case KEY_y:
      case KEY_Y:
      case KEY_RETURN:
        return 1;
      case KEY_n:
      case KEY_N:
      case KEY_ESC:
        return 0;
      default:
        break;  // any other key: keep waiting, silently
    }
  }
}

void cursor_visible(int on) { host::hw_cursor_visible(on != 0); }

void set_console_cursor(int x, int y) {
  // Positions count from 1: (80, 25) becomes (79, 24) below, and one outside that range leaves the
  // cursor alone.
  if (x < 1 || y < 1 || x - 1 > 79 || y - 1 > 24) return;
  host::console_set_cursor(x - 1, y - 1);
}

void set_color(int n) { host::console_printf("\x1b[%dm", n); }

void set_reverse_color(int n) { host::console_printf("\x1b[7;%dm", n); }

void clear_message_line() {
  set_console_cursor(1, 25);
  // The attribute reset also ends a colour left by set_color or set_reverse_color.
  host::console_write("\x1b[0m\x1b[2K");
}

}  // namespace screen
