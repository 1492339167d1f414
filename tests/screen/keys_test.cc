// SPDX-License-Identifier: MIT
#include "screen/keys.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/console.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"

namespace {

using host::testing::script_keys;
using host::testing::script_terminal;
using host::testing::ScriptExhausted;

// Checks key input and the console's message line by scripting what the keyboard or terminal
// sends, calling the screen functions, then reading back the key code, the console position or the
// display cells. The script, console and display memory are shared host state, so SetUp resets all
// three and sends console output to the display memory. A script entry stands for one arrival:
// keys in the same entry as the key taken count as typed ahead.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    host::vram_reset();
    host::keyboard_reset();
    host::console_reset();
    host::console_select(host::ConsoleSink::Display);
  }
  void TearDown() override {
    host::keyboard_reset();
    host::console_reset();
  }
};

// Keys other than Y, N, RETURN and ESC must be passed over. 1559h & FF00h gives 1500h, the Y key's
// code with its character byte zero, which is no answer either.
TEST_F(Keys, AskYesNoIgnoresEveryOtherKey) {
  const struct {
    std::vector<uint16_t> keys;
    int answer;
  } cases[] = {
      {{screen::KEY_y}, 1},
      {{screen::KEY_Y}, 1},
      {{screen::KEY_RETURN}, 1},
      {{screen::KEY_n}, 0},
      {{screen::KEY_N}, 0},
      {{screen::KEY_ESC}, 0},
      {{screen::key_f(1), screen::KEY_SPACE, 0x00B1, screen::KEY_i, 0x1559 & 0xFF00, screen::KEY_N},
       0},
      {{screen::KEY_UP, 0x1C0A, screen::KEY_Y}, 1},
  };
  for (const auto& c : cases) {
    host::keyboard_reset();
    // One call per key keeps the later keys from counting as typed ahead, which ask_yes_no would
    // discard.
    for (uint16_t k : c.keys) script_keys({{k}});
    EXPECT_EQ(screen::ask_yes_no(), c.answer) << testing::PrintToString(c.keys);
    // Had an earlier key been taken as the answer, key_wait would return a leftover key instead of
    // throwing.
    EXPECT_THROW(host::key_wait(), ScriptExhausted) << "answered on the last key only";
  }
}

TEST_F(Keys, AskYesNoDiscardsKeysTypedAhead) {
  script_terminal({"yn", "y"});  // n arrives with the key before it: typed ahead
  EXPECT_EQ(screen::wait_key(), 0x1579);
  EXPECT_EQ(screen::ask_yes_no(), 1);
}

// get_key discards before it waits, not after: b is still there for wait_key once get_key has
// returned a. flush_keys leaves c alone because that entry has not arrived yet.
TEST_F(Keys, GetKeyDiscardsTypedAheadKeysWaitKeyKeepsThem) {
  script_terminal({"ab", "c"});
  EXPECT_EQ(screen::get_key(), 0x1D61);
  EXPECT_EQ(screen::get_key(), 0x2B63);
  script_terminal({"ab", "c"});
  EXPECT_EQ(screen::get_key(), 0x1D61);
  EXPECT_EQ(screen::wait_key(), 0x2D62);
  screen::flush_keys();
  EXPECT_EQ(screen::wait_key(), 0x2B63);
}

TEST_F(Keys, ShiftHeldIsTheShiftOfTheKeyTaken) {
  script_terminal({"\x1b[13;2u", "\r", "\n"});
  EXPECT_EQ(screen::get_key(), screen::KEY_RETURN);
  EXPECT_EQ(screen::shift_held(), 1);
  EXPECT_EQ(screen::get_key(), screen::KEY_RETURN);
  EXPECT_EQ(screen::shift_held(), 0);
  EXPECT_EQ(screen::get_key(), screen::KEY_RETURN);  // Ctrl+J, where tmux forwards no Shift
  EXPECT_EQ(screen::shift_held(), 1);
}

TEST_F(Keys, SetConsoleCursorOnlyInside80By25) {
  screen::set_console_cursor(80, 25);
  EXPECT_EQ(host::console_state().col, 79);
  EXPECT_EQ(host::console_state().row, 24);
  // Positions outside the screen are ignored, not clamped, so the console stays at the (79, 24)
  // set above.
  for (auto [x, y] : {std::pair{81, 1}, {1, 26}, {0, 1}, {1, 0}, {-5, 3}}) {
    screen::set_console_cursor(x, y);
    EXPECT_EQ(host::console_state().col, 79) << x << "," << y;
    EXPECT_EQ(host::console_state().row, 24) << x << "," << y;
  }
}

TEST_F(Keys, MessageLineInColourAndItsClearing) {
  uint16_t* chars = host::vram().chars.data();
  uint16_t* attrs = host::vram().attrs.data();
  const int row25 = 24 * 80;
  screen::set_console_cursor(1, 25);
  screen::set_reverse_color(36);
  host::console_write("F1");
  screen::set_color(37);
  EXPECT_EQ(attrs[row25], 0xA5);
  screen::clear_message_line();
  screen::set_console_cursor(1, 25);
  screen::set_color(33);
  host::console_write("ok?");
  screen::set_color(37);
  host::console_write("!");
  EXPECT_EQ(chars[row25], 'o');
  EXPECT_EQ(attrs[row25], 0xC1) << "yellow, and the reverse of the labels is gone";
  EXPECT_EQ(attrs[row25 + 3], 0xE1);
  EXPECT_EQ(attrs[row25 + 4], 0xE1) << "the rest of the row was cleared";
  // Cell 1919, the last of row 24, would show a clear that starts one cell early.
  chars[row25 - 1] = 'k';
  screen::clear_message_line();
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(chars[row25 + c], 0x20);
    EXPECT_EQ(attrs[row25 + c], 0xE1);
  }
  EXPECT_EQ(chars[row25 - 1], 'k') << "row 24 belongs to the screen";
  EXPECT_EQ(host::console_state().col, 0);
  EXPECT_EQ(host::console_state().row, 24);
}

TEST_F(Keys, CursorVisibleSwitchesTheHardwareCursor) {
  screen::cursor_visible(1);
  EXPECT_TRUE(host::vram().cursor_shown);
  screen::cursor_visible(0);
  EXPECT_FALSE(host::vram().cursor_shown);
}

}  // namespace
