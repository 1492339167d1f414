// SPDX-License-Identifier: MIT
#include "pc98/glyphs.hh"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "host/cp932.hh"
#include "host/sjis.hh"

namespace host {

namespace {

// --- One-byte codes ---------------------------------------------------------------------------

// 80h-9Fh and E0h-FFh as the character ROM draws them. 94h and 97h are a single pixel row or
// column in the ROM; the eighth blocks are the nearest. F1h-F7h are kanji squeezed into one
// cell, which Unicode cannot show in one column: 円 becomes the yen sign, the others '?'.
constexpr std::array<char16_t, 32> GRAPHIC_80 = {
    u'▁', u'▂', u'▃', u'▄', u'▅', u'▆', u'▇', u'█', u'▏', u'▎', u'▍', u'▌', u'▋', u'▊', u'▉', u'┼',
    u'┴', u'┬', u'┤', u'├', u'▔', u'─', u'│', u'▕', u'┌', u'┐', u'└', u'┘', u'╭', u'╮', u'╰', u'╯'};
constexpr std::array<char16_t, 32> GRAPHIC_E0 = {u'═', u'╞', u'╪', u'╡', u'◢',  u'◣', u'◥', u'◤',
                                                 u'♠', u'♥', u'♦', u'♣', u'●',  u'○', u'╱', u'╲',
                                                 u'╳', u'¥', u'?', u'?', u'?',  u'?', u'?', u'?',
                                                 u' ', u' ', u' ', u' ', u'\\', u' ', u' ', u' '};

char16_t ank_code_point(uint8_t b) {
  if (b == 0x00) return u' ';
  if (b <= 0x1B) return static_cast<char16_t>(0x2400 + b);  // the ROM's two-letter pictures
  if (b <= 0x1F) return std::array<char16_t, 4>{u'→', u'←', u'↑', u'↓'}[b - 0x1C];
  if (b == 0x5C) return u'¥';  // the ROM has no backslash here (it is at FCh)
  if (b <= 0x7E) return b;
  if (b == 0x7F || b == 0xA0) return u' ';
  if (b <= 0x9F) return GRAPHIC_80[b - 0x80];
  if (b <= 0xDF) return static_cast<char16_t>(0xFF61 + (b - 0xA1));
  return GRAPHIC_E0[b - 0xE0];
}

// --- Double-byte codes ------------------------------------------------------------------------

constexpr unsigned JIS_FIRST = 0x21, JIS_LAST = 0x7E;

// The left arm of the ruled-line pieces U+2500-254B, in Unicode order: '-' none, 'l' light,
// 'h' heavy, '=' a horizontal piece (both halves are the piece itself).
constexpr std::string_view LEFT_ARMS =
    "==--==--==--"       // 2500-250B lines and dashes
    "----lhlh----lhlh"   // 250C-251B corners
    "--------lhlllhhh"   // 251C-252B tees right, tees left
    "lhlhlhlhlhlhlhlh"   // 252C-253B tees down, tees up
    "lhlhlllhlhlhhhlh";  // 253C-254B crosses
static_assert(LEFT_ARMS.size() == 76);

// The two kana rows of JIS 2A60h-2A7Eh: small and voiced katakana the ROM draws in one cell.
// Unicode has them only full width, which fits the character's two cells exactly.
constexpr std::u16string_view KANA_2A60 =
    u"ヰヱヮヵヶヴガギグゲゴザジズゼゾダヂヅデドバパビピブプベペボポ";
static_assert(KANA_2A60.size() == 31);

// Row 2Bh beyond its ruled-line pieces (2B24h-2B6Fh): quotes, brackets and a bar.
constexpr std::u16string_view ROW_2B_HEAD = u" 〝〟";                      // 2B21-2B23
constexpr std::u16string_view ROW_2B_TAIL = u"’”‘“〔〕〈〉《》『』【】―";  // 2B70-2B7E
static_assert(ROW_2B_TAIL.size() == 15);

CellGlyph cell_of(char32_t cp) { return {static_cast<char16_t>(cp), glyph_kind(cp)}; }

PairGlyph blank_pair() { return {}; }

PairGlyph wide_pair(char32_t cp) {
  return {{static_cast<char16_t>(cp), GlyphKind::WideLeft}, {0, GlyphKind::WideRight}, false};
}

// A glyph of one column on a two-cell character: a wide one spans both cells, a one-column one
// sits in the left cell beside a blank.
PairGlyph padded_pair(char32_t cp, bool alone) {
  if (glyph_kind(cp) == GlyphKind::WideLeft) return wide_pair(cp);
  return {cell_of(cp), cell_of(u' '), alone};
}

// A two-cell ruled-line piece. The ROM draws its vertical stroke at the first pixel column of
// the right half, so the piece goes in the right cell and its left arm (or a blank) in the
// left one: ┏━┓ drawn as " ┏━━━┓" keeps every vertical in the same column and the lines joined.
PairGlyph ruled_pair(char32_t cp) {
  char arm = LEFT_ARMS[cp - 0x2500];
  char32_t left = arm == 'l' ? U'─' : arm == 'h' ? U'━' : arm == '=' ? cp : U' ';
  return {cell_of(left), cell_of(cp), false};
}

bool is_ruled_piece(char32_t cp) { return cp >= 0x2500 && cp <= 0x254B; }

// The NEC rows that CP932 lacks: 29h (one-cell ASCII), 2Ah (one-cell katakana), 2Bh (one-cell
// ruled lines and signs), 2Ch (two-cell ruled lines).
PairGlyph nec_pair(unsigned row, unsigned col) {
  unsigned n = col - JIS_FIRST;
  switch (row) {
    case 0x29:
      if (col == 0x5C) return padded_pair(U'¥', true);
      if (col == 0x7E) return padded_pair(U'‾', true);
      return padded_pair(col, true);
    case 0x2A:
      if (col <= 0x5F) return padded_pair(0xFF61 + n, true);
      return wide_pair(KANA_2A60[col - 0x60]);
    case 0x2B:
      if (col <= 0x23) return padded_pair(ROW_2B_HEAD[n], true);
      if (col <= 0x6F) return padded_pair(0x2500 + (col - 0x24), true);
      return padded_pair(ROW_2B_TAIL[col - 0x70], true);
    default:  // 0x2C
      if (col < 0x24 || col > 0x6F) return blank_pair();
      return ruled_pair(0x2500 + (col - 0x24));
  }
}

PairGlyph cp932_pair(char32_t cp) {
  if (cp == 0 || cp < 0x20 || (cp >= 0xE000 && cp <= 0xF8FF)) return blank_pair();  // user-defined
  if (is_ruled_piece(cp)) return ruled_pair(cp);
  return padded_pair(cp, false);
}

// The glyph of a double-byte character, from CP932's character or the NEC rows it lacks.
PairGlyph pair_of(unsigned row, unsigned col) {
  if (row >= 0x29 && row <= 0x2C) return nec_pair(row, col);
  if (row == 0x76 || row == 0x77) return blank_pair();  // the user-defined characters: no font here
  return cp932_pair(cp932_by_jis(row, col));
}

bool in(char32_t cp, char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; }

}  // namespace

GlyphKind glyph_kind(char32_t cp) {
  if (in(cp, 0x20, 0x7E) || cp == 0xA5 || in(cp, 0xFF61, 0xFF9F)) return GlyphKind::Narrow;
  // Neutral: never widened by a terminal.
  if (in(cp, 0x2401, 0x241B) || cp == 0x2666 || in(cp, 0x2590, 0x2591) || in(cp, 0x2596, 0x259F) ||
      in(cp, 0x254C, 0x254F) || in(cp, 0x2574, 0x257F)) {
    return GlyphKind::Narrow;
  }
  return is_wide(cp) ? GlyphKind::WideLeft : GlyphKind::Ambiguous;
}

CellGlyph ank_glyph(uint8_t code) {
  static const std::array<CellGlyph, 256> table = [] {
    std::array<CellGlyph, 256> t;
    for (int b = 0; b < 256; ++b) t[b] = cell_of(ank_code_point(static_cast<uint8_t>(b)));
    return t;
  }();
  return table[code];
}

PairGlyph jis_glyph(uint16_t jis) {
  unsigned row = jis >> 8, col = jis & 0xFF;
  if (row < CP932_JIS_ROW_FIRST || row > CP932_JIS_ROW_LAST || col < JIS_FIRST || col > JIS_LAST)
    return blank_pair();
  return pair_of(row, col);
}

// --- Cells as a terminal draws them ----------------------------------------------------------

uint8_t sgr_of_attr(uint8_t attr) {
  uint8_t sgr = SGR_SET | (attr >> 5);
  if (attr & 0x04) sgr |= SGR_REVERSE;
  if (attr & 0x02) sgr |= SGR_BLINK;
  if (attr & 0x08) sgr |= SGR_UNDERLINE;
  return sgr;
}

namespace {

constexpr int COLS = TextVram::COLS;
const DrawnCell BLANK{};

DrawnCell drawn(CellGlyph g, uint8_t attr) {
  if ((attr & 0x01) == 0) return BLANK;  // not visible
  DrawnCell d{g.cp, g.kind, sgr_of_attr(attr)};
  if (g.cp == u' ' && (d.sgr & SGR_SHOWS_BLANK) == 0) d.sgr = 0;
  return d;
}

// A one-column stand-in for an ambiguous glyph that must fit one cell of a terminal that draws
// such glyphs two columns wide.
char16_t narrow_stand_in(char16_t cp) {
  // clang-format off
  switch (cp) {
    case u'─': case u'━': case u'┄': case u'┅': case u'┈': case u'┉': case u'▔': return u'-';
    case u'═': return u'=';
    case u'│': case u'┃': case u'┆': case u'┇': case u'┊': case u'┋': case u'║': return u'|';
    case u'╱': case u'◢': case u'◤': return u'/';
    case u'╲': case u'◣': case u'◥': return u'\\';
    case u'╳': return u'X';
    case u'▁': return u'_';
    case u'→': return u'>';
    case u'←': return u'<';
    case u'↑': return u'^';
    case u'↓': return u'v';
    case u'○': return u'o';
    case u'‾': return u'~';
    case u'¥': return u'\\';
    default: break;
  }
  // clang-format on
  if (cp >= 0x2500 && cp <= 0x257F) return u'+';  // corners, tees and crosses
  if (cp >= 0x2580 && cp <= 0x259F) return u'#';  // blocks
  return u'*';
}

// A glyph the terminal's Japanese character set cannot write, or not in the columns it has, gets
// a stand-in that it can: ASCII in one column, the geta mark in two.
void fit_charset(DrawnCell& d, GlyphKind kind, TerminalCharset cs) {
  if (d.cp < 0x80 || d.kind == GlyphKind::WideRight) return;
  std::string scratch;
  if (d.kind == GlyphKind::WideLeft) {
    if (!append_encoded(d.cp, cs, scratch)) d.cp = u'〓';
    return;
  }
  // One column: a narrow glyph must be one of the set's one-column characters (half-width
  // katakana); an ambiguous one may be a double-byte one, which the terminal draws narrow.
  const bool fits = kind == GlyphKind::Narrow ? d.cp >= 0xFF61 && d.cp <= 0xFF9F
                                              : append_encoded(d.cp, cs, scratch);
  if (!fits) d.cp = narrow_stand_in(d.cp);
}

}  // namespace

void draw_row(const TextVram& v, int page, int row, DrawnRow& out, AmbiguousWidth ambiguous,
              TerminalCharset charset) {
  const bool wide = ambiguous == AmbiguousWidth::Wide;
  const int base = (page ? TextVram::PAGE_CELLS : 0) + row * COLS;
  for (int c = 0; c < COLS;) {
    uint16_t code = v.chars[base + c];
    auto attr = static_cast<uint8_t>(v.attrs[base + c]);
    unsigned high = code >> 8;
    if (high == 0) {
      out[c++] = drawn(ank_glyph(static_cast<uint8_t>(code)), attr);
      continue;
    }
    if (high >= 0x80) {  // a right half whose left half is not before it
      out[c++] = BLANK;
      continue;
    }
    PairGlyph g = jis_glyph(static_cast<uint16_t>(((code & 0x7F) + 0x20) << 8 | high));
    if (c + 1 < COLS && v.chars[base + c + 1] == (code | 0x8000)) {
      if (wide && (g.left.kind == GlyphKind::Ambiguous || g.right.kind == GlyphKind::Ambiguous)) {
        // One wide glyph over both cells: a ruled piece's own glyph is in its right cell.
        char16_t cp = g.right.kind == GlyphKind::Ambiguous ? g.right.cp : g.left.cp;
        g.left = {cp, GlyphKind::WideLeft};
        g.right = {0, GlyphKind::WideRight};
      }
      out[c] = drawn(g.left, attr);
      out[c + 1] = drawn(g.right, attr);
      if (out[c].kind == GlyphKind::WideLeft) out[c + 1].sgr = out[c].sgr;
      c += 2;
    } else {
      out[c++] = g.alone ? drawn(g.left, attr) : BLANK;
    }
  }
  const bool japanese = japanese_set(charset);
  for (DrawnCell& d : out) {
    const GlyphKind kind = d.kind;
    if (kind == GlyphKind::Ambiguous) {
      // Narrow: an ordinary one-column glyph. Wide: it must still fit its one cell.
      d.kind = GlyphKind::Narrow;
      if (wide) d.cp = narrow_stand_in(d.cp);
    }
    if (japanese) fit_charset(d, kind, charset);
  }
}

std::string drawn_text(std::span<const DrawnCell> cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    const DrawnCell& d = cells[i];
    if (d.kind == GlyphKind::WideRight) {
      if (i == 0) out += ' ';
      continue;
    }
    if (d.kind == GlyphKind::WideLeft && i + 1 == cells.size()) {
      out += ' ';
      continue;
    }
    append_utf8(d.cp, out);
  }
  return out;
}

}  // namespace host
