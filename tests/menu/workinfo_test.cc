// SPDX-License-Identifier: MIT
#include "menu/workinfo.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc98/display.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"
#include "tests/support/support.hh"

using menu::WorkInfo;
using testsupport::u8;

namespace {

// Checks the window that shows a work's data by reading back the text screen: its frame, the
// labelled rows, the words for number codes, and the texts. A test fills the zeroed record, calls
// show() and compares label() and value() with expected strings. Screen, video memory and keyboard
// are shared state, so the fixture resets them before each test and closes the windows after it.
// Plain literals go through u8(), because rows are read in UTF-8.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class WorkInfoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::screen_reset();
    host::vram_reset();
    host::keyboard_reset();
    // All zero means code 0 in the number fields and empty strings in the texts, so a test sets
    // just what it looks at.
    std::memset(&info, 0, sizeof info);
  }
  void TearDown() override { screen::close_all_windows(); }

  // Shows the window, closes it with a key, and brings it back up to read what it holds.
  void show() {
    // The key is queued first, because the call below takes a key to close the window. Window 800
    // is hidden by then; activating it puts its cells back on the screen for label() and value().
    host::testing::script_keys({{screen::KEY_SPACE}});
    menu::show_work_info(info);
    ASSERT_NE(screen::activate_window(800), nullptr);
  }
  // Row k of the window (1-based): its label and its 42-cell value field, in UTF-8.
  static std::string label(int k) { return host::row_text(0, 3 + k, 21, 14); }
  static std::string value(int k) { return trimmed(host::row_text(0, 3 + k, 35, 42)); }

  WorkInfo info;
};

}  // namespace

TEST_F(WorkInfoWindow, EmptyInfoShowsTheLabelsAndNothingElse) {
  show();
  const char* labels[20] = {
      "タイトル(短)：", "タイトル　　：", "サブタイトル：", "作品形態　　：", "ジャンル　　：",
      "完成日　　　：", "改変許可　　：", "転載許可　　：", "合作希望　　：", "対応音源　　：",
      "画像ﾌｫｰﾏｯﾄ　：", "メモ　　　　：", "作曲者　　　：", "編曲者　　　：", "作詞者　　　：",
      "作画者　　　：", "著述者　　　：", "効果担当　　：", "製作者　　　：", "協力者　　　：",
  };
  // Row k lies on screen row 3 + k, so this covers rows 4 to 23, the inside of the frame.
  for (int k = 1; k <= 20; ++k) {
    EXPECT_EQ(label(k), u8(labels[k - 1])) << k;
    EXPECT_EQ(value(k), "") << k;
  }
  // The frame from (20, 3) to (78, 24): cyan, its titles after 13 and 10 frame cells; the text
  // area white.
  auto glyph = [](const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); };
  auto line = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += glyph(u8"─");
    return out;
  };
  // The cells add up to the 59 read below: 1 + 13 + 12 (six double-width characters) + 32 + 1. The
  // bottom is 1 + 10 + 18 + 29 + 1.
  const std::string top = glyph(u8"╭") + line(13) + u8("［作品情報］") + line(32) + glyph(u8"╮");
  const std::string bottom =
      glyph(u8"╰") + line(10) + "<<Hit any Key !!>>" + line(29) + glyph(u8"╯");
  EXPECT_EQ(host::row_text(0, 3, 20, 59), top);
  EXPECT_EQ(host::row_text(0, 24, 20, 59), bottom);
  auto attr = [](int col, int row) { return host::vram().attrs[(row - 1) * 80 + col - 1] & 0xFF; };
  // Column 34 is the title's first cell (20 + 1 + 13), so the title must have the frame's colour
  // too.
  for (auto [col, row] : {std::pair{20, 3}, {34, 3}, {78, 24}, {20, 13}, {78, 13}})
    EXPECT_EQ(attr(col, row), 0xA1) << col << "," << row;
  for (auto [col, row] : {std::pair{21, 4}, {50, 13}, {77, 23}})
    EXPECT_EQ(attr(col, row), 0xE1) << col << "," << row;
  EXPECT_EQ(host::row_text(0, 13, 19, 1), " ");  // nothing outside the frame
  EXPECT_EQ(host::row_text(0, 25, 20, 1), " ");
}

TEST_F(WorkInfoWindow, CodeTables) {
  // The member pointer lets one loop set different fields; row counts from 1, as in value(). The
  // cases try both sides of a list's end: form 4 has a word, 5 has none, 9 is the catch-all. For
  // sound sources the catch-all is 10.
  struct Case {
    uint16_t WorkInfo::*field;
    uint16_t value;
    int row;
    const char* word;
  } cases[] = {
      {&WorkInfo::work_form, 1, 4, "音楽"},
      {&WorkInfo::work_form, 4, 4, "Joy系"},
      {&WorkInfo::work_form, 5, 4, ""},
      {&WorkInfo::work_form, 9, 4, "その他"},
      {&WorkInfo::work_form, 0, 4, ""},
      {&WorkInfo::genre, 7, 5, "ゲームミュージック"},
      {&WorkInfo::genre, 8, 5, ""},
      {&WorkInfo::genre, 9, 5, "その他"},
      {&WorkInfo::modify_permission, 2, 7, "許可を得れば可"},
      {&WorkInfo::reprint_permission, 3, 8, "転載自由"},
      {&WorkInfo::collaboration, 2, 9, "条件によっては希望"},
      {&WorkInfo::collaboration, 4, 9, ""},
      {&WorkInfo::sound_source, 2, 10, "PC9801-26K(互換)"},
      {&WorkInfo::sound_source, 9, 10, "GS系"},
      {&WorkInfo::sound_source, 10, 10, "その他"},
      {&WorkInfo::sound_source, 11, 10, ""},
      {&WorkInfo::sound_source, 99, 10, ""},
      {&WorkInfo::picture_format, 7, 11, "SVGA True-Color"},
      {&WorkInfo::picture_format, 8, 11, ""},
      {&WorkInfo::picture_format, 9, 11, "その他"},
      {&WorkInfo::picture_format, 0xFFFF, 11, ""},
  };
  for (const Case& c : cases) {
    // Clears the field set by the case before, which may be a different one.
    std::memset(&info, 0, sizeof info);
    info.*c.field = c.value;
    show();
    EXPECT_EQ(value(c.row), u8(c.word)) << "row " << c.row << " value " << c.value;
  }
}

TEST_F(WorkInfoWindow, TextsStayOnTheirRowAndLeaveNothingBehind) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "字";
  // Fifty characters of two bytes plus the terminator need 101 bytes in the field.
  std::strcpy(info.title, fifty.c_str());
  std::strcpy(info.subtitle, "first subtitle");
  std::strcpy(info.memo, "一行目です。\n二行目です。");
  std::strcpy(info.producer, "Ann");
  std::strcpy(info.extra_text, "HIDDEN");
  info.extra_number = 3;
  show();
  EXPECT_EQ(value(2), u8(fifty.substr(0, 42)));  // 21 characters in 42 cells
  EXPECT_EQ(value(3), "first subtitle");
  EXPECT_EQ(value(12), u8("一行目です。"));
  EXPECT_EQ(value(19), "Ann");
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(host::row_text(row).find("HIDDEN"), std::string::npos) << row;

  // A second call clears what the first one showed.
  info.subtitle[0] = '\0';
  show();
  EXPECT_EQ(value(3), "");
  EXPECT_EQ(value(2), u8(fifty.substr(0, 42)));
}

TEST_F(WorkInfoWindow, TheClosingKeyIsTaken) {
  // If the closing key stayed in the queue, get_key() would return KEY_ESC below.
  host::testing::script_keys({{screen::KEY_ESC}, {screen::KEY_RETURN}});
  menu::show_work_info(info);
  EXPECT_EQ(screen::get_key(), screen::KEY_RETURN);
  EXPECT_EQ(trimmed(host::row_text(10)), "");  // hidden: the screen under it is back
}
