// SPDX-License-Identifier: MIT
// Helpers shared by the unit tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.hh"

namespace testsupport {

// Shift-JIS to UTF-8, for readable comparisons and failure messages.
std::string u8(std::string_view sjis);
// UTF-8 (a u8"" literal or plain UTF-8 bytes) to Shift-JIS.
std::string sj(std::string_view utf8);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// The cell code of the left half of a double-byte character with JIS code jis.
uint16_t left_half(uint16_t jis);
// Shift-JIS text into the display memory from cell index `cell` (page 1 adds 2048), as the
// screen layer writes it: a double-byte character as its two halves.
void put_cells(int cell, std::string_view sjis, uint8_t attr = 0xE1);

// Everything a program has written to a pseudo-terminal so far, read from its master side until
// it has been quiet for 50 ms.
std::string drain_pty(int master_fd);

// The steps the file layer takes while one lives (host::testing::watch_file_steps).
class FileStepLog {
 public:
  FileStepLog();
  ~FileStepLog();
  FileStepLog(const FileStepLog&) = delete;
  FileStepLog& operator=(const FileStepLog&) = delete;
  // In one line: "write", "sync", "rename", "dirsync", "release", each with a '+' when the ending
  // signals were held, and the file's name in brackets when it is not `target`. The log starts
  // again.
  std::string take(const std::string& target);

 private:
  std::vector<host::testing::FileEvent> events_;
};

// The terminal's character set is UTF-8 while one lives, whatever the locale the tests run in
// (LANG unset, POSIX, ja_JP.eucJP): the texts a test compares are UTF-8. The locale's after.
class Utf8Terminal {
 public:
  Utf8Terminal();
  ~Utf8Terminal();
  Utf8Terminal(const Utf8Terminal&) = delete;
  Utf8Terminal& operator=(const Utf8Terminal&) = delete;
};

// The build tree (programs and fixtures), from the environment the test runner sets.
std::string build_dir();
std::string source_dir();

}  // namespace testsupport
