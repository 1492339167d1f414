#include "launcher/guard.hh"

#include "host/console.hh"

namespace launcher {

volatile std::sig_atomic_t esc_seen = 0;

namespace {

struct KeyGuard {
  uint16_t mode = 0;
  uint16_t pending = 0;
};

KeyGuard g_stop, g_copy;
bool g_watch_on = false;

// The SIGINT handling found when the check was turned off, put back when it is turned on.
struct sigaction g_saved_int;
bool g_have_saved_int = false;

uint16_t control(KeyGuard& guard, uint16_t mode, uint16_t vector_word) {
  if (mode > 2) {
    if (guard.pending == 0) return mode;
    guard.pending = 0;
    return 0;  // the default callback leaves nothing in its result
  }
  uint16_t old = guard.mode;
  guard.mode = mode;
  guard.pending = 0;
  if (mode != 0) return vector_word;
  return old != 0 ? vector_word : 0;
}

}  // namespace

uint16_t stop_key_guard(uint16_t mode) { return control(g_stop, mode, 0x2506); }
uint16_t copy_key_guard(uint16_t mode) { return control(g_copy, mode, 0x2505); }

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

void esc_watch_install() { g_watch_on = true; }
void esc_watch_remove() { g_watch_on = false; }

void guard_reset() {
  g_stop = {};
  g_copy = {};
  g_watch_on = false;
  esc_seen = 0;
  if (g_have_saved_int) break_check(1);
}

}  // namespace launcher
