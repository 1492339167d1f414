// SPDX-License-Identifier: MIT
#include "menu/mainscreen.hh"

#include <cstring>

#include "host/files.hh"
#include "host/sjis.hh"
#include "pc98/console.hh"
#include "protocol/version.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"

namespace menu {

namespace {

constexpr screen::WindowGeometry MAIN_GEOMETRY{0, 1, 1, 80, 24};
constexpr uint8_t MAIN_FRAME_ATTR = 0x81;

// Set 0 while playing once, set 1 (all blank) after a refused endless request.
constexpr const char* KEY_LABELS[20] = {
    "Ｏｒｂ", " 読込 ", " 一覧 ", "ﾗﾝﾀﾞﾑ ", "      ", " 挿入 ", " 削除 ",
    " 追加 ", " ﾃﾞｰﾀ ", " ｺﾒﾝﾄ ", "      ", "      ", "      ", "      ",
    "      ", "      ", "      ", "      ", "      ", "      ",
};

// Copies at most src_size bytes, so a field filled to its end without a NUL is read no further.
// Text too long for dst is cut at size - 1 bytes, and size must be at least 1.
void copy_field(char* dst, size_t size, const char* src, size_t src_size) {
  size_t n = strnlen(src, src_size);
  if (n >= size) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

void show_main_window() {
  if (!screen::activate_window(MAIN_WINDOW)) {
    screen::open_ruled_window(MAIN_WINDOW, MAIN_GEOMETRY, NORMAL_ATTR, MAIN_FRAME_ATTR, "\n");
    screen::put_text("Ｏｒｂデータ再生メニュー (Ver." KAMOT_VERSION ")\n\n");
    screen::draw_rule(2);
    screen::put_text("  ファイル名      コメント\n");
    screen::draw_rule(4);
  }
  show_key_labels();
}

void show_key_labels() {
  // Whatever writes over row 25 sets labels_shown to 0, or the labels would not come back. A
  // change of ms.endless alone does not redraw them either.
  if (ms.labels_shown == 1) return;
  screen::clear_message_line();
  screen::set_reverse_color(36);
  int set = ms.endless ? 10 : 0;
  for (int i = 0; i < 10; ++i) {
    // Labels start 7 columns apart, with a wider gap after the fifth: columns 5 to 33, then 44 to
    // 72.
    screen::set_console_cursor((i <= 4 ? 5 : 9) + 7 * i, 25);
    host::console_write(std::string_view(KEY_LABELS[set + i], 6));
  }
  ms.labels_shown = 1;
}

void draw_page(int cursor_row) {
  int i = ms.page_top;
  int row = FIRST_LIST_ROW;
  while (row <= LAST_LIST_ROW && i < ms.entry_count) {
    draw_row(ms.table[i], row);
    // The bar is only cell attributes, so it goes on after draw_row has written the row.
    if (row == cursor_row) show_bar(row);
    ++row;
    ++i;
  }
  // On a short last page this clears what an earlier page left below the entries.
  if (row <= LAST_LIST_ROW) {
    screen::locate(1, row);
    screen::clear_below();
  }
  if (ms.entry_count == 0) {
    screen::locate(1, 12);
    screen::put_centered("空っぽや．．．(;_;)");
  }
}

void draw_row(const EntryRecord& entry, int row) {
  char buffer[COMMENT_BYTES + 2];
  screen::locate(1, row);
  screen::erase_cells(0);
  screen::put_char(entry.mark == 1 ? '*' : ' ');
  screen::locate(3, row);
  copy_field(buffer, sizeof buffer, entry.name, sizeof entry.name);
  screen::put_field(buffer, 16, static_cast<uint8_t>(screen::scr().cur_attr));
  // The name's 16 cells from column 3 reach column 18, so the comment, drawn second, covers the
  // last two.
  screen::locate(17, row);
  copy_field(buffer, sizeof buffer, entry.comment, sizeof entry.comment);
  screen::put_field(buffer, 60, static_cast<uint8_t>(screen::scr().cur_attr));
}

void show_position(int index) {
  // Eleven blanks cover the seven cells of the numbers and the two double-width characters.
  if (ms.entry_count == 0) screen::print_at(40, 1, "           ");
  else screen::print_at(40, 1, "%3d/%3d曲目", index + 1, ms.entry_count);
}

void show_mark_count() { screen::print_at(56, 1, "マーク：%3dデータ", ms.mark_count); }

void show_bar(int row) {
  screen::locate(1, row);
  screen::set_cell_attrs(BAR_ATTR, 0);
}

void hide_bar(int row) {
  screen::locate(1, row);
  screen::set_cell_attrs(NORMAL_ATTR, 0);
}

void bottom_message(int color, const char* text) {
  screen::clear_message_line();
  screen::set_console_cursor(1, 25);
  screen::set_color(color);
  // The labels are overwritten now, so the next show_key_labels draws them again.
  ms.labels_shown = 0;
  host::console_write(text);
}

std::string fit_name_end(std::string_view sjis, size_t room) {
  if (sjis.size() <= room) return std::string(sjis);
  static constexpr std::string_view kMark = "...";
  if (room < kMark.size()) return {};
  const size_t keep = room - kMark.size();
  size_t start = sjis.size();
  // Walks from the front, since a Shift-JIS trail byte cannot be told reliably from behind.
  for (size_t i = 0; i < sjis.size(); i += host::char_length(sjis, i)) {
    if (sjis.size() - i <= keep) {
      start = i;
      break;
    }
  }
  // Moves on to the next separator, if one follows, so the name starts at a whole path part. With
  // '/' as separator and room 14, "/home/user/list.kmt" is first cut to "er/list.kmt", then gives
  // ".../list.kmt". The length check skips trail bytes that look like a separator.
  for (size_t i = start; i + 1 < sjis.size(); i += host::char_length(sjis, i)) {
    if (host::char_length(sjis, i) == 1 && host::is_separator(sjis[i])) {
      start = i;
      break;
    }
  }
  return std::string(kMark).append(sjis.substr(start));
}

std::string shown_name(std::string_view name, size_t room) {
  return fit_name_end(host::internal_name(name), room);
}

}  // namespace menu
