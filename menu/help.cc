// SPDX-License-Identifier: MIT
// The help window, the line-editing help window and the selection list: pop-ups that show
// fixed or listed information and go away on a key.
#include "menu/help.hh"

#include <algorithm>

#include "menu/state.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"

namespace menu {

namespace {

constexpr int HELP_ID = 5000;
constexpr int EDIT_HELP_ID = 5100;
constexpr int SELECTION_ID = 600;

constexpr screen::WindowGeometry HELP_GEOMETRY{0, 20, 5, 60, 22};
constexpr screen::WindowGeometry EDIT_HELP_GEOMETRY{0, 25, 5, 55, 18};

constexpr uint8_t INTERIOR = 0xE1;
constexpr uint8_t CYAN_FRAME = 0xA1;
constexpr uint8_t SELECTION_FRAME = 0x85;

// FDh n gives n frame cells; the line feed passes on to the bottom frame line.
constexpr const char* HELP_TITLE =
    "\xFD\x0D"
    "［ＨＥＬＰ］"
    "\n"
    "\xFD\x0A"
    "<<Hit any Key !!>>";
constexpr const char* EDIT_HELP_TITLE =
    "\xFD\x08"
    "入力編集操作"
    "\n"
    "\xFD\x05"
    "<<Hit any Key !!>>";

// The 16 rows fill the 39 by 16 text area exactly, so nothing scrolls.
constexpr const char* HELP_TEXT =
    "[HOME]：全選択・全キャンセル\n"
    "[f･1] ：Ｏｒｂを起動（オプション無）\n"
    "[f･2] ：データファイル検索 & 読込み\n"
    "[f･4] ：ランダム選択（全曲）\n"
    "[f･5] ：選択データの一覧表示\n"
    "[f･6] ：データをカーソル位置に挿入\n"
    "[f･7] ：データの削除\n"
    "[f･8] ：データの追加\n"
    "[f･9] ：ファイル名の修正\n"
    "[f･10]：コメントの修正\n"
    "R-UP  ：前ページに移動\n"
    "R-DOWN：次ページに移動\n"
    "↑    ：カーソルを一つ上に移動\n"
    "↓    ：カーソルを一つ下に移動\n"
    "[SHIFT]+[RET]：エンドレス再生実行\n"
    "[HELP]：このウィンドウ";

// A TAB is four blank cells, so the colons line up in column 9.
constexpr const char* EDIT_HELP_TEXT =
    "^S, ←  ：１文字左へ\n"
    "^D, →  ：１文字右へ\n"
    "^A  \t：先頭へ\n"
    "^F  \t：最後へ\n"
    "^M, CR  ：入力終了\n"
    "^V, INS ：挿入／上書切替\n"
    "^G, DEL ：１文字消去\n"
    "^H, BS  ：バックスペース\n"
    "^Y  \t：全体消去\n"
    "^K  \t：カーソル以降消去\n"
    "^U, ESC ：やり直し\n"
    "^J, HELP：このウィンドウ";

// A help window is made once and afterwards shown again from its saved contents.
void show_fixed_window(int id, const screen::WindowGeometry& geometry, const char* title,
                       const char* text) {
  if (screen::activate_window(id) == nullptr) {
    screen::open_window(id, geometry, INTERIOR, CYAN_FRAME, screen::SINGLE_FRAME, title);
    screen::put_text(text);
  }
  screen::wait_key();
  screen::hide_window(0);
}

constexpr int LIST_ROWS = PAGE_ROWS;  // rows of the selection list before it scrolls
constexpr int NAME_COLUMN = 4, NAME_CELLS = 16;
constexpr int COMMENT_COLUMN = 18, COMMENT_CELLS = 60;

// Row `row` of the selection list shows the entry in SelectionOrder slot `slot`.
void draw_slot(int slot, int row) {
  const uint8_t attr = static_cast<uint8_t>(screen::scr().cur_attr);
  const int e = ms.order[slot];
  // A slot that does not name an entry (it cannot happen while the order is kept right)
  // shows as a blank row rather than reading outside the table.
  const bool valid = e >= 0 && e < ms.entry_count;
  screen::locate(NAME_COLUMN, row);
  screen::put_field(valid ? ms.table[e].name : "", NAME_CELLS, attr);
  screen::locate(COMMENT_COLUMN, row);
  screen::put_field(valid ? ms.table[e].comment : "", COMMENT_CELLS, attr);
}

}  // namespace

void show_help() { show_fixed_window(HELP_ID, HELP_GEOMETRY, HELP_TITLE, HELP_TEXT); }

int show_edit_help() {
  show_fixed_window(EDIT_HELP_ID, EDIT_HELP_GEOMETRY, EDIT_HELP_TITLE, EDIT_HELP_TEXT);
  return 0;
}

int show_selection() {
  const int k = std::clamp<int>(ms.mark_count, 0, MAX_ENTRIES);
  const bool scrolls = k > LIST_ROWS;
  const int16_t bottom = static_cast<int16_t>(k == 0 ? 7 : scrolls ? 24 : k + 6);

  const char* title = scrolls ? "\xFD\x17"
                                "＜＜再生データ一覧（選択順）＞＞"
                                "\n"
                                "\xFD\x10"
                                "<ESC>で終了"
                                "\xFD\x10"
                                "↑・↓でスクロール　"
                              : "\xFD\x17"
                                "＜＜再生データ一覧（選択順）＞＞"
                                "\n"
                                "\xFD\x10"
                                "<ESC>で終了";
  // The height depends on the marks, so the window is made anew every time.
  screen::open_window(SELECTION_ID, screen::WindowGeometry{0, 1, 5, 80, bottom}, INTERIOR,
                      SELECTION_FRAME, screen::SINGLE_FRAME, title);

  int last = -1;  // the slot shown on the last row
  for (int s = 0; s < k && s < LIST_ROWS; ++s) {
    draw_slot(s, s + 1);
    last = s;
  }
  if (k == 0) screen::put_centered("ない・・・(--;");

  for (;;) {
    switch (screen::get_key()) {
      case screen::KEY_ESC:
        screen::delete_window(0);
        return 0;
      case screen::KEY_UP:
        if (last >= LIST_ROWS) {
          screen::scroll_window(-1);
          --last;
          draw_slot(last - (LIST_ROWS - 1), 1);
        }
        break;
      case screen::KEY_DOWN:
        if (last + 1 < k) {
          screen::scroll_window(1);
          ++last;
          draw_slot(last, LIST_ROWS);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace menu
