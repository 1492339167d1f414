// SPDX-License-Identifier: MIT
// The launcher KAMOT: start-up, the loop that runs the menu program and the player, clean-up.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "host/process.hh"
#include "host/relay.hh"
#include "launcher/places.hh"

namespace launcher {

struct LauncherState {
  std::string start_dir;       // the current directory at start; a separator at its end only at /
  std::string program_dir;     // the launcher's own directory, never ending in a separator
  std::string list_file_name;  // the menu program's second argument
  std::string menu_program;    // the menu program of this installation, else "KMTSUB.EXE"
  std::string picture_dir;     // the directory of the title and backdrop pictures
  std::string temp_name;       // the hand-off file; its directory holds the work file
  std::string top_text;        // page_top of the last hand-off file read, empty before
  std::string cursor_text;     // cursor of the last hand-off file read, empty before
  bool last_dirty = false;
  bool pictures_on = false;
  bool endless_play = false;
  uint16_t remaining = 0;
  int saved_fkey = 0;
  int saved_break = 0;
  host::EscHook saved_keyboard_vector = nullptr;  // the lone-Esc hook found at start
  // A menu program that died by a signal ends the run; a player that did ends its work only.
  // What killed the last one is told at the end.
  std::string killed_program;
  int killed_signal = 0;
  bool menu_killed = false;
};

extern LauncherState ls;

// The whole run: args are the command-line arguments after argument 0, program_path the
// launcher's own program file. Returns the exit status: 0 after clean-up, 1 for a wrong number
// of arguments, 3 when no temporary name or work file could be made, 2 when the menu program
// was killed.
int kamot(std::span<const std::string> args, std::string_view program_path);

// Runs a program and waits for it. A death by a signal is kept in ls.killed_* (the program's
// name without its directory) and gives -2;
// -1 with errno when it cannot be started. A bare program name is looked for in the current
// directory, on PATH, and then in last_dir when that is given.
// `where`: on the relay (outside programs) or on the real terminal itself (the menu program).
int run_program(std::string_view program, std::initializer_list<std::string> args,
                std::string_view last_dir = {},
                host::ChildTerminal where = host::ChildTerminal::Relay);

// Waits for any key (typed-ahead keys are discarded first).
void any_key();

// Pieces of start-up and clean-up.
std::string directory_of(std::string_view program_path);  // cut before the last separator
// KAMOT.DAT in start_dir when it is there, else beside the launcher when that directory is the
// user's (launcher/places.hh), else in the user's data directory (protocol/datadir.hh).
std::string default_list_file(std::string_view start_dir, const ProgramDir& program);
void normalise_orbdt();
void collapse_separators(std::string& name);

void reset_state();  // tests: a fresh state, guards off

namespace testing {
// Called after every player run with its number (1, 2, ...), before the loop looks at esc_seen.
void set_player_hook(void (*hook)(int run));
}  // namespace testing

}  // namespace launcher
