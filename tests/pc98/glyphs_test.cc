// SPDX-License-Identifier: MIT
#include "pc98/glyphs.hh"

#include <gtest/gtest.h>

#include <string>

#include "host/sjis.hh"

namespace {

std::string U(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::string text(host::CellGlyph g) {
  std::string s;
  if (g.kind != host::GlyphKind::WideRight) host::append_utf8(g.cp, s);
  return s;
}

std::string text(host::PairGlyph g) { return text(g.left) + text(g.right); }

TEST(Glyphs, OneByteCodesFollowTheRom) {
  using K = host::GlyphKind;
  struct Case {
    uint8_t code;
    const char8_t* glyph;
    K kind;
    // clang-format off
  } cases[] = {
      {0x41, u8"A", K::Narrow},      {0x5C, u8"¥", K::Narrow},  // no backslash at 5Ch
      {0x7E, u8"~", K::Narrow},      {0xFC, u8"\\", K::Narrow},  // the backslash is here
      {0x7F, u8" ", K::Narrow},      {0x00, u8" ", K::Narrow},
      {0x95, u8"─", K::Ambiguous},   {0x96, u8"│", K::Ambiguous},
      {0x98, u8"┌", K::Ambiguous},   {0x9B, u8"┘", K::Ambiguous},
      {0x9C, u8"╭", K::Ambiguous},   {0x9D, u8"╮", K::Ambiguous},  // the FrameSet corners
      {0x9E, u8"╰", K::Ambiguous},   {0x9F, u8"╯", K::Ambiguous},  // are rounded
      {0x80, u8"▁", K::Ambiguous},   {0x87, u8"█", K::Ambiguous},
      {0xE0, u8"═", K::Ambiguous},   {0xEA, u8"♦", K::Narrow},
      {0xA1, u8"｡", K::Narrow},      {0xB1, u8"ｱ", K::Narrow},
      {0xDF, u8"ﾟ", K::Narrow},      {0xA0, u8" ", K::Narrow},
      {0x1C, u8"→", K::Ambiguous},   {0x0D, u8"␍", K::Narrow},
  };
  // clang-format on
  for (const Case& c : cases) {
    host::CellGlyph g = host::ank_glyph(c.code);
    EXPECT_EQ(text(g), U(c.glyph)) << std::hex << int(c.code);
    EXPECT_EQ(g.kind, c.kind) << std::hex << int(c.code);
  }
}

TEST(Glyphs, DoubleByteCodesFillTwoCells) {
  struct Case {
    uint16_t jis;
    const char8_t* cells;  // left cell then right cell; a wide glyph once for both
    // clang-format off
  } cases[] = {
      {0x3441, u8"漢"},   {0x2422, u8"あ"},   {0x2121, u8"　"},
      {0x2621, u8"Α "},   // Greek: one column and a blank
      {0x2D21, u8"① "},   // NEC row 13 through CP932
      {0x2D3F, u8"  "},   // a hole in CP932
      {0x7621, u8"  "},   // user-defined characters
      {0x2821, u8"──"},   // JIS row 8 through CP932, as a two-cell piece
      // Row 2Ch, the two-cell ruled lines of the main screen: heavy, the piece in the right
      // cell and its left arm in the left one.
      {0x2C25, u8"━━"},   {0x2C27, u8" ┃"},   {0x2C33, u8" ┏"},   {0x2C37, u8"━┓"},
      {0x2C3B, u8" ┗"},   {0x2C3F, u8"━┛"},   {0x2C47, u8" ┣"},   {0x2C4F, u8"━┫"},
      {0x2C57, u8"━┳"},   {0x2C5F, u8"━┻"},   {0x2C6F, u8"━╋"},
      {0x2C24, u8"──"},   {0x2C30, u8" ┌"},   {0x2C35, u8"━┑"},   {0x2C29, u8"┅┅"},
      {0x2C21, u8"  "},   {0x2C70, u8"  "},
      // The one-cell rows: a glyph in the left cell, the right one blank.
      {0x2941, u8"A "},   {0x295C, u8"¥ "},   {0x297E, u8"‾ "},   {0x2A31, u8"ｱ "},
      {0x2A66, u8"ガ"},   {0x2A60, u8"ヰ"},   {0x2B24, u8"─ "},   {0x2B27, u8"┃ "},
      {0x2B22, u8"〝"},   {0x2B7C, u8"【"},   {0x2B72, u8"‘ "},
      {0x2020, u8"  "},   {0x7F21, u8"  "},   // not JIS at all
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(text(host::jis_glyph(c.jis)), U(c.cells)) << std::hex << c.jis;
}

// Every double-byte character of CP932 shows as the character the system's converter gives for
// it: the compiled-in table against iconv, over every lead and trail byte.
TEST(Glyphs, EveryCp932CharacterShows) {
  int checked = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!host::is_lead(static_cast<uint8_t>(lead))) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      char sjis[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      std::u32string want;
      for (std::string utf8 = host::sjis_to_utf8(std::string_view(sjis, 2)); !utf8.empty();) {
        char32_t cp = static_cast<uint8_t>(utf8[0]);
        size_t n = cp < 0x80 ? 1 : cp < 0xE0 ? 2 : cp < 0xF0 ? 3 : 4;
        cp &= n == 1 ? 0x7F : n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07;
        for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<uint8_t>(utf8[k]) & 0x3F);
        want += cp;
        utf8.erase(0, n);
      }
      uint16_t jis = host::sjis_to_jis(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      unsigned row = jis >> 8;
      if (want.size() != 1 || want[0] == 0xFFFD || (want[0] >= 0xE000 && want[0] <= 0xF8FF) ||
          (row >= 0x29 && row <= 0x2C))
        continue;  // no character, a user-defined one, or one of NEC's own rows
      host::PairGlyph g = host::jis_glyph(jis);
      bool piece = want[0] >= 0x2500 && want[0] <= 0x254B;  // drawn in the right cell
      EXPECT_EQ(static_cast<char32_t>(piece ? g.right.cp : g.left.cp), want[0])
          << std::hex << lead << ' ' << trail;
      ++checked;
    }
  }
  EXPECT_GT(checked, 7000);
  // The NEC-selected and IBM extensions among them.
  struct Case {
    uint16_t jis;
    const char8_t* cells;
  } cases[] = {{host::sjis_to_jis(0xFB, 0xFC), u8"髙"},
               {host::sjis_to_jis(0xFA, 0x40), u8"ⅰ "},
               {host::sjis_to_jis(0xEE, 0xEF), u8"ⅰ "},
               {host::sjis_to_jis(0xED, 0x40), u8"纊"}};
  for (const Case& c : cases)
    EXPECT_EQ(text(host::jis_glyph(c.jis)), U(c.cells)) << std::hex << c.jis;
}

TEST(Glyphs, KindsOfDoubleByteCells) {
  using K = host::GlyphKind;
  host::PairGlyph kanji = host::jis_glyph(0x3441);
  EXPECT_EQ(kanji.left.kind, K::WideLeft);
  EXPECT_EQ(kanji.right.kind, K::WideRight);
  EXPECT_FALSE(kanji.alone);
  host::PairGlyph piece = host::jis_glyph(0x2C37);
  EXPECT_EQ(piece.left.kind, K::Ambiguous);
  EXPECT_EQ(piece.right.kind, K::Ambiguous);
  EXPECT_TRUE(host::jis_glyph(0x2A31).alone);   // one-cell rows stand without their right half
  EXPECT_FALSE(host::jis_glyph(0x2A66).alone);  // but not when drawn over both cells
}

TEST(Glyphs, Utf8Encoding) {
  std::string s;
  for (char32_t cp : {U'A', U'¥', U'─', U'漢', U'\U0001F600'}) host::append_utf8(cp, s);
  const std::string want = U(u8"A¥─漢😀");  // outside the macro: it quotes its arguments in CP932
  EXPECT_EQ(s, want);
}

}  // namespace

// The wide ranges at their edges: the first and last character of a range, and the ones beside.
TEST(Glyphs, WideAtTheEdgesOfItsRanges) {
  const struct {
    char32_t cp;
    bool wide;
  } cases[] = {
      {0x10FF, false}, {0x1100, true},  {0x115F, true},   {0x1160, false}, {0x2E7F, false},
      {0x2E80, true},  {0x303E, true},  {0x303F, false},  {0x3040, false}, {0x3041, true},
      {0x4E00, true},  {0x9FFF, true},  {0xA4CF, true},   {0xA4D0, false}, {0xFF60, true},
      {0xFF61, false}, {0x3FFFD, true}, {0x3FFFE, false}, {0x20, false},   {0x10FFFF, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::is_wide(c.cp), c.wide) << std::hex << static_cast<unsigned>(c.cp);
}
