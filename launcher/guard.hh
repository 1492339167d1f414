// SPDX-License-Identifier: MIT
// The launcher's console guard: the STOP and COPY key guards, the function-key line switch,
// the Ctrl-C check and the ESC watch.
//
// On a terminal STOP is Ctrl+C and Ctrl+Z and COPY is Ctrl+\ (the keys that would break off,
// suspend or dump a program). A guard that is on puts its handler on the key's vector
// (host/relay.hh), so that a press reaches neither an outside program nor the launcher's own key
// reads; the handler counts it (mode 2) or calls the guard's callback (mode 1). The menu program,
// on the real terminal itself, reads them as plain bytes in its own raw mode. The
// function-key line is a state kept by the console; the Ctrl-C check is the disposition of
// SIGINT, which child programs inherit; the ESC watch is on the relay's lone-Esc hook.
#pragma once

#include <csignal>
#include <cstdint>

#include "host/relay.hh"

namespace launcher {

// Called like an interrupt routine on a press in mode 1 and by a flush; its result is what the
// flush returns. Initially a routine that only returns (0).
using GuardCallback = uint16_t (*)();

struct KeyGuard {
  host::KeyVector saved_vector = nullptr;  // the key's handler when the guard was switched on
  GuardCallback callback = nullptr;        // nullptr: the routine that only returns
  uint16_t mode = 0;                       // 0 off, 1 call the callback, 2 count
  uint16_t pending = 0;                    // presses counted in mode 2 (wraps)
  uint16_t in_callback = 0;                // non-zero while the callback runs from a press
};

enum class Guard { Stop, Copy };

// Mode 0 off, 1 call the callback on each press, 2 count presses: the result is the set-vector
// word (0x2506 STOP, 0x2505 COPY) when the handler is installed or put back, 0 when an off
// guard is switched off again. Above 2 a flush: the mode when nothing is pending, else the
// callback runs once and its value is the result. Every mode change clears the count.
uint16_t stop_key_guard(uint16_t mode);
uint16_t copy_key_guard(uint16_t mode);

void set_guard_callback(Guard guard, GuardCallback callback);
GuardCallback guard_callback(Guard guard);
uint16_t take_guard_count(Guard guard);  // pending before; pending becomes 0
uint16_t guard_mode(Guard guard);

// 0 hides the function-key line, 1 shows it, other values only ask. Returns whether it was shown.
int fkey_line(int mode);

// 0 turns the Ctrl-C check off (SIGINT ignored, also by every program started), 1 on. Returns
// the setting before.
int break_check(int setting);

// Set while the player runs when a lone Esc was typed; cleared by the playback loop.
extern volatile std::sig_atomic_t esc_seen;
// The watch itself: notes the Esc, then passes it to the hook found at start.
void esc_watch();
void esc_watch_install();  // the lone-Esc hook points at esc_watch
void esc_watch_remove();   // and back at the hook found at start

void guard_reset();  // tests: both guards off with their callbacks, no watch, Ctrl-C check as found

}  // namespace launcher
