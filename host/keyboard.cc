#include "host/keyboard.hh"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/charset.hh"
#include "host/console.hh"
#include "host/relay.hh"
#include "host/sjis.hh"
#include "host/terminal.hh"
#include "host/terminfo.hh"

namespace host {

namespace {

// ---- Keys -----------------------------------------------------------------------------------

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

// ---- The terminal's own key strings ---------------------------------------------------------
//
// What a key sends differs between terminals in ways the bytes alone cannot tell: ESC [ P is
// Delete in st and F1 in kitty. The key strings of $TERM's terminfo entry, and the few a
// terminal family is known to send beyond them, take precedence over the built-in decoding,
// which stays for everything else and for a terminal type without an entry. Terminfo records
// the strings keys send in keypad-transmit mode, which the terminal module turns on while keys
// are read (host/terminal.cc); the built-in decoding takes the other forms too.

struct TerminalKey {
  std::string bytes;
  Special key;
  int mods;
};

struct Capability {
  const char* name;
  Special key;
  int mods;
};
constexpr Capability kCapabilities[] = {
    {"kcuu1", Special::Up, 0},      {"kcud1", Special::Down, 0},    {"kcub1", Special::Left, 0},
    {"kcuf1", Special::Right, 0},   {"khome", Special::Home, 0},    {"kHOM", Special::Home, kShift},
    {"kend", Special::End, 0},      {"kich1", Special::Insert, 0},  {"kdch1", Special::Delete, 0},
    {"kpp", Special::PageUp, 0},    {"knp", Special::PageDown, 0},  {"kf1", Special::F1, 0},
    {"kf2", Special::F2, 0},        {"kf3", Special::F3, 0},        {"kf4", Special::F4, 0},
    {"kf5", Special::F5, 0},        {"kf6", Special::F6, 0},        {"kf7", Special::F7, 0},
    {"kf8", Special::F8, 0},        {"kf9", Special::F9, 0},        {"kf10", Special::F10, 0},
    {"kcbt", Special::Tab, kShift}, {"kent", Special::Enter, 0},
};

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// `strings`: the value of each of kCapabilities ("" for none). Only strings that begin with
// ESC are taken: single bytes are decoded the same everywhere.
std::vector<TerminalKey> terminal_keys(std::string_view term, bool konsole,
                                       const std::vector<std::string>& strings) {
  std::vector<TerminalKey> keys;
  // Beyond their entries: st with keypad-transmit mode off sends ESC [ P for Delete and
  // ESC [ 4 h for Insert; Konsole sends ESC O M for Shift+Enter.
  if (term == "st" || starts_with(term, "st-") || starts_with(term, "stterm")) {
    keys.push_back({"\x1b[P", Special::Delete, 0});
    keys.push_back({"\x1b[4h", Special::Insert, 0});
  }
  if (konsole) keys.push_back({"\x1bOM", Special::Enter, kShift});
  for (size_t i = 0; i < strings.size() && i < std::size(kCapabilities); ++i) {
    const std::string& b = strings[i];
    if (b.size() < 2 || b[0] != '\x1b') continue;
    const bool taken = std::any_of(keys.begin(), keys.end(),
                                   [&b](const TerminalKey& k) { return k.bytes == b; });
    if (!taken) keys.push_back({b, kCapabilities[i].key, kCapabilities[i].mods});
  }
  return keys;
}

// ---- The queue and the keyboard state -------------------------------------------------------

constexpr size_t kQueueCap = 1024;  // a paste longer than this is cut
constexpr int kEscTimeoutMs = 50;
constexpr size_t kMaxSequence = 64;
constexpr size_t kMaxPaste = 1 << 16;
// A bracketed paste, or a string the terminal sends (OSC, DCS, APC, PM, SOS), that has not ended
// when no byte has come for this long has lost its end: keys act again.
constexpr int kSilenceMs = 150;
constexpr size_t kMaxString = 1 << 16;

constexpr KeyDefinition kDefaultDefinitions[11] = {
    {},            // 15h ROLL UP
    {},            // 16h ROLL DOWN
    {0x1B, 0x16},  // 17h INS
    {0x1B, 0x07},  // 18h DEL
    {0x1B, 0x7D},  // 19h up
    {0x1B, 0x13},  // 1Ah left
    {0x1B, 0x04},  // 1Bh right
    {0x1B, 0x7E},  // 1Ch down
    {},            // 1Dh HOME/CLR
    {0x1B, 0x0A},  // 1Eh HELP
    {},            // 1Fh SHIFT+HOME/CLR
};

struct Silence {};
using ScriptRead = std::variant<std::string, testing::ScriptedKey, Silence>;

struct Keyboard {
  std::deque<Key> queue;
  std::deque<uint8_t> pending;  // the rest of the bytes of a key taken in the console view
  std::string buf;              // bytes read but not yet decoded
  bool in_paste = false;
  size_t paste_bytes = 0;
  uint32_t paste_serial = 0;  // the number of the latest paste
  uint32_t taken_paste = 0;   // the paste of the key being handled (0: typed)
  uint32_t rang_paste = 0;    // the latest paste the bell has rung for
  char string_intro = 0;      // inside a terminal's string: the byte after its ESC
  size_t string_bytes = 0;
  long last_input_ms = 0;     // when the terminal last sent something
  bool shift = false;
  bool eof = false;
  KeyDefinition defs[11];
  bool scripted = false;
  std::deque<ScriptRead> script;
  bool terminal_keys_known = false;  // read from terminfo (or set by a test)
  std::vector<TerminalKey> terminal_keys;
  void (*before_wait)() = nullptr;
  void (*on_resize)() = nullptr;
  void (*on_end_of_input)() = nullptr;
  bool (*on_cursor_report)(int row, int col) = nullptr;
  bool (*on_reply)(std::string_view params, char final) = nullptr;
  bool (*accept_keys)() = nullptr;

  Keyboard() { std::copy(std::begin(kDefaultDefinitions), std::end(kDefaultDefinitions), defs); }
};

Keyboard g;

void push(Key k) {
  if (g.in_paste) k.paste = g.paste_serial;
  // STOP (Ctrl+C, Ctrl+Z) and COPY (Ctrl+\) go to their handler when one is set, as they do on
  // the relay's way to a child (host/relay.hh), and never reach the queue.
  if (k.view == View::Bytes && k.n == 1) {
    if (auto key = break_key_of_byte(k.bytes[0])) {
      if (KeyVector v = key_vector(*key)) return v();
    }
  }
  if (g.accept_keys && !g.accept_keys()) return;
  if (g.queue.size() < kQueueCap) g.queue.push_back(k);
}

// A typed character (Unicode): the key of an ASCII character, or Shift-JIS for the rest.
void push_char(uint32_t cp, int mods) {
  if (cp < 0x80) {
    uint8_t c = static_cast<uint8_t>(cp);
    if (mods & kCtrl) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<uint8_t>(c - 0x60);
      else if (c >= '@' && c <= '_')
        c = static_cast<uint8_t>(c - 0x40);
      else if (c == ' ')
        c = 0;
      else if (c == '?')
        c = 0x7F;
    } else if ((mods & kShift) && c >= 'a' && c <= 'z') {
      c = static_cast<uint8_t>(c - 0x20);
    }
    push(c < 0x20 || c == 0x7F ? control_key(c) : ascii_key(c));
    return;
  }
  std::string utf8, sjis;
  append_utf8(cp, utf8);
  if (!utf8_to_sjis(utf8, sjis) || sjis.empty() || sjis.size() > 2) {
    // Not in the character set: the key does nothing. A paste rings once, like any paste.
    const uint32_t handled = std::exchange(g.taken_paste, g.in_paste ? g.paste_serial : 0);
    console_bell();
    g.taken_paste = handled;
    return;
  }
  uint8_t b0 = static_cast<uint8_t>(sjis[0]);
  if (sjis.size() == 1 && b0 >= 0x20 && b0 < 0x7F) {
    push(ascii_key(b0));  // such as the yen sign
    return;
  }
  // No PC-98 key for it: scan code 0, which no command uses.
  Key k = bytes_key(b0, false, b0);
  if (sjis.size() == 2) {
    k.n = 2;
    k.bytes[1] = static_cast<uint8_t>(sjis[1]);
  }
  push(k);
}

// ---- The decoder ----------------------------------------------------------------------------

// Parameters of a CSI sequence: up to 8 fields of up to 3 colon-separated numbers.
struct Params {
  char marker = 0;
  int count = 0;
  int v[8][3] = {};
  int field(int i, int sub = 0, int dflt = 0) const {
    return i < count && v[i][sub] >= 0 ? v[i][sub] : dflt;
  }
};

Params parse_params(std::string_view s) {
  Params p;
  for (auto& f : p.v) f[0] = f[1] = f[2] = -1;
  size_t i = 0;
  if (!s.empty() && s[0] >= 0x3C && s[0] <= 0x3F) p.marker = s[i++];
  if (i >= s.size()) return p;
  p.count = 1;
  int sub = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (p.count <= 8 && sub < 3) {
        int& v = p.v[p.count - 1][sub];
        v = std::min((v < 0 ? 0 : v) * 10 + (c - '0'), 1 << 24);
      }
    } else if (c == ':') {
      ++sub;
    } else if (c == ';') {
      ++p.count;
      sub = 0;
    } else {
      p.marker = '!';  // a marker in the middle: not a key
    }
  }
  p.count = std::min(p.count, 8);
  return p;
}

int modifiers(int param) { return param > 1 ? (param - 1) & 0x3F : 0; }

bool tilde_key(int n, int mods) {
  Special s;
  switch (n) {
    case 1:
    case 7:
      s = Special::Home;
      break;
    case 2:
      s = Special::Insert;
      break;
    case 3:
      s = Special::Delete;
      break;
    case 4:
    case 8:
      s = Special::End;
      break;
    case 5:
      s = Special::PageUp;
      break;
    case 6:
      s = Special::PageDown;
      break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      s = static_cast<Special>(static_cast<int>(Special::F1) + n - 11);
      break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      s = static_cast<Special>(static_cast<int>(Special::F6) + n - 17);
      break;
    default:
      return false;  // F11 and up, and the rest: no PC-98 key
  }
  push(special_key(s, mods));
  return true;
}

// A key number of the kitty protocol or of modifyOtherKeys.
void code_key(int code, int mods) {
  switch (code) {
    case 27:
      push(special_key(Special::Escape, mods));
      return;
    case 13:
    case 57414:
      push(special_key(Special::Enter, mods));
      return;
    case 9:
      push(special_key(Special::Tab, mods));
      return;
    case 8:
    case 127:
      push(special_key(Special::Backspace, mods));
      return;
    case 57417:
      push(special_key(Special::Left, mods));
      return;
    case 57418:
      push(special_key(Special::Right, mods));
      return;
    case 57419:
      push(special_key(Special::Up, mods));
      return;
    case 57420:
      push(special_key(Special::Down, mods));
      return;
    case 57421:
      push(special_key(Special::PageUp, mods));
      return;
    case 57422:
      push(special_key(Special::PageDown, mods));
      return;
    case 57423:
      push(special_key(Special::Home, mods));
      return;
    case 57424:
      push(special_key(Special::End, mods));
      return;
    case 57425:
      push(special_key(Special::Insert, mods));
      return;
    case 57426:
      push(special_key(Special::Delete, mods));
      return;
    default:
      break;
  }
  if (code >= 57399 && code <= 57416) {  // keypad characters
    static constexpr char kKeypad[] = "0123456789./*-+\r=,";
    char c = kKeypad[code - 57399];
    if (c == '\r') return;
    push_char(static_cast<uint8_t>(c), mods & ~kShift);
    return;
  }
  if (code >= 0xE000 && code <= 0xF8FF) return;  // function keys beyond the PC-98's, modifiers
  if (code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
  push_char(static_cast<uint32_t>(code), mods);
}

// Arrows, Home, End and F1, F2, F4 by the final letter that the CSI and SS3 forms share.
bool letter_key(char final, int mods) {
  static constexpr struct {
    char final;
    Special key;
  } kLetters[] = {{'A', Special::Up},   {'B', Special::Down}, {'C', Special::Right},
                  {'D', Special::Left}, {'H', Special::Home}, {'F', Special::End},
                  {'P', Special::F1},   {'Q', Special::F2},   {'S', Special::F4}};
  for (const auto& l : kLetters) {
    if (l.final == final) {
      push(special_key(l.key, mods));
      return true;
    }
  }
  return false;
}

void csi(std::string_view params, char final) {
  // rxvt marks modifiers by the final byte instead of a parameter.
  if (final == '$' || final == '^' || final == '@') {
    Params p = parse_params(params);
    if (p.marker == 0 && p.count == 1)
      tilde_key(p.field(0), final == '$' ? kShift : final == '^' ? kCtrl : kShift | kCtrl);
    return;
  }
  Params p = parse_params(params);
  if (p.marker != 0) {  // replies and mouse reports: not keys
    if (g.on_reply) g.on_reply(params, final);
    return;
  }
  int mods = modifiers(p.field(1, 0, 1));
  if (letter_key(final, mods)) return;
  switch (final) {
    case '~':
      if (p.field(0) == 27 && p.count >= 3) {
        code_key(p.field(2), modifiers(p.field(1)));  // modifyOtherKeys
      } else if (p.field(0) == 200) {
        g.in_paste = true;
        g.paste_bytes = 0;
        ++g.paste_serial;
      } else {
        tilde_key(p.field(0), mods);
      }
      return;
    case 'u':
      if (p.field(1, 1, 1) == 3) return;  // a key release
      code_key(p.field(0), mods);
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      letter_key(static_cast<char>(final - 'a' + 'A'), kShift);  // rxvt Shift+arrows
      return;
    case 'R':
      if (g.on_cursor_report && g.on_cursor_report(p.field(0, 0, 1), p.field(1, 0, 1))) return;
      if (p.field(0, 0, 1) == 1) push(special_key(Special::F3, mods));
      return;
    case 'Z':
      push(special_key(Special::Tab, kShift));
      return;
    case 'h':
      if (params == "4") push(special_key(Special::Insert, 0));  // st, keypad-transmit mode off
      return;
    default:
      return;  // focus reports and the rest
  }
}

void ss3(std::string_view params, char final) {
  int mods = params.empty() ? 0 : modifiers(parse_params(params).field(0, 0, 1));
  if (letter_key(final >= 'a' && final <= 'd' ? static_cast<char>(final - 'a' + 'A') : final,
                 mods))
    return;
  switch (final) {
    case 'R':
      push(special_key(Special::F3, mods));
      return;
    case 'M':
      push(special_key(Special::Enter, mods));
      return;
    case 'X':
      push_char('=', 0);
      return;
    default:
      break;
  }
  if (final >= 'j' && final <= 'y') {  // keypad in application mode
    static constexpr char kKeypad[] = "*+,-./0123456789";
    push_char(static_cast<uint8_t>(kKeypad[final - 'j']), 0);
  }
}

enum class Step { Done, Incomplete };

// A text character (not ESC, not a control byte) at buf[i]. `final`: no more bytes will come
// soon. Sets `used`.
Step text_step(size_t i, bool final, size_t& used) {
  const std::string& s = g.buf;
  uint8_t b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) {
    push_char(b, 0);
    used = 1;
    return Step::Done;
  }
  if (const TerminalCharset cs = terminal_charset(); japanese_set(cs)) {
    char32_t cp = 0;
    used = decode_terminal_char(s, i, cs, cp);
    if (used == 0 && !final) return Step::Incomplete;  // its trail byte may still come
    if (used == 0) used = s.size() - i;
    if (cp != 0) push_char(cp, 0);
    return Step::Done;
  }
  const size_t len = utf8_length(b);
  if (len == 0) {
    used = 1;  // not UTF-8: dropped
    return Step::Done;
  }
  if (i + len > s.size()) {
    // The rest of the character may still come; a broken one is dropped.
    for (size_t k = i + 1; k < s.size(); ++k) {
      if ((static_cast<uint8_t>(s[k]) & 0xC0) != 0x80) {
        used = k - i;
        return Step::Done;
      }
    }
    if (!final) return Step::Incomplete;
    used = s.size() - i;
    return Step::Done;
  }
  char32_t cp = 0;
  const size_t n = decode_utf8(s, i, cp);
  used = n == 0 ? 1 : n;
  if (n != 0) push_char(cp, 0);
  return Step::Done;
}

constexpr std::string_view kPasteEnd = "\x1b[201~";

// Inside a bracketed paste: characters only. A paste never presses RETURN, ESC or another
// control key, so pasted text cannot act as commands.
Step paste_step(size_t i, bool final, size_t& used) {
  const std::string& s = g.buf;
  uint8_t b = static_cast<uint8_t>(s[i]);
  std::string_view rest = std::string_view(s).substr(i);
  if (b == 0x1B) {
    if (rest.substr(0, kPasteEnd.size()) == kPasteEnd) {
      g.in_paste = false;
      used = kPasteEnd.size();
      return Step::Done;
    }
    if (rest.size() < kPasteEnd.size() && kPasteEnd.substr(0, rest.size()) == rest) {
      return Step::Incomplete;  // the end marker may be coming
    }
    used = 1;
    return Step::Done;
  }
  if (++g.paste_bytes > kMaxPaste) g.in_paste = false;  // the end marker never came
  if (b < 0x20 || b == 0x7F) {
    used = 1;
    return Step::Done;
  }
  return text_step(i, final, used);
}

// Inside a string from the terminal: everything up to BEL or ST (ESC \\) is dropped. Another
// ESC, CAN or SUB ends it too (an ESC then starts what follows).
Step string_step(size_t i, size_t& used) {
  const std::string& s = g.buf;
  uint8_t b = static_cast<uint8_t>(s[i]);
  used = 1;
  if (b == 0x1B) {
    if (i + 1 == s.size()) return Step::Incomplete;  // the half of ST; a silence drops it
    used = s[i + 1] == '\\' ? 2 : 0;
    g.string_intro = 0;
    return Step::Done;
  }
  if (b == 0x07 || b == 0x18 || b == 0x1A || ++g.string_bytes > kMaxString) g.string_intro = 0;
  return Step::Done;
}

void decode(bool final);

// No byte has come for a while: a paste or a string without its end is over. A string that
// holds nothing was no string but Alt with its key (ESC ] is also Alt+]).
void silence() {
  if (g.string_intro != 0) {
    if (g.string_bytes == 0) push_char(static_cast<uint8_t>(g.string_intro), 0);
    if (g.buf == "\x1b") g.buf.clear();
  }
  g.string_intro = 0;
  g.in_paste = false;
  decode(true);
}

bool awaiting_end() { return g.in_paste || g.string_intro != 0; }

// One of the terminal's own key strings at buf[i]: true when it decides the step.
bool terminal_key_step(size_t i, bool final, size_t& used, Step& step) {
  const std::string_view rest = std::string_view(g.buf).substr(i);
  const TerminalKey* found = nullptr;
  for (const TerminalKey& k : g.terminal_keys) {
    if (starts_with(rest, k.bytes)) {
      if (found == nullptr || k.bytes.size() > found->bytes.size()) found = &k;
    } else if (!final && starts_with(k.bytes, rest)) {
      step = Step::Incomplete;  // it may still come whole
      return true;
    }
  }
  if (found == nullptr) return false;
  push(special_key(found->key, found->mods));
  used = found->bytes.size();
  step = Step::Done;
  return true;
}

// An escape sequence at buf[i] (which holds ESC).
Step escape_step(size_t i, bool final, size_t& used) {
  const std::string& s = g.buf;
  const size_t n = s.size();
  if (Step step; terminal_key_step(i, final, used, step)) return step;
  if (i + 1 == n) {
    if (!final) return Step::Incomplete;
    push(special_key(Special::Escape, 0));  // a lone Esc
    used = 1;
    return Step::Done;
  }
  char intro = s[i + 1];
  if (intro == 0x1B) {
    // ESC ESC: Alt+Esc, or Alt with a sequence (rxvt, Linux console). Alt changes nothing.
    if (i + 2 == n) {
      if (!final) return Step::Incomplete;
      push(special_key(Special::Escape, 0));
      used = 2;
      return Step::Done;
    }
    char next = s[i + 2];
    if (next == '[' || next == 'O') {
      used = 1;
    } else {
      push(special_key(Special::Escape, 0));
      used = 2;
    }
    return Step::Done;
  }
  if (intro == ']' || intro == 'P' || intro == '_' || intro == '^' || intro == 'X') {
    // OSC, DCS, APC, PM, SOS: a string from the terminal (a colour answer, say), swallowed
    // whole up to its end.
    g.string_intro = intro;
    g.string_bytes = 0;
    used = 2;
    return Step::Done;
  }
  if (intro != '[' && intro != 'O') {
    used = 1;  // Alt with a key: the key alone
    return Step::Done;
  }
  size_t j = i + 2;
  if (j == n) {
    if (!final) return Step::Incomplete;
    push_char(static_cast<uint8_t>(intro), 0);  // Alt+[ or Alt+O
    used = 2;
    return Step::Done;
  }
  if (intro == '[' && s[j] == '[') {  // Linux console F1..F5
    if (j + 1 == n) {
      if (!final) return Step::Incomplete;
      used = n - i;
      return Step::Done;
    }
    char f = s[j + 1];
    if (f >= 'A' && f <= 'E')
      push(special_key(static_cast<Special>(static_cast<int>(Special::F1) + f - 'A'), 0));
    used = j + 2 - i;
    return Step::Done;
  }
  // ECMA-48: parameters 30h-3Fh, intermediates 20h-2Fh, final 40h-7Eh.
  size_t k = j;
  while (k < n && k - i < kMaxSequence) {
    uint8_t c = static_cast<uint8_t>(s[k]);
    if (c >= 0x40 && c <= 0x7E) {
      std::string_view params(s.data() + j, k - j);
      if (intro == '[') {
        csi(params, static_cast<char>(c));
      } else {
        ss3(params, static_cast<char>(c));
      }
      used = k + 1 - i;
      return Step::Done;
    }
    if (c == '$' && intro == '[' && k > j && s[j] >= '0' && s[j] <= '9') {
      csi(std::string_view(s.data() + j, k - j), '$');  // rxvt Shift+key
      used = k + 1 - i;
      return Step::Done;
    }
    if (c < 0x20 || c > 0x7E || (intro == 'O' && !(c >= '0' && c <= '9') && c != ';')) {
      used = k - i;  // broken off: what was read is dropped, the byte is read again
      return Step::Done;
    }
    ++k;
  }
  if (k - i >= kMaxSequence) {
    used = k - i;  // too long to be a key: abandoned
    return Step::Done;
  }
  if (!final) return Step::Incomplete;
  used = n - i;  // unfinished when the bytes stopped: dropped
  return Step::Done;
}

// Decodes what can be decoded of g.buf; with `final` also an unfinished tail (the lone-Esc
// timeout has passed, or the read was the last).
void decode(bool final) {
  size_t i = 0;
  while (i < g.buf.size()) {
    size_t used = 0;
    Step st;
    uint8_t b = static_cast<uint8_t>(g.buf[i]);
    if (g.string_intro != 0) {
      st = string_step(i, used);
    } else if (g.in_paste) {
      st = paste_step(i, final, used);
    } else if (b == 0x1B) {
      st = escape_step(i, final, used);
    } else if (b < 0x20 || b == 0x7F) {
      push(control_key(b));
      used = 1;
      st = Step::Done;
    } else {
      st = text_step(i, final, used);
    }
    if (st == Step::Incomplete) break;
    i += used;
  }
  g.buf.erase(0, i);
}

bool unfinished() { return !g.buf.empty(); }

// ---- Reading --------------------------------------------------------------------------------

bool readable(int fd, int timeout_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool is_konsole(std::string_view term) {
  if (starts_with(term, "konsole")) return true;
  // Konsole's own default TERM is xterm-256color; it tells itself by this variable (which a
  // multiplexer inside it passes on, though the keys there are the multiplexer's).
  return std::getenv("KONSOLE_VERSION") != nullptr && std::getenv("TMUX") == nullptr &&
         std::getenv("STY") == nullptr;
}

bool load_terminal_keys(const char* term, bool konsole) {
  std::vector<const char*> names;
  for (const Capability& c : kCapabilities) names.push_back(c.name);
  std::vector<std::string> strings;
  const bool found = term != nullptr && *term != 0 && terminfo_strings(term, names, strings);
  g.terminal_keys = terminal_keys(term ? term : "", konsole, strings);
  g.terminal_keys_known = true;
  return found;
}

// Reads and decodes what the terminal has sent. An unfinished sequence at the end waits up to
// the Esc timeout for its rest. On a pipe, reads byte by byte and stops after one key, so that
// a flush does not throw away input that nobody typed ahead. `settle`: resolve an unfinished
// tail (after the timeout) instead of keeping it for later.
void read_available(bool settle) {
  const int fd = terminal_input_fd();
  const bool tty = terminal_input_is_tty();
  char buf[512];
  for (;;) {
    while (readable(fd, 0)) {
      // The terminal's key strings are read when the first bytes come, not at start: the
      // first frame does not need them.
      if (!g.terminal_keys_known) {
        const char* term = std::getenv("TERM");
        load_terminal_keys(term, is_konsole(term ? term : ""));
      }
      ssize_t r = ::read(fd, buf, tty ? sizeof buf : 1);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        g.eof = true;
        decode(true);
        return;
      }
      g.buf.append(buf, static_cast<size_t>(r));
      g.last_input_ms = monotonic_ms();
      decode(false);
      if (!tty && !g.queue.empty()) return;
    }
    if (!unfinished() || !settle) return;
    if (!readable(fd, kEscTimeoutMs)) {
      decode(true);
      return;
    }
  }
}

// Blocks until the terminal has sent something or has been resized, or for timeout_ms (-1: no
// limit); false when the time ran out. A resize leaves the flag of terminal_take_resize() set
// for the before-wait hook (the renderer repaints there), unless a resize hook takes it here.
bool wait_for_input(int timeout_ms) {
  const bool tty = terminal_input_is_tty();
  struct pollfd p[2] = {{terminal_input_fd(), POLLIN, 0},
                        {tty ? terminal_resize_fd() : -1, POLLIN, 0}};
  int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, timeout_ms);
  if (r == 0) return false;
  if (r > 0 && p[1].fd >= 0 && (p[1].revents & POLLIN)) {
    char buf[64];
    while (::read(p[1].fd, buf, sizeof buf) > 0) {
    }
    if (g.on_resize && terminal_take_resize()) g.on_resize();
  }
  return true;
}

void end_of_input() {
  if (g.on_end_of_input) {
    g.on_end_of_input();
    push(special_key(Special::Escape, 0));
    return;
  }
  // Nobody is left to type: end as a quit would, rather than wait or spin for ever.
  console_flush();
  terminal_session_end();
  terminal_restore();
  std::fprintf(stderr, "%s: input ended\n", program_invocation_short_name);
  std::exit(1);
}

void before_wait() {
  console_flush();
  if (g.before_wait) g.before_wait();
}

bool take_script_read() {
  if (g.script.empty()) return false;
  ScriptRead r = std::move(g.script.front());
  g.script.pop_front();
  if (auto* bytes = std::get_if<std::string>(&r)) {
    g.buf += *bytes;
    decode(true);  // the end of a scripted read is the end of the Esc timeout
  } else if (std::holds_alternative<Silence>(r)) {
    silence();
  } else {
    const auto& sk = std::get<testing::ScriptedKey>(r);
    Key k;
    k.code = sk.code;
    k.shift = sk.shift;
    uint8_t low = sk.code & 0xFF;
    static constexpr uint8_t kEditKeys[] = {0x15, 0x16, 0x17, 0x18, 0x19,
                                            0x1A, 0x1B, 0x1C, 0x1D, 0x1E};
    if (low == 0 && sk.code >= 0x3600 && sk.code <= 0x3F00) {
      uint8_t number = kEditKeys[(sk.code >> 8) - 0x36];
      if (number == 0x1D && sk.shift) number = 0x1F;
      k = edit_key(sk.code, sk.shift, number);
    } else if (low != 0) {
      k = bytes_key(sk.code, sk.shift, low);
    }
    push(k);
  }
  return true;
}

// Makes sure a key is in the queue; false when none is there and !block.
bool fill(bool block) {
  if (!g.queue.empty()) return true;
  if (g.scripted) {
    if (!block) return false;
    while (g.queue.empty()) {
      before_wait();
      if (!take_script_read()) throw testing::ScriptExhausted();
    }
    return true;
  }
  read_available(true);
  while (g.queue.empty() && block) {
    if (g.eof) {
      end_of_input();
      break;
    }
    before_wait();
    int timeout = -1;
    if (awaiting_end()) {
      timeout = static_cast<int>(std::max(0L, g.last_input_ms + kSilenceMs - monotonic_ms()));
    }
    if (timeout == 0 || !wait_for_input(timeout)) {
      silence();
      continue;
    }
    read_available(true);
  }
  return !g.queue.empty();
}

void expand(const Key& k) {
  switch (k.view) {
    case View::Bytes:
      for (int i = 0; i < k.n; ++i) g.pending.push_back(k.bytes[i]);
      break;
    case View::EditKey:
      for (uint8_t b : g.defs[k.edit_key - 0x15]) {
        if (b == 0) break;
        g.pending.push_back(b);
      }
      break;
    case View::None:
      break;
  }
}

}  // namespace

void key_flush() {
  if (!g.scripted && terminal_input_is_tty()) read_available(false);
  g.queue.clear();
  g.pending.clear();
}

uint16_t key_wait() {
  g.pending.clear();
  Key k;
  do {  // a paste is text for a field: it never presses a command key or answers a question
    fill(true);
    k = g.queue.front();
    g.queue.pop_front();
  } while (k.paste != 0);
  g.shift = k.shift;
  g.taken_paste = k.paste;
  return k.code;
}

bool key_shift() { return g.shift; }

int console_byte(bool wait) {
  for (;;) {
    if (!g.pending.empty()) {
      int b = g.pending.front();
      g.pending.pop_front();
      return b;
    }
    if (!fill(wait)) return -1;
    Key k = g.queue.front();
    g.queue.pop_front();
    g.taken_paste = k.paste;
    expand(k);
  }
}

void get_key_definition(int key_number, KeyDefinition& out) {
  if (key_number < 0x15 || key_number > 0x1F) {
    out.fill(0);
    return;
  }
  out = g.defs[key_number - 0x15];
}

void set_key_definition(int key_number, const KeyDefinition& in) {
  if (key_number < 0x15 || key_number > 0x1F) return;
  g.defs[key_number - 0x15] = in;
}

bool key_bell_wanted() {
  if (g.taken_paste == 0) return true;
  if (g.rang_paste == g.taken_paste) return false;
  g.rang_paste = g.taken_paste;
  return true;
}

void set_before_wait_hook(void (*hook)()) { g.before_wait = hook; }
void set_resize_hook(void (*hook)()) { g.on_resize = hook; }
void set_end_of_input_hook(void (*hook)()) { g.on_end_of_input = hook; }
void set_cursor_report_hook(bool (*hook)(int, int)) { g.on_cursor_report = hook; }
void set_reply_hook(bool (*hook)(std::string_view, char)) { g.on_reply = hook; }
void set_key_gate(bool (*accept)()) { g.accept_keys = accept; }

void keyboard_reset() {
  // The hooks belong to the program's modules, not to the input: they stay.
  Keyboard fresh;
  fresh.before_wait = g.before_wait;
  fresh.on_resize = g.on_resize;
  fresh.on_end_of_input = g.on_end_of_input;
  fresh.on_cursor_report = g.on_cursor_report;
  fresh.on_reply = g.on_reply;
  fresh.accept_keys = g.accept_keys;
  g = std::move(fresh);
}

namespace testing {
void script_terminal(std::initializer_list<std::string_view> reads) {
  g.scripted = true;
  for (std::string_view r : reads) g.script.emplace_back(std::string(r));
}

void use_terminal_keys(std::string_view term,
                       std::initializer_list<std::pair<const char*, std::string_view>> caps) {
  std::vector<std::string> strings(std::size(kCapabilities));
  for (const auto& [name, bytes] : caps) {
    for (size_t i = 0; i < std::size(kCapabilities); ++i) {
      if (std::string_view(kCapabilities[i].name) == name) strings[i] = bytes;
    }
  }
  g.terminal_keys = terminal_keys(term, starts_with(term, "konsole"), strings);
  g.terminal_keys_known = true;
}

bool use_terminfo_keys(const char* term) { return load_terminal_keys(term, false); }

void script_silence() {
  g.scripted = true;
  g.script.emplace_back(Silence{});
}

void script_keys(std::initializer_list<ScriptedKey> keys) {
  g.scripted = true;
  for (const ScriptedKey& k : keys) g.script.emplace_back(k);
}
}  // namespace testing

}  // namespace host
