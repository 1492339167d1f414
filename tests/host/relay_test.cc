// SPDX-License-Identifier: MIT
#include "host/relay.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/process.hh"
#include "host/terminal.hh"
#include "tests/support/support.hh"

namespace {

void say(const std::string& s) { (void)!write(STDOUT_FILENO, s.data(), s.size()); }

// Started with KAMOT_RELAY_CHILD set, this test program is the child the relay runs, doing what
// its first argument says. This runs before main, so GoogleTest never starts in the child.
const bool g_child = [] {
  if (!std::getenv("KAMOT_RELAY_CHILD")) return false;
  std::vector<std::string> argv;
  {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    for (std::string a; std::getline(in, a, '\0');) argv.push_back(a);
  }
  alarm(10);  // a child whose input never comes ends, and the test fails instead of hanging
  const std::string mode = argv.size() > 1 ? argv[1] : "";
  const std::string arg = argv.size() > 2 ? argv[2] : "";
  if (mode == "session") {  // where it runs: its session, its terminal, its size and modes
    struct winsize ws = {};
    ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
    termios t;
    tcgetattr(STDIN_FILENO, &t);
    const bool cooked = (t.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG);
    char buf[128];
    auto disposition = [](int sig) {
      return signal(sig, SIG_DFL) == SIG_IGN ? "ignored" : "default";
    };
    std::snprintf(
        buf, sizeof buf,
        "leader=%d fg=%d size=%dx%d px=%dx%d cooked=%d ixon=%d SIGINT=%s TSTP=%s QUIT=%s|",
        getsid(0) == getpid(), tcgetpgrp(STDIN_FILENO) == getpid(), ws.ws_col, ws.ws_row,
        ws.ws_xpixel, ws.ws_ypixel, cooked, (t.c_iflag & IXON) != 0, disposition(SIGINT),
        disposition(SIGTSTP), disposition(SIGQUIT));
    say(buf);
    std::_Exit(7);
  }
  if (mode == "echo" || mode == "echo-ixon") {
    // every byte typed, in hex, until 'q'; then a long output, at once. "echo-ixon" turns
    // output flow control on, as a player may.
    termios t;
    tcgetattr(STDIN_FILENO, &t);
    cfmakeraw(&t);
    if (mode == "echo-ixon") t.c_iflag |= IXON;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    say("pid=" + std::to_string(getpid()) + " ready|");
    for (char c; read(STDIN_FILENO, &c, 1) == 1 && c != 'q';) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", static_cast<unsigned char>(c));
      say(hex);
    }
    std::string lines;
    for (int i = 0; i < 2500; ++i) lines += "line " + std::to_string(i) + "\n";
    say(lines + "END|");
    std::_Exit(0);
  }
  if (mode == "winch") {  // the size after a window change
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGWINCH);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    say("ready|");
    int sig = 0;
    sigwait(&set, &sig);
    struct winsize ws = {};
    ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
    say("size=" + std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) +
        " px=" + std::to_string(ws.ws_xpixel) + "x" + std::to_string(ws.ws_ypixel) + "|");
    std::_Exit(0);
  }
  if (mode == "write" || mode == "crash") {  // leaves these bytes behind, and line input on
    termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
      t.c_lflag |= ICANON | ECHO | ISIG;
      tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    say(arg + "CHILD-END");
    if (mode == "crash") {
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      signal(SIGSEGV, SIG_DFL);
      raise(SIGSEGV);
    }
    std::_Exit(0);
  }
  if (mode == "features") {  // what its terminal has ("kitty" or none), then a crash
    host::terminal_raw();
    host::TerminalFeatures f;
    f.kitty_keys = arg == "kitty";
    host::terminal_set_features(f);
    say("CHILD-END");
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
  }
  if (mode == "sleep") {  // its pid in the file, then it waits; "stubborn" ignores HUP and TERM
    if (argv.size() > 3 && argv[3] == "stubborn") {
      signal(SIGHUP, SIG_IGN);
      signal(SIGTERM, SIG_IGN);
    }
    std::ofstream(arg + ".tmp") << getpid();
    rename((arg + ".tmp").c_str(), arg.c_str());
    for (;;) pause();
  }
  std::_Exit(99);
}();

std::string self_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, n) : "";
}

// The real terminal is a pty of the test's own: the relay reads and writes its slave side, the
// test plays the user at the master side.
class RelayPty : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws = {30, 100, 1000, 600};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    host::testing::use_terminal_fds(slave_, slave_);
    host::terminal_raw();
    host::relay_enable(true);
    setenv("KAMOT_RELAY_CHILD", "1", 1);
    ASSERT_TRUE(host::relay_active());
  }
  void TearDown() override {
    unsetenv("KAMOT_RELAY_CHILD");
    host::relay_enable(false);
    host::set_key_vector(host::BreakKey::Stop, nullptr);
    host::set_key_vector(host::BreakKey::Copy, nullptr);
    host::set_esc_hook(nullptr);
    host::terminal_session_end();
    host::terminal_restore();
    host::testing::use_terminal_fds(STDIN_FILENO, STDOUT_FILENO);
    close(master_);
    close(slave_);
  }

  // Runs the child with the arguments while a second thread reads what reaches the terminal
  // and, once the child has said "ready|", types each of `keys` after the child has shown the
  // effect of the one before (or has had 200 ms for it). `hold`: after the last key the thread
  // stops reading until the child (which said "pid=N") has ended, so that the relay is still
  // busy with earlier output when the child's end comes. Returns run_and_wait's result.
  int run(std::vector<std::string> args, std::vector<std::string> keys = {},
          void (*after_ready)() = nullptr, bool hold = false) {
    args.insert(args.begin(), "relay-child");
    std::atomic<bool> done = false;
    out_.clear();
    std::thread user([&] {
      size_t next = 0, seen = 0;
      bool ready = false;
      char buf[65536];
      for (;;) {
        struct pollfd p = {master_, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (r == 1) {
          ssize_t n = read(master_, buf, sizeof buf);
          if (n <= 0) break;
          std::lock_guard lock(mu_);
          out_.append(buf, static_cast<size_t>(n));
        } else if (done) {
          break;
        }
        std::lock_guard lock(mu_);
        if (!ready && out_.find("ready|") != std::string::npos) {
          ready = true;
          seen = out_.size();
          if (after_ready) after_ready();
        }
        if (ready && next < keys.size() && (out_.size() > seen || r == 0)) {
          (void)!write(master_, keys[next].data(), keys[next].size());
          ++next;
          seen = out_.size();
          if (hold && next == keys.size())
            wait_for_end(std::atoi(out_.c_str() + out_.find("pid=") + 4));
        }
      }
    });
    sig_ = 0;
    int result = host::run_and_wait(self_path(), args, &sig_, {}, where_);
    done = true;
    user.join();
    return result;
  }
  // Until the process is a zombie (its parent reaps it only after the relay has finished).
  static void wait_for_end(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string pid_field, name, state;
      stat >> pid_field >> name >> state;
      if (state == "Z" || state.empty()) return;
      usleep(10000);
    }
  }
  std::string out() {
    std::lock_guard lock(mu_);
    return out_;
  }

  int master_ = -1, slave_ = -1, sig_ = 0;
  host::ChildTerminal where_ = host::ChildTerminal::Relay;
  std::mutex mu_;
  std::string out_;
};

int g_stops = 0, g_copies = 0, g_escs = 0;

TEST_F(RelayPty, ChildLeadsASessionOnItsOwnTerminalInTheShellModes) {
  signal(SIGINT, SIG_IGN);  // the Ctrl-C check off is inherited
  EXPECT_EQ(run({"session"}), 7);
  signal(SIGINT, SIG_DFL);
  EXPECT_NE(out().find(
                "leader=1 fg=1 size=100x30 px=1000x600 cooked=1 ixon=0 SIGINT=ignored TSTP=default "
                "QUIT=default|"),
            std::string::npos)
      << out();
}

TEST_F(RelayPty, KeysPassInOrderBreakKeysGoToTheirHandlerAndNoOutputIsLost) {
  g_stops = g_copies = g_escs = 0;
  host::set_key_vector(host::BreakKey::Stop, [] { ++g_stops; });
  host::set_esc_hook([] { ++g_escs; });
  // Ctrl+C and Ctrl+Z as bytes and in the kitty form are STOP; Ctrl+\ has no handler here and
  // goes on; a lone Esc reaches the child and the hook; an arrow key is no Esc.
  EXPECT_EQ(run({"echo"}, {"a\x03", "\x1a", "\x1b[122;5u", "b\x1c", "\x1b", "\x1b[A", "q"}, nullptr,
                true),
            0);
  std::string got = out();
  EXPECT_NE(got.find("<61><62><1c><1b><1b><5b><41>line 0\n"), std::string::npos) << got;
  EXPECT_EQ(g_stops, 3);
  EXPECT_EQ(g_escs, 1);
  std::string lines;
  for (int i = 0; i < 2500; ++i) lines += "line " + std::to_string(i) + "\n";
  EXPECT_NE(got.find(lines + "END|"), std::string::npos) << "the output written last arrives whole";
}

// Ctrl+S never stops a child's output, nor leaves the player stuck in a write until Ctrl+Q: its
// terminal starts without flow control, and one that turns it on never gets the byte.
TEST_F(RelayPty, CtrlSNeverStopsAChild) {
  for (const char* mode : {"echo", "echo-ixon"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(run({mode}, {"a", "\x13", "b", "q"}), 0);
    const std::string got = out();
    EXPECT_NE(got.find(mode == std::string("echo") ? "<61><13><62>line 0\n" : "<61><62>line 0\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("END|"), std::string::npos);
  }
}

int g_real_slave = -1;
unsigned short g_new_cols = 0;

TEST_F(RelayPty, WindowSizeChangesArePassedOn) {
  g_real_slave = slave_;
  // A change of size (its pixels passed on too: a picture is fitted to them), and a SIGWINCH
  // without one (as after a suspension), which the child must get too so that it draws its
  // screen again.
  for (unsigned short cols : {120, 120}) {
    g_new_cols = cols;
    EXPECT_EQ(run({"winch"}, {},
                  [] {
                    // The user's terminal changes; its SIGWINCH reaches the launcher only.
                    struct winsize ws = {30, g_new_cols, 1200, 600};
                    ioctl(g_real_slave, TIOCSWINSZ, &ws);
                    raise(SIGWINCH);
                  }),
              0);
    EXPECT_NE(out().find("size=" + std::to_string(cols) + "x30 px=1200x600|"), std::string::npos)
        << out();
  }
}

TEST_F(RelayPty, ModesAChildLeftAreResetAndTheSessionScreenComesBack) {
  host::terminal_session_begin();
  struct Case {
    const char* name;
    std::string mode, left;
    bool screen_again;
    std::vector<const char*> resets, not_written;
  } cases[] = {
      {"ends in the alternate screen",
       "write",
       "\x1b[?1049h\x1b[>1u\x1b[?1000h",
       false,
       {"\x1b[<99u", "\x1b[?1000l", "\x1b[?25h"},
       {"\x1b[?2004l"}},
      {"left the alternate screen",
       "write",
       "\x1b[?25l\x1b[?1049l",
       true,
       {"\x1b[?25h"},
       {"\x1b[<99u", "\x1b[?1000l", "\x1b[?2004l"}},
      {"crashed after a full reset",
       "crash",
       "\x1b"
       "c",
       true,
       {},
       {"\x1b[<99u", "\x1b[?25h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int r = run({c.mode, c.left});
    if (c.mode == "crash") {
      EXPECT_EQ(r, -2);
      EXPECT_EQ(sig_, SIGSEGV);
    } else {
      EXPECT_EQ(r, 0);
    }
    std::string got = out();
    size_t end = got.find("CHILD-END");
    ASSERT_NE(end, std::string::npos);
    std::string after = got.substr(end);
    for (const char* reset : c.resets)
      EXPECT_NE(after.find(reset), std::string::npos) << testing::PrintToString(std::string(reset));
    for (const char* reset : c.not_written)
      EXPECT_EQ(after.find(reset), std::string::npos) << testing::PrintToString(std::string(reset));
    EXPECT_EQ(after.find("\x1b[?1049h") != std::string::npos, c.screen_again);
    // The launcher's own protocols come back when it reads keys itself, not before.
    EXPECT_EQ(after.find("\x1b[?2004h"), std::string::npos);
    host::terminal_raw();
    EXPECT_NE(out().find("\x1b[?2004h"), std::string::npos) << "the launcher's own protocols again";
    termios t;
    tcgetattr(slave_, &t);
    EXPECT_EQ(t.c_lflag & ICANON, 0u) << "the real terminal stays raw";
  }
}

// This system's own program runs on the real terminal itself: the terminal stays raw for it with
// the keyboard protocols off, it is told nothing after an ordinary end (it puts back what it set),
// and after a death by a signal every mode is reset and raw mode taken again.
TEST_F(RelayPty, OwnProgramRunsOnTheRealTerminal) {
  where_ = host::ChildTerminal::Own;
  struct sigaction before;
  sigaction(SIGTSTP, nullptr, &before);
  EXPECT_EQ(run({"session"}), 7);
  // Neither it nor this program stops or ends by a key that a program it hands its process to
  // might turn on; what this program had set comes back after.
  EXPECT_NE(out().find(
                "leader=0 fg=0 size=100x30 px=1000x600 cooked=0 ixon=0 SIGINT=default TSTP=ignored "
                "QUIT=ignored|"),
            std::string::npos)
      << out();
  struct sigaction now;
  sigaction(SIGTSTP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
  EXPECT_NE(out().find("\x1b[?2004l\x1b[?1l\x1b>"), std::string::npos)
      << "the protocols go off for it";

  struct Case {
    const char* mode;
    bool reset;
  } cases[] = {{"write", false}, {"crash", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    host::terminal_raw();
    int r = run({c.mode, "\x1b[?25l"});
    EXPECT_EQ(r, c.reset ? -2 : 0);
    std::string got = out();
    size_t end = got.find("CHILD-END");
    ASSERT_NE(end, std::string::npos);
    std::string after = got.substr(end + 9);
    if (c.reset) {
      EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << after;
      EXPECT_NE(after.find("\x1b[<99u"), std::string::npos) << after;
    } else {
      EXPECT_EQ(after, "");
    }
    termios t;
    tcgetattr(slave_, &t);
    EXPECT_EQ((t.c_lflag & ICANON) == 0, c.reset) << "raw again only after a crash";
  }
}

// After a program of our own that was killed (or had handed its process to the player), the
// modes are reset as the terminal has them: what that program learned of the terminal is this
// program's too, so a terminal without the kitty keyboard protocol or modifyOtherKeys is sent
// neither's reset (st logs both).
TEST_F(RelayPty, AfterOwnProgramOnlyTheModesTheTerminalHasAreReset) {
  where_ = host::ChildTerminal::Own;
  for (const char* has : {"none", "kitty"}) {
    SCOPED_TRACE(has);
    host::terminal_raw();
    EXPECT_EQ(run({"features", has}), -2);
    const std::string got = out();
    const size_t end = got.find("CHILD-END");
    ASSERT_NE(end, std::string::npos) << got;
    const std::string after = got.substr(end);
    EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << after;
    EXPECT_EQ(after.find("\x1b[<99u") != std::string::npos, std::string(has) == "kitty") << after;
    EXPECT_EQ(after.find("\x1b[>4;0m"), std::string::npos) << after;
    EXPECT_EQ(host::terminal_features().kitty_keys, std::string(has) == "kitty");
  }
  EXPECT_FALSE(std::getenv(host::TERMINAL_MEMORY_ENV));
}

// What resets the modes a child left: only those it changed and did not put back, and those
// it may have changed unless its last word on them was their reset.
TEST(ScreenTracker, ResetsWhatTheChildLeft) {
  const std::string until_reset =
      "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b"
      "7\x1b[r\x1b"
      "8";
  struct Case {
    std::vector<std::string> chunks;
    std::string resets;
  } cases[] = {
      {{"plain text"}, until_reset},
      // A menu that puts everything back itself.
      {{"\x1b[>1u\x1b[>4;2m\x1b[?2004h\x1b[?2026h\x1b[33mx\x1b[?25l\x1b[5 q\x1b[2;24r",
        "\x1b[?2026l\x1b[0m\x1b[0 q\x1b[?25h\x1b[<u\x1b[>4;0m\x1b[?2004l\x1b[?7h\x1b[r"},
       ""},
      {{"\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[r\x1b[>1u\x1b[>1u\x1b[<u"}, "\x1b[<99u"},
      {{"\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[r\x1b[?1;1006h\x1b=\x1b(0\x1b[4h"},
       "\x1b[?1006l\x1b[?1l\x1b>\x1b[4l\x1b(B\x0f"},
      {{"\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[r\x1b[?10", "00h\x1b[", "1m"},
       "\x1b[?1000l\x1b[0m"},  // split across chunks
      {{"\x1b[?1000h\x1b[?2004h\x1b"
        "c"},
       ""},  // a full reset puts everything back
  };
  for (const Case& c : cases) {
    host::ScreenTracker t;
    for (const std::string& s : c.chunks) t.feed(s);
    EXPECT_EQ(t.resets(), c.resets) << testing::PrintToString(c.chunks);
  }
}

// A fatal signal to the program that waits for a child ends the child with it, on the relay
// and without it, also a child that ignores the polite signals.
TEST_F(RelayPty, FatalSignalEndsTheChild) {
  testsupport::TempDir dir;
  struct Case {
    bool relay;
    const char* how;
  } cases[] = {{true, "plain"}, {false, "plain"}, {true, "stubborn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relay ? "relay " : "direct ") + c.how);
    const std::string pidfile = dir.file(std::string("pid-") + (c.relay ? "r-" : "d-") + c.how);
    pid_t waiter = fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
      host::relay_enable(c.relay);
      host::testing::set_child_end_ms(200);  // the stubborn child is ended by SIGKILL after it
      host::set_fatal_signal_hook([](int) { host::end_running_child(); });
      std::vector<std::string> args{"relay-child", "sleep", pidfile, c.how};
      host::run_and_wait(self_path(), args);
      _exit(0);
    }
    pid_t child = 0;
    for (int i = 0; i < 200 && child == 0; ++i) {
      std::ifstream(pidfile) >> child;
      if (child == 0) usleep(20000);
    }
    ASSERT_GT(child, 0);
    kill(waiter, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(kill(child, 0), -1) << "the child is gone, not left running or as a zombie";
    // What the relay wrote meanwhile is not the test's business here.
    char buf[4096];
    struct pollfd p = {master_, POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && read(master_, buf, sizeof buf) > 0) {}
  }
}

TEST(RelayInput, BreakKeysEscAndSequences) {
  struct Case {
    const char* name;
    std::vector<std::string> feeds;  // "" settles (no more input came)
    std::string out;
    int stops, copies, escs;
  } cases[] = {
      {"plain bytes and a break key",
       {"a\x03"
        "b"},
       "ab",
       1,
       0,
       0},
      {"Ctrl+Z and Ctrl+\\", {"\x1a\x1c"}, "", 1, 1, 0},
      {"kitty forms", {"\x1b[99;5u\x1b[122;5:1u\x1b[92;5u"}, "", 2, 1, 0},
      {"kitty release goes nowhere, calls nothing", {"\x1b[99;5:3u"}, "", 0, 0, 0},
      {"Caps Lock changes nothing", {"\x1b[99;69u"}, "", 1, 0, 0},
      {"Ctrl+Shift+C is another key", {"\x1b[99;6u"}, "\x1b[99;6u", 0, 0, 0},
      {"modifyOtherKeys form", {"\x1b[27;5;99~"}, "", 1, 0, 0},
      {"Alt+Ctrl+C", {"\x1b\x03"}, "", 1, 0, 0},
      {"an Esc, then Ctrl+C in the next read", {"\x1b", "\x03"}, "\x1b", 1, 0, 1},
      {"arrow key", {"\x1b[A", ""}, "\x1b[A", 0, 0, 0},
      {"lone Esc goes on at once, counts when nothing follows", {"\x1b", ""}, "\x1b", 0, 0, 1},
      {"Esc Esc", {"\x1b\x1b", ""}, "\x1b\x1b", 0, 0, 2},
      {"Alt+x", {"\x1bx", ""}, "\x1bx", 0, 0, 0},
      {"an Esc that a sequence follows later", {"\x1b", "[A", ""}, "\x1b[A", 0, 0, 0},
      {"kitty Esc", {"\x1b[27u"}, "\x1b[27u", 0, 0, 1},
      {"a sequence split between reads is held", {"\x1b[99;", "5u"}, "", 1, 0, 0},
      {"an unfinished one goes on when no more comes", {"\x1b[12", ""}, "\x1b[12", 0, 0, 0},
      {"a paste goes on untouched",
       {"\x1b[200~a\x03\x1b\x1b[201~\x03"},
       "\x1b[200~a\x03\x1b\x1b[201~",
       1,
       0,
       0},
      {"a paste whose end never comes is over at a pause",
       {"\x1b[200~a\x03\x1b", "", "", "\x03\x1b", ""},
       "\x1b[200~a\x03\x1b\x1b",
       1,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_stops = g_copies = g_escs = 0;
    host::set_key_vector(host::BreakKey::Stop, [] { ++g_stops; });
    host::set_key_vector(host::BreakKey::Copy, [] { ++g_copies; });
    host::set_esc_hook([] { ++g_escs; });
    host::InputFilter filter;
    std::string out;
    for (const std::string& f : c.feeds) {
      if (f.empty()) filter.settle(out);
      else filter.feed(f, out);
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(g_stops, c.stops);
    EXPECT_EQ(g_copies, c.copies);
    EXPECT_EQ(g_escs, c.escs);
  }
  // Without handlers every key goes on as typed.
  host::set_key_vector(host::BreakKey::Stop, nullptr);
  host::set_key_vector(host::BreakKey::Copy, nullptr);
  host::set_esc_hook(nullptr);
  host::InputFilter filter;
  std::string out;
  filter.feed("\x03\x1a\x1c\x1b[99;5u\x1b", out);
  filter.settle(out);
  EXPECT_EQ(out, "\x03\x1a\x1c\x1b[99;5u\x1b");
}

TEST(RelayOutput, LeavingTheAlternateScreen) {
  struct Case {
    std::vector<std::string> chunks;
    bool left;
  } cases[] = {
      {{"text"}, false},
      {{"\x1b[?1049h"}, false},
      {{"\x1b[?1049l"}, true},
      {{"\x1b[?47l"}, true},
      {{"\x1b[?25;1047l"}, true},
      {{"\x1b[?1049l", "x\x1b[?1049h"}, false},
      {{"\x1b[?10", "49l"}, true},
      {{"\x1b"
        "c"},
       true},
      {{"\x1b[1049l"}, false},  // not a private mode
  };
  for (const Case& c : cases) {
    host::ScreenTracker t;
    for (const std::string& s : c.chunks) t.feed(s);
    EXPECT_EQ(t.left_alternate(), c.left) << testing::PrintToString(c.chunks);
  }
}

}  // namespace
