// SPDX-License-Identifier: MIT
#include "host/terminfo.hh"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/support.hh"

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 2> NAMES = {"clear", "cup"};

std::string missing_of(const std::vector<std::string>& found) {
  std::string missing;
  for (size_t i = 0; i < NAMES.size(); ++i) {
    if (found[i].empty()) missing += std::string(missing.empty() ? "" : ", ") + NAMES[i];
  }
  return missing;
}

// What ncurses itself says of an entry: the names of clear and cup that it lacks, as the hand
// reader gives them, or nothing when it finds no entry. setupterm() takes no printer or generic
// type (hc, gn): infocmp, ncurses' own decompiler, says what such an entry holds.
std::optional<std::string> ncurses_says(const std::string& term) {
  std::vector<std::string> found;
  if (host::terminfo_strings(term.c_str(), NAMES, found)) return missing_of(found);
  FILE* p = popen(("infocmp -1 '" + term + "' 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  found.clear();
  for (const char* name : NAMES) {
    found.push_back(text.find("\t" + std::string(name) + "=") != std::string::npos ? "yes" : "");
  }
  return missing_of(found);
}

// The lookup goes by TERMINFO, HOME and TERMINFO_DIRS: each test sets its own.
class ScreenCapabilities : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
    setenv("HOME", home_.str().c_str(), 1);
  }
  void TearDown() override {
    const char* names[] = {"TERMINFO", "TERMINFO_DIRS", "HOME"};
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(names[i], saved_[i]->c_str(), 1);
      else unsetenv(names[i]);
    }
  }
  // An entry of the user's own, compiled by tic into ~/.terminfo.
  void compile_own(const std::string& source) {
    home_.write("entry.src", source);
    const std::string cmd = "tic -x -o " + home_.file(".terminfo") + " " + home_.file("entry.src");
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }
  testsupport::TempDir home_;
  std::vector<std::optional<std::string>> saved_;
};

std::string shown(const std::optional<std::string>& missing) {
  return missing ? "[" + *missing + "]" : "(no entry)";
}

// The hand reader and ncurses agree on every entry the system has, in both of the compiled forms
// (16-bit numbers, and the 32-bit numbers of types such as xterm-direct). setupterm() keeps what
// it read of a printer or generic type that it refuses (a leak of ncurses' own, once per such
// type): the comparison runs in a child, which ends without the leak check and reports by pipe.
TEST_F(ScreenCapabilities, TheReaderAgreesWithNcursesOnEveryInstalledEntry) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::string report;
    int entries = 0, lacking = 0;
    for (const char* dir : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
      std::error_code ec;
      for (const fs::directory_entry& sub : fs::directory_iterator(dir, ec)) {
        for (const fs::directory_entry& e : fs::directory_iterator(sub.path(), ec)) {
          const std::string term = e.path().filename().string();
          if (term.find('\'') != std::string::npos) continue;  // not for the shell's quotes
          const std::optional<std::string> ours = host::missing_screen_capabilities(term);
          const std::optional<std::string> theirs = ncurses_says(term);
          if (ours != theirs)
            report += term + ": " + shown(ours) + " against " + shown(theirs) + "\n";
          ++entries;
          if (ours && !ours->empty()) ++lacking;
        }
      }
    }
    report += "entries " + std::to_string(entries) + " lacking " + std::to_string(lacking) + "\n";
    (void)!write(fds[1], report.data(), report.size());
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  int entries = 0, lacking = 0;
  const size_t last = report.rfind("entries ");
  ASSERT_NE(last, std::string::npos) << report;
  ASSERT_EQ(std::sscanf(report.c_str() + last, "entries %d lacking %d", &entries, &lacking), 2);
  EXPECT_EQ(report.substr(0, last), "") << "the reader against ncurses";
  EXPECT_GT(entries, 30) << "the system's terminfo entries were found";
  EXPECT_GT(lacking, 0) << "and some of them lack cursor addressing";
}

TEST_F(ScreenCapabilities, WhatEachTypeLacks) {
  struct Case {
    const char* term;
    std::optional<std::string> missing;
  } cases[] = {
      {"xterm-256color", ""},
      {"dumb", "clear, cup"},
      {"glasstty", "cup"},
      {"no-such-terminal", std::nullopt},  // no entry: driven as an ANSI terminal
      {"", std::nullopt},
      {"../x/xterm", std::nullopt},  // a path is no type
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::missing_screen_capabilities(c.term), c.missing) << c.term;
}

// An entry of the user's own, in ~/.terminfo, comes before the system's, as ncurses takes it;
// TERMINFO_DIRS with an empty member stands for the system's directories.
TEST_F(ScreenCapabilities, TheUsersOwnEntryComesFirst) {
  compile_own("xterm-256color|an own entry without cursor addressing,\n\tclear=\\E[H\\E[2J,\n");
  EXPECT_EQ(host::missing_screen_capabilities("xterm-256color"), "cup");
  EXPECT_EQ(ncurses_says("xterm-256color"), "cup");
  setenv("HOME", "/nonexistent", 1);
  setenv("TERMINFO_DIRS", (home_.file(".terminfo") + ":").c_str(), 1);
  EXPECT_EQ(host::missing_screen_capabilities("xterm-256color"), "cup");
  EXPECT_EQ(host::missing_screen_capabilities("dumb"), "clear, cup") << "then the system's";
}

}  // namespace
