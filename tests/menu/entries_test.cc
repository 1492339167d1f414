// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "menu/editing.hh"
#include "menu/listfile.hh"
#include "menu/search.hh"
#include "menu/state.hh"
#include "tests/support/support.hh"

using menu::ms;
using testsupport::u8;

namespace {

// Checks the entry table and the order of marks in the shared state `ms`, calling the menu's
// functions directly. The rule under test is that `ms.order` holds the marked entries' indexes
// from slot 0 with -1 in every slot after them, while an entry's `mark` is 1 exactly when its
// index is there. The fixture resets the state before each test and releases the tables
// afterwards. The tests adjust `entry_count`, and in places `mark_count`, themselves, and this
// must come before `order()`, which relies on both.
class Entries : public ::testing::Test {
 protected:
  void SetUp() override { menu::reset_state(); }
  void TearDown() override { menu::release_tables(); }

  // n entries with paths "P0", "P1", ...
  static void fill(int n) {
    for (int i = 0; i < n; ++i) std::snprintf(ms.table[i].path, sizeof ms.table[i].path, "P%d", i);
    ms.entry_count = static_cast<int16_t>(n);
  }

  // Marks the entries in this order, as the key loop does.
  static void mark(std::vector<int> indexes) {
    // Fills from slot 0 and overwrites `mark_count`, so it needs a state without marks; {5, 2, 7}
    // gives slots 5, 2, 7 and then -1.
    for (size_t s = 0; s < indexes.size(); ++s) {
      ms.order[s] = static_cast<int16_t>(indexes[s]);
      ms.table[indexes[s]].mark = 1;
    }
    ms.mark_count = static_cast<int16_t>(indexes.size());
  }

  // The used slots, and a check that every other slot is free and that the marks agree.
  static std::vector<int> order() {
    std::vector<int> used(ms.order, ms.order + ms.mark_count);
    for (int s = ms.mark_count; s < menu::MAX_ENTRIES; ++s)
      EXPECT_EQ(ms.order[s], -1) << "slot " << s;
    // Only entries below `entry_count` are looked at. An index held by two slots fails too, since
    // its count is 2 and the mark is then expected to be 0.
    for (int i = 0; i < ms.entry_count; ++i) {
      bool in_order = std::count(used.begin(), used.end(), i) == 1;
      EXPECT_EQ(ms.table[i].mark, in_order ? 1 : 0) << "entry " << i;
    }
    return used;
  }

  static bool blank(int i) {
    static const menu::EntryRecord zero{};
    // Compares the whole record, so a leftover comment, name or mark counts as well as a path.
    return std::memcmp(&ms.table[i], &zero, sizeof zero) == 0;
  }
};

TEST_F(Entries, AllocationGivesBlankTableAndFreeSlots) {
  // The table has one record more than the list can hold, index `MAX_ENTRIES`, hence `<=`; the
  // order has no such extra slot.
  for (int i = 0; i <= menu::MAX_ENTRIES; ++i) ASSERT_TRUE(blank(i)) << i;
  EXPECT_TRUE(order().empty());
}

TEST_F(Entries, CloseSlotMovesRecordsDownAndRenumbersTheOrder) {
  struct Case {
    int p;
    std::vector<int> expected;
  } cases[] = {
      {2, {4, 6}},     // marked: taken out of the order
      {3, {4, 2, 6}},  // unmarked
      {0, {4, 1, 6}},
      {9, {5, 2, 7}},  // the last entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    // Without a reset the marks and slots of the previous case would stay, as `mark()` writes only
    // its own.
    menu::reset_state();
    fill(10);
    mark({5, 2, 7});
    // Indexes above p drop by one and p itself leaves the order: closing 2 turns {5, 2, 7} into
    // {4, 6}. `close_slot` lowers `mark_count` itself but leaves `entry_count` to the caller.
    menu::close_slot(c.p);
    --ms.entry_count;
    EXPECT_EQ(order(), c.expected);
    for (int i = c.p; i < 9; ++i) EXPECT_EQ(ms.table[i].path, "P" + std::to_string(i + 1));
    EXPECT_TRUE(blank(9));
  }
}

TEST_F(Entries, OpenSlotMovesRecordsUpAndRenumbersTheOrder) {
  struct Case {
    int p;
    std::vector<int> expected;
  } cases[] = {
      {3, {6, 2, 8}}, {8, {5, 2, 7}}, {0, {6, 3, 8}}, {10, {5, 2, 7}},  // at the end: nothing moves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    menu::reset_state();
    fill(10);
    mark({5, 2, 7});
    // Indexes from p upwards rise by one: opening 3 turns {5, 2, 7} into {6, 2, 8}, with 2 left
    // alone.
    menu::open_slot(c.p);
    EXPECT_EQ(ms.entry_count, 10);  // the caller raises it
    ++ms.entry_count;
    EXPECT_TRUE(blank(c.p));
    for (int i = c.p + 1; i <= 10; ++i) EXPECT_EQ(ms.table[i].path, "P" + std::to_string(i - 1));
    EXPECT_EQ(order(), c.expected);
  }
}

TEST_F(Entries, OpenThenCloseAtTheSameIndexRestoresEverything) {
  for (int p : {0, 4, 10}) {
    SCOPED_TRACE(p);
    menu::reset_state();
    fill(11);
    std::strcpy(ms.table[3].comment, "c3");
    mark({5, 2, 10, 0});
    // The copies take in the spare record and the free slots, so a change past the used part is
    // noticed too.
    std::vector<menu::EntryRecord> table(ms.table, ms.table + menu::MAX_ENTRIES + 1);
    std::vector<int16_t> slots(ms.order, ms.order + menu::MAX_ENTRIES);

    menu::open_slot(p);
    menu::close_slot(p);  // the blank entry is withdrawn; entry_count never changed

    EXPECT_EQ(std::memcmp(table.data(), ms.table, table.size() * sizeof table[0]), 0);
    EXPECT_TRUE(std::equal(slots.begin(), slots.end(), ms.order));
    EXPECT_EQ(ms.mark_count, 4);
  }
}

TEST_F(Entries, FullTableDeletionLeavesTheLastRecordsBlank) {
  for (int p : {0, 200, 399}) {
    SCOPED_TRACE(p);
    menu::reset_state();
    fill(menu::MAX_ENTRIES);
    // Marking {399, 399} would put one index into two slots, so the last entry gets a case of its
    // own. Otherwise p leaves the order and 399 becomes 398.
    if (p == 399) mark({399});
    else mark({399, p});
    menu::close_slot(p);
    --ms.entry_count;
    EXPECT_TRUE(blank(399));
    EXPECT_TRUE(blank(400));
    EXPECT_EQ(order(), p == 399 ? std::vector<int>{} : std::vector<int>{398});
  }
}

TEST_F(Entries, UnmarkIndexClosesTheGap) {
  fill(10);
  mark({4, 9, 1});
  // The argument is an entry index, not a slot: 4 sits in slot 0, and 9 and 1 move down over it.
  // `order()` would fail here, because the mark and the count still include entry 4.
  menu::unmark_index(4);
  EXPECT_EQ(ms.mark_count, 3);  // the caller lowers it and clears the mark
  EXPECT_EQ(std::vector<int>(ms.order, ms.order + 3), (std::vector<int>{9, 1, -1}));
  EXPECT_EQ(ms.order[399], -1);
  EXPECT_EQ(ms.table[4].mark, 1);
}

TEST_F(Entries, MarkAllAndClearMarks) {
  fill(3);
  ms.table[1].path[0] = '\0';  // an empty path is marked like any other
  menu::mark_all();
  ms.mark_count = ms.entry_count;
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));

  menu::clear_marks();
  ms.mark_count = 0;
  EXPECT_TRUE(order().empty());
}

TEST_F(Entries, RandomGeneratorFollowsItsFormula) {
  // state = state * 214013 + 2531011 (mod 2^32); each value is bits 16..30 of the new state.
  menu::seed_random(1);
  std::vector<int> values;
  for (int i = 0; i < 10; ++i) values.push_back(menu::next_random());
  EXPECT_EQ(values,
            (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}));
  menu::seed_random(0);
  EXPECT_EQ(menu::next_random(), 38);
  EXPECT_EQ(menu::next_random(), 7719);
}

TEST_F(Entries, ShuffleDrawsAgainOnAUsedSlot) {
  // Seed 1 draws 41, 18467, 6334, 26500, 19169, 15724, 11478: mod 3 that is 2, 2 (taken),
  // 1, 1 (taken), 2 (taken), 1 (taken), 0.
  fill(10);
  mark({5, 2, 7});
  menu::seed_random(1);
  // Each marked entry in turn takes the first free slot drawn: 5 goes to slot 2, 2 to slot 1 and 7
  // to slot 0.
  menu::shuffle_order();
  EXPECT_EQ(order(), (std::vector<int>{7, 2, 5}));
  EXPECT_EQ(ms.mark_count, 3);
}

TEST_F(Entries, ShuffleKeepsTheMarkedSet) {
  fill(400);
  std::vector<int> marked;
  for (int i = 399; i >= 0; i -= 3) marked.push_back(i);
  mark(marked);
  // The second seed shuffles what the first one left, yet both results are compared with the
  // original order.
  for (uint32_t seed : {0u, 59u}) {
    menu::seed_random(seed);
    menu::shuffle_order();
    std::vector<int> shuffled = order();
    EXPECT_NE(shuffled, marked);
    std::sort(shuffled.begin(), shuffled.end());
    std::vector<int> sorted = marked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shuffled, sorted);
  }

  menu::reset_state();
  fill(5);
  mark({3});
  // With one mark every draw is 0 modulo 1, so the order cannot change.
  menu::shuffle_order();
  EXPECT_EQ(order(), std::vector<int>{3});
}

TEST_F(Entries, DeriveNamesTakesTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"A:\\DATA\\SONG.ORB", "SONG.ORB"},
      {"SONG.ORB", "SONG.ORB"},
      {"A:SONG.ORB", "A:SONG.ORB"},
      {"\\SONG.ORB", "\\SONG.ORB"},  // position 0 is not a separator
      {"A:\\DATA\\", ""},
      {"", ""},
      {"/home/user/orb/song.orb", "song.orb"},
      {"data\\sub/x.orb", "x.orb"},
      {"A:\\DATA\\ソ.ORB", "ソ.ORB"},  // ソ ends in the byte 5Ch
      {"A:\\表示\\SONG.ORB", "SONG.ORB"},
      {"A:\\VERYLONGFILENAME.ORB", "VERYLONGFILEN"},
      {"A:\\あいうえおかき", "あいうえおか"},  // 14 bytes: the 7th character does not fit
  };
  int n = 0;
  for (const Case& c : cases) std::strcpy(ms.table[n++].path, c.path);
  ms.entry_count = static_cast<int16_t>(n);
  // A name holds at most 13 bytes and is cut only between characters: six two-byte characters make
  // 12, and a seventh would need 14. A drive's colon does not separate, so "A:SONG.ORB" stays
  // whole.
  menu::derive_names();
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(u8(ms.table[i].name), u8(cases[i].name)) << u8(cases[i].path);
    EXPECT_EQ(ms.table[i].name[menu::NAME_BYTES], '\0');
  }
}

// A fresh state leaves nothing of what an earlier test did to any module of the menu.
TEST(ResetState, LeavesNothingOfAnEarlierTest) {
  testsupport::TempDir dir;
  menu::reset_state();
  // The 60-byte path is too long for its field, which fills `whole_texts`. With the 400 entries
  // after it the list has 401, one more than the table takes, so lines are kept back.
  std::string list = std::string(60, 'p') + "\r\nc\r\n";
  for (int i = 0; i < 400; ++i) list += "P\r\nC\r\n";
  dir.write("L", list);
  ASSERT_EQ(menu::load_list(dir.file("L")), 0);
  ASSERT_TRUE(!ms.whole_texts.empty() && menu::lines_were_kept());
  ASSERT_EQ(menu::save_list(dir.file("none/L")), -1);
  // Copied before the failing expansion below changes the message, to compare with after the
  // reset.
  const std::string untouched = menu::undefined_variable_message();
  unsetenv("KAMOT_RESET_TEST");
  menu::set_path(ms.table[0], "%KAMOT_RESET_TEST%\\A.ORB");
  ASSERT_EQ(menu::expand_env_paths(), -4);
  ASSERT_NE(menu::undefined_variable_message(), untouched);

  menu::reset_state();
  EXPECT_FALSE(menu::lines_were_kept());
  EXPECT_EQ(menu::last_save_error(), 0);
  EXPECT_EQ(menu::undefined_variable_message(), untouched);
  // Had the reset left lines waiting, this call would bring them into the new state.
  menu::read_kept_lines();  // none are left unread from the list before
  EXPECT_TRUE(ms.kept_lines.empty() && ms.whole_texts.empty());
  menu::release_tables();
}

}  // namespace
