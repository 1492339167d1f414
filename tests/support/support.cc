// SPDX-License-Identifier: MIT
#include "tests/support/support.hh"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "host/charset.hh"
#include "host/sjis.hh"
#include "pc98/vram.hh"

namespace testsupport {

// Helpers for the unit tests: conversion between Shift-JIS and UTF-8, temporary files, text placed
// straight into the display memory, and reading a pseudo-terminal. Some are objects that change a
// global setting of the host layer for their lifetime, the file step watcher or the terminal's
// character set, and set it again in the destructor.
std::string u8(std::string_view sjis) { return host::sjis_to_utf8(sjis); }

std::string sj(std::string_view utf8) {
  std::string out;
  host::utf8_to_sjis(utf8, out);
  return out;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("kamot-test-" + std::to_string(rd()));
    // create_directory returns false when the name is already taken, and the loop then draws
    // another number. Other failures throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(std::string_view name) const {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint16_t left_half(uint16_t jis) {
  // Swaps the bytes and takes 0x20 off the former high one: 0x3021 becomes 0x2110.
  return static_cast<uint16_t>((jis & 0xFF) << 8 | ((jis >> 8) - 0x20));
}

void put_cells(int cell, std::string_view sjis, uint8_t attr) {
  auto& v = host::vram();
  for (size_t i = 0; i < sjis.size() && cell < host::TextVram::CELLS; ++i) {
    auto b = static_cast<uint8_t>(sjis[i]);
    // A lead byte without a second byte, or without a cell for its right half, is stored as a
    // single cell instead.
    if (host::is_lead(b) && i + 1 < sjis.size() && cell + 1 < host::TextVram::CELLS) {
      uint16_t code = left_half(host::sjis_to_jis(b, static_cast<uint8_t>(sjis[++i])));
      v.chars[cell] = code;
      v.attrs[cell++] = attr;
      v.chars[cell] = code | 0x8000;
    } else {
      v.chars[cell] = b;
    }
    v.attrs[cell++] = attr;
  }
}

std::string drain_pty(int master_fd) {
  std::string s;
  char buf[4096];
  struct pollfd p = {master_fd, POLLIN, 0};
  // A timeout or an error ends the loop, as does a read that returns nothing.
  while (poll(&p, 1, 50) == 1) {
    ssize_t n = read(master_fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

std::string build_dir() {
  const char* d = std::getenv("KAMOT_BUILD_DIR");
  return d ? d : ".";
}

std::string source_dir() {
  const char* d = std::getenv("KAMOT_SOURCE_DIR");
  return d ? d : KAMOT_SOURCE_TREE;
}

FileStepLog::FileStepLog() {
  // The callback holds `this`, so the destructor has to unregister it before events_ goes.
  host::testing::watch_file_steps(
      [this](const host::testing::FileEvent& e) { events_.push_back(e); });
}

FileStepLog::~FileStepLog() { host::testing::watch_file_steps({}); }

std::string FileStepLog::take(const std::string& target) {
  std::string out;
  for (const auto& e : events_) {
    using host::testing::FileStep;
    if (!out.empty()) out += ' ';
    out += e.step == FileStep::Write           ? "write"
           : e.step == FileStep::Sync          ? "sync"
           : e.step == FileStep::Rename        ? "rename"
           : e.step == FileStep::SyncDirectory ? "dirsync"
                                               : "release";
    // The '+' comes before the bracket, as in "write sync+ rename+(other)".
    if (e.signals_held) out += '+';
    if (!e.path.empty() && e.path != target) out += "(" + e.path + ")";
  }
  events_.clear();
  return out;
}

Utf8Terminal::Utf8Terminal() { host::set_terminal_charset(host::TerminalCharset::Utf8); }
Utf8Terminal::~Utf8Terminal() { host::set_terminal_charset(host::locale_charset()); }

}  // namespace testsupport
