// SPDX-License-Identifier: MIT
#include "launcher/launcher.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/charset.hh"
#include "host/env.hh"
#include "host/process.hh"
#include "host/terminal.hh"
#include "launcher/guard.hh"
#include "launcher/pictures.hh"
#include "pc98/console.hh"
#include "pc98/graphics.hh"
#include "pc98/keyboard.hh"
#include "protocol/protocol.hh"
#include "screen/keys.hh"
#include "tests/support/support.hh"

namespace {

// The list version a work file's record gives for the file as it stands.
std::string version_line(const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return "";
  char text[96];
  std::snprintf(text, sizeof text, "%lld %lld.%09ld %llu", static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                static_cast<unsigned long long>(st.st_ino));
  return text;
}

using testsupport::TempDir;

std::string self_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, n) : "";
}

std::string u(const char8_t* s) { return reinterpret_cast<const char*>(s); }

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

std::set<int> g_esc_runs;      // player runs during which ESC is "held"
std::vector<bool> g_watching;  // whether the ESC watch was on, at each player run
const std::string* g_out = nullptr;
std::vector<std::string> g_colours;  // the last SGR written before each player run ended

std::string last_sgr(const std::string& s) {
  std::string last;
  for (size_t at = s.find("\x1b["); at != std::string::npos; at = s.find("\x1b[", at + 1)) {
    size_t end = s.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && s[end] == 'm') last = s.substr(at, end + 1 - at);
  }
  return last;
}

class Launcher : public ::testing::Test {
 protected:
  testsupport::Utf8Terminal utf8_;  // the launcher's texts are compared as UTF-8
  void SetUp() override {
    d_ = std::make_unique<Dirs>();
    out_.clear();
    launcher::reset_state();
    host::testing::graphics_reset();
    host::console_reset();
    host::keyboard_reset();
    host::console_select(host::ConsoleSink::Terminal);
    host::testing::capture_console(&out_);
    null_fd_ = open("/dev/null", O_RDWR);
    host::testing::use_terminal_fds(null_fd_, null_fd_);
    char buf[4096];
    old_cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
    old_path_ = host::get_env("PATH").value_or("");
    ASSERT_EQ(chdir(d_->start.str().c_str()), 0);
    host::set_env("PATH", d_->bin.str());
    host::set_env("KAMOT_FIXTURE_DIR", d_->fix.str());
    host::set_env("KAMOT_SELF_FIXTURE", "1");  // the stand-ins: stand_in_fixture.cc
    // The start directory is this user's own: the temporary names go straight into it.
    host::set_env("TMP", d_->start.str());
    unsetenv("TMPDIR");
    unsetenv("ORBDT");
    install("kmtsub");
    install("orb");
    g_esc_runs.clear();
    g_watching.clear();
    g_colours.clear();
    g_out = &out_;
    launcher::testing::set_player_hook([](int run) {
      g_watching.push_back(host::esc_hook() == launcher::esc_watch);
      g_colours.push_back(last_sgr(*g_out));
      if (g_esc_runs.count(run)) launcher::esc_seen = 1;
    });
  }
  void TearDown() override {
    (void)!chdir(old_cwd_.c_str());
    host::set_env("PATH", old_path_);
    unsetenv("KAMOT_FIXTURE_DIR");
    unsetenv("KAMOT_SELF_FIXTURE");
    unsetenv("TMP");
    unsetenv("ORBDT");
    host::testing::capture_console(nullptr);
    host::testing::use_terminal_fds(STDIN_FILENO, STDOUT_FILENO);
    close(null_fd_);
    host::set_child_hooks(nullptr, nullptr);
    host::set_end_of_input_hook(nullptr);
    launcher::reset_state();
    host::keyboard_reset();
    host::console_reset();
  }

  void install(const std::string& name) {
    ASSERT_EQ(symlink(self_path().c_str(), d_->bin.file(name).c_str()), 0);
  }
  void menu(const std::string& steps) { d_->fix.write("menu", steps); }
  void orb(const std::string& steps) { d_->fix.write("orb", steps); }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(d_->fix.read("log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::vector<std::string> log_of(const std::string& program) const {
    std::vector<std::string> out;
    for (const std::string& l : log())
      if (l.rfind(program + "|", 0) == 0) out.push_back(l);
    return out;
  }
  // The position arguments of the menu runs, in order.
  std::vector<std::string> positions() const {
    std::vector<std::string> out;
    for (std::string l : log_of("KMTSUB")) {
      l = l.substr(0, l.rfind("|ORBDT="));
      out.push_back(l.substr(l.rfind('|') + 1));
    }
    return out;
  }
  int run(std::vector<std::string> args = {}) {
    return launcher::kamot(args, d_->prog.file("KAMOT"));
  }

  struct Dirs {
    TempDir start, bin, prog, fix;
  };
  std::unique_ptr<Dirs> d_;
  std::string out_, old_cwd_, old_path_;
  int null_fd_ = -1;
};

TEST_F(Launcher, ThreePathsPlayedInOrderThenTheMenuWhereItWas) {
  menu("2 36 40 A.ORB B.ORB C.ORB\n1\n");
  EXPECT_EQ(run(), 0);
  const std::string temp = d_->start.str() + "/kmt1";
  const std::string list = d_->prog.str() + "/KAMOT.DAT";
  EXPECT_EQ(log(), std::vector<std::string>({
                       "KMTSUB|" + temp + "|" + list + "|,|ORBDT=unset",
                       "ORB.EXE|/e|A.ORB",
                       "ORB.EXE|/e|B.ORB",
                       "ORB.EXE|/e|C.ORB",
                       "KMTSUB|" + temp + "|" + list + "|36,40|ORBDT=unset",
                   }));
  EXPECT_FALSE(std::ifstream(temp).good());  // the hand-off file is gone
  EXPECT_EQ(g_watching, std::vector<bool>({true, true, true}));
  EXPECT_EQ(host::esc_hook(), nullptr) << "the hook found at start is back";
  // One reset after the playback, one clear at clean-up; no question was asked.
  EXPECT_EQ(count_of(out_, "\x1b[H\x1b[2J"), 2u);
  EXPECT_EQ(out_.find(u(u8"再生を続けますか")), std::string::npos);
  // Cyan on the black of the menu, whatever the terminal's own background; the lines after it
  // in the terminal's own.
  EXPECT_NE(out_.find("\x1b[36m\x1b[40m" + u(u8"ありがとう！！まったね～　(^-^)/~") +
                      "\x1b[49m\r\n\r\n\x1b[37m\x1b[0m"),
            std::string::npos);
}

TEST_F(Launcher, PositionArgumentAcrossRuns) {
  g_esc_runs = {1, 2};  // endless plays end by ESC and no
  host::testing::script_keys({{screen::KEY_n}, {screen::KEY_N}});
  menu("0x80\n0x92 36 40 A.ORB\n0x12 36 40 A.ORB\n0\n0xFF\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(positions(), std::vector<std::string>({",", ",,1", "36,40,1", "36,40", "36,40"}));
}

TEST_F(Launcher, ContinueQuestion) {
  struct Case {
    const char* name;
    const char* menu_step;
    std::set<int> esc_runs;
    std::vector<screen::KeyCode> keys;
    std::vector<std::string> plays;
    size_t questions;
  } cases[] = {
      {"esc in 2nd of 3, yes", "2 0 0 A B C", {2}, {screen::KEY_y}, {"A", "B", "C"}, 1},
      {"esc in 2nd of 3, no", "2 0 0 A B C", {2}, {screen::KEY_ESC}, {"A", "B"}, 1},
      {"esc in the last: no question", "2 0 0 A B C", {3}, {}, {"A", "B", "C"}, 0},
      {"other keys ignored",
       "2 0 0 A B",
       {1},
       {screen::KEY_SPACE, screen::key_f(1), screen::KEY_RETURN},
       {"A", "B"},
       1},
      {"endless wraps to slot 0",
       "0x12 0 0 A B C",
       {5},
       {screen::KEY_n},
       {"A", "B", "C", "A", "B"},
       1},
      {"endless one entry, question after the last",
       "0x12 0 0 A",
       {3, 4},
       {screen::KEY_Y, screen::KEY_n},
       {"A", "A", "A", "A"},
       2},
      {"no slots", "2 0 0", {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    g_esc_runs = c.esc_runs;
    for (screen::KeyCode k : c.keys) host::testing::script_keys({{k}});
    menu(std::string(c.menu_step) + "\n1\n");
    EXPECT_EQ(run(), 0);
    std::vector<std::string> plays;
    for (const std::string& l : log_of("ORB.EXE")) plays.push_back(l.substr(l.rfind('|') + 1));
    EXPECT_EQ(plays, c.plays);
    EXPECT_EQ(count_of(out_, "\x1b[36m\x1b[40m" + u(u8"再生を続けますか？(y/n)＝") + "\x1b[37m"),
              c.questions);
    EXPECT_EQ(log_of("KMTSUB").size(), 2u);
    // The console's white after the question is no colour of the terminal's own theme: every
    // player gets the terminal with its own colours.
    for (const std::string& sgr : g_colours) EXPECT_TRUE(sgr.empty() || sgr == "\x1b[0m") << sgr;
  }
}

TEST_F(Launcher, MenuThatCannotStart) {
  unlink(d_->bin.file("kmtsub").c_str());
  host::testing::script_keys({{screen::KEY_RETURN}, {screen::KEY_i}});
  EXPECT_EQ(run(), 0);
  EXPECT_NE(
      out_.find(u(u8"げっ！画面が起動できないじゃん(--; [CODE =2]") + "\x1b[?25h\x1b[H\x1b[2J"),
      std::string::npos);
  EXPECT_EQ(host::key_wait(), screen::KEY_i);  // exactly one key was awaited
  EXPECT_FALSE(std::ifstream(d_->start.file("kmt1")).good());
}

// The menu program beside the launcher (a build of the user's) comes before the current directory
// and PATH, so that one planted in the current directory never runs; the player beside it is
// not looked for.
TEST_F(Launcher, MenuProgramBesideTheLauncherComesFirst) {
  const std::string beside = d_->prog.file("kmtsub");
  d_->prog.write("kmtsub", "#!/bin/sh\necho beside >>\"$KAMOT_FIXTURE_DIR/log\"\nexit 1\n");
  ASSERT_EQ(chmod(beside.c_str(), 0755), 0);
  d_->start.write("kmtsub", "#!/bin/sh\necho planted >>\"$KAMOT_FIXTURE_DIR/log\"\nexit 1\n");
  ASSERT_EQ(chmod(d_->start.file("kmtsub").c_str(), 0755), 0);

  EXPECT_EQ(run(), 0);  // not the one on PATH, nor the planted one
  EXPECT_EQ(log(), std::vector<std::string>({"beside"}));
  EXPECT_EQ(out_.find(u(u8"画面が起動できない")), std::string::npos);

  unlink(d_->fix.file("log").c_str());
  unlink(beside.c_str());
  unlink(d_->start.file("kmtsub").c_str());
  launcher::reset_state();
  EXPECT_EQ(run(), 0);  // none beside it: the search, here PATH
  EXPECT_EQ(log_of("KMTSUB").size(), 1u);
  EXPECT_EQ(log().size(), 1u);

  // The player beside the launcher is not looked for.
  unlink(d_->fix.file("log").c_str());
  ASSERT_EQ(rename(d_->bin.file("orb").c_str(), d_->prog.file("orb").c_str()), 0);
  menu("2 0 0 A.ORB\n1\n");
  host::testing::script_keys({{screen::KEY_SPACE}});
  launcher::reset_state();
  out_.clear();
  EXPECT_EQ(run(), 0);
  EXPECT_NE(out_.find(u(u8"げっ！Ｏｒｂが起動できないじゃん(--; [CODE =2]")), std::string::npos);
  EXPECT_TRUE(log_of("ORB.EXE").empty());
}

// An installed launcher (<prefix>/bin/KAMOT) runs the menu program of its libexec directory,
// never one planted in the current directory or on PATH; the stand-in player there is tried
// after the current directory and PATH, so that a player of the user's wins.
TEST_F(Launcher, AnInstalledLauncherUsesItsLibexecDirectory) {
  const std::string prefix = d_->prog.str();
  std::filesystem::create_directories(prefix + "/bin");
  std::filesystem::create_directories(prefix + "/libexec/kamot");
  ASSERT_EQ(rename(d_->bin.file("kmtsub").c_str(), (prefix + "/libexec/kamot/KMTSUB").c_str()), 0);
  ASSERT_EQ(rename(d_->bin.file("orb").c_str(), (prefix + "/libexec/kamot/orb").c_str()), 0);
  d_->bin.write("kmtsub", "#!/bin/sh\necho on-path >>\"$KAMOT_FIXTURE_DIR/log\"\nexit 1\n");
  ASSERT_EQ(chmod(d_->bin.file("kmtsub").c_str(), 0755), 0);
  d_->start.write("KMTSUB", "#!/bin/sh\necho planted >>\"$KAMOT_FIXTURE_DIR/log\"\nexit 1\n");
  ASSERT_EQ(chmod(d_->start.file("KMTSUB").c_str(), 0755), 0);
  struct KeepHome {
    std::optional<std::string> home = host::get_env("HOME"), xdg = host::get_env("XDG_DATA_HOME");
    ~KeepHome() {
      if (home) host::set_env("HOME", *home);
      if (xdg) host::set_env("XDG_DATA_HOME", *xdg);
    }
  } keep;
  host::set_env("HOME", d_->start.str());
  unsetenv("XDG_DATA_HOME");

  menu("2 0 0 A.ORB\n1\n");
  EXPECT_EQ(launcher::kamot(std::vector<std::string>{}, prefix + "/bin/KAMOT"), 0);
  const std::vector<std::string> menus = log_of("KMTSUB");
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0], "KMTSUB|" + d_->start.str() + "/kmt1|" + d_->start.str() +
                          "/.local/share/kamot/KAMOT.DAT|,|ORBDT=unset");
  EXPECT_EQ(log_of("ORB.EXE").size(), 1u);  // the stand-in, last in the search
  EXPECT_EQ(log().size(), 3u);              // and nothing planted or on PATH
  EXPECT_EQ(host::get_env("PATH"), d_->bin.str() + ":" + prefix + "/libexec/kamot");

  // A player in the current directory wins over the stand-in.
  unlink(d_->fix.file("log").c_str());
  d_->start.write("orb", "#!/bin/sh\necho own-player >>\"$KAMOT_FIXTURE_DIR/log\"\n");
  ASSERT_EQ(chmod(d_->start.file("orb").c_str(), 0755), 0);
  host::set_env("PATH", d_->bin.str());
  menu("2 0 0 A.ORB\n1\n");
  launcher::reset_state();
  EXPECT_EQ(launcher::kamot(std::vector<std::string>{}, prefix + "/bin/KAMOT"), 0);
  EXPECT_TRUE(log_of("ORB.EXE").empty());
  EXPECT_EQ(log(), std::vector<std::string>({menus[0], "own-player", menus[1]}));
}

// An installed launcher whose default list lies in a data directory that others may write
// refuses to start with it, naming the directory, its owner and mode; a list named is used.
TEST_F(Launcher, ADataDirectoryOthersMayWriteIsRefused) {
  const std::string prefix = d_->prog.str();
  std::filesystem::create_directories(prefix + "/bin");
  std::filesystem::create_directories(prefix + "/libexec/kamot");
  ASSERT_EQ(rename(d_->bin.file("kmtsub").c_str(), (prefix + "/libexec/kamot/KMTSUB").c_str()), 0);
  host::set_env("XDG_DATA_HOME", d_->start.file("xdg"));
  std::filesystem::create_directories(d_->start.file("xdg/kamot"));
  chmod(d_->start.file("xdg/kamot").c_str(), 0777);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(launcher::kamot(std::vector<std::string>{}, prefix + "/bin/KAMOT"), 3);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "KAMOT: " + d_->start.file("xdg/kamot") + " is not yours alone (owner " +
                      std::to_string(geteuid()) + ", mode 0777; wanted " +
                      std::to_string(geteuid()) +
                      ", not writable by group or others): the list is not kept there; name a "
                      "list file, or make it yours alone\n");
  EXPECT_TRUE(log().empty());
  launcher::reset_state();
  menu("1\n");
  EXPECT_EQ(launcher::kamot(std::vector<std::string>{"MINE.DAT"}, prefix + "/bin/KAMOT"), 0);
  EXPECT_EQ(log_of("KMTSUB").size(), 1u);
  unsetenv("XDG_DATA_HOME");
}

TEST_F(Launcher, PlayerThatCannotStart) {
  unlink(d_->bin.file("orb").c_str());
  host::testing::script_keys({{screen::KEY_SPACE}});
  menu("2 3 4 A.ORB B.ORB\n1\n");
  EXPECT_EQ(run(), 0);
  EXPECT_NE(out_.find("\x1b[25;1H\x1b[0m\x1b[2K\x1b[25;1H\x1b[31m\x1b[40m" +
                      u(u8"げっ！Ｏｒｂが起動できないじゃん(--; [CODE =2]") + "\x1b[37m"),
            std::string::npos);
  // The menu runs again at once, without the reset: the only clear is clean-up's.
  EXPECT_EQ(count_of(out_, "\x1b[H\x1b[2J"), 1u);
  EXPECT_EQ(positions(), std::vector<std::string>({",", "3,4"}));
}

TEST_F(Launcher, HandoffFileProblems) {
  // Gone before playback: a key, then clean-up; the menu does not run again.
  host::testing::script_keys({{screen::KEY_RETURN}});
  menu("rm 2\n1\n");
  EXPECT_EQ(run(), 0);
  EXPECT_NE(out_.find(u(u8"テンポラリファイルオープンエラー") + "\r\n"), std::string::npos);
  EXPECT_EQ(log_of("KMTSUB").size(), 1u);

  // Gone between two slots: a key, the reset, the menu again.
  TearDown();
  SetUp();
  host::testing::script_keys({{screen::KEY_RETURN}});
  menu("2 7 8 A.ORB B.ORB\n1\n");
  orb("rm\n");
  EXPECT_EQ(run(), 0);
  EXPECT_NE(out_.find(u(u8"テンポラリファイルオープンエラー")), std::string::npos);
  EXPECT_EQ(log_of("ORB.EXE").size(), 1u);
  EXPECT_EQ(positions(), std::vector<std::string>({",", "7,8"}));
  EXPECT_EQ(count_of(out_, "\x1b[H\x1b[2J"), 2u);

  // Shorter than its count promises: playback ends at the file's end, also when endless.
  struct Short {
    const char* step;
    std::vector<std::string> plays;
  } shorts[] = {
      {"short 2 3 A.ORB", {"ORB.EXE|/e|A.ORB"}},
      {"short 0x12 400 A.ORB B.ORB", {"ORB.EXE|/e|A.ORB", "ORB.EXE|/e|B.ORB"}},
  };
  for (const Short& c : shorts) {
    TearDown();
    SetUp();
    menu(std::string(c.step) + "\n1\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(log_of("ORB.EXE"), c.plays) << c.step;
    EXPECT_EQ(log_of("KMTSUB").size(), 2u);
  }
}

TEST_F(Launcher, AKilledMenuEndsTheRunAKilledPlayerOnlyItsWork) {
  menu("dirty signal 11\n");
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(d_->start.read("KMTTMP01"), "unsaved\r\nlist\r\n");
  EXPECT_FALSE(std::ifstream(d_->start.file("kmt1")).good());
  EXPECT_EQ(log_of("KMTSUB").size(), 1u);
  EXPECT_NE(out_.find("KMTSUB.EXE"), std::string::npos) << out_;
  EXPECT_NE(out_.find("11 (SEGV)"), std::string::npos);
  EXPECT_NE(out_.find(u(u8"ありがとう！！")), std::string::npos);

  TearDown();
  SetUp();
  menu("2 0 0 A.ORB B.ORB\n1\n");
  orb("signal 15\n0\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log_of("ORB.EXE"), std::vector<std::string>({"ORB.EXE|/e|A.ORB", "ORB.EXE|/e|B.ORB"}));
  EXPECT_EQ(log_of("KMTSUB").size(), 2u);
  EXPECT_NE(out_.find("15 (TERM)"), std::string::npos) << out_;

  // f·1: the menu's process, handed to the player, dies by a signal; the menu comes back.
  TearDown();
  SetUp();
  menu("dirty f1signal 11\n1\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log_of("KMTSUB").size(), 2u);
  EXPECT_NE(out_.find("ORB.EXE"), std::string::npos) << out_;
  EXPECT_NE(out_.find("11 (SEGV)"), std::string::npos) << out_;
  EXPECT_EQ(d_->start.read("KMTTMP01"), "unsaved\r\nlist\r\n");
}

// The launcher deletes no changes: the menu removes its work file when the user saved or dropped
// them; after any other end (f·1 with a player that ends 1, an undefined %NAME%) it stays, with
// its lock file telling whose it is, unless it holds just what the list file holds.
TEST_F(Launcher, AWorkFileStaysUnlessItEqualsTheListFile) {
  struct Case {
    const char* step;
    const char* list;  // nullptr: no list file
    bool kept;
  } cases[] = {{"dirty 1", "other\r\n", true},
               {"dirty 255", "other\r\n", true},
               {"dirty 1", "unsaved\r\nlist\r\n", false},
               {"emptied 1", "other\r\n", true},
               {"emptied 1", nullptr, false}};  // an empty list is no file
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.list ? "" : ", no list file"));
    TearDown();
    SetUp();
    if (c.list) d_->start.write("L.DAT", c.list);
    menu(std::string(c.step) + "\n");
    EXPECT_EQ(run({"L.DAT"}), 0);
    EXPECT_EQ(std::ifstream(d_->start.file("KMTTMP01")).good(), c.kept);
    EXPECT_EQ(std::ifstream(d_->start.file("KMTTMP01.LCK")).good(), c.kept);
    EXPECT_FALSE(std::ifstream(d_->start.file("kmt1")).good());
    if (c.kept) {
      EXPECT_EQ(d_->start.read("KMTTMP01.LCK"), "KAMOT\n" + d_->start.str() + "/L.DAT\n" +
                                                    d_->start.str() + "/kmt1\n" +
                                                    version_line(d_->start.file("L.DAT")) + "\n");
    }
  }
}

// A work file is offered only to its own list; one of a running KAMOT is never touched, and what
// a KAMOT ended by SIGKILL left is cleared by the next start.
TEST_F(Launcher, WorkFilesBelongToTheirListAndTheirRun) {
  auto work = [&] { return d_->fix.read("work"); };
  const std::string start = d_->start.str();
  menu("dirty 1\n1\n1\n");
  EXPECT_EQ(run({"X.DAT"}), 0);
  EXPECT_EQ(work(), start + "/KMTTMP01");
  EXPECT_EQ(run({"Y.DAT"}), 0);
  EXPECT_EQ(work(), start + "/KMTTMP02");
  EXPECT_FALSE(std::ifstream(d_->start.file("KMTTMP02.LCK")).good());
  EXPECT_EQ(run({start + "/X.DAT"}), 0);  // the same list, however named
  EXPECT_EQ(work(), start + "/KMTTMP01");
  EXPECT_EQ(d_->start.read("KMTTMP01"), "unsaved\r\nlist\r\n");

  // A runs (its menu waits); B in the same directory gets its own files.
  menu("pause\n1\n");
  pid_t a = fork();
  ASSERT_GE(a, 0);
  if (a == 0) _exit(run({"X.DAT"}));
  pid_t menu_pid = 0;
  for (int i = 0; i < 500 && menu_pid == 0; ++i) {
    std::ifstream(d_->fix.file("ready")) >> menu_pid;
    if (menu_pid == 0) usleep(10000);
  }
  ASSERT_GT(menu_pid, 0);
  EXPECT_EQ(work(), start + "/KMTTMP01");
  EXPECT_EQ(run({"X.DAT"}), 0);
  EXPECT_EQ(work(), start + "/KMTTMP02");
  EXPECT_TRUE(std::ifstream(d_->start.file("kmt1")).good());  // A's hand-off file
  EXPECT_EQ(d_->start.read("KMTTMP01"), "unsaved\r\nlist\r\n");

  kill(a, SIGKILL);
  kill(menu_pid, SIGKILL);
  ASSERT_EQ(waitpid(a, nullptr, 0), a);
  menu("1\n");
  EXPECT_EQ(run({"X.DAT"}), 0);
  EXPECT_EQ(work(), start + "/KMTTMP01");
  EXPECT_FALSE(std::ifstream(d_->start.file("kmt1")).good());  // A's leftover, gone
  EXPECT_FALSE(std::ifstream(d_->start.file("kmt2")).good());
  EXPECT_EQ(d_->start.read("KMTTMP01"), "unsaved\r\nlist\r\n");
}

// The hand-off file named by a dead run's record is removed once: a run started later may have
// been given the same name, and its file is its own.
TEST_F(Launcher, AStaleHandoffNameIsRemovedOnlyOnce) {
  const std::string start = d_->start.str();
  d_->start.write("X.DAT", "x\r\nx\r\n");
  d_->start.write("KMTTMP01", "unsaved\r\nlist\r\n");
  d_->start.write("KMTTMP01.LCK", "KAMOT\n" + start + "/X.DAT\n" + start + "/kmt9\n");
  d_->start.write("kmt9", "");
  menu("1\n1\n");
  EXPECT_EQ(run({"Y.DAT"}), 0);
  EXPECT_FALSE(std::ifstream(d_->start.file("kmt9")).good());  // the dead run's, gone
  d_->start.write("kmt9", "");                                 // now a running KAMOT's
  EXPECT_EQ(run({"Y.DAT"}), 0);
  EXPECT_TRUE(std::ifstream(d_->start.file("kmt9")).good());
  EXPECT_EQ(d_->start.read("KMTTMP01"), "unsaved\r\nlist\r\n");  // X's changes, kept for X
}

TEST_F(Launcher, TwoArgumentsShowTheUsageAndChangeNothing) {
  struct sigaction before;
  sigaction(SIGINT, nullptr, &before);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"A.DAT", "B.DAT"}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            u(u8"パラメタの個数が合わないよ～ん(^^)\n使用方法：KAMOT [リストファイル名]\n"));
  EXPECT_EQ(out_, "");  // a usage error goes to standard error
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(std::filesystem::is_empty(d_->start.path()));
  struct sigaction after;
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_TRUE(host::console_state().fkey_line_shown);
  EXPECT_EQ(launcher::stop_key_guard(0), 0);  // already off
  EXPECT_EQ(launcher::copy_key_guard(0), 0);
}

TEST_F(Launcher, ListFileChoice) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log_of("KMTSUB")[0],
            "KMTSUB|" + d_->start.str() + "/kmt1|" + d_->prog.str() + "/KAMOT.DAT|,|ORBDT=unset");
  TearDown();
  SetUp();
  d_->start.write("KAMOT.DAT", "");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log_of("KMTSUB")[0],
            "KMTSUB|" + d_->start.str() + "/kmt1|" + d_->start.str() + "/KAMOT.DAT|,|ORBDT=unset");
  TearDown();
  SetUp();
  EXPECT_EQ(run({"LISTS\\MINE.DAT"}), 0);  // as given, untested
  EXPECT_EQ(log_of("KMTSUB")[0],
            "KMTSUB|" + d_->start.str() + "/kmt1|LISTS\\MINE.DAT|,|ORBDT=unset");
}

TEST_F(Launcher, TemporaryNameInTmpAndCleanUpDeletesItsFiles) {
  TempDir tmp;
  host::set_env("TMP", tmp.str() + "/");           // a trailing separator gives no double one
  tmp.write("kmttmp01", "a list of the user's");   // not the work file: no such name is
  tmp.write("KMTTMP01", "work of no known list");  // left alone
  d_->start.write("KMTTMP01", "not ours");
  menu("1\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log_of("KMTSUB")[0],
            "KMTSUB|" + tmp.str() + "/kmt1|" + d_->prog.str() + "/KAMOT.DAT|,|ORBDT=unset");
  EXPECT_EQ(d_->fix.read("work"), tmp.str() + "/KMTTMP02");
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    left.insert(e.path().filename());
  EXPECT_EQ(left, std::set<std::string>({"kmttmp01", "KMTTMP01"}));
  EXPECT_EQ(d_->start.read("KMTTMP01"), "not ours");
}

TEST_F(Launcher, NoTemporaryNameEndsWithStatus3) {
  host::set_env("TMP", "/proc");  // a directory that takes no file
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(), 3);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("KAMOT: no temporary file can be made in /proc (", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line";
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(out_.empty());
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);
}

// A TMP that is full is said to be: the directory, and ENOSPC by its name. Full of data (the
// record cannot be written) or of files (no name can be made).
TEST_F(Launcher, AFullTmpIsNamed) {
  struct Case {
    const char* options;
    const char* said;
  } cases[] = {
      {"size=16k,mode=0700", "no work file can be made in "},
      {"nr_inodes=2,mode=0700", "no temporary file can be made in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TempDir tmp;
    if (geteuid() != 0 || mount("kamot-test", tmp.str().c_str(), "tmpfs", 0, c.options) != 0)
      GTEST_SKIP() << "needs root to mount a small file system";
    {
      std::ofstream filler(tmp.file("filler"));
      for (int i = 0; i < 64 && filler; ++i) filler << std::string(1024, 'x') << std::flush;
    }
    host::set_env("TMP", tmp.str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 3);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "KAMOT: " + std::string(c.said) + tmp.str() +
                        " (ENOSPC: No space left on device); TMP may name another directory\n");
    EXPECT_TRUE(log().empty());
    launcher::reset_state();
    umount2(tmp.str().c_str(), MNT_DETACH);
    host::set_env("TMP", d_->start.str());
  }
}

// All 99 work file names taken: the message tells running KAMOTs from what earlier runs of other
// lists left and from names that are not this user's KAMOT's.
TEST_F(Launcher, NoFreeWorkFileSaysWhatHoldsThem) {
  for (int n = 1; n <= 99; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "KMTTMP%02d", n);
    d_->start.write(name, "A.ORB\r\nkept\r\n");
    d_->start.write(std::string(name) + ".LCK",
                    n <= 97 ? "KAMOT\n/gone/L" + std::to_string(n) + ".DAT\n\n\n"
                            : std::string("a file of the user's\n"));
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"NEW.DAT"}), 3);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "KAMOT: no work file is free in " + d_->start.str() +
                      ": 0 in use by running KAMOTs, 97 kept with the changes of other lists "
                      "(KAMOT on such a list offers them), 2 of another user's or not KAMOT's; "
                      "TMP may name another directory\n");
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(std::ifstream(d_->start.file("kmt1")).good());
  EXPECT_EQ(d_->start.read("KMTTMP98.LCK"), "a file of the user's\n");
}

TEST_F(Launcher, ChildrenGetOrbdtWithoutItsTrailingSeparator) {
  host::set_env("ORBDT", "/data/");
  menu("1\n");
  EXPECT_EQ(run(), 0);
  const std::string first = log_of("KMTSUB")[0];
  EXPECT_EQ(first.substr(first.rfind('|')), "|ORBDT=/data");
}

TEST_F(Launcher, TheMenuKnowsItRunsOnTheLaunchersScreen) {
  unsetenv("KAMOT_SESSION");
  menu("1\n");
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(log_of("KMTSUB")[0].ends_with("|alone")) << log_of("KMTSUB")[0];
}

TEST_F(Launcher, CleanUpPutsTheConsoleBack) {
  menu("1\n");
  EXPECT_EQ(run(), 0);
  // Cursor shown, screen cleared, then the farewell in cyan and the terminal's own colours.
  size_t shown = out_.rfind("\x1b[?25h\x1b[H\x1b[2J");
  size_t bye = out_.find(u(u8"ありがとう"));
  ASSERT_NE(shown, std::string::npos);
  EXPECT_LT(shown, bye);
  EXPECT_EQ(out_.substr(out_.size() - 9), "\x1b[37m\x1b[0m");
  EXPECT_TRUE(host::console_state().fkey_line_shown);
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);
}

TEST_F(Launcher, TitlePictureOnlyWithTheFileAndThePictureProgram) {
  d_->prog.write("KAMOT_B.GX", "");
  menu("0\n1\n");
  EXPECT_EQ(run(), 0);  // no title file: GX.EXE never runs, even with a backdrop
  EXPECT_TRUE(log_of("GX").empty());

  TearDown();
  SetUp();
  d_->prog.write("KAMOT_T.GX", "");
  EXPECT_EQ(run(), 0);  // title file but no picture program: no key is awaited
  EXPECT_FALSE(launcher::ls.pictures_on);
  EXPECT_EQ(count_of(out_, "\x1b[2J"), 1u);  // only clean-up's: the screen was left alone

  TearDown();
  SetUp();
  d_->prog.write("KAMOT_T.GX", "");
  install("gx");
  host::testing::script_keys({{screen::KEY_SPACE}});
  menu("0\n1\n");
  EXPECT_EQ(run(), 0);
  const std::string title = "GX|" + d_->prog.str() + "/KAMOT_T.GX";
  const std::string backdrop = "GX|" + d_->prog.str() + "/KAMOT_B.GX";
  std::vector<std::string> lines = log();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], title);
  EXPECT_EQ(lines[1], backdrop);
  EXPECT_EQ(lines[2].rfind("KMTSUB|", 0), 0u);
  EXPECT_EQ(lines[3], backdrop);
  EXPECT_EQ(lines[4].rfind("KMTSUB|", 0), 0u);
  EXPECT_TRUE(launcher::ls.pictures_on);
  EXPECT_THROW(host::key_wait(), host::testing::ScriptExhausted);  // the title took its key
  EXPECT_FALSE(launcher::graphics_started());
  // Started for the title and for each backdrop; each start after the menu's status 0 ends the
  // one before; cleared after the title and at clean-up.
  const std::vector<uint8_t>& calls = host::testing::graphics_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), host::GINIT), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), host::GEND), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), host::GCLS), 2);
}

// What the picture program does decides only where its pictures are: one killed by a signal has
// been started (the run goes on), and status 3 says the picture lies under the text, so that the
// menu is told to keep it and every clear deletes it on the terminal.
TEST_F(Launcher, PictureProgramKilledOrPlacingUnderTheText) {
  struct Case {
    const char* name;
    const char* gx_steps;  // title, then the backdrop
    bool menu_told;
    size_t deletes;
  } cases[] = {
      {"killed for the title", "signal 9\n0\n", false, 0},
      {"killed for the backdrop", "0\nsignal 15\n", false, 0},
      {"drawn in the text area", "0\n0\n", false, 0},
      // The title off after its key and let go of; the backdrop off and let go of at the end.
      {"under the text", "3\n3\n", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    d_->prog.write("KAMOT_T.GX", "");
    install("gx");
    orb(c.gx_steps);
    host::testing::script_keys({{screen::KEY_SPACE}});
    EXPECT_EQ(run(), 0);
    std::vector<std::string> menus = log_of("KMTSUB");
    ASSERT_EQ(menus.size(), 1u);  // the run went on to the menu
    EXPECT_EQ(menus[0].find("|pictures=under") != std::string::npos, c.menu_told);
    EXPECT_TRUE(launcher::ls.pictures_on);
    EXPECT_EQ(out_.find(u(u8"シグナル")), std::string::npos) << out_;
    EXPECT_EQ(count_of(out_, "\x1b_Ga=d,d=i,"), c.deletes);  // taken off the screen
    EXPECT_EQ(count_of(out_, "\x1b_Ga=d,d=I,"), c.deletes);  // and let go of
    EXPECT_EQ(count_of(out_, "\x1b_G"), 2 * c.deletes) << "nothing of kitty's elsewhere";
    // The text screen was cleared before the title was drawn, never after a picture was placed.
    const size_t first_delete = out_.find("\x1b_Ga=d");
    EXPECT_LT(out_.find("\x1b[2J"), first_delete);
    // No cursor over a picture: hidden after each run of the picture program (which the relay
    // would show it again after), shown again at the end.
    EXPECT_EQ(count_of(out_, "\x1b[?25l"), 2u);
    if (c.menu_told) {
      EXPECT_NE(menus[0].find("|pictures=under:" + std::to_string(0x4B4D5402)), std::string::npos)
          << menus[0];
    }
    for (const std::string& gx : log_of("GX")) EXPECT_EQ(gx.find("|no memory"), std::string::npos);
    EXPECT_FALSE(host::get_env("KAMOT_PICTURES"));
    EXPECT_FALSE(host::get_env("KAMOT_PICTURE"));
  }
}

// A backdrop that cannot be shown is said once, on the shell's screen at the end, with gx's
// reason (the menu covers gx's own line at once); a title's reason stays on the screen until its
// key.
TEST_F(Launcher, ABackdropThatCannotBeShownIsSaidOnceAtTheEnd) {
  d_->prog.write("KAMOT_T.GX", "");
  install("gx");
  orb("0\nfails picture cut short\nfails picture cut short\n");
  menu("0\n");  // back to the menu once, then quit
  host::testing::script_keys({{screen::KEY_SPACE}});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log_of("KMTSUB").size(), 2u);
  const std::string said =
      "KAMOT: the backdrop cannot be shown: " + d_->prog.file("KAMOT_B.GX") + ": picture cut short";
  EXPECT_EQ(count_of(out_, said), 1u) << out_;
  EXPECT_LT(out_.find(said), out_.find(u(u8"ありがとう"))) << out_;
}

// A terminal that reads neither UTF-8 nor a Japanese set is given the launcher's texts in ASCII,
// as the menu gives it its warning: the Japanese would come out as other characters there.
TEST_F(Launcher, TextsInASCIIWhereTheTerminalReadsNoJapanese) {
  host::set_terminal_charset(host::TerminalCharset::Other);
  EXPECT_EQ(run(), 0);
  host::set_terminal_charset(host::locale_charset());
  EXPECT_NE(out_.find("Thank you!! See you (^-^)/~"), std::string::npos) << out_;
  for (unsigned char c : out_) ASSERT_LT(c, 0x80) << out_;
}

// KAMOT ended by a signal while a child runs: the child ends with it, the hand-off file goes, and
// the work file, with every change made so far, stays.
TEST_F(Launcher, FatalSignalEndsTheChildAndKeepsTheWorkFile) {
  struct Case {
    const char* name;
    const char* menu_steps;
    const char* player_steps;
    bool work_file_kept;
  } cases[] = {
      {"during a menu run with changes", "dirty pause\n", "", true},
      {"during a menu run after one with changes", "dirty 0\npause\n", "", true},
      {"during playback after a clean menu run", "2 0 0 A.ORB\n", "pause\n", false},
      {"during playback after a dirty menu run", "dirty 0x82 0 0 A.ORB\n", "pause\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    menu(c.menu_steps);
    orb(c.player_steps);
    pid_t kamot = fork();
    ASSERT_GE(kamot, 0);
    if (kamot == 0) _exit(run());
    pid_t menu_pid = 0;
    for (int i = 0; i < 500 && menu_pid == 0; ++i) {
      std::ifstream(d_->fix.file("ready")) >> menu_pid;
      if (menu_pid == 0) usleep(10000);
    }
    ASSERT_GT(menu_pid, 0);
    kill(kamot, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(kamot, &status, 0), kamot);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(kill(menu_pid, 0), -1) << "the child is gone";
    EXPECT_FALSE(std::ifstream(d_->start.file("kmt1")).good());
    EXPECT_EQ(std::ifstream(d_->start.file("KMTTMP01")).good(), c.work_file_kept);
  }
}

TEST(LauncherPieces, CollapseDoubledSeparatorsOncePerPosition) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"//kmt1", "/kmt1"},
      {"/tmp//kmt1", "/tmp/kmt1"},
      {"///x", "//x"},  // one pass only
      {"A:\\\\kmt1", "A:\\kmt1"},
      {"Q:\\/kmt1", "Q:/kmt1"},
      {"/ソ/kmt1", "/ソ/kmt1"},  // 83h 5Ch then '/': the trail byte is no separator
      {"/kmt1", "/kmt1"},
  };
  for (Case c : cases) {
    std::string s = c.in;
    launcher::collapse_separators(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(LauncherPieces, DirectoriesAndTheWorkFile) {
  EXPECT_EQ(launcher::directory_of("/usr/local/bin/KAMOT"), "/usr/local/bin");
  EXPECT_EQ(launcher::directory_of("/KAMOT"), "");  // the root: "/KAMOT.DAT" follows
  EXPECT_EQ(launcher::directory_of("/ソ/KAMOT"), "/ソ");

  TempDir prog;  // the user's: the list beside the launcher
  EXPECT_EQ(launcher::default_list_file("/", prog.str()), prog.str() + "/KAMOT.DAT");
}

TEST(LauncherPieces, OrbdtLosesOneTrailingSeparator) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/data/", "/data"},
      {"C:\\DATA\\", "C:\\DATA"},
      {"/data", "/data"},
      {"", ""},
      {"/data//", "/data/"},
      {"C:\\ソ", "C:\\ソ"},
      // A root keeps its separator: without it the name would be empty or a drive alone.
      {"/", "/"},
      {"\\", "\\"},
      {"A:\\", "A:\\"},
      {"a:/", "a:/"},
      {"//", "/"},
  };
  for (const Case& c : cases) {
    host::set_env("ORBDT", c.in);
    launcher::normalise_orbdt();
    EXPECT_EQ(host::get_env("ORBDT"), std::string(c.out)) << c.in;
  }
  unsetenv("ORBDT");
  launcher::normalise_orbdt();
  EXPECT_FALSE(host::get_env("ORBDT"));
}

TEST(LauncherPieces, BreakCheckIsSigintAndComesBackAsFound) {
  struct sigaction mine = {}, old;
  mine.sa_handler = [](int) {};
  sigaction(SIGINT, &mine, &old);
  EXPECT_EQ(launcher::break_check(0), 1);
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  EXPECT_EQ(launcher::break_check(0), 0);
  EXPECT_EQ(launcher::break_check(1), 0);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler);  // the handler found, not merely the default
  sigaction(SIGINT, &old, nullptr);
}

TEST(LauncherPieces, FkeyLineKeepsTheConsoleState) {
  host::console_reset();
  std::string out;
  host::testing::capture_console(&out);
  EXPECT_EQ(launcher::fkey_line(0), 1);
  EXPECT_EQ(launcher::fkey_line(5), 0);  // only asks
  EXPECT_EQ(launcher::fkey_line(1), 0);
  EXPECT_EQ(launcher::fkey_line(5), 1);
  host::testing::capture_console(nullptr);
  host::console_reset();
}

}  // namespace
