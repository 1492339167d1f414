// SPDX-License-Identifier: MIT
// The key decoder: the bytes a terminal sends, turned into keys. It reads nothing and keeps no
// clock: it is given the bytes with the time they came, hands out the keys they make, and names
// the time by which it wants to be told the time again (expire), because some keys are told
// only by what does not follow: a lone Esc by 50 ms without its sequence, the end of a paste or
// of a terminal's string whose end marker was lost by 150 ms without any byte.
//
// Characters come out as typed keys (UTF-8 turned into Shift-JIS), control bytes as their keys,
// sequences of xterm, VTE, the Linux console, tmux and rxvt, the kitty keyboard protocol and
// modifyOtherKeys as the keys they stand for. The terminal's own key strings (set_terminal_keys)
// come first. Alt changes nothing. Unknown sequences and the strings a terminal sends (OSC, DCS,
// APC, PM, SOS) are swallowed whole. A bracketed paste gives its characters only, each marked
// with the paste's number, and never a control key; of a paste longer than 64 KiB the rest is
// dropped up to its end marker (or the silence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/charset.hh"
#include "pc98/keymap.hh"

namespace host {

// What the decoder hands out, in the order of the bytes.
struct KeyEvent {
  enum class Kind : uint8_t {
    Key,           // a key
    Bell,          // a character outside the character set: no key, the bell rings (key.paste)
    CursorReport,  // CSI row;col R: the answer to a cursor-position request, or else `key`
    Reply,         // another CSI sequence with a private marker, which no key has: `reply`;
                   // or an OSC string (a colour report): its text, reply_final ']'
  };
  Kind kind = Kind::Key;
  // CursorReport: F3 with modifiers where the row is 1 (its bytes are that too), else code 0.
  Key key;
  int row = 0, col = 0;  // CursorReport
  std::string reply;     // Reply: its parameters, marker first
  char reply_final = 0;  // Reply: its final byte
};

class KeyDecoder {
 public:
  static constexpr long NO_DEADLINE = -1;
  static constexpr long ESC_TIMEOUT_MS = 50;
  static constexpr long SILENCE_MS = 150;
  static constexpr size_t MAX_PASTE = 1 << 16;    // bytes of a paste that are typed
  static constexpr size_t MAX_REPLY_STRING = 64;  // a longer OSC string is no reply

  void set_terminal_keys(std::vector<TerminalKey> keys) { terminal_keys_ = std::move(keys); }
  // The character set typed text comes in (UTF-8 until told otherwise).
  void set_charset(TerminalCharset cs) { charset_ = cs; }

  // Bytes the terminal sent, read at now_ms: decodes all that can be told already.
  void feed(std::string_view bytes, long now_ms);
  // When bytes held back (an Esc, a sequence not yet whole) are settled if nothing follows:
  // ESC_TIMEOUT_MS after the last byte. NO_DEADLINE when none are held or they have been.
  long settle_deadline() const;
  // When a paste or a terminal's string that has not ended is over: SILENCE_MS after the last
  // byte. NO_DEADLINE when none is open.
  long silence_deadline() const;
  long deadline() const;  // the earlier of the two
  // The time is now_ms: what has waited up to its deadline is settled. Earlier, nothing changes.
  void expire(long now_ms);
  // The input has ended: what is held back is settled at once.
  void finish();

  std::vector<KeyEvent> take_events();  // what was decoded since the last call

 private:
  enum class Step { Done, Incomplete };

  void decode(bool final);
  void silence();
  bool awaiting_end() const { return in_paste_ || string_intro_ != 0; }
  Step text_step(size_t i, bool final, size_t& used);
  Step paste_step(size_t i, bool final, size_t& used);
  Step string_step(size_t i, size_t& used);
  void string_done(bool whole);
  Step escape_step(size_t i, bool final, size_t& used);
  Step double_escape_step(size_t i, bool final, size_t& used);
  Step sequence_step(size_t i, bool final, size_t& used);
  Step linux_function_key_step(size_t i, bool final, size_t& used);
  bool terminal_key_step(size_t i, bool final, size_t& used, Step& step);
  void csi(std::string_view params, char final);
  void ss3(std::string_view params, char final);
  bool tilde_key(int n, int mods);
  void code_key(int code, int mods);
  bool letter_key(char final, int mods);
  void push_char(uint32_t cp, int mods);
  void push(Key k);

  std::vector<TerminalKey> terminal_keys_;
  TerminalCharset charset_ = TerminalCharset::Utf8;
  std::vector<KeyEvent> events_;
  std::string buf_;  // bytes read but not yet decoded
  long last_input_ms_ = 0;
  bool settled_ = true;  // what buf_ holds has had its Esc timeout
  bool in_paste_ = false;
  size_t paste_bytes_ = 0;
  uint32_t paste_serial_ = 0;  // the number of the latest paste
  char string_intro_ = 0;      // inside a terminal's string: the byte after its ESC
  bool string_has_bytes_ = false;
  std::string string_body_;  // an OSC string's text so far (up to MAX_REPLY_STRING bytes)
};

}  // namespace host
