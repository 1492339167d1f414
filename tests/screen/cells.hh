// SPDX-License-Identifier: MIT
// Reading the display memory back in the screen tests: cells as readable UTF-8, and whole-plane
// snapshots for comparing what a window put back.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/sjis.hh"
#include "pc98/vram.hh"
#include "screen/text.hh"

namespace cells {

inline int index(int row, int col, int page = 0) {  // 1-based screen row and column
  return page * host::TextVram::PAGE_CELLS + (row - 1) * host::TextVram::COLS + (col - 1);
}

inline uint16_t code(int row, int col, int page = 0) {
  return host::vram().chars[index(row, col, page)];
}
inline uint16_t attr(int row, int col, int page = 0) {
  return host::vram().attrs[index(row, col, page)];
}

// The left-half cell code of a JIS code (the right half adds 8000h).
constexpr uint16_t of_jis(uint16_t jis) {
  return static_cast<uint16_t>(((jis & 0xFF) << 8) | ((jis >> 8) - 0x20));
}

// One glyph per cell or per double-byte character: one-byte codes as ASCII or half-width kana,
// the FrameSet graphics 95h, 96h, 9Ch-9Fh as - | +, the ruled pieces of row 2Ch as heavy box
// characters, other double-byte characters through Shift-JIS; a half without its partner shows
// as '?', code 0000h as '.'.
inline std::string piece(uint16_t jis) {
  auto utf8 = [](const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); };
  // clang-format off
  switch (jis) {
    case 0x2C25: return utf8(u8"━");
    case 0x2C27: return utf8(u8"┃");
    case 0x2C33: return utf8(u8"┏");
    case 0x2C37: return utf8(u8"┓");
    case 0x2C3B: return utf8(u8"┗");
    case 0x2C3F: return utf8(u8"┛");
    case 0x2C47: return utf8(u8"┣");
    case 0x2C4F: return utf8(u8"┫");
    case 0x2C57: return utf8(u8"┳");
    case 0x2C5F: return utf8(u8"┻");
    case 0x2C6F: return utf8(u8"╋");
    default: return "";
  }
  // clang-format on
}

inline std::string one_byte(uint16_t c) {
  // clang-format off
  switch (c) {
    case 0x00: return ".";
    case 0x95: return "-";
    case 0x96: return "|";
    case 0x9C: case 0x9D: case 0x9E: case 0x9F: return "+";
    default: break;
  }
  // clang-format on
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  if (c >= 0xA1 && c <= 0xDF) return host::sjis_to_utf8(std::string(1, static_cast<char>(c)));
  return "?";
}

inline std::string text(int row, int col, int n, int page = 0) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    uint16_t c = code(row, col + i, page);
    if (c < 0x100) {
      out += one_byte(c);
      continue;
    }
    bool pair = c < 0x8000 && i + 1 < n && code(row, col + i + 1, page) == (c | 0x8000);
    if (!pair) {
      out += "?";
      continue;
    }
    uint16_t jis = static_cast<uint16_t>((((c & 0xFF) + 0x20) << 8) | ((c >> 8) & 0x7F));
    std::string glyph = piece(jis);
    if (glyph.empty()) {
      uint8_t lead, trail;
      screen::cell_to_sjis(c, lead, trail);
      glyph = host::sjis_to_utf8(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
    out += glyph;
    ++i;
  }
  return out;
}

inline std::string row(int r, int page = 0) { return text(r, 1, host::TextVram::COLS, page); }

struct Snapshot {
  std::array<uint16_t, host::TextVram::CELLS> chars, attrs;
  bool operator==(const Snapshot&) const = default;
};
inline Snapshot snapshot() { return {host::vram().chars, host::vram().attrs}; }

// Screen rows that differ between two snapshots, as text, for readable failures.
inline std::string diff(const Snapshot& want, const Snapshot& got) {
  std::string out;
  for (int i = 0; i < host::TextVram::CELLS; ++i) {
    if (want.chars[i] != got.chars[i] || want.attrs[i] != got.attrs[i]) {
      char line[96];
      std::snprintf(line, sizeof line, "cell %d (row %d col %d): want %04X/%02X got %04X/%02X\n", i,
                    i % 2048 / 80 + 1, i % 2048 % 80 + 1, want.chars[i], want.attrs[i],
                    got.chars[i], got.attrs[i]);
      out += line;
      if (out.size() > 2000) break;
    }
  }
  return out;
}

}  // namespace cells
