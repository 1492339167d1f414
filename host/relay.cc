// SPDX-License-Identifier: MIT
#include "host/relay.hh"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/clock.hh"
#include "host/terminal.hh"

namespace host {

namespace {

KeyVector g_vectors[2] = {nullptr, nullptr};
EscHook g_esc_hook = nullptr;
bool g_enabled = false;

constexpr size_t kInputQueueCap = 64 * 1024;  // typed bytes the child has not taken yet
constexpr int kDrainIdleMs = 100;             // after the child: its last output has come
constexpr long kDrainMaxMs = 2000;            // a grandchild that keeps writing does not hold us

// The parts of a key in its kitty protocol form (CSI code[:alternates] ; mods[:event] u) or its
// modifyOtherKeys form (CSI 27 ; mods ; code ~).
struct EncodedKey {
  int code = 0;
  int mods = 0;   // modifier bits (the parameter less one), lock keys left out
  int event = 1;  // 1 press, 2 repeat, 3 release
};

int number(std::string_view s) {
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() ? v : -1;
}

// Field i (separated by `sep`) of s, or "" when there is none.
std::string_view field(std::string_view s, size_t i, char sep) {
  for (; i > 0; --i) {
    size_t at = s.find(sep);
    if (at == std::string_view::npos) return {};
    s.remove_prefix(at + 1);
  }
  return s.substr(0, s.find(sep));
}

std::optional<EncodedKey> encoded_key(std::string_view params, char final) {
  if (params.empty() || params[0] < '0' || params[0] > '9') return std::nullopt;
  EncodedKey k;
  std::string_view mods;
  if (final == 'u') {
    k.code = number(field(field(params, 0, ';'), 0, ':'));
    mods = field(params, 1, ';');
  } else if (final == '~' && field(params, 0, ';') == "27") {
    k.code = number(field(params, 2, ';'));
    mods = field(params, 1, ';');
  } else {
    return std::nullopt;
  }
  if (k.code < 0) return std::nullopt;
  int m = mods.empty() ? 1 : number(field(mods, 0, ':'));
  if (m < 1) return std::nullopt;
  k.mods = (m - 1) & ~(64 | 128);  // Caps Lock and Num Lock change nothing here
  std::string_view event = field(mods, 1, ':');
  if (!event.empty()) k.event = number(event);
  return k;
}

std::optional<BreakKey> break_key_of_code(int code) {
  switch (code) {
    case 'c':
    case 'z':
      return BreakKey::Stop;
    case '\\':
      return BreakKey::Copy;
    default:
      return std::nullopt;
  }
}

constexpr int kCtrl = 4;

bool pidfd_supported() {
  static int supported = -1;
  if (supported < 0) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    supported = fd >= 0;
    if (fd >= 0) ::close(fd);
  }
  return supported == 1;
}

// The real terminal's size onto the child's, its pixels too (a program that draws pictures
// fits them to the window by them, and a terminal such as xterm answers no question on them);
// the kernel tells the child's foreground group of a change. `repaint`: a SIGWINCH that changes
// nothing (as after this program was suspended and continued, when the screen must be drawn again)
// reaches that group all the same.
void pass_size(int master, bool repaint) {
  TerminalSize size = terminal_size();
  struct winsize ws, old;
  std::memset(&ws, 0, sizeof ws);
  std::memset(&old, 0, sizeof old);
  ws.ws_col = static_cast<unsigned short>(size.cols);
  ws.ws_row = static_cast<unsigned short>(size.rows);
  ws.ws_xpixel = static_cast<unsigned short>(size.xpixel);
  ws.ws_ypixel = static_cast<unsigned short>(size.ypixel);
  const bool same = ::ioctl(master, TIOCGWINSZ, &old) == 0 && old.ws_col == ws.ws_col &&
                    old.ws_row == ws.ws_row && old.ws_xpixel == ws.ws_xpixel &&
                    old.ws_ypixel == ws.ws_ypixel;
  ::ioctl(master, TIOCSWINSZ, &ws);
  if (same && repaint) {
    pid_t group = ::tcgetpgrp(master);
    if (group > 0) ::kill(-group, SIGWINCH);
  }
}

// A child that turns output flow control on for itself still never gets its STOP character
// (Ctrl+S) from the user's bytes (appended to `to_child` from `from` on): the relay's own writes
// to the real terminal go on regardless, and so must the child's. On a pseudo-terminal the
// master's modes are those of the child's side.
void keep_stop_from_child(int master, std::string& to_child, size_t from) {
  struct termios t;
  if (from >= to_child.size() || ::tcgetattr(master, &t) != 0 || !(t.c_iflag & IXON)) return;
  const cc_t stop = t.c_cc[VSTOP];
  if (stop == _POSIX_VDISABLE) return;
  auto first = to_child.begin() + static_cast<std::ptrdiff_t>(from);
  to_child.erase(std::remove(first, to_child.end(), static_cast<char>(stop)), to_child.end());
}

}  // namespace

KeyVector key_vector(BreakKey key) { return g_vectors[static_cast<int>(key)]; }
void set_key_vector(BreakKey key, KeyVector vector) { g_vectors[static_cast<int>(key)] = vector; }

std::optional<BreakKey> break_key_of_byte(uint8_t b) {
  if (b == 0x03 || b == 0x1A) return BreakKey::Stop;
  if (b == 0x1C) return BreakKey::Copy;
  return std::nullopt;
}

EscHook esc_hook() { return g_esc_hook; }
void set_esc_hook(EscHook hook) { g_esc_hook = hook; }

// ---- Input ----------------------------------------------------------------------------------

void InputFilter::feed(std::string_view in, std::string& out) {
  for (char c : in) byte(static_cast<uint8_t>(c), out);
  if (seq_ == "\x1b" && !esc_passed_) {
    out += '\x1b';
    esc_passed_ = true;
  }
}

void InputFilter::settle(std::string& out) {
  if (seq_.empty()) {
    paste_ = false;
    return;
  }
  if (seq_ == "\x1b") {
    if (!esc_passed_) out += '\x1b';
    lone_esc();
  } else {
    emit_sequence(out);
  }
  seq_.clear();
  esc_passed_ = false;
}

void InputFilter::lone_esc() {
  if (!paste_ && g_esc_hook) g_esc_hook();
}

void InputFilter::emit_sequence(std::string& out) {
  out.append(seq_, esc_passed_ ? 1 : 0);
  seq_.clear();
  esc_passed_ = false;
}

void InputFilter::byte(uint8_t b, std::string& out) {
  if (seq_.empty()) {
    if (b == 0x1B) {
      seq_ = "\x1b";
      esc_passed_ = false;
      return;
    }
    if (auto key = break_key_of_byte(b); key && !paste_) {
      if (KeyVector v = key_vector(*key)) return v();
    }
    out += static_cast<char>(b);
    return;
  }
  if (seq_.size() == 1) {  // an Esc so far
    if (b == '[' || b == 'O') {
      seq_ += static_cast<char>(b);
      return;
    }
    if (b == 0x1B) {  // Esc Esc: the first was a key of its own
      emit_sequence(out);
      lone_esc();
      seq_ = "\x1b";
      return;
    }
    // Esc and a key: that key with Alt. Alt with a break key is the break key.
    if (auto key = break_key_of_byte(b); key && !paste_) {
      if (KeyVector v = key_vector(*key)) {
        if (esc_passed_) lone_esc();  // the Esc has reached the child alone
        seq_.clear();
        esc_passed_ = false;
        return v();
      }
    }
    seq_ += static_cast<char>(b);
    return emit_sequence(out);
  }
  if (b < 0x20 || b > 0x7E) {  // not part of a sequence: the sequence ends before it
    emit_sequence(out);
    return byte(b, out);
  }
  seq_ += static_cast<char>(b);
  if (seq_[1] == 'O') return emit_sequence(out);  // SS3 takes one byte
  if (b >= 0x40) return sequence_done(out);
  if (seq_.size() >= MAX_SEQUENCE) emit_sequence(out);
}

void InputFilter::sequence_done(std::string& out) {
  std::string_view params(seq_);
  params.remove_prefix(2);
  const char final = params.back();
  params.remove_suffix(1);
  if (final == '~' && params == "200") paste_ = true;
  if (final == '~' && params == "201") paste_ = false;
  if (paste_) return emit_sequence(out);
  std::optional<EncodedKey> key = encoded_key(params, final);
  if (key && key->mods == kCtrl && !esc_passed_) {
    if (auto bk = break_key_of_code(key->code)) {
      if (KeyVector v = key_vector(*bk)) {
        seq_.clear();
        // A release goes nowhere either, so that the child never sees half a key.
        if (key->event != 3) v();
        return;
      }
    }
  }
  const bool esc = key && final == 'u' && key->code == 27 && key->mods == 0 && key->event != 3;
  emit_sequence(out);
  if (esc) lone_esc();
}

// ---- Output ---------------------------------------------------------------------------------

namespace {

// The modes a child may leave behind, each with the sequence that puts it back. The first five
// are assumed changed until the child resets them.
enum ModeBit : unsigned {
  kSgr = 1u << 0,
  kCursorHidden = 1u << 1,
  kCursorShape = 1u << 2,
  kNoAutowrap = 1u << 3,
  kRegion = 1u << 4,
  kKitty = 1u << 5,
  kOtherKeys = 1u << 6,
  kPaste = 1u << 7,
  kMouse1000 = 1u << 8,
  kMouse1002 = 1u << 9,
  kMouse1003 = 1u << 10,
  kMouse1006 = 1u << 11,
  kFocus = 1u << 12,
  kAppCursor = 1u << 13,
  kKeypad = 1u << 14,
  kInsert = 1u << 15,
  kCharset = 1u << 16,
  kSync = 1u << 17,
};
constexpr unsigned kUntilReset = kSgr | kCursorHidden | kCursorShape | kNoAutowrap | kRegion;

// In the order the resets are written.
constexpr struct {
  unsigned bit;
  const char* reset;
} kResets[] = {
    {kKitty, "\x1b[<99u"},
    {kOtherKeys, "\x1b[>4;0m"},
    {kPaste, "\x1b[?2004l"},
    {kMouse1000, "\x1b[?1000l"},
    {kMouse1002, "\x1b[?1002l"},
    {kMouse1003, "\x1b[?1003l"},
    {kMouse1006, "\x1b[?1006l"},
    {kFocus, "\x1b[?1004l"},
    {kAppCursor, "\x1b[?1l"},
    {kKeypad, "\x1b>"},
    {kInsert, "\x1b[4l"},
    {kCharset, "\x1b(B\x0f"},
    {kSync, "\x1b[?2026l"},
    {kSgr, "\x1b[0m"},
    {kCursorHidden, "\x1b[?25h"},
    {kCursorShape, "\x1b[0 q"},
    {kNoAutowrap, "\x1b[?7h"},
    {kRegion,
     "\x1b"
     "7\x1b[r\x1b"
     "8"},
};

// A private mode's bit and whether setting it (h) is the change; 0 for modes not followed.
struct PrivateMode {
  const char* number;
  unsigned bit;
  bool set_changes;
};
constexpr PrivateMode kPrivateModes[] = {
    {"1", kAppCursor, true},    {"7", kNoAutowrap, false},  {"25", kCursorHidden, false},
    {"1000", kMouse1000, true}, {"1002", kMouse1002, true}, {"1003", kMouse1003, true},
    {"1004", kFocus, true},     {"1006", kMouse1006, true}, {"2004", kPaste, true},
    {"2026", kSync, true},
};

}  // namespace

ScreenTracker::ScreenTracker() : changed_(kUntilReset) {}

void ScreenTracker::set(unsigned mode, bool changed) {
  if (changed) changed_ |= mode;
  else changed_ &= ~mode;
}

std::string ScreenTracker::resets() const {
  std::string out;
  for (const auto& r : kResets)
    if (changed_ & r.bit) out += r.reset;
  return out;
}

// One control sequence, its parameter and intermediate bytes in params_.
void ScreenTracker::csi_done(uint8_t final) {
  std::string_view p(params_);
  const char lead = p.empty() ? 0 : p[0];
  if ((final == 'h' || final == 'l') && lead == '?') {
    std::string_view modes = p.substr(1);
    for (;;) {
      size_t end = modes.find(';');
      std::string_view m = modes.substr(0, end);
      if (m == "47" || m == "1047" || m == "1049") left_ = final == 'l';
      for (const PrivateMode& pm : kPrivateModes)
        if (m == pm.number) set(pm.bit, (final == 'h') == pm.set_changes);
      if (end == std::string_view::npos) break;
      modes.remove_prefix(end + 1);
    }
  } else if ((final == 'h' || final == 'l') && p == "4") {
    set(kInsert, final == 'h');
  } else if (final == 'u' && (lead == '>' || lead == '<' || lead == '=')) {
    // The kitty keyboard protocol: a push, a pop of n entries, or flags set in place.
    int n = p.size() > 1 ? std::atoi(std::string(p.substr(1)).c_str()) : 0;
    if (lead == '>') ++kitty_pushed_;
    else if (lead == '<') kitty_pushed_ = std::max(0, kitty_pushed_ - std::max(n, 1));
    else kitty_flags_ = n != 0;
    set(kKitty, kitty_pushed_ > 0 || kitty_flags_);
  } else if (final == 'm' && (p == ">4" || p.substr(0, 3) == ">4;")) {
    set(kOtherKeys, !(p == ">4" || p == ">4;0"));
  } else if (final == 'm' && (lead < '<' || lead > '?')) {
    set(kSgr, !(p.empty() || p == "0"));
  } else if (final == 'q' && !p.empty() && p.back() == ' ') {
    set(kCursorShape, !(p == " " || p == "0 "));
  } else if (final == 'r' && (lead < '<' || lead > '?')) {
    set(kRegion, !p.empty());
  }
}

void ScreenTracker::feed(std::string_view out) {
  for (char c : out) {
    const auto b = static_cast<uint8_t>(c);
    switch (state_) {
      case State::Text:
        if (b == 0x1B) state_ = State::Esc;
        if (b == 0x0E) set(kCharset, true);
        if (b == 0x0F) set(kCharset, false);
        break;
      case State::Esc:
        if (b == '[') {
          state_ = State::Csi;
          params_.clear();
        } else if (b == '(') {
          state_ = State::EscCharset;
        } else if (b != 0x1B) {
          if (b == 'c') {  // a full reset leaves the alternate screen and resets every mode
            left_ = true;
            changed_ = 0;
            kitty_pushed_ = 0;
            kitty_flags_ = false;
          }
          if (b == '=') set(kKeypad, true);
          if (b == '>') set(kKeypad, false);
          state_ = State::Text;
        }
        break;
      case State::EscCharset:
        set(kCharset, b != 'B');
        state_ = b == 0x1B ? State::Esc : State::Text;
        break;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) {
          csi_done(b);
          state_ = State::Text;
        } else if (b == 0x1B) {
          state_ = State::Esc;
        } else if (b >= 0x20 && params_.size() < 32) {
          params_ += c;
        }
        break;
    }
  }
}

// ---- The relay ------------------------------------------------------------------------------

void relay_enable(bool on) { g_enabled = on; }

bool relay_active() { return g_enabled && terminal_available() && pidfd_supported(); }

bool relay_open(RelayPty& pty) {
  pty = RelayPty{};
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return false;
  char name[128];
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    int e = errno;
    ::close(m);
    errno = e;
    return false;
  }
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    int e = errno;
    ::close(m);
    errno = e;
    return false;
  }
  struct termios modes;
  if (terminal_shell_modes(modes) || ::tcgetattr(terminal_input_fd(), &modes) == 0) {
    // No output flow control: a Ctrl+S would stop the child in its next write until a Ctrl+Q,
    // and Esc could not break it off.
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    ::tcsetattr(s, TCSANOW, &modes);
  }
  pass_size(m, false);
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  pty.master = m;
  pty.slave = s;
  pty.slave_name = name;
  return true;
}

void relay_close(RelayPty& pty) {
  if (pty.master >= 0) ::close(pty.master);
  if (pty.slave >= 0) ::close(pty.slave);
  pty = RelayPty{};
}

namespace {

// One run of the relay: the state its four descriptors share, and a handler for each (the user's
// terminal, the child's output and input on the master, a change of window size, the child's end).
class Relay {
 public:
  Relay(RelayPty& pty, int pidfd) : pty_(pty), pidfd_(pidfd) {}

  void run() {
    const int in = terminal_input_fd();
    const int winch = terminal_resize_fd();
    while (master_open_) {
      struct pollfd fds[4] = {
          {!exited_ && in_open_ && to_child_.size() < kInputQueueCap ? in : -1, POLLIN, 0},
          {pty_.master, static_cast<short>(POLLIN | (to_child_.empty() || exited_ ? 0 : POLLOUT)),
           0},
          {exited_ ? -1 : winch, POLLIN, 0},
          {exited_ ? -1 : pidfd_, POLLIN, 0},
      };
      int r = ::poll(fds, 4, exited_ ? kDrainIdleMs : filter_.timeout_ms());
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (r == 0) {
        if (exited_) break;  // nothing more has come: the child's output is all out
        filter_.settle(to_child_);
        continue;
      }
      on_master(fds[1].revents);
      on_terminal(in, fds[0].revents);
      if (fds[2].revents & POLLIN) on_resize();
      if (fds[3].revents & POLLIN) on_child_end();
      if (exited_ && monotonic_ms() - drain_start_ > kDrainMaxMs) break;
    }
    if (!exited_) {
      // The output ended before the child: wait for it, without a terminal to relay.
      struct pollfd p = {pidfd_, POLLIN, 0};
      while (pidfd_ >= 0 && ::poll(&p, 1, -1) < 0 && errno == EINTR) {}
      filter_.settle(to_child_);
    }
  }

  bool left_alternate() const { return screen_.left_alternate(); }
  std::string modes_left() const { return screen_.resets(); }

 private:
  // The child's output goes on to the real terminal as it comes; typed keys waiting for the
  // child go to it when it can take them.
  void on_master(short revents) {
    if (revents & POLLIN) {
      ssize_t n = ::read(pty_.master, buf_, sizeof buf_);
      if (n > 0) {
        std::string_view chunk(buf_, static_cast<size_t>(n));
        screen_.feed(chunk);
        terminal_write(chunk);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        master_open_ = false;  // EIO: every descriptor of the slave is closed
      }
    } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
      master_open_ = false;
    }
    if (master_open_ && (revents & POLLOUT) && !to_child_.empty()) {
      ssize_t n = ::write(pty_.master, to_child_.data(), to_child_.size());
      if (n > 0) to_child_.erase(0, static_cast<size_t>(n));
    }
  }

  // The user's bytes, through the filter (break keys, the ESC watch) to the child's queue.
  void on_terminal(int in, short revents) {
    if (revents & POLLIN) {
      ssize_t n = ::read(in, buf_, sizeof buf_);
      if (n > 0) {
        const size_t from = to_child_.size();
        filter_.feed(std::string_view(buf_, static_cast<size_t>(n)), to_child_);
        keep_stop_from_child(pty_.master, to_child_, from);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        in_open_ = false;  // the terminal is gone; its hang-up signal ends this program
      }
    } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
      in_open_ = false;
    }
  }

  void on_resize() {
    terminal_take_resize();
    pass_size(pty_.master, true);
  }

  // The child has ended (the caller reaps it). Keys typed from now on stay in the terminal for
  // whoever reads next; an Esc it was given last was a lone one.
  void on_child_end() {
    exited_ = true;
    drain_start_ = monotonic_ms();
    filter_.settle(to_child_);
  }

  RelayPty& pty_;
  const int pidfd_;
  InputFilter filter_;
  ScreenTracker screen_;
  std::string to_child_;
  bool in_open_ = true, master_open_ = true, exited_ = false;
  long drain_start_ = 0;
  char buf_[16384];
};

}  // namespace

void relay_run(RelayPty& pty, int pidfd, bool& left_alternate, std::string& modes_left) {
  // The child has its own descriptors of the slave now; with ours closed, the master reports the
  // end of its output once the child (and whatever it started) has let go of it.
  if (pty.slave >= 0) {
    ::close(pty.slave);
    pty.slave = -1;
  }
  Relay relay(pty, pidfd);
  relay.run();
  left_alternate = relay.left_alternate();
  modes_left = relay.modes_left();
}

}  // namespace host
