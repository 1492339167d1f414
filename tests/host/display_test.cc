#include "host/display.hh"

#include <gtest/gtest.h>

#include <string>

#include "host/sjis.hh"
#include "host/vram.hh"

namespace {

std::string U(const char8_t* s) { return reinterpret_cast<const char*>(s); }

uint16_t left_half(uint16_t jis) { return static_cast<uint16_t>((jis & 0xFF) << 8 | ((jis >> 8) - 0x20)); }

// Writes Shift-JIS text as the screen layer does: a double-byte character as its two halves.
void put(int page, int row, int col, std::string_view sjis, uint8_t attr = 0xE1) {
  auto& v = host::vram();
  int cell = page * host::TextVram::PAGE_CELLS + (row - 1) * 80 + (col - 1);
  for (size_t i = 0; i < sjis.size(); ++i) {
    auto b = static_cast<uint8_t>(sjis[i]);
    if (host::is_lead(b) && i + 1 < sjis.size()) {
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

class RowText : public ::testing::Test {
 protected:
  void SetUp() override { host::vram_reset(); }
};

TEST_F(RowText, ShowsTheDisplayedPageInUtf8) {
  put(0, 3, 1, "ABC漢字ｶﾅ\\");
  put(1, 3, 1, "page one");
  std::string row = host::row_text(3);
  const std::string start = U(u8"ABC漢字ｶﾅ¥");
  EXPECT_EQ(row.substr(0, 17), start);
  EXPECT_EQ(row.substr(17), std::string(70, ' '));  // the rest of the 80 cells
  host::vram().displayed_page = 1;
  EXPECT_EQ(host::row_text(3).substr(0, 8), "page one");
  EXPECT_EQ(host::row_text(0, 3, 4, 4), U(u8"漢字"));
}

TEST_F(RowText, HalvesWithoutTheirPartnerAreBlank) {
  put(0, 1, 1, "漢");
  put(0, 1, 5, "字");
  auto& v = host::vram();
  v.chars[5] = 'x';     // 字 loses its right half
  v.chars[10] = v.chars[1];  // a right half alone
  v.chars[79] = v.chars[0];  // a left half in the last column
  EXPECT_EQ(host::row_text(0, 1, 1, 12), U(u8"漢") + "   x" + std::string(6, ' '));
  EXPECT_EQ(host::row_text(0, 1, 80, 1), " ");
}

TEST_F(RowText, SpansCutWideGlyphsToBlanks) {
  put(0, 2, 1, "a漢b");
  EXPECT_EQ(host::row_text(0, 2, 2, 1), " ");  // the left half alone in the span
  EXPECT_EQ(host::row_text(0, 2, 3, 2), " b");  // the right half alone
  EXPECT_EQ(host::row_text(0, 2, 1, 4), U(u8"a漢b"));
  EXPECT_EQ(host::row_text(0, 2, 79, 5), "  ");  // cut at the row's end
  EXPECT_EQ(host::row_text(0, 26, 1, 5), "");
}

TEST_F(RowText, FramesAndRuledLines) {
  auto& v = host::vram();
  const uint8_t frame[] = {0x9C, 0x95, 0x95, 0x9D};
  for (int i = 0; i < 4; ++i) v.chars[80 + i] = frame[i];
  const uint16_t ruled[] = {0x2C33, 0x2C25, 0x2C37};
  for (int i = 0; i < 3; ++i) {
    v.chars[160 + 2 * i] = left_half(ruled[i]);
    v.chars[161 + 2 * i] = left_half(ruled[i]) | 0x8000;
  }
  // (Expected texts outside the macros, which quote their arguments in CP932.)
  const std::string frame_line = U(u8"╭──╮"), ruled_line = U(u8" ┏━━━┓");
  EXPECT_EQ(host::row_text(0, 2, 1, 4), frame_line);
  EXPECT_EQ(host::row_text(0, 3, 1, 6), ruled_line);
}

TEST_F(RowText, InvisibleCellsAreBlank) {
  put(0, 4, 1, "ab漢", 0xE0);
  EXPECT_EQ(host::row_text(0, 4, 1, 4), "    ");
}

}  // namespace
