// SPDX-License-Identifier: MIT
#include "host/tempname.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/env.hh"
#include "tests/support/support.hh"

namespace {

using testsupport::TempDir;

// Checks how a directory for temporary files is chosen and how a numbered name is reserved in it.
// temp_directory makes the choice from TMP and TMPDIR, make_temp_name_in creates an empty file in
// a given directory, and make_temp_name does one after the other. The fixture clears both
// variables before a test and puts them back afterwards. Its two directories have separate parts:
// dir_ is the one handed to the calls, while tmp_ is mostly where TMP points, so the path that
// comes back tells which source won.
class TempName : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* t = std::getenv("TMP")) old_tmp_ = t;
    if (const char* t = std::getenv("TMPDIR")) old_tmpdir_ = t;
    // Values from the developer's own shell would otherwise steer the choice; a test sees just
    // what it sets itself.
    unsetenv("TMP");
    unsetenv("TMPDIR");
  }
  void TearDown() override {
    // The pairs hold pointers to the saved optionals. A variable that was unset is unset again,
    // while one that was set but empty comes back empty.
    for (auto [name, old] : {std::pair{"TMP", &old_tmp_}, std::pair{"TMPDIR", &old_tmpdir_}}) {
      if (*old) host::set_env(name, **old);
      else unsetenv(name);
    }
  }
  std::optional<std::string> old_tmp_, old_tmpdir_;
  TempDir dir_, tmp_;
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

// TMP, then TMPDIR, then /tmp, then the directory given; a variable that names no directory is
// passed over.
TEST_F(TempName, DirectoryChoice) {
  TempDir other;
  tmp_.write("plain", "");
  struct Case {
    const char* what;
    std::optional<std::string> tmp, tmpdir;
    std::string expected;
  } cases[] = {
      {"TMP first", tmp_.str(), other.str(), tmp_.str()},
      {"TMPDIR without TMP", std::nullopt, other.str(), other.str()},
      {"TMP missing", tmp_.file("missing"), other.str(), other.str()},
      {"TMP a file", tmp_.file("plain"), std::nullopt, "/tmp"},
      {"TMP empty", "", std::nullopt, "/tmp"},
      {"neither", std::nullopt, std::nullopt, "/tmp"},
      {"TMPDIR missing", std::nullopt, other.file("missing"), "/tmp"},
      // A directory that ends in a separator gives two in a row, which the launcher collapses.
      {"trailing separator", tmp_.str() + "/", std::nullopt, tmp_.str() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The variables outlast a round, so a case with nullopt would otherwise inherit the value of
    // the case before it.
    unsetenv("TMP");
    unsetenv("TMPDIR");
    if (c.tmp) host::set_env("TMP", *c.tmp);
    if (c.tmpdir) host::set_env("TMPDIR", *c.tmpdir);
    std::optional<std::string> chosen = host::temp_directory(dir_.str());
    ASSERT_TRUE(chosen);
    if (c.expected == "/tmp") {
      // /tmp is shared: the names go to this user's private directory in it.
      EXPECT_EQ(*chosen, "/tmp/kamot-" + std::to_string(geteuid()));
    } else {
      EXPECT_EQ(*chosen, c.expected);
    }
  }
  host::set_env("TMP", tmp_.str() + "/");
  // The directory keeps its own separator and another one is added before the name: "X/" and
  // "kmt1" give "X//kmt1".
  EXPECT_EQ(host::make_temp_name(dir_.str(), "kmt"), tmp_.str() + "//kmt1");
}

// A directory others may write is not used itself: the private kamot-UID in it is, made 0700,
// and refused (with the reason) when it is not this user's alone.
TEST_F(TempName, SharedDirectoryGetsAPrivateOne) {
  const std::string priv = "kamot-" + std::to_string(geteuid());
  auto chosen_in = [&](mode_t mode) {
    // chmod sets the mode exactly, sticky bit included, whatever the umask is. A refused directory
    // comes back as an empty string beside its reason.
    chmod(tmp_.str().c_str(), mode);
    host::set_env("TMP", tmp_.str());
    std::string problem;
    std::optional<std::string> chosen = host::temp_directory(dir_.str(), &problem);
    return std::pair{chosen.value_or(""), problem};
  };
  // The user's own directory holds the names itself.
  EXPECT_EQ(chosen_in(0700).first, tmp_.str());
  // Others may read and enter a 0755 directory but not write to it, so it does not count as
  // shared.
  EXPECT_EQ(chosen_in(0755).first, tmp_.str());
  // The sticky bit does not make a directory private, and write permission for the group alone is
  // enough to make it shared. A failure trace shows these modes in decimal: 01777 appears as 1023.
  for (mode_t shared : {01777, 0777, 0770}) {
    SCOPED_TRACE(shared);
    EXPECT_EQ(chosen_in(shared).first, tmp_.str() + "/" + priv);
    EXPECT_EQ(mode_of(tmp_.file(priv)) & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(mode_of(tmp_.file(priv))));
  }
  // TMP and mode 0770 are left over from the last round, so the name lands in the private
  // directory that already exists.
  auto name = host::make_temp_name(dir_.str(), "kmt");
  EXPECT_EQ(name, tmp_.str() + "/" + priv + "/kmt1");

  struct Wrong {
    const char* what;
    void (*plant)(const std::string& at, const std::string& elsewhere);
    const char* said;
  } wrongs[] = {
      {"group and others may enter",
       [](const std::string& at, const std::string&) {
         mkdir(at.c_str(), 0755);
         // mkdir is subject to the umask: under 077 it would make a 0700 directory and the case
         // would test nothing. chmod gives the 0755 that is wanted.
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
      {"another user's directory",
       [](const std::string& at, const std::string&) {
         mkdir(at.c_str(), 0700);
         // Without the privilege to change the owner, the directory is removed again, and the loop
         // below takes its absence as the sign to skip the case.
         if (chown(at.c_str(), 65534, 65534) != 0) rmdir(at.c_str());
       },
       "is not private (owner 65534"},
  };
  for (const Wrong& w : wrongs) {
    SCOPED_TRACE(w.what);
    // This clears the private directory of the loop above or the plant of the previous case. A
    // link is removed as a link, so dir_ behind it survives.
    std::filesystem::remove_all(tmp_.file(priv));
    w.plant(tmp_.file(priv), dir_.str());
    if (!std::filesystem::exists(std::filesystem::symlink_status(tmp_.file(priv)))) {
      GTEST_LOG_(INFO) << "skipped: only root can give a directory to another user";
      continue;
    }
    auto [chosen, problem] = chosen_in(01777);
    EXPECT_EQ(chosen, "");
    EXPECT_NE(problem.find(tmp_.file(priv) + " " + w.said), std::string::npos) << problem;
    EXPECT_NE(problem.find("set TMP"), std::string::npos) << problem;
    // dir_ could take the file, but a refused shared directory must end in failure and not in a
    // quiet fallback to it.
    EXPECT_FALSE(host::make_temp_name(dir_.str(), "kmt"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("kmt1")));  // never through the link
  }
  chmod(tmp_.str().c_str(), 0700);
  std::filesystem::remove_all(tmp_.file(priv));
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
