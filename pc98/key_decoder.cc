// SPDX-License-Identifier: MIT
#include "pc98/key_decoder.hh"

#include <algorithm>
#include <utility>

#include "host/sjis.hh"

namespace host {

namespace {

constexpr size_t kMaxSequence = 64;
constexpr std::string_view kPasteEnd = "\x1b[201~";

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

}  // namespace

// ---- Bytes in, keys out ---------------------------------------------------------------------

void KeyDecoder::feed(std::string_view bytes, long now_ms) {
  if (bytes.empty()) return;
  buf_.append(bytes);
  last_input_ms_ = now_ms;
  settled_ = false;
  decode(false);
}

long KeyDecoder::settle_deadline() const {
  return buf_.empty() || settled_ ? NO_DEADLINE : last_input_ms_ + ESC_TIMEOUT_MS;
}

long KeyDecoder::silence_deadline() const {
  return awaiting_end() ? last_input_ms_ + SILENCE_MS : NO_DEADLINE;
}

long KeyDecoder::deadline() const {
  const long settle = settle_deadline(), silent = silence_deadline();
  if (settle == NO_DEADLINE) return silent;
  return silent == NO_DEADLINE ? settle : std::min(settle, silent);
}

void KeyDecoder::expire(long now_ms) {
  if (const long due = settle_deadline(); due != NO_DEADLINE && now_ms >= due) {
    decode(true);
    settled_ = true;
  }
  if (const long due = silence_deadline(); due != NO_DEADLINE && now_ms >= due) {
    silence();
    settled_ = true;
  }
}

void KeyDecoder::finish() {
  decode(true);
  settled_ = true;
}

std::vector<KeyEvent> KeyDecoder::take_events() { return std::exchange(events_, {}); }

void KeyDecoder::push(Key k) {
  if (in_paste_) k.paste = paste_serial_;
  KeyEvent e;
  e.key = k;
  events_.push_back(e);
}

// A typed character (Unicode): the key of an ASCII character, or Shift-JIS for the rest.
void KeyDecoder::push_char(uint32_t cp, int mods) {
  if (cp < 0x80) {
    uint8_t c = static_cast<uint8_t>(cp);
    if (mods & kCtrl) {
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 0x60);
      else if (c >= '@' && c <= '_') c = static_cast<uint8_t>(c - 0x40);
      else if (c == ' ') c = 0;
      else if (c == '?') c = 0x7F;
    } else if ((mods & kShift) && c >= 'a' && c <= 'z') {
      c = static_cast<uint8_t>(c - 0x20);
    }
    push(c < 0x20 || c == 0x7F ? control_key(c) : ascii_key(c));
    return;
  }
  std::string utf8, sjis;
  append_utf8(cp, utf8);
  if (!utf8_to_sjis(utf8, sjis) || sjis.empty() || sjis.size() > 2) {
    // Not in the character set: the key does nothing but ring (a paste rings once).
    KeyEvent bell;
    bell.kind = KeyEvent::Kind::Bell;
    bell.key.paste = in_paste_ ? paste_serial_ : 0;
    events_.push_back(bell);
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

bool KeyDecoder::tilde_key(int n, int mods) {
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
void KeyDecoder::code_key(int code, int mods) {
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
bool KeyDecoder::letter_key(char final, int mods) {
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

void KeyDecoder::csi(std::string_view params, char final) {
  // rxvt marks modifiers by the final byte instead of a parameter.
  if (final == '$' || final == '^' || final == '@') {
    Params p = parse_params(params);
    if (p.marker == 0 && p.count == 1)
      tilde_key(p.field(0), final == '$' ? kShift : final == '^' ? kCtrl : kShift | kCtrl);
    return;
  }
  Params p = parse_params(params);
  if (p.marker != 0) {  // replies and mouse reports: not keys
    KeyEvent reply;
    reply.kind = KeyEvent::Kind::Reply;
    reply.reply.assign(params);
    reply.reply_final = final;
    events_.push_back(std::move(reply));
    return;
  }
  int mods = modifiers(p.field(1, 0, 1));
  if (letter_key(final, mods)) return;
  switch (final) {
    case '~':
      if (p.field(0) == 27 && p.count >= 3) {
        code_key(p.field(2), modifiers(p.field(1)));  // modifyOtherKeys
      } else if (p.field(0) == 200) {
        in_paste_ = true;
        paste_bytes_ = 0;
        ++paste_serial_;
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
    case 'R': {
      KeyEvent report;
      report.kind = KeyEvent::Kind::CursorReport;
      report.row = p.field(0, 0, 1);
      report.col = p.field(1, 0, 1);
      if (report.row == 1) report.key = special_key(Special::F3, mods);
      events_.push_back(report);
      return;
    }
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

void KeyDecoder::ss3(std::string_view params, char final) {
  int mods = params.empty() ? 0 : modifiers(parse_params(params).field(0, 0, 1));
  if (letter_key(final >= 'a' && final <= 'd' ? static_cast<char>(final - 'a' + 'A') : final, mods))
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

// A text character (not ESC, not a control byte) at buf[i]. `final`: no more bytes will come
// soon. Sets `used`.
KeyDecoder::Step KeyDecoder::text_step(size_t i, bool final, size_t& used) {
  const std::string& s = buf_;
  uint8_t b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) {
    push_char(b, 0);
    used = 1;
    return Step::Done;
  }
  if (japanese_set(charset_)) {
    char32_t cp = 0;
    used = decode_terminal_char(s, i, charset_, cp);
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

// Inside a bracketed paste: characters only. A paste never presses RETURN, ESC or another
// control key, so pasted text cannot act as commands. Past MAX_PASTE bytes the rest is dropped
// up to the end marker (or the silence): however long a paste, none of it becomes a key.
KeyDecoder::Step KeyDecoder::paste_step(size_t i, bool final, size_t& used) {
  const std::string& s = buf_;
  uint8_t b = static_cast<uint8_t>(s[i]);
  std::string_view rest = std::string_view(s).substr(i);
  if (b == 0x1B) {
    if (rest.substr(0, kPasteEnd.size()) == kPasteEnd) {
      in_paste_ = false;
      used = kPasteEnd.size();
      return Step::Done;
    }
    if (rest.size() < kPasteEnd.size() && kPasteEnd.substr(0, rest.size()) == rest) {
      return Step::Incomplete;  // the end marker may be coming
    }
    used = 1;
    return Step::Done;
  }
  if (++paste_bytes_ > MAX_PASTE || b < 0x20 || b == 0x7F) {
    used = 1;
    return Step::Done;
  }
  return text_step(i, final, used);
}

// Inside a string from the terminal: everything up to BEL or ST (ESC \\) is dropped. Another
// ESC, CAN or SUB ends it too (an ESC then starts what follows).
KeyDecoder::Step KeyDecoder::string_step(size_t i, size_t& used) {
  const std::string& s = buf_;
  uint8_t b = static_cast<uint8_t>(s[i]);
  used = 1;
  if (b == 0x1B) {
    if (i + 1 == s.size()) return Step::Incomplete;  // the half of ST; a silence drops it
    used = s[i + 1] == '\\' ? 2 : 0;
    string_done(used == 2);
    return Step::Done;
  }
  string_has_bytes_ = true;
  if (b == 0x07 || b == 0x18 || b == 0x1A) {
    string_done(b == 0x07);
  } else if (string_body_.size() < MAX_REPLY_STRING) {
    string_body_ += static_cast<char>(b);
  }
  return Step::Done;
}

// A string has ended (`whole`: by its own end, not cut off). An OSC string the terminal sent is
// an answer (a colour report), handed on as a reply with the final byte ']'.
void KeyDecoder::string_done(bool whole) {
  if (whole && string_intro_ == ']' && string_body_.size() < MAX_REPLY_STRING) {
    KeyEvent reply;
    reply.kind = KeyEvent::Kind::Reply;
    reply.reply = string_body_;
    reply.reply_final = ']';
    events_.push_back(std::move(reply));
  }
  string_intro_ = 0;
  string_body_.clear();
}

// No byte has come for a while: a paste or a string without its end is over. A string that
// holds nothing was no string but Alt with its key (ESC ] is also Alt+]).
void KeyDecoder::silence() {
  if (string_intro_ != 0) {
    if (!string_has_bytes_) push_char(static_cast<uint8_t>(string_intro_), 0);
    if (buf_ == "\x1b") buf_.clear();
  }
  string_intro_ = 0;
  in_paste_ = false;
  decode(true);
}

// One of the terminal's own key strings at buf[i]: true when it decides the step.
bool KeyDecoder::terminal_key_step(size_t i, bool final, size_t& used, Step& step) {
  const std::string_view rest = std::string_view(buf_).substr(i);
  const TerminalKey* found = nullptr;
  for (const TerminalKey& k : terminal_keys_) {
    if (rest.starts_with(k.bytes)) {
      if (found == nullptr || k.bytes.size() > found->bytes.size()) found = &k;
    } else if (!final && std::string_view(k.bytes).starts_with(rest)) {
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
KeyDecoder::Step KeyDecoder::escape_step(size_t i, bool final, size_t& used) {
  const std::string& s = buf_;
  if (Step step; terminal_key_step(i, final, used, step)) return step;
  if (i + 1 == s.size()) {
    if (!final) return Step::Incomplete;
    push(special_key(Special::Escape, 0));  // a lone Esc
    used = 1;
    return Step::Done;
  }
  const char intro = s[i + 1];
  if (intro == 0x1B) return double_escape_step(i, final, used);
  if (intro == ']' || intro == 'P' || intro == '_' || intro == '^' || intro == 'X') {
    // OSC, DCS, APC, PM, SOS: a string from the terminal (a colour answer, say), swallowed
    // whole up to its end.
    string_intro_ = intro;
    string_has_bytes_ = false;
    string_body_.clear();
    used = 2;
    return Step::Done;
  }
  if (intro != '[' && intro != 'O') {
    used = 1;  // Alt with a key: the key alone
    return Step::Done;
  }
  if (i + 2 == s.size()) {
    if (!final) return Step::Incomplete;
    push_char(static_cast<uint8_t>(intro), 0);  // Alt+[ or Alt+O
    used = 2;
    return Step::Done;
  }
  if (intro == '[' && s[i + 2] == '[') return linux_function_key_step(i, final, used);
  return sequence_step(i, final, used);
}

// ESC ESC at buf[i]: Alt+Esc, or Alt with a sequence (rxvt, Linux console). Alt changes nothing.
KeyDecoder::Step KeyDecoder::double_escape_step(size_t i, bool final, size_t& used) {
  if (i + 2 == buf_.size()) {
    if (!final) return Step::Incomplete;
    push(special_key(Special::Escape, 0));
    used = 2;
    return Step::Done;
  }
  const char next = buf_[i + 2];
  if (next == '[' || next == 'O') {
    used = 1;
  } else {
    push(special_key(Special::Escape, 0));
    used = 2;
  }
  return Step::Done;
}

// ESC [ [ at buf[i]: the Linux console's F1..F5.
KeyDecoder::Step KeyDecoder::linux_function_key_step(size_t i, bool final, size_t& used) {
  if (i + 3 == buf_.size()) {
    if (!final) return Step::Incomplete;
    used = 3;
    return Step::Done;
  }
  const char f = buf_[i + 3];
  if (f >= 'A' && f <= 'E')
    push(special_key(static_cast<Special>(static_cast<int>(Special::F1) + f - 'A'), 0));
  used = 4;
  return Step::Done;
}

// A CSI or SS3 sequence at buf[i], at least one byte after its introducer. ECMA-48:
// parameters 30h-3Fh, intermediates 20h-2Fh, final 40h-7Eh.
KeyDecoder::Step KeyDecoder::sequence_step(size_t i, bool final, size_t& used) {
  const std::string& s = buf_;
  const size_t n = s.size(), j = i + 2;
  const char intro = s[i + 1];
  size_t k = j;
  for (; k < n && k - i < kMaxSequence; ++k) {
    const uint8_t c = static_cast<uint8_t>(s[k]);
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
  }
  if (k - i >= kMaxSequence || final) {
    used = k - i;  // too long to be a key, or unfinished when the bytes stopped: dropped
    return Step::Done;
  }
  return Step::Incomplete;
}

// Decodes what can be decoded of buf_; with `final` also an unfinished tail (the lone-Esc
// timeout has passed, or the read was the last).
void KeyDecoder::decode(bool final) {
  size_t i = 0;
  while (i < buf_.size()) {
    size_t used = 0;
    Step st;
    uint8_t b = static_cast<uint8_t>(buf_[i]);
    if (string_intro_ != 0) {
      st = string_step(i, used);
    } else if (in_paste_) {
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
  buf_.erase(0, i);
}

}  // namespace host
