// SPDX-License-Identifier: MIT
// The keys: what each one gives the keyboard's two views (a KeyCode for the BIOS view; bytes or
// an editing key for the console view), the PC-98 scan code of each character, and the key
// strings a terminal type sends, read from its terminfo entry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// What a key gives the console view.
enum class View : uint8_t { Bytes, EditKey, None };

struct Key {
  uint16_t code = 0;
  bool shift = false;
  View view = View::None;
  uint8_t n = 0;  // View::Bytes: how many of bytes
  uint8_t bytes[2] = {};
  uint8_t edit_key = 0;  // View::EditKey: the key number (15h..1Fh)
  uint32_t paste = 0;    // the bracketed paste it came in (numbered from 1), 0 when typed
};

constexpr int kShift = 1, kCtrl = 4;  // modifier bits (the xterm parameter less one)

enum class Special {
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  Enter,
  Tab,
  Backspace,
  Escape,
};

Key bytes_key(uint16_t code, bool shift, uint8_t b);
Key edit_key(uint16_t code, bool shift, uint8_t number);
Key special_key(Special s, int mods);
Key control_key(uint8_t b);  // a control byte (below 20h, or 7Fh) as typed
Key ascii_key(uint8_t c);    // a printable ASCII character as typed

// One of the terminal's own key strings (beginning with ESC), which comes before the built-in
// decoding: ESC [ P is Delete in st and F1 in kitty.
struct TerminalKey {
  std::string bytes;
  Special key;
  int mods;
};

// The key strings of terminal type `term` from its terminfo entry, and the few its family sends
// beyond them; false when it has no entry (the list then holds only what the name tells).
// konsole: the terminal is Konsole, whatever its type says.
bool read_terminal_keys(const char* term, bool konsole, std::vector<TerminalKey>& out);
// The same from capabilities given by name (kdch1, kf1, ...), as a terminfo entry would have
// them.
std::vector<TerminalKey> terminal_keys_from(
    std::string_view term, bool konsole,
    std::initializer_list<std::pair<const char*, std::string_view>> caps);

}  // namespace host
