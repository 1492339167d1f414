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

#include "host/console.hh"
#include "host/display.hh"
#include "host/sjis.hh"
#include "menu/mainscreen.hh"
#include "menu/state.hh"
#include "protocol/datadir.hh"
#include "protocol/workslot.hh"
#include "screen/keys.hh"

namespace menu {

namespace {

bool g_paths_shortened = false;
bool g_lines_kept = false;
int g_save_error = 0;
// What the work file holds (as last written or read), and the table it was made from: a key
// that changed nothing is told by comparing the records, without making the file's bytes again.
std::string g_work_file_holds;
std::vector<EntryRecord> g_held_records;
std::vector<std::string> g_held_full_paths;
std::string g_held_kept_lines;
// While the work file is not taking the changes: the list (in the work file's format) as it
// stood when that was last said on row 25. A table that differs from it has changes nobody was
// told are not kept. Nothing while the work file takes them, and after a save of the list.
std::optional<std::string> g_failure_said_for;
// The lock record, which ties the work file to its list, has reached the disk in this run.
bool g_record_synced = false;
std::function<bool()> g_record_flush_ahead;  // see record_flush_ahead
bool g_list_saved_since = false;  // the list file was saved after the work file's changes

// Reads one line (into `line`), keeping its first `keep` bytes in dest (not terminated).
// Returns the number of bytes kept, or -3 when the file ends before a line feed; *longer tells
// whether the line had more than `keep` bytes.
int read_raw(host::File& stream, std::string& line, char* dest, size_t keep, bool* longer) {
  line.clear();
  if (!stream.get_line(line)) return -3;
  const size_t n = std::min(line.size(), keep);
  std::memcpy(dest, line.data(), n);
  *longer = line.size() > keep;
  return static_cast<int>(n);
}

// The lines after the table's last entry, as they were read, each line end CR LF again (a last
// line without one stays without it).
std::string read_rest(host::File& stream) {
  std::string rest;
  for (int c; (c = stream.get()) >= 0;) {
    if (c == '\n') rest += '\r';
    rest += static_cast<char>(c);
  }
  return rest;
}

// An entry whose path line was cut on loading writes that line back: the cut path would no
// longer name the file. An edit of the path forgets the line.
void append_path_line(std::string& bytes, const EntryRecord& r) {
  if (r.full_path > 0 && r.full_path <= ms.full_paths.size())
    bytes.append(ms.full_paths[r.full_path - 1]);
  else bytes.append(r.path, strnlen(r.path, sizeof r.path));
  bytes.append("\r\n");
}

// The table in the ListFile format, and behind it the lines the table had no room for.
std::string list_bytes() {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(ms.entry_count) * 40 + ms.kept_lines.size());
  for (int i = 0; i < ms.entry_count; ++i) {
    const EntryRecord& r = ms.table[i];
    append_path_line(bytes, r);
    bytes.append(r.comment, strnlen(r.comment, sizeof r.comment)).append("\r\n");
  }
  return bytes.append(ms.kept_lines);
}

// The table as it stands is what the work file holds, in these bytes.
void hold_table(std::string bytes) {
  g_work_file_holds = std::move(bytes);
  g_held_records.assign(ms.table, ms.table + ms.entry_count);
  g_held_full_paths = ms.full_paths;
  g_held_kept_lines = ms.kept_lines;
}

// Whether two records make the same lines of the list. A record's name (derived from its path)
// and its mark are not in the list.
bool same_lines(const EntryRecord& a, const EntryRecord& b) {
  return a.full_path == b.full_path && std::memcmp(a.path, b.path, sizeof a.path) == 0 &&
         std::memcmp(a.comment, b.comment, sizeof a.comment) == 0;
}

bool table_held() {
  const size_t n = g_held_records.size();
  if (n != static_cast<size_t>(ms.entry_count) || g_held_full_paths != ms.full_paths ||
      g_held_kept_lines != ms.kept_lines)
    return false;
  return std::equal(g_held_records.begin(), g_held_records.end(), ms.table, same_lines);
}

void copy_field(char* field, size_t width, std::string_view text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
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

int load_list(std::string_view file_name, bool work_file) {
  g_paths_shortened = false;
  g_lines_kept = false;
  host::OpenOptions options;
  options.no_follow = work_file;
  options.own_only = work_file;
  options.exact_name = work_file;
  host::File f = host::File::open(file_name, "r", options);
  if (!f) return -1;

  int count = 0;
  bool shortened = false;
  std::string line, comment_line;
  while (count < MAX_ENTRIES) {
    if (read_line(f, line) < 0) break;
    std::string_view whole = line.c_str();  // the text ends at a NUL byte
    std::string_view path = whole.substr(0, host::cut_at_char(whole, PATH_BYTES));
    bool path_cut = path.size() < whole.size();
    // A comment keeps its first bytes as they are, even half a double-byte character.
    char comment[COMMENT_BYTES];
    bool longer = false;
    int n = read_raw(f, comment_line, comment, sizeof comment, &longer);
    if (n < 0) break;  // a path without its comment line is no entry

    EntryRecord& r = ms.table[count++];
    copy_field(r.path, sizeof r.path, path);
    if (path_cut) {
      ms.full_paths.emplace_back(whole);
      r.full_path = static_cast<uint16_t>(ms.full_paths.size());
    }
    copy_field(r.comment, sizeof r.comment, std::string_view(comment, static_cast<size_t>(n)));
    shortened = shortened || path_cut;
  }
  // A list longer than the table keeps the rest of its lines: they are saved back behind the
  // table's entries, so no save loses what the menu could not show.
  ms.kept_lines = count == MAX_ENTRIES ? read_rest(f) : std::string();
  f.close();
  ms.entry_count = static_cast<int16_t>(count);
  g_paths_shortened = shortened;
  g_lines_kept = !ms.kept_lines.empty();
  return 0;
}

int save_list(std::string_view file_name, bool work_file) {
  g_save_error = 0;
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
      if (!g_record_flush_ahead || !g_record_flush_ahead())
        host::sync_file(protocol::work_lock_name(file_name));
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

bool paths_were_shortened() { return g_paths_shortened; }
bool lines_were_kept() { return g_lines_kept; }

void show_shortened_notice() {
  start_message(31);
  host::console_write("長すぎるパスを49バイトで切ったで(--; 保存では元の行のままやで");
  screen::set_color(37);
}

void show_kept_lines_notice(bool paths_shortened_too) {
  start_message(31);
  host::console_write(
      paths_shortened_too
          ? "長すぎるパスは切って401件目からは表示せんけど、保存では元のままやで(--;"
          : "401件目から後ろは表示できんけど、保存ではそのまま残すで(^^;");
  screen::set_color(37);
}

void listfile_reset() {
  g_paths_shortened = false;
  g_lines_kept = false;
  g_save_error = 0;
  g_work_file_holds.clear();
  g_held_records.clear();
  g_held_full_paths.clear();
  g_held_kept_lines.clear();
  g_failure_said_for.reset();
  g_record_synced = false;
  g_record_flush_ahead = nullptr;
  g_list_saved_since = false;
}

}  // namespace menu
