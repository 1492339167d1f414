// SPDX-License-Identifier: MIT
// Where the launcher looks for the list file, the pictures and the menu program: a directory of
// the user's, a read-only one, an installation's bin directory; XDG_DATA_HOME set or not.
#include "launcher/places.hh"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/env.hh"
#include "launcher/launcher.hh"
#include "protocol/datadir.hh"
#include "tests/support/support.hh"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

void make_executable(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

class Places : public ::testing::Test {
 protected:
  void SetUp() override {
    old_home_ = host::get_env("HOME");
    old_xdg_ = host::get_env("XDG_DATA_HOME");
    host::set_env("HOME", home());
    unsetenv("XDG_DATA_HOME");
    fs::create_directories(d_.path() / "home");
    fs::create_directories(d_.path() / "start");
  }
  void TearDown() override {
    if (fs::exists(d_.path() / "ro"))
      fs::permissions(d_.path() / "ro", fs::perms::owner_all, fs::perm_options::add);
    if (old_home_) host::set_env("HOME", *old_home_);
    else unsetenv("HOME");
    if (old_xdg_) host::set_env("XDG_DATA_HOME", *old_xdg_);
    else unsetenv("XDG_DATA_HOME");
  }
  std::string home() const { return d_.file("home"); }
  std::string start() const { return d_.file("start"); }

  // The three kinds of launcher directory, made on demand.
  std::string own_dir() {  // a build of the user's, with its menu program beside it
    make_executable(d_.path() / "own" / "KMTSUB");
    return d_.file("own");
  }
  std::string read_only_dir() {
    fs::create_directories(d_.path() / "ro");
    fs::permissions(d_.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    return d_.file("ro");
  }
  std::string installed_dir() {  // <prefix>/bin beside <prefix>/libexec/kamot/KMTSUB
    make_executable(d_.path() / "usr" / "libexec" / "kamot" / "KMTSUB");
    fs::create_directories(d_.path() / "usr" / "bin");
    return d_.file("usr/bin");
  }

  TempDir d_;
  std::optional<std::string> old_home_, old_xdg_;
};

TEST_F(Places, TheListFileWithoutAnArgument) {
  enum Dir { Own, ReadOnly, Installed };
  struct Case {
    Dir dir;
    const char* xdg;       // nullptr: not set
    bool list_here;        // KAMOT.DAT in the current directory
    const char* expected;  // $HOME, $XDG, $PROG and $START stand for those directories
  } cases[] = {
      {Own, nullptr, false, "$PROG/KAMOT.DAT"},
      {Own, "/xdg", false, "$PROG/KAMOT.DAT"},
      {Own, nullptr, true, "$START/KAMOT.DAT"},
      {ReadOnly, nullptr, false, "$HOME/.local/share/kamot/KAMOT.DAT"},
      {ReadOnly, "/xdg", false, "/xdg/kamot/KAMOT.DAT"},
      {Installed, nullptr, false, "$HOME/.local/share/kamot/KAMOT.DAT"},
      {Installed, "/xdg/", false, "/xdg/kamot/KAMOT.DAT"},
      {Installed, "relative/xdg", false, "$HOME/.local/share/kamot/KAMOT.DAT"},  // ignored
      {Installed, "", false, "$HOME/.local/share/kamot/KAMOT.DAT"},
      {Installed, "/xdg", true, "$START/KAMOT.DAT"},
  };
  for (const Case& c : cases) {
    if (c.dir == ReadOnly && geteuid() == 0) continue;  // root may write anywhere
    std::string prog = c.dir == Own        ? own_dir()
                       : c.dir == ReadOnly ? read_only_dir()
                                           : installed_dir();
    if (c.xdg) host::set_env("XDG_DATA_HOME", c.xdg);
    else unsetenv("XDG_DATA_HOME");
    fs::remove(fs::path(start()) / "KAMOT.DAT");
    if (c.list_here) d_.write("start/KAMOT.DAT", "");
    std::string expected = c.expected;
    for (auto [name, value] : {std::pair<std::string, std::string>{"$HOME", home()},
                               {"$PROG", prog},
                               {"$START", start()}}) {
      if (size_t at = expected.find(name); at != std::string::npos)
        expected.replace(at, name.size(), value);
    }
    EXPECT_EQ(launcher::default_list_file(start(), prog), expected)
        << "dir " << c.dir << ", XDG_DATA_HOME " << (c.xdg ? c.xdg : "unset");
  }
}

TEST_F(Places, NoHomeAndNoDataHomeKeepTheListBesideTheLauncher) {
  unsetenv("HOME");
  std::string prog = installed_dir();
  EXPECT_EQ(launcher::default_list_file(start(), prog), prog + "/KAMOT.DAT");
}

TEST_F(Places, ThePictures) {
  // A directory of the user's keeps them beside the launcher, even when the data directory has
  // some of its own.
  fs::create_directories(fs::path(home()) / ".local/share/kamot");
  d_.write("home/.local/share/kamot/KAMOT_T.GX", "");
  std::string own = own_dir();
  EXPECT_EQ(launcher::picture_dir(own), own);
  // Installed: the user's own first, then the installation's share directory.
  std::string bin = installed_dir();
  EXPECT_EQ(launcher::picture_dir(bin), home() + "/.local/share/kamot");
  host::set_env("XDG_DATA_HOME", d_.file("xdg"));
  EXPECT_EQ(launcher::picture_dir(bin), d_.file("usr/share/kamot"));
  if (geteuid() != 0) {
    std::string ro = read_only_dir();
    EXPECT_EQ(launcher::picture_dir(ro), ro);  // not an installation: beside it, as before
  }
}

// A data directory that is not the user's alone (others may write it, or another user owns it)
// is not used: nothing is looked for, or saved, there, and the reason names it.
TEST_F(Places, ADataDirectoryOthersMayWriteIsNotUsed) {
  const std::string data = home() + "/.local/share/kamot";
  EXPECT_TRUE(protocol::data_dir_fit()) << "none yet: one of the user's is made";
  fs::create_directories(data);
  d_.write("home/.local/share/kamot/KAMOT_T.GX", "");
  std::string bin = installed_dir();
  for (fs::perms open : {fs::perms::all, fs::perms::owner_all | fs::perms::group_all}) {
    fs::permissions(data, open);
    std::string problem;
    EXPECT_FALSE(protocol::data_dir_fit(&problem));
    EXPECT_EQ(problem.rfind(data + " is not yours alone (owner " + std::to_string(geteuid()) +
                                ", mode 0" + (open == fs::perms::all ? "777" : "770"),
                            0),
              0u)
        << problem;
    EXPECT_EQ(launcher::picture_dir(bin), d_.file("usr/share/kamot"));
    EXPECT_EQ(protocol::make_list_directory(data + "/KAMOT.DAT"), EACCES);
  }
  fs::permissions(data, fs::perms::owner_all);
  if (geteuid() == 0 && chown(data.c_str(), 65534, 65534) == 0) {
    std::string problem;
    EXPECT_FALSE(protocol::data_dir_fit(&problem));
    EXPECT_NE(problem.find("(owner 65534, mode 0700"), std::string::npos) << problem;
    EXPECT_EQ(chown(data.c_str(), 0, 0), 0);
  }
  EXPECT_TRUE(protocol::data_dir_fit());
  EXPECT_EQ(launcher::picture_dir(bin), data);
}

TEST_F(Places, TheMenuProgramOfTheInstallationComesFirst) {
  std::string bin = installed_dir();
  EXPECT_EQ(launcher::menu_program(bin), d_.file("usr/libexec/kamot/KMTSUB.EXE"));
  EXPECT_TRUE(launcher::installed(bin));
  std::string own = own_dir();
  EXPECT_EQ(launcher::menu_program(own), own + "/KMTSUB.EXE");
  EXPECT_FALSE(launcher::installed(own));
  // A file that is not executable is not a program.
  fs::create_directories(d_.path() / "bare");
  std::ofstream(d_.path() / "bare" / "KMTSUB") << "";
  EXPECT_FALSE(launcher::installed(d_.file("bare")));

  // Nothing of its own: one along PATH, never one planted in the current directory, nor in a
  // directory of PATH that is seen from it.
  const std::optional<std::string> old_path = host::get_env("PATH");
  const fs::path cwd = fs::current_path();
  make_executable(d_.path() / "start" / "KMTSUB");
  make_executable(d_.path() / "start" / "rel" / "KMTSUB");
  fs::current_path(start());
  host::set_env("PATH", ":.:rel:" + d_.file("nothing"));
  EXPECT_EQ(launcher::menu_program(d_.file("bare")), "");
  make_executable(d_.path() / "path" / "kmtsub");
  host::set_env("PATH", ":.:rel:" + d_.file("path"));
  EXPECT_EQ(launcher::menu_program(d_.file("bare")), d_.file("path/kmtsub"));
  fs::current_path(cwd);
  if (old_path) host::set_env("PATH", *old_path);
}

// The stand-in player and the picture program: an installation's libexec directory, a build
// tree's tools directory; a launcher kept alone has none.
TEST_F(Places, TheHelperProgramsOfAnInstallationOrABuild) {
  EXPECT_EQ(launcher::helpers_dir(launcher::ProgramDir(installed_dir())),
            d_.file("usr/libexec/kamot"));
  const std::string build = own_dir();
  EXPECT_EQ(launcher::helpers_dir(launcher::ProgramDir(build)), std::nullopt);
  make_executable(d_.path() / "own" / "tools" / "orb");
  EXPECT_EQ(launcher::helpers_dir(launcher::ProgramDir(build)), build + "/tools");
}

TEST_F(Places, TheDataDirectoryIsMadeAtTheFirstSaveOfAListKeptThere) {
  const std::string data = home() + "/.local/share/kamot";
  const mode_t umask_was = umask(022);
  EXPECT_EQ(protocol::make_list_directory(data + "/KAMOT.DAT"), 0);
  umask(umask_was);
  struct stat st;
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only the system's own directory is private: ~/.local and ~/.local/share, made with it, are
  // as mkdir -p makes them.
  for (const std::string& parent : {home() + "/.local", home() + "/.local/share"}) {
    ASSERT_EQ(stat(parent.c_str(), &st), 0) << parent;
    EXPECT_EQ(st.st_mode & 0777, 0755u) << parent;
  }
  EXPECT_EQ(protocol::make_list_directory(data + "/KAMOT.DAT"), 0);  // there already
  // Any other list's directory is the user's business: not made.
  EXPECT_EQ(protocol::make_list_directory(d_.file("elsewhere/KAMOT.DAT")), 0);
  EXPECT_FALSE(fs::exists(d_.path() / "elsewhere"));
  EXPECT_EQ(protocol::make_list_directory(data + "/sub/KAMOT.DAT"), 0);
  EXPECT_FALSE(fs::exists(fs::path(data) / "sub"));
  // A data directory that cannot be made gives the reason.
  host::set_env("XDG_DATA_HOME", d_.file("start/KAMOT.DAT/inside"));
  d_.write("start/KAMOT.DAT", "");
  EXPECT_EQ(protocol::make_list_directory(d_.file("start/KAMOT.DAT/inside/kamot/KAMOT.DAT")),
            ENOTDIR);
}

}  // namespace
