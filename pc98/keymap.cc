// SPDX-License-Identifier: MIT
#include "pc98/keymap.hh"

#include <algorithm>
#include <array>

#include "host/terminfo.hh"

namespace host {

namespace {

// PC-98 scan code of each printable ASCII character, and whether SHIFT gives it (JIS layout of
// the PC-98 keyboard; a PC keyboard's signs go by the character typed).
struct ScanEntry {
  uint8_t scan = 0xFF;
  bool shift = false;
};

constexpr std::array<ScanEntry, 128> make_scan_table() {
  std::array<ScanEntry, 128> t{};
  auto row = [&t](const char* keys, uint8_t first) {
    for (int i = 0; keys[i]; ++i)
      t[static_cast<uint8_t>(keys[i])] = {static_cast<uint8_t>(first + i), false};
  };
  auto shifted = [&t](const char* chars, const char* bases) {
    for (int i = 0; chars[i]; ++i)
      t[static_cast<uint8_t>(chars[i])] = {t[static_cast<uint8_t>(bases[i])].scan, true};
  };
  row("1234567890-^\\", 0x01);
  row("qwertyuiop@[", 0x10);
  row("asdfghjkl;:]", 0x1D);
  row("zxcvbnm,./_", 0x29);
  t[' '] = {0x34, false};
  shifted("!\"#$%&'()=`|", "123456789-^\\");
  shifted("QWERTYUIOP~{", "qwertyuiop@[");
  shifted("ASDFGHJKL+*}", "asdfghjkl;:]");
  shifted("ZXCVBNM<>?", "zxcvbnm,./");
  return t;
}

constexpr std::array<ScanEntry, 128> kScan = make_scan_table();

// ---- The terminal's own key strings ---------------------------------------------------------
//
// What a key sends differs between terminals in ways the bytes alone cannot tell: ESC [ P is
// Delete in st and F1 in kitty. The key strings of $TERM's terminfo entry, and the few a
// terminal family is known to send beyond them, take precedence over the built-in decoding,
// which stays for everything else and for a terminal type without an entry. Terminfo records
// the strings keys send in keypad-transmit mode, which the terminal module turns on while keys
// are read (host/terminal.cc); the built-in decoding takes the other forms too.

struct Capability {
  const char* name;
  Special key;
  int mods;
};
constexpr Capability kCapabilities[] = {
    {"kcuu1", Special::Up, 0},      {"kcud1", Special::Down, 0},   {"kcub1", Special::Left, 0},
    {"kcuf1", Special::Right, 0},   {"khome", Special::Home, 0},   {"kHOM", Special::Home, kShift},
    {"kend", Special::End, 0},      {"kich1", Special::Insert, 0}, {"kdch1", Special::Delete, 0},
    {"kpp", Special::PageUp, 0},    {"knp", Special::PageDown, 0}, {"kf1", Special::F1, 0},
    {"kf2", Special::F2, 0},        {"kf3", Special::F3, 0},       {"kf4", Special::F4, 0},
    {"kf5", Special::F5, 0},        {"kf6", Special::F6, 0},       {"kf7", Special::F7, 0},
    {"kf8", Special::F8, 0},        {"kf9", Special::F9, 0},       {"kf10", Special::F10, 0},
    {"kcbt", Special::Tab, kShift}, {"kent", Special::Enter, 0},
};

// `strings`: the value of each of kCapabilities ("" for none). Only strings that begin with
// ESC are taken: single bytes are decoded the same everywhere.
std::vector<TerminalKey> terminal_keys(std::string_view term, bool konsole,
                                       const std::vector<std::string>& strings) {
  std::vector<TerminalKey> keys;
  // Beyond their entries: st with keypad-transmit mode off sends ESC [ P for Delete and
  // ESC [ 4 h for Insert; Konsole sends ESC O M for Shift+Enter.
  if (term == "st" || term.starts_with("st-") || term.starts_with("stterm")) {
    keys.push_back({"\x1b[P", Special::Delete, 0});
    keys.push_back({"\x1b[4h", Special::Insert, 0});
  }
  if (konsole) keys.push_back({"\x1bOM", Special::Enter, kShift});
  for (size_t i = 0; i < strings.size() && i < std::size(kCapabilities); ++i) {
    const std::string& b = strings[i];
    if (b.size() < 2 || b[0] != '\x1b') continue;
    const bool taken =
        std::any_of(keys.begin(), keys.end(), [&b](const TerminalKey& k) { return k.bytes == b; });
    if (!taken) keys.push_back({b, kCapabilities[i].key, kCapabilities[i].mods});
  }
  return keys;
}

}  // namespace

Key bytes_key(uint16_t code, bool shift, uint8_t b) {
  Key k;
  k.code = code;
  k.shift = shift;
  k.view = View::Bytes;
  k.n = 1;
  k.bytes[0] = b;
  return k;
}

Key edit_key(uint16_t code, bool shift, uint8_t number) {
  Key k;
  k.code = code;
  k.shift = shift;
  k.view = View::EditKey;
  k.edit_key = number;
  return k;
}

Key special_key(Special s, int mods) {
  const bool shift = mods & kShift, ctrl = mods & kCtrl;
  switch (s) {
    case Special::PageDown:
      return edit_key(0x3600, shift, 0x15);  // ROLL UP
    case Special::PageUp:
      return edit_key(0x3700, shift, 0x16);  // ROLL DOWN
    case Special::Insert:
      return edit_key(0x3800, shift, 0x17);
    case Special::Delete:
      return edit_key(0x3900, shift, 0x18);
    case Special::Up:
      return edit_key(0x3A00, shift, 0x19);
    case Special::Left:
      return edit_key(0x3B00, shift, 0x1A);
    case Special::Right:
      return edit_key(0x3C00, shift, 0x1B);
    case Special::Down:
      return edit_key(0x3D00, shift, 0x1C);
    case Special::Home:
      return edit_key(0x3E00, shift, shift ? 0x1F : 0x1D);
    case Special::End:
      return edit_key(0x3F00, shift, 0x1E);  // HELP
    // Ctrl+Enter counts as SHIFT+RETURN, as Ctrl+J does where the terminal sends that for it.
    case Special::Enter:
      return bytes_key(0x1C0D, shift || ctrl, ctrl ? 0x0A : 0x0D);
    case Special::Tab:
      return bytes_key(0x0F09, shift, 0x09);
    case Special::Backspace:
      return bytes_key(0x0E08, shift, 0x08);
    case Special::Escape:
      return bytes_key(0x001B, shift, 0x1B);
    default:
      break;
  }
  Key k;  // f·1 .. f·10: nothing in the console view
  k.code =
      static_cast<uint16_t>((0x62 + (static_cast<int>(s) - static_cast<int>(Special::F1))) << 8);
  k.shift = shift;
  return k;
}

Key control_key(uint8_t b) {
  switch (b) {
    case 0x0D:
      return special_key(Special::Enter, 0);
    case 0x0A:
      return special_key(Special::Enter, kCtrl);  // Ctrl+J, also Ctrl+Enter
    case 0x09:
      return special_key(Special::Tab, 0);
    case 0x08:
    case 0x7F:
      return special_key(Special::Backspace, 0);
    case 0x1B:
      return special_key(Special::Escape, 0);
    default:
      break;
  }
  // Ctrl with a letter or sign: the control character with the scan code of that key.
  uint8_t base = b == 0      ? '@'
                 : b <= 0x1A ? static_cast<uint8_t>('a' + b - 1)
                             : static_cast<uint8_t>(b + 0x40);
  return bytes_key(static_cast<uint16_t>((kScan[base].scan << 8) | b), false, b);
}

Key ascii_key(uint8_t c) {
  ScanEntry e = kScan[c];
  return bytes_key(static_cast<uint16_t>((e.scan << 8) | c), e.shift, c);
}

bool read_terminal_keys(const char* term, bool konsole, std::vector<TerminalKey>& out) {
  std::vector<const char*> names;
  for (const Capability& c : kCapabilities) names.push_back(c.name);
  std::vector<std::string> strings;
  const bool found = term != nullptr && *term != 0 && terminfo_strings(term, names, strings);
  out = terminal_keys(term ? term : "", konsole, strings);
  return found;
}

std::vector<TerminalKey> terminal_keys_from(
    std::string_view term, bool konsole,
    std::initializer_list<std::pair<const char*, std::string_view>> caps) {
  std::vector<std::string> strings(std::size(kCapabilities));
  for (const auto& [name, bytes] : caps) {
    for (size_t i = 0; i < std::size(kCapabilities); ++i) {
      if (std::string_view(kCapabilities[i].name) == name) strings[i] = bytes;
    }
  }
  return terminal_keys(term, konsole, strings);
}

}  // namespace host
