// SPDX-License-Identifier: MIT
#include "menu/startup.hh"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/env.hh"
#include "host/files.hh"
#include "host/lockfile.hh"
#include "host/process.hh"
#include "host/rundir.hh"
#include "host/sjis.hh"
#include "host/streams.hh"
#include "host/tempname.hh"
#include "host/terminal.hh"
#include "menu/editing.hh"
#include "menu/keyloop.hh"
#include "menu/listfile.hh"
#include "menu/mainscreen.hh"
#include "menu/search.hh"
#include "menu/state.hh"
#include "pc98/console.hh"
#include "pc98/display.hh"
#include "protocol/protocol.hh"
#include "protocol/workslot.hh"
#include "screen/keys.hh"
#include "screen/text.hh"
#include "screen/windows.hh"

namespace menu {

using namespace screen;

namespace {

// The directory a file's name lies in: "." for a bare name, "/" for one in the root.
std::string directory_of(std::string_view name) {
  size_t sep = host::last_separator(name);
  std::string dir = sep == std::string_view::npos ? "." : std::string(name.substr(0, sep));
  return dir.empty() ? "/" : dir;
}

// The work file lies beside the temporary file.
std::string work_file_for(std::string_view temp_name) {
  std::string dir = directory_of(temp_name);
  if (dir.back() != '/') dir += '/';
  return dir + "KMTTMP01";
}

// data_dir from ORBDT, else the current directory, whole and in the programs' form, as the
// prompt shows it and the found paths keep it: a list made by a search plays from any directory.
void set_data_dir() {
  std::optional<std::string> orbdt = host::get_env("ORBDT");
  ms.data_dir = orbdt ? host::internal_name(*orbdt) : host::current_directory();
}

// The position argument is outside input: keep it inside the list that was loaded.
void settle_position(const protocol::Position& pos) {
  int count = ms.entry_count;
  int cursor = pos.cursor;
  int top = pos.page_top;
  if (count == 0) {
    cursor = top = 0;
  } else {
    if (cursor < 0) cursor = 0;
    if (cursor >= count) cursor = count - 1;
    if (top > cursor) top = cursor;
    if (top < cursor - (PAGE_ROWS - 1)) top = cursor - (PAGE_ROWS - 1);
    if (top < 0) top = 0;
  }
  ms.cursor = static_cast<int16_t>(cursor);
  ms.page_top = static_cast<int16_t>(top);
  ms.cursor_row = static_cast<int16_t>(FIRST_LIST_ROW + cursor - top);
}

bool same_entries(const EntryRecord* a, int a_count, const EntryRecord* b, int b_count) {
  return a_count == b_count && std::equal(a, a + a_count, b, same_lines);
}

// When the list file was saved after the work file's changes were made (another run of the same
// list saved its own), the times of both; nothing when it was not.
struct SavedSince {
  std::time_t changes = 0, list = 0;
};
std::optional<SavedSince> g_saved_since;

// The work file holds changes: were they made from the list file as it stands? The record
// tells which version of the list they were made from (a record of an earlier version tells
// nothing, and nothing is said).
void check_list_version() {
  std::optional<protocol::WorkRecord> record = protocol::read_work_record(ms.work_file_name);
  if (!record || !record->tells_version) return;
  if (record->version == protocol::list_version(ms.list_file_name)) return;
  const host::FileStamp work = host::native_stamp(host::system_path(ms.work_file_name));
  const host::FileStamp list = host::file_stamp(ms.list_file_name);
  g_saved_since = SavedSince{static_cast<std::time_t>(work.mtime_sec),
                             static_cast<std::time_t>(list.mtime_sec)};
}

std::tm local_time(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::string time_text(const std::tm& t, const char* format) {
  char text[32];
  std::strftime(text, sizeof text, format, &t);
  return text;
}

// Saving now would undo what the other run saved: say so before anything can be saved. Two
// times of one day are told by their seconds, of two days by their dates. (A list emptied since
// is no file: it shows the time of the changes twice.)
void show_saved_since_notice() {
  const SavedSince& t = *g_saved_since;
  const std::tm changes = local_time(t.changes), list = local_time(t.list ? t.list : t.changes);
  const bool one_day = changes.tm_year == list.tm_year && changes.tm_yday == list.tm_yday;
  const char* format = one_day ? "%H:%M:%S" : "%m/%d %H:%M";
  std::string text = "変更(" + time_text(changes, format) + ")の後にリストが保存されとるで(" +
                     time_text(list, format) + ")！上書きに注意(--;";
  bottom_message(31, text.c_str());
  set_color(37);
}

// The lines after the table's last entry in the list file, while the work file's are to be
// compared with them (once the list is on the screen).
std::optional<UnreadLines> g_list_lines_to_compare;

// Whether the work file's list differs from the list file's is known: a work file with changes
// makes the list start dirty, so the save question comes.
void settle_changes(bool changed) {
  if (changed) {
    ms.dirty = 1;
    check_list_version();
  } else {
    // What the work file holds from now on is made from the list as loaded.
    protocol::note_list_version(ms.work_file_name, ms.list_file_name);
  }
  set_list_saved_since(g_saved_since.has_value());
}

// The work file first, then the list file, then a search of the data directory. A work file
// that differs from the list file holds unsaved changes (of a run that handed its process to the
// player, or one that ended abnormally). The lines beyond the table are read, and compared,
// after the list is on the screen (finish_loading).
void load_entries() {
  const bool from_work_file = load_list(ms.work_file_name, true) == 0;
  bool kept = lines_were_kept();
  bool changed = false;
  if (from_work_file) {
    int work_count = ms.entry_count;
    std::vector<EntryRecord> work(ms.table, ms.table + MAX_ENTRIES + 1);
    UnreadLines work_lines = take_unread_lines();
    std::memset(ms.table, 0, sizeof(EntryRecord) * (MAX_ENTRIES + 1));
    ms.entry_count = 0;
    load_list(ms.list_file_name);
    UnreadLines list_lines = take_unread_lines();
    changed = !same_entries(work.data(), work_count, ms.table, ms.entry_count) ||
              work_lines.pending() != list_lines.pending();
    std::memcpy(ms.table, work.data(), sizeof(EntryRecord) * (MAX_ENTRIES + 1));
    ms.entry_count = static_cast<int16_t>(work_count);
    give_unread_lines(std::move(work_lines));
    if (!changed && list_lines.pending()) g_list_lines_to_compare = std::move(list_lines);
  } else {
    load_list(ms.list_file_name);
    kept = kept || lines_were_kept();
  }
  if (!g_list_lines_to_compare) settle_changes(changed);
  // A list emptied in an earlier run stays empty; only a list that has never had entries is
  // made by a search.
  if (ms.entry_count == 0 && !changed) search_data_files(ms.work_file_name);
  if (kept) show_kept_lines_notice();
}

// The list is on the screen: the lines beyond the table are read now, before anything can save
// them, and a work file whose table equals the list file's is told from it by them.
void finish_loading() {
  read_kept_lines();
  if (!g_list_lines_to_compare) return;
  const bool changed = g_list_lines_to_compare->read() != ms.kept_lines;
  g_list_lines_to_compare.reset();
  settle_changes(changed);
}

// Under a launcher that is still there, the launcher ends the run when a signal ends it; one that
// was killed outright leaves that to the menu. Either way only files that hold nothing unsaved
// go.
bool g_under_launcher = false;
char g_handoff_native[PATH_MAX];

void on_fatal_signal(int) {
  if (g_under_launcher && !host::terminal_session_lost()) return;
  protocol::release_on_signal();
  if (g_under_launcher) host::remove_native_file(g_handoff_native);
}

// Ready for a signal that ends the run: the work file's names, and the launcher's run joined.
void prepare_for_ending_signals(std::string_view temp_name, std::string_view work_file,
                                std::string_view list_file_name) {
  std::optional<std::string> session = host::get_env(protocol::SESSION_VARIABLE);
  g_under_launcher = session.has_value();
  const std::string handoff = host::system_path(temp_name);
  std::snprintf(g_handoff_native, sizeof g_handoff_native, "%s",
                handoff.size() < sizeof g_handoff_native ? handoff.c_str() : "");
  protocol::prepare_release_on_signal(work_file, list_file_name);
  host::set_fatal_signal_hook(on_fatal_signal);
  if (session) host::terminal_join_session(*session);
}

void stop_with_memory_message() { host::console_write("メモリ獲得に失敗！ちゅど～ん！！\n"); }

// A play request: the selection check, then the hand-off file. Returns the exit status, or -1
// when the selection was refused and the key loop goes on.
int play_request(int status) {
  if (ms.mark_count == 0) {
    ms.order[0] = ms.cursor;
    ms.mark_count = 1;
  }
  for (int s = 0; s < ms.mark_count; ++s) {
    int e = ms.order[s];
    const char* refusal = nullptr;
    if (e < 0 || e >= ms.entry_count || ms.table[e].path[0] == '\0')
      refusal = "ん？おかしなデータが選択されとるな(--;";
    else
      refusal =
          unexpanded_reference(whole_path(ms.table[e]));  // a %NAME% is no file for the player
    if (refusal) {
      ms.mark_count = 0;
      clear_marks();
      bottom_message(31, refusal);
      set_color(37);
      get_key();
      ms.labels_shown = 0;
      show_key_labels();
      redraw_page();
      return -1;
    }
  }
  std::vector<std::string_view> paths;
  for (int s = 0; s < ms.mark_count && s < protocol::MAX_HANDOFF_PATHS; ++s)
    paths.push_back(whole_path(ms.table[ms.order[s]]));
  std::string temp_name = ms.temp_name;
  if (protocol::write_handoff(temp_name, static_cast<uint16_t>(ms.page_top),
                              static_cast<uint16_t>(ms.cursor), paths) != 0) {
    // The menu stays, with its changes, as when the work file cannot be written.
    bottom_message(31, "テンポラリファイルオープンエラー");
    set_color(37);
    get_key();
    ms.labels_shown = 0;
    show_key_labels();
    return -1;
  }
  hide_window(0);
  ms.labels_shown = 0;
  return status;
}

// The steps before the screen is taken: the usage goes to standard error, the memory message to
// standard output as it is.
int check_and_allocate(int argc) {
  if (argc < 4) {
    // A usage error: on standard error.
    const char* usage = "使用方法：KMTSUB テンポラリファイル名 リストファイル名 表示位置\n";
    host::print_error(host::sjis_to_utf8(usage));
    return protocol::EXIT_QUIT;
  }
  if (!allocate_tables()) {
    stop_with_memory_message();
    return protocol::EXIT_QUIT;
  }
  return -1;
}

int show_menu(int argc, char** argv) {
  protocol::Position pos = protocol::parse_position(argv[3]);
  ms.dirty = static_cast<int16_t>(pos.dirty);
  ms.mark_count = 0;
  ms.labels_shown = 0;
  ms.temp_name = argv[1];
  // The launcher names the work file it holds for this run; without it, it is the one beside
  // the temporary file.
  ms.work_file_name = argc > 4 && argv[4][0] != '\0' ? argv[4] : work_file_for(argv[1]);

  cursor_visible(0);
  host::console_write("\x1b[2J\x1b[>5h\x1b[>1h\x1b[3l");
  clear_text_screen(0);
  show_main_window();

  ms.list_file_name = argv[2];
  g_saved_since.reset();
  g_list_lines_to_compare.reset();
  set_data_dir();
  load_entries();

  if (expand_env_paths() == -4) {
    // The launcher clears the screen as soon as this run ends: show the message on the message
    // line and let it be read first.
    clear_message_line();
    set_reverse_color(31);
    host::console_write(undefined_variable_message());
    set_color(37);
    get_key();
    release_tables();
    return 0xFF;
  }
  settle_position(pos);
  derive_names();
  draw_page(ms.cursor_row);
  show_position(ms.cursor);
  show_mark_count();
  // The list on the screen first; then the copy of the table that tells a later change from
  // what the work file already holds.
  host::display_flush();
  finish_loading();
  work_file_holds_table();
  if (g_saved_since) {
    // A message of the loading on row 25 is read first, with the list drawn.
    if (ms.labels_shown == 0) get_key();
    show_saved_since_notice();
  }

  // The seconds of the clock. Every time zone in use lies whole minutes from UTC, so they are
  // the seconds of the local time; the system's time counts no leap seconds, so they are its
  // remainder by 60 (no conversion, which would read the zone's file at every start).
  const std::time_t now = std::time(nullptr);
  seed_random(static_cast<uint32_t>(now % 60));
  return -1;
}

}  // namespace

int main_loop() {
  for (;;) {
    int r = key_loop();
    int status = r;
    if (ms.dirty) status |= protocol::EXIT_DIRTY;
    if (r == LOOP_QUIT) {
      // The user has saved the list or chosen to drop its changes: the work file has done its
      // part. Every other end keeps it, for the next menu run or the next start.
      host::remove_file(ms.work_file_name, true);
      return status;
    }
    // The next menu run starts from the work file: changes it cannot hold would be lost
    // after the playback. Say so and stay in the menu, where the list can still be saved.
    if (sync_work_file(ms.dirty) != 0) {
      get_key();
      ms.labels_shown = 0;
      show_key_labels();
      continue;
    }
    int result = play_request(status);
    if (result >= 0) return result;
  }
}

void ending() {
  flush_keys();
  close_all_windows();
  clear_text_screen(0);
  release_tables();
  host::console_write("\x1b[>5l\x1b[>1l\x1b[>3l\x1b[2J");
  set_color(37);
}

int start_up(int argc, char** argv, protocol::WorkSlot& own_slot) {
  int status = check_and_allocate(argc);
  if (status >= 0) {
    host::console_flush();
    return status;
  }
  // The launcher names the work file it holds for the run. Started without one (by itself),
  // the menu takes a work file as the launcher does, under the same lock: the one beside the
  // temporary file may be a running KAMOT's, or hold another list's changes.
  std::vector<char*> args(argv, argv + argc);
  // A signal that ends the run waits until its handler knows the run's files (a start lock
  // and a work file's record are never left behind by one).
  std::optional<host::EndingSignalsHeld> start_held(std::in_place);
  const auto refuse = [&](const std::string& text) {
    host::console_write("KMTSUB: " + text + "\n");
    host::console_flush();
    release_tables();
    return protocol::EXIT_QUIT;
  };
  if (argc == 4) {
    // Typed in a shell, the name may be in the system's form: its directory is looked for in
    // the programs' form. The work files go beside it where that directory is the user's own,
    // else where KAMOT keeps them (TMP, else the state directory): never where someone else
    // can make names.
    const std::string temp = host::internal_name(argv[1]);
    const std::string dir = directory_of(temp);
    std::string problem, notice;
    std::optional<std::string> work_dir =
        host::use_own_directory(dir) ? dir : host::temp_directory(dir, &problem, &notice);
    if (!work_dir) return refuse(problem);
    if (!notice.empty()) host::console_write("KMTSUB: " + notice + "\n");
    host::StartLock start_turn;
    start_turn.take(*work_dir);
    protocol::SlotsInUse in_use;
    if (!protocol::take_work_slot(*work_dir, argv[2], temp, own_slot, &in_use)) {
      const std::string why = in_use.error ? std::string(" (") + std::strerror(in_use.error) + ")"
                                           : std::string(" is in use or cannot be made");
      return refuse("every work file in " + host::system_path(*work_dir) + why);
    }
    args.push_back(own_slot.work_file.data());
  }
  const std::string work_file = args[4][0] != '\0' ? std::string(args[4]) : work_file_for(argv[1]);
  if (argc != 4) {
    // The launcher's directory for the run's files, checked again: only this user can make
    // names in it. Its files are reached through it from now on.
    const std::string dir = directory_of(work_file);
    if (!host::use_own_directory(dir))
      return refuse(host::system_path(dir) +
                    " is not the user's alone (another user's, or others may write in it)");
  }
  prepare_for_ending_signals(argv[1], work_file, argv[2]);
  start_held.reset();
  // Under the launcher the screen is the launcher's; started by itself, the menu takes one of
  // its own and leaves the shell's as it found it.
  host::display_start(!host::get_env(protocol::SESSION_VARIABLE));
  status = show_menu(static_cast<int>(args.size()), args.data());
  if (status >= 0) finish(own_slot, argv[2]);
  return status;
}

void finish(protocol::WorkSlot& own_slot, std::string_view list_file_name) {
  protocol::prepare_release_on_signal({}, {});  // the names may be another run's from here
  host::set_fatal_signal_hook(nullptr);
  host::display_stop();
  if (!own_slot.work_file.empty()) protocol::release_work_slot(own_slot, list_file_name);
  host::let_go_run_directory();
}

int menu_main(int argc, char** argv) {
  protocol::WorkSlot own_slot;
  int status = start_up(argc, argv, own_slot);
  if (status >= 0) return status;
  status = main_loop();
  ending();
  finish(own_slot, argv[2]);
  return status;
}

}  // namespace menu
