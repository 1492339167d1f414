// SPDX-License-Identifier: MIT
// The terminal's character set: which one it reads (from the locale), and text written in it
// and read from it. UTF-8 is the ordinary one; EUC-JP and Shift_JIS can hold the screen's
// Japanese as well, and a terminal in any other set is shown an ASCII warning instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

enum class TerminalCharset : uint8_t { Utf8, EucJp, ShiftJis, Other };

// The set a locale's codeset name (nl_langinfo(CODESET), or the part of a locale name after its
// dot) stands for: "UTF-8"/"utf8", "EUC-JP"/"eucJP", "SHIFT_JIS"/"SJIS"/"CP932", and Other
// for the rest (ASCII, Latin-1, ...).
TerminalCharset charset_of_codeset(std::string_view codeset);
// The set of the user's locale (LC_ALL, LC_CTYPE, LANG, the first one set), without changing
// this program's own locale: the set its name gives after the dot (ja_JP.eucJP, C.UTF-8), even
// where the system lacks that locale, for it is the user's word on what the terminal reads.
// A name without one (C, ja_JP) is asked of the C library; a locale it lacks is C, whose set is
// ASCII (Other).
TerminalCharset locale_charset();

// The set the terminal is taken to read, for the display, the console and the keys: the
// locale's until set otherwise (the display sets what its probe finds).
TerminalCharset terminal_charset();
void set_terminal_charset(TerminalCharset cs);

// Whether the set can hold the screen's Japanese (UTF-8, EUC-JP, Shift_JIS): the screen is
// drawn in it.
constexpr bool holds_japanese(TerminalCharset cs) { return cs != TerminalCharset::Other; }
// EUC-JP or Shift_JIS, whose double-byte characters terminals draw two columns wide (or narrow,
// in one set to draw ambiguous widths narrow), and which lack many of Unicode's glyphs.
constexpr bool japanese_set(TerminalCharset cs) {
  return cs == TerminalCharset::EucJp || cs == TerminalCharset::ShiftJis;
}

// Appends code point cp in the set (UTF-8 for Other); false, appending nothing, when the set
// has no such character.
bool append_encoded(char32_t cp, TerminalCharset cs, std::string& out);

// Shift-JIS text (the programs' own) in the set; what it lacks becomes '?'.
std::string sjis_to_terminal(std::string_view sjis, TerminalCharset cs);

// The character a terminal in set cs sent at s[i] (not ASCII, not a control byte): its length
// with its code point in cp; 0 when the bytes there may still be cut short (more may come), and
// a length with cp 0 for bytes that are no character (dropped).
size_t decode_terminal_char(std::string_view s, size_t i, TerminalCharset cs, char32_t& cp);

}  // namespace host
