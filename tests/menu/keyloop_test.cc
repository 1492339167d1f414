// SPDX-License-Identifier: MIT
#include "menu/keyloop.hh"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "menu/listfile.hh"
#include "menu/mainscreen.hh"
#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/display.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"
#include "tests/menu/fresh.hh"
#include "tests/support/support.hh"

using namespace screen;
using host::testing::ScriptedKey;
using menu::ms;
using testsupport::TempDir;
using testsupport::u8;

namespace {

// Runs the menu's key loop on scripted keys and checks the result in the menu state and in the
// screen model. A test fills the table and draws it with show_list, then calls run, whose key list
// has to end with a key that leaves the loop, or the script runs out and throws. The state in ms
// outlives a run, so successive runs in one test continue from each other. DirectPlay adds an
// environment without a player, to test how the loop recovers when a playback cannot start.
class MenuScreen : public ::testing::Test {
 protected:
  void SetUp() override { fresh_screen_model(); }
  void TearDown() override { close_all_windows(); }

  // n entries SONGnn.ORB with comments "comment nn", shown on the main screen.
  void show_list(int n, int page_top = 0, int cursor = 0) {
    // Only paths and comments are filled in; derive_names makes the displayed names from the
    // paths, so it has to run before the page is drawn. Marks are left as they are, and a test
    // that needs a clean start calls SetUp first.
    for (int i = 0; i < n; ++i) {
      std::snprintf(ms.table[i].path, sizeof ms.table[i].path, "DATA\\SONG%02d.ORB", i);
      std::snprintf(ms.table[i].comment, sizeof ms.table[i].comment, "comment %02d", i);
    }
    ms.entry_count = static_cast<int16_t>(n);
    ms.page_top = static_cast<int16_t>(page_top);
    ms.cursor = static_cast<int16_t>(cursor);
    // The text area shows entries on rows 5 to 22, 18 to a page. Cursor 17 on a page that starts
    // at 0 is on row 22, the last one.
    ms.cursor_row = static_cast<int16_t>(5 + cursor - page_top);
    menu::derive_names();
    menu::show_main_window();
    menu::draw_page(ms.cursor_row);
  }

  int run(std::initializer_list<ScriptedKey> keys) {
    host::testing::script_keys(keys);
    return menu::key_loop();
  }

  // Text-area row r of the main window (screen row r + 1), the text area's 76 columns.
  static std::string area_row(int r) { return host::row_text(0, r + 1, 3, 76); }
  static uint8_t area_attr(int col, int r) {
    // attrs counts cells from 0, so column 1 of row 5 is cell 402, which is screen row 6, column
    // 3, where area_row begins as well.
    return static_cast<uint8_t>(host::vram().attrs[r * 80 + col + 1]);
  }
  static std::string order() {
    std::string s;
    // Each index is followed by a blank, the last one too, so expected strings end with one.
    for (int i = 0; i < ms.mark_count; ++i) s += std::to_string(ms.order[i]) + " ";
    return s;
  }
};

constexpr ScriptedKey RET{KEY_RETURN};

TEST_F(MenuScreen, CursorStopsAtBothEnds) {
  show_list(3, 0, 2);
  EXPECT_EQ(run({{KEY_DOWN}, RET}), menu::LOOP_PLAY);
  EXPECT_EQ(ms.cursor, 2);
  EXPECT_EQ(area_attr(1, 7), menu::BAR_ATTR);
  // Two of the four steps take the cursor from 2 to 0; the other two must change nothing.
  EXPECT_EQ(run({{KEY_UP}, {KEY_UP}, {KEY_UP}, {KEY_UP}, RET}), menu::LOOP_PLAY);
  EXPECT_EQ(ms.cursor, 0);
  EXPECT_EQ(ms.cursor_row, 5);
  EXPECT_EQ(area_attr(1, 5), menu::BAR_ATTR);
  EXPECT_EQ(area_attr(1, 6), menu::NORMAL_ATTR);
}

TEST_F(MenuScreen, ScrollsByOneLineAtTheEdges) {
  // The cursor starts on the last row, 22. One step down moves the page instead of the bar:
  // page_top becomes 1 and entry 18 appears on that same row.
  show_list(30, 0, 17);
  run({{KEY_DOWN}, RET});
  EXPECT_EQ(ms.page_top, 1);
  EXPECT_EQ(ms.cursor, 18);
  EXPECT_EQ(ms.cursor_row, 22);
  EXPECT_EQ(area_row(22).substr(0, 20), "  SONG18.ORB    comm");
  EXPECT_EQ(area_row(5).substr(0, 12), "  SONG01.ORB");
  EXPECT_EQ(area_attr(1, 22), menu::BAR_ATTR);
  // The row above, where the old cursor line has moved, must have lost its bar.
  EXPECT_EQ(area_attr(1, 21), menu::NORMAL_ATTR);

  // The mirror case: the cursor is on the first row of a page that starts at 3, so a step up
  // brings in entry 2 at the top.
  show_list(30, 3, 3);
  run({{KEY_UP}, RET});
  EXPECT_EQ(ms.page_top, 2);
  EXPECT_EQ(ms.cursor, 2);
  EXPECT_EQ(area_row(5).substr(0, 12), "  SONG02.ORB");
  EXPECT_EQ(area_row(6).substr(0, 12), "  SONG03.ORB");
  EXPECT_EQ(area_attr(1, 5), menu::BAR_ATTR);
  EXPECT_EQ(area_attr(1, 6), menu::NORMAL_ATTR);
}

TEST_F(MenuScreen, PageKeys) {
  // A page is 18 entries. From top 18 the next page starts at 36, and the cursor goes to its first
  // entry. From top 10 a page back would be -8, so it stops at 0. Where there is no page to turn
  // to, as at top 36 of 40 or with only 10 entries, both the page and the cursor stay.
  struct Case {
    int count, top, cursor;
    KeyCode key;
    int want_top, want_cursor;
  } cases[] = {
      {40, 18, 20, KEY_ROLL_UP, 36, 36}, {40, 36, 38, KEY_ROLL_UP, 36, 38},
      {40, 18, 20, KEY_RIGHT, 36, 36},   {40, 10, 12, KEY_ROLL_DOWN, 0, 0},
      {40, 0, 3, KEY_ROLL_DOWN, 0, 3},   {40, 20, 25, KEY_LEFT, 2, 2},
      {10, 0, 4, KEY_ROLL_UP, 0, 4},
  };
  for (const auto& c : cases) {
    // The fixture sets up once for the whole test, so each case asks for its own fresh state.
    SetUp();
    show_list(c.count, c.top, c.cursor);
    run({{c.key}, RET});
    EXPECT_EQ(ms.page_top, c.want_top) << c.top << " " << c.key;
    EXPECT_EQ(ms.cursor, c.want_cursor) << c.top << " " << c.key;
    EXPECT_EQ(ms.cursor_row, 5 + c.want_cursor - c.want_top);
  }
}

TEST_F(MenuScreen, SpaceMarksInOrderAndMovesDown) {
  show_list(10, 0, 7);
  run({{KEY_SPACE}, RET});
  // Places the cursor directly instead of by keys; the row must be set along with it, at 5 +
  // cursor while the page starts at 0.
  ms.cursor = 2, ms.cursor_row = 7;
  run({{KEY_SPACE}, RET});
  ms.cursor = 5, ms.cursor_row = 10;
  run({{KEY_SPACE}, RET});
  EXPECT_EQ(order(), "7 2 5 ");
  // Marking entry 5 also moved the cursor one down.
  EXPECT_EQ(ms.cursor, 6);
  EXPECT_EQ(area_row(10).substr(0, 1), "*");
  ms.cursor = 2, ms.cursor_row = 7;
  run({{KEY_SPACE}, RET});
  // A second SPACE on a marked entry takes its mark away, and the entries marked later move up in
  // the order.
  EXPECT_EQ(order(), "7 5 ");
  EXPECT_EQ(area_row(7).substr(0, 1), " ");
  EXPECT_EQ(host::row_text(0, 2, 58, 17), u8("マーク：  2データ"));
}

TEST_F(MenuScreen, HomeMarksAllOrClears) {
  show_list(4);
  run({{KEY_HOME}, RET});
  EXPECT_EQ(order(), "0 1 2 3 ");
  for (int r = 5; r < 9; ++r) EXPECT_EQ(area_row(r).substr(0, 1), "*");
  run({{KEY_HOME}, RET});
  EXPECT_EQ(ms.mark_count, 0);
  // The flag in each entry is kept apart from the count and the order, so it is checked
  // separately.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ms.table[i].mark, 0);
}

TEST_F(MenuScreen, ShuffleMarksAllOnlyWhenNothingIsMarked) {
  show_list(6);
  menu::seed_random(7);
  run({{key_f(4)}, RET});
  EXPECT_EQ(ms.mark_count, 6);
  std::string all = order();
  // Six marks with each of the digits 0 to 5 among them can only be a permutation. The order
  // itself is not checked, though the seed is fixed.
  for (int i = 0; i < 6; ++i) EXPECT_NE(all.find(std::to_string(i)), std::string::npos);

  SetUp();
  show_list(6, 0, 4);
  run({{KEY_SPACE}, RET});
  ms.cursor = 1, ms.cursor_row = 6;
  run({{KEY_SPACE}, {key_f(4)}, RET});
  EXPECT_EQ(ms.mark_count, 2);
  std::string two = order();
  // With two entries marked beforehand the shuffle only reorders those, and either order is a
  // valid outcome.
  EXPECT_TRUE(two == "4 1 " || two == "1 4 ") << two;
}

TEST_F(MenuScreen, ReturnAndShiftReturn) {
  show_list(3);
  EXPECT_EQ(run({{KEY_RETURN, false}}), menu::LOOP_PLAY);
  EXPECT_EQ(ms.endless, 0);
  EXPECT_EQ(run({{KEY_RETURN, true}}), menu::LOOP_ENDLESS);
  EXPECT_EQ(ms.endless, 1);
}

TEST_F(MenuScreen, KeysWithoutActionDoNothing) {
  show_list(3, 0, 1);
  run({{key_f(5)}, {KEY_INS}, {KEY_DEL}, {0x1E61}, RET});
  EXPECT_EQ(ms.cursor, 1);
  EXPECT_EQ(ms.mark_count, 0);
  EXPECT_EQ(ms.dirty, 0);
}

TEST_F(MenuScreen, EmptyListScreen) {
  show_list(0);
  run({{KEY_DOWN}, {KEY_SPACE}, RET});
  for (int r = 5; r <= 22; ++r) {
    // Row 12 holds the message for an empty list, checked below as screen row 13.
    if (r == 12) continue;
    EXPECT_EQ(area_row(r), std::string(76, ' ')) << r;
    EXPECT_EQ(area_attr(1, r), menu::NORMAL_ATTR) << r;
  }
  EXPECT_EQ(host::row_text(0, 13, 31, 19), u8("空っぽや．．．(;_;)"));
  EXPECT_EQ(host::row_text(0, 13, 30, 1), " ");
  // The place where the position, such as "  1/ 25曲目", is shown stays blank when there is no entry
  // to count.
  EXPECT_EQ(host::row_text(0, 2, 42, 11), std::string(11, ' '));
  EXPECT_EQ(host::row_text(0, 2, 58, 17), u8("マーク：  0データ"));
}

TEST_F(MenuScreen, MainWindowLayout) {
  show_list(25);
  run({RET});
  EXPECT_EQ(host::row_text(0, 2, 3, 35), u8("Ｏｒｂデータ再生メニュー (Ver.0.15)"));
  EXPECT_EQ(host::row_text(0, 2, 42, 11), u8("  1/ 25曲目"));
  EXPECT_EQ(host::row_text(0, 4, 3, 26), u8("  ファイル名      コメント"));
  EXPECT_EQ(area_row(5).substr(0, 30), "  SONG00.ORB    comment 00    ");
  // The comment field starts at text-area column 17 whatever the name's length.
  EXPECT_EQ(host::row_text(0, 7, 19, 10), "comment 01");
}

TEST_F(MenuScreen, LabelRowsOfBothSets) {
  show_list(2);
  EXPECT_EQ(host::row_text(0, 25, 5, 6), u8("Ｏｒｂ"));
  EXPECT_EQ(host::row_text(0, 25, 26, 6), u8("ﾗﾝﾀﾞﾑ "));
  EXPECT_EQ(host::row_text(0, 25, 72, 6), u8(" ｺﾒﾝﾄ "));
  // Row 25, column 5 counted from 0: the first cell of the f·1 label.
  EXPECT_EQ(host::vram().attrs[24 * 80 + 4], 0xA5);  // reverse cyan
  ms.endless = 1;
  ms.labels_shown = 0;
  menu::show_key_labels();
  // With endless playback on, the f·1 label has no text but keeps its coloured cells.
  EXPECT_EQ(host::row_text(0, 25, 5, 6), "      ");
  EXPECT_EQ(host::vram().attrs[24 * 80 + 4], 0xA5);
}

TEST_F(MenuScreen, EscAndNoBringsTheLabelsBack) {
  show_list(2);
  EXPECT_EQ(run({{KEY_ESC}, {KEY_n}, RET}), menu::LOOP_PLAY);
  EXPECT_EQ(ms.labels_shown, 1);
  EXPECT_EQ(host::row_text(0, 25, 5, 6), u8("Ｏｒｂ"));
  // No RET follows here, as the y already ends the loop.
  EXPECT_EQ(run({{KEY_ESC}, {KEY_y}}), menu::LOOP_QUIT);
}

// f·1 where no player can be found: neither in the current directory nor along PATH.
class DirectPlay : public MenuScreen {
 protected:
  void SetUp() override {
    MenuScreen::SetUp();
    old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const char* path = getenv("PATH");
    // The value is copied before setenv, which may change or free the string getenv pointed to.
    old_path = path ? path : "";
    setenv("PATH", dir.str().c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    // Leaves the temporary directory before the dir member is destroyed, and then lets the base
    // class close the windows.
    std::filesystem::current_path(old_dir);
    MenuScreen::TearDown();
  }
  static std::string message_line() { return host::row_text(25); }

  TempDir dir;
  std::filesystem::path old_dir;
  std::string old_path;
};

TEST_F(DirectPlay, APlayerThatCannotStartIsReportedAndTheMenuStays) {
  show_list(3, 0, 1);
  host::testing::script_keys({{key_f(1)}});
  EXPECT_THROW(menu::key_loop(), host::testing::ScriptExhausted);  // waits on the message
  EXPECT_TRUE(message_line().starts_with(u8("げっ！ORB.EXEが起動できないじゃん(--; [CODE = 2")))
      << message_line();
  EXPECT_EQ(host::vram().attrs[24 * 80], 0x41);          // red
  EXPECT_EQ(area_row(6).substr(0, 12), "  SONG01.ORB");  // the main window is back
  // The key that closes the message is taken by it; then the labels come back.
  EXPECT_EQ(run({{key_f(1)}, {KEY_SPACE}, RET}), menu::LOOP_PLAY);
  EXPECT_EQ(ms.mark_count, 0);
  EXPECT_EQ(host::row_text(0, 25, 5, 6), u8("Ｏｒｂ"));
}

TEST_F(DirectPlay, ChangesTheWorkFileCannotHoldKeepThePlayerFromStarting) {
  show_list(3);
  ms.dirty = 1;
  // The directory "missing" is never created, so the work file cannot be written.
  ms.work_file_name = dir.file("missing/KMTTMP01");
  host::testing::script_keys({{key_f(1)}});
  EXPECT_THROW(menu::key_loop(), host::testing::ScriptExhausted);
  EXPECT_NE(message_line().find(u8("が書き込めないじゃん(--;")), std::string::npos)
      << message_line();
  // The changes exist only in memory, so they must still count as unsaved after the failed
  // attempt.
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_EQ(area_row(5).substr(0, 12), "  SONG00.ORB");
  EXPECT_EQ(run({{key_f(1)}, {KEY_SPACE}, RET}), menu::LOOP_PLAY);
  EXPECT_EQ(host::row_text(0, 25, 5, 6), u8("Ｏｒｂ"));
}

}  // namespace
