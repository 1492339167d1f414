// SPDX-License-Identifier: MIT
// The menu program's model: the EntryTable, the SelectionOrder and the menu state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace menu {

constexpr int MAX_ENTRIES = 400;
constexpr int PAGE_ROWS = 18;
constexpr int FIRST_LIST_ROW = 5;
constexpr int LAST_LIST_ROW = 22;

constexpr int NAME_BYTES = 13;     // text bytes of EntryRecord::name
constexpr int PATH_BYTES = 49;     // of EntryRecord::path
constexpr int COMMENT_BYTES = 60;  // of EntryRecord::comment

struct EntryRecord {
  int16_t mark;
  char name[NAME_BYTES + 1];
  char path[PATH_BYTES + 1];
  char comment[COMMENT_BYTES + 2];
  // A path or comment longer than its field is kept whole beside the table: 1 + its index in
  // MenuState::whole_texts, else 0. The field then holds its start, cut before a character that
  // does not fit; the screen and the editors show the field, everything else uses the whole
  // text (whole_path, whole_comment).
  uint32_t whole_path;
  uint32_t whole_comment;
};

struct MenuState {
  EntryRecord* table = nullptr;  // MAX_ENTRIES + 1 records
  int16_t* order = nullptr;      // the SelectionOrder: MAX_ENTRIES slots, -1 free
  int16_t entry_count = 0;
  int16_t mark_count = 0;
  int16_t page_top = 0;
  int16_t cursor = 0;
  int16_t cursor_row = FIRST_LIST_ROW;
  int16_t dirty = 0;
  int16_t endless = 0;       // SHIFT with the last RETURN; chooses the label set
  int16_t labels_shown = 0;  // the function-key labels are on row 25
  std::string temp_name;     // first argument: the hand-off file
  std::string list_file_name;
  std::string work_file_name;
  // The directory the search looks in, whole (the prompt shows what fits its field).
  std::string data_dir;
  // The texts of entries that do not fit their fields. Only ever added to: a record's index
  // keeps naming the same text wherever the record is copied.
  std::vector<std::string> whole_texts;
  // The lines of a list longer than the table after its last entry there, as read (CR LF line
  // ends): saved back behind the table's entries.
  std::string kept_lines;
};

extern MenuState ms;

// Allocates the EntryTable (cleared) and the SelectionOrder (all -1). False when memory is short.
bool allocate_tables();
void release_tables();
void reset_state();  // tests: release, then a fresh state with new tables

void clear_marks();
void mark_all();
void unmark_index(int e);
void open_slot(int p);
void close_slot(int p);
void derive_names();

// An entry's path and comment as the list holds them, whatever their length.
std::string_view whole_path(const EntryRecord& r);
std::string_view whole_comment(const EntryRecord& r);
// Gives the entry that path or comment: the field takes what fits, and a longer text is kept
// whole beside it.
void set_path(EntryRecord& r, std::string_view path);
void set_comment(EntryRecord& r, std::string_view comment);
// Whether two records make the same lines of the list (their names and marks are not in it).
bool same_lines(const EntryRecord& a, const EntryRecord& b);
void shuffle_order();

// The pseudo-random generator: state = state * 214013 + 2531011, values are bits 16..30.
void seed_random(uint32_t seed);
int next_random();

}  // namespace menu
