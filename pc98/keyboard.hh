// SPDX-License-Identifier: MIT
// The keyboard: the terminal's bytes decoded into keys (pc98/key_decoder.hh), one queue with two
// views.
//
// - The BIOS view (get_key, wait_key, shift_held of the screen layer) takes whole keys as
//   KeyCodes: scan code in the high byte, character code in the low byte (the key map is in the
//   README and DESIGN.md).
// - The console view (the line editor) takes bytes: typed text converted from the terminal's
//   character set (UTF-8, or EUC-JP or Shift_JIS: host/charset.hh) to Shift-JIS (a character
//   outside CP932 rings the bell and is dropped; a lead byte and its trail byte arrive
//   together), control keys as their bytes, and the eleven editing keys (key numbers 15h-1Fh)
//   as their current key definitions, which enter the queue whole.
// - A bracketed paste arrives as typed characters only (its line ends, ESC and other control
//   bytes are dropped), so pasted text never acts as commands.
// The key strings of $TERM's terminfo entry (and the few its family sends beyond them) take
// precedence over the built-in decoding, which stays for everything else.
// A lone Esc is told from a sequence by a short timeout (50 ms). Alt (ESC before a key, or an
// Alt modifier) changes nothing: Alt+a is a. Unknown sequences are swallowed whole, and so are
// the strings a terminal sends (OSC, DCS, APC, PM, SOS: colour answers and the like). A paste
// or a string whose end never comes ends after 150 ms without input. Waiting blocks in poll();
// nothing polls.
//
// Standard input that is not a terminal (a pipe) is read as the bytes a terminal would send,
// one key at a time, so a flush does not throw away input that nobody typed ahead.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace host {

using KeyDefinition = std::array<uint8_t, 6>;

void key_flush();     // empty the queue (and what the terminal has sent so far)
uint16_t key_wait();  // the next key not pasted (blocks); sets the shift state
bool key_shift();     // SHIFT with the last key taken
// The next console byte, or -1 when none is waiting and !wait. Without waiting it still takes
// what the terminal has already sent (an Esc just sent is settled within the Esc timeout).
int console_byte(bool wait);

// Whether the bell may ring for the key being handled: a paste rings it once at most, however
// much of it does not fit (host::console_bell asks).
bool key_bell_wanted();

void get_key_definition(int key_number, KeyDefinition& out);
void set_key_definition(int key_number, const KeyDefinition& in);

// Called before every blocking wait for input (the renderer flushes there). Pending console
// output (Terminal and Plain sinks) is flushed before it.
void set_before_wait_hook(void (*hook)());
// A wait for a key also wakes when the terminal is resized (SIGWINCH) and then waits again,
// running the before-wait hook first: terminal_take_resize() is still set there, so a
// renderer that checks it in its flush repaints at once. A resize hook, when set, is called
// at the wake-up instead and takes the flag itself.
void set_resize_hook(void (*hook)());
// Called when standard input has ended (a pipe or file, or the terminal hung up) and a key is
// awaited. Without a hook the process ends with exit status 1 (the terminal put back first):
// nobody is left to type, and waiting or answering with made-up keys could go on for ever.
// When the hook returns, the wait gives ESC.
void set_end_of_input_hook(void (*hook)());
// Cursor-position reports (CSI row;col R) are offered to this hook, which takes one (returns
// true) only while it awaits it: CSI 1;m R is also F3 with modifiers.
void set_cursor_report_hook(bool (*hook)(int row, int col));
// The terminal's other replies (CSI sequences with a private marker, which no key has: mode
// reports, device attributes) are offered to this hook with their parameters and final byte.
void set_reply_hook(bool (*hook)(std::string_view params, char final));
// While this returns false, keys are dropped as they arrive (nobody can see the screen).
void set_key_gate(bool (*accept)());

void keyboard_reset();  // tests: empty queue, default key definitions, no script

namespace testing {
// Scripted input (added to the script; keyboard_reset() ends scripting): the bytes a terminal would
// send, decoded as typed (each string of the list arrives as one read, so "\x1b" alone is a lone
// Esc while "\x1b[A" is Up).
void script_terminal(std::initializer_list<std::string_view> reads);
// The key strings of terminal type `term` are these terminfo capabilities (name, value), as if
// read from its entry, instead of those of $TERM's entry; {} for none.
void use_terminal_keys(std::string_view term,
                       std::initializer_list<std::pair<const char*, std::string_view>> caps);
// The same from the real terminfo entry of `term`; false when it has none (the table is then
// only what the name tells).
bool use_terminfo_keys(const char* term);
// No byte comes for longer than a paste or a terminal's string may pause (they end here).
void script_silence();
// Scripted keys for the BIOS view, with their shift state.
struct ScriptedKey {
  uint16_t code;
  bool shift = false;
};
void script_keys(std::initializer_list<ScriptedKey> keys);
// Waiting on an empty script throws this, so a test that runs out of keys ends instead of
// hanging.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("scripted input exhausted") {}
};
}  // namespace testing

}  // namespace host
