// SPDX-License-Identifier: MIT
#include "host/sjis.hh"

#include <algorithm>
#include <iterator>

#include "host/cp932.hh"

namespace host {

// The length of the longest run of whole characters from the start of s that fits in max_bytes.
// With a double-byte character at bytes 0 and 1 and max_bytes 1 the result is 0, not half a
// character.
size_t cut_at_char(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();  // it fits whole: no character is cut
  size_t i = 0;
  while (i < s.size()) {
    size_t n = char_length(s, i);
    if (i + n > max_bytes) break;
    i += n;
  }
  return i;
}

// The index of the last separator at or after `from`, or npos. A trail byte can have the value of
// an ASCII character such as 5Ch, so a plain backward search is only right for pure ASCII.
size_t last_separator(std::string_view s, size_t from) {
  // Without a byte of a double-byte character, every byte is a character of its own.
  if (is_ascii(s)) {
    // The index is lowered before the test, so `from` itself is still looked at and an unsigned i
    // never wraps below 0.
    for (size_t i = s.size(); i > from;)
      if (is_separator(s[--i])) return i;
    return std::string_view::npos;
  }
  size_t found = std::string_view::npos;
  // The walk starts at 0 even when `from` is larger: only the start is known to be a character
  // boundary.
  for (size_t i = 0; i < s.size(); i += char_length(s, i)) {
    if (i >= from && is_separator(s[i])) found = i;
  }
  return found;
}

// Each lead byte covers two JIS rows, the trail byte telling which. 88h 9Fh: row 2Fh, t 9Eh, so
// the row becomes 30h and t 21h, giving 3021h. Nothing is checked; the caller passes a valid pair.
uint16_t sjis_to_jis(uint8_t lead, uint8_t trail) {
  unsigned row = lead <= 0x9F ? (lead - 0x71) * 2 + 1 : (lead - 0xB1) * 2 + 1;
  unsigned t = trail;
  // 7Fh is never a trail byte, so the values above it move down to close the gap.
  if (t > 0x7F) --t;
  if (t >= 0x9E) {
    ++row;
    t -= 0x7D;
  } else {
    t -= 0x1F;
  }
  return static_cast<uint16_t>((row << 8) | t);
}

uint16_t jis_to_sjis(uint16_t jis) {
  unsigned j1 = jis >> 8, j2 = jis & 0xFF;
  // Rows from 5Fh on jump from lead 9Fh to E0h, past the single-byte katakana.
  unsigned lead = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  unsigned trail;
  if (j1 & 1) {
    trail = j2 + 0x1F;
    if (trail >= 0x7F) ++trail;
  } else {
    trail = j2 + 0x7E;
  }
  return static_cast<uint16_t>((lead << 8) | trail);
}

size_t utf8_length(uint8_t b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Returns the bytes used, or 0 for a broken or truncated sequence; cp may have been overwritten
// even then. i must be below s.size().
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b = static_cast<uint8_t>(s[i]);
  const size_t n = utf8_length(b);
  if (n == 0 || i + n > s.size()) return 0;
  cp = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (E0 80 80 gives 0, below the 800h that three bytes need), surrogates
  // and values past the last code point.
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string sjis_to_utf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() + sjis.size() / 2);
  for (size_t i = 0; i < sjis.size();) {
    char32_t cp = 0;
    const size_t n = cp932_decode(sjis, i, cp);
    append_utf8(n == 0 ? U'\uFFFD' : cp, out);
    i += n == 0 ? 1 : n;
  }
  return out;
}

// False when anything could not be converted, but the conversion still goes on to the end. `out`
// is not cleared first.
bool utf8_to_sjis(std::string_view utf8, std::string& out) {
  bool ok = true;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    size_t n = decode_utf8(utf8, i, cp);
    if (n == 0 || !cp932_encode(cp, out)) {
      ok = false;
      if (n == 0) {  // broken UTF-8: one character's worth of bytes is skipped
        // For E3 81 41 this skips two bytes, so the 41h is still read as a character.
        n = 1;
        while (i + n < utf8.size() && (static_cast<uint8_t>(utf8[i + n]) & 0xC0) == 0x80) ++n;
      }
    }
    i += n;
  }
  return ok;
}

bool is_wide(char32_t cp) {
  // Both ends are inclusive. A new range must go in at its sorted place, or the binary search
  // misses entries.
  static constexpr char32_t ranges[][2] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
      {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26AA, 0x26AB},
      {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x2705, 0x2705},   {0x270A, 0x270B},
      {0x2728, 0x2728},   {0x274C, 0x274C},   {0x2753, 0x2757},   {0x2795, 0x2797},
      {0x2B1B, 0x2B1C},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
      {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
      {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
      {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF},
      {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD}};
  // The first range that ends at or after cp (the ranges are in order and apart).
  const auto* r =
      std::lower_bound(std::begin(ranges), std::end(ranges), cp,
                       [](const char32_t(&range)[2], char32_t c) { return range[1] < c; });
  // The range found may start after cp: 2330h finds 23E9h to 23ECh and is not wide.
  return r != std::end(ranges) && cp >= (*r)[0];
}

}  // namespace host
