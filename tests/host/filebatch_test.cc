// SPDX-License-Identifier: MIT
#include "host/filebatch.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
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

class FileBatch : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { host::testing::use_submission_ring(GetParam()); }
  void TearDown() override { host::testing::use_submission_ring(true); }
};

// Every file of a search comes whole, batch after batch or all in one, as File::open gives it: one
// larger than the first block, an empty one, one the search reached through a link, one gone
// since, one dropped from memory; whether read at once or asked of the disk. Nothing stays open.
TEST_P(FileBatch, GivesEveryFileAsItIs) {
  TempDir d;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 80; ++i)
    files.emplace_back("F" + std::to_string(i) + ".ORB", "file " + std::to_string(i));
  files.emplace_back("BIG.ORB", std::string(5000, 'a') + std::string(3000, 'b'));
  files.emplace_back("EMPTY.ORB", "");
  files.emplace_back("COLD.ORB", std::string(6000, 'c'));
  for (const auto& [name, bytes] : files) d.write(name, bytes);
  evict(d.file("COLD.ORB"));
  std::filesystem::create_symlink("F1.ORB", d.path() / "LINK.ORB");
  files.emplace_back("LINK.ORB", "file 1");

  const size_t descriptors = open_descriptors();
  for (bool ask_disk : {false, true}) {
    host::DirSearch search;
    std::string name;
    search.find_first(d.str() + "/*.NONE", name);  // for the directory, open
    ASSERT_GE(search.directory_fd(), 0);
    host::FileBatch batch(search.directory_fd());
    std::vector<host::FoundFile> found;
    for (const auto& [file_name, bytes] : files)
      found.push_back({file_name, file_name != "LINK.ORB", {}});
    found.push_back({"GONE.ORB", true, {}});
    // Sixteen at a time, as the search asks, and all at once (more than the ring holds).
    const size_t step = ask_disk ? 16 : found.size();
    for (size_t at = 0; at < found.size(); at += step) {
      std::vector<const host::FoundFile*> some;
      for (size_t i = at; i < found.size() && i < at + step; ++i) some.push_back(&found[i]);
      std::vector<host::File> opened = batch.open(some, ask_disk);
      ASSERT_EQ(opened.size(), some.size());
      for (size_t i = 0; i < opened.size(); ++i) {
        if (some[i]->name == "GONE.ORB") {
          EXPECT_FALSE(opened[i]);
          EXPECT_EQ(opened[i].error_code(), ENOENT);
          continue;
        }
        ASSERT_TRUE(opened[i]) << some[i]->name;
        EXPECT_EQ(read_all(opened[i]), files[at + i].second) << some[i]->name;
        batch.close_later(std::move(opened[i]));
      }
    }
  }
  EXPECT_EQ(open_descriptors(), descriptors);
}

// A name the directory listed as a regular file, and something else in its place by the time
// it is opened, gives no bytes and no wait: a directory, a FIFO, a link (not followed).
TEST_P(FileBatch, WhatTookAListedFilesPlaceGivesNoBytes) {
  TempDir d;
  d.write("KEPT.ORB", "data");
  std::filesystem::create_directory(d.path() / "DIR.ORB");
  ASSERT_EQ(mkfifo(d.file("FIFO.ORB").c_str(), 0600), 0);
  std::filesystem::create_symlink("KEPT.ORB", d.path() / "LINK.ORB");
  host::DirSearch search;
  std::string name;
  search.find_first(d.str() + "/*.NONE", name);
  host::FileBatch batch(search.directory_fd());
  std::vector<host::FoundFile> found = {{"DIR.ORB", true, {}},
                                        {"FIFO.ORB", true, {}},
                                        {"LINK.ORB", true, {}},
                                        {"KEPT.ORB", true, {}}};
  std::vector<const host::FoundFile*> all;
  for (const auto& f : found) all.push_back(&f);
  std::vector<host::File> opened = batch.open(all, false);
  for (size_t i = 0; i < opened.size(); ++i) {
    const std::string bytes = opened[i] ? read_all(opened[i]) : "";
    EXPECT_EQ(bytes, found[i].name == "KEPT.ORB" ? "data" : "") << found[i].name;
  }
}

INSTANTIATE_TEST_SUITE_P(RingOrNot, FileBatch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ring" : "CallByCall"; });

}  // namespace
