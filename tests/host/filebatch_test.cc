// SPDX-License-Identifier: MIT
#include "host/filebatch.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/dirsearch.hh"
#include "tests/support/support.hh"

namespace {

using testsupport::TempDir;

std::string read_all(host::File& f) {
  std::string out;
  char bytes[1000];
  for (size_t got; (got = f.read(bytes, sizeof bytes)) > 0;) out.append(bytes, got);
  return out;
}

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Dropped from memory, so that reading it waits for the disk (where the file system keeps its
// files anywhere but in memory).
void evict(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// A directory of files to read, and the search's view of them.
struct Found {
  explicit Found(const TempDir& d) {
    search.find_first(d.str() + "/*.NONE", name);  // for the directory, open
  }
  int directory() const { return search.directory_fd(); }
  host::DirSearch search;
  std::string name;
  std::vector<host::FoundFile> files;
  std::vector<std::string> bytes;  // what each holds; for a file that cannot be opened, nothing
};

class FoundFileReader : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { host::testing::use_submission_ring(GetParam()); }
  void TearDown() override { host::testing::use_submission_ring(true); }
};

// Every wanted file comes in its turn, whole, as File::open gives it, batch after batch: one
// larger than the first block, an empty one, one the search reached through a link, one gone
// since, three dropped from memory first (whose waits for the disk make the files after them be
// asked of the disk as they are opened). Files not wanted are passed over, also one that turns
// unwanted once the batch that holds it is open. Nothing stays open.
TEST_P(FoundFileReader, GivesEveryWantedFileInItsTurn) {
  TempDir d;
  Found found(d);
  auto add = [&](const std::string& name, const std::string& bytes, bool listed_regular = true) {
    d.write(name, bytes);
    found.files.push_back({name, listed_regular, {}});
    found.bytes.push_back(bytes);
  };
  for (int i = 0; i < 3; ++i) {
    add("COLD" + std::to_string(i) + ".ORB", std::string(6000, static_cast<char>('c' + i)));
    evict(d.file("COLD" + std::to_string(i) + ".ORB"));
  }
  for (int i = 0; i < 80; ++i) add("F" + std::to_string(i) + ".ORB", "file " + std::to_string(i));
  add("BIG.ORB", std::string(5000, 'a') + std::string(3000, 'b'));
  add("EMPTY.ORB", "");
  std::filesystem::create_symlink("F1.ORB", d.path() / "LINK.ORB");
  found.files.push_back({"LINK.ORB", false, {}});
  found.bytes.push_back("file 1");
  found.files.push_back({"GONE.ORB", true, {}});
  found.bytes.push_back("");
  const size_t gone = found.files.size() - 1;

  // Every fifth is not wanted; file 20, in the batch after file 10's, turns unwanted when file 10
  // is handed over, and is never asked for again.
  std::set<size_t> unwanted;
  for (size_t k = 0; k < found.files.size(); k += 5) unwanted.insert(k);
  const size_t descriptors = open_descriptors();
  std::vector<size_t> handed;
  {
    host::FoundFileReader reader(found.directory(), found.files,
                                 [&](size_t k) { return !unwanted.count(k); });
    while (std::optional<size_t> k = reader.next()) {
      handed.push_back(*k);
      if (*k == 11) unwanted.insert(20);
      host::File& f = reader.file();
      if (*k == gone) {
        EXPECT_FALSE(f);
        EXPECT_EQ(f.error_code(), ENOENT);
        continue;
      }
      ASSERT_TRUE(f) << found.files[*k].name;
      EXPECT_EQ(read_all(f), found.bytes[*k]) << found.files[*k].name;
    }
    EXPECT_FALSE(reader.next()) << "and none after the last";
  }
  std::vector<size_t> want;
  for (size_t k = 0; k < found.files.size(); ++k)
    if (!unwanted.count(k)) want.push_back(k);
  EXPECT_EQ(handed, want);
  EXPECT_EQ(open_descriptors(), descriptors);
}

// A name the directory listed as a regular file, and something else in its place by the time
// it is opened, gives no bytes and no wait: a directory, a FIFO, a link (not followed).
TEST_P(FoundFileReader, WhatTookAListedFilesPlaceGivesNoBytes) {
  TempDir d;
  d.write("KEPT.ORB", "data");
  std::filesystem::create_directory(d.path() / "DIR.ORB");
  ASSERT_EQ(mkfifo(d.file("FIFO.ORB").c_str(), 0600), 0);
  std::filesystem::create_symlink("KEPT.ORB", d.path() / "LINK.ORB");
  Found found(d);
  found.files = {{"DIR.ORB", true, {}},
                 {"FIFO.ORB", true, {}},
                 {"LINK.ORB", true, {}},
                 {"KEPT.ORB", true, {}}};
  host::FoundFileReader reader(found.directory(), found.files, [](size_t) { return true; });
  while (std::optional<size_t> k = reader.next()) {
    host::File& f = reader.file();
    const std::string bytes = f ? read_all(f) : "";
    EXPECT_EQ(bytes, found.files[*k].name == "KEPT.ORB" ? "data" : "") << found.files[*k].name;
  }
}

INSTANTIATE_TEST_SUITE_P(RingOrNot, FoundFileReader, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ring" : "CallByCall"; });

// From here on, every call to the system numbered `call` or `also` fails with err; with
// `waiting`, only those that wait for something (a ring's call with a count of completions to
// wait for, its third argument).
void fail_calls(long call, long also, int err, bool waiting) {
  // The low half of the third argument.
  const unsigned arg2 = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t) +
                        (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
  const uint8_t to_allowed = waiting ? 3 : 1;  // from the second comparison
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(also), 0, to_allowed),
  };
  if (waiting) {
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg2));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0));  // waits for nothing
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (err & SECCOMP_RET_DATA)));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("seccomp");
    std::_Exit(2);
  }
}

// A call to the system that keeps failing with EINTR or EAGAIN holds nothing up: a ring whose
// waits keep failing is given up, and the files come one call after another, whole, and the flush
// is made without it; a read that keeps failing fails.
TEST(FoundFileReaderFaults, ACallThatKeepsFailingIsGivenUp) {
  TempDir d;
  Found found(d);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ORB";
    d.write(name, "file " + std::to_string(i));
    found.files.push_back({name, true, {}});
    found.bytes.push_back("file " + std::to_string(i));
  }
  d.write("RECORD", "record");
  const struct {
    const char* what;
    long call, also;
    int err;
    bool ring;  // and only the ring's waits fail
  } cases[] = {
      {"the ring's waits, EINTR", SYS_io_uring_enter, SYS_io_uring_enter, EINTR, true},
      {"the ring's waits, EAGAIN", SYS_io_uring_enter, SYS_io_uring_enter, EAGAIN, true},
      {"the reads, EINTR", SYS_preadv2, SYS_pread64, EINTR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::testing::use_submission_ring(c.ring);
    EXPECT_EXIT(
        {
          alarm(30);  // a reader that spins is ended, and the test fails
          fail_calls(c.call, c.also, c.err, c.ring);
          host::FoundFileReader reader(found.directory(), found.files, [](size_t) { return true; });
          reader.flush_meanwhile(d.file("RECORD"));
          bool ok = reader.flushed();
          if (!ok) std::fputs("not flushed\n", stderr);
          while (std::optional<size_t> k = reader.next()) {
            host::File& f = reader.file();
            const std::string bytes = f ? read_all(f) : "?";
            // Where the reads fail, every file gives nothing, and says so.
            const std::string want = c.ring ? found.bytes[*k] : "";
            if (bytes != want || f.read_failed() == c.ring) {
              std::fprintf(stderr, "%s: \"%s\"\n", found.files[*k].name.c_str(), bytes.c_str());
              ok = false;
            }
          }
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  host::testing::use_submission_ring(true);
}

}  // namespace
