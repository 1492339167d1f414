// SPDX-License-Identifier: MIT
// The terminal relay. KAMOT runs every outside program (the player, the picture program) on a
// pseudo-terminal of its own and copies between the real terminal and it, as a terminal recorder
// does; its own menu program runs on the real terminal itself (host/process.hh). The real terminal
// stays in raw mode the whole time; what the child sets up for itself (echo, line input, keys that
// raise signals) happens on its own terminal, which starts in the modes the user's shell left, less
// output flow control: Ctrl+S never stops a child (one that turns flow control on never gets the
// byte).
//
// On the way in the relay catches the keys that would break off, suspend or dump a program:
// STOP is Ctrl+C and Ctrl+Z, COPY is Ctrl+\ (as control bytes, and in the kitty keyboard
// protocol's and modifyOtherKeys' forms). While a handler is set for such a key, each press calls
// it and goes no further; this program's own keyboard does the same (pc98/keyboard.cc). A lone
// Esc calls the ESC hook, when one is set, and still reaches the child. Everything else goes on
// unchanged and in order; a bracketed paste goes on whole, untouched.
//
// On the way out every byte is passed on in order, and none is lost when the child ends. The
// relay notes whether the child left the alternate screen, so that this program's own can be
// entered again after it. Window size changes are passed on to the child's terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class BreakKey { Stop, Copy };

// What a press of a break key does: with no handler (at start) the key is passed on as typed;
// with one, the handler is called instead. Called in the ordinary flow of the program, never
// from a signal handler.
using KeyVector = void (*)();
KeyVector key_vector(BreakKey key);
void set_key_vector(BreakKey key, KeyVector vector);

// The break key a control byte is: 03h and 1Ah STOP, 1Ch COPY.
std::optional<BreakKey> break_key_of_byte(uint8_t b);

// Called when a lone Esc is typed while a child runs; nullptr (at start) for none.
using EscHook = void (*)();
EscHook esc_hook();
void set_esc_hook(EscHook hook);

// The relay's view of the user's bytes. An escape sequence is held until it is complete (or
// until no more input has come for SEQUENCE_TIMEOUT_MS), so that a key in its encoded form is
// passed on or dropped whole; an Esc at the end of the input so far goes on at once, since a
// lone Esc must not be slowed down.
class InputFilter {
 public:
  static constexpr int SEQUENCE_TIMEOUT_MS = 50;
  // A bracketed paste whose end has not come when no input has come for this long is over, so
  // that the break keys and the ESC watch act again.
  static constexpr int PASTE_TIMEOUT_MS = 150;
  static constexpr size_t MAX_SEQUENCE = 64;  // longer ones go on as they are

  // Takes bytes from the terminal; appends what goes on to the child to `out`.
  void feed(std::string_view in, std::string& out);
  // How long to wait for more input before calling settle(): -1 when nothing is waiting.
  int timeout_ms() const {
    return !seq_.empty() ? SEQUENCE_TIMEOUT_MS : paste_ ? PASTE_TIMEOUT_MS : -1;
  }
  // No more input came: a held sequence goes on as it is; an Esc that nothing followed was a
  // lone Esc. With no sequence held, a paste is over.
  void settle(std::string& out);

 private:
  void byte(uint8_t b, std::string& out);
  void sequence_done(std::string& out);
  void emit_sequence(std::string& out);
  void lone_esc();

  std::string seq_;          // the escape sequence being read
  bool esc_passed_ = false;  // its Esc has gone on already
  bool paste_ = false;       // inside a bracketed paste
};

// Follows the child's output far enough to know whether it left the alternate screen (a mode
// 47, 1047 or 1049 reset, or a full reset) and did not enter it again, and which terminal modes
// it may have left changed: resets() is what puts those back (keeping the cursor where it is).
// Colours, cursor visibility and shape, autowrap and the scroll region count as changed unless
// the child's last word on them was their reset; the input modes (keyboard protocols, mouse and
// focus reports, paste brackets, application keys), insert mode, the character set and
// synchronized output only once the child has set them.
class ScreenTracker {
 public:
  ScreenTracker();
  void feed(std::string_view out);
  bool left_alternate() const { return left_; }
  std::string resets() const;

 private:
  enum class State { Text, Esc, EscCharset, Csi };
  void csi_done(uint8_t final);
  void set(unsigned mode, bool changed);

  State state_ = State::Text;
  std::string params_;
  bool left_ = false;
  unsigned changed_;  // ModeBit bits (relay.cc)
  int kitty_pushed_ = 0;
  bool kitty_flags_ = false;
};

// The relay is used by run_and_wait (host/process.hh) once it is enabled and this program is on
// a terminal. It needs the kernel's process descriptors; without them programs run directly.
void relay_enable(bool on);
bool relay_active();

// A pseudo-terminal for one child: the master (non-blocking, closed on exec) and the name of its
// other side, set to the user's shell modes and the real terminal's size. The parent keeps its
// own descriptor of that side open until the child has opened it.
struct RelayPty {
  int master = -1;
  int slave = -1;
  std::string slave_name;
};
bool relay_open(RelayPty& pty);  // false with errno set
void relay_close(RelayPty& pty);

// Relays until the child (started on pty.slave_name as its controlling terminal, `pidfd` its
// process descriptor) has ended and its output is drained; the caller reaps it. Closes this
// side's descriptor of the slave first. `left_alternate`: the child left the alternate screen;
// `modes_left`: what resets the modes it may have left changed (ScreenTracker::resets).
void relay_run(RelayPty& pty, int pidfd, bool& left_alternate, std::string& modes_left);

}  // namespace host
