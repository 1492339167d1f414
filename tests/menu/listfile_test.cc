// SPDX-License-Identifier: MIT
#include "menu/listfile.hh"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/files.hh"
#include "host/terminal.hh"
#include "menu/mainscreen.hh"
#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/display.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "tests/support/support.hh"

using menu::ms;
using testsupport::u8;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

class ListFile : public ::testing::Test {
 protected:
  void SetUp() override { menu::reset_state(); }
  void TearDown() override {
    host::testing::fail_saves(0);
    menu::release_tables();
  }

  // Shift-JIS entries made readable for comparisons and failure messages.
  static Entries readable(const Entries& sjis) {
    Entries out;
    for (const auto& [path, comment] : sjis) out.emplace_back(u8(path), u8(comment));
    return out;
  }

  // The loaded entries, after checking that every field ends within its width and that the
  // records past the list are blank.
  static Entries loaded() {
    Entries out;
    for (int i = 0; i < ms.entry_count; ++i) {
      const menu::EntryRecord& r = ms.table[i];
      EXPECT_NE(std::memchr(r.path, 0, sizeof r.path), nullptr) << i;
      EXPECT_NE(std::memchr(r.comment, 0, sizeof r.comment), nullptr) << i;
      out.emplace_back(r.path, r.comment);
    }
    static const menu::EntryRecord zero{};
    for (int i = ms.entry_count; i <= menu::MAX_ENTRIES; ++i)
      EXPECT_EQ(std::memcmp(&ms.table[i], &zero, sizeof zero), 0) << "record " << i;
    return out;
  }

  static void set(const Entries& entries) {
    int i = 0;
    for (const auto& [path, comment] : entries) {
      std::strcpy(ms.table[i].path, path.c_str());
      std::strcpy(ms.table[i].comment, comment.c_str());
      ++i;
    }
    ms.entry_count = static_cast<int16_t>(i);
  }

  testsupport::TempDir dir;
};

TEST_F(ListFile, LoadReadsPathAndCommentLines) {
  struct Case {
    const char* what;
    std::string bytes;
    Entries expected;
  } cases[] = {
      {"four lines", "A:\\A.ORB\r\nあ\r\nB.ORB\r\nい\r\n", {{"A:\\A.ORB", "あ"}, {"B.ORB", "い"}}},
      {"five lines", "a\nca\nb\ncb\nlonely path\n", {{"a", "ca"}, {"b", "cb"}}},
      {"last comment without LF", "a\nca\nb\ncb", {{"a", "ca"}}},
      {"empty lines are values", "a\n\n\n\n", {{"a", ""}, {"", ""}}},
      {"lone CR is a byte", "a\rb\nc\rd\r\n", {{"a\rb", "c\rd"}}},
      {"CR-only line ends", "a\rca\rb\rcb\r", {}},
      {"Ctrl-Z ends the file",
       "a\nca\n\x1a"
       "b\ncb\n",
       {{"a", "ca"}}},
      {"NUL ends the text", std::string("a\0b\nc\0d\n", 8), {{"a", "c"}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    menu::reset_state();
    dir.write("L", c.bytes);
    ASSERT_EQ(menu::load_list(dir.file("L")), 0);
    EXPECT_EQ(readable(loaded()), readable(c.expected));
    EXPECT_TRUE(ms.whole_texts.empty());  // every line fits its field
  }
}

// Lines longer than their fields show their starts, cut before a character that does not fit,
// and are kept whole: the player, the information and every save use the whole line.
TEST_F(ListFile, LongLinesShowTheirStartsAndStayWhole) {
  std::string c75(75, 'c');
  for (int i = 0; i < 75; ++i) c75[i] = static_cast<char>('A' + i % 26);
  std::string a_kana = "a";
  for (int i = 0; i < 37; ++i) a_kana += "あ";  // 75 bytes: the 30th character does not fit
  std::string fits = "x";
  for (int i = 0; i < 24; ++i) fits += "あ";  // a path of 49 bytes
  std::string kana50;
  for (int i = 0; i < 25; ++i) kana50 += "あ";  // 50 bytes: the last character cannot fit
  const std::string long200 = "/d/" + std::string(193, 'p') + ".ORB";
  const std::string file =
      fits + "\r\n" + c75 + "\r\n" + kana50 + "\r\n" + a_kana + "\r\n" + long200 + "\r\nc3\r\n";
  dir.write("L", file);
  ASSERT_EQ(menu::load_list(dir.file("L")), 0);
  EXPECT_EQ(readable(loaded()), readable({{fits, c75.substr(0, 60)},
                                          {kana50.substr(0, 48), a_kana.substr(0, 59)},
                                          {long200.substr(0, 49), "c3"}}));
  EXPECT_EQ(menu::whole_path(ms.table[1]), kana50);
  EXPECT_EQ(menu::whole_comment(ms.table[1]), a_kana);
  EXPECT_EQ(menu::whole_path(ms.table[2]), long200);
  menu::derive_names();  // the name is the whole path's last component
  EXPECT_STREQ(ms.table[2].name, "ppppppppppppp");
  ASSERT_EQ(menu::save_list(dir.file("S")), 0);
  EXPECT_EQ(dir.read("S"), file);
}

TEST_F(ListFile, CutPathLinesAreSavedAsTheyWereRead) {
  // Lines the path field cannot hold keep naming their files: each follows its entry through
  // the list and is written back whole.
  std::string kana50;
  for (int i = 0; i < 25; ++i) kana50 += "あ";
  const std::string long60 = "/data/" + std::string(50, 'd') + ".ORB";
  const std::string long9000(9000, 'L');  // longer than any path: still a line of the list
  const std::string file =
      long60 + "\r\nc1\r\nshort.ORB\r\nc2\r\n" + kana50 + "\r\nc3\r\n" + long9000 + "\r\nc4\r\n";
  dir.write("L", file);
  ASSERT_EQ(menu::load_list(dir.file("L")), 0);
  ASSERT_EQ(menu::save_list(dir.file("S")), 0);
  EXPECT_EQ(dir.read("S"), file);

  menu::open_slot(0);
  std::strcpy(ms.table[0].path, "NEW.ORB");
  std::strcpy(ms.table[0].comment, "new");
  ++ms.entry_count;
  menu::close_slot(2);  // short.ORB
  --ms.entry_count;
  ASSERT_EQ(menu::save_list(dir.file("S")), 0);
  EXPECT_EQ(dir.read("S"), "NEW.ORB\r\nnew\r\n" + long60 + "\r\nc1\r\n" + kana50 + "\r\nc3\r\n" +
                               long9000 + "\r\nc4\r\n");

  // The work file, read again after a playback, still holds the whole lines.
  menu::reset_state();
  ASSERT_EQ(menu::load_list(dir.file("S")), 0);
  ASSERT_EQ(menu::save_list(dir.file("S2")), 0);
  EXPECT_EQ(dir.read("S2"), dir.read("S"));
}

// The table holds 400 entries; the lines after them are kept as they were read and every save
// writes them back behind the table, wherever its entries now end.
TEST_F(ListFile, ALongerListKeepsItsLinesAfterTheTable) {
  auto entries = [](int from, int to) {
    std::string bytes;
    for (int i = from; i < to; ++i)
      bytes += "P" + std::to_string(i) + "\r\nC" + std::to_string(i) + "\r\n";
    return bytes;
  };
  const std::string rest = entries(400, 1000) + "a lone CR\rstays\r\nno line end";
  dir.write("L", entries(0, 400) + rest);
  ASSERT_EQ(menu::load_list(dir.file("L")), 0);
  Entries got = loaded();
  ASSERT_EQ(got.size(), 400u);
  EXPECT_EQ(got.back(), (std::pair<std::string, std::string>{"P399", "C399"}));
  EXPECT_TRUE(menu::lines_were_kept());
  ASSERT_EQ(menu::save_list(dir.file("S")), 0);
  EXPECT_EQ(dir.read("S"), entries(0, 400) + rest);

  // Two entries fewer: the kept lines follow the 398th, and the next load takes two of them.
  menu::close_slot(0);
  menu::close_slot(0);
  ms.entry_count = 398;
  ASSERT_EQ(menu::save_list(dir.file("S"), true), 0);  // the work file keeps them too
  EXPECT_EQ(dir.read("S"), entries(2, 400) + rest);
  menu::reset_state();
  ASSERT_EQ(menu::load_list(dir.file("S"), true), 0);
  EXPECT_EQ(std::string(ms.table[399].path), "P401");
  EXPECT_EQ(ms.kept_lines, "");  // read when they are needed, not before
  menu::read_kept_lines();
  EXPECT_EQ(ms.kept_lines, entries(402, 1000) + "a lone CR\rstays\r\nno line end");

  // A table emptied by the user still saves what it never showed.
  ms.entry_count = 0;
  ASSERT_EQ(menu::save_list(dir.file("S")), 0);
  EXPECT_EQ(dir.read("S"), ms.kept_lines);

  // Exactly 400 entries, or fewer (a last line without its line end is no line): nothing is
  // kept, nothing is said.
  for (const std::string& bytes : {entries(0, 400), entries(0, 399) + "P399"}) {
    menu::reset_state();
    dir.write("L", bytes);
    ASSERT_EQ(menu::load_list(dir.file("L")), 0);
    EXPECT_FALSE(menu::lines_were_kept()) << ms.entry_count;
    EXPECT_EQ(ms.kept_lines, "") << ms.entry_count;
  }
}

TEST_F(ListFile, MissingFileChangesNothing) {
  EXPECT_EQ(menu::load_list(dir.file("none")), -1);
  EXPECT_EQ(ms.entry_count, 0);
}

TEST_F(ListFile, SavedListReadsBackTheSame) {
  Entries list = {{"A:\\DATA\\ソ.ORB", "ソースの曲"}, {"", ""}, {"%ORBDT%\\B.ORB", "b"}};
  set(list);
  ASSERT_EQ(menu::save_list(dir.file("L")), 0);
  EXPECT_EQ(u8(dir.read("L")),
            u8("A:\\DATA\\ソ.ORB\r\nソースの曲\r\n\r\n\r\n%ORBDT%\\B.ORB\r\nb\r\n"));

  menu::reset_state();
  ASSERT_EQ(menu::load_list(dir.file("L")), 0);
  EXPECT_EQ(readable(loaded()), readable(list));
}

TEST_F(ListFile, EmptyListDeletesTheFileWhereAllowed) {
  dir.write("L", "a\nb\n");
  EXPECT_EQ(menu::save_list(dir.file("L")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("L")));
  EXPECT_EQ(menu::save_list(dir.file("L")), 0);  // already gone: no error

  // A file nobody may write is not deleted either, and a FIFO is left alone.
  dir.write("L", "a\nb\n");
  ASSERT_EQ(chmod(dir.file("L").c_str(), 0444), 0);
  EXPECT_EQ(menu::save_list(dir.file("L")), -1);
  EXPECT_EQ(menu::last_save_error(), EACCES);
  EXPECT_EQ(dir.read("L"), "a\nb\n");
  ASSERT_EQ(mkfifo(dir.file("F").c_str(), 0600), 0);
  EXPECT_EQ(menu::save_list(dir.file("F")), -1);
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("F")));

  // The work file of an empty list is an empty file: no work file would mean no changes.
  EXPECT_EQ(menu::save_list(dir.file("KMTTMP01"), true), 0);
  EXPECT_EQ(dir.read("KMTTMP01"), "");
}

TEST_F(ListFile, FailedSaveKeepsTheOldFile) {
  dir.write("L", "old\nlist\n");
  set({{"new", "list"}});
  host::testing::fail_saves(ENOSPC);
  EXPECT_EQ(menu::save_list(dir.file("L")), -1);
  EXPECT_EQ(menu::last_save_error(), ENOSPC);
  EXPECT_EQ(dir.read("L"), "old\nlist\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  host::testing::fail_saves(0);
  EXPECT_EQ(menu::save_list(dir.file("L")), 0);
  EXPECT_EQ(menu::last_save_error(), 0);
}

TEST_F(ListFile, WorkFileThatIsALinkIsNeitherReadNorWrittenThrough) {
  dir.write("target", "p\nc\n");
  std::filesystem::create_symlink(dir.file("target"), dir.file("KMTTMP01"));
  EXPECT_EQ(menu::load_list(dir.file("KMTTMP01"), true), -1);
  EXPECT_EQ(ms.entry_count, 0);
  EXPECT_EQ(menu::load_list(dir.file("KMTTMP01")), 0);  // a list file may be a link
  EXPECT_EQ(ms.entry_count, 1);

  set({{"mine", "c"}});
  ASSERT_EQ(menu::save_list(dir.file("KMTTMP01"), true), 0);
  EXPECT_EQ(dir.read("target"), "p\nc\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("KMTTMP01")));
  EXPECT_EQ(dir.read("KMTTMP01"), "mine\r\nc\r\n");
  struct stat st;
  ASSERT_EQ(stat(dir.file("KMTTMP01").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // not the mode of the file the link named
}

TEST_F(ListFile, NewWorkFileIsTheUsersAlone) {
  set({{"p", "c"}});
  ASSERT_EQ(menu::save_list(dir.file("KMTTMP01"), true), 0);
  ASSERT_EQ(menu::save_list(dir.file("KAMOT.DAT")), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("KMTTMP01").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(stat(dir.file("KAMOT.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // the list file is an ordinary file
}

// The lock record, which ties the work file to its list, is on the disk (its bytes and its name)
// before the first work file of a run is, and an ending signal waits from the record's flush to
// the end of that save; later saves leave the record alone.
TEST_F(ListFile, TheLockRecordReachesTheDiskBeforeTheFirstWorkFile) {
  const std::string work = dir.file("KMTTMP01");
  dir.write("KMTTMP01.LCK", "record");
  set({{"p", "c"}});
  const std::string first =
      "sync+(" + work + ".LCK) dirsync+(" + work + ".LCK) write+ sync+ rename+ dirsync+ release";
  const std::string later = "write+ sync+ rename+ dirsync+ release";
  testsupport::FileStepLog log;
  for (const std::string& expected : {first, later}) {
    ASSERT_EQ(menu::save_list(work, true), 0);
    EXPECT_EQ(log.take(work), expected);
  }
  menu::reset_state();  // a new run flushes its record again
  set({{"p", "c"}});
  ASSERT_EQ(menu::save_list(work, true), 0);
  EXPECT_EQ(log.take(work), first);
}

TEST_F(ListFile, WorkFileOfAnotherUserIsIgnored) {
  dir.write("KMTTMP01", "p\nc\n");
  ASSERT_EQ(menu::load_list(dir.file("KMTTMP01"), true), 0);
  EXPECT_EQ(ms.entry_count, 1);
  menu::reset_state();
  if (chown(dir.file("KMTTMP01").c_str(), 12345, 12345) != 0)
    GTEST_SKIP() << "cannot give the file away: " << std::strerror(errno);
  EXPECT_EQ(menu::load_list(dir.file("KMTTMP01"), true), -1);
  EXPECT_EQ(ms.entry_count, 0);
}

// The save question and the notices, read back from row 25 of the screen model.
class SaveQuestion : public ListFile {
 protected:
  void SetUp() override {
    ListFile::SetUp();
    host::console_reset();
    host::console_select(host::ConsoleSink::Display);
    host::vram_reset();
    host::keyboard_reset();
    ms.list_file_name = dir.file("KAMOT.DAT");
    dir.write("KAMOT.DAT", "old\r\nlist\r\n");
    set({{"new", "list"}});
    ms.labels_shown = 1;
  }
  void TearDown() override {
    host::console_reset();
    ListFile::TearDown();
  }

  static std::string row25() {
    std::string s = host::row_text(25);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static int row25_colour() { return host::vram().attrs[24 * 80] >> 5; }  // G R B: 2 red, 6 yellow
  static void no_keys_left() { EXPECT_THROW(screen::wait_key(), host::testing::ScriptExhausted); }
};

TEST_F(SaveQuestion, CleanListAsksNothing) {
  ms.dirty = 0;
  menu::ask_save_list();
  EXPECT_EQ(row25(), "");
  EXPECT_EQ(ms.labels_shown, 1);
  EXPECT_EQ(dir.read("KAMOT.DAT"), "old\r\nlist\r\n");
}

TEST_F(SaveQuestion, NoKeepsTheListDirty) {
  ms.dirty = 1;
  host::testing::script_keys({{screen::KEY_n}});
  menu::ask_save_list();
  EXPECT_EQ(row25(), u8(ms.list_file_name + "を更新します。よろしいですか？(y/n)"));
  EXPECT_EQ(row25_colour(), 6);
  EXPECT_EQ(ms.labels_shown, 0);
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_EQ(dir.read("KAMOT.DAT"), "old\r\nlist\r\n");
}

TEST_F(SaveQuestion, YesWritesTheListFile) {
  ms.dirty = 1;
  host::testing::script_keys({{screen::KEY_y}});
  menu::ask_save_list();
  EXPECT_EQ(row25(), u8("ファイルを書き込んでま～す(^^)"));
  EXPECT_EQ(ms.dirty, 0);
  EXPECT_EQ(dir.read("KAMOT.DAT"), "new\r\nlist\r\n");
  no_keys_left();
}

TEST_F(SaveQuestion, FailedWriteIsReportedAndKeepsTheChanges) {
  ms.list_file_name = "KAMOT.DAT";
  ms.dirty = 1;
  host::testing::fail_saves(ENOSPC);
  host::testing::script_keys({{screen::KEY_y}, {screen::KEY_SPACE}});
  menu::ask_save_list();
  EXPECT_EQ(row25(), u8("げっ！KAMOT.DATが書き込めないじゃん(--; [") + std::strerror(ENOSPC) + "]");
  EXPECT_EQ(row25_colour(), 2);
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_EQ(dir.read("KAMOT.DAT"), "old\r\nlist\r\n");
  no_keys_left();  // the message waited for a key, so it could be read
}

TEST_F(SaveQuestion, NamesShowAsReceivedAndKeepTheirEnd) {
  // A name typed in a UTF-8 shell shows as itself.
  ms.list_file_name = reinterpret_cast<const char*>(u8"リスト.DAT");
  ms.dirty = 1;
  host::testing::script_keys({{screen::KEY_n}});
  menu::ask_save_list();
  EXPECT_EQ(row25(), u8("リスト.DATを更新します。よろしいですか？(y/n)"));

  // A deep path keeps its end, from a separator, behind the mark of the cut.
  std::string deep = dir.str();
  for (int i = 0; i < 4; ++i) deep += "/subdirectory" + std::to_string(i);
  std::filesystem::create_directories(deep);
  ms.list_file_name = deep + "/KAMOT.DAT";
  host::testing::fail_saves(EACCES);
  host::testing::script_keys({{screen::KEY_n}, {screen::KEY_Y}, {screen::KEY_SPACE}});
  menu::ask_save_list();
  EXPECT_EQ(row25(),
            u8(".../subdirectory2/subdirectory3/KAMOT.DATを更新します。よろしいですか？(y/n)"));
  menu::ask_save_list();
  EXPECT_EQ(row25(), u8("げっ！.../subdirectory3/KAMOT.DATが書き込めないじゃん(--; [") +
                         std::strerror(EACCES) + "]");
  // Nothing wrapped, which would have scrolled the screen.
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(host::row_text(row), std::string(80, ' ')) << row;
}

// A work file that cannot be written is said when it stops taking the changes, again for each
// change made since it was said, and again after a save of the list; a key that changed
// nothing tries again without a word.
TEST_F(SaveQuestion, EveryChangeTheWorkFileCannotTakeIsSaid) {
  ms.work_file_name = dir.file("gone/KMTTMP01");  // no such directory
  menu::work_file_holds_table();
  auto said = [](const char* comment) {
    if (comment) std::strcpy(ms.table[0].comment, comment);
    screen::clear_message_line();
    EXPECT_EQ(menu::sync_work_file(), -1);
    return row25().find(u8("が書き込めないじゃん")) != std::string::npos;
  };
  EXPECT_TRUE(said("one"));
  EXPECT_FALSE(said(nullptr));
  EXPECT_TRUE(said("two"));
  EXPECT_FALSE(said(nullptr));
  ms.dirty = 1;
  host::testing::script_keys({{screen::KEY_y}});
  ASSERT_TRUE(menu::ask_save_list());
  EXPECT_EQ(dir.read("KAMOT.DAT"), "new\r\ntwo\r\n");
  EXPECT_TRUE(said(nullptr)) << "the work file still lags the list";
  EXPECT_FALSE(said(nullptr));
  EXPECT_TRUE(said("three"));
}

// On a slow disk the key's change shows at once: the screen is on the terminal before the work
// file is written, not only when the next key is awaited.
TEST_F(ListFile, TheChangeIsShownBeforeTheWorkFileIsWritten) {
  testsupport::Utf8Terminal utf8;  // the change is looked for as UTF-8
  int master = -1, slave = -1;
  struct winsize ws = {25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  host::testing::use_terminal_fds(slave, slave);
  host::vram_reset();
  host::display_start();
  host::display_flush();
  testsupport::drain_pty(master);

  ms.work_file_name = dir.file("KMTTMP01");
  set({{"p", "c"}});
  menu::work_file_holds_table();
  std::strcpy(ms.table[0].comment, "changed");
  testsupport::put_cells(80 * 5, "changed");  // the change, drawn
  std::string shown_at_write;
  host::testing::watch_file_steps([&](const host::testing::FileEvent& e) {
    if (e.step == host::testing::FileStep::Write && shown_at_write.empty())
      shown_at_write = testsupport::drain_pty(master) + "|";
  });
  EXPECT_EQ(menu::sync_work_file(), 0);
  host::testing::watch_file_steps({});
  EXPECT_NE(shown_at_write.find("changed"), std::string::npos) << shown_at_write;
  EXPECT_EQ(dir.read("KMTTMP01"), "p\r\nchanged\r\n");

  host::display_stop();
  host::testing::use_terminal_fds(STDIN_FILENO, STDOUT_FILENO);
  close(master);
  close(slave);
}

TEST(ShownName, FitsItsRoomKeepingTheEnd) {
  struct Case {
    std::string name;
    size_t room;
    std::string shown;
  } cases[] = {
      // narrow literals are Shift-JIS, u8 ones the system's UTF-8
      {"KAMOT.DAT", 44, "KAMOT.DAT"},
      {"/aaa/KAMOT.DAT", 14, "/aaa/KAMOT.DAT"},  // exactly fits
      {reinterpret_cast<const char*>(u8"/音楽/リスト.DAT"), 44, "/音楽/リスト.DAT"},
      {"/aaa/bbb/ccc/ddd/KAMOT.DAT", 17, ".../ddd/KAMOT.DAT"},
      {"/x/" + std::string(30, 'n') + ".DAT", 12, "...nnnnn.DAT"},  // no separator left
      // Cut at a character; the trail byte 5Ch of ソ is no separator.
      {"A/ソソソソ.DAT", 11, "...ソソ.DAT"},
      {"KAMOT.DAT", 2, ""},
  };
  for (const Case& c : cases) {
    std::string got = menu::shown_name(c.name, c.room);
    EXPECT_EQ(u8(got), u8(c.shown)) << c.name << " in " << c.room;
    EXPECT_LE(got.size(), c.room) << c.name;
  }
}

TEST_F(SaveQuestion, KeptLinesAreNoticed) {
  menu::show_kept_lines_notice();
  EXPECT_NE(row25().find(u8("401件目")), std::string::npos) << row25();
  EXPECT_EQ(row25_colour(), 2);
  EXPECT_EQ(ms.labels_shown, 0);
}

}  // namespace
