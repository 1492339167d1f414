// SPDX-License-Identifier: MIT
#include "host/tempname.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "host/env.hh"
#include "host/rundir.hh"
#include "tests/support/support.hh"

namespace {

using testsupport::TempDir;

constexpr const char* kVariables[] = {"TMP", "TMPDIR", "XDG_STATE_HOME", "HOME"};

class TempName : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVariables) {
      if (const char* t = std::getenv(v)) old_[v] = t;
      unsetenv(v);
    }
    host::set_env("XDG_STATE_HOME", home_.file("state"));
  }
  void TearDown() override {
    host::let_go_run_directory();
    for (const char* v : kVariables) {
      if (old_.count(v)) host::set_env(v, old_[v]);
      else unsetenv(v);
    }
  }
  std::string state() const { return home_.file("state") + "/kamot"; }
  // The directory chosen, with what was said: the problem without one, else the notice.
  std::pair<std::string, std::string> chosen() {
    std::string problem, notice;
    std::optional<std::string> dir = host::temp_directory(dir_.str(), &problem, &notice);
    return {dir.value_or(""), dir ? notice : problem};
  }
  std::map<std::string, std::string> old_;
  TempDir dir_, tmp_, home_;
};

// lstat looks at a link itself and not at what it points to. A path that does not exist gives 0,
// which no real file has, so the tests use 0 for "nothing there".
mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(TempName, ReservesTheFirstFreeNameWithMode0600) {
  auto a = host::make_temp_name_in(dir_.str(), "kmt");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, dir_.str() + "/kmt1");
  EXPECT_TRUE(S_ISREG(mode_of(*a)));
  // The mask drops the file type and keeps the permission, set-id and sticky bits, so an extra bit
  // among these fails too.
  EXPECT_EQ(mode_of(*a) & 07777, 0600u);
  // The file made for a still exists and holds number 1, so the same prefix moves on to 2.
  auto b = host::make_temp_name_in(dir_.str(), "kmt");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, dir_.str() + "/kmt2");
}

TEST_F(TempName, PlantedFilesAndLinksAreNeverUsed) {
  dir_.write("kmt1", "planted");
  // Creating a file through this link would make "target" in tmp_. A plain existence test that
  // follows links would also take kmt2 for free.
  ASSERT_EQ(symlink(tmp_.file("target").c_str(), dir_.file("kmt2").c_str()), 0);  // dangling
  ASSERT_EQ(symlink(dir_.file("kmt1").c_str(), dir_.file("kmt3").c_str()), 0);
  auto name = host::make_temp_name_in(dir_.str(), "kmt");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, dir_.str() + "/kmt4");
  EXPECT_EQ(dir_.read("kmt1"), "planted");
  EXPECT_EQ(mode_of(tmp_.file("target")), 0u);
}

// TMP when it names a directory, else the state directory (made 0700, with what is missing
// above it), which a restart keeps; TMPDIR and /tmp only where there is no state directory.
TEST_F(TempName, DirectoryChoice) {
  TempDir other;
  tmp_.write("plain", "");
  struct Case {
    const char* what;
    std::optional<std::string> tmp, tmpdir;
    std::string expected;
  } cases[] = {
      {"TMP first", tmp_.str(), other.str(), tmp_.str()},
      {"TMPDIR is not TMP", std::nullopt, other.str(), state()},
      {"TMP missing", tmp_.file("missing"), other.str(), state()},
      {"TMP a file", tmp_.file("plain"), std::nullopt, state()},
      {"TMP empty", "", std::nullopt, state()},
      {"neither", std::nullopt, std::nullopt, state()},
      // A directory that ends in a separator gives two in a row, which the launcher collapses.
      {"trailing separator", tmp_.str() + "/", std::nullopt, tmp_.str() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("TMP");
    unsetenv("TMPDIR");
    if (c.tmp) host::set_env("TMP", *c.tmp);
    if (c.tmpdir) host::set_env("TMPDIR", *c.tmpdir);
    auto [chosen, said] = this->chosen();
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(said, "");
  }
  EXPECT_EQ(mode_of(state()) & 07777, 0700u);
  // Only the system's own directory is private; the one above it is made as mkdir -p makes it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(home_.file("state")) & 07777, 0777u & ~mask);
  host::set_env("TMP", tmp_.str() + "/");
  EXPECT_EQ(host::make_temp_name(dir_.str(), "kmt"), tmp_.str() + "//kmt1");
}

// The state directory: XDG_STATE_HOME when it is absolute, else below HOME; one that is not the
// user's alone is refused and named; without one at all, the temporary directory, said so.
TEST_F(TempName, TheStateDirectory) {
  host::set_env("HOME", home_.str());
  host::set_env("XDG_STATE_HOME", "relative/state");  // ignored, as if it were not set
  EXPECT_EQ(chosen().first, home_.str() + "/.local/state/kamot");

  host::set_env("XDG_STATE_HOME", home_.file("state"));
  std::filesystem::create_directories(state());
  chmod(state().c_str(), 0777);
  auto [chosen, said] = this->chosen();
  EXPECT_EQ(chosen, "");
  EXPECT_NE(said.find(state() + " is not yours alone (owner " + std::to_string(geteuid()) +
                      ", mode 0777"),
            std::string::npos)
      << said;
  chmod(state().c_str(), 0700);
  if (geteuid() == 0 && chown(state().c_str(), 65534, 65534) == 0) {
    said = this->chosen().second;
    EXPECT_NE(said.find(state() + " is not yours alone (owner 65534, mode 0700"), std::string::npos)
        << said;
  }
  std::filesystem::remove_all(state());

  // No HOME, no XDG_STATE_HOME: TMPDIR, in its private directory where it is shared.
  unsetenv("HOME");
  unsetenv("XDG_STATE_HOME");
  chmod(tmp_.str().c_str(), 01777);
  host::set_env("TMPDIR", tmp_.str());
  std::tie(chosen, said) = this->chosen();
  const std::string priv = tmp_.str() + "/kamot-" + std::to_string(geteuid());
  EXPECT_EQ(chosen, priv);
  EXPECT_NE(said.find("no state directory"), std::string::npos) << said;
  EXPECT_NE(said.find("the run's files are in " + priv), std::string::npos) << said;
  chmod(tmp_.str().c_str(), 0755);
}

// A TMP others may write: the private kamot-UID in it, made 0700, where the sticky bit keeps
// others from moving it; without the sticky bit (or in another user's directory) TMP is refused
// by name.
TEST_F(TempName, SharedDirectoryGetsAPrivateOne) {
  const std::string priv = "kamot-" + std::to_string(geteuid());
  auto chosen_in = [&](mode_t mode) {
    chmod(tmp_.str().c_str(), mode);
    host::set_env("TMP", tmp_.str());
    return chosen();
  };
  // The user's own directory holds the names itself.
  EXPECT_EQ(chosen_in(0700).first, tmp_.str());
  EXPECT_EQ(chosen_in(0755).first, tmp_.str());
  for (mode_t shared : {01777, 01770}) {
    SCOPED_TRACE(shared);
    EXPECT_EQ(chosen_in(shared).first, tmp_.str() + "/" + priv);
    EXPECT_EQ(mode_of(tmp_.file(priv)) & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(mode_of(tmp_.file(priv))));
  }
  auto name = host::make_temp_name(dir_.str(), "kmt");
  EXPECT_EQ(name, tmp_.str() + "/" + priv + "/kmt1");
  std::filesystem::remove_all(tmp_.file(priv));

  for (mode_t open : {0777, 0770}) {
    SCOPED_TRACE(open);
    auto [chosen, said] = chosen_in(open);
    EXPECT_EQ(chosen, "");
    EXPECT_NE(said.find(tmp_.str() + " is writable by others without the sticky bit"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("set TMP"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(tmp_.file(priv)));
  }
  if (geteuid() == 0 && chown(tmp_.str().c_str(), 65534, 65534) == 0) {
    auto [chosen, said] = chosen_in(01777);
    EXPECT_EQ(chosen, "");
    EXPECT_NE(said.find(tmp_.str() + " is another user's"), std::string::npos) << said;
    EXPECT_EQ(chown(tmp_.str().c_str(), 0, 0), 0);
  }
  chmod(tmp_.str().c_str(), 0700);
}

// Whatever stands at the private name that is not the user's alone (another user can make it
// first in a shared directory) sends the run to the state directory, and that is said once;
// where the state directory is not to be had either, the start is refused with both reasons.
TEST_F(TempName, APrivateNameTakenGoesToTheStateDirectory) {
  const std::string priv = "kamot-" + std::to_string(geteuid());
  struct Wrong {
    const char* what;
    void (*plant)(const std::string& at, const std::string& elsewhere);
    const char* said;
  } wrongs[] = {
      {"group and others may enter",
       [](const std::string& at, const std::string&) {
         mkdir(at.c_str(), 0755);
         chmod(at.c_str(), 0755);
       },
       "is not private (owner"},
      {"a link to a directory of the user's",
       [](const std::string& at, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), at.c_str()), 0);
       },
       "is not a directory"},
      {"a file",
       [](const std::string& at, const std::string&) {
         close(open(at.c_str(), O_CREAT | O_WRONLY, 0600));
       },
       "is not a directory"},
      {"a FIFO", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0600); },
       "is not a directory"},
      {"another user's directory",
       [](const std::string& at, const std::string&) {
         mkdir(at.c_str(), 0700);
         if (chown(at.c_str(), 65534, 65534) != 0) rmdir(at.c_str());
       },
       "is not private (owner 65534"},
      {"another user's link",
       [](const std::string& at, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), at.c_str()), 0);
         if (lchown(at.c_str(), 65534, 65534) != 0) unlink(at.c_str());
       },
       "is not a directory"},
  };
  chmod(tmp_.str().c_str(), 01777);
  host::set_env("TMP", tmp_.str());
  for (const Wrong& w : wrongs) {
    SCOPED_TRACE(w.what);
    std::filesystem::remove_all(tmp_.file(priv));
    w.plant(tmp_.file(priv), dir_.str());
    if (!std::filesystem::exists(std::filesystem::symlink_status(tmp_.file(priv)))) {
      GTEST_LOG_(INFO) << "skipped: only root can give a file to another user";
      continue;
    }
    auto [chosen, said] = this->chosen();
    EXPECT_EQ(chosen, state());
    EXPECT_EQ(said.rfind(tmp_.file(priv) + " " + w.said, 0), 0u) << said;
    EXPECT_NE(said.find(": the run's files are in " + state()), std::string::npos) << said;
    EXPECT_EQ(host::make_temp_name(dir_.str(), "kmt"), state() + "/kmt1");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("kmt1")));  // never through the link
    std::filesystem::remove(state() + "/kmt1");
  }
  // The state directory unfit as well: refused, saying both.
  chmod(state().c_str(), 0777);
  auto [chosen, said] = this->chosen();
  EXPECT_EQ(chosen, "");
  EXPECT_NE(said.find(tmp_.file(priv) + " is not"), std::string::npos) << said;
  EXPECT_NE(said.find(state() + " is not yours alone"), std::string::npos) << said;
  std::filesystem::remove_all(tmp_.file(priv));
  chmod(tmp_.str().c_str(), 0700);
}

// Once chosen, the directory is held: its files are made through its descriptor, so a rename
// of it (and another directory put at its name) does not move the run's next file.
TEST_F(TempName, TheDirectoryIsUsedThroughItsDescriptor) {
  chmod(tmp_.str().c_str(), 01777);
  host::set_env("TMP", tmp_.str());
  const std::string priv = tmp_.file("kamot-" + std::to_string(geteuid()));
  auto [chosen, said] = this->chosen();
  ASSERT_EQ(chosen, priv);
  ASSERT_EQ(rename(priv.c_str(), tmp_.file("moved").c_str()), 0);
  ASSERT_EQ(mkdir(priv.c_str(), 0777), 0);  // as another user would make it
  EXPECT_EQ(host::make_temp_name_in(chosen, "kmt"), priv + "/kmt1");
  EXPECT_TRUE(std::filesystem::exists(tmp_.file("moved/kmt1")));
  EXPECT_FALSE(std::filesystem::exists(priv + "/kmt1"));
  host::let_go_run_directory();
  std::filesystem::remove_all(priv);
  std::filesystem::remove_all(tmp_.file("moved"));
  chmod(tmp_.str().c_str(), 0700);
}

// The run's files are matched to the directory held whichever way their names are written, also
// by the fatal-signal handler's removal of the hand-off file; a name elsewhere stays a name.
TEST_F(TempName, NamesInTheDirectoryHeldAreReachedThroughIt) {
  ASSERT_EQ(host::hold_run_directory(tmp_.str() + "/", true, false), 0);
  const int fd = host::run_directory_fd();
  ASSERT_GE(fd, 0);
  struct Case {
    std::string name;
    bool inside;
  } cases[] = {
      {tmp_.str() + "/kmt1", true},      {tmp_.str() + "//kmt1", true},
      {tmp_.str() + "/sub/kmt1", false}, {tmp_.str() + "x/kmt1", false},
      {tmp_.str() + "/", false},         {dir_.str() + "/kmt1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::Reached reached = host::reach(c.name);
    EXPECT_EQ(reached.dir, c.inside ? fd : AT_FDCWD);
    EXPECT_EQ(reached.name, c.inside ? "kmt1" : c.name);
    int dir = -2;
    const char* name = host::reach_from_handler(c.name.c_str(), &dir);
    EXPECT_EQ(dir, c.inside ? fd : AT_FDCWD);
    EXPECT_STREQ(name, c.inside ? "kmt1" : c.name.c_str());
  }
  host::let_go_run_directory();
  EXPECT_EQ(host::reach(tmp_.str() + "/kmt1").dir, AT_FDCWD);
}

TEST_F(TempName, DosStyleTmpIsKeptInItsOwnForm) {
  // This maps drive Q to tmp_. The name returned stays "Q:\" plus "/kmt1", while the file itself
  // is created in tmp_. TearDown does not know this variable, so the test unsets it.
  host::set_env("KAMOT_DRIVE_Q", tmp_.str());
  host::set_env("TMP", "Q:\\");
  auto name = host::make_temp_name(dir_.str(), "kmt");
  unsetenv("KAMOT_DRIVE_Q");
  EXPECT_EQ(name, "Q:\\/kmt1");
  EXPECT_TRUE(S_ISREG(mode_of(tmp_.file("kmt1"))));
}

TEST_F(TempName, FailsWhenNoNumberIsFreeOrNothingCanBeCreated) {
  // Seven letters leave room for one digit, so files 1 to 9 use up the prefix. Eight letters leave
  // room for none, and six start again at 1 because abcdef1 is a different name.
  for (int i = 1; i <= 9; ++i) dir_.write("abcdefg" + std::to_string(i), "");
  EXPECT_FALSE(host::make_temp_name_in(dir_.str(), "abcdefg"));  // 7 + 1 characters at most
  EXPECT_FALSE(host::make_temp_name_in(dir_.str(), "abcdefgh"));
  EXPECT_EQ(host::make_temp_name_in(dir_.str(), "abcdef"), dir_.str() + "/abcdef1");

  // A directory that takes no new file (not even from root) fails at once.
  EXPECT_FALSE(host::make_temp_name_in("/proc", "kmt"));
}

}  // namespace
