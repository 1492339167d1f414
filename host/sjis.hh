// SPDX-License-Identifier: MIT
// Shift-JIS byte strings: character boundaries, separators, and conversion to and from the
// terminal's UTF-8. Everything inside the programs is Shift-JIS; only host/ converts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// A lead byte starts a two-byte character (81h-9Fh, E0h-FCh).
constexpr bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Bytes of the character that starts at s[i]: 2 for a lead byte with a trail byte, else 1.
inline size_t char_length(std::string_view s, size_t i) {
  return i + 1 < s.size() && is_lead(static_cast<uint8_t>(s[i])) && s[i + 1] != '\0' ? 2 : 1;
}

// Whether every byte of s is below 80h (ASCII): then every byte is a character of its own, in
// Shift-JIS and in UTF-8 alike.
inline bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// The longest prefix of s of at most max_bytes bytes that does not cut a two-byte character.
size_t cut_at_char(std::string_view s, size_t max_bytes);

// Position of the last path separator ('/' or '\') of s at or after position `from`, walking
// the string by characters so that a trail byte 5Ch is never taken for a backslash; npos if none.
size_t last_separator(std::string_view s, size_t from = 0);

constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

// JIS X 0208 <-> Shift-JIS arithmetic (the standard rule).
uint16_t sjis_to_jis(uint8_t lead, uint8_t trail);
uint16_t jis_to_sjis(uint16_t jis);

// One code point appended to out in UTF-8.
void append_utf8(char32_t cp, std::string& out);

// Bytes of the UTF-8 character that byte b starts (1-4), or 0 for a byte that starts none.
size_t utf8_length(uint8_t b);
// The UTF-8 character at s[i]: its length with its code point in cp, or 0 when the bytes there
// are no whole, well-formed character (cut short, overlong, a surrogate, beyond U+10FFFF).
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp);

// Shift-JIS (CP932) to UTF-8. A byte that is not valid CP932 becomes U+FFFD.
std::string sjis_to_utf8(std::string_view sjis);

// UTF-8 to Shift-JIS (CP932). A character outside CP932 (or broken UTF-8) is left out and
// makes the result false.
bool utf8_to_sjis(std::string_view utf8, std::string& out);

// A character that terminals draw two columns wide (East Asian Wide and Fullwidth, emoji).
bool is_wide(char32_t cp);

}  // namespace host
