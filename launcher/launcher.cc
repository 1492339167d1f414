#include "launcher/launcher.hh"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/console.hh"
#include "host/env.hh"
#include "host/files.hh"
#include "host/keyboard.hh"
#include "host/process.hh"
#include "host/relay.hh"
#include "host/sjis.hh"
#include "host/tempname.hh"
#include "host/terminal.hh"
#include "launcher/guard.hh"
#include "launcher/pictures.hh"
#include "protocol/protocol.hh"
#include "screen/keys.hh"

namespace launcher {

LauncherState ls;

namespace {

void (*g_player_hook)(int) = nullptr;
int g_player_runs = 0;

enum class After { Reset, NoReset, CleanUp };

// What a fatal signal leaves: the hand-off file goes; the work file goes too unless it may hold
// unsaved changes (the last menu run ended dirty; no menu run has ended yet and a file left by
// an earlier run may be there; or a menu run is under way, which saves its changes there when it
// is ended), so that the next start offers them again. A work file that equals the list file
// changes nothing at the next start. System names, made before the signal can come.
char g_fatal_handoff[PATH_MAX];
char g_fatal_work[PATH_MAX];
volatile std::sig_atomic_t g_keep_work = 1;
volatile std::sig_atomic_t g_menu_running = 0;

void on_fatal_signal(int) {
  host::end_running_child();
  host::remove_native_file(g_fatal_handoff);
  if (!g_keep_work && !g_menu_running) host::remove_native_file(g_fatal_work);
}

void copy_name(char (&to)[PATH_MAX], const std::string& name) {
  std::snprintf(to, sizeof to, "%s", name.size() < sizeof to ? name.c_str() : "");
}

void prepare_fatal_clean_up() {
  copy_name(g_fatal_handoff, host::native_path(ls.temp_name));
  copy_name(g_fatal_work, host::native_path(work_file_name(ls.temp_name), true));
  g_keep_work = 1;
  host::set_fatal_signal_hook(on_fatal_signal);
}

void note_menu_status(bool dirty) {
  ls.last_dirty = dirty;
  g_keep_work = dirty;
}

// On the relay every child has a terminal of its own and the real one stays raw. Run directly
// (no terminal, as in CI), a child gets the launcher's own terminal in the user's shell modes.
void before_child() {
  host::console_flush();
  if (!host::relay_active()) host::terminal_restore();
}

// Keys are read in raw mode with the keyboard protocols on; after a child that ran directly the
// launcher takes the terminal again only when it waits for a key itself.
void take_keys() { host::terminal_raw(); }

// With standard input at its end a wait gives ESC: every "any key" goes on, every question is
// answered no, and the run comes to its clean-up instead of stopping half way.
void end_of_input() {}

bool ends_in_separator(std::string_view s) {
  return !s.empty() && host::last_separator(s) == s.size() - 1;
}

void undo_start() {
  break_check(ls.saved_break);
  fkey_line(ls.saved_fkey);
  copy_key_guard(0);
  stop_key_guard(0);
}

After playback(const protocol::ExitDecision& decision) {
  if (ls.pictures_on) {
    graphics_clear();
    graphics_end();
  }
  ls.endless_play = decision.endless;

  protocol::HandoffHeader header;
  if (protocol::read_handoff_header(ls.temp_name, header) != 0) {
    host::console_write("テンポラリファイルオープンエラー\n");
    any_key();
    return After::CleanUp;
  }
  const unsigned path_count = header.path_count;
  ls.remaining = header.path_count;
  ls.top_text = std::to_string(header.page_top);
  ls.cursor_text = std::to_string(header.cursor);

  esc_seen = 0;
  esc_watch_install();
  bool start_failed = false, killed = false;
  int start_errno = 0;
  unsigned slot = 0;
  while (slot < path_count) {
    std::string path;
    int got = protocol::read_handoff_slot(ls.temp_name, slot, path);
    if (got == -1) {
      host::console_write("テンポラリファイルオープンエラー\n");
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
    if (r == -2) {
      killed = true;
      break;
    }
    if (g_player_hook) g_player_hook(++g_player_runs);
    --ls.remaining;
    if (esc_seen) {
      if (ls.remaining != 0 || ls.endless_play) {
        screen::set_color(36);
        host::console_write("再生を続けますか？(y/n)＝");
        screen::set_color(37);
        take_keys();
        if (!screen::ask_yes_no()) break;
      }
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

  if (killed) return After::CleanUp;
  if (start_failed) {
    screen::clear_message_line();
    screen::set_console_cursor(1, 25);
    screen::set_color(31);
    host::console_printf("げっ！Ｏｒｂが起動できないじゃん(--; [CODE =%d]", start_errno);
    any_key();
    screen::set_color(37);
    return After::NoReset;
  }
  return After::Reset;
}

void menu_loop() {
  for (;;) {
    if (ls.pictures_on) {
      show_backdrop();
      if (ls.killed_signal) return;
    }
    std::string position = protocol::make_position_arg(ls.top_text, ls.cursor_text, ls.last_dirty);
    g_menu_running = 1;
    int r = run_program("KMTSUB.EXE", {"KMTSUB", ls.temp_name, ls.list_file_name, position});
    g_menu_running = 0;
    if (r == -2) return;
    if (r == -1) {
      host::console_printf("げっ！画面が起動できないじゃん(--; [CODE =%d]", errno);
      any_key();
      return;
    }
    protocol::ExitDecision decision = protocol::decode_exit_status(r);
    if (decision.action == protocol::MenuAction::Quit) {
      ls.keep_work_file = r == 0xFF;
      return;
    }
    note_menu_status(decision.dirty);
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
  // A program that was killed may have left unsaved changes in the work file: the next start
  // offers them again.
  if (!ls.killed_signal && !ls.keep_work_file)
    host::remove_file(work_file_name(ls.temp_name), true);
  host::remove_file(ls.temp_name);
  ls.temp_name.clear();
  host::set_fatal_signal_hook(nullptr);
  g_fatal_handoff[0] = g_fatal_work[0] = '\0';

  host::console_write("\x1b[>5l\x1b[>1l\x1b[>3l\x1b[2J");
  screen::cursor_visible(1);
  undo_start();

  // The farewell belongs on the shell's screen, at the shell's cursor (not at row 1, over the
  // user's scrollback), so the cursor is not moved there.
  host::console_flush();
  host::terminal_session_end();
  host::terminal_restore();
  if (ls.killed_signal) {
    screen::set_color(31);
    host::console_printf("げっ！%sがシグナル %d (%s) で止まっちゃった(--;\n",
                         ls.killed_program.c_str(), ls.killed_signal,
                         sigabbrev_np(ls.killed_signal) ? sigabbrev_np(ls.killed_signal) : "?");
  }
  screen::set_color(36);
  host::console_write("ありがとう！！まったね～　(^-^)/~\n\n");
  screen::set_color(37);
  host::console_write("\x1b[0m");  // the shell's own colours, not the console's white
  host::console_flush();
  return ls.killed_signal ? 2 : 0;
}

}  // namespace

int run_program(std::string_view program, std::initializer_list<std::string> args) {
  std::vector<std::string> argv(args);
  int sig = 0;
  int r = host::run_and_wait(program, argv, &sig);
  if (r == -2) {
    ls.killed_program = std::string(program);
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

std::string default_list_file(std::string_view start_dir, std::string_view program_dir) {
  std::string here(start_dir);
  if (ends_in_separator(here)) here.pop_back();
  here += "/KAMOT.DAT";
  if (host::file_readable(here)) return here;
  return std::string(program_dir) + "/KAMOT.DAT";
}

void normalise_orbdt() {
  std::optional<std::string> value = host::get_env("ORBDT");
  // Looked at as the programs see it, so that a trail byte 5Ch is not taken for a backslash.
  if (!value || !ends_in_separator(host::internal_name(*value))) return;
  value->pop_back();
  host::set_env("ORBDT", *value);
}

void collapse_separators(std::string& name) {
  for (size_t i = 0; i < name.size(); i += host::char_length(name, i)) {
    if (host::is_separator(name[i]) && i + 1 < name.size() && host::is_separator(name[i + 1]))
      name.erase(i, 1);
  }
}

std::string work_file_name(std::string_view temp_name) {
  size_t sep = host::last_separator(temp_name);
  if (sep == std::string_view::npos) return "KMTTMP01";
  return std::string(temp_name.substr(0, sep)) + "/KMTTMP01";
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
    host::console_write("パラメタの個数が合わないよ～ん(^^)\n");
    host::console_write("使用方法：KAMOT [リストファイル名]\n");
    undo_start();
    host::console_flush();
    return 1;
  }
  ls.list_file_name = args.empty() ? default_list_file(ls.start_dir, ls.program_dir) : args[0];

  std::optional<std::string> temp = host::make_temp_name(ls.start_dir, "kmt");
  if (!temp) {
    const int e = errno;
    undo_start();
    host::console_flush();
    std::fprintf(stderr,
                 "KAMOT: no temporary file can be made (%s); TMP may name a directory for it\n",
                 std::strerror(e));
    return 3;
  }
  ls.temp_name = std::move(*temp);
  collapse_separators(ls.temp_name);
  prepare_fatal_clean_up();

  host::terminal_session_begin();
  // On the relay the terminal stays raw from here to the end; the keyboard protocols come on
  // when the launcher reads keys itself (take_keys).
  host::terminal_raw(false);

  show_title();
  if (!ls.killed_signal) menu_loop();
  return clean_up();
}

void reset_state() {
  host::relay_enable(false);
  host::set_fatal_signal_hook(nullptr);
  g_fatal_handoff[0] = g_fatal_work[0] = '\0';
  g_keep_work = 1;
  g_menu_running = 0;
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
