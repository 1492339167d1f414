// SPDX-License-Identifier: MIT
#include "pc98/console.hh"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/sjis.hh"
#include "pc98/vram.hh"
#include "tests/support/support.hh"

namespace {

using host::ConsoleSink;
using host::TextVram;

// Checks how the console turns Shift-JIS text and escape sequences into output for its three
// sinks. The display tests write, then read the character and attribute cells of text video memory
// and the cursor state; the capture tests compare the bytes that the terminal and plain sinks
// produce. Console state is shared between tests, so both fixtures reset it before and after, and
// a sink is selected after the reset and before any text is written.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Column and row count from 0 on page 0, so (0, 24) is cell 1920, the start of the bottom line.
uint16_t cell(int col, int row) { return host::vram().chars[row * TextVram::COLS + col]; }
uint16_t attr(int col, int row) { return host::vram().attrs[row * TextVram::COLS + col]; }

// One-byte cells of a row as text, for readable comparisons.
std::string row_ascii(int row, int from = 0, int n = 80) {
  std::string s;
  // Keeps the low byte, which is the character for one-byte cells; half of a double-byte one, such
  // as 0x2805, would give a meaningless 05h.
  for (int c = from; c < from + n; ++c) s += static_cast<char>(cell(c, row) & 0xFF);
  return s;
}

class ConsoleDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    host::vram_reset();
    host::console_reset();
    host::console_select(ConsoleSink::Display);
  }
  void TearDown() override { host::console_reset(); }
};

TEST_F(ConsoleDisplay, MessageOnRow25InColour) {
  host::console_set_cursor(0, 24);
  host::console_write(
      "\x1b[7;31m"
      "エラー"
      "\x1b[33m!");
  // エ is 83h 47h, JIS 2528h: left half (28h << 8) | (25h - 20h), right half with 8000h.
  EXPECT_EQ(cell(0, 24), 0x2805);
  EXPECT_EQ(cell(1, 24), 0xA805);
  // The top three bits are the colour, 04h is reverse and 01h makes the cell visible: 0x45 here.
  // The later 33 changes just the colour, which gives 0xC5.
  const uint8_t reverse_red = (2 << 5) | 0x04 | 0x01;
  for (int c = 0; c < 6; ++c) EXPECT_EQ(attr(c, 24), reverse_red) << c;
  EXPECT_EQ(cell(6, 24), '!');
  EXPECT_EQ(attr(6, 24), (6 << 5) | 0x04 | 0x01) << "SGR adds up until reset";
  EXPECT_EQ(host::console_state().col, 7);
}

TEST_F(ConsoleDisplay, ColoursAndAttributes) {
  // SGR counts red 1, green 2, blue 4, while the attribute's colour bits are blue 1, red 2, green
  // 4. So 31 becomes 2 << 5 | 1 = 0x41, and 36 (green and blue) becomes 5 << 5 | 1 = 0xA1. Blink
  // adds 02h, reverse 04h and underline 08h.
  const struct {
    const char* sgr;
    uint8_t attr;
  } cases[] = {
      {"\x1b[31m", 0x41},   {"\x1b[32m", 0x81}, {"\x1b[33m", 0xC1},        {"\x1b[34m", 0x21},
      {"\x1b[35m", 0x61},   {"\x1b[36m", 0xA1}, {"\x1b[37m", 0xE1},        {"\x1b[7;36m", 0xA5},
      {"\x1b[5;33m", 0xC3}, {"\x1b[4m", 0xE9},  {"\x1b[31m\x1b[0m", 0xE1}, {"\x1b[7m\x1b[m", 0xE1},
  };
  for (const auto& c : cases) {
    // SGR settings add up, so without a reset a case would inherit the attributes of the one
    // before.
    host::console_reset();
    host::console_select(ConsoleSink::Display);
    host::console_write(c.sgr);
    EXPECT_EQ(host::console_state().attr, c.attr) << testing::PrintToString(std::string(c.sgr));
  }
}

TEST_F(ConsoleDisplay, EraseLineBlanksTheCursorRowInTheCurrentAttribute) {
  host::console_set_cursor(0, 24);
  // The erase covers the whole row, also left of the cursor, and uses the attribute in force at
  // that moment: 0xE1 after the reset, not the red of abc.
  host::console_write("\x1b[31mabc\x1b[0m\x1b[2K");
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(cell(c, 24), 0x20);
    EXPECT_EQ(attr(c, 24), 0xE1);
  }
  EXPECT_EQ(host::console_state().col, 3) << "the cursor stays";
  host::console_write("\x1b[7;36m\x1b[2K");
  EXPECT_EQ(attr(79, 24), 0xA5);
  EXPECT_EQ(row_ascii(23, 0, 3), "   ") << "other rows untouched";
}

TEST_F(ConsoleDisplay, ClearScreenBlanksAll25RowsAndHomes) {
  host::vram().chars.fill('x');
  host::console_set_cursor(5, 10);
  host::console_write("\x1b[2J");
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(host::vram().chars[i], 0x20) << i;
  // Cell 2000 is 25 * 80, the first past the screen; page 1 starts later, at 2048.
  EXPECT_EQ(host::vram().chars[2000], 'x') << "past the 25 rows nothing changes";
  EXPECT_EQ(host::console_state().col, 0);
  EXPECT_EQ(host::console_state().row, 0);
}

TEST_F(ConsoleDisplay, TextWrapsAtColumn80AndADoubleByteCharacterIsNeverSplit) {
  host::console_write(std::string(80, 'a'));
  EXPECT_EQ(host::console_state().row, 0) << "a full line does not move on by itself";
  host::console_write("b");
  EXPECT_EQ(cell(0, 1), 'b');
  // One cell is left on this row and the character needs two, so both halves go to the next row
  // and column 79 stays blank.
  host::console_set_cursor(79, 2);
  host::console_write("あ");
  EXPECT_EQ(cell(79, 2), 0x20);
  EXPECT_EQ(cell(0, 3), 0x2204);  // あ: JIS 2422h
  EXPECT_EQ(cell(1, 3), 0xA204);
}

TEST_F(ConsoleDisplay, LineFeedOnTheLastRowScrolls) {
  host::console_write("top\nsecond");
  // Drops the moves recorded so far, so that the list taken below holds just the scroll caused by
  // the line feed on row 24.
  host::vram_take_moves();
  host::console_set_cursor(0, 24);
  host::console_write("last\nnext");
  EXPECT_EQ(row_ascii(0, 0, 6), "second");
  EXPECT_EQ(row_ascii(23, 0, 4), "last");
  EXPECT_EQ(row_ascii(24, 0, 5), "next ");
  auto moves = host::vram_take_moves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].top, 0);
  EXPECT_EQ(moves[0].bottom, 24);
  EXPECT_EQ(moves[0].n, 1);
  EXPECT_EQ(host::vram().chars[2048], 0x20) << "page 1 is not touched";
}

TEST_F(ConsoleDisplay, ModesOnlyChangeState) {
  host::vram().chars.fill('x');
  host::console_write("\x1b[>5h\x1b[>1h\x1b[>3l\x1b[3l");
  EXPECT_TRUE(host::console_state().cursor_hidden);
  EXPECT_FALSE(host::console_state().fkey_line_shown);
  host::console_write("\x1b[>5l\x1b[>1l");
  EXPECT_FALSE(host::console_state().cursor_hidden);
  EXPECT_TRUE(host::console_state().fkey_line_shown);
  EXPECT_EQ(cell(0, 0), 'x');
  host::hw_cursor_visible(true);
  EXPECT_TRUE(host::vram().cursor_shown);
}

TEST_F(ConsoleDisplay, ParserSurvivesGarbageAndStaysInsideTheScreen) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  host::vram().chars.fill(0xABCD);
  std::string junk;
  for (int i = 0; i < 20000; ++i) {
    int r = rng() % 10;
    if (r == 0) junk += "\x1b[";
    else if (r == 1) junk += ";99999999;";
    else if (r == 2) junk += "\x1b[>";
    else junk += static_cast<char>(rng() & 0xFF);
  }
  // Positions beyond the screen, position 0 where sequences count from 1, and a 200-digit number
  // that fits no integer type.
  junk += "\x1b[999;999H\x1b[0;0H\x1b[" + std::string(200, '9') + "m";
  host::console_write(junk);
  host::console_printf("%s", std::string(3000, 'z').c_str());
  for (int i = 2000; i < TextVram::CELLS; ++i) ASSERT_EQ(host::vram().chars[i], 0xABCD) << i;
  const host::ConsoleState& st = host::console_state();
  EXPECT_TRUE(st.col >= 0 && st.col < 80 && st.row >= 0 && st.row < 25);
}

class ConsoleCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::console_reset();
    // Output is appended to out_ through this pointer, so a test can clear the string between
    // steps and compare just what follows.
    host::testing::capture_console(&out_);
  }
  void TearDown() override { host::console_reset(); }
  testsupport::Utf8Terminal utf8_;  // the terminal sink's text is compared as UTF-8
  std::string out_;
};

TEST_F(ConsoleCapture, TerminalSinkTranslatesForARealTerminal) {
  host::console_select(ConsoleSink::Terminal);
  host::console_write("あ\n\x1b[>5h\x1b[2J\x1b[31mx\x1b[0m\x1b[2K\x1b[>1h\x1b[>3l\x1b[3l\x1b[>5l");
  // A line feed gains a carriage return, the cursor modes become ?25l and ?25h, and a colour
  // brings a black background with it. The function key and 3l modes send nothing, yet the state
  // still records the key line.
  EXPECT_EQ(out_,
            utf8(u8"あ") + "\r\n\x1b[?25l\x1b[H\x1b[2J\x1b[31m\x1b[40mx\x1b[0m\x1b[2K\x1b[?25h");
  EXPECT_FALSE(host::console_state().fkey_line_shown);
  // While the terminal keeps a picture of ours (kitty), the clear leaves it: an erase from the
  // top left, after which kitty still holds it (an erase of the whole display drops it).
  out_.clear();
  host::console_keep_pictures(true);
  host::console_write("\x1b[2J");
  EXPECT_EQ(out_, "\x1b[H\x1b[J");
  host::console_keep_pictures(false);
  out_.clear();
  host::console_set_cursor(0, 24);
  host::console_set_cursor(80, 0);  // outside 80 by 25: ignored
  host::hw_cursor_visible(false);
  host::console_write(
      "\x1b[7;36m"
      "ソ");  // a trail byte 5Ch is no backslash
  EXPECT_EQ(out_, "\x1b[25;1H\x1b[?25l\x1b[7;36m\x1b[40m" + utf8(u8"ソ"));
  // A colour is shown on black, also after a line end (whose new line stays the terminal's).
  out_.clear();
  // The black background is switched off (49) before a line end and on again (40) when text
  // follows in a colour, as before cd. After the second line end the reset comes first, so ef gets
  // no 40.
  host::console_write("\x1b[0m\x1b[36mab\ncd\x1b[37m\n\x1b[0mef");
  EXPECT_EQ(out_, "\x1b[0m\x1b[36m\x1b[40mab\x1b[49m\r\n\x1b[40mcd\x1b[37m\x1b[49m\r\n\x1b[0mef");
}

TEST_F(ConsoleCapture, ALeadByteWaitsForItsTrailAcrossWrites) {
  host::console_select(ConsoleSink::Terminal);
  std::string s = "漢";
  // The first write ends after the lead byte, so the decoder must keep it until the second brings
  // the trail byte.
  host::console_write(s.substr(0, 1));
  host::console_write(s.substr(1));
  EXPECT_EQ(out_, utf8(u8"漢"));
}

TEST_F(ConsoleCapture, PlainSinkKeepsTextOnly) {
  host::console_select(ConsoleSink::Plain);
  host::console_write("\x1b[31mあいう\x1b[0m\x1b[2K\n\x1b[>5hok\a\n");
  host::console_set_cursor(0, 0);
  host::hw_cursor_visible(true);
  EXPECT_EQ(out_, utf8(u8"あいう\nok\n"));
}

}  // namespace
