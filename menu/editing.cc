// SPDX-License-Identifier: MIT
#include "menu/editing.hh"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/env.hh"
#include "host/files.hh"
#include "host/sjis.hh"
#include "menu/help.hh"
#include "menu/keyloop.hh"
#include "menu/mainscreen.hh"
#include "menu/state.hh"
#include "screen/editor.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"

namespace menu {

using namespace screen;

namespace {

constexpr uint8_t EDIT_ATTR = 0xE1;
constexpr uint8_t EDIT_FRAME_ATTR = 0xA1;

constexpr int COMMENT_WINDOW = 1;
constexpr int PATH_WINDOW = 2;
constexpr int CONFIRM_WINDOW = 500;

// "環境変数", a gap of eight blanks for the variable's name, and the rest.
constexpr size_t GAP_AT = 8, GAP_BYTES = 8;
constexpr char UNDEFINED_MESSAGE[] = "環境変数        が定義されてないんですけどぉ(^^;";
std::array<char, sizeof UNDEFINED_MESSAGE> g_undefined_message = std::to_array(UNDEFINED_MESSAGE);

void show_limit_message() {
  bottom_message(31, "これ以上は登録できないの。ごめんね(^^)");
  set_color(37);
}

void show_expansion_problem(int result) {
  if (result != -4) return;
  bottom_message(31, g_undefined_message.data());
  set_color(37);
}

// Opens (or shows again) an input window and edits what `field` shows in it until RETURN.
// True when the text was changed: `buffer` then holds it, and the list has changed.
bool edit_in_window(int id, const WindowGeometry& geometry, const char* title, const char* field,
                    int limit, char (&buffer)[80]) {
  if (!activate_window(id))
    open_window(id, geometry, EDIT_ATTR, EDIT_FRAME_ATTR, SINGLE_FRAME, title);
  std::memcpy(buffer, field, static_cast<size_t>(limit));
  buffer[limit] = '\0';
  edit_until_return(buffer, limit);
  hide_window(0);
  if (std::strncmp(buffer, field, static_cast<size_t>(limit) + 1) == 0) return false;
  ms.dirty = 1;
  return true;
}

bool list_empty() { return ms.entry_count == 0; }

}  // namespace

const char* undefined_variable_message() { return g_undefined_message.data(); }

void edit_until_return(char* buffer, int cells) {
  set_edit_callback(20, show_edit_help);
  set_edit_key(0x0A, 20);
  EditKeysInstalled keys;
  // A first byte FFh tells the editor that a cursor position follows, and the editor writes
  // one back: a text that starts with FFh would lose its second byte and come back two bytes
  // longer than its field. Such a text goes behind a prefix of our own, with the cursor after
  // the text as usual (one cell for every byte from 20h up).
  const bool leading_ff = static_cast<uint8_t>(buffer[0]) == 0xFF;
  std::string prefixed;
  char* text = buffer;
  if (leading_ff) {
    size_t length = std::strlen(buffer);
    size_t shown = 0;
    for (size_t i = 0; i < length; ++i) shown += static_cast<uint8_t>(buffer[i]) >= 0x20;
    prefixed.assign(1, '\xFF');
    prefixed += static_cast<char>(std::min<size_t>(shown + 1, 0xFF));
    prefixed.append(buffer, length);
    prefixed.resize(static_cast<size_t>(cells) + 3, '\0');
    text = prefixed.data();
  }
  do {
    locate(1, 1);
  } while (edit_line(text, cells, EDIT_ATTR) != 0x0D);
  if (leading_ff) std::memcpy(buffer, text + 2, std::strlen(text + 2) + 1);
}

// The editors show the field; a path or comment longer than its field stays whole until it is
// changed, and is then what was typed.
void edit_path(int index) {
  static constexpr WindowGeometry geometry{0, 1, 22, 66, 24};
  EntryRecord& entry = ms.table[index];
  char buffer[80];
  if (edit_in_window(PATH_WINDOW, geometry, "データ名を入力　<CR>で終了  <HELP>で操作説明",
                     entry.path, PATH_BYTES, buffer))
    set_path(entry, buffer);
}

void edit_comment(int index) {
  static constexpr WindowGeometry geometry{0, 1, 22, 62, 24};
  EntryRecord& entry = ms.table[index];
  char buffer[80];
  if (edit_in_window(COMMENT_WINDOW, geometry, "コメントを入力　<CR>で終了  <HELP>で操作説明",
                     entry.comment, COMMENT_BYTES, buffer))
    set_comment(entry, buffer);
}

int confirm_delete(int index) {
  // Wide enough for "コメント：" and a whole comment on one row, so that the heading, the path,
  // the comment and the question each keep a row of their own, whatever their lengths.
  static constexpr WindowGeometry geometry{0, 4, 5, 75, 10};
  static constexpr int FIELD_CELLS = COMMENT_BYTES;
  if (!activate_window(CONFIRM_WINDOW))
    open_window(CONFIRM_WINDOW, geometry, EDIT_ATTR, EDIT_FRAME_ATTR, SINGLE_FRAME,
                "\xFD\x02"
                "＜＜確認＞＞");
  clear_window();
  const EntryRecord& e = ms.table[index];
  const auto attr = static_cast<uint8_t>(scr().cur_attr);
  put_text("以下のデータを削除します。\n");
  put_text("データ名：");
  put_field(e.path, FIELD_CELLS, attr);
  locate(1, 3);
  put_text("コメント：");
  put_field(e.comment, FIELD_CELLS, attr);
  locate(1, 4);
  put_text("よろしいですか？　<y/n>：");
  text_cursor(1);
  int yes = ask_yes_no();
  text_cursor(0);
  hide_window(0);
  return yes;
}

namespace {

enum class Expansion { None, Done, Undefined, Refused };

char g_refusal[96];

bool has_control_bytes(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) == 0x7F) return true;
  return false;
}

// The expansion of a path's leading reference, into `expanded`, whatever its length; the messages
// of the refusal and of an undefined variable are left in g_refusal and g_undefined_message.
Expansion expand_reference(std::string_view path, std::string& expanded) {
  if (!path.starts_with('%')) return Expansion::None;
  const size_t end = path.find('%', 1);                       // '%' is never a trail byte
  if (end == std::string_view::npos) return Expansion::None;  // no closing '%': not a reference
  std::string name(path.substr(1, end - 1));
  std::optional<std::string> value = host::get_env(name);
  if (!value) {
    std::string_view shown(name);
    shown = shown.substr(0, host::cut_at_char(shown, GAP_BYTES));
    std::memset(g_undefined_message.data() + GAP_AT, ' ', GAP_BYTES);
    std::memcpy(g_undefined_message.data() + GAP_AT, shown.data(), shown.size());
    return Expansion::Undefined;
  }
  if (has_control_bytes(*value)) {
    std::string shown = name.substr(0, host::cut_at_char(name, 20));
    std::snprintf(g_refusal, sizeof g_refusal, "%%%s%%の値に制御文字が入ってるんですけどぉ(^^;",
                  shown.c_str());
    return Expansion::Refused;
  }
  expanded = host::internal_name(*value);
  expanded.append(path.substr(end + 1));
  return Expansion::Done;
}

}  // namespace

int expand_env_paths() {
  for (int i = 0; i < ms.entry_count; ++i) {
    EntryRecord& entry = ms.table[i];
    std::string expanded;
    switch (expand_reference(whole_path(entry), expanded)) {
      case Expansion::None:
        break;
      case Expansion::Undefined:
        return -4;
      case Expansion::Refused:
        bottom_message(31, g_refusal);
        set_color(37);
        break;
      case Expansion::Done:
        set_path(entry, expanded);
        break;
    }
  }
  return 0;
}

const char* unexpanded_reference(std::string_view path) {
  std::string expanded;
  switch (expand_reference(path, expanded)) {
    case Expansion::Undefined:
      return g_undefined_message.data();
    case Expansion::Refused:
      return g_refusal;
    case Expansion::Done:  // defined since: it was refused when the path was made
      return "%NAME%が展開できてないパスは再生できないよ(--;";
    case Expansion::None:
      break;
  }
  return nullptr;
}

void insert_entry() {
  if (ms.entry_count >= MAX_ENTRIES) {
    show_limit_message();
    return;
  }
  locate(1, ms.cursor_row);
  insert_line();
  show_bar(ms.cursor_row);
  if (ms.cursor_row < LAST_LIST_ROW) hide_bar(ms.cursor_row + 1);
  open_slot(ms.cursor);
  edit_path(ms.cursor);
  if (ms.table[ms.cursor].path[0] == '\0') {
    close_slot(ms.cursor);
    redraw_page();
    return;
  }
  edit_comment(ms.cursor);
  ++ms.entry_count;
  show_expansion_problem(expand_env_paths());
  derive_names();
  redraw_page();
}

void delete_entry() {
  if (list_empty()) return;
  if (!confirm_delete(ms.cursor)) {
    redraw_page();
    return;
  }
  ms.dirty = 1;
  locate(1, ms.cursor_row);
  delete_line();
  close_slot(ms.cursor);
  --ms.entry_count;
  if (ms.cursor == ms.entry_count && ms.entry_count > 0) {
    if (ms.cursor_row == FIRST_LIST_ROW) {
      // The last entry stood alone on its page: show the page before it.
      ms.page_top = static_cast<int16_t>(ms.page_top >= PAGE_ROWS ? ms.page_top - PAGE_ROWS : 0);
      ms.cursor = static_cast<int16_t>(ms.entry_count - 1);
      ms.cursor_row = static_cast<int16_t>(FIRST_LIST_ROW + ms.cursor - ms.page_top);
    } else {
      cursor_up();
    }
  }
  redraw_page();
}

void add_entry() {
  if (ms.entry_count >= MAX_ENTRIES) {
    show_limit_message();
    return;
  }
  int index = ms.entry_count;
  edit_path(index);
  if (ms.table[index].path[0] != '\0') {
    edit_comment(index);
    ++ms.entry_count;
    show_expansion_problem(expand_env_paths());
  }
  derive_names();
  redraw_page();
}

void change_path() {
  if (list_empty()) return;
  edit_path(ms.cursor);
  show_expansion_problem(expand_env_paths());
  derive_names();
  redraw_page();
}

void change_comment() {
  if (list_empty()) return;
  edit_comment(ms.cursor);
  redraw_page();
}

void editing_reset() {
  g_undefined_message = std::to_array(UNDEFINED_MESSAGE);
  g_refusal[0] = '\0';
}

}  // namespace menu
