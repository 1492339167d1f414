// SPDX-License-Identifier: MIT
// The list file and the work file: reading and writing the list, and the save question.
#include "menu/listfile.hh"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/sjis.hh"
#include "menu/mainscreen.hh"
#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/display.hh"
#include "protocol/datadir.hh"
#include "protocol/workslot.hh"
#include "screen/keys.hh"

namespace menu {

namespace {

bool g_lines_kept = false;
int g_save_error = 0;
// What the work file holds (as last written or read), and the table it was made from: a key
// that changed nothing is told by comparing the records, without making the file's bytes again.
std::string g_work_file_holds;
std::vector<EntryRecord> g_held_records;
std::string g_held_kept_lines;
// The lines of the loaded list after the table's last entry, while they are still in its file.
UnreadLines g_unread;
// While the work file is not taking the changes: the list (in the work file's format) as it
// stood when that was last said on row 25. A table that differs from it has changes nobody was
// told are not kept. Nothing while the work file takes them, and after a save of the list.
std::optional<std::string> g_failure_said_for;
// The lock record, which ties the work file to its list, has reached the disk in this run.
bool g_record_synced = false;
std::function<bool()> g_record_flush_ahead;  // see record_flush_ahead
bool g_list_saved_since = false;  // the list file was saved after the work file's changes

// The table in the ListFile format, and behind it the lines the table had no room for.
std::string list_bytes() {
  read_kept_lines();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(ms.entry_count) * 40 + ms.kept_lines.size());
  for (int i = 0; i < ms.entry_count; ++i) {
    const EntryRecord& r = ms.table[i];
    bytes.append(whole_path(r)).append("\r\n");
    bytes.append(whole_comment(r)).append("\r\n");
  }
  return bytes.append(ms.kept_lines);
}

// The table as it stands is what the work file holds, in these bytes.
void hold_table(std::string bytes) {
  g_work_file_holds = std::move(bytes);
  g_held_records.assign(ms.table, ms.table + ms.entry_count);
  g_held_kept_lines = ms.kept_lines;
}

bool table_held() {
  read_kept_lines();
  const size_t n = g_held_records.size();
  if (n != static_cast<size_t>(ms.entry_count) || g_held_kept_lines != ms.kept_lines) return false;
  return std::equal(g_held_records.begin(), g_held_records.end(), ms.table, same_lines);
}

void start_message(int color) {
  screen::clear_message_line();
  screen::set_console_cursor(1, 25);
  screen::set_color(color);
  ms.labels_shown = 0;
}

}  // namespace

int read_line(host::File& stream, std::string& dest) {
  dest.clear();
  return stream.get_line(dest) ? 0 : -3;
}

UnreadLines::UnreadLines(host::File file, int first) : file_(std::move(file)), first_(first) {}

std::string UnreadLines::read() {
  std::string rest;
  if (!file_) return rest;
  // Each line end CR LF again (a last line without one stays without it).
  auto add = [&rest](int c) {
    if (c == '\n') rest += '\r';
    rest += static_cast<char>(c);
  };
  add(first_);
  for (int c; (c = file_.get()) >= 0;) add(c);
  file_.close();
  return rest;
}

int load_list(std::string_view file_name, bool work_file) {
  g_lines_kept = false;
  g_unread = UnreadLines();
  host::OpenOptions options;
  options.no_follow = work_file;
  options.own_only = work_file;
  options.exact_name = work_file;
  host::File f = host::File::open(file_name, "r", options);
  if (!f) return -1;

  int count = 0;
  std::string line, comment_line;
  while (count < MAX_ENTRIES) {
    if (read_line(f, line) < 0) break;
    if (read_line(f, comment_line) < 0) break;  // a path without its comment line is no entry
    EntryRecord& r = ms.table[count++];
    set_path(r, line.c_str());  // the path ends at a NUL byte
    set_comment(r, comment_line.c_str());
  }
  ms.entry_count = static_cast<int16_t>(count);
  ms.kept_lines.clear();
  // A list longer than the table keeps the rest of its lines: they are saved back behind the
  // table's entries, so no save loses what the menu could not show. They are read when they are
  // needed, not before the list is on the screen.
  if (count == MAX_ENTRIES) {
    if (int first = f.get(); first >= 0) {
      g_unread = UnreadLines(std::move(f), first);
      g_lines_kept = true;
    }
  }
  return 0;
}

UnreadLines take_unread_lines() { return std::exchange(g_unread, UnreadLines()); }

void give_unread_lines(UnreadLines lines) { g_unread = std::move(lines); }

void read_kept_lines() {
  if (g_unread.pending()) ms.kept_lines = take_unread_lines().read();
}

int save_list(std::string_view file_name, bool work_file) {
  g_save_error = 0;
  read_kept_lines();
  if (ms.entry_count == 0 && ms.kept_lines.empty() && !work_file) {
    // An empty list is kept as no file at all, where the file may be written.
    int err = host::remove_list_file(file_name);
    if (err && err != ENOENT) {
      g_save_error = err;
      return -1;
    }
    return 0;
  }
  // The work file of an empty list is an empty file: no file would mean no changes, and the
  // list file's entries would come back at the next menu run.
  std::string bytes = list_bytes();
  host::SaveOptions options;
  std::optional<host::EndingSignalsHeld> hold;
  if (work_file) {
    // The record that ties a work file to its list reaches the disk before the work file does,
    // so that a work file that survives a crash is always offered to its list. Once a run is
    // enough: the record does not change. A signal that ends the program waits from the
    // record's flush to the end of the save, so the first change is not lost between them.
    if (!g_record_synced) {
      hold.emplace();
      const std::string record = protocol::work_lock_name(file_name);
      if (!g_record_flush_ahead || !g_record_flush_ahead()) host::sync_file(record);
      // Its name too, where it was made by this run's start: before the work file's can be.
      host::flush_directory_of(record);
      g_record_flush_ahead = nullptr;
      g_record_synced = true;
    }
    // The work file's name is fixed, in a directory others may share.
    options.follow_links = false;
    options.create_mode = 0600;
    options.honour_file = false;
    options.exact_name = true;
  } else if ((g_save_error = protocol::make_list_directory(file_name)) != 0) {
    return -1;  // the user's data directory, made at the first save of a list kept there
  }
  g_save_error = host::save_file_atomic(file_name, bytes, options);
  if (g_save_error) return -1;
  if (work_file && file_name == ms.work_file_name) hold_table(std::move(bytes));
  return 0;
}

int last_save_error() { return g_save_error; }

std::string record_to_flush(std::string_view work_file_name) {
  if (g_record_synced || work_file_name.empty()) return {};
  return protocol::work_lock_name(work_file_name);
}

void record_flush_ahead(std::function<bool()> wait) { g_record_flush_ahead = std::move(wait); }

void work_file_holds_table() {
  if (!table_held()) hold_table(list_bytes());  // else held already, by a save just made
  g_failure_said_for.reset();
}

int sync_work_file(bool always) {
  if (ms.work_file_name.empty()) return 0;
  if (!always) {
    if (table_held()) return 0;
    std::string bytes = list_bytes();
    if (bytes == g_work_file_holds) {  // a change the file does not show (a derived name)
      hold_table(std::move(bytes));
      return 0;
    }
  }
  // What the key did is on the screen before the disk is waited for.
  host::display_flush();
  if (save_list(ms.work_file_name, true) != 0) {
    // Said when the work file stops taking the changes, and again for every change made since
    // it was said (each key tries again), so no change is left unkept without a word.
    std::string bytes = list_bytes();
    if (always || bytes != g_failure_said_for) {
      show_save_error(ms.work_file_name, last_save_error());
      g_failure_said_for = std::move(bytes);
    }
    return -1;
  }
  g_failure_said_for.reset();
  return 0;
}

void show_save_error(std::string_view file_name, int err) {
  std::string reason;
  host::utf8_to_sjis(std::strerror(err), reason);  // partial text is still worth showing
  static constexpr std::string_view kHead = "げっ！";
  static constexpr std::string_view kMiddle = "が書き込めないじゃん(--; [";
  static constexpr std::string_view kTail = "]";
  size_t fixed = kHead.size() + kMiddle.size() + kTail.size();
  reason.resize(host::cut_at_char(reason, MESSAGE_BYTES - fixed - 12));
  std::string name = shown_name(file_name, MESSAGE_BYTES - fixed - reason.size());

  start_message(31);
  std::string text;
  text.append(kHead).append(name).append(kMiddle).append(reason).append(kTail);
  host::console_write(text);
  screen::set_color(37);
}

void set_list_saved_since(bool saved) { g_list_saved_since = saved; }

bool ask_save_list() {
  if (ms.dirty != 1) return true;
  static constexpr std::string_view kPlain = "を更新します。よろしいですか？(y/n)";
  static constexpr std::string_view kSavedSince =
      "は変更の後に保存されとるで！上書きしますか？(y/n)";
  const std::string_view question = g_list_saved_since ? kSavedSince : kPlain;
  std::string name = shown_name(ms.list_file_name, MESSAGE_BYTES - question.size());
  start_message(33);
  host::console_write(name.append(question));
  if (!screen::ask_yes_no()) return true;

  screen::clear_message_line();
  screen::set_console_cursor(1, 25);
  host::console_write("\x1b[5;33mファイルを書き込んでま～す(^^)");
  host::display_flush();  // on screen while the file is written
  if (save_list(ms.list_file_name) != 0) {
    // dirty stays, so the work file keeps the changes and the question comes again.
    show_save_error(ms.list_file_name, last_save_error());
    screen::get_key();
    return false;
  }
  ms.dirty = 0;
  // The changes are in the list file now: a work file that still cannot take the list is a new
  // failure, and is said as one.
  g_failure_said_for.reset();
  g_list_saved_since = false;
  // The changes kept from here on are made from the list as saved now.
  if (!ms.work_file_name.empty())
    protocol::note_list_version(ms.work_file_name, ms.list_file_name, true);
  return true;
}

bool lines_were_kept() { return g_lines_kept; }

void show_kept_lines_notice() {
  start_message(31);
  host::console_write("401件目から後ろは表示できんけど、保存ではそのまま残すで(^^;");
  screen::set_color(37);
}

void listfile_reset() {
  g_lines_kept = false;
  g_unread = UnreadLines();
  g_save_error = 0;
  g_work_file_holds.clear();
  g_held_records.clear();
  g_held_kept_lines.clear();
  g_failure_said_for.reset();
  g_record_synced = false;
  g_record_flush_ahead = nullptr;
  g_list_saved_since = false;
}

}  // namespace menu
