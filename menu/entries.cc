// SPDX-License-Identifier: MIT
// The EntryTable, the SelectionOrder and the operations that keep them in step.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "host/sjis.hh"
#include "menu/editing.hh"
#include "menu/listfile.hh"
#include "menu/state.hh"

namespace menu {

MenuState ms;

namespace {

constexpr int TABLE_RECORDS = MAX_ENTRIES + 1;

uint32_t g_random_state = 0;

void blank(EntryRecord& r) { std::memset(&r, 0, sizeof r); }

// Slot of the SelectionOrder holding entry index e, or -1.
int slot_of(int e) {
  for (int s = 0; s < MAX_ENTRIES; ++s)
    if (ms.order[s] == e) return s;
  return -1;
}

}  // namespace

bool allocate_tables() {
  ms.table = new (std::nothrow) EntryRecord[TABLE_RECORDS]();
  if (!ms.table) return false;
  ms.order = new (std::nothrow) int16_t[MAX_ENTRIES];
  if (!ms.order) {
    release_tables();
    return false;
  }
  std::fill_n(ms.order, MAX_ENTRIES, int16_t{-1});
  return true;
}

void release_tables() {
  delete[] ms.table;
  delete[] ms.order;
  ms.table = nullptr;
  ms.order = nullptr;
}

void reset_state() {
  release_tables();
  ms = MenuState{};
  g_random_state = 0;
  listfile_reset();
  editing_reset();
  allocate_tables();
}

void clear_marks() {
  for (int i = 0; i < ms.entry_count; ++i) ms.table[i].mark = 0;
  std::fill_n(ms.order, MAX_ENTRIES, int16_t{-1});
}

void mark_all() {
  for (int i = 0; i < ms.entry_count; ++i) {
    ms.table[i].mark = 1;
    ms.order[i] = static_cast<int16_t>(i);
  }
}

void unmark_index(int e) {
  int s = slot_of(e);
  if (s < 0) return;  // not marked: nothing to take out
  std::copy(ms.order + s + 1, ms.order + MAX_ENTRIES, ms.order + s);
  ms.order[MAX_ENTRIES - 1] = -1;
}

void open_slot(int p) {
  if (p < 0 || p > ms.entry_count || ms.entry_count >= MAX_ENTRIES) return;
  std::memmove(&ms.table[p + 1], &ms.table[p], (ms.entry_count - p) * sizeof(EntryRecord));
  blank(ms.table[p]);
  for (int s = 0; s < MAX_ENTRIES; ++s)
    if (ms.order[s] >= p) ++ms.order[s];
}

void close_slot(int p) {
  if (p < 0 || p > MAX_ENTRIES) return;
  // Records p .. entry_count take their successors; the one past the table counts as blank.
  int last = std::min<int>(ms.entry_count, MAX_ENTRIES);
  for (int i = p; i <= last; ++i) {
    if (i + 1 < TABLE_RECORDS) ms.table[i] = ms.table[i + 1];
    else blank(ms.table[i]);
  }
  if (slot_of(p) >= 0) {
    unmark_index(p);
    --ms.mark_count;
  }
  for (int s = 0; s < MAX_ENTRIES; ++s)
    if (ms.order[s] > p) --ms.order[s];
}

namespace {

std::string_view field_text(const char* field, size_t width) {
  return std::string_view(field, strnlen(field, width));
}

std::string_view kept_or_field(uint32_t whole, const char* field, size_t width) {
  if (whole > 0 && whole <= ms.whole_texts.size()) return ms.whole_texts[whole - 1];
  return field_text(field, width);
}

// The field takes the text's start, cut before a character that does not fit; a text that
// does not fit is kept whole and `whole` names it.
void set_text(char* field, size_t width, uint32_t& whole, std::string_view text) {
  const size_t fits = host::cut_at_char(text, width - 1);
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), fits);
  whole = 0;
  if (fits == text.size()) return;
  ms.whole_texts.emplace_back(text);
  whole = static_cast<uint32_t>(ms.whole_texts.size());
}

}  // namespace

std::string_view whole_path(const EntryRecord& r) {
  return kept_or_field(r.whole_path, r.path, sizeof r.path);
}

std::string_view whole_comment(const EntryRecord& r) {
  return kept_or_field(r.whole_comment, r.comment, sizeof r.comment);
}

void set_path(EntryRecord& r, std::string_view path) {
  set_text(r.path, sizeof r.path, r.whole_path, path);
}

void set_comment(EntryRecord& r, std::string_view comment) {
  set_text(r.comment, sizeof r.comment - 1, r.whole_comment, comment);
}

bool same_lines(const EntryRecord& a, const EntryRecord& b) {
  return whole_path(a) == whole_path(b) && whole_comment(a) == whole_comment(b);
}

void derive_names() {
  for (int i = 0; i < ms.entry_count; ++i) {
    EntryRecord& r = ms.table[i];
    // The last component of the whole path: the field's may be cut short.
    std::string_view path = whole_path(r);
    // Position 0 is never a separator here, so "\SONG.ORB" keeps its backslash.
    size_t sep = host::last_separator(path, 1);
    std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
    last = last.substr(0, host::cut_at_char(last, NAME_BYTES));
    std::memset(r.name, 0, sizeof r.name);
    std::memcpy(r.name, last.data(), last.size());
  }
}

void shuffle_order() {
  int k = std::clamp<int>(ms.mark_count, 0, MAX_ENTRIES);
  std::array<int16_t, MAX_ENTRIES> copy;
  std::copy_n(ms.order, MAX_ENTRIES, copy.begin());
  // A free slot among the used ones would make the draws below never end.
  if (std::find(copy.begin(), copy.begin() + k, -1) != copy.begin() + k) return;
  for (int i = 0; i < k;) {
    int r = next_random() % k;
    if (copy[r] == -1) continue;
    ms.order[i++] = copy[r];
    copy[r] = -1;
  }
}

void seed_random(uint32_t seed) { g_random_state = seed; }

int next_random() {
  g_random_state = g_random_state * 214013u + 2531011u;
  return static_cast<int>((g_random_state >> 16) & 0x7FFF);
}

}  // namespace menu
