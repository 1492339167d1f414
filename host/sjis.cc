// SPDX-License-Identifier: MIT
#include "host/sjis.hh"

#include "host/cp932.hh"

namespace host {

// Walks by char_length from the start, because whether a byte is a lead or a trail depends on the
// bytes before it.
size_t cut_at_char(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();  // it fits whole: no character is cut
  size_t i = 0;
  while (i < s.size()) {
    size_t n = char_length(s, i);
    // With max_bytes 3 and two double-byte characters, the walk stops at 2, since 2 + 2 exceeds 3.
    if (i + n > max_bytes) break;
    i += n;
  }
  return i;
}

size_t last_separator(std::string_view s, size_t from) {
  // Without a byte of a double-byte character, every byte is a character of its own.
  if (is_ascii(s)) {
    for (size_t i = s.size(); i > from;)
      if (is_separator(s[--i])) return i;
    return std::string_view::npos;
  }
  size_t found = std::string_view::npos;
  // The walk starts at 0 even when from is larger: from may fall on a trail byte, and starting
  // there would misread the characters after it.
  for (size_t i = 0; i < s.size(); i += char_length(s, i)) {
    if (i >= from && is_separator(s[i])) found = i;
  }
  return found;
}

// One lead byte covers two JIS rows, and the trail byte selects which. 88h 9Fh starts as row 2Fh;
// the trail drops to 9Eh, so the row becomes 30h and the cell 21h: 3021h.
uint16_t sjis_to_jis(uint8_t lead, uint8_t trail) {
  unsigned row = lead <= 0x9F ? (lead - 0x71) * 2 + 1 : (lead - 0xB1) * 2 + 1;
  unsigned t = trail;
  // No trail byte is 7Fh, so the ones above it move down to close the gap.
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
  // Rows up to 5Eh give leads 81h-9Fh; row 5Fh goes on at E0h, past the single-byte range between
  // them.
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
  // C0h and C1h could only start overlong forms.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

size_t decode_utf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b = static_cast<uint8_t>(s[i]);
  const size_t n = utf8_length(b);
  if (n == 0 || i + n > s.size()) return 0;
  // The shift leaves the lead byte's payload bits: for three bytes, 7Fh >> 3 is 0Fh.
  cp = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. E0h 80h 80h decodes to
  // 0, below 800h, and is refused as overlong.
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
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
    // A bad byte is skipped alone, so the byte after it gets its own chance to start a character.
    i += n == 0 ? 1 : n;
  }
  return out;
}

bool utf8_to_sjis(std::string_view utf8, std::string& out) {
  bool ok = true;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    size_t n = decode_utf8(utf8, i, cp);
    // When only the encoding fails, n still holds the character's length and all of it is skipped.
    if (n == 0 || !cp932_encode(cp, out)) {
      ok = false;
      if (n == 0) {  // broken UTF-8: one character's worth of bytes is skipped
        n = 1;
        while (i + n < utf8.size() && (static_cast<uint8_t>(utf8[i + n]) & 0xC0) == 0x80) ++n;
      }
    }
    i += n;
  }
  return ok;
}

}  // namespace host
