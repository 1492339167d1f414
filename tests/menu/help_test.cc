// SPDX-License-Identifier: MIT
#include "menu/help.hh"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/editor.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"
#include "tests/menu/fresh.hh"
#include "tests/screen/cells.hh"
#include "tests/support/support.hh"

namespace {

using host::testing::script_keys;
using host::testing::ScriptExhausted;
using menu::ms;
using testsupport::u8;

// Checks the menu's pop-up windows (the help, the editing help and the list of marked entries) by
// scripting keys, calling the menu and reading back the cells of the screen model. The fixture
// starts each test from a fresh model filled with letters, so a window that fails to restore what
// it covered shows up in a snapshot comparison. A window that closes on a key returns normally.
// One still waiting when the script runs out throws ScriptExhausted and stays open, which lets a
// test examine it before deleting it by hand.
std::string utf(const char* sjis) { return u8(sjis); }
std::string dashes(int n) { return std::string(static_cast<size_t>(n), '-'); }
std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_screen_model();
    // A background that shows what a window covers and puts back.
    for (int i = 0; i < host::TextVram::PAGE_CELLS; ++i) host::vram().chars[i] = 'a' + i % 26;
  }
  // The windows and the menu tables are shared by all tests in the process, so both are given back
  // here and nothing is left for the next test.
  void TearDown() override {
    screen::close_all_windows();
    menu::release_tables();
  }

  // Entries "E0".."E29" with comments "comment 0"...
  static void fill(int n) {
    // Names and comments carry the entry's index, so a row on the screen tells which entry it came
    // from; list_row rebuilds the same strings.
    for (int i = 0; i < n; ++i) {
      std::snprintf(ms.table[i].name, sizeof ms.table[i].name, "E%d", i);
      std::snprintf(ms.table[i].comment, sizeof ms.table[i].comment, "comment %d", i);
    }
    ms.entry_count = static_cast<int16_t>(n);
  }

  // The order of the indexes is the order of marking: slot s of ms.order gets indexes[s]. Earlier
  // marks are not cleared, so a caller that marks twice must call clear_marks in between.
  static void mark(const std::vector<int>& indexes) {
    for (size_t s = 0; s < indexes.size(); ++s) {
      ms.order[s] = static_cast<int16_t>(indexes[s]);
      ms.table[indexes[s]].mark = 1;
    }
    ms.mark_count = static_cast<int16_t>(indexes.size());
  }

  // A row of the selection list as the window shows it: the name from text column 4, the
  // comment from column 18, inside the frame at screen column 1.
  static std::string list_row(int entry) {
    std::string name = "E" + std::to_string(entry);
    // The parts add up to the 80 columns of the screen: frame 1, blanks 3, name field 14, comment
    // field 60, blank 1, frame 1. For entry 7 the name "E7" is followed by 12 blanks, which puts
    // the comment at screen column 19.
    std::string row = "|" + blanks(3) + name + blanks(14 - static_cast<int>(name.size()));
    std::string comment = "comment " + std::to_string(entry);
    return row + comment + blanks(60 - static_cast<int>(comment.size())) + blanks(1) + "|";
  }
};

TEST_F(HelpTest, HelpWindowIsMadeOnceAndShownAgainFromItsContents) {
  const cells::Snapshot background = cells::snapshot();
  // One key for each of the two show_help calls. The wait_key after them must throw, which proves
  // that both calls took their key.
  script_keys({{screen::KEY_SPACE}, {screen::KEY_RETURN}});

  menu::show_help();
  // The window has left the screen, as the background comparison shows, yet it still counts as
  // one: it is hidden, not deleted.
  EXPECT_EQ(screen::window_count(), 1);
  EXPECT_TRUE(cells::snapshot() == background) << cells::diff(background, cells::snapshot());

  // The second HELP shows the kept window: no new one, and its key is consumed as well.
  menu::show_help();
  EXPECT_EQ(screen::window_count(), 1);
  EXPECT_TRUE(cells::snapshot() == background) << cells::diff(background, cells::snapshot());
  EXPECT_THROW(screen::wait_key(), ScriptExhausted);

  // Brings the kept window back by its number, so its contents can be read without another key.
  ASSERT_NE(screen::activate_window(5000), nullptr);
  EXPECT_EQ(cells::text(5, 20, 41), "+" + dashes(13) + utf("［ＨＥＬＰ］") + dashes(14) + "+");
  EXPECT_EQ(cells::text(22, 20, 41), "+" + dashes(10) + "<<Hit any Key !!>>" + dashes(11) + "+");
  struct Row {
    int row;
    const char* text;
  } rows[] = {
      {6, "[HOME]：全選択・全キャンセル"},
      {7, "[f･1] ：Ｏｒｂを起動（オプション無）"},
      {8, "[f･2] ：データファイル検索 & 読込み"},
      {15, "[f･10]：コメントの修正"},
      {18, "↑    ：カーソルを一つ上に移動"},
      {20, "[SHIFT]+[RET]：エンドレス再生実行"},
      {21, "[HELP]：このウィンドウ"},
  };
  for (const Row& r : rows) {
    std::string shown = cells::text(r.row, 21, 39);
    // Only the start of the row is compared, as many bytes as the expected text has in UTF-8; what
    // pads the row up to the frame is left open.
    EXPECT_EQ(shown.substr(0, utf(r.text).size()), utf(r.text)) << "row " << r.row;
    EXPECT_EQ(cells::text(r.row, 20, 1), "|");
    EXPECT_EQ(cells::text(r.row, 60, 1), "|");
  }
  EXPECT_EQ(cells::code(7, 23), 0xA5);  // the half-width middle dot of "f･1"
}

TEST_F(HelpTest, EditingHelpOverTheCommentInputGoesBackToEditing) {
  // The title is split into two literals because the c of "comment" is a hex digit and would
  // otherwise be read as part of the \x02 escape.
  screen::open_window(1, screen::WindowGeometry{0, 1, 22, 62, 24}, 0xE1, 0xA1, screen::SINGLE_FRAME,
                      "\xFD\x02"
                      "comment");
  const cells::Snapshot input_window = cells::snapshot();
  EXPECT_EQ(screen::set_edit_callback(20, menu::show_edit_help), nullptr);
  // The number 20 links the key to the callback registered under it just above; the two must agree
  // for the key to reach show_edit_help.
  screen::set_edit_key(0x0A, 20);
  // A named object, so the editing keys stay installed until the test ends.
  screen::EditKeysInstalled keys;

  // Type "ab", step left, HELP (End on the terminal); the key after it closes the help, then
  // editing goes on at the same cell.
  char buffer[61] = "";
  // After "ab" and the step left the cursor is on b. The x closes the help and must not reach the
  // buffer, then y goes in before b, giving "ayb", and the return ends the input with 0Dh.
  host::testing::script_terminal({"ab", "\x1b[D", "\x1b[F", "x", "y\r"});
  // The limit of 60 leaves the last of the buffer's 61 bytes for the terminating NUL.
  EXPECT_EQ(screen::edit_line(buffer, 60, 0xE1), 0x0D);
  EXPECT_STREQ(buffer, "ayb");
  EXPECT_EQ(screen::window_id(screen::activate_window(0)), 1);
  EXPECT_EQ(cells::text(23, 2, 5), "ayb  ");
  // Rows 1 to 21 lie above the input window, so they must equal the snapshot taken before the help
  // covered part of them. ASSERT stops at the first wrong cell instead of reporting hundreds.
  for (int row = 1; row <= 21; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(cells::code(row, col), input_window.chars[cells::index(row, col)])
          << "row " << row << " col " << col;
    }
  }

  ASSERT_NE(screen::activate_window(5100), nullptr);
  EXPECT_EQ(cells::text(5, 25, 31), "+" + dashes(8) + utf("入力編集操作") + dashes(9) + "+");
  EXPECT_EQ(cells::text(18, 25, 31), "+" + dashes(5) + "<<Hit any Key !!>>" + dashes(6) + "+");
  struct Row {
    int row;
    const char* text;
  } rows[] = {
      {6, "^S, ←  ：１文字左へ"},
      {8, "^A      ：先頭へ"},  // two blanks and a TAB of four
      {15, "^K      ：カーソル以降消去"},
      {17, "^J, HELP：このウィンドウ"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cells::text(r.row, 26, 29).substr(0, utf(r.text).size()), utf(r.text))
        << "row " << r.row;
  }
}

TEST_F(HelpTest, SelectionListSizesToTheMarks) {
  struct Case {
    std::vector<int> marks;
    int bottom;  // screen row of the bottom frame line
    std::vector<int> shown;
    bool hint;
  } cases[] = {
      {{7, 2, 5}, 9, {7, 2, 5}, false},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       24,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       false},
  };
  fill(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marks.size());
    // The cases share one table, and without this the marks of the case before would still be set
    // in it.
    menu::clear_marks();
    mark(c.marks);
    const cells::Snapshot background = cells::snapshot();
    // ↓ has nothing to bring in; the list stays as it is.
    script_keys({{screen::KEY_DOWN}, {screen::KEY_UP}});
    // Neither arrow key ends the list, so the call runs out of script and leaves its window open
    // for the checks below.
    EXPECT_THROW(menu::show_selection(), ScriptExhausted);

    EXPECT_EQ(cells::text(5, 1, 80),
              "+" + dashes(23) + utf("＜＜再生データ一覧（選択順）＞＞") + dashes(23) + "+");
    std::string bottom = "+" + dashes(16) + utf("<ESC>で終了") + dashes(51) + "+";
    // The bottom line follows the number of marks: rows start at 6, so 3 marks put it on row 9 and
    // 18 marks on row 24, the full height. Neither list has more than its rows can show, so the
    // line carries no scroll hint.
    EXPECT_EQ(cells::text(c.bottom, 1, 80), bottom);
    for (size_t r = 0; r < c.shown.size(); ++r) {
      EXPECT_EQ(cells::text(6 + static_cast<int>(r), 1, 80), list_row(c.shown[r])) << r;
    }
    if (c.bottom < 24) {
      EXPECT_EQ(cells::code(c.bottom + 1, 1), background.chars[cells::index(c.bottom + 1, 1)]);
    }
    EXPECT_EQ(cells::attr(5, 1), 0x85);
    // The exception skipped the list's own closing, so the window is removed here before the next
    // case takes its background snapshot.
    screen::delete_window(0);
  }
}

TEST_F(HelpTest, EmptySelectionListShowsTheMessageAndClosesOnEsc) {
  const cells::Snapshot background = cells::snapshot();
  script_keys({{screen::KEY_UP}, {screen::KEY_DOWN}, {screen::KEY_SPACE}});
  EXPECT_THROW(menu::show_selection(), ScriptExhausted);
  // With no marks the window keeps one row for the message, so the bottom line is on row 7, not 6.
  EXPECT_EQ(cells::text(7, 1, 80), "+" + dashes(16) + utf("<ESC>で終了") + dashes(51) + "+");
  EXPECT_EQ(cells::text(6, 1, 80), "|" + blanks(32) + utf("ない・・・(--;") + blanks(32) + "|");
  screen::delete_window(0);

  script_keys({{screen::KEY_ESC}});
  EXPECT_EQ(menu::show_selection(), 0);
  // Unlike the help window, the list is not kept once it is closed.
  EXPECT_EQ(screen::window_count(), 0);
  EXPECT_TRUE(cells::snapshot() == background) << cells::diff(background, cells::snapshot());
}

TEST_F(HelpTest, LongSelectionListScrollsOneRowPerKey) {
  fill(30);
  std::vector<int> marks;
  // Slots run against the entry numbers, so a list drawn by entry instead of by slot would fail.
  for (int i = 0; i < 25; ++i) marks.push_back(29 - i);  // slot s holds entry 29 - s
  mark(marks);
  const screen::KeyCode down = screen::KEY_DOWN, up = screen::KEY_UP;
  struct Case {
    std::vector<screen::KeyCode> keys;
    int first_slot;  // shown on the first row
  } cases[] = {
      {{screen::KEY_SPACE}, 0},  // other keys change nothing
      {{down, down, down, down, down, down, down}, 7},
      {{down, down, down, down, down, down, down, down}, 7},  // the last slot is on the last row
      {{down, down, down, down, down, down, down, down, up}, 6},
      {{down, up, up}, 0},  // at slot 0 on the first row ↑ does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    // Each call adds its key behind those already scripted, so the keys arrive in the order of the
    // case.
    for (screen::KeyCode k : c.keys) script_keys({{k}});
    EXPECT_THROW(menu::show_selection(), ScriptExhausted);
    EXPECT_EQ(cells::text(24, 1, 80), "+" + dashes(16) + utf("<ESC>で終了") + dashes(16) +
                                          utf("↑・↓でスクロール　") + dashes(15) + "+");
    // The window shows 18 of the 25 slots, so the first row can go no further than slot 25 - 18 =
    // 7. There row r holds entry 29 - (7 + r), from 22 down to 5. The case with eight downs and
    // one up ends at 6, which shows that the eighth down was dropped and not counted.
    for (int r = 0; r < 18; ++r) {
      EXPECT_EQ(cells::text(6 + r, 1, 80), list_row(29 - (c.first_slot + r))) << "row " << r;
    }
    screen::delete_window(0);
  }
}

}  // namespace
