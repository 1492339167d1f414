// SPDX-License-Identifier: MIT
// Glyphs of the PC-98 text screen in Unicode: what a terminal cell shows for a cell code.
//
// One-byte codes come from the character ROM (ASCII with the yen sign at 5Ch, half-width
// katakana, the graphic characters of 80h-9Fh and E0h-FFh). A double-byte character fills two
// cells: a wide glyph over both, or one glyph per cell where Unicode has only a one-column form
// (the ruled-line pieces, the NEC one-cell rows, Greek, most symbols).
#pragma once

#include "host/charset.hh"
#include "host/sjis.hh"  // append_utf8

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "pc98/vram.hh"

namespace host {

// How a glyph occupies terminal columns.
// - Narrow: one column in every terminal (ASCII, yen, half-width katakana).
// - Ambiguous: one column here, but two in terminals set to draw East Asian ambiguous-width
//   characters wide; the renderer draws it by the width the terminal gives it.
// - WideLeft / WideRight: a two-column glyph and the column its right half takes.
enum class GlyphKind : uint8_t { Narrow, Ambiguous, WideLeft, WideRight };

struct CellGlyph {
  char16_t cp = u' ';  // WideRight: 0
  GlyphKind kind = GlyphKind::Narrow;
};

// The two cells of a double-byte character. `alone` is set when the left glyph is still right
// with its right half missing (the one-cell rows, whose right half the ROM leaves blank).
struct PairGlyph {
  CellGlyph left, right;
  bool alone = false;
};

// The kind of a code point's glyph.
GlyphKind glyph_kind(char32_t cp);

// A one-byte cell code (high byte 0).
CellGlyph ank_glyph(uint8_t code);

// A double-byte character by its JIS code (row byte, column byte, each 21h-7Eh, and the rows
// 7Fh-98h that Shift-JIS leads F0h-FCh give, where CP932 keeps its IBM extensions); anything
// else, and codes without a glyph, give two blanks.
PairGlyph jis_glyph(uint16_t jis);

// SGR bits of a drawn cell: the PC-98 colour number (G R B) in bits 0-2 and these flags.
inline constexpr uint8_t SGR_REVERSE = 0x10, SGR_BLINK = 0x20, SGR_UNDERLINE = 0x40;
inline constexpr uint8_t SGR_SET = 0x80;
// The flags that make a space visible.
inline constexpr uint8_t SGR_SHOWS_BLANK = SGR_REVERSE | SGR_UNDERLINE;

// What one terminal cell shows. sgr 0 is a plain blank on the black background, whose
// foreground cannot be seen.
struct DrawnCell {
  char16_t cp = u' ';
  GlyphKind kind = GlyphKind::Narrow;
  uint8_t sgr = 0;
  bool operator==(const DrawnCell&) const = default;
};
using DrawnRow = std::array<DrawnCell, TextVram::COLS>;

// A TextAttr's SGR bits (SGR_SET included); invisible cells are drawn as plain blanks instead.
uint8_t sgr_of_attr(uint8_t attr);

// How the terminal draws glyphs of ambiguous East Asian width: one column or two.
enum class AmbiguousWidth : uint8_t { Narrow, Wide };

// Row `row` (0-24) of page `page` as the terminal shows it: a left half followed by its right
// half as one character, a half without its partner as a blank. Where ambiguous glyphs are
// narrow, a two-cell one is the glyph and a fill cell; where they are wide, it is one wide
// glyph, and a one-cell one becomes a one-column stand-in. In a Japanese character set, a glyph
// the set cannot write (or not in one column where one is all it has) becomes a stand-in too.
void draw_row(const TextVram& v, int page, int row, DrawnRow& out,
              AmbiguousWidth ambiguous = AmbiguousWidth::Narrow,
              TerminalCharset charset = TerminalCharset::Utf8);
// The cells in UTF-8; a wide glyph cut by either end of the span is a blank.
std::string drawn_text(std::span<const DrawnCell> cells);

}  // namespace host
