// SPDX-License-Identifier: MIT
// Where the launcher's own files are: the menu program, the stand-in player and picture
// program, the pictures, and the list file when none is named.
//
// A KAMOT built in a directory of the user's keeps the menu program, the list and the pictures
// beside it. An installed one (<prefix>/bin/KAMOT, with <prefix>/libexec/kamot holding the menu
// program) writes nothing there: its list is in the user's data directory, its pictures there or
// in <prefix>/share/kamot, and its helper programs are in <prefix>/libexec/kamot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace launcher {

std::string libexec_dir(std::string_view program_dir);  // <prefix>/libexec/kamot
std::string share_dir(std::string_view program_dir);    // <prefix>/share/kamot
// The launcher's directory is the bin directory of an installation: its libexec directory holds
// the menu program (found as the program search finds names).
bool installed(std::string_view program_dir);

// The launcher's directory, and whether it is an installation's: looked at once for a start.
struct ProgramDir {
  ProgramDir(std::string program_dir)
      : dir(std::move(program_dir)), installed(launcher::installed(dir)) {}
  std::string dir;
  bool installed;
};

// The launcher's directory is the user's to keep a list in: not an installation's, and writable.
bool users_directory(const ProgramDir& program);

// The menu program of this installation ("dir/KMTSUB.EXE", found as the program search finds
// names), else the one beside the launcher, else one along PATH: never one in the current
// directory. Empty when there is none.
std::string menu_program(const ProgramDir& program);

// Where the stand-in player and the picture program of this launcher are: the installation's
// libexec directory, or the build tree's directory of them. Tried after every directory of the
// user's.
std::optional<std::string> helpers_dir(const ProgramDir& program);

// The directory of the title and backdrop pictures.
std::string picture_dir(const ProgramDir& program);

}  // namespace launcher
