// SPDX-License-Identifier: MIT
#include "host/process.hh"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/env.hh"
#include "tests/support/support.hh"

namespace {

// When this test program is started with KAMOT_TEST_RECORD set, it is a recording stand-in
// program: it writes its argument list (argument 0 included, NUL-separated) to that file and
// exits with KAMOT_TEST_EXIT. This runs before main, so GoogleTest never starts in the child.
const bool g_recorder = [] {
  const char* record = std::getenv("KAMOT_TEST_RECORD");
  if (!record) return false;
  // No argc or argv exists before main, so the arguments come from /proc, where each one ends in a
  // NUL.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // The temporary stream is flushed and closed at the end of this statement. That matters because
  // _Exit below runs no destructors.
  std::ofstream(record, std::ios::binary) << args;
  const char* code = std::getenv("KAMOT_TEST_EXIT");
  std::_Exit(code ? std::atoi(code) : 0);
}();

using testsupport::TempDir;

std::string self_path() {
  char buf[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, n) : "";
}

// A shell-script program that exits with the given code.
void script(const std::string& file, int code, const std::string& body = "") {
  // The file is closed at the end of this statement, before anyone runs it; Linux refuses to
  // execute a file still open for writing. The body comes before the exit line, so a body that
  // exits or kills the shell decides the result.
  std::ofstream(file) << "#!/bin/sh\n" << body << "\nexit " << code << "\n";
  chmod(file.c_str(), 0755);
}

void recorder(const std::string& file) { ASSERT_EQ(symlink(self_path().c_str(), file.c_str()), 0); }

// A NUL ends a piece rather than separating two: "a\0\0" gives "a" and "", and a final NUL adds no
// extra piece. Empty arguments therefore stay visible.
std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\0', i);
    if (j == std::string::npos) j = s.size();
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Runs each test in a directory of its own with its own PATH, and puts both back after.
class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    old_cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
    old_path_ = host::get_env("PATH").value_or("");
    ASSERT_EQ(chdir(cwd_.str().c_str()), 0);
    // With bin_ as the only entry, no installed program can be found by accident. The scripts
    // still start because they name /bin/sh by its full path.
    host::set_env("PATH", bin_.str());
  }
  void TearDown() override {
    (void)!chdir(old_cwd_.c_str());
    host::set_env("PATH", old_path_);
    unsetenv("KAMOT_TEST_RECORD");
    unsetenv("KAMOT_TEST_EXIT");
    host::set_child_hooks(nullptr, nullptr);
  }
  int run(std::string_view program, std::vector<std::string> args = {"x"}) {
    // Cleared so that a signal number from an earlier run cannot satisfy a later check.
    sig_ = 0;
    return host::run_and_wait(program, args, &sig_);
  }

  TempDir cwd_, bin_;
  int sig_ = 0;
  std::string old_cwd_, old_path_;
};

TEST_F(Process, CurrentDirectoryComesBeforePath) {
  script(bin_.file("tool"), 22);
  EXPECT_EQ(run("tool"), 22);
  script(cwd_.file("tool"), 11);
  EXPECT_EQ(run("tool"), 11);
}

TEST_F(Process, DosNameVariantsInOrder) {
  struct Case {
    std::vector<const char*> files;  // in the directory, with their exit codes 1, 2, ...
    const char* program;
    int expected;
  } cases[] = {
      {{"orb"}, "ORB.EXE", 1},
      {{"ORB"}, "ORB.EXE", 1},
      {{"orb.exe", "orb"}, "ORB.EXE", 1},
      {{"ORB", "orb.exe"}, "ORB.EXE", 2},  // lower case with .EXE comes before no .EXE
      {{"ORB.EXE", "orb"}, "ORB.EXE", 1},
      {{"orb"}, "Orb.Exe", 1},
      {{"gx"}, "gx", 1},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps earlier files out of the search. cwd_ stays empty here,
    // so only PATH can supply a match.
    TempDir dir;
    host::set_env("PATH", dir.str());
    int code = 1;
    // The exit code tells which file was chosen: for {"ORB", "orb.exe"}, ORB exits with 1 and
    // orb.exe with 2, so an expected 2 means orb.exe won.
    for (const char* f : c.files) script(dir.file(f), code++);
    EXPECT_EQ(run(c.program), c.expected) << c.program << " with " << c.files[0];
  }
}

TEST_F(Process, ArgumentsPassedExactlyWithoutAShell) {
  recorder(bin_.file("orb"));
  std::string record = cwd_.file("args");
  host::set_env("KAMOT_TEST_RECORD", record);
  host::set_env("KAMOT_TEST_EXIT", "300");  // only the low 8 bits count
  // A shell would split the third argument and create the file x; the empty last argument must
  // survive as well.
  std::vector<std::string> args{"ORB.EXE", "/e", "a b;$(touch x)*", ""};
  // 300 is 256 + 44, so the status seen here is 44.
  EXPECT_EQ(run("ORB.EXE", args), 300 & 0xFF);
  std::ifstream in(record, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(split_nul(got), std::vector<std::string>({"ORB.EXE", "/e", "a b;$(touch x)*", ""}));
  EXPECT_FALSE(std::ifstream(cwd_.file("x")).good());
}

TEST_F(Process, LateEntryOfALongPathIsFound) {
  std::string path;
  // Holds the directories until the test ends, so the earlier entries exist but contain no match.
  std::vector<std::unique_ptr<TempDir>> empty;
  while (path.size() < 300) {
    empty.push_back(std::make_unique<TempDir>());
    path += empty.back()->str() + ":";
  }
  path += "::" + bin_.str() + "/";  // empty entries and a trailing slash
  host::set_env("PATH", path);
  script(bin_.file("kmtsub"), 5);
  EXPECT_EQ(run("KMTSUB.EXE"), 5);
}

TEST_F(Process, FailuresToStart) {
  EXPECT_EQ(run("ORB.EXE"), -1);
  // On Linux errno 2 is ENOENT. It is checked straight after the run, before another call can
  // change it.
  EXPECT_EQ(errno, 2);
  host::set_env("PATH", "");
  EXPECT_EQ(run("ORB.EXE"), -1);
  EXPECT_EQ(errno, 2);
  unsetenv("PATH");
  EXPECT_EQ(run("ORB.EXE"), -1);
  EXPECT_EQ(errno, 2);
  host::set_env("PATH", bin_.str());

  // A directory of that name is passed over; a file without execute permission is not run.
  ASSERT_EQ(mkdir(cwd_.file("orb").c_str(), 0755), 0);
  // A file made by ofstream gets no execute bits. The result is then errno 8 (ENOEXEC), which
  // tells it apart from a name not found at all.
  std::ofstream(bin_.file("orb")) << "#!/bin/sh\nexit 0\n";
  EXPECT_EQ(run("ORB.EXE"), -1);
  EXPECT_EQ(errno, 8);

  // Executable but not a program the system can start.
  std::ofstream(bin_.file("gx")) << "\x7f"
                                    "ELF garbage";
  chmod(bin_.file("gx").c_str(), 0755);
  EXPECT_EQ(run("GX.EXE"), -1);
  EXPECT_EQ(errno, 8);

  // Too long an argument list.
  script(bin_.file("big"), 0);
  // Together 12.8 million bytes, and each string alone exceeds the 128 KiB Linux allows for one
  // argument with 4 KiB pages. The expected errno 7 is E2BIG.
  std::vector<std::string> huge(64, std::string(200000, 'a'));
  EXPECT_EQ(run("big", huge), -1);
  EXPECT_EQ(errno, 7);
}

TEST_F(Process, NameWithADirectoryIsNotSearchedOnPath) {
  ASSERT_EQ(mkdir(bin_.file("sub").c_str(), 0755), 0);
  script(bin_.file("sub/tool"), 3);
  // bin_ holds sub/tool but cwd_ has no sub yet, so finding it would mean PATH had been searched.
  EXPECT_EQ(run("sub/tool"), -1);
  EXPECT_EQ(errno, 2);
  ASSERT_EQ(mkdir(cwd_.file("sub").c_str(), 0755), 0);
  script(cwd_.file("sub/tool"), 4);
  // The backslash acts as a directory separator, and the directory part is matched in lower case
  // too.
  EXPECT_EQ(run("SUB\\TOOL.EXE"), 4);
  EXPECT_EQ(run(cwd_.file("sub/tool")), 4);
}

TEST_F(Process, SignalDeathIsNotAnExitStatus) {
  // $$ is the shell's own pid, so it dies before reaching its exit 0 line.
  script(bin_.file("crash"), 0, "kill -TERM $$");
  EXPECT_EQ(run("crash"), -2);
  EXPECT_EQ(sig_, SIGTERM);
}

TEST_F(Process, ChildSeesTheChangedEnvironmentAndIgnoredSigint) {
  host::set_env("ORBDT", "/data");
  // A shell cannot reset a signal that was ignored when it started, so the trap line has no effect
  // and the kill does nothing. Were SIGINT not inherited as ignored, the shell would die and run
  // would return -2 instead of 0.
  script(bin_.file("check"), 0,
         "[ \"$ORBDT\" = /data ] || exit 1\n"
         "trap - INT; kill -INT $$; exit 0");  // an ignored SIGINT stays ignored
  struct sigaction ign = {}, old;
  ign.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ign, &old);
  EXPECT_EQ(run("check"), 0);
  sigaction(SIGINT, &old, nullptr);
  unsetenv("ORBDT");
}

// At namespace scope because the hooks are lambdas without captures and can reach no locals.
int g_before_calls, g_after_calls;

TEST_F(Process, HooksRunAroundEveryChildAndEveryFailure) {
  g_before_calls = g_after_calls = 0;
  host::set_child_hooks([] { ++g_before_calls; }, [] { ++g_after_calls; });
  script(bin_.file("tool"), 0);
  run("tool");
  run("missing");
  EXPECT_EQ(g_before_calls, 2);
  EXPECT_EQ(g_after_calls, 2);
}

TEST_F(Process, ReplaceProcessSearchesTheSameWay) {
  // Called in the test process itself, which works only while no such program exists: a successful
  // call would replace the test. It must stay before the recorder is made.
  EXPECT_EQ(host::replace_process("ORB.EXE", std::vector<std::string>{"ORB.EXE"}), -1);
  EXPECT_EQ(errno, 2);

  recorder(bin_.file("orb"));
  std::string record = cwd_.file("args");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set after the fork, so the parent's environment is left alone.
    setenv("KAMOT_TEST_RECORD", record.c_str(), 1);
    setenv("KAMOT_TEST_EXIT", "9", 1);
    host::replace_process("ORB.EXE", std::vector<std::string>{"ORB.EXE", "/e", "A.ORB"});
    // Reached only if the replacement failed; 100 differs from the expected 9, and _exit keeps the
    // child from carrying on with the tests.
    _exit(100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  std::ifstream in(record, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(split_nul(got), std::vector<std::string>({"ORB.EXE", "/e", "A.ORB"}));
}

}  // namespace
