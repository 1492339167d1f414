#include "host/tempname.hh"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/env.hh"
#include "tests/support/support.hh"

namespace {

using testsupport::TempDir;

class TempName : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* t = std::getenv("TMP")) old_tmp_ = t;
    unsetenv("TMP");
  }
  void TearDown() override {
    if (old_tmp_)
      host::set_env("TMP", *old_tmp_);
    else
      unsetenv("TMP");
  }
  std::optional<std::string> old_tmp_;
  TempDir dir_, tmp_;
};

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(TempName, ReservesTheFirstFreeNameWithMode0600) {
  auto a = host::make_temp_name(dir_.str(), "kmt");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, dir_.str() + "/kmt1");
  EXPECT_TRUE(S_ISREG(mode_of(*a)));
  EXPECT_EQ(mode_of(*a) & 07777, 0600u);
  auto b = host::make_temp_name(dir_.str(), "kmt");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, dir_.str() + "/kmt2");
}

TEST_F(TempName, PlantedFilesAndLinksAreNeverUsed) {
  dir_.write("kmt1", "planted");
  ASSERT_EQ(symlink(tmp_.file("target").c_str(), dir_.file("kmt2").c_str()), 0);  // dangling
  ASSERT_EQ(symlink(dir_.file("kmt1").c_str(), dir_.file("kmt3").c_str()), 0);
  auto name = host::make_temp_name(dir_.str(), "kmt");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, dir_.str() + "/kmt4");
  EXPECT_EQ(dir_.read("kmt1"), "planted");
  EXPECT_EQ(mode_of(tmp_.file("target")), 0u);
}

TEST_F(TempName, DirectoryChoice) {
  host::set_env("TMP", tmp_.str());
  EXPECT_EQ(host::make_temp_name(dir_.str(), "kmt"), tmp_.str() + "/kmt1");
  host::set_env("TMP", tmp_.file("missing"));
  EXPECT_EQ(host::make_temp_name(dir_.str(), "kmt"), dir_.str() + "/kmt1");
  tmp_.write("plain", "");
  host::set_env("TMP", tmp_.file("plain"));  // a file is not a directory
  EXPECT_EQ(host::make_temp_name(dir_.str(), "kmt"), dir_.str() + "/kmt2");
  host::set_env("TMP", "");
  EXPECT_EQ(host::make_temp_name(dir_.str(), "kmt"), dir_.str() + "/kmt3");
  // A directory that ends in a separator gives two in a row, which the launcher collapses.
  host::set_env("TMP", tmp_.str() + "/");
  EXPECT_EQ(host::make_temp_name(dir_.str(), "kmt"), tmp_.str() + "//kmt2");
}

TEST_F(TempName, DosStyleTmpIsKeptInItsOwnForm) {
  host::set_env("KAMOT_DRIVE_Q", tmp_.str());
  host::set_env("TMP", "Q:\\");
  auto name = host::make_temp_name(dir_.str(), "kmt");
  unsetenv("KAMOT_DRIVE_Q");
  EXPECT_EQ(name, "Q:\\/kmt1");
  EXPECT_TRUE(S_ISREG(mode_of(tmp_.file("kmt1"))));
}

TEST_F(TempName, FailsWhenNoNumberIsFreeOrNothingCanBeCreated) {
  for (int i = 1; i <= 9; ++i) dir_.write("abcdefg" + std::to_string(i), "");
  EXPECT_FALSE(host::make_temp_name(dir_.str(), "abcdefg"));  // 7 + 1 characters at most
  EXPECT_FALSE(host::make_temp_name(dir_.str(), "abcdefgh"));
  EXPECT_EQ(host::make_temp_name(dir_.str(), "abcdef"), dir_.str() + "/abcdef1");

  // A directory that takes no new file (not even from root) fails at once.
  EXPECT_FALSE(host::make_temp_name("/proc", "kmt"));
}

}  // namespace
