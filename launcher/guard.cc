// SPDX-License-Identifier: MIT
#include "launcher/guard.hh"

#include "launcher/launcher.hh"
#include "pc98/console.hh"

namespace launcher {

volatile std::sig_atomic_t esc_seen = 0;

namespace {

KeyGuard g_stop, g_copy;

KeyGuard& record(Guard guard) { return guard == Guard::Stop ? g_stop : g_copy; }

// The SIGINT handling found when the check was turned off, put back when it is turned on.
struct sigaction g_saved_int;
bool g_have_saved_int = false;

uint16_t call(const KeyGuard& guard) { return guard.callback ? guard.callback() : 0; }

// What the key's vector runs while the guard is on. A press is never passed on to the handler
// the guard found.
void press(KeyGuard& guard) {
  if (guard.in_callback) return;
  if (guard.mode == 1) {
    guard.in_callback = 1;
    call(guard);
    guard.in_callback = 0;
    return;
  }
  ++guard.pending;
}

void stop_handler() { press(g_stop); }
void copy_handler() { press(g_copy); }

// One program flow runs the relay, the key reads and this, and no signal handler touches a
// guard, so nothing can come between the steps.
uint16_t control(KeyGuard& guard, uint16_t mode, host::BreakKey key, host::KeyVector handler,
                 uint16_t vector_word) {
  if (mode > 2) {
    if (guard.pending == 0) return mode;
    uint16_t result = call(guard);
    guard.pending = 0;
    return result;
  }
  const uint16_t old = guard.mode;
  guard.mode = mode;
  guard.pending = 0;
  if (mode != 0) {
    if (old == 0) guard.saved_vector = host::key_vector(key);
    host::set_key_vector(key, handler);
    return vector_word;
  }
  if (old == 0) return 0;
  host::set_key_vector(key, guard.saved_vector);
  return vector_word;
}

}  // namespace

uint16_t stop_key_guard(uint16_t mode) {
  return control(g_stop, mode, host::BreakKey::Stop, stop_handler, 0x2506);
}
uint16_t copy_key_guard(uint16_t mode) {
  return control(g_copy, mode, host::BreakKey::Copy, copy_handler, 0x2505);
}

void set_guard_callback(Guard guard, GuardCallback callback) { record(guard).callback = callback; }
GuardCallback guard_callback(Guard guard) { return record(guard).callback; }

uint16_t take_guard_count(Guard guard) {
  uint16_t n = record(guard).pending;
  record(guard).pending = 0;
  return n;
}

uint16_t guard_mode(Guard guard) { return record(guard).mode; }

int fkey_line(int mode) {
  int previous = host::console_state().fkey_line_shown ? 1 : 0;
  if (mode == 0) host::console_write("\x1b[>1h");
  if (mode == 1) host::console_write("\x1b[>1l");
  return previous;
}

int break_check(int setting) {
  struct sigaction current;
  sigaction(SIGINT, nullptr, &current);
  int previous = current.sa_handler == SIG_IGN ? 0 : 1;
  if (setting == 0 && previous == 1) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &g_saved_int);
    g_have_saved_int = true;
  } else if (setting == 1 && previous == 0) {
    struct sigaction on = {};
    on.sa_handler = SIG_DFL;
    sigemptyset(&on.sa_mask);
    sigaction(SIGINT, g_have_saved_int ? &g_saved_int : &on, nullptr);
    g_have_saved_int = false;
  }
  return previous;
}

void esc_watch() {
  if (!esc_seen) esc_seen = 1;
  if (ls.saved_keyboard_vector) ls.saved_keyboard_vector();
}

void esc_watch_install() { host::set_esc_hook(esc_watch); }
void esc_watch_remove() { host::set_esc_hook(ls.saved_keyboard_vector); }

void guard_reset() {
  copy_key_guard(0);
  stop_key_guard(0);
  g_stop = {};
  g_copy = {};
  host::set_esc_hook(nullptr);
  esc_seen = 0;
  if (g_have_saved_int) break_check(1);
}

}  // namespace launcher
