// SPDX-License-Identifier: MIT
#include "host/terminal.hh"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/memfile.hh"

namespace host {

namespace {

// Everything here is read by the signal handlers, so it is plain data set up front.
int g_in_fd = STDIN_FILENO;
int g_out_fd = STDOUT_FILENO;
// Whether each is a terminal: -1 until first asked (the key loop asks on every key).
volatile sig_atomic_t g_in_tty = -1, g_out_tty = -1;
struct termios g_saved;
struct termios g_raw_modes;  // the raw modes last set, for on_cont
volatile sig_atomic_t g_have_saved = 0;
volatile sig_atomic_t g_stopping = 0;   // on_tstp stops this program and takes the terminal back
volatile sig_atomic_t g_raw = 0;        // raw termios is on
volatile sig_atomic_t g_protocols = 0;  // the keyboard protocols are on
// What the terminal has (-1: not told yet), and which of its protocols are on.
volatile sig_atomic_t g_has_sync = -1, g_has_kitty = -1, g_has_other_keys = -1;
volatile sig_atomic_t g_kitty_on = 0, g_other_keys_on = 0;
// A write that begins a synchronized update is under way: a signal that ends the program now
// must end the update too (and nothing else may: kitty logs an end without a beginning).
volatile sig_atomic_t g_sync_open = 0;
volatile sig_atomic_t g_child = 0;    // a child program has the terminal through the relay
volatile sig_atomic_t g_session = 0;  // the alternate screen is on
volatile sig_atomic_t g_touched = 0;  // modes may have been changed since the last restore
volatile sig_atomic_t g_resized = 0;
int g_winch_pipe[2] = {-1, -1};
bool g_handlers_installed = false;
bool g_atexit_registered = false;
void (*volatile g_fatal_hook)(int) = nullptr;
// The launcher's run this program joined: its process, and the shell modes it gives back.
volatile pid_t g_session_pid = 0;
struct termios g_session_modes;
int g_parent_memory = -2;  // the descriptor of TERMINAL_MEMORY_ENV (-1 none, -2 not looked at)

// Bracketed paste and keypad-transmit mode (application cursor keys and keypad: the form of the
// keys that terminfo entries record, which the keyboard reads from $TERM's entry; st, for one,
// sends ESC [ P for Delete without it); then, where the terminal has them, the kitty keyboard
// protocol (disambiguate) and xterm's modifyOtherKeys level 2. A terminal that has neither
// protocol is never sent them (kitty logs the one it lacks as an error, st every unknown mode).
constexpr char kProtocolsOn[] = "\x1b[?2004h\x1b[?1h\x1b=";
constexpr char kProtocolsOff[] = "\x1b[?2004l\x1b[?1l\x1b>";
constexpr char kOtherKeysOn[] = "\x1b[>4;2m";
constexpr char kOtherKeysOff[] = "\x1b[>4;0m";
// What the renderer may have changed: SGR, cursor visibility and shape, autowrap; and a
// synchronized update cut short.
constexpr char kModesOff[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h";
constexpr char kSyncOn[] = "\x1b[?2026h";
constexpr char kSyncOff[] = "\x1b[?2026l";
// Resetting the scroll region homes the cursor, so on the user's own screen the cursor is saved
// around it; on the alternate screen, which is left right after, it does not matter.
constexpr char kRegionOffKeepCursor[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8";
constexpr char kRegionOff[] = "\x1b[r";
constexpr char kAltScreenOn[] = "\x1b[?1049h";
constexpr char kAltScreenOff[] = "\x1b[?1049l";
constexpr char kKittyPop[] = "\x1b[<u";
constexpr char kKittyPush[] = "\x1b[>1u";
// What a child program may have left behind, beyond what this program sets itself: bracketed
// paste, mouse reports, focus reports, application cursor keys and keypad, insert mode, a
// graphic character set; and however many kitty protocol flags it pushed and modifyOtherKeys,
// unless the terminal is known to have neither.
constexpr char kChildModesOff[] =
    "\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1004l"
    "\x1b[?1l\x1b>\x1b[4l\x1b(B\x0f";
constexpr char kChildKittyOff[] = "\x1b[<99u";

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe: write(2) only.
void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      struct pollfd pfd = {fd, POLLOUT, 0};
      if (::poll(&pfd, 1, 1000) <= 0) return;
    } else {
      return;  // terminal gone: nothing more can be put back
    }
  }
}

template <size_t N>
void put(const char (&s)[N]) {
  write_all(g_out_fd, s, N - 1);
}

bool is_tty(int fd, volatile sig_atomic_t& known) {
  if (known < 0) known = ::isatty(fd) == 1;
  return known == 1;
}

bool out_is_tty() { return is_tty(g_out_fd, g_out_tty); }

// The protocols this program turned on go off. Async-signal-safe.
void protocols_off() {
  if (g_kitty_on) put(kKittyPop);
  if (g_other_keys_on) put(kOtherKeysOff);
  put(kProtocolsOff);
  g_kitty_on = 0;
  g_other_keys_on = 0;
}

void child_modes_off() {
  if (g_has_kitty != 0) put(kChildKittyOff);
  if (g_has_other_keys != 0) put(kOtherKeysOff);
  put(kChildModesOff);
}

// The whole teardown, async-signal-safe. leave_screen: also leave the alternate screen (fatal
// signals and suspension give the user's shell screen back).
void restore_now(bool leave_screen, int tcsa) {
  int saved_errno = errno;
  bool tty = out_is_tty();
  if (g_touched && tty) {
    if (g_protocols) protocols_off();
    if (g_child) child_modes_off();
    if (g_sync_open) put(kSyncOff);
    put(kModesOff);
    if (g_session) {
      put(kRegionOff);
    } else {
      put(kRegionOffKeepCursor);
    }
  }
  if (leave_screen && g_session) {
    if (tty) put(kAltScreenOff);
    g_session = 0;
  }
  if (g_raw && g_have_saved) ::tcsetattr(g_in_fd, tcsa, &g_saved);
  g_raw = 0;
  g_protocols = 0;
  g_kitty_on = 0;
  g_other_keys_on = 0;
  g_touched = 0;
  errno = saved_errno;
}

// The protocols the terminal has that are not on yet.
void extra_protocols_on() {
  if (g_has_kitty == 1 && !g_kitty_on) {
    put(kKittyPush);
    g_kitty_on = 1;
  }
  if (g_has_other_keys == 1 && !g_other_keys_on) {
    put(kOtherKeysOn);
    g_other_keys_on = 1;
  }
}

void protocols_on() {
  if (g_protocols || g_child || !out_is_tty()) return;  // a child sets its own
  put(kProtocolsOn);
  extra_protocols_on();
  g_protocols = 1;
}

void enter_raw_modes(bool protocols = true) {
  struct termios raw = g_saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw_modes = raw;
  ::tcsetattr(g_in_fd, TCSADRAIN, &raw);  // typed-ahead keys stay
  g_raw = 1;
  g_touched = 1;
  if (protocols) protocols_on();
}

// The launcher has gone without giving the terminal back: this program does, whole. It may be in
// the background by now (the shell has taken the terminal back), where setting the modes would
// stop it.
void give_back_for_the_session() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTTOU, &ignore, nullptr);
  g_saved = g_session_modes;
  g_have_saved = 1;
  g_raw = 1;
  g_session = 1;
  g_touched = 1;
}

void on_fatal(int sig) {
  if (g_fatal_hook) g_fatal_hook(sig);
  if (terminal_session_lost()) give_back_for_the_session();
  restore_now(true, TCSANOW);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // blocked until the handler returns; then the default action ends the process
}

void on_winch(int) {
  int saved_errno = errno;
  g_resized = 1;
  if (g_winch_pipe[1] >= 0) {
    char b = 'w';
    (void)!::write(g_winch_pipe[1], &b, 1);
  }
  errno = saved_errno;
}

void on_tstp(int) {
  // Suspended from outside (in raw mode Ctrl+Z is only a byte): give the terminal back, stop,
  // and take it again when continued.
  bool was_raw = g_raw, was_session = g_session;
  g_stopping = 1;  // the terminal is taken again below, not by on_cont
  restore_now(true, TCSANOW);
  struct sigaction act, old;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  ::sigaction(SIGTSTP, &act, &old);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the stop happens here
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(SIGTSTP, &old, nullptr);
  if (was_session && out_is_tty()) {
    put(kAltScreenOn);
    g_session = 1;
    g_touched = 1;
  }
  if (was_raw && g_have_saved) enter_raw_modes();
  g_stopping = 0;
  on_winch(SIGWINCH);  // the screen must be painted again
}

void on_cont(int) {
  // Stopped by SIGSTOP, which no handler sees, and continued: the shell has meanwhile put the
  // terminal in its own modes (keys echoed, lines waited for) and may have turned bracketed
  // paste and the keypad mode off for itself. Raw mode and those come back, and the screen is
  // painted again, as after SIGTSTP. A child on this terminal sets its own.
  if (g_stopping) return;
  const int saved_errno = errno;
  if (g_raw && g_have_saved) {
    struct termios now;
    if (::tcgetattr(g_in_fd, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) != 0)
      ::tcsetattr(g_in_fd, TCSANOW, &g_raw_modes);
    if (g_protocols && !g_child && out_is_tty()) put(kProtocolsOn);
  }
  errno = saved_errno;
  on_winch(SIGWINCH);
}

void install(int sig, void (*handler)(int), bool only_if_default) {
  struct sigaction old;
  if (::sigaction(sig, nullptr, &old) != 0) return;
  if (only_if_default && old.sa_handler != SIG_DFL) return;  // someone else decided
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  ::sigaction(sig, &act, nullptr);
}

void make_winch_pipe() {
  if (g_winch_pipe[0] >= 0) return;
  if (::pipe2(g_winch_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_winch_pipe[0] = g_winch_pipe[1] = -1;
}

void at_exit() {
  terminal_session_end();
  terminal_restore();
}

void install_handlers() {
  if (!g_atexit_registered) {
    std::atexit(at_exit);
    g_atexit_registered = true;
  }
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  make_winch_pipe();
  for (int sig : kFatalSignals) install(sig, on_fatal, true);
  install(SIGTSTP, on_tstp, true);
  install(SIGCONT, on_cont, true);
  install(SIGWINCH, on_winch, false);
}

// The parent's memory for the features, taken once: kept from the programs this one starts or
// is replaced by, its name too.
int parent_memory() {
  if (g_parent_memory != -2) return g_parent_memory;
  g_parent_memory = handed_memory(TERMINAL_MEMORY_ENV);
  ::unsetenv(TERMINAL_MEMORY_ENV);
  if (g_parent_memory >= 0) ::fcntl(g_parent_memory, F_SETFD, FD_CLOEXEC);
  return g_parent_memory;
}

}  // namespace

bool terminal_available() { return terminal_input_is_tty() && out_is_tty(); }

bool terminal_input_is_tty() { return is_tty(g_in_fd, g_in_tty); }

int terminal_input_fd() { return g_in_fd; }

void terminal_raw(bool protocols) {
  parent_memory();
  if (g_raw) {
    if (protocols) protocols_on();
    return;
  }
  if (!terminal_input_is_tty()) return;
  if (!g_have_saved) {
    if (::tcgetattr(g_in_fd, &g_saved) != 0) return;
    g_have_saved = 1;
  }
  install_handlers();
  enter_raw_modes(protocols);
}

void terminal_restore() { restore_now(false, TCSADRAIN); }

void terminal_write(std::string_view bytes) {
  const bool sync = bytes.starts_with(kSyncOn);
  if (sync) g_sync_open = 1;
  write_all(g_out_fd, bytes.data(), bytes.size());
  if (sync) g_sync_open = 0;
}

bool terminal_input_ready(int timeout_ms) {
  struct pollfd p = {g_in_fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

long terminal_input_read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t r = ::read(g_in_fd, buffer, size);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

TerminalWait terminal_wait(int timeout_ms) {
  const bool tty = terminal_input_is_tty();
  struct pollfd p[2] = {{g_in_fd, POLLIN, 0}, {tty ? terminal_resize_fd() : -1, POLLIN, 0}};
  const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, timeout_ms);
  if (r == 0) return TerminalWait::Timeout;
  if (r > 0 && p[1].fd >= 0 && (p[1].revents & POLLIN)) {
    char buf[64];
    while (::read(p[1].fd, buf, sizeof buf) > 0) {}
    return TerminalWait::Resized;
  }
  return TerminalWait::Input;
}

void terminal_session_begin() {
  if (g_session || !out_is_tty()) return;
  install_handlers();
  // The kitty protocol keeps one stack per screen: its flags move to the alternate screen.
  if (g_kitty_on) put(kKittyPop);
  put(kAltScreenOn);
  if (g_kitty_on) put(kKittyPush);
  // The window's size is the user's: the screen fits 80x24 as it is.
  g_session = 1;
  g_touched = 1;
}

void terminal_session_end() {
  if (!g_session) return;
  if (out_is_tty()) {
    if (g_kitty_on) put(kKittyPop);
    put(kRegionOff);
    put(kAltScreenOff);
    if (g_kitty_on) put(kKittyPush);
  }
  g_session = 0;
}

std::string terminal_session_text() {
  std::string text = std::to_string(::getpid());
  if (!g_have_saved) return text;
  // The modes as four flags and the control characters, in hexadecimal.
  char field[24];
  for (tcflag_t flags : {g_saved.c_iflag, g_saved.c_oflag, g_saved.c_cflag, g_saved.c_lflag}) {
    std::snprintf(field, sizeof field, ":%lx", static_cast<unsigned long>(flags));
    text += field;
  }
  for (cc_t c : g_saved.c_cc) {
    std::snprintf(field, sizeof field, ":%x", static_cast<unsigned>(c));
    text += field;
  }
  return text;
}

void terminal_join_session(std::string_view text) {
  g_session_pid = 0;
  std::string copy(text);
  char* end = nullptr;
  const long pid = std::strtol(copy.c_str(), &end, 10);
  if (pid <= 1 || end == copy.c_str()) return;
  // The modes when they were handed on, else the terminal's as this program found them.
  struct termios modes;
  if (::tcgetattr(g_in_fd, &modes) != 0) return;
  if (*end == ':') {
    unsigned long v[4 + NCCS];
    size_t n = 0;
    for (const char* p = end; *p == ':' && n < std::size(v); p = end) {
      v[n++] = std::strtoul(p + 1, &end, 16);
      if (end == p + 1) return;
    }
    if (*end != '\0' || n != std::size(v)) return;
    modes.c_iflag = static_cast<tcflag_t>(v[0]);
    modes.c_oflag = static_cast<tcflag_t>(v[1]);
    modes.c_cflag = static_cast<tcflag_t>(v[2]);
    modes.c_lflag = static_cast<tcflag_t>(v[3]);
    for (size_t i = 0; i < NCCS; ++i) modes.c_cc[i] = static_cast<cc_t>(v[4 + i]);
  }
  g_session_modes = modes;
  install_handlers();
  // Started by another program of the run (a shell inside a player) the menu is no part of the
  // launcher's going: only its own child is told.
  if (::getppid() == static_cast<pid_t>(pid)) {
    g_session_pid = static_cast<pid_t>(pid);
    ::prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (::getppid() != g_session_pid) ::raise(SIGHUP);  // it went before it could tell
  } else if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    g_session_pid = static_cast<pid_t>(pid);
    ::raise(SIGHUP);
  }
}

bool terminal_session_lost() { return g_session_pid > 0 && ::getppid() != g_session_pid; }

void terminal_child_begin() {
  if (g_protocols && out_is_tty()) protocols_off();
  g_protocols = 0;
  g_child = 1;
}

void terminal_child_end(bool left_session_screen, const std::string* modes_left) {
  g_child = 0;
  if (!out_is_tty()) return;
  if (modes_left) {
    terminal_write(*modes_left);
  } else {
    child_modes_off();
    put(kModesOff);
    put(kRegionOffKeepCursor);
    // A child on this terminal itself may have left its own terminal modes too.
    if (g_raw && g_have_saved) enter_raw_modes(false);
  }
  if (left_session_screen && g_session) put(kAltScreenOn);
  g_touched = 1;
}

void terminal_set_features(const TerminalFeatures& f) {
  g_has_sync = f.sync_output;
  g_has_kitty = f.kitty_keys;
  g_has_other_keys = f.modify_other_keys;
  if (g_protocols && !g_child && out_is_tty()) extra_protocols_on();
  if (const int fd = parent_memory(); fd >= 0) {
    rewrite_memory(fd, terminal_features_text(f));
  }
}

std::string terminal_features_text(const TerminalFeatures& f) {
  return std::string("features sync=") + (f.sync_output ? "1" : "0") +
         " kitty=" + (f.kitty_keys ? "1" : "0") + " other=" + (f.modify_other_keys ? "1" : "0");
}

bool terminal_features_from(std::string_view text, TerminalFeatures& f) {
  for (int sync = 0; sync < 2; ++sync)
    for (int kitty = 0; kitty < 2; ++kitty)
      for (int other = 0; other < 2; ++other) {
        const TerminalFeatures g{sync == 1, kitty == 1, other == 1};
        if (text == terminal_features_text(g)) {
          f = g;
          return true;
        }
      }
  return false;
}

TerminalFeatures terminal_features() {
  return {g_has_sync == 1, g_has_kitty == 1, g_has_other_keys == 1};
}

bool terminal_shell_modes(struct termios& out) {
  if (!g_have_saved) return false;
  out = g_saved;
  return true;
}

void set_fatal_signal_hook(void (*hook)(int sig)) {
  g_fatal_hook = hook;
  if (hook) install_handlers();  // also without a terminal: the hook has more to do
}

TerminalSize terminal_size() {
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  if (::ioctl(g_out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    if (::ioctl(g_in_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {};
  }
  return {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
}

bool terminal_take_resize() {
  if (g_winch_pipe[0] >= 0) {
    char buf[64];
    while (::read(g_winch_pipe[0], buf, sizeof buf) > 0) {}
  }
  bool r = g_resized;
  g_resized = 0;
  return r;
}

int terminal_resize_fd() {
  if (g_winch_pipe[0] < 0) {
    make_winch_pipe();
    install(SIGWINCH, on_winch, false);
  }
  return g_winch_pipe[0];
}

namespace testing {
void use_terminal_fds(int in_fd, int out_fd) {
  terminal_restore();
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_in_tty = -1;
  g_out_tty = -1;
  g_have_saved = 0;
  g_raw = 0;
  g_protocols = 0;
  g_child = 0;
  g_session = 0;
  g_touched = 0;
  g_has_sync = -1;
  g_has_kitty = -1;
  g_has_other_keys = -1;
  g_kitty_on = 0;
  g_other_keys_on = 0;
  g_sync_open = 0;
  g_parent_memory = -2;
}
}  // namespace testing

}  // namespace host
