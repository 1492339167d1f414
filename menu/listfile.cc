// The list file and the work file: reading and writing the list, and the save question.
#include "menu/listfile.hh"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.hh"
#include "host/display.hh"
#include "host/sjis.hh"
#include "menu/mainscreen.hh"
#include "menu/state.hh"
#include "protocol/datadir.hh"
#include "protocol/protocol.hh"
#include "screen/keys.hh"

namespace menu {

namespace {

bool g_paths_shortened = false;
int g_save_error = 0;
// What the work file holds (as last written or read), and the table it was made from: a key
// that changed nothing is told by comparing the records, without making the file's bytes again.
std::string g_work_file_holds;
std::vector<EntryRecord> g_held_records;
std::vector<std::string> g_held_full_paths;
bool g_sync_failed = false;

// Reads one line, keeping its first `keep` bytes in dest (not terminated) and skipping the rest.
// Returns the number of bytes kept, or -3 when the file ends before a line feed; *longer tells
// whether the line had more than `keep` bytes.
int read_raw(host::File& stream, char* dest, size_t keep, bool* longer) {
  size_t n = 0;
  *longer = false;
  for (;;) {
    int c = stream.get();
    if (c < 0) return -3;
    if (c == '\n') return static_cast<int>(n);
    if (n < keep)
      dest[n++] = static_cast<char>(c);
    else
      *longer = true;
  }
}

// A path line is kept whole up to this length, so that a list saves back what it was loaded
// from; a longer line could name no file on this system anyway.
constexpr size_t FULL_PATH_BYTES = 4096;

// An entry whose path line was cut on loading writes that line back: the cut path would no
// longer name the file. An edit of the path forgets the line.
void append_path_line(std::string& bytes, const EntryRecord& r) {
  if (r.full_path > 0 && r.full_path <= ms.full_paths.size())
    bytes.append(ms.full_paths[r.full_path - 1]);
  else
    bytes.append(r.path, strnlen(r.path, sizeof r.path));
  bytes.append("\r\n");
}

// The table in the ListFile format.
std::string list_bytes() {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(ms.entry_count) * 40);
  for (int i = 0; i < ms.entry_count; ++i) {
    const EntryRecord& r = ms.table[i];
    append_path_line(bytes, r);
    bytes.append(r.comment, strnlen(r.comment, sizeof r.comment)).append("\r\n");
  }
  return bytes;
}

// The table as it stands is what the work file holds, in these bytes.
void hold_table(std::string bytes) {
  g_work_file_holds = std::move(bytes);
  g_held_records.assign(ms.table, ms.table + ms.entry_count);
  g_held_full_paths = ms.full_paths;
}

bool table_held() {
  const size_t n = g_held_records.size();
  if (n != static_cast<size_t>(ms.entry_count) || g_held_full_paths != ms.full_paths) return false;
  return n == 0 || std::memcmp(g_held_records.data(), ms.table, n * sizeof(EntryRecord)) == 0;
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

int read_line(host::File& stream, char* dest, size_t size, bool* cut) {
  bool longer = false;
  // One byte more than fits is kept, so that a cut never splits a double-byte character.
  int n = read_raw(stream, dest, size, &longer);
  if (cut) *cut = false;
  if (size == 0) return n < 0 ? -3 : 0;
  size_t kept = n < 0 ? 0 : static_cast<size_t>(n);
  if (n < 0) {
    dest[0] = '\0';
    return -3;
  }
  if (kept == size || longer) {
    kept = host::cut_at_char(std::string_view(dest, size), size - 1);
    if (cut) *cut = true;
  }
  dest[kept] = '\0';
  return 0;
}

int load_list(std::string_view file_name, bool work_file) {
  g_paths_shortened = false;
  host::OpenOptions options;
  options.no_follow = work_file;
  options.own_only = work_file;
  options.exact_name = work_file;
  host::File f = host::File::open(file_name, "r", options);
  if (!f) return -1;

  int count = 0;
  bool shortened = false;
  std::string line(FULL_PATH_BYTES + 1, '\0');
  while (count < MAX_ENTRIES) {
    bool beyond = false;  // longer than even the whole line is kept
    if (read_line(f, line.data(), line.size(), &beyond) < 0) break;
    std::string_view whole = line.c_str();
    std::string_view path = whole.substr(0, host::cut_at_char(whole, PATH_BYTES));
    bool path_cut = path.size() < whole.size() || beyond;
    // A comment keeps its first bytes as they are, even half a double-byte character.
    char comment[COMMENT_BYTES];
    bool longer = false;
    int n = read_raw(f, comment, sizeof comment, &longer);
    if (n < 0) break;  // a path without its comment line is no entry

    EntryRecord& r = ms.table[count++];
    copy_field(r.path, sizeof r.path, path);
    if (path_cut && !beyond) {
      ms.full_paths.emplace_back(whole);
      r.full_path = static_cast<uint16_t>(ms.full_paths.size());
    }
    copy_field(r.comment, sizeof r.comment, std::string_view(comment, static_cast<size_t>(n)));
    shortened = shortened || path_cut;
  }
  f.close();
  ms.entry_count = static_cast<int16_t>(count);
  g_paths_shortened = shortened;
  return 0;
}

int save_list(std::string_view file_name, bool work_file) {
  g_save_error = 0;
  if (ms.entry_count == 0 && !work_file) {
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
  if (work_file) {
    // The record that ties a work file to its list reaches the disk before the work file does,
    // so that a work file that survives a crash is always offered to its list. Once a run is
    // enough: the record does not change.
    static bool record_synced = false;
    if (!record_synced) {
      host::sync_file(std::string(file_name) + std::string(protocol::WORK_LOCK_SUFFIX));
      record_synced = true;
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

void work_file_holds_table() {
  hold_table(list_bytes());
  g_sync_failed = false;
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
  if (save_list(ms.work_file_name, true) != 0) {
    // Said once, when the work file stops taking the changes; each later key tries again.
    if (!g_sync_failed || always) show_save_error(ms.work_file_name, last_save_error());
    g_sync_failed = true;
    return -1;
  }
  g_sync_failed = false;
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

bool ask_save_list() {
  if (ms.dirty != 1) return true;
  static constexpr std::string_view kQuestion = "を更新します。よろしいですか？(y/n)";
  std::string name = shown_name(ms.list_file_name, MESSAGE_BYTES - kQuestion.size());
  start_message(33);
  host::console_write(name.append(kQuestion));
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
  return true;
}

bool paths_were_shortened() { return g_paths_shortened; }

void show_shortened_notice() {
  start_message(31);
  host::console_write("長すぎるパスを49バイトで切ったで(--; 保存では元の行のままやで");
  screen::set_color(37);
}

}  // namespace menu
