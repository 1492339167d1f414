// SPDX-License-Identifier: MIT
#include "screen/text.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/console.hh"
#include "pc98/vram.hh"
#include "tests/screen/cells.hh"
#include "tests/support/support.hh"

// Found by argument lookup, so vectors of moves compare and print.
namespace host {
// Checks window text output by running the screen functions against the display memory and reading
// back characters, attributes, the text cursor and the block moves reported. The functions share
// one screen state holding the window's origin and size, cursor, attribute and fill character;
// tests set it through window() and locate() or directly. Positions passed in are 1-based, while
// the stored cursor and the rows and columns of a move are 0-based. The two operators here serve
// the comparison of move lists and their printing when a test fails.
bool operator==(const VramMove& a, const VramMove& b) {
  return a.page == b.page && a.top == b.top && a.bottom == b.bottom && a.left == b.left &&
         a.right == b.right && a.n == b.n;
}
void PrintTo(const VramMove& m, std::ostream* os) {
  *os << "{page " << m.page << ", rows " << m.top << "-" << m.bottom << ", cols " << m.left << "-"
      << m.right << ", n " << m.n << "}";
}
}  // namespace host

namespace {

using screen::scr;

// Plain literals here hold Shift-JIS, two bytes for 漢, while cells::text returns UTF-8, so
// expected Japanese text goes through this first.
std::string utf(const char* sjis) { return testsupport::u8(sjis); }

class TextTest : public ::testing::Test {
 protected:
  // After the reset the window is the whole 80-column screen with attribute E1h and the cursor at
  // its first cell; tests that never call window() rely on that.
  void SetUp() override {
    host::vram_reset();
    screen::screen_reset();
  }

  // Makes the current window w by h cells with its top-left at screen column col, row row
  // (1-based), as a pop-up would.
  static void window(int col, int row, int w, int h) {
    // window(6, 3, 10, 3) gives origin 2 * 80 + 5 = 165. The cursor is left as it was, so a test
    // that has already written text must reset the screen or call locate().
    scr().origin = (row - 1) * 80 + (col - 1);
    scr().win_width = static_cast<int16_t>(w);
    scr().win_height = static_cast<int16_t>(h);
  }

  // Writes each string at the start of a window row, straight into the cells.
  static void fill_rows(const std::vector<std::string>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t i = 0; i < rows[r].size(); ++i) {
        // The cast keeps a byte above 7Fh from being sign-extended into a double-byte cell code.
        // Attributes and the cursor stay untouched.
        host::vram().chars[scr().origin + r * 80 + i] = static_cast<uint8_t>(rows[r][i]);
      }
    }
  }

  // Row r (0-based) of the current window as text.
  static std::string window_row(int r) {
    // Origin 165 turns back into row 165 / 80 + 1 = 3 and column 165 % 80 + 1 = 6. Trailing blanks
    // are kept, so expected rows must be padded to the window's width.
    int cell = scr().origin + r * 80;
    return cells::text(cell / 80 + 1, cell % 80 + 1, scr().win_width);
  }

  static std::pair<int, int> cursor() { return {scr().cur_col, scr().cur_row}; }
};

TEST_F(TextTest, CellCodesFollowTheJisRuleAndRoundTrip) {
  struct Case {
    uint8_t lead, trail;
    uint16_t cell;
  };
  // A cell code is the JIS low byte above the JIS high byte less 20h: 2422h gives 22h and 24h -
  // 20h = 04h, so 2204h.
  const Case cases[] = {
      {0x81, 0x40, 0x2101},  // full-width space, JIS 2121h
      {0x81, 0x9F, 0x2102},  // trail above 9Eh: the even row, JIS 2221h
      {0x82, 0xA0, 0x2204},  // あ, JIS 2422h
      {0x88, 0x9F, 0x2110},  // 亜, JIS 3021h
      {0xE0, 0x40, 0x213F},  // lead above 9Fh, JIS 5F21h
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screen::sjis_to_cell(c.lead, c.trail), c.cell) << std::hex << +c.lead << +c.trail;
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!host::is_lead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      uint16_t cell = screen::sjis_to_cell(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      // Codes below 100h are one-byte characters and bit 15 marks a right half, so a left half has
      // to stay between the two.
      ASSERT_TRUE(cell >= 0x100 && cell < 0x8000) << std::hex << lead << " " << trail;
      uint8_t l = 0, t = 0;
      screen::cell_to_sjis(cell, l, t);
      ASSERT_EQ((l << 8) | t, (lead << 8) | trail);
      uint8_t rl = 0, rt = 0;  // the right half names the same character
      screen::cell_to_sjis(cell | 0x8000, rl, rt);
      ASSERT_EQ((rl << 8) | rt, (lead << 8) | trail);
    }
  }
}

// Out-of-range positions are pulled to the nearest edge instead of being refused: in this 10 by 3
// window (200, 200) becomes column 9, row 2, and zero or negative values become 0.
TEST_F(TextTest, LocateClampsIntoTheWindow) {
  window(6, 3, 10, 3);
  struct Case {
    int x, y, col, row;
  };
  const Case cases[] = {{0, 0, 0, 0}, {-5, -3, 0, 0}, {1, 1, 0, 0},
                        {4, 2, 3, 1}, {10, 3, 9, 2},  {200, 200, 9, 2}};
  for (const Case& c : cases) {
    screen::locate(c.x, c.y);
    EXPECT_EQ(cursor(), std::make_pair(c.col, c.row)) << c.x << "," << c.y;
  }
}

TEST_F(TextTest, FieldOutputStopsAtTheRunAndAtControls) {
  struct Case {
    const char* text;
    int n;
    const char* shown;  // '-' is the blank code
    size_t stop;        // bytes of text consumed
    int used;
    bool line_feed;
  };
  // FDh takes a count byte and draws that many blanks, TAB draws four, FFh draws the next byte as
  // it is, and other control bytes are skipped. A blank run has to leave a cell over: "ab", TAB,
  // "c" fits in 7 cells (2 + 4 + 1), but in 6 the TAB would reach the end, so output stops with
  // the TAB consumed and 2 cells used. A line feed also ends output and is consumed.
  const Case cases[] = {
      {"\xFD\x0D"
       "abc",
       20, "-------------abc", 5, 16, false},
      {"\xFD\x0D"
       "abc",
       13, "", 2, 0, false},  // a blank run must leave a cell over
      {"ab\tc", 7, "ab----c", 4, 7, false},
      {"ab\tc", 6, "ab", 3, 2, false},
      {"a\nb", 5, "a", 2, 1, true},
      {"a\xFF\x41"
       "b",
       5, "aAb", 4, 3, false},
      {"a\x01"
       "b",
       5, "ab", 3, 2, false},
      {"ab\x82", 5, "ab", 3, 2, false},  // a lead byte before the end is not drawn
      {"ab\xFD", 5, "ab", 3, 2, false},
      {"abc", 3, "abc", 3, 3, false},
      {"abcd", 3, "abc", 3, 3, false},
      {"漢字", 3, "漢", 2, 2, false},  // the second character is not split
      {"ab", 0, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    host::vram_reset();
    // Both results start with a wrong value, so the checks fail if field_output leaves either
    // unset.
    int used = -1;
    bool lf = !c.line_feed;
    const char* rest = screen::field_output(c.text, cells::index(2, 1), c.n, 0xA1, '-', &used, &lf);
    SCOPED_TRACE(utf(c.text) + " in " + std::to_string(c.n));
    EXPECT_EQ(cells::text(2, 1, c.used), utf(c.shown));
    EXPECT_EQ(cells::code(2, 1 + c.used), 0x20);  // nothing written past the text
    EXPECT_EQ(rest - c.text, static_cast<ptrdiff_t>(c.stop));
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(lf, c.line_feed);
  }
}

// FEh sets the attribute for what follows, and FEh FFh goes back to the one passed in, A1h. The
// count pointer may be null.
TEST_F(TextTest, FieldOutputAttributePairs) {
  screen::field_output(
      "a\xFE\x41"
      "b\xFE\xFF"
      "c\t",
      cells::index(1, 1), 10, 0xA1, '-', nullptr);
  EXPECT_EQ(cells::text(1, 1, 7), "abc----");
  const uint16_t want[] = {0xA1, 0x41, 0xA1, 0xA1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cells::attr(1, 1 + i), want[i]) << i;
}

// put_field returns the text it did not consume and fills what is left of the run with fill_char:
// 13 blanks and "abc" use 16 of 20 cells, so four more are filled. The cursor does not move.
TEST_F(TextTest, PutFieldFillsTheRestOfTheRun) {
  scr().fill_char = '*';
  screen::locate(1, 1);
  EXPECT_STREQ(screen::put_field("\xFD\x0D"
                                 "abc",
                                 20, 0xE1),
               "");
  EXPECT_EQ(cells::text(1, 1, 21), "*************abc**** ");

  EXPECT_STREQ(screen::put_field("\xFD\x0D"
                                 "abc",
                                 13, 0xE1),
               "abc");
  EXPECT_EQ(cells::text(1, 1, 14), "*************a");  // the field ends before the 14th cell

  // A double-byte character that would need the last single cell is left for the caller, and
  // the cell is filled in the field's attribute, not one set by FEh.
  EXPECT_STREQ(screen::put_field("\xFE\x41"
                                 "ab漢",
                                 3, 0xC5),
               "漢");
  // The fourth cell is left over from the call before; this run covers three.
  EXPECT_EQ(cells::text(1, 1, 4), "ab**");
  EXPECT_EQ(cells::attr(1, 2), 0x41);
  EXPECT_EQ(cells::attr(1, 3), 0xC5);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  // Blanks of TAB inside the text are in the attribute FEh set (unlike a frame title's).
  screen::put_field(
      "\xFE\x41"
      "a\tb",
      8, 0xC5);
  EXPECT_EQ(cells::attr(1, 3), 0x41);

  // The run is cut at the window's right edge.
  screen::locate(79, 2);
  // From column 79 two cells remain, so the run of 10 is cut to 2 and "cdef" comes back. The next
  // row stays blank because a field does not wrap.
  EXPECT_STREQ(screen::put_field("abcdef", 10, 0xE1), "cdef");
  EXPECT_EQ(cells::text(2, 79, 2), "ab");
  EXPECT_EQ(cells::code(3, 1), 0x20);
}

// Unlike put_field, put_at leaves the rest of the row as it was, hence the x cells. From column 8
// of 10 three cells remain, so "def" is returned. A line feed ends the output and is consumed,
// which gives s + 3.
TEST_F(TextTest, PutAtWritesOneLineAndLeavesTheRestOfTheRun) {
  window(6, 3, 10, 3);
  fill_rows({"xxxxxxxxxx", "xxxxxxxxxx"});
  scr().cur_attr = 0x41;
  EXPECT_STREQ(screen::put_at(8, 1, "abcdef"), "def");
  EXPECT_EQ(window_row(0), "xxxxxxxabc");
  EXPECT_EQ(cells::attr(3, 13), 0x41);
  const char* s = "ab\ncd";
  EXPECT_EQ(screen::put_at(2, 2, s), s + 3);
  EXPECT_EQ(window_row(1), "xabxxxxxxx");
  EXPECT_EQ(screen::put_at(11, 1, s), s);  // beyond the window: nothing
  EXPECT_EQ(cells::code(3, 16), 0x20);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

// The result is the length in bytes of the formatted text, not the cells shown: 254 comes back
// although the row holds 80.
TEST_F(TextTest, PrintAtFormatsAndCutsTextTooLongForItsBuffer) {
  EXPECT_EQ(screen::print_at(40, 1, "%3d/%3d曲目", 1, 25), 11);
  EXPECT_EQ(cells::text(1, 40, 11), utf("  1/ 25曲目"));

  // 300 double-byte characters: the buffer keeps 127 of them (254 bytes), never a lone lead
  // byte, and the row shows as many as fit.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "漢";
  EXPECT_EQ(screen::print_at(1, 2, "%s", many.c_str()), 254);
  EXPECT_EQ(screen::print_at(1, 3, "a%s", many.c_str()), 255);
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "漢";
  EXPECT_EQ(cells::row(2), utf(forty.c_str()));
  // One cell for a and 39 characters of two make 79; a fortieth does not fit into the last cell,
  // which stays blank.
  EXPECT_EQ(cells::row(3), utf(("a" + forty.substr(0, 78) + " ").c_str()));
}

// The cursor wraps as soon as a row is full, not when the next character comes. Thirty characters
// in a 10 by 3 window therefore scroll at once and leave the bottom row empty.
TEST_F(TextTest, FlowingOutputWrapsAndScrollsAtTheBottom) {
  screen::put_text(std::string(80, 'a').c_str());
  EXPECT_EQ(cursor(), std::make_pair(0, 1));
  EXPECT_TRUE(host::vram_take_moves().empty());

  host::vram_reset();
  // The first part left the cursor on row 1, and window() would keep it there.
  screen::screen_reset();
  window(6, 3, 10, 3);
  screen::put_text("0123456789abcdefghijKLMNOPQRST");
  EXPECT_EQ(window_row(0), "abcdefghij");
  EXPECT_EQ(window_row(1), "KLMNOPQRST");
  EXPECT_EQ(window_row(2), "          ");
  EXPECT_EQ(cursor(), std::make_pair(0, 2));
  // Screen rows 2 to 4 and columns 5 to 14 are the window itself, counted from 0; n is positive
  // for a move up. Taking the moves also empties the list.
  EXPECT_EQ(host::vram_take_moves(), (std::vector<host::VramMove>{{0, 2, 4, 5, 14, 1}}));
  for (int row : {2, 6}) EXPECT_EQ(cells::text(row, 5, 12), "            ") << row;
  EXPECT_EQ(cells::code(3, 5), 0x20);
  EXPECT_EQ(cells::code(3, 16), 0x20);

  screen::locate(5, 3);  // LF on the bottom row scrolls as well
  screen::put_text("x\ny");
  EXPECT_EQ(window_row(1), "    x     ");
  EXPECT_EQ(window_row(2), "y         ");
}

// With a single cell left in the row, that cell gets fill_char in the current attribute and both
// halves go to the next row.
TEST_F(TextTest, FlowingOutputMovesADoubleByteCharacterWhole) {
  window(6, 3, 10, 3);
  scr().fill_char = '*';
  scr().cur_attr = 0x41;
  screen::put_text("123456789漢");
  EXPECT_EQ(window_row(0), "123456789*");
  EXPECT_EQ(cells::attr(3, 15), 0x41);
  EXPECT_EQ(window_row(1), utf("漢") + std::string(8, ' '));
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
  screen::locate(1, 2);
  screen::put_text("12345678漢");  // exactly fills the row: the cursor moves on
  EXPECT_EQ(cursor(), std::make_pair(0, 2));
}

// In flowing text FDh sets the attribute just as FEh does, while in a field it draws a run of
// blanks. FFh 95h draws the code 95h, 01h is skipped, and the lone lead byte at the end is not
// drawn, so the cursor stops at column 10.
TEST_F(TextTest, FlowingOutputPairsAndControls) {
  scr().fill_char = '*';
  screen::put_text(
      "a\xFD\x41"
      "b\xFE\xFF"
      "c\xFE\x41"
      "d\ta\xFF\x95\x01\x82");
  EXPECT_EQ(cells::text(1, 1, 11), "abcd****a- ");
  const uint16_t want[] = {0xE1, 0x41, 0xE1, 0x41, 0x41, 0x41};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cells::attr(1, 1 + i), want[i]) << i;
  EXPECT_EQ(cursor(), std::make_pair(10, 0));
  screen::put_text("e");  // each call starts again with cur_attr
  EXPECT_EQ(cells::attr(1, 11), 0xE1);

  // put_char takes every byte from 20h up as one cell, lead and pair bytes included.
  screen::locate(1, 2);
  // TAB and LF keep their meaning here: after the first two cells come four fill cells, then z
  // starts the next row.
  for (uint8_t c : {uint8_t{0x82}, uint8_t{0xFD}, uint8_t{'\t'}, uint8_t{'\n'}, uint8_t{'z'}}) {
    screen::put_char(c);
  }
  EXPECT_EQ(cells::code(2, 1), 0x82);
  EXPECT_EQ(cells::code(2, 2), 0xFD);
  EXPECT_EQ(cells::text(2, 3, 5), "**** ");
  EXPECT_EQ(cells::code(3, 1), 'z');
}

// Each line is measured before it is drawn. One that is too wide is not drawn at all; its start is
// returned and the cursor stays. A line that fills the row moves the cursor down once.
TEST_F(TextTest, CentredOutputCentresEachLineOrStopsAtOneTooWide) {
  window(6, 3, 10, 4);
  const char* exact = "abcdefghij";
  EXPECT_EQ(screen::put_centered(exact), exact + 10);
  EXPECT_EQ(window_row(0), "abcdefghij");
  EXPECT_EQ(cursor(), std::make_pair(0, 1));

  const char* wide = "abcdefghijk";
  EXPECT_EQ(screen::put_centered(wide), wide);
  EXPECT_EQ(window_row(1), "          ");
  EXPECT_EQ(cursor(), std::make_pair(0, 1));

  // Pairs FDh/FEh take no cell, FFh one, TAB four; the second line is too wide.
  const char* lines =
      "abc\n\xFD\x41"
      "c\t\xFF\x41"
      "\n12345678901";
  // The first line takes 4 bytes and the next 7, so output stops at byte 11, where the 11-cell
  // line begins. Of the lines drawn, "abc" gets (10 - 3) / 2 = 3 blanks before it and the 6-cell
  // one gets 2.
  EXPECT_EQ(screen::put_centered(lines), lines + 11);
  EXPECT_EQ(window_row(1), "   abc    ");  // rounded down
  EXPECT_EQ(window_row(2), "  c    A  ");
  EXPECT_EQ(cells::attr(5, 8), 0x41);
  EXPECT_EQ(cursor(), std::make_pair(0, 3));
}

TEST_F(TextTest, ScrollWindowMovesRowsAndReportsTheMove) {
  struct Case {
    int n;
    std::vector<std::string> rows;
    std::pair<int, int> cursor;
    std::vector<host::VramMove> moves;
  };
  const std::string b(10, ' ');
  // The cursor goes to the start of the first row blanked: n = 1 gives row 3, n = 3 row 1, and a
  // downward scroll row 0. When n reaches the window's height the window is just cleared, with no
  // move reported. Zero changes nothing, not even the cursor.
  const Case cases[] = {
      {1, {"r1", "r2", "r3", ""}, {0, 3}, {{0, 2, 5, 5, 14, 1}}},
      {3, {"r3", "", "", ""}, {0, 1}, {{0, 2, 5, 5, 14, 3}}},
      {-2, {"", "", "r0", "r1"}, {0, 0}, {{0, 2, 5, 5, 14, -2}}},
      {4, {"", "", "", ""}, {0, 0}, {}},
      {-4, {"", "", "", ""}, {0, 0}, {}},
      {-9, {"", "", "", ""}, {0, 0}, {}},
      {0, {"r0", "r1", "r2", "r3"}, {4, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    host::vram_reset();
    window(6, 3, 10, 4);
    fill_rows({"r0", "r1", "r2", "r3"});
    host::vram().chars[cells::index(2, 6)] = 'u';  // just outside, above and below
    host::vram().chars[cells::index(7, 6)] = 'd';
    screen::locate(5, 3);
    screen::scroll_window(c.n);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(window_row(r), (c.rows[r] + b).substr(0, 10)) << r;
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(host::vram_take_moves(), c.moves);
    EXPECT_EQ(cells::code(2, 6), 'u');
    EXPECT_EQ(cells::code(7, 6), 'd');
  }
}

// Rows 2 to 4 hold r1 to r3 and move alone. The cursor is left on the blanked row, counted in the
// whole window and not in the band: row 3 after an upward scroll, row 1 after a downward one.
// Origin and height must be back afterwards.
TEST_F(TextTest, ScrollRowsNarrowsTheWindowToTheBand) {
  const std::string b(10, ' ');
  for (int n : {1, -1}) {
    host::vram_reset();
    window(6, 3, 10, 6);
    fill_rows({"r0", "r1", "r2", "r3", "r4", "r5"});
    screen::scroll_rows(2, 4, n);
    using Rows = std::vector<std::string>;
    Rows want =
        n > 0 ? Rows{"r0", "r2", "r3", "", "r4", "r5"} : Rows{"r0", "", "r1", "r2", "r4", "r5"};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(window_row(r), (want[r] + b).substr(0, 10)) << n << r;
    EXPECT_EQ(cursor(), std::make_pair(0, n > 0 ? 3 : 1));
    EXPECT_EQ(scr().origin, 2 * 80 + 5);
    EXPECT_EQ(scr().win_height, 6);
    EXPECT_EQ(host::vram_take_moves(), (std::vector<host::VramMove>{{0, 3, 5, 5, 14, n}}));
  }
}

// Both work from the cursor's row to the bottom, so the moves cover screen rows 3 to 5 and r0
// stays. delete_line keeps the cursor's column, while insert_line sets it to 0.
TEST_F(TextTest, InsertAndDeleteLineKeepTheRowsAboveTheCursor) {
  const std::string b(10, ' ');
  auto expect_rows = [&](std::vector<std::string> want) {
    for (int r = 0; r < 4; ++r) EXPECT_EQ(window_row(r), (want[r] + b).substr(0, 10)) << r;
  };
  window(6, 3, 10, 4);
  fill_rows({"r0", "r1", "r2", "r3"});
  screen::locate(3, 2);
  screen::delete_line();
  expect_rows({"r0", "r2", "r3", ""});
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
  EXPECT_EQ(host::vram_take_moves(), (std::vector<host::VramMove>{{0, 3, 5, 5, 14, 1}}));

  screen::insert_line();
  // The blank row that delete_line left at the bottom is pushed out, so r2 and r3 are both still
  // there.
  expect_rows({"r0", "", "r2", "r3"});
  EXPECT_EQ(cursor(), std::make_pair(0, 1));
  EXPECT_EQ(host::vram_take_moves(), (std::vector<host::VramMove>{{0, 3, 5, 5, 14, -1}}));

  screen::locate(3, 4);  // on the bottom row nothing moves
  screen::delete_line();
  expect_rows({"r0", "", "r2", ""});
  screen::insert_line();
  expect_rows({"r0", "", "r2", ""});
  EXPECT_TRUE(host::vram_take_moves().empty());
}

TEST_F(TextTest, BlankingTakesTheLeftHalfOfACutCharacter) {
  window(6, 3, 10, 3);
  scr().fill_char = '*';
  screen::put_text("a漢bcdefgh");
  screen::locate(3, 1);  // on the right half of 漢
  screen::erase_cells(3);
  // The three cells erased are the right half, b and c; the left half goes as well, or it would
  // stand without its partner. That makes four.
  EXPECT_EQ(window_row(0), "a****defgh");
  EXPECT_EQ(cursor(), std::make_pair(2, 0));

  screen::locate(8, 1);
  screen::erase_cells(20);  // cut at the window's edge
  EXPECT_EQ(window_row(0), "a****de***");
  EXPECT_EQ(cells::code(3, 16), 0x20);

  screen::locate(1, 2);
  screen::put_text("漢字abc");
  screen::locate(4, 2);
  screen::erase_to_eol();
  // Column 4 is the right half of 字, so its left half in column 3 is erased too and 漢 is kept.
  EXPECT_EQ(window_row(1), utf("漢") + "********");
  EXPECT_EQ(cursor(), std::make_pair(3, 1));

  screen::locate(5, 3);
  screen::put_text("xy");
  // A count of 0 blanks the whole row from its first cell, not from the cursor, and puts the
  // cursor in column 0.
  screen::erase_cells(0);
  EXPECT_EQ(window_row(2), "**********");
  EXPECT_EQ(cursor(), std::make_pair(0, 2));

  screen::locate(5, 2);
  // The cursor's row is blanked from its first cell too, so 漢, left of the cursor, disappears.
  screen::clear_below();
  EXPECT_EQ(window_row(0), "a****de***");
  EXPECT_EQ(window_row(1), "**********");
  EXPECT_EQ(cursor(), std::make_pair(0, 1));
  screen::clear_window();
  EXPECT_EQ(window_row(0), "**********");
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  EXPECT_EQ(cells::code(3, 5), 0x20);
}

// The count is cut at the window's edge: 5 cells from column 8 become 3, screen columns 13 to 15.
// A count of 0 covers the whole row, but here the cursor keeps its column, unlike with
// erase_cells(0).
TEST_F(TextTest, SetCellAttrsChangesOnlyAttributes) {
  window(6, 3, 10, 3);
  screen::put_text("abcdefghij");
  screen::locate(8, 1);
  screen::set_cell_attrs(0x41, 5);
  screen::locate(3, 2);
  screen::set_cell_attrs(0xC5, 0);
  for (int col = 6; col <= 16; ++col) {
    EXPECT_EQ(cells::attr(3, col), col >= 13 && col <= 15 ? 0x41 : 0xE1) << col;
    EXPECT_EQ(cells::attr(4, col), col >= 6 && col <= 15 ? 0xC5 : 0xE1) << col;
  }
  EXPECT_EQ(window_row(0), "abcdefghij");
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(TextTest, ClearTextScreenBlanksAPageTheConsoleWay) {
  auto& v = host::vram();
  // Filling every cell first makes those the clear must not touch recognizable.
  v.chars.fill('x');
  v.attrs.fill(0x41);
  screen::locate(5, 5);
  // This is a copy, to show that the window's cursor stays; the console state below is a reference
  // and shows the values after the call.
  const screen::ScreenState before = scr();
  const host::ConsoleState& console = host::console_state();

  screen::clear_text_screen(0);
  int page0 = console.rows * 80;
  for (int i = 0; i < host::TextVram::CELLS; ++i) {
    bool blank = i < page0;
    ASSERT_EQ(v.chars[i], blank ? console.blank : 'x') << i;
    ASSERT_EQ(v.attrs[i], blank ? console.attr : 0x41) << i;
  }
  EXPECT_EQ(console.col, 0);
  EXPECT_EQ(console.row, 0);
  EXPECT_EQ(scr().cur_col, before.cur_col);
  EXPECT_EQ(scr().cur_row, before.cur_row);

  screen::clear_text_screen(1);
  // Page 1 starts at cell 2048. Its 25 rows take 2000 cells, and the 48 behind them keep their
  // contents.
  for (int i = 2048; i < host::TextVram::CELLS; ++i) {
    ASSERT_EQ(v.chars[i], i < 2048 + 2000 ? console.blank : 'x') << i;
  }
}

// Window position (4, 2) is screen row 4, column 9, and two characters later column 11.
TEST_F(TextTest, TextCursorSitsWhereTheNextOutputGoes) {
  window(6, 3, 10, 3);
  screen::locate(4, 2);
  screen::text_cursor(1);
  EXPECT_EQ(host::vram().cursor_cell, cells::index(4, 9));
  screen::put_text("ab");
  screen::text_cursor(1);
  EXPECT_EQ(host::vram().cursor_cell, cells::index(4, 11));
}

// The replacement byte is written over both bytes of a pair, so the string keeps its length: one
// full-width space becomes two blanks.
TEST(StringHelpers, ReplacePairWalksByCharacters) {
  char spaces[] =
      "a\x81\x40"
      "b\x81\x40\x81\x40";
  screen::replace_pair(spaces, "\x81\x40", ' ');
  EXPECT_STREQ(spaces, "a  b    ");
  // 88h 81h is one character; the 40h after it is '@', not the second byte of a pair.
  char trail[] = "\x88\x81\x40\x81\x40";
  screen::replace_pair(trail, "\x81\x40", ' ');
  EXPECT_STREQ(trail, "\x88\x81@  ");
}

}  // namespace
