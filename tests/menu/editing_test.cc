// SPDX-License-Identifier: MIT
#include "menu/editing.hh"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "menu/keyloop.hh"
#include "menu/listfile.hh"
#include "menu/mainscreen.hh"
#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/display.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/editor.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"
#include "tests/menu/fresh.hh"
#include "tests/support/support.hh"

using namespace screen;
using menu::ms;
using testsupport::u8;

namespace {

class Editing : public ::testing::Test {
 protected:
  void SetUp() override { fresh_screen_model(); }
  void TearDown() override {
    close_all_windows();
    unsetenv("WORKS");
  }

  // Entries named by the letters of `names` (A.ORB with comment "a" ...), shown on the screen.
  void show(const std::string& names, int cursor = 0, int page_top = 0) {
    for (size_t i = 0; i < names.size(); ++i) {
      std::snprintf(ms.table[i].path, sizeof ms.table[i].path, "%c.ORB", names[i]);
      std::snprintf(ms.table[i].comment, sizeof ms.table[i].comment, "%c", names[i] + 32);
    }
    ms.entry_count = static_cast<int16_t>(names.size());
    ms.cursor = static_cast<int16_t>(cursor);
    ms.page_top = static_cast<int16_t>(page_top);
    ms.cursor_row = static_cast<int16_t>(5 + cursor - page_top);
    menu::derive_names();
    menu::show_main_window();
    menu::draw_page(ms.cursor_row);
  }
  void mark(std::initializer_list<int> indexes) {
    for (int i : indexes) {
      ms.table[i].mark = 1;
      ms.order[ms.mark_count++] = static_cast<int16_t>(i);
    }
  }
  static std::string letters() {
    std::string s;
    for (int i = 0; i < ms.entry_count; ++i) s += ms.table[i].path[0];
    return s;
  }
  static std::string order() {
    std::string s;
    for (int i = 0; i < ms.mark_count; ++i) s += std::to_string(ms.order[i]) + " ";
    return s;
  }
  static std::string message_line() { return host::row_text(25); }
};

TEST_F(Editing, InsertAtTheCursor) {
  show("ABCDE", 3);
  mark({4, 1});
  host::testing::script_terminal({"X.ORB", "\r", "new one", "\r"});
  menu::insert_entry();
  EXPECT_EQ(letters(), "ABCXDE");
  EXPECT_STREQ(ms.table[3].comment, "new one");
  EXPECT_EQ(ms.cursor, 3);
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_EQ(order(), "5 1 ");  // marks follow their entries
  EXPECT_EQ(host::row_text(0, 9, 5, 5), "X.ORB");
  EXPECT_EQ(host::vram().attrs[8 * 80 + 4], menu::BAR_ATTR);
}

TEST_F(Editing, InsertWithAnEmptyPathChangesNothing) {
  show("ABCDE", 2);
  mark({3, 0});
  host::testing::script_terminal({"\r"});
  menu::insert_entry();
  EXPECT_EQ(letters(), "ABCDE");
  EXPECT_EQ(order(), "3 0 ");
  EXPECT_EQ(ms.dirty, 0);
  EXPECT_EQ(ms.table[5].path[0], '\0');  // the record after the list is blank again
  EXPECT_EQ(host::row_text(0, 8, 5, 5), "C.ORB");
}

TEST_F(Editing, DeleteAMarkedEntry) {
  show("ABCDEFGH", 2);
  mark({5, 2, 7});
  host::testing::script_terminal({"y"});
  menu::delete_entry();
  EXPECT_EQ(letters(), "ABDEFGH");
  EXPECT_EQ(order(), "4 6 ");
  EXPECT_EQ(ms.cursor, 2);  // the same index, now the next entry
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_EQ(host::row_text(0, 8, 5, 5), "D.ORB");
}

TEST_F(Editing, TheDeleteQuestionShowsEveryPartWhateverTheLengths) {
  show("AB");
  std::string path(menu::PATH_BYTES, 'p');
  std::string comment;
  for (int i = 0; i < 30; ++i) comment += "コ";  // 60 bytes
  std::memcpy(ms.table[0].path, path.c_str(), path.size() + 1);
  std::memcpy(ms.table[0].comment, comment.c_str(), comment.size() + 1);
  host::testing::script_terminal({"n"});
  menu::delete_entry();
  activate_window(500);  // hidden with what it showed
  auto row = [](int r) {
    std::string t = host::row_text(0, r, 5, 70);
    return t.erase(t.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(6), u8("以下のデータを削除します。"));
  EXPECT_EQ(row(7), u8("データ名：" + path));
  EXPECT_EQ(row(8), u8("コメント：" + comment));
  EXPECT_EQ(row(9), u8("よろしいですか？　<y/n>："));
  EXPECT_EQ(ms.entry_count, 2);
}

TEST_F(Editing, DeleteAnsweredNoChangesNothing) {
  show("ABC", 1);
  host::testing::script_terminal({"n"});
  menu::delete_entry();
  EXPECT_EQ(letters(), "ABC");
  EXPECT_EQ(ms.dirty, 0);
}

TEST_F(Editing, DeletingTheLastEntryMovesTheCursorUp) {
  show("ABCD", 3);
  host::testing::script_terminal({"y"});
  menu::delete_entry();
  EXPECT_EQ(letters(), "ABC");
  EXPECT_EQ(ms.cursor, 2);
  EXPECT_EQ(ms.cursor_row, 7);
  EXPECT_EQ(host::vram().attrs[7 * 80 + 4], menu::BAR_ATTR);
}

TEST_F(Editing, DeletingTheLastEntryAloneOnItsPage) {
  show("ABCDEFGHIJKLMNOPQRS", 18, 18);  // 19 entries, the last alone on the second page
  host::testing::script_terminal({"y"});
  menu::delete_entry();
  EXPECT_EQ(ms.entry_count, 18);
  EXPECT_EQ(ms.page_top, 0);
  EXPECT_EQ(ms.cursor, 17);
  EXPECT_EQ(ms.cursor_row, 22);
  EXPECT_EQ(host::row_text(0, 23, 5, 5), "R.ORB");
}

TEST_F(Editing, EditingAnEmptyListDoesNothing) {
  show("");
  menu::delete_entry();
  menu::change_path();
  menu::change_comment();  // nothing scripted: any wait for input would throw
  EXPECT_EQ(ms.entry_count, 0);
}

TEST_F(Editing, TheFourHundredthEntryIsAddedTheNextRefused) {
  for (int i = 0; i < 399; ++i) std::snprintf(ms.table[i].path, 50, "S%d.ORB", i);
  ms.entry_count = 399;
  menu::show_main_window();
  host::testing::script_terminal({"LAST.ORB", "\r", "the end", "\r"});
  menu::add_entry();
  EXPECT_EQ(ms.entry_count, 400);
  EXPECT_STREQ(ms.table[399].path, "LAST.ORB");
  EXPECT_EQ(ms.cursor, 0);  // the cursor does not follow the new entry
  menu::add_entry();
  menu::insert_entry();
  EXPECT_EQ(ms.entry_count, 400);
  EXPECT_TRUE(message_line().starts_with(u8("これ以上は登録できないの。ごめんね(^^)")))
      << message_line();
  EXPECT_EQ(host::vram().attrs[24 * 80], 0x41);
}

TEST_F(Editing, AnUnchangedCommentLeavesDirtyAlone) {
  show("AB", 1);
  host::testing::script_terminal({"\r"});
  menu::change_comment();
  EXPECT_EQ(ms.dirty, 0);
  host::testing::script_terminal({"!", "\r"});
  menu::change_comment();
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_STREQ(ms.table[1].comment, "b!");
}

TEST_F(Editing, ThePathEditorTakesAtMost49Bytes) {
  show("A");
  host::testing::script_terminal({"\x19", std::string(60, 'x'), "\r"});  // ^Y clears first
  menu::change_path();
  EXPECT_EQ(std::string(ms.table[0].path), std::string(49, 'x'));
}

// A path or comment longer than its field is kept whole until it is changed; then it is what
// was typed.
TEST_F(Editing, OnlyAnEditReplacesAWholeLine) {
  testsupport::TempDir dir;
  const std::string long60 = "/data/" + std::string(50, 'd') + ".ORB";
  std::string long_comment = "a";
  for (int i = 0; i < 37; ++i) long_comment += "あ";  // 75 bytes
  dir.write("L", long60 + "\r\n" + long_comment + "\r\n" + long60 + "\r\nc\r\n");
  ASSERT_EQ(menu::load_list(dir.file("L")), 0);
  menu::show_main_window();
  host::testing::script_terminal({"\r"});  // RETURN without a change
  menu::change_comment();
  ms.cursor = 1, ms.cursor_row = 6;
  host::testing::script_terminal({"\r"});
  menu::change_path();
  EXPECT_EQ(ms.dirty, 0);
  ASSERT_EQ(menu::save_list(dir.file("S")), 0);
  EXPECT_EQ(dir.read("S"), dir.read("L"));

  host::testing::script_terminal({"\x19", "NEW.ORB", "\r"});  // ^Y clears, then a new path
  menu::change_path();
  ms.cursor = 0, ms.cursor_row = 5;
  host::testing::script_terminal({"!", "\r"});  // the field's 59 bytes, and what was typed
  menu::change_comment();
  ASSERT_EQ(menu::save_list(dir.file("S")), 0);
  EXPECT_EQ(u8(dir.read("S")),
            u8(long60 + "\r\n" + long_comment.substr(0, 59) + "!\r\nNEW.ORB\r\nc\r\n"));
}

TEST_F(Editing, ATextStartingWithFFhIsEditedAsText) {
  // FFh first is how the line editor is told a cursor position; a list file can hold such a
  // text all the same. It is edited as the text it is and stays inside its field.
  show("ABC");
  const std::string comment = "\xFF" + std::string(57, 'c');
  const std::string path = "\xFF" + std::string(46, 'p');
  std::memcpy(ms.table[1].comment, comment.c_str(), comment.size() + 1);
  std::memcpy(ms.table[1].path, path.c_str(), path.size() + 1);
  ms.table[2].mark = 0x0101;
  ms.cursor = 1, ms.cursor_row = 6;

  host::testing::script_terminal({"\r"});
  menu::change_comment();
  host::testing::script_terminal({"\r"});
  menu::change_path();
  EXPECT_EQ(ms.dirty, 0);  // nothing was changed
  EXPECT_EQ(std::string(ms.table[1].comment), comment);
  EXPECT_EQ(std::string(ms.table[1].path), path);

  // Typed up to the limit (the cursor starts after the text; the last keys ring the bell).
  host::testing::script_terminal({"xyzw", "\r"});
  menu::change_comment();
  EXPECT_EQ(std::string(ms.table[1].comment), comment + "xy");
  EXPECT_EQ(ms.table[2].mark, 0x0101);  // the next record is untouched
  host::testing::script_terminal({"xyzw", "\r"});
  menu::change_path();
  EXPECT_EQ(std::string(ms.table[1].path), path + "xy");
  EXPECT_EQ(std::string(ms.table[1].comment), comment + "xy");
  EXPECT_EQ(ms.dirty, 1);
}

TEST_F(Editing, UndefinedVariableNamesItInTheGap) {
  show("AB");
  unsetenv("WORKS");
  host::testing::script_terminal({"\x19", "%WORKS%\\A.ORB", "\r"});
  menu::change_path();
  EXPECT_STREQ(ms.table[0].path, "%WORKS%\\A.ORB");
  EXPECT_TRUE(message_line().starts_with(u8("環境変数WORKS   が定義されてないんですけどぉ(^^;")))
      << message_line();
}

TEST_F(Editing, ExpandingReferences) {
  show("ABCD");
  setenv("WORKS", "/data", 1);
  std::strcpy(ms.table[0].path, "%WORKS%/SONG.ORB");
  std::strcpy(ms.table[1].path, "%WORKS");  // no closing %: not a reference
  std::strcpy(ms.table[2].path, "%LONGVARIABLENAME%");
  setenv("LONGVARIABLENAME", std::string(60, 'd').c_str(), 1);
  EXPECT_EQ(menu::expand_env_paths(), 0);
  EXPECT_STREQ(ms.table[0].path, "/data/SONG.ORB");
  EXPECT_STREQ(ms.table[1].path, "%WORKS");
  // Longer than the field: shown by its start, kept whole.
  EXPECT_EQ(std::string(ms.table[2].path), std::string(49, 'd'));
  EXPECT_EQ(menu::whole_path(ms.table[2]), std::string(60, 'd'));
  unsetenv("LONGVARIABLENAME");
  std::strcpy(ms.table[3].path, "%NOTDEFINEDATALL%X");
  std::strcpy(ms.table[0].path, "%LONGVARIABLENAME%");
  EXPECT_EQ(menu::expand_env_paths(), -4);
  EXPECT_EQ(u8(std::string(menu::undefined_variable_message()).substr(0, 16)),
            u8("環境変数LONGVARI"));  // the first undefined one stops the pass, cut to the gap
}

// A value with control bytes would put a line feed (or a CR, a Ctrl-Z) into the list: refused
// like one that does not fit, with its message, and the path keeps its reference, which is then
// no file to play.
TEST_F(Editing, ValuesWithControlBytesAreRefused) {
  for (const char* value : {"/a\nb", "/a\rb", "/a\x1a", "/a\tb"}) {
    SCOPED_TRACE(::testing::PrintToString(value));
    show("AB");
    setenv("KAMOT_TEST_CTRL", value, 1);
    std::strcpy(ms.table[0].path, "%KAMOT_TEST_CTRL%/X.ORB");
    EXPECT_EQ(menu::expand_env_paths(), 0);
    EXPECT_STREQ(ms.table[0].path, "%KAMOT_TEST_CTRL%/X.ORB");
    EXPECT_TRUE(
        message_line().starts_with(u8("%KAMOT_TEST_CTRL%の値に制御文字が入ってるんですけどぉ(^^;")))
        << message_line();
    EXPECT_EQ(host::vram().attrs[24 * 80], 0x41);  // red
    EXPECT_STREQ(menu::unexpanded_reference(ms.table[0].path),
                 "%KAMOT_TEST_CTRL%の値に制御文字が入ってるんですけどぉ(^^;");
    EXPECT_EQ(menu::unexpanded_reference(ms.table[1].path), nullptr);
  }
  unsetenv("KAMOT_TEST_CTRL");
}

TEST_F(Editing, HelpInsideTheEditorThenEditingGoesOn) {
  show("AB");
  host::testing::script_terminal({"\x0a", "x", "z", "\r"});  // ^J shows the help, x closes it
  menu::change_comment();
  EXPECT_STREQ(ms.table[0].comment, "az");
}

}  // namespace
