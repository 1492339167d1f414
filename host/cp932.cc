// SPDX-License-Identifier: MIT
#include "host/cp932.hh"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "host/sjis.hh"

namespace host {

namespace {

// CP932_BY_JIS, CP932_SINGLE (with CP932_NONE) and CP932_FROM_UNICODE.
#include "host/cp932_table.inc"

static_assert(CP932_ROW_FIRST == CP932_JIS_ROW_FIRST && CP932_ROW_LAST == CP932_JIS_ROW_LAST);

constexpr unsigned COL_FIRST = 0x21, COL_LAST = 0x7E;

}  // namespace

char16_t cp932_by_jis(unsigned row, unsigned col) {
  // Tested before the subtraction: row 24h, column 22h then reads entry [3][1].
  if (row < CP932_ROW_FIRST || row > CP932_ROW_LAST || col < COL_FIRST || col > COL_LAST) return 0;
  return CP932_BY_JIS[row - CP932_ROW_FIRST][col - COL_FIRST];
}

// i must be below s.size(); cp is left alone when 0 is returned.
size_t cp932_decode(std::string_view s, size_t i, char32_t& cp) {
  const auto b = static_cast<uint8_t>(s[i]);
  if (!is_lead(b)) {
    if (CP932_SINGLE[b] == CP932_NONE) return 0;
    cp = CP932_SINGLE[b];
    return 1;
  }
  if (i + 1 >= s.size()) return 0;
  const auto t = static_cast<uint8_t>(s[i + 1]);
  if (t < 0x40 || t > 0xFC || t == 0x7F) return 0;
  // 82h A0h becomes JIS 2422h: row 24h, column 22h.
  const uint16_t jis = sjis_to_jis(b, t);
  const char16_t c = cp932_by_jis(jis >> 8, jis & 0xFF);
  if (c == 0) return 0;
  cp = c;
  return 2;
}

bool cp932_encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return true;
  }
  // Table keys are 16 bits wide, so nothing larger can match.
  if (cp > 0xFFFF) return false;
  const auto* end = std::end(CP932_FROM_UNICODE);
  // The search needs the table sorted by its first element, the Unicode value; a miss lands on a
  // larger entry or the end, hence both tests below.
  const auto* it = std::lower_bound(std::begin(CP932_FROM_UNICODE), end, cp,
                                    [](const uint16_t(&e)[2], char32_t c) { return e[0] < c; });
  if (it == end || (*it)[0] != cp) return false;
  const uint16_t code = (*it)[1];
  // Lead byte first; a single-byte code, such as B1h for U+FF71, skips this.
  if (code > 0xFF) out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
  return true;
}

}  // namespace host
