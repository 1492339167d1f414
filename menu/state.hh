// SPDX-License-Identifier: MIT
// The menu program's model: the EntryTable, the SelectionOrder and the menu state.
#pragma once

#include <cstdint>
#include <string>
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
  // The path line this entry was loaded from, when it did not fit `path`: 1 + its index in
  // MenuState::full_paths, else 0. Saving writes that line back until the path is edited.
  uint16_t full_path;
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
  char data_dir[64] = {};
  std::vector<std::string> full_paths;  // path lines load_list had to cut, whole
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
void shuffle_order();

// The pseudo-random generator: state = state * 214013 + 2531011, values are bits 16..30.
void seed_random(uint32_t seed);
int next_random();

}  // namespace menu
