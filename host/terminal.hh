// SPDX-License-Identifier: MIT
// The real terminal: raw mode, the modes a program sets, its size, and writing to it.
// Every mode set here is put back by terminal_restore(), also from the fatal-signal handlers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct termios;

namespace host {

bool terminal_available();  // standard input and output are a terminal
int terminal_input_fd();
bool terminal_input_is_tty();  // asked of the system once

// What the terminal said it has (host/probe.hh asks). Until it is told, a terminal is taken to
// have none of them, and nothing is sent that only they understand.
struct TerminalFeatures {
  bool sync_output = false;        // synchronized output (mode 2026)
  bool kitty_keys = false;         // the kitty keyboard protocol
  bool modify_other_keys = false;  // xterm's modifyOtherKeys
  bool operator==(const TerminalFeatures&) const = default;
};
// The terminal's answers are in: the keyboard protocols it has come on now where the others
// already are (raw mode, this program reading keys).
void terminal_set_features(const TerminalFeatures& f);
TerminalFeatures terminal_features();
// What a child program of this system's own learns of the terminal is this program's too: a
// child run on this terminal itself (ChildTerminal::Own, host/process.hh) is handed memory for it
// (TERMINAL_MEMORY_ENV names its descriptor), where terminal_set_features() writes, and this
// program reads it when the child has ended, before it resets the modes the child may have left
// (so that it resets only those the terminal has). The words: "features sync=N kitty=N other=N".
inline constexpr const char* TERMINAL_MEMORY_ENV = "KAMOT_TERMINAL_MEMORY";
std::string terminal_features_text(const TerminalFeatures& f);
bool terminal_features_from(std::string_view text, TerminalFeatures& f);

// Saves the terminal modes (once) and switches to raw mode with the keyboard protocols on (or,
// already raw, only puts the protocols back on after a child): bracketed paste and the keypad's
// transmit mode always, the kitty protocol and modifyOtherKeys where the terminal has them.
// protocols false: raw mode only, for a program that does not read keys yet.
void terminal_raw(bool protocols = true);
// Puts back everything terminal_raw() and the renderer changed. Idempotent and
// async-signal-safe.
void terminal_restore();

void terminal_write(std::string_view bytes);  // all of it, retried on EINTR

// Reading it (the keyboard's reader). Whether bytes are there within timeout_ms (0: now; -1: no
// limit); bytes read into buffer (> 0), 0 at the end of the input, or -1 with errno (EINTR is
// retried); and a wait for either bytes or a resize, for timeout_ms: after a resize the flag of
// terminal_take_resize() stays set for whoever repaints.
bool terminal_input_ready(int timeout_ms);
long terminal_input_read(char* buffer, size_t size);
enum class TerminalWait { Input, Resized, Timeout };
TerminalWait terminal_wait(int timeout_ms);

// A child program gets the terminal through the relay (host/relay.hh): the keyboard protocols go
// off, raw mode stays. At its end whatever modes it may have left are reset (keeping the
// cursor where it is): `modes_left` when the relay followed which those are, else every one,
// and raw mode is set again (a child that ran on this terminal itself may have changed it).
// This program's protocols come back on when it reads keys again (terminal_raw).
// `left_session_screen`: the child left the alternate screen, which is entered again.
void terminal_child_begin();
void terminal_child_end(bool left_session_screen, const std::string* modes_left = nullptr);

// The modes the terminal had before raw mode (the user's shell modes), if they were saved.
bool terminal_shell_modes(struct termios& out);

// Called first by the fatal-signal handlers (SIGTERM, SIGHUP, SIGINT, SIGQUIT and the crashes),
// before the terminal is put back and the signal ends the process. It must be
// async-signal-safe. Setting one installs the handlers (where the signal's handling is still the
// default), also when the program is not on a terminal.
void set_fatal_signal_hook(void (*hook)(int sig));

// KAMOT's whole run: the alternate screen from session_begin to session_end; the farewell then
// goes to the shell's screen. The terminal is never asked to change its size.
void terminal_session_begin();
void terminal_session_end();

// The run, as the launcher hands it to the programs it starts: its process and the shell modes
// it gives the terminal back in (text for the environment).
std::string terminal_session_text();
// A program of the run (the menu) joins it: when the launcher ends without it (killed outright),
// this program gets SIGHUP (at once when the launcher is gone already), and its fatal-signal
// handlers then give the terminal back as the launcher would have: the alternate screen left,
// the shell modes set. A text that is not the launcher's joins nothing.
void terminal_join_session(std::string_view text);
// The launcher this program joined has ended (async-signal-safe).
bool terminal_session_lost();

struct TerminalSize {
  int cols = 80, rows = 25;
  int xpixel = 0, ypixel = 0;  // the window's pixels, where the terminal says them (else 0)
};
TerminalSize terminal_size();

// Set by SIGWINCH; taking it clears it.
bool terminal_take_resize();
// The read end of the SIGWINCH self-pipe (readable after a resize), so that a wait for input
// wakes up; -1 when there is none. terminal_take_resize() empties it.
int terminal_resize_fd();

namespace testing {
// The terminal is these descriptors instead of standard input and output (a pty in tests).
// Forgets the saved modes.
void use_terminal_fds(int in_fd, int out_fd);
}  // namespace testing

}  // namespace host
