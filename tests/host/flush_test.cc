// SPDX-License-Identifier: MIT
// The flushes to disk themselves, not only the steps the file layer reports: the linker sends
// every call of fsync in this test program through the wrapper below (-Wl,--wrap=fsync,
// tests/CMakeLists.txt), which notes what each call was asked to flush, how much of the file had
// been written by then, and whether the file had its name yet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host/files.hh"
#include "tests/support/support.hh"

extern "C" int __real_fsync(int fd);

namespace {

struct Flush {
  struct stat file;  // what the descriptor was, when it was flushed
  bool named;        // the target's name was on it then
};
// While a test looks: the flushes, and the file whose name is looked at.
std::vector<Flush>* g_flushes = nullptr;
std::string g_target;

}  // namespace

extern "C" int __wrap_fsync(int fd) {
  if (g_flushes) {
    Flush f{};
    struct stat at_name;
    if (fstat(fd, &f.file) == 0) {
      f.named = stat(g_target.c_str(), &at_name) == 0 && at_name.st_ino == f.file.st_ino &&
                at_name.st_dev == f.file.st_dev;
      g_flushes->push_back(f);
    }
  }
  return __real_fsync(fd);
}

namespace {

using testsupport::TempDir;

// The flushes that `step` makes, told against `target` as it stands afterwards: "the file,
// N bytes, before its name" (or "under its name"), "its directory", "something else".
std::string flushes_of(const std::string& target, const std::function<void()>& step) {
  std::vector<Flush> flushes;
  g_target = target;
  g_flushes = &flushes;
  step();
  g_flushes = nullptr;
  struct stat file, dir;
  const bool file_there = stat(target.c_str(), &file) == 0;
  const std::string parent = target.substr(0, target.rfind('/'));
  const bool dir_there = stat(parent.c_str(), &dir) == 0;
  std::string out;
  for (const Flush& f : flushes) {
    if (!out.empty()) out += "; ";
    const bool same_file =
        file_there && f.file.st_ino == file.st_ino && f.file.st_dev == file.st_dev;
    const bool same_dir = dir_there && f.file.st_ino == dir.st_ino && f.file.st_dev == dir.st_dev;
    if (same_file && S_ISREG(f.file.st_mode)) {
      out += "the file, " + std::to_string(f.file.st_size) + " bytes, " +
             (f.named ? "under its name" : "before its name");
    } else if (same_dir && S_ISDIR(f.file.st_mode)) {
      out += "its directory";
    } else {
      out += "something else";
    }
  }
  return out;
}

// A save reaches the disk whole before it takes the file's name, and the name after it: the
// new file is flushed once all of it is written and before the rename, the directory after the
// rename; a file rewritten where it is, is flushed once written. The system's own files are
// flushed by name, and their directory after a new name.
TEST(Flushes, EachSaveFlushesTheFileWrittenAndThenItsDirectory) {
  TempDir d;
  d.write("existing", "old contents");
  d.write("linked", "old contents");
  ASSERT_EQ(link(d.file("linked").c_str(), d.file("other name").c_str()), 0);
  d.write("record", "abc");
  const std::string bytes = "new";
  const struct {
    const char* file;
    std::function<void(const std::string&)> step;
    const char* flushes;
  } cases[] = {
      {"fresh", [&](const std::string& f) { EXPECT_EQ(host::save_file_atomic(f, bytes), 0); },
       "the file, 3 bytes, before its name; its directory"},
      {"existing", [&](const std::string& f) { EXPECT_EQ(host::save_file_atomic(f, bytes), 0); },
       "the file, 3 bytes, before its name; its directory"},
      // Rewritten where it is (it has two names): flushed under its name, no rename.
      {"linked", [&](const std::string& f) { EXPECT_EQ(host::save_file_atomic(f, bytes), 0); },
       "the file, 3 bytes, under its name"},
      {"record", [](const std::string& f) { EXPECT_TRUE(host::sync_file(f)); },
       "the file, 3 bytes, under its name"},
      {"record", [](const std::string& f) { host::flush_directory_of(f); }, "its directory"},
  };
  for (const auto& c : cases) {
    const std::string target = d.file(c.file);
    EXPECT_EQ(flushes_of(target, [&] { c.step(target); }), c.flushes) << c.file;
  }
  EXPECT_EQ(d.read("fresh"), "new");
}

}  // namespace
