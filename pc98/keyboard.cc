// SPDX-License-Identifier: MIT
// The keyboard's reader: it reads the terminal, hands the bytes to the key decoder with the
// time they came, waits (host/terminal.hh) for the next byte or the decoder's deadline, and
// keeps the queue of decoded keys that both views take from. How bytes become keys is the decoder's
// (pc98/key_decoder.cc), which keys exist the key map's (pc98/keymap.cc).
#include "pc98/keyboard.hh"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/charset.hh"
#include "host/clock.hh"
#include "host/env.hh"
#include "host/relay.hh"
#include "host/streams.hh"
#include "host/terminal.hh"
#include "pc98/console.hh"
#include "pc98/key_decoder.hh"
#include "pc98/keymap.hh"

namespace host {

namespace {

// Keys that come while this many wait are dropped, typed or pasted (a long paste loses its
// tail here; none of it becomes a key).
constexpr size_t kQueueCap = 1024;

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
  KeyDecoder decoder;
  std::deque<Key> queue;
  std::deque<uint8_t> pending;  // the rest of the bytes of a key taken in the console view
  uint32_t taken_paste = 0;     // the paste of the key being handled (0: typed)
  uint32_t rang_paste = 0;      // the latest paste the bell has rung for
  bool shift = false;
  bool eof = false;
  KeyDefinition defs[11];
  bool scripted = false;
  std::deque<ScriptRead> script;
  long script_ms = 0;                // the time of the script: each read ends the Esc timeout
  bool terminal_keys_known = false;  // read from terminfo (or set by a test)
  void (*before_wait)() = nullptr;
  void (*on_resize)() = nullptr;
  void (*on_end_of_input)() = nullptr;
  bool (*on_cursor_report)(int row, int col) = nullptr;
  bool (*on_reply)(std::string_view params, char final) = nullptr;
  bool (*accept_keys)() = nullptr;

  Keyboard() { std::copy(std::begin(kDefaultDefinitions), std::end(kDefaultDefinitions), defs); }
};

Keyboard g;

void push(const Key& k) {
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

// What the decoder has made of the bytes so far goes where it belongs, in order.
void deliver() {
  for (const KeyEvent& e : g.decoder.take_events()) {
    switch (e.kind) {
      case KeyEvent::Kind::Key:
        push(e.key);
        break;
      case KeyEvent::Kind::Bell: {
        // Rung as for a key of that paste, so that a paste rings once however much of it rings.
        const uint32_t handled = std::exchange(g.taken_paste, e.key.paste);
        console_bell();
        g.taken_paste = handled;
        break;
      }
      case KeyEvent::Kind::CursorReport:
        if (g.on_cursor_report && g.on_cursor_report(e.row, e.col)) break;
        if (e.key.code != 0) push(e.key);
        break;
      case KeyEvent::Kind::Reply:
        if (g.on_reply) g.on_reply(e.reply, e.reply_final);
        break;
    }
  }
}

// ---- Reading --------------------------------------------------------------------------------

// Milliseconds from now until `deadline` (0 once it has come), for a wait.
int ms_until(long deadline) {
  return static_cast<int>(std::clamp(deadline - clock_ms(), 0L, static_cast<long>(INT_MAX)));
}

bool is_konsole(std::string_view term) {
  if (term.starts_with("konsole")) return true;
  // Konsole's own default TERM is xterm-256color; it tells itself by this variable (which a
  // multiplexer inside it passes on, though the keys there are the multiplexer's).
  return get_env("KONSOLE_VERSION") && !get_env("TMUX") && !get_env("STY");
}

bool load_terminal_keys(const char* term, bool konsole) {
  std::vector<TerminalKey> keys;
  const bool found = read_terminal_keys(term, konsole, keys);
  g.decoder.set_terminal_keys(std::move(keys));
  g.terminal_keys_known = true;
  return found;
}

// Whether the bytes are nothing but whole answers of the terminal to the start's questions,
// which the terminal's key strings play no part in reading: the device attributes (ESC [ ? ... c),
// the keyboard protocol's flags (ESC [ ? ... u) and a cursor report (ESC [ row ; col R) off the
// first row, where F3 with modifiers would look the same. Anything else may be a key.
bool only_answers(std::string_view bytes) {
  auto digits = [](char c) { return (c >= '0' && c <= '9') || c == ';'; };
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i < 3 || bytes[i] != '\x1b' || bytes[i + 1] != '[') return false;
    i += 2;
    const bool private_mark = bytes[i] == '?';
    const size_t params = private_mark ? ++i : i;
    while (i < bytes.size() && digits(bytes[i])) ++i;
    if (i == bytes.size()) return false;
    const std::string_view p = bytes.substr(params, i - params);
    const char final = bytes[i++];
    if (private_mark ? final != 'c' && final != 'u' : final != 'R') return false;
    if (!private_mark) {  // a report is "row;col"
      const size_t semi = p.find(';');
      if (semi == std::string_view::npos || semi == 0 || p.substr(0, semi) == "1") return false;
    }
  }
  return true;
}

// Reads and decodes what the terminal has sent. An unfinished sequence at the end waits for its
// rest up to the decoder's Esc timeout. On a pipe, reads byte by byte and stops after one key,
// so that a flush does not throw away input that nobody typed ahead. `settle`: resolve an
// unfinished tail (after the timeout) instead of keeping it for later.
void read_available(bool settle) {
  const bool tty = terminal_input_is_tty();
  char buf[512];
  for (;;) {
    while (terminal_input_ready(0)) {
      const long r = terminal_input_read(buf, tty ? sizeof buf : 1);
      if (r < 0 && errno == EAGAIN) continue;
      const std::string_view bytes(buf, r > 0 ? static_cast<size_t>(r) : 0);
      // The terminal's key strings are read when the first key comes, not at start: the first
      // frame does not need them, nor do the answers to the start's questions.
      if (!g.terminal_keys_known &&
          (r <= 0 || g.decoder.settle_deadline() != KeyDecoder::NO_DEADLINE ||
           !only_answers(bytes))) {
        const std::optional<std::string> term = get_env("TERM");
        load_terminal_keys(term ? term->c_str() : nullptr, is_konsole(term.value_or("")));
      }
      if (r <= 0) {
        g.eof = true;
        g.decoder.finish();
        deliver();
        return;
      }
      g.decoder.set_charset(terminal_charset());
      g.decoder.feed(bytes, clock_ms());
      deliver();
      if (!tty && !g.queue.empty()) return;
    }
    const long due = g.decoder.settle_deadline();
    if (!settle || due == KeyDecoder::NO_DEADLINE) return;
    if (!terminal_input_ready(ms_until(due))) {
      g.decoder.expire(clock_ms());
      deliver();
      return;
    }
  }
}

// Blocks until the terminal has sent something or has been resized, or for timeout_ms (-1: no
// limit); false when the time ran out. A resize leaves the flag of terminal_take_resize() set
// for the before-wait hook (the renderer repaints there), unless a resize hook takes it here.
bool wait_for_input(int timeout_ms) {
  const TerminalWait w = terminal_wait(timeout_ms);
  if (w == TerminalWait::Timeout) return false;
  if (w == TerminalWait::Resized && g.on_resize && terminal_take_resize()) g.on_resize();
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
  print_error_named("input ended\n");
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
    // The end of a scripted read is the end of the Esc timeout.
    g.decoder.set_charset(terminal_charset());
    g.decoder.feed(*bytes, g.script_ms);
    g.script_ms += KeyDecoder::ESC_TIMEOUT_MS;
    g.decoder.expire(g.script_ms);
    deliver();
  } else if (std::holds_alternative<Silence>(r)) {
    g.script_ms += KeyDecoder::SILENCE_MS;
    g.decoder.expire(g.script_ms);
    deliver();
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
    const long due = g.decoder.deadline();
    const int timeout = due == KeyDecoder::NO_DEADLINE ? -1 : ms_until(due);
    if (timeout == 0 || !wait_for_input(timeout)) {
      g.decoder.expire(clock_ms());  // a paste or a string has lost its end (or an Esc is alone)
      deliver();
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
  g.decoder.set_terminal_keys(terminal_keys_from(term, term.starts_with("konsole"), caps));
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
