// SPDX-License-Identifier: MIT
#include "host/terminal.hh"
#include "tests/support/support.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the host terminal functions against a pseudo-terminal and checks two things: the modes
// left on the slave side and the exact bytes that reach the master side. The fixture opens a new
// pty for each test, saves its modes and points the host code at the slave, so tests read the
// output as a terminal would. Two tests fork a child that takes the terminal and is then stopped
// or killed, while the parent judges the result from the same pty.
bool same_modes(const termios& a, const termios& b) {
  // Field by field, since padding in the struct need not match; the line speeds are left out of
  // the comparison.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class TerminalPty : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws = {30, 100, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    // From here on the host code works on the pty and not on the terminal the tests were started
    // from.
    host::testing::use_terminal_fds(slave_, slave_);
  }
  void TearDown() override {
    // Leaves the session before the modes go back, and hands the standard descriptors back before
    // the pty is closed, so the host code is not left with closed ones. Tests that have already
    // ended or restored lose nothing, as a second call writes nothing.
    host::terminal_session_end();
    host::terminal_restore();
    host::testing::use_terminal_fds(STDIN_FILENO, STDOUT_FILENO);
    close(master_);
    close(slave_);
  }
  // What the program has written to the terminal so far.
  std::string written() { return testsupport::drain_pty(master_); }
  termios now() {
    termios t;
    tcgetattr(slave_, &t);
    return t;
  }

  int master_ = -1, slave_ = -1;
  termios before_;
};

TEST_F(TerminalPty, RawModeAndBackExactly) {
  EXPECT_TRUE(host::terminal_available());
  host::terminal_raw();
  termios raw = now();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "Ctrl+C, Ctrl+Z arrive as bytes";
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  // With VMIN at 1 a read returns as soon as one byte is there.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  // Each call to written() drains the pty, so an expectation sees only the bytes sent since the
  // call before it.
  EXPECT_EQ(written(), "\x1b[?2004h\x1b[?1h\x1b=")
      << "no protocol the terminal has not said it has";
  host::terminal_set_features({true, true, true});
  EXPECT_EQ(written(), "\x1b[>1u\x1b[>4;2m") << "those it has, once it says so";

  host::terminal_restore();
  EXPECT_TRUE(same_modes(now(), before_));
  std::string out = written();
  // Only presence is checked, not order. The literals before 7 and 8 are split because a hex
  // escape takes every hex digit that follows, so the digit would become part of the escape.
  for (const char* mode : {"\x1b[<u", "\x1b[>4;0m", "\x1b[?2004l", "\x1b[?1l\x1b>", "\x1b[0m",
                           "\x1b[?25h", "\x1b[0 q", "\x1b[?7h",
                           "\x1b"
                           "7\x1b[r\x1b"
                           "8"}) {
    EXPECT_NE(out.find(mode), std::string::npos) << testing::PrintToString(std::string(mode));
  }
  host::terminal_restore();
  EXPECT_EQ(written(), "") << "a second restore does nothing";
  EXPECT_TRUE(same_modes(now(), before_));

  host::terminal_raw();  // and again, as after a child program
  EXPECT_EQ(now().c_lflag & ICANON, 0u);
  // The features were set once, before the restore, and are still known: one terminal_raw now
  // sends the basic modes and both keyboard protocols together.
  EXPECT_EQ(written(), "\x1b[?2004h\x1b[?1h\x1b=\x1b[>1u\x1b[>4;2m");
  host::terminal_restore();
  EXPECT_TRUE(same_modes(now(), before_));
  written();
}

// Kitty logs a modifyOtherKeys request as an error, st every mode it does not know (2026
// thirty times a run): a terminal is sent only the modes it said it has, and their resets.
TEST_F(TerminalPty, OnlyTheModesTheTerminalHasAreSentAndPutBack) {
  // The second flag brings the "\x1b[>1u" pair and the third the "\x1b[>4" pair. A bare "u" under
  // never catches both the push and the pop, as no other sequence expected here contains that
  // letter.
  const struct {
    host::TerminalFeatures f;
    std::vector<std::string> sent, never;
  } cases[] = {
      {{true, true, false}, {"\x1b[>1u", "\x1b[<u"}, {"\x1b[>4", "2026"}},                // kitty
      {{false, false, true}, {"\x1b[>4;2m", "\x1b[>4;0m"}, {"u", "2026"}},                // xterm
      {{false, false, false}, {"\x1b[?2004h", "\x1b[?2004l"}, {"u", "\x1b[>4", "2026"}},  // st
  };
  for (const auto& c : cases) {
    host::testing::use_terminal_fds(slave_, slave_);
    host::terminal_raw();
    host::terminal_set_features(c.f);
    host::terminal_session_begin();
    host::terminal_child_begin();
    host::terminal_child_end(true);
    host::terminal_raw();
    host::terminal_session_end();
    host::terminal_restore();
    const std::string out = written();
    for (const std::string& s : c.sent)
      EXPECT_NE(out.find(s), std::string::npos) << testing::PrintToString(s);
    for (const std::string& s : c.never)
      EXPECT_EQ(out.find(s), std::string::npos)
          << testing::PrintToString(s) << " in " << testing::PrintToString(out);
    EXPECT_EQ(host::terminal_features(), c.f);
  }
}

TEST_F(TerminalPty, SessionUsesTheAlternateScreenAndKeepsKittyFlagsPerScreen) {
  host::terminal_raw();
  host::terminal_set_features({false, true, false});
  written();
  host::terminal_session_begin();
  // The keyboard flags are kept per screen, so they are popped on the main screen before the
  // switch and pushed again on the alternate one; leaving does the same in reverse.
  EXPECT_EQ(written(), "\x1b[<u\x1b[?1049h\x1b[>1u") << "100x30 is large enough";
  host::terminal_session_end();
  EXPECT_EQ(written(), "\x1b[<u\x1b[r\x1b[?1049l\x1b[>1u");
  host::terminal_session_end();
  EXPECT_EQ(written(), "");
}

TEST_F(TerminalPty, SessionNeverAsksTheTerminalToResize) {
  for (unsigned short rows : {24, 20}) {
    struct winsize ws = {rows, 60, 0, 0};
    ioctl(slave_, TIOCSWINSZ, &ws);
    host::terminal_session_begin();
    // An exact match, so a resize request would show up as extra bytes.
    EXPECT_EQ(written(), "\x1b[?1049h") << rows;
    host::terminal_session_end();
    written();
  }
}

TEST_F(TerminalPty, SizeFromTheTerminal) {
  host::TerminalSize size = host::terminal_size();
  EXPECT_EQ(size.cols, 100);
  EXPECT_EQ(size.rows, 30);
  struct winsize zero = {0, 0, 0, 0};
  ioctl(slave_, TIOCSWINSZ, &zero);
  size = host::terminal_size();
  EXPECT_EQ(size.cols, 80) << "a terminal that reports no size counts as 80x25";
  EXPECT_EQ(size.rows, 25);
}

TEST_F(TerminalPty, ResizeIsAFlagAndWakesTheSelfPipe) {
  host::terminal_raw();
  int fd = host::terminal_resize_fd();
  ASSERT_GE(fd, 0);
  // Drops any resize already pending, so that what poll finds comes from the raise below. The
  // handler has run by the time raise returns, hence the zero timeout.
  host::terminal_take_resize();
  raise(SIGWINCH);
  struct pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EXPECT_TRUE(host::terminal_take_resize());
  EXPECT_FALSE(host::terminal_take_resize());
  EXPECT_EQ(poll(&p, 1, 0), 0) << "taking the flag empties the pipe";
}

// Stopped by SIGSTOP (which no handler sees) and continued after the shell has put its own modes
// back: raw mode and the keyboard modes are taken again, and the screen is to be painted again,
// as after SIGTSTP.
TEST_F(TerminalPty, AStopAndGoTakesRawModeBackAndRepaints) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    host::terminal_raw();
    host::terminal_take_resize();
    // Waits up to 5 seconds (500 times 10 ms); exit code 0 means a repaint was asked for, 1 that
    // none came.
    for (int i = 0; i < 500; ++i) {
      if (host::terminal_take_resize()) _exit(0);  // painted again
      usleep(10000);
    }
    _exit(1);
  }
  // Modes belong to the terminal and not to a process, so the parent sees what the child set.
  auto raw = [&] { return (now().c_lflag & (ICANON | ECHO)) == 0; };
  for (int i = 0; i < 200 && !raw(); ++i) usleep(10000);
  ASSERT_TRUE(raw());
  written();
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  int status = 0;
  // WUNTRACED makes waitpid report the stop; without it the call would wait for the child to end.
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  // Done while the child is stopped, so raw mode seen afterwards can only have been taken again
  // after SIGCONT.
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before_), 0);  // as the shell does
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a repaint asked for";
  EXPECT_TRUE(raw()) << "keys are not echoed or held for a line";
  EXPECT_NE(written().find("\x1b[?2004h\x1b[?1h\x1b="), std::string::npos);
}

TEST_F(TerminalPty, FatalSignalPutsTheTerminalBackAndStillKills) {
  // (Signals the sanitizers do not take over themselves.)
  for (int sig : {SIGTERM, SIGHUP, SIGABRT}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // SIGABRT would otherwise leave a core file.
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      host::terminal_raw();
      host::terminal_set_features({false, false, true});
      host::terminal_session_begin();
      raise(sig);
      // A swallowed signal would end here as a normal exit, which WIFSIGNALED in the parent
      // reports as a failure.
      _exit(99);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    // All three rounds share one pty, so this also shows that the next child starts from the
    // original modes.
    EXPECT_TRUE(same_modes(now(), before_)) << sig;
    std::string out = written();
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "the shell's screen comes back";
    EXPECT_NE(out.find("\x1b[>4;0m"), std::string::npos);
  }
}

}  // namespace
