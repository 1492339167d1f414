// SPDX-License-Identifier: MIT
#include "menu/startup.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include <csignal>

#include <stdlib.h>
#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files.hh"
#include "menu/listfile.hh"
#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/display.hh"
#include "pc98/keyboard.hh"
#include "pc98/vram.hh"
#include "protocol/protocol.hh"
#include "protocol/workslot.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"
#include "tests/menu/fresh.hh"
#include "tests/support/support.hh"
#include "tools/orbwriter.hh"

using namespace screen;
using menu::ms;
using testsupport::TempDir;
using testsupport::u8;

namespace {

class MenuRun : public ::testing::Test {
 protected:
  void SetUp() override {
    end_run();
    fresh_screen_model();
    menu::release_tables();
    ms = menu::MenuState{};
    setenv("ORBDT", dir.str().c_str(), 1);
  }
  void TearDown() override {
    end_run();
    close_all_windows();
    menu::release_tables();
    unsetenv("ORBDT");
    unsetenv("KAMOT_TEST_UNDEFINED");
  }

  // Starts a menu run with the position argument; returns start_up's result. Without a work
  // file named the menu takes one of its own, as when it is started by itself; with one,
  // KMTTMP01 beside the temporary file stands for the one the launcher holds.
  int start(const std::string& position, bool launchers_work_file = false) {
    args = {"KMTSUB", dir.file("kmt1"), dir.file("KAMOT.DAT"), position};
    if (launchers_work_file) args.push_back(dir.file("KMTTMP01"));
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    return menu::start_up(static_cast<int>(argv.size()), argv.data(), own_slot);
  }
  // The end of a run that start() began (a test's script may have ended it at any key): the
  // terminal given back and a work file of the menu's own let go, as menu_main does.
  void end_run() {
    menu::finish(own_slot, dir.file("KAMOT.DAT"));
    own_slot = {};
  }
  int run(std::initializer_list<host::testing::ScriptedKey> keys) {
    host::testing::script_keys(keys);
    return menu::main_loop();
  }
  static std::string list_of(std::initializer_list<std::string> names) {
    std::string s;
    for (const auto& n : names) s += n + ".ORB\r\n" + n + " comment\r\n";
    return s;
  }

  TempDir dir;
  std::vector<std::string> args;
  std::vector<char*> argv;
  protocol::WorkSlot own_slot;  // the work file a run without one named takes
};

TEST_F(MenuRun, TooFewArgumentsGiveTheUsageOnStandardError) {
  host::console_reset();
  std::string out;
  host::testing::capture_console(&out);
  char name[] = "KMTSUB";
  char* no_args[] = {name, nullptr};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(menu::menu_main(1, no_args), protocol::EXIT_QUIT);
  const std::string err = ::testing::internal::GetCapturedStderr();
  host::testing::capture_console(nullptr);
  EXPECT_NE(err.find(u8("使用方法：KMTSUB テンポラリファイル名 リストファイル名 表示位置\n")),
            std::string::npos)
      << err;
  EXPECT_EQ(out, "");
}

TEST_F(MenuRun, PositionArgument) {
  std::string list;
  for (int i = 0; i < 50; ++i) list += "S" + std::to_string(i) + ".ORB\r\nc\r\n";
  dir.write("KAMOT.DAT", list);
  struct Case {
    const char* arg;
    int top, cursor, row, dirty;
  } cases[] = {
      {",", 0, 0, 5, 0},        {"36,40,1", 36, 40, 9, 1}, {"36,40", 36, 40, 9, 0},
      {",,1", 0, 0, 5, 0},       // page_top 1 past cursor 0 would put the bar above the list
      {"0,900", 32, 49, 22, 0},  // outside the list: kept inside it
      {"-5,-7", 0, 0, 5, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(start(c.arg), -1) << c.arg;
    EXPECT_EQ(ms.page_top, c.top) << c.arg;
    EXPECT_EQ(ms.cursor, c.cursor) << c.arg;
    EXPECT_EQ(ms.cursor_row, c.row) << c.arg;
    EXPECT_EQ(ms.dirty, c.dirty) << c.arg;
    TearDown();
  }
}

TEST_F(MenuRun, DataDirectoryInTheProgramsForm) {
  // ORBDT comes in the system's UTF-8; the menu holds and shows names in Shift-JIS.
  const std::string native = dir.str() + reinterpret_cast<const char*>(u8"/音楽");
  std::filesystem::create_directory(native);
  setenv("ORBDT", native.c_str(), 1);
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(ms.data_dir, testsupport::sj(native));

  SetUp();
  unsetenv("ORBDT");
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(ms.data_dir, host::current_directory());
}

// A data directory of any length, from ORBDT or the current directory, is searched whole: the
// list the first start makes names its files by their whole paths, which play from anywhere.
TEST_F(MenuRun, ALongDataDirectoryIsSearchedWhole) {
  std::string deep = dir.str() + "/";
  deep += std::string(120 - deep.size(), 'o');
  std::filesystem::create_directory(deep);
  orbgen::OrbDescription rain;
  rain.block1 = 300;
  rain.has_info = true;
  rain.items = {orbgen::text_item(2, "Rain")};
  dir.write(deep.substr(dir.str().size() + 1) + "/A.ORB", orbgen::build_orb(rain));
  const std::filesystem::path cwd = std::filesystem::current_path();
  for (const bool from_orbdt : {true, false}) {
    SCOPED_TRACE(from_orbdt ? "ORBDT" : "the current directory");
    SetUp();
    for (const char* name : {"KMTTMP01", "KMTTMP01.LCK"}) std::filesystem::remove(dir.file(name));
    if (from_orbdt) {
      setenv("ORBDT", deep.c_str(), 1);
    } else {
      unsetenv("ORBDT");
      std::filesystem::current_path(deep);
    }
    const int r = start(",");
    std::filesystem::current_path(cwd);
    ASSERT_EQ(r, -1);
    EXPECT_EQ(ms.data_dir, deep);
    ASSERT_EQ(ms.entry_count, 1);
    EXPECT_EQ(menu::whole_path(ms.table[0]), deep + "/A.ORB");
    EXPECT_STREQ(ms.table[0].comment, "Rain By.");
    EXPECT_STREQ(ms.table[0].name, "A.ORB");
  }
}

// A work file made from another version of the list than the one on disk (another run of the
// list saved since): the start says so, with both times, and so does the save question. The
// record tells the version; a record of an earlier version, or none, tells nothing.
TEST_F(MenuRun, ChangesMadeBeforeTheListWasSavedAreSaidToBeSo) {
  auto row25 = [] {
    std::string row = host::row_text(25);
    return row.erase(row.find_last_not_of(' ') + 1);
  };
  auto version_of = [&](const std::string& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return std::string();
    char text[96];
    std::snprintf(text, sizeof text, "%lld %lld.%09ld %llu", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<unsigned long long>(st.st_ino));
    return std::string(text);
  };
  const std::string notice_head = u8("変更(");
  const std::string notice_middle = u8(")の後にリストが保存されとるで(");
  enum class List { Same, SavedSince, Removed };
  struct Case {
    const char* what;
    List list;
    const char* record;  // "v": with the version line of the list as the work file was made
    bool said;
  } cases[] = {
      {"the same version", List::Same, "v", false},
      {"saved since", List::SavedSince, "v", true},
      {"emptied since (no file)", List::Removed, "v", true},
      {"a record of an earlier version", List::SavedSince, "old", false},
      {"no record", List::SavedSince, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    dir.write("KAMOT.DAT", list_of({"A", "B"}));
    dir.write("KMTTMP01", list_of({"A"}));
    const std::string made_from = version_of(dir.file("KAMOT.DAT"));
    std::filesystem::remove(dir.file("KMTTMP01.LCK"));
    if (c.record) {
      std::string record = "KAMOT\n" + dir.file("KAMOT.DAT") + "\n" + dir.file("kmt1") + "\n";
      if (std::string(c.record) == "v") record += made_from + "\n";
      dir.write("KMTTMP01.LCK", record);
    }
    struct timespec an_hour_ago[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, dir.file("KMTTMP01").c_str(), an_hour_ago, 0);
    if (c.list == List::SavedSince) {
      dir.write("KAMOT.DAT.new", list_of({"A", "B", "C"}));
      std::filesystem::rename(dir.file("KAMOT.DAT.new"), dir.file("KAMOT.DAT"));
    } else if (c.list == List::Removed) {
      std::filesystem::remove(dir.file("KAMOT.DAT"));
    }
    ASSERT_EQ(start(",", true), -1);
    EXPECT_EQ(ms.dirty, 1);
    EXPECT_EQ(row25().starts_with(notice_head), c.said) << row25();
    if (c.said) {
      EXPECT_NE(row25().find(notice_middle), std::string::npos) << row25();
      EXPECT_TRUE(row25().ends_with(u8(")！上書きに注意(--;"))) << row25();
    }
    // ESC: the save question, answered y; then the quit question.
    EXPECT_EQ(run({{KEY_ESC}, {KEY_y}, {KEY_y}}), 0x01);
  }
}

// The notice's two times are never the same text: to the second on one day, by their dates
// on two.
TEST_F(MenuRun, TheTimesOfChangesAndSaveAreTold) {
  auto row25 = [] {
    std::string row = host::row_text(25);
    return row.erase(row.find_last_not_of(' ') + 1);
  };
  auto shown = [](std::time_t t, const char* format) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return std::string(text);
  };
  // Noon of a day: the seconds apart stay on it.
  std::tm noon{};
  noon.tm_year = 126, noon.tm_mon = 11, noon.tm_mday = 20, noon.tm_hour = 12, noon.tm_isdst = -1;
  const std::time_t list_saved = std::mktime(&noon);
  struct Case {
    std::time_t changes;
    const char* format;
  } cases[] = {{list_saved - 20, "%H:%M:%S"}, {list_saved - 2 * 86400, "%m/%d %H:%M"}};
  for (const Case& c : cases) {
    SetUp();
    dir.write("KAMOT.DAT", list_of({"A", "B"}));
    dir.write("KMTTMP01", list_of({"A"}));
    dir.write("KMTTMP01.LCK", "KAMOT\n" + dir.file("KAMOT.DAT") + "\n\n1 1.000000000 1\n");
    for (auto [file, t] : {std::pair{"KMTTMP01", c.changes}, std::pair{"KAMOT.DAT", list_saved}}) {
      struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
      utimensat(AT_FDCWD, dir.file(file).c_str(), times, 0);
    }
    ASSERT_EQ(start(",", true), -1);
    EXPECT_EQ(row25(), u8("変更(" + shown(c.changes, c.format) + ")の後にリストが保存されとるで(" +
                          shown(list_saved, c.format) + ")！上書きに注意(--;"));
    EXPECT_EQ(run({{KEY_ESC}, {KEY_n}, {KEY_y}}), 0x81);
  }
}

// The save question after such a start, and the record once the list is saved.
TEST_F(MenuRun, TheSaveQuestionSaysTheListWasSavedSince) {
  dir.write("KAMOT.DAT", list_of({"A", "B"}));
  dir.write("KMTTMP01", list_of({"A"}));
  dir.write("KMTTMP01.LCK", "KAMOT\n" + dir.file("KAMOT.DAT") + "\n\n1 1.000000000 1\n");
  ASSERT_EQ(start(",", true), -1);
  host::testing::script_keys({{KEY_n}});
  EXPECT_TRUE(menu::ask_save_list());
  std::string row = host::row_text(25);
  EXPECT_NE(row.find(u8("KAMOT.DATは変更の後に保存されとるで！上書きしますか？(y/n)")),
            std::string::npos)
      << row;
  host::testing::script_keys({{KEY_y}});
  EXPECT_TRUE(menu::ask_save_list());
  EXPECT_EQ(dir.read("KAMOT.DAT"), list_of({"A"}));
  // The work file is now made from the list as saved: the next start says nothing.
  struct stat st;
  ASSERT_EQ(stat(dir.file("KAMOT.DAT").c_str(), &st), 0);
  const std::string record = dir.read("KMTTMP01.LCK");
  EXPECT_NE(
      record.find("\n" + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec)),
      std::string::npos)
      << record;
  ms.dirty = 1;
  host::testing::script_keys({{KEY_n}});
  menu::ask_save_list();
  EXPECT_NE(host::row_text(25).find(u8("を更新します。よろしいですか？(y/n)")), std::string::npos);
}

TEST_F(MenuRun, QuitAfterDecliningTheSaveGivesDirtyQuit) {
  dir.write("KAMOT.DAT", list_of({"A", "B"}));
  ASSERT_EQ(start("0,1,1"), -1);
  dir.write("KMTTMP01", list_of({"A", "B"}));
  EXPECT_EQ(run({{KEY_ESC}, {KEY_n}, {KEY_y}}), 0x81);
  EXPECT_FALSE(std::filesystem::exists(dir.file("KMTTMP01")));  // the changes were dropped
}

TEST_F(MenuRun, WorkFileBeforeListFileBeforeSearch) {
  dir.write("KAMOT.DAT", list_of({"LIST"}));
  dir.write("KMTTMP01", list_of({"WORK", "MORE"}));
  ASSERT_EQ(start(",", true), -1);
  EXPECT_EQ(ms.entry_count, 2);
  EXPECT_STREQ(ms.table[0].path, "WORK.ORB");
  EXPECT_EQ(ms.dirty, 1);  // the work file holds changes the list file lacks

  SetUp();
  dir.write("KMTTMP01", list_of({"LIST"}));
  ASSERT_EQ(start(",", true), -1);
  EXPECT_EQ(ms.dirty, 0);  // the same list: nothing to save

  SetUp();
  std::filesystem::remove(dir.file("KMTTMP01"));
  ASSERT_EQ(start(",", true), -1);
  EXPECT_STREQ(ms.table[0].path, "LIST.ORB");
  EXPECT_EQ(ms.dirty, 0);
}

// A list longer than the table: the start says that the rest is kept, a change carries the rest
// through the work file into the next run, and the save writes it back behind the table.
TEST_F(MenuRun, AListLongerThanTheTableKeepsItsRestThroughRunsAndTheSave) {
  std::vector<std::string> names;
  for (int i = 0; i < 450; ++i) names.push_back("E" + std::to_string(i));
  auto list = [&](size_t from, size_t to = 450) {
    std::string s;
    for (size_t i = from; i < to; ++i) s += names[i] + ".ORB\r\n" + names[i] + " comment\r\n";
    return s;
  };
  dir.write("KAMOT.DAT", list(0));
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(ms.entry_count, 400);
  EXPECT_EQ(ms.dirty, 0);
  EXPECT_NE(host::row_text(25).find(u8("401件目から後ろは表示できんけど")), std::string::npos)
      << host::row_text(25);
  host::testing::script_keys({{key_f(7)}, {KEY_y}});  // delete the first entry
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_EQ(dir.read("KMTTMP01"), list(1));

  SetUp();  // the next run, from the work file
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_STREQ(ms.table[399].path, "E400.ORB");
  EXPECT_EQ(run({{KEY_ESC}, {KEY_y}, {KEY_y}}), protocol::EXIT_QUIT);
  EXPECT_EQ(dir.read("KAMOT.DAT"), list(1));

  // A work file that differs from the list only after the table is a change too, told once the
  // list is on the screen.
  SetUp();
  dir.write("KAMOT.DAT", std::string(60, 'p') + "\r\nc\r\n" + list(1));
  dir.write("KMTTMP01", std::string(60, 'p') + "\r\nc\r\n" + list(1, 449));
  ASSERT_EQ(start(",", true), -1);
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_NE(host::row_text(25).find(u8("401件目から後ろは")), std::string::npos)
      << host::row_text(25);
}

// Started by itself, the menu takes a work file as the launcher does: not one a running KAMOT
// holds, but the first free one, under its lock, with a record of its list; its end lets it go.
TEST_F(MenuRun, StartedByItselfTheMenuTakesAFreeWorkFileUnderItsLock) {
  dir.write("KAMOT.DAT", list_of({"A", "B"}));
  protocol::WorkSlot running;
  ASSERT_TRUE(
      protocol::take_work_slot(dir.str(), dir.file("OTHER.DAT"), dir.file("kmt9"), running));
  ASSERT_EQ(running.work_file, dir.file("KMTTMP01"));
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(ms.work_file_name, dir.file("KMTTMP02"));
  std::optional<protocol::WorkRecord> record = protocol::read_work_record(ms.work_file_name);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->list, protocol::list_identity(dir.file("KAMOT.DAT")));
  host::testing::script_keys({{key_f(7)}, {KEY_y}});  // delete A: the change is in KMTTMP02
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_EQ(dir.read("KMTTMP02"), list_of({"B"}));
  EXPECT_EQ(run({{KEY_ESC}, {KEY_y}, {KEY_y}}), protocol::EXIT_QUIT);  // saved, then quit
  end_run();
  EXPECT_FALSE(std::filesystem::exists(dir.file("KMTTMP02")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("KMTTMP02.LCK")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("KMTTMP01.LCK")));  // the running one's, kept
  protocol::release_work_slot(running, dir.file("OTHER.DAT"));
}

// Under the launcher the work file's directory is checked again and held: a rename of it (and
// a directory of someone else's put at its name) does not move the changes; one that others may
// write is refused.
TEST_F(MenuRun, TheWorkFilesDirectoryIsHeldFromTheStart) {
  TempDir run;
  const std::string own = run.file("own"), moved = run.file("moved");
  std::filesystem::create_directory(own);
  dir.write("KAMOT.DAT", list_of({"A", "B"}));
  args = {"KMTSUB", own + "/kmt1", dir.file("KAMOT.DAT"), ",", own + "/KMTTMP01"};
  argv.clear();
  for (auto& a : args) argv.push_back(a.data());
  ASSERT_EQ(menu::start_up(static_cast<int>(argv.size()), argv.data(), own_slot), -1);
  ASSERT_EQ(rename(own.c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
  host::testing::script_keys({{key_f(7)}, {KEY_y}});  // delete A: the change is kept
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_EQ(run.read("moved/KMTTMP01"), list_of({"B"}));
  EXPECT_FALSE(std::filesystem::exists(own + "/KMTTMP01"));
  end_run();
  menu::release_tables();

  chmod(own.c_str(), 0777);
  argv.clear();
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(menu::start_up(static_cast<int>(argv.size()), argv.data(), own_slot),
            protocol::EXIT_QUIT);
  EXPECT_TRUE(std::filesystem::is_empty(own));
}

TEST_F(MenuRun, NothingAnywhereGivesAnEmptyListAndNoWorkFile) {
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(ms.entry_count, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("KMTTMP01")));
  EXPECT_EQ(host::row_text(0, 13, 31, 19), u8("空っぽや．．．(;_;)"));
}

TEST_F(MenuRun, ReturnWithNothingMarkedPlaysTheCursorEntry) {
  dir.write("KAMOT.DAT", list_of({"A", "B", "C"}));
  ASSERT_EQ(start("0,2"), -1);
  EXPECT_EQ(run({{KEY_RETURN}}), protocol::EXIT_PLAY);
  std::string handoff = dir.read("kmt1");
  ASSERT_EQ(handoff.size(), 70u);
  EXPECT_EQ(handoff[0], 1);
  EXPECT_EQ(handoff[4], 2);
  EXPECT_STREQ(handoff.c_str() + 6, "C.ORB");
}

TEST_F(MenuRun, MarkedEntriesGoInMarkingOrder) {
  std::string list;
  for (int i = 0; i < 10; ++i) list += "S" + std::to_string(i) + ".ORB\r\nc\r\n";
  dir.write("KAMOT.DAT", list);
  ASSERT_EQ(start("0,7"), -1);
  EXPECT_EQ(run({{KEY_SPACE},
                 {KEY_UP},
                 {KEY_UP},
                 {KEY_UP},
                 {KEY_UP},
                 {KEY_UP},
                 {KEY_UP},
                 {KEY_SPACE},
                 {KEY_DOWN},
                 {KEY_DOWN},
                 {KEY_SPACE},
                 {KEY_RETURN}}),
            protocol::EXIT_PLAY);
  std::string handoff = dir.read("kmt1");
  ASSERT_EQ(handoff.size(), 6u + 3 * 64);
  EXPECT_STREQ(handoff.c_str() + 6, "S7.ORB");
  EXPECT_STREQ(handoff.c_str() + 70, "S2.ORB");
  EXPECT_STREQ(handoff.c_str() + 134, "S5.ORB");
}

TEST_F(MenuRun, EmptyPathIsRefusedAndTheMenuStays) {
  dir.write("KAMOT.DAT", "A.ORB\r\na\r\n\r\nno path\r\n");
  ASSERT_EQ(start("0,1"), -1);
  EXPECT_EQ(run({{KEY_RETURN}, {KEY_SPACE}, {KEY_DOWN}, {KEY_ESC}, {KEY_y}}), protocol::EXIT_QUIT);
  EXPECT_EQ(ms.mark_count, 0);  // the refused selection was cleared
  EXPECT_FALSE(std::filesystem::exists(dir.file("kmt1")));
}

TEST_F(MenuRun, RefusedSelectionShowsTheMessage) {
  ASSERT_EQ(start(","), -1);
  // An empty list: RETURN names no entry with a path. The message waits for a key.
  host::testing::script_keys({{KEY_RETURN}});
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_EQ(host::row_text(0, 25, 1, 38), u8("ん？おかしなデータが選択されとるな(--;"));
  EXPECT_EQ(host::vram().attrs[24 * 80], 0x41);  // red
}

TEST_F(MenuRun, EndlessWithDirtyListWritesTheWorkFileToo) {
  dir.write("KAMOT.DAT", list_of({"A", "B"}));
  ASSERT_EQ(start("0,0,1"), -1);
  EXPECT_EQ(run({{KEY_RETURN, true}}), 0x92);
  EXPECT_EQ(dir.read("KMTTMP01"), list_of({"A", "B"}));
  EXPECT_EQ(dir.read("kmt1").size(), 70u);
}

TEST_F(MenuRun, AWorkFileThatCannotBeWrittenKeepsThePlaybackFromStarting) {
  dir.write("KAMOT.DAT", list_of({"A", "B"}));
  ASSERT_EQ(start("0,0,1"), -1);
  host::testing::fail_saves(ENOSPC);
  // RETURN: the failure is shown and a key awaited; the menu goes on instead of playing.
  EXPECT_EQ(run({{KEY_RETURN}, {KEY_SPACE}, {KEY_ESC}, {KEY_n}, {KEY_y}}), 0x81);
  host::testing::fail_saves(0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("kmt1")));
}

// A run that ends at any moment (the script running out stands for SIGKILL while a key is
// awaited) has every change in the work file already; a quit is the user's choice and takes it.
TEST_F(MenuRun, EveryChangeIsInTheWorkFileBeforeTheNextKey) {
  dir.write("KAMOT.DAT", list_of({"A", "B", "C"}));
  args = {"KMTSUB", dir.file("kmt1"), dir.file("KAMOT.DAT"), ",", dir.file("KMTTMP07")};
  argv.clear();
  for (auto& a : args) argv.push_back(a.data());
  ASSERT_EQ(menu::start_up(static_cast<int>(argv.size()), argv.data(), own_slot), -1);
  host::testing::script_keys({{KEY_DOWN}, {KEY_SPACE}});  // no change: no work file
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_FALSE(std::filesystem::exists(dir.file("KMTTMP07")));

  host::testing::script_keys({{key_f(7)}, {KEY_y}});  // delete C (SPACE moved the cursor)
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_EQ(dir.read("KMTTMP07"), list_of({"A", "B"}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("KMTTMP01")));

  EXPECT_EQ(run({{KEY_ESC}, {KEY_y}, {KEY_y}}), protocol::EXIT_QUIT);  // saved, then quit
  EXPECT_EQ(dir.read("KAMOT.DAT"), list_of({"A", "B"}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("KMTTMP07")));
}

// Deleting the last entry is a change like any other: the next menu run (after f·1, or after a
// crash) shows the list empty, with the save question.
TEST_F(MenuRun, AListEmptiedStaysEmptyInTheNextRun) {
  dir.write("KAMOT.DAT", list_of({"A"}));
  ASSERT_EQ(start(","), -1);
  host::testing::script_keys({{key_f(7)}, {KEY_y}});
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_EQ(dir.read("KMTTMP01"), "");

  SetUp();
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(ms.entry_count, 0);
  EXPECT_EQ(ms.dirty, 1);
  EXPECT_EQ(run({{KEY_ESC}, {KEY_y}, {KEY_y}}), protocol::EXIT_QUIT);
  EXPECT_FALSE(std::filesystem::exists(dir.file("KAMOT.DAT")));  // an empty list is no file
  EXPECT_FALSE(std::filesystem::exists(dir.file("KMTTMP01")));
}

// A hand-off file that cannot be written (a link planted at its name) keeps the menu and its
// changes; the message stands on row 25 in red.
TEST_F(MenuRun, AHandoffFileThatCannotBeWrittenKeepsTheMenu) {
  dir.write("KAMOT.DAT", list_of({"A", "B"}));
  std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("kmt1"));
  ASSERT_EQ(start("0,0,1"), -1);
  host::testing::script_keys({{KEY_RETURN}});  // the message waits for a key
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_EQ(host::row_text(0, 25, 1, 32), u8("テンポラリファイルオープンエラー"));
  EXPECT_EQ(host::vram().attrs[24 * 80], 0x41);  // red
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
  EXPECT_EQ(run({{KEY_ESC}, {KEY_n}, {KEY_y}}), 0x81);
}

// A path that kept its %NAME% (its expansion was refused) is no file: RETURN on it is refused
// with the reason, and nothing is handed to the player.
TEST_F(MenuRun, APathWithItsReferenceLeftIsNotPlayed) {
  setenv("KAMOT_TEST_UNDEFINED", "/a\nb", 1);
  dir.write("KAMOT.DAT", "%KAMOT_TEST_UNDEFINED%\\A.ORB\r\na\r\n");
  ASSERT_EQ(start(","), -1);
  host::testing::script_keys({{KEY_RETURN}});
  EXPECT_THROW(menu::main_loop(), host::testing::ScriptExhausted);
  EXPECT_NE(host::row_text(0, 25, 1, 80).find(u8("制御文字")), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("kmt1")));
}

// Paths of any length, from the list or from a %NAME%, go to the player whole, in the order
// they were marked.
TEST_F(MenuRun, WholePathsAreHandedToThePlayer) {
  const std::string deep = "/music/" + std::string(100, 'm') + "/A.ORB";
  setenv("KAMOT_TEST_UNDEFINED", ("/" + std::string(70, 'v')).c_str(), 1);
  dir.write("KAMOT.DAT", deep + "\r\na\r\nshort.ORB\r\nb\r\n%KAMOT_TEST_UNDEFINED%/B.ORB\r\nc\r\n");
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(
      run({{KEY_DOWN}, {KEY_DOWN}, {KEY_SPACE}, {KEY_UP}, {KEY_UP}, {KEY_SPACE}, {KEY_RETURN}}),
      protocol::EXIT_PLAY);
  std::string got;
  ASSERT_EQ(protocol::read_handoff_slot(dir.file("kmt1"), 0, got), 0);
  EXPECT_EQ(got, "/" + std::string(70, 'v') + "/B.ORB");
  ASSERT_EQ(protocol::read_handoff_slot(dir.file("kmt1"), 1, got), 0);
  EXPECT_EQ(got, deep);
}

// A FIFO given as the list file is refused like a missing one: the start does not wait on it.
TEST_F(MenuRun, AFifoForAListFileIsNoListFile) {
  ASSERT_EQ(mkfifo(dir.file("KAMOT.DAT").c_str(), 0600), 0);
  ASSERT_EQ(start(","), -1);
  EXPECT_EQ(ms.entry_count, 0);
}

TEST_F(MenuRun, UndefinedVariableEndsTheRunBeforeTheListIsDrawn) {
  dir.write("KAMOT.DAT", "%KAMOT_TEST_UNDEFINED%\\A.ORB\r\na\r\n");
  host::testing::script_keys({{KEY_SPACE}});
  EXPECT_EQ(start(","), 0xFF);
  EXPECT_EQ(host::row_text(0, 25, 1, 12), u8("環境変数KAMO"));
  EXPECT_EQ(host::row_text(0, 6, 3, 20), std::string(20, ' '));  // no list row drawn
}

}  // namespace
