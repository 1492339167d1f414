// SPDX-License-Identifier: MIT
#include "menu/keyloop.hh"

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/process.hh"
#include "menu/datafile.hh"
#include "menu/editing.hh"
#include "menu/help.hh"
#include "menu/listfile.hh"
#include "menu/mainscreen.hh"
#include "menu/search.hh"
#include "menu/state.hh"
#include "menu/workinfo.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"

namespace menu {

using namespace screen;

namespace {

void toggle_mark() {
  if (ms.entry_count == 0) return;  // no entry under the cursor
  EntryRecord& e = ms.table[ms.cursor];
  if (e.mark == 0) {
    e.mark = 1;
    ms.order[ms.mark_count] = ms.cursor;
    ++ms.mark_count;
  } else {
    e.mark = 0;
    unmark_index(ms.cursor);
    --ms.mark_count;
  }
  draw_row(e, ms.cursor_row);
  cursor_down();
}

void show_information() {
  if (ms.entry_count == 0) return;
  static WorkInfo info;
  if (read_work_info(whole_path(ms.table[ms.cursor]), info) == 0) show_work_info(info);
}

void mark_or_clear_all() {
  if (ms.mark_count != 0) {
    clear_marks();
    ms.mark_count = 0;
  } else {
    ms.mark_count = ms.entry_count;
    mark_all();
  }
  redraw_page();
}

void shuffle() {
  if (ms.mark_count == 0) {
    ms.mark_count = ms.entry_count;
    mark_all();
  }
  shuffle_order();
  redraw_page();
}

void search() {
  ask_search_dir(ms.data_dir);
  search_data_files(ms.work_file_name);
  derive_names();
  redraw_page();
}

// ESC: the save question, then the quit question. True to quit. When the list could not be
// saved, the menu stays: quitting now would let the launcher delete the work file, the only
// copy of the changes left.
bool ask_quit() {
  if (!ask_save_list()) {
    show_key_labels();
    return false;
  }
  bottom_message(33, "KAMOTを終了します。よろしいですか？(y/n)");
  if (ask_yes_no()) return true;
  show_key_labels();
  return false;
}

}  // namespace

void redraw_page() { draw_page(ms.cursor_row); }

void cursor_up() {
  if (ms.cursor_row > FIRST_LIST_ROW) {
    hide_bar(ms.cursor_row);
    --ms.cursor;
    --ms.cursor_row;
    show_bar(ms.cursor_row);
  } else if (ms.cursor != 0) {
    scroll_rows(FIRST_LIST_ROW, LAST_LIST_ROW, -1);
    --ms.cursor;
    --ms.page_top;
    draw_row(ms.table[ms.page_top], FIRST_LIST_ROW);
    hide_bar(FIRST_LIST_ROW + 1);
    show_bar(FIRST_LIST_ROW);
  }
}

void cursor_down() {
  if (ms.entry_count == 0) return;  // a bar over an empty list would point at nothing
  if (ms.cursor + 1 >= ms.entry_count) {
    show_bar(ms.cursor_row);
  } else if (ms.cursor_row < LAST_LIST_ROW) {
    hide_bar(ms.cursor_row);
    ++ms.cursor;
    ++ms.cursor_row;
    show_bar(ms.cursor_row);
  } else {
    scroll_rows(FIRST_LIST_ROW, LAST_LIST_ROW, 1);
    ++ms.cursor;
    ++ms.page_top;
    draw_row(ms.table[ms.cursor], LAST_LIST_ROW);
    hide_bar(LAST_LIST_ROW - 1);
    show_bar(LAST_LIST_ROW);
  }
}

void next_page() {
  if (ms.page_top + PAGE_ROWS >= ms.entry_count) return;
  ms.page_top += PAGE_ROWS;
  ms.cursor = ms.page_top;
  ms.cursor_row = FIRST_LIST_ROW;
  redraw_page();
}

void previous_page() {
  if (ms.page_top >= PAGE_ROWS) {
    ms.page_top -= PAGE_ROWS;
  } else if (ms.page_top == 0) {
    return;
  } else {
    ms.page_top = 0;
  }
  ms.cursor = ms.page_top;
  ms.cursor_row = FIRST_LIST_ROW;
  redraw_page();
}

void run_player() {
  // The player takes this process over; the launcher then runs a new menu, which starts from
  // the work file, so changes made in this run must be there first. When they cannot be, the
  // player is not started: the changes would be gone without a word.
  if (sync_work_file(ms.dirty) != 0) {
    get_key();
    show_key_labels();
    return;
  }
  hide_window(0);
  ms.labels_shown = 0;
  std::string args[] = {"ORB.EXE"};
  host::replace_process("ORB.EXE", args);
  int code = errno;
  activate_window(0);
  char text[80];
  std::snprintf(text, sizeof text, "げっ！ORB.EXEが起動できないじゃん(--; [CODE = %d", code);
  bottom_message(31, text);
  get_key();
  show_key_labels();
  set_color(37);
}

int key_loop() {
  for (;;) {
    show_position(ms.cursor);
    show_mark_count();
    sync_work_file();
    KeyCode key = get_key();
    locate(1, ms.cursor_row);
    switch (key) {
      case KEY_ESC:
        if (ask_quit()) return LOOP_QUIT;
        break;
      case KEY_SPACE:
        toggle_mark();
        break;
      case KEY_i:
      case KEY_I:
        show_information();
        break;
      case KEY_RETURN:
        ms.endless = static_cast<int16_t>(shift_held());
        return ms.endless ? LOOP_ENDLESS : LOOP_PLAY;
      case KEY_UP:
        cursor_up();
        break;
      case KEY_DOWN:
        cursor_down();
        break;
      case KEY_ROLL_UP:
      case KEY_RIGHT:
        next_page();
        break;
      case KEY_ROLL_DOWN:
      case KEY_LEFT:
        previous_page();
        break;
      case KEY_HELP:
        show_help();
        break;
      case KEY_HOME:
        mark_or_clear_all();
        break;
      default:
        if (key == key_f(1)) run_player();
        else if (key == key_f(2)) search();
        else if (key == key_f(3)) show_selection();
        else if (key == key_f(4)) shuffle();
        else if (key == key_f(6)) insert_entry();
        else if (key == key_f(7)) delete_entry();
        else if (key == key_f(8)) add_entry();
        else if (key == key_f(9)) change_path();
        else if (key == key_f(10)) change_comment();
        break;
    }
  }
}

}  // namespace menu
