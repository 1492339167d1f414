// SPDX-License-Identifier: MIT
#include "launcher/launcher.hh"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "host/charset.hh"
#include "host/env.hh"
#include "host/files.hh"
#include "host/lockfile.hh"
#include "host/process.hh"
#include "host/relay.hh"
#include "host/rundir.hh"
#include "host/sjis.hh"
#include "host/streams.hh"
#include "host/tempname.hh"
#include "host/terminal.hh"
#include "launcher/guard.hh"
#include "launcher/pictures.hh"
#include "launcher/places.hh"
#include "pc98/console.hh"
#include "pc98/keyboard.hh"
#include "protocol/datadir.hh"
#include "protocol/protocol.hh"
#include "protocol/workslot.hh"
#include "screen/keys.hh"

namespace launcher {

LauncherState ls;

namespace {

// The launcher's texts in a terminal that reads neither UTF-8 nor a Japanese set: in ASCII, as
// the menu's warning is, for its Japanese would come out there as other characters.
const char* text(const char* sjis, const char* ascii) {
  return host::holds_japanese(host::terminal_charset()) ? sjis : ascii;
}

void (*g_player_hook)(int) = nullptr;
int g_player_runs = 0;

enum class After { Reset, NoReset, CleanUp };

// What a fatal signal leaves: the hand-off file goes. The work file stays, as after any end
// that is not the user's choice: it holds every change made so far, and its lock file tells the
// next start of the same list to offer them. A native name, made before the signal can come.
char g_fatal_handoff[PATH_MAX];

// The work file of this run and the lock held on it.
protocol::WorkSlot g_slot;

// The last player that died by a signal, told at the end.
std::string g_player_killed;
int g_player_signal = 0;

void on_fatal_signal(int) {
  host::end_running_child();
  host::remove_native_file(g_fatal_handoff);
  protocol::release_on_signal();  // the work file and its lock, where nothing is unsaved
}

void prepare_fatal_clean_up() {
  std::string name = host::system_path(ls.temp_name);
  std::snprintf(g_fatal_handoff, sizeof g_fatal_handoff, "%s",
                name.size() < sizeof g_fatal_handoff ? name.c_str() : "");
  host::set_fatal_signal_hook(on_fatal_signal);
}

// The menu program being started: it runs on the real terminal itself, which stays raw.
bool g_starting_menu = false;

// On the relay every outside program has a terminal of its own and the real one stays raw. Run
// directly (no terminal, as in CI), it gets the launcher's own terminal in the user's shell
// modes. Either way it draws in the terminal's own colours: the console's white, set after a
// question, is pale grey on a light theme.
void before_child() {
  host::console_write("\x1b[0m");
  host::console_flush();
  if (!g_starting_menu && !host::relay_active()) host::terminal_restore();
}

// Keys are read in raw mode with the keyboard protocols on; after a child that ran directly the
// launcher takes the terminal again only when it waits for a key itself.
void take_keys() { host::terminal_raw(); }

// With standard input at its end a wait gives ESC: every "any key" goes on, every question is
// answered no, and the run comes to its clean-up instead of stopping half way.
void end_of_input() {}

// "no work file can be made in DIR (ENOSPC: No space left on device); TMP may name another
// directory": what could not be made, where, and why, by the error's name and its text.
std::string cannot_be_made(const char* what, std::string_view dir, int err) {
  const char* name = strerrorname_np(err);
  return std::string("no ") + what + " can be made in " + std::string(dir) + " (" +
         (name ? std::string(name) + ": " : std::string()) + std::strerror(err) +
         "); TMP may name another directory";
}

bool ends_in_separator(std::string_view s) {
  return !s.empty() && host::last_separator(s) == s.size() - 1;
}

void undo_start() {
  break_check(ls.saved_break);
  fkey_line(ls.saved_fkey);
  copy_key_guard(0);
  stop_key_guard(0);
}

void show_go_on_question() {
  screen::set_color(36);
  host::console_write(text("再生を続けますか？(y/n)＝", "Go on playing? (y/n)="));
  screen::set_color(37);
}

// The continue question. Shown again on its line when the terminal's screen may have changed
// under it: a resize, or a stop and go, after which the shell has written over it.
bool ask_to_go_on() {
  show_go_on_question();
  take_keys();
  host::set_resize_hook([] {
    host::terminal_take_resize();
    host::console_write("\r\x1b[2K");
    show_go_on_question();
    host::console_flush();
  });
  const bool yes = screen::ask_yes_no();
  host::set_resize_hook(nullptr);
  return yes;
}

After playback(const protocol::ExitDecision& decision) {
  if (ls.pictures_on) {
    graphics_clear();
    graphics_end();
  }
  ls.endless_play = decision.endless;

  protocol::HandoffHeader header;
  if (protocol::read_handoff_header(ls.temp_name, header) != 0) {
    host::console_write(text("テンポラリファイルオープンエラー\n", "Temporary file open error\n"));
    any_key();
    return After::CleanUp;
  }
  const unsigned path_count = header.path_count;
  ls.remaining = header.path_count;
  ls.top_text = std::to_string(header.page_top);
  ls.cursor_text = std::to_string(header.cursor);

  esc_seen = 0;
  esc_watch_install();
  bool start_failed = false;
  int start_errno = 0;
  unsigned slot = 0;
  while (slot < path_count) {
    std::string path;
    int got = protocol::read_handoff_slot(ls.temp_name, slot, path);
    if (got == -1) {
      host::console_write(
          text("テンポラリファイルオープンエラー\n", "Temporary file open error\n"));
      any_key();
      break;
    }
    if (got != 0) break;  // the file ends before the slots it promised: so does the playlist

    int r = run_program("ORB.EXE", {"ORB.EXE", "/e", path});
    if (r == -1) {
      start_failed = true;
      start_errno = errno;
      break;
    }
    // A player that died by a signal has ended that work, as any player exit does; the line
    // about it is shown at the end of the run.
    if (r == -2) {
      g_player_killed = ls.killed_program;
      g_player_signal = std::exchange(ls.killed_signal, 0);
    }
    if (g_player_hook) g_player_hook(++g_player_runs);
    --ls.remaining;
    if (esc_seen) {
      if ((ls.remaining != 0 || ls.endless_play) && !ask_to_go_on()) break;
      esc_seen = 0;
    }
    if (ls.endless_play && (slot + 1 >= path_count || slot >= 399)) {
      ls.remaining = header.path_count;
      slot = 0;
    } else {
      ++slot;
    }
  }
  esc_watch_remove();

  if (start_failed) {
    screen::clear_message_line();
    screen::set_console_cursor(1, 25);
    screen::set_color(31);
    host::console_printf(text("げっ！Ｏｒｂが起動できないじゃん(--; [CODE =%d]",
                              "Oops! Orb cannot start (--; [CODE =%d]"),
                         start_errno);
    any_key();
    screen::set_color(37);
    return After::NoReset;
  }
  return After::Reset;
}

// The menu program reads options before its first argument: a temporary name that would read as
// one (in a TMP such as "-x", relative) is handed on as "./-x/...", the same file.
std::string as_first_argument(const std::string& name) {
  return name.starts_with('-') ? "./" + name : name;
}

void menu_loop() {
  for (;;) {
    if (ls.pictures_on) show_backdrop();
    std::string position = protocol::make_position_arg(ls.top_text, ls.cursor_text, ls.last_dirty);
    // The menu program of this installation, or one along PATH: never one planted in the
    // current directory. It is this system's own: it runs on the real terminal, not behind the
    // relay (it keeps the break keys dead in its own raw mode).
    g_starting_menu = true;
    int r = -1;
    errno = ENOENT;
    if (!ls.menu_program.empty())
      r = run_program(ls.menu_program,
                      {"KMTSUB", as_first_argument(ls.temp_name), ls.list_file_name, position,
                       g_slot.work_file},
                      {}, host::ChildTerminal::Own);
    g_starting_menu = false;
    if (r == -2 && host::last_child_replaced_itself()) {
      // The menu had handed its process to the player (f·1), and the player died by a signal:
      // that ends the player's work, as any status of its does, and the menu comes back; the
      // line about it is shown at the end of the run.
      g_player_killed = "ORB.EXE";
      g_player_signal = std::exchange(ls.killed_signal, 0);
      r = 0;
    }
    if (r == -2) {
      ls.killed_program = "KMTSUB.EXE";  // by the name it is known by, wherever it was found
      ls.menu_killed = true;
      return;
    }
    if (r == -1) {
      host::console_printf(text("げっ！画面が起動できないじゃん(--; [CODE =%d]",
                                "Oops! The menu cannot start (--; [CODE =%d]"),
                           errno);
      any_key();
      return;
    }
    protocol::ExitDecision decision = protocol::decode_exit_status(r);
    if (decision.action == protocol::MenuAction::Quit) return;
    ls.last_dirty = decision.dirty;
    if (decision.action == protocol::MenuAction::Play) {
      After next = playback(decision);
      if (next == After::CleanUp) return;
      if (next == After::NoReset) continue;
    }
    host::console_write("\x1b[>5h\x1b[>1h\x1b[3l\x1b[2J");
  }
}

int clean_up() {
  take_keys();
  screen::flush_keys();
  if (ls.pictures_on) {
    graphics_clear();
    graphics_end();
  }
  const std::string picture_problem = pictures_end();
  // The menu removes the work file when the user has saved the list or dropped its changes;
  // after any other end it holds changes for the next start, unless it equals the list file.
  protocol::prepare_release_on_signal({}, {});  // from here the names may be another run's
  protocol::release_work_slot(g_slot, ls.list_file_name);
  host::remove_file(ls.temp_name, true);
  ls.temp_name.clear();
  host::set_fatal_signal_hook(nullptr);
  g_fatal_handoff[0] = '\0';

  host::console_write("\x1b[>5l\x1b[>1l\x1b[>3l\x1b[2J");
  screen::cursor_visible(1);
  undo_start();

  // The farewell belongs on the shell's screen, at the shell's cursor (not at row 1, over the
  // user's scrollback), so the cursor is not moved there.
  host::console_flush();
  host::terminal_session_end();
  host::terminal_restore();
  if (!ls.killed_signal && g_player_signal) {
    ls.killed_program = g_player_killed;
    ls.killed_signal = g_player_signal;
  }
  if (ls.killed_signal) {
    screen::set_color(31);
    host::console_printf(text("げっ！%sがシグナル %d (%s) で止まっちゃった(--;\n",
                              "Oops! %s was stopped by signal %d (%s) (--;\n"),
                         ls.killed_program.c_str(), ls.killed_signal,
                         sigabbrev_np(ls.killed_signal) ? sigabbrev_np(ls.killed_signal) : "?");
  }
  // A backdrop that could not be shown, once (the menu covers gx's own line at once).
  if (!picture_problem.empty()) {
    screen::set_color(31);
    host::console_write("KAMOT: the backdrop cannot be shown: " + picture_problem + "\n");
  }
  screen::set_color(36);
  host::console_write(
      text("ありがとう！！まったね～　(^-^)/~\n\n", "Thank you!! See you (^-^)/~\n\n"));
  screen::set_color(37);
  host::console_write("\x1b[0m");  // the shell's own colours, not the console's white
  host::console_flush();
  return ls.menu_killed ? 2 : 0;
}

}  // namespace

int run_program(std::string_view program, std::initializer_list<std::string> args,
                std::string_view last_dir, host::ChildTerminal where) {
  std::vector<std::string> argv(args);
  int sig = 0;
  int r = host::run_and_wait(program, argv, &sig, last_dir, where);
  if (r == -2) {
    const size_t sep = host::last_separator(program);
    ls.killed_program = program.substr(sep == std::string_view::npos ? 0 : sep + 1);
    ls.killed_signal = sig;
  }
  return r;
}

void any_key() {
  take_keys();
  screen::get_key();
}

std::string directory_of(std::string_view program_path) {
  size_t sep = host::last_separator(program_path);
  if (sep == std::string_view::npos) return ".";
  return std::string(program_path.substr(0, sep));
}

namespace {
std::string list_file_here(std::string_view start_dir) {
  std::string here(start_dir);
  if (ends_in_separator(here)) here.pop_back();
  return here + "/KAMOT.DAT";
}

// The list file is the default one of the user's data directory.
bool in_data_dir(std::string_view list_file) {
  std::optional<std::string> data = protocol::user_data_dir();
  return data && list_file == *data + "/KAMOT.DAT";
}
}  // namespace

std::string default_list_file(std::string_view start_dir, const ProgramDir& program) {
  std::string here = list_file_here(start_dir);
  if (host::file_readable(here)) return here;
  if (!users_directory(program)) {
    if (std::optional<std::string> data = protocol::user_data_dir()) return *data + "/KAMOT.DAT";
  }
  return program.dir + "/KAMOT.DAT";
}

// A root directory ("/", "\", "A:\"), whose separator is the whole of its name.
bool is_root(std::string_view dir) {
  if (dir.size() == 1) return host::is_separator(dir[0]);
  return dir.size() == 3 && dir[1] == ':' && host::is_separator(dir[2]) &&
         ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
}

void normalise_orbdt() {
  std::optional<std::string> value = host::get_env("ORBDT");
  // Looked at as the programs see it, so that a trail byte 5Ch is not taken for a backslash.
  if (!value || !ends_in_separator(host::internal_name(*value)) || is_root(*value)) return;
  value->pop_back();
  host::set_env("ORBDT", *value);
}

void collapse_separators(std::string& name) {
  for (size_t i = 0; i < name.size(); i += host::char_length(name, i)) {
    if (host::is_separator(name[i]) && i + 1 < name.size() && host::is_separator(name[i + 1]))
      name.erase(i, 1);
  }
}

int kamot(std::span<const std::string> args, std::string_view program_path) {
  host::set_child_hooks(before_child, nullptr);
  host::set_end_of_input_hook(end_of_input);
  host::relay_enable(true);

  ls.saved_keyboard_vector = host::esc_hook();
  stop_key_guard(2);
  copy_key_guard(2);
  ls.saved_fkey = fkey_line(0);
  ls.saved_break = break_check(0);
  ls.top_text.clear();
  ls.cursor_text.clear();
  ls.last_dirty = false;
  ls.start_dir = host::current_directory();
  ls.program_dir = directory_of(program_path);
  normalise_orbdt();

  if (args.size() > 1) {
    undo_start();
    host::console_flush();
    host::print_error(
        host::sjis_to_utf8(text("パラメタの個数が合わないよ～ん(^^)\n"
                                "使用方法：KAMOT [リストファイル名]\n",
                                "Wrong number of parameters (^^)\n"
                                "Usage: KAMOT [list file]\n")));
    return 1;
  }
  const ProgramDir program(ls.program_dir);
  ls.list_file_name = args.empty() ? default_list_file(ls.start_dir, program) : args[0];
  // A default list in a data directory that others may write is not used: they could read or
  // replace it.
  if (std::string problem;
      args.empty() && in_data_dir(ls.list_file_name) && !protocol::data_dir_fit(&problem)) {
    undo_start();
    host::console_flush();
    host::print_error("KAMOT: " + problem + "; name a list file, or make it yours alone\n");
    return 3;
  }
  ls.menu_program = menu_program(program);
  ls.picture_dir = picture_dir(program);
  // The stand-in player and picture program of an installation or a build are found after
  // every program of the user's: the current directory and PATH come first, for this launcher
  // and the menu.
  if (std::optional<std::string> helpers = helpers_dir(program)) {
    std::optional<std::string> path = host::get_env("PATH");
    std::string dir = host::native_path(*helpers);
    host::set_env("PATH", path && !path->empty() ? *path + ":" + dir : dir);
  }

  std::string problem, notice;
  std::optional<std::string> temp_dir = host::temp_directory(ls.start_dir, &problem, &notice);
  // A signal that ends the run waits from here until its handler can undo the start (the start
  // lock, the hand-off name and the work file's record go, nothing is left behind).
  std::optional<host::EndingSignalsHeld> start_held(std::in_place);
  // Starts on one directory take their turns from the hand-off name to the record that claims
  // it.
  host::StartLock start_turn;
  std::optional<std::string> temp;
  if (temp_dir) {
    start_turn.take(*temp_dir);
    temp = host::make_temp_name_in(*temp_dir, "kmt");
    if (!temp) problem = cannot_be_made("temporary file", host::system_path(*temp_dir), errno);
  }
  if (!temp) {
    undo_start();
    host::console_flush();
    host::print_error("KAMOT: " + problem + "\n");
    return 3;
  }
  ls.temp_name = std::move(*temp);
  collapse_separators(ls.temp_name);
  const std::string slot_dir = directory_of(ls.temp_name);
  protocol::SlotsInUse in_use;
  if (!protocol::take_work_slot(slot_dir.empty() ? "/" : slot_dir, ls.list_file_name, ls.temp_name,
                                g_slot, &in_use)) {
    host::remove_file(ls.temp_name, true);
    undo_start();
    host::console_flush();
    if (in_use.error != 0) {
      host::print_error(
          "KAMOT: " + cannot_be_made("work file", host::system_path(slot_dir), in_use.error) +
          "\n");
    } else if (in_use.leftovers == 0 && in_use.foreign == 0) {
      host::print_error("KAMOT: every work file in " + slot_dir +
                        " is in use by a running KAMOT or cannot be made; "
                        "TMP may name another directory\n");
    } else {
      host::print_error("KAMOT: no work file is free in " + slot_dir + ": " +
                        std::to_string(in_use.running) + " in use by running KAMOTs, " +
                        std::to_string(in_use.leftovers) +
                        " kept with the changes of other lists (KAMOT on such a list offers "
                        "them), " +
                        std::to_string(in_use.foreign) +
                        " of another user's or not KAMOT's; TMP may name another directory\n");
    }
    return 3;
  }
  start_turn.release();
  protocol::prepare_release_on_signal(g_slot.work_file, ls.list_file_name);
  prepare_fatal_clean_up();
  start_held.reset();
  // The run's files are not where TMP asked for them: said once, on the shell's screen.
  if (!notice.empty()) host::print_error("KAMOT: " + notice + "\n");
  // A list chosen elsewhere than in the current directory is named, on the shell's screen.
  if (args.empty() && ls.list_file_name != list_file_here(ls.start_dir))
    host::print_error("KAMOT: the list file is " + host::sjis_to_utf8(ls.list_file_name) + "\n");

  host::terminal_session_begin();
  // On the relay the terminal stays raw from here to the end; the keyboard protocols come on
  // when the launcher reads keys itself (take_keys).
  host::terminal_raw(false);
  // The programs of the run know it: a menu program whose launcher is killed outright gives the
  // terminal back in the shell's modes.
  host::set_env(protocol::SESSION_VARIABLE, host::terminal_session_text());

  show_title();
  if (!ls.killed_signal) menu_loop();
  return clean_up();
}

void reset_state() {
  host::relay_enable(false);
  host::let_go_run_directory();
  host::set_fatal_signal_hook(nullptr);
  g_fatal_handoff[0] = '\0';
  protocol::prepare_release_on_signal({}, {});
  g_slot.lock.release(false);
  g_slot.work_file.clear();
  g_player_killed.clear();
  g_player_signal = 0;
  ls = LauncherState{};
  g_player_runs = 0;
  g_player_hook = nullptr;
  guard_reset();
  graphics_end();
}

namespace testing {
void set_player_hook(void (*hook)(int run)) { g_player_hook = hook; }
}  // namespace testing

}  // namespace launcher
