// The launcher's console guard: the STOP and COPY key guards, the function-key line switch,
// the Ctrl-C check and the ESC watch.
//
// On a terminal the function-key line is a state kept by the console, and the Ctrl-C check is
// the disposition of SIGINT, which child programs inherit. The key guards keep their mode and
// count; the ESC watch is a flag that the playback loop reads and clears.
#pragma once

#include <csignal>
#include <cstdint>

namespace launcher {

// Mode 0 off, 1 call the callback on a press, 2 count presses; above 2 a flush. The result is
// the set-vector word (0x2506 STOP, 0x2505 COPY) when a handler changes, else 0; a flush with
// nothing pending gives its mode back.
uint16_t stop_key_guard(uint16_t mode);
uint16_t copy_key_guard(uint16_t mode);

// 0 hides the function-key line, 1 shows it, other values only ask. Returns whether it was shown.
int fkey_line(int mode);

// 0 turns the Ctrl-C check off (SIGINT ignored, also by every program started), 1 on. Returns
// the setting before.
int break_check(int setting);

// Set while the player runs when ESC was seen; cleared by the playback loop.
extern volatile std::sig_atomic_t esc_seen;
void esc_watch_install();
void esc_watch_remove();

void guard_reset();  // tests: both guards off, ESC watch off, the Ctrl-C check as found

}  // namespace launcher
