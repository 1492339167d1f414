// SPDX-License-Identifier: MIT
#include "menu/search.hh"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/dirsearch.hh"
#include "host/filebatch.hh"
#include "host/files.hh"
#include "host/sjis.hh"
#include "menu/editing.hh"
#include "menu/listfile.hh"
#include "menu/mainscreen.hh"
#include "menu/state.hh"
#include "pc98/display.hh"
#include "screen/editor.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"

namespace menu {

namespace {

using namespace screen;

constexpr int DIR_WINDOW = 3;
constexpr int PROGRESS_WINDOW = 700;
constexpr uint8_t TEXT_ATTR = 0xE1;
constexpr int DIR_FIELD_CELLS = 64;
constexpr size_t PROGRESS_CELLS = 64;  // the progress window's row
constexpr size_t DATA_DIR_BYTES = 63;  // what the prompt shows of the directory

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A name up to its last dot (all of it without one), one-byte letters in upper case. Found
// names on this system need not be upper case, and may be longer than 8.3 or hold several
// dots, so both sides of the comparison are taken the same way.
std::string base_name(std::string_view name) {
  std::string base(name);
  size_t dot = std::string::npos;
  for (size_t i = 0; i < base.size();) {
    const size_t n = host::char_length(base, i);
    if (n == 1) {
      if (base[i] == '.') dot = i;
      base[i] = fold(base[i]);
    }
    i += n;
  }
  if (dot != std::string::npos) base.resize(dot);
  return base;
}

// The last component of an entry's path: its name before derive_names cut it to 13 bytes.
std::string_view listed_name(const EntryRecord& r) {
  std::string_view path = whole_path(r);
  size_t sep = host::last_separator(path, 1);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool has_control_byte(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) < 0x20) return true;
  return false;
}

// A comment is one line of the list file: bytes below 20h (a line end, or Ctrl-Z, which ends a
// text file) would break the file, so they are left out.
void drop_control_bytes(char* text) {
  size_t r = 0;
  while (static_cast<uint8_t>(text[r]) >= 0x20) ++r;  // most comments have none
  size_t w = r;
  for (; text[r]; ++r)
    if (static_cast<uint8_t>(text[r]) >= 0x20) text[w++] = text[r];
  text[w] = '\0';
}

// A path longer than the window's row shows its end.
void show_centered(const std::string& text) {
  locate(1, 1);
  erase_to_eol();
  put_centered(fit_name_end(text, PROGRESS_CELLS).c_str());
}

// The directory with one separator behind it; an empty directory gives the root.
std::string directory_prefix(std::string_view data_dir) {
  std::string dir(data_dir);
  if (dir.empty() || host::last_separator(dir) != dir.size() - 1) dir += '/';
  return dir;
}

// Makes the entry for one found file, opened once (FoundFileReader::next); false when the file
// is left out. It is listed by its path in the programs' form.
bool make_entry(const std::string& path, host::File& file, EntryRecord& record) {
  if (!file) return false;
  DataHeader header;
  size_t header_bytes = 0;
  if (read_data_header(file, header, &header_bytes) != 0) return false;
  if (header_bytes < 59) return false;  // shorter than its header: not a data file
  char text[COMMENT_TEXT_BYTES];
  int title_score = 0;
  if (make_comment(file, text, header, title_score) != 0) return false;
  if (title_score == 0) {
    size_t end = header.text_length() < COMMENT_TEXT_BYTES - 1 ? header.text_length()
                                                               : COMMENT_TEXT_BYTES - 1;
    text[end] = '\0';
    strip_escapes(text);
    strip_rule_chars(text);
    tidy_blanks(text, std::strlen(text));
  } else {
    drop_control_bytes(text);
  }
  std::memset(&record, 0, sizeof record);
  set_path(record, path);
  // The comment the search makes is the start of what it found, a field's worth.
  std::string_view comment = text;
  set_comment(record, comment.substr(0, host::cut_at_char(comment, COMMENT_BYTES)));
  return true;
}

}  // namespace

int collect_names(host::DirSearch& search, std::string_view pattern,
                  std::vector<std::string>& names, std::vector<host::FoundFile>* natives) {
  names.clear();
  if (natives) natives->clear();
  std::string name;
  for (bool found = search.find_first(pattern, name); found && names.size() < MAX_FOUND_NAMES;
       found = search.find_next(name)) {
    names.push_back(name);
    if (natives) natives->push_back(search.found());
  }
  return static_cast<int>(names.size());
}

int collect_names(std::string_view pattern, std::vector<std::string>& names) {
  host::DirSearch search;
  return collect_names(search, pattern, names);
}

namespace {

// The name an entry is compared by, or nothing for an entry with an empty name (an empty path,
// or one ending in a separator), which matches no found file.
std::optional<std::string> compared_name(const EntryRecord& r) {
  std::string_view listed = listed_name(r);
  if (listed.empty()) return std::nullopt;
  return base_name(listed);
}

}  // namespace

int is_listed(std::string_view found_name) {
  std::string base = base_name(found_name);
  // Every entry counts: the entries behind one with an empty name are still looked at.
  for (int i = 0; i < ms.entry_count; ++i)
    if (compared_name(ms.table[i]) == base) return 1;
  return 0;
}

void ask_search_dir(std::string& data_dir) {
  static constexpr WindowGeometry geometry{0, 1, 22, 66, 24};
  if (!activate_window(DIR_WINDOW))
    open_window(DIR_WINDOW, geometry, TEXT_ATTR, 0xA1, SINGLE_FRAME,
                "検索ディレクトリ名を入力　<CR>で終了  <HELP>で操作説明");
  // The prompt shows what fits of the directory; left as it was, the directory stays whole.
  const std::string shown = data_dir.substr(0, host::cut_at_char(data_dir, DATA_DIR_BYTES));
  char buffer[80] = {};
  std::memcpy(buffer, shown.data(), shown.size());
  edit_until_return(buffer, DIR_FIELD_CELLS);
  hide_window(0);
  // The field is one cell wider than the prompt shows.
  buffer[host::cut_at_char(buffer, DATA_DIR_BYTES)] = '\0';
  if (shown != buffer) data_dir = buffer;
}

namespace {

// A search that added nothing says why on row 25, naming the directory as it was given.
void show_nothing_added(const std::string& prefix, int found) {
  if (ms.entry_count >= MAX_ENTRIES) {
    bottom_message(31, "これ以上は登録できないの。ごめんね(^^)");
    set_color(37);
    return;
  }
  std::string_view tail;
  int err = found > 0 ? 0 : host::directory_error(prefix);
  if (err == ENOENT || err == ENOTDIR) tail = "なんてディレクトリはないで(--;";
  else if (err != 0) tail = "が読めないで(--;";
  else if (found == 0) tail = "にはデータファイルがないで(^^;";
  else tail = "に新しいデータファイルはなかったで(^^;";
  std::string text = fit_name_end(ms.data_dir, MESSAGE_BYTES - tail.size());
  text += tail;
  bottom_message(31, text.c_str());
  set_color(37);
}

void show_progress_window() {
  static constexpr WindowGeometry geometry{0, 8, 12, 73, 14};
  if (!activate_window(PROGRESS_WINDOW))
    open_window(PROGRESS_WINDOW, geometry, TEXT_ATTR, 0xA5, SINGLE_FRAME,
                "\xFD\x16"
                "データファイル検索中");
}

// Whether each found name is listed already (is_listed), for all of them at once: the table's
// names are gathered once, and each entry the search makes is added as it is made. A pass over
// the whole table for every file found made a search of a few hundred files slow.
class ListedNames {
 public:
  ListedNames(std::string_view prefix, const std::vector<std::string>& names)
      : names_(names),
        // An entry made here is compared by its path's last component (compared_name). Where
        // prefix ends in a separator of its own (past the path's first byte, as listed_name
        // looks) and the found name holds none, that is the found name, whose base is known.
        name_is_last_(host::last_separator(prefix, 1) == prefix.size() - 1) {
    listed_.reserve(static_cast<size_t>(ms.entry_count) + names.size());
    for (int i = 0; i < ms.entry_count; ++i)
      if (auto name = compared_name(ms.table[i])) listed_.insert(std::move(*name));
    bases_.reserve(names.size());
    for (const std::string& name : names) bases_.push_back(base_name(name));
  }
  bool has(size_t k) const { return listed_.count(bases_[k]) > 0; }
  // Found file k has given the entry `made`.
  void add(size_t k, const EntryRecord& made) {
    if (name_is_last_ && host::last_separator(names_[k]) == std::string_view::npos)
      listed_.insert(bases_[k]);
    else if (auto name = compared_name(made)) listed_.insert(std::move(*name));
  }

 private:
  const std::vector<std::string>& names_;
  bool name_is_last_;
  std::vector<std::string> bases_;  // what is_listed compares, each once
  std::unordered_set<std::string> listed_;
};

// The lock record's flush, which the first save of the work file waits for, goes on while the
// files are read.
class RecordFlushedMeanwhile {
 public:
  RecordFlushedMeanwhile(host::FoundFileReader& files, std::string_view work_file_name) {
    if (std::string record = record_to_flush(work_file_name); !record.empty()) {
      files.flush_meanwhile(record);
      record_flush_ahead([&files] { return files.flushed(); });
    }
  }
  ~RecordFlushedMeanwhile() { record_flush_ahead(nullptr); }
  RecordFlushedMeanwhile(const RecordFlushedMeanwhile&) = delete;
  RecordFlushedMeanwhile& operator=(const RecordFlushedMeanwhile&) = delete;
};

// The path of the file being read, on the window's row: drawn when the screen is shown next
// (every ~50 ms) and at the end, which is all that anyone sees of it.
class ProgressRow {
 public:
  void show(const std::string& path) {
    if (!host::display_progress_due()) {
      pending_ = path;
      return;
    }
    show_centered(path);
    pending_.clear();
    host::display_progress();
  }
  void end() {
    if (!pending_.empty()) show_centered(pending_);
  }

 private:
  std::string pending_;
};

}  // namespace

int search_data_files(std::string_view work_file_name) {
  show_progress_window();
  const std::string prefix = directory_prefix(ms.data_dir);
  std::vector<std::string> names;
  std::vector<host::FoundFile> natives;
  host::DirSearch search;  // its directory stays open: the files are opened in it
  const int n = collect_names(search, prefix + "*.ORB", names, &natives);
  // The window comes back with the last path of an earlier search on its row.
  show_centered("Ｏｒｂデータファイル検索中");
  host::display_flush();  // the search may take long: show it at once

  const int16_t count_before = ms.entry_count;
  ListedNames listed(prefix, names);
  // A name that no line of the list can hold is left out as a listed one is.
  const bool prefix_listable = !has_control_byte(prefix);
  host::FoundFileReader files(search.directory_fd(), natives, [&](size_t k) {
    return prefix_listable && !listed.has(k) && !has_control_byte(names[k]);
  });
  RecordFlushedMeanwhile record_flush(files, work_file_name);
  ProgressRow progress;
  std::string path;
  while (ms.entry_count < MAX_ENTRIES) {
    const std::optional<size_t> k = files.next();  // the next file not listed yet
    if (!k) break;
    path.assign(prefix).append(names[*k]);
    progress.show(path);
    EntryRecord& record = ms.table[ms.entry_count];
    if (!make_entry(path, files.file(), record)) continue;
    listed.add(*k, record);
    ++ms.entry_count;
  }
  progress.end();

  // What was found is in the work file before any key is waited for.
  const bool added = ms.entry_count > count_before;
  if (added) save_list(work_file_name, true);
  hide_window(0);
  // Only entries added change the list; the labels replace what an earlier search said.
  if (added) {
    ms.dirty = 1;
    show_key_labels();
  } else {
    show_nothing_added(prefix, n);
  }
  return 0;
}

}  // namespace menu
