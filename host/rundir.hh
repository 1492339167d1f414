// SPDX-License-Identifier: MIT
// The directory of the run's own files (the hand-off file, the work files, their records, the
// start lock), held open once it has been checked. From then on every one of the system's own
// files in it (a system_path name whose directory it is) is opened, made, renamed, flushed and
// removed through the directory's descriptor (openat and its kin), never by walking the name
// again: a rename of the directory, or of one above it, cannot move the run's files elsewhere.
// One such directory a program; holding another lets go of the one before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// What a directory's descriptor says of it, for the checks and their messages.
struct DirectoryOwner {
  bool directory = false;
  unsigned uid = 0, mode = 0;  // mode: the permission bits, with the sticky bit
};

// What stands at a directory's name (a native name, links followed); nothing where nothing does.
std::optional<DirectoryOwner> directory_owner(std::string_view native);
// This program's user (the effective uid), whom the checks want as the owner.
unsigned user_id();
// The directory found is this user's and not writable by group or others.
bool only_user_writes(const DirectoryOwner& seen);
// "(owner 4243, mode 0777; wanted 1000, WANTED)": what a check found and what it wanted, for
// a message.
std::string owner_and_mode(const DirectoryOwner& seen, const char* wanted);

// Opens the directory (a native name; a link to one only where follow_link) and checks it by
// its descriptor: this user's, and not writable by group or others (private: no access for
// them at all). 0, and it is the run's directory from now on; else the reason, with *seen (when
// given) what was found: ENOTDIR (not a directory, or a link), EPERM (another user's), EACCES
// (group or others may write it, or where private, enter it), or the errno of the open.
int hold_run_directory(std::string_view native, bool follow_link, bool private_only,
                       DirectoryOwner* seen = nullptr);
void let_go_run_directory();
// The run's directory's descriptor, or -1 when none is held.
int run_directory_fd();

// Where one of the system's own files (a native name) is reached: in the run's directory, its
// descriptor and the name in it; anywhere else AT_FDCWD and the whole name.
struct Reached {
  int dir;
  std::string name;
};
Reached reach(std::string_view native);
// A directory (a native name) to open: the run's own as its descriptor and ".", any other as
// AT_FDCWD and its name.
Reached reach_directory(std::string_view native_dir);

// The same from a signal handler (async-signal-safe): the name in the run's directory, with
// *dir its descriptor, when the native name lies in it; else the whole name, with AT_FDCWD.
const char* reach_from_handler(const char* native, int* dir);

}  // namespace host
